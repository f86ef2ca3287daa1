#pragma once
// The growable byte buffer every writer object appends its syntax to.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vel {

class OPdfBuffer {
 public:
  OPdfBuffer() { bytes_.reserve(65536); }

  // One byte per UTF-16 unit of the UTF-8 text, its low 8 bits (writer syntax is ASCII).
  void PutAscii(std::string_view testo);
  void PutBytes(std::span<const uint8_t> dati) { bytes_.insert(bytes_.end(), dati.begin(), dati.end()); }
  void PutByte(uint8_t b) { bytes_.push_back(b); }
  int64_t Length() const { return static_cast<int64_t>(bytes_.size()); }
  std::vector<uint8_t> ToArray() const { return bytes_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace vel
