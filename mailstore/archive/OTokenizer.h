#pragma once
// The one place where text becomes searchable words: folding (lower case, Latin diacritics
// removed up to U+024F), words of letters and decimal digits of at most 64 UTF-16 code units,
// stop words, the terms of a mail address, and the phrase check.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/OUtf8.h"

namespace vel {

class OTokenizer {
 public:
  using Insieme = std::unordered_set<std::string>;

  static char16_t Normalizza(char16_t c);
  static std::string Normalizza(std::string_view testo);

  // Calls `emetti(std::string&&)` for every word, in text order, duplicates included.
  template <typename F>
  static void ParoleCon(std::string_view testo, F&& emetti, bool vuote, size_t minimo);
  // The same, each word as a view valid only during the call (no string made for it).
  template <typename F>
  static void ParoleVista(std::string_view testo, F&& emetti, bool vuote, size_t minimo);
  static void Parole(std::string_view testo, std::vector<std::string>& out, bool vuote, size_t minimo);
  static std::vector<std::string> Parole(std::string_view testo, bool vuote);
  // Terms of an address: nome is the display name (may be empty).
  static void Indirizzo(std::string_view nome, std::string_view indirizzo, std::vector<std::string>& out);
  static bool ContieneFrase(std::string_view testo, const std::vector<std::string>& frase);
  static void ImpostaVuote(const std::vector<std::string>& escluse, const std::vector<std::string>& incluse);
  static bool Vuota(const std::string& parola);
  static std::shared_ptr<const Insieme> Vuote();
  static const Insieme& Predefinite();

  // One step of the walk: the folded code point of a word character, or 0 for a word break,
  // or -1 for a code point that is neither (outside the BMP: skipped).
  static int32_t Classifica(char32_t cp);

  // The stop words as the walk asks about them: by view, in a table of their own.
  class Elenco;

 private:
  // Per ASCII byte: the folded byte, 0 for a break.
  static const char* TabellaAscii();
  static std::shared_ptr<const Elenco> ElencoVuote();
  static bool Contiene(const Elenco& e, std::string_view parola);
};

template <typename F>
void OTokenizer::ParoleCon(std::string_view s, F&& emetti, bool vuote, size_t minimo) {
  ParoleVista(
      s, [&](std::string_view w) { emetti(std::string(w)); }, vuote, minimo);
}

template <typename F>
void OTokenizer::ParoleVista(std::string_view s, F&& emetti, bool vuote, size_t minimo) {
  if (s.empty()) return;
  std::shared_ptr<const Elenco> stop;
  if (vuote) stop = ElencoVuote();
  const char* ascii = TabellaAscii();
  // At most 64 code units of at most three bytes each (the BMP only).
  char parola[64 * 3];
  size_t lunghezza = 0;
  size_t unita = 0;
  bool troppo = false;
  auto chiudi = [&] {
    if (unita >= minimo && unita > 0 && !troppo) {
      const std::string_view w(parola, lunghezza);
      if (!(stop && Contiene(*stop, w))) emetti(w);
    }
    lunghezza = 0;
    unita = 0;
    troppo = false;
  };
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      const char f = ascii[b];
      if (f == 0) {
        if (unita) chiudi();
      } else if (unita < 64) {
        parola[lunghezza++] = f;
        ++unita;
      } else {
        troppo = true;
      }
      continue;
    }
    const int32_t f = Classifica(utf8::Decodifica(s, i));
    if (f < 0) continue;
    if (f == 0) {
      if (unita) chiudi();
      continue;
    }
    if (unita < 64) {
      char32_t c = char32_t(f);
      if (c >= 0xD800 && c <= 0xDFFF) c = utf8::kSostituto;
      if (c < 0x80) {
        parola[lunghezza++] = char(c);
      } else if (c < 0x800) {
        parola[lunghezza++] = char(0xC0 | (c >> 6));
        parola[lunghezza++] = char(0x80 | (c & 0x3F));
      } else {
        parola[lunghezza++] = char(0xE0 | (c >> 12));
        parola[lunghezza++] = char(0x80 | ((c >> 6) & 0x3F));
        parola[lunghezza++] = char(0x80 | (c & 0x3F));
      }
      ++unita;
    } else {
      troppo = true;
    }
  }
  if (unita) chiudi();
}

}  // namespace vel
