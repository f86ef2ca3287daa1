#pragma once
// The mail archive and its index keep every message the program holds as a plain file; these
// classes never trust a size, count or offset read back from their own files, and never let a
// folder name from outside reach a path outside the archive root.
#include <cstdint>
#include <string>

#include "core/OErrore.h"

namespace vel {

// Every failure of the archive area (records, store, index, query helpers): damaged files, names
// and values it refuses; Permanente.
class OArchivioException : public OErrore {
 public:
  explicit OArchivioException(const std::string& m) : OErrore(OGenereErrore::Permanente, m) {}
};

// An id without record.
class OMailNonInArchivio : public OArchivioException {
 public:
  explicit OMailNonInArchivio(int32_t id)
      : OArchivioException("mail " + std::to_string(id) + " non in archivio"), Id(id) {}
  int32_t Id;
};

}  // namespace vel
