#pragma once
// The flag bits of an archived message belong to the mail archive; the IMAP client adds the
// compound assignment it uses.
#include "mailstore/archive/OMailTable.h"

namespace vel {

constexpr OMailFlags& operator|=(OMailFlags& a, OMailFlags b) { return a = a | b; }

}  // namespace vel
