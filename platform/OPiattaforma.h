#pragma once
// The platform layer: what the program asks of the operating system (secret protection, the
// single-instance lock, local sockets restricted to the user, start at login), on Linux.
// It never logs a secret and never removes a file it did not make.
#include <string>

#include "core/OErrore.h"

namespace vel {

// What the system refused (a socket, a lock, a key file that is not private): Permanente.
class OPiattaformaException : public OErrore {
 public:
  explicit OPiattaformaException(const std::string& messaggio) : OErrore(OGenereErrore::Permanente, messaggio) {}
};

}  // namespace vel
