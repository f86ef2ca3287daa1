#pragma once
// A test process ignores SIGPIPE, as the program does in main: a peer that hangs up while a TLS
// write is under way must give the test an error, not end the whole test run.
#include <csignal>

namespace vel::prova {

inline const bool kSigpipeIgnorato = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

}  // namespace vel::prova
