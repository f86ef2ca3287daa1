#pragma once
// The message of the OPgpException that f raises, "" when it raises none.
#include <functional>
#include <string>

#include "security/openpgp/OPgpException.h"

namespace vel::prova {

inline std::string MessaggioDi(const std::function<void()>& f) {
  try {
    f();
  } catch (const OPgpException& e) {
    return e.what();
  }
  return "";
}

}  // namespace vel::prova
