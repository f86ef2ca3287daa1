#pragma once
// The platform layer: what the program asks of the operating system (secret protection, the
// single-instance lock, local sockets restricted to the user, start at login), on Linux.
// It never logs a secret and never removes a file it did not make.
#include <stdexcept>
#include <string>

namespace vel {

class OPiattaformaException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vel
