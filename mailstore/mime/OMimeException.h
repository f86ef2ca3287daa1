#pragma once
#include <stdexcept>
#include <string>

namespace vel {

// Failures of the MIME library: only the composer refuses input (header injection); the readers
// never throw on outside data.
class OMimeException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vel
