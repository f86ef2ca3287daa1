#pragma once
// Which code points steer or break a text instead of showing: what a name or a line taken from
// outside must never carry as it is.
namespace vel::utf8 {

// C0 and C1 controls, DEL, line and paragraph separators, the bidirectional marks, embeddings and
// isolates, the byte order mark.
constexpr bool Controllo(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F || cp == 0x061C || cp == 0xFEFF;
}

}  // namespace vel::utf8
