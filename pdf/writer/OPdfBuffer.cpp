/*
 * Appends text to the buffer, with a plain copy when all of it is ASCII.
 */
#include "pdf/writer/OPdfBuffer.h"

#include <algorithm>

#include "core/OUtf8.h"

namespace vel {

void OPdfBuffer::PutAscii(std::string_view testo) {
  bool ascii = std::all_of(testo.begin(), testo.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  if (ascii) {
    bytes_.insert(bytes_.end(), testo.begin(), testo.end());
    return;
  }
  // U+20AC, three bytes in UTF-8, adds the single byte AC.
  for (char16_t u : utf8::AUtf16(testo)) bytes_.push_back(static_cast<uint8_t>(u & 0xFF));
}

}  // namespace vel
