#pragma once
// The mail archive and its index keep every message the program holds as a plain file; these
// classes never trust a size, count or offset read back from their own files, and never let a
// folder name from outside reach a path outside the archive root.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vel {

// Every failure of the archive area (records, store, index, query helpers).
class OArchivioException : public std::runtime_error {
 public:
  explicit OArchivioException(const std::string& m) : std::runtime_error(m) {}
};

// An id without record.
class OMailNonInArchivio : public OArchivioException {
 public:
  explicit OMailNonInArchivio(int32_t id)
      : OArchivioException("mail " + std::to_string(id) + " non in archivio"), Id(id) {}
  int32_t Id;
};

}  // namespace vel
