#pragma once
// The archive's flag bits, as the IMAP client maps them to and from system flags.
#include "mailstore/archive/OMailFlags.h"
