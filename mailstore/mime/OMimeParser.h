#pragma once
// Splits the bytes of a message (or of one body part) into a tree of MIME parts without copying
// them. Never throws on malformed input: what it cannot split stays whole, with a warning.
#include <string>
#include <string_view>
#include <vector>

#include "mailstore/mime/OMimePart.h"

namespace vel {

struct OMimeFineIntestazioni {
  size_t Lunghezza = 0;  // bytes of the header block (ends with the LF of its last line)
  size_t InizioCorpo = 0;
  friend bool operator==(const OMimeFineIntestazioni&, const OMimeFineIntestazioni&) = default;
};

struct OMimeParser {
  static constexpr int kProfonditaMassima = 40;
  static constexpr size_t kPartiMassime = 10000;  // parts of one tree

  // Whole messages are parsed at depth 0.
  static OMimePart Analizza(std::string_view byte, std::vector<std::string>& avvisi, int profondita = 0);
  static OMimeFineIntestazioni FineIntestazioni(std::string_view byte);
};

}  // namespace vel
