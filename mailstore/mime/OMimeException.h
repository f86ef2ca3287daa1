#pragma once
#include <string>

#include "core/OErrore.h"

namespace vel {

// Failures of the MIME library: only the composer refuses input (header injection); the readers
// never throw on outside data.
class OMimeException : public OErrore {
 public:
  explicit OMimeException(const std::string& messaggio) : OErrore(OGenereErrore::Permanente, messaggio) {}
};

}  // namespace vel
