#pragma once
// The one error of the SQLite file reader: a short lower-case Italian message.
#include <string>

#include "core/OErrore.h"

namespace vel {

class OSqliteException : public OErrore {
 public:
  explicit OSqliteException(const std::string& messaggio) : OErrore(OGenereErrore::Permanente, messaggio) {}
};

}  // namespace vel
