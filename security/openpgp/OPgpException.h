#pragma once
// The one error of the OpenPGP engine: a short lower-case Italian message, sometimes with a value
// in parentheses. Input that cannot be used is refused for good, so the kind is Permanente.
#include <string>

#include "core/OErrore.h"

namespace vel {

class OPgpException : public OErrore {
 public:
  explicit OPgpException(const std::string& messaggio) : OErrore(OGenereErrore::Permanente, messaggio) {}
};

}  // namespace vel
