#pragma once
// RTF bodies of stored Outlook items: decompression of compressed RTF, whether the RTF carries
// HTML or plain text, the carried HTML, and the visible text of ordinary RTF.
// The RTF text holds one character per byte of the stream; 8-bit bytes follow the current code page.
#include <optional>
#include <string>
#include <string_view>

#include "core/OErrore.h"

namespace vel {

class ORtfException : public OErrore {
 public:
  explicit ORtfException(const std::string& messaggio) : OErrore(OGenereErrore::Permanente, messaggio) {}
};

struct ORtf {
  // Throws ORtfException on a stream shorter than its header or of an unknown type.
  static std::string Decomprimi(std::string_view byte);
  // "html", "testo", "rtf" or "nessuna".
  static std::string Origine(std::string_view rtf);
  static std::optional<std::string> Html(std::string_view rtf);
  // UTF-8: the carried HTML in HTML mode, the visible text otherwise.
  static std::string Estrai(std::string_view rtf, bool modoHtml);
};

}  // namespace vel
