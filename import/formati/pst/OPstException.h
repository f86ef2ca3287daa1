#pragma once
// The one error of the Outlook data file reader: a short lower-case Italian message, most ending
// in "file danneggiato". Offsets and counts read from the file that run past a buffer end here too.
#include <string>

#include "core/OErrore.h"

namespace vel {

class OPstException : public OErrore {
 public:
  explicit OPstException(const std::string& messaggio) : OErrore(OGenereErrore::Permanente, messaggio) {}
};

}  // namespace vel
