#pragma once
// Pure text functions of the layout: bidirectional classes and implicit levels, visual order,
// mirroring, Arabic shaping into presentation forms and CJK break opportunities. Text is handled
// as code points so that a pair of surrogates is never split.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

class OTestoBidi {
 public:
  enum Tipo : uint8_t {
    L = 0,
    R = 1,
    AL = 2,
    EN = 3,
    ES = 4,
    ET = 5,
    AN = 6,
    CS = 7,
    NSM = 8,
    B = 9,
    S = 10,
    WS = 11,
    ON = 12
  };

  static Tipo TipoDi(char32_t c);
  static bool ContieneRtl(std::u32string_view t);
  static bool ContieneRtl(std::string_view utf8);
  static std::vector<uint8_t> Livelli(std::u32string_view t, bool rtl);
  static std::vector<int> OrdineVisivo(const std::vector<uint8_t>& livelli);
  static std::u32string Ordina(std::u32string_view t, const std::vector<uint8_t>& livelli);
  static char32_t Specchio(char32_t c);
  static bool Neutro(Tipo t) { return t == B || t == S || t == WS || t == ON; }
  static bool ContieneArabo(std::u32string_view t);
  static std::u32string Forme(std::u32string_view t);
  static std::string Forme(std::string_view utf8);
  static std::string Visuale(std::string_view utf8, bool rtl);
  static std::optional<char32_t> Alef(char32_t c);
  static bool UnisceAvanti(char32_t c);
  static bool UnisceIndietro(char32_t c);
  static int Precedente(std::u32string_view t, int i);
  static int Seguente(std::u32string_view t, int i);
  static bool Cjk(char32_t c);
  static bool ContieneCjk(std::u32string_view t);
  static bool ContieneCjk(std::string_view utf8);
  static std::vector<std::string> SegmentiCjk(std::string_view utf8);
  // Presentation form back to its letter (for copying shaped text); the character itself otherwise.
  static std::u32string Lettere(std::u32string_view t);
  // Explicit embedding, override and isolate controls, which must not reach the painter.
  static bool ControlloEsplicito(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }
};

}  // namespace vel
