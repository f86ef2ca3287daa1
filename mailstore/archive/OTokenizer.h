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
};

template <typename F>
void OTokenizer::ParoleCon(std::string_view s, F&& emetti, bool vuote, size_t minimo) {
  if (s.empty()) return;
  std::shared_ptr<const Insieme> stop;
  if (vuote) stop = Vuote();
  std::string parola;
  parola.reserve(64 * 3);
  size_t unita = 0;
  bool troppo = false;
  auto chiudi = [&] {
    if (unita >= minimo && unita > 0 && !troppo && !(stop && stop->count(parola))) emetti(std::string(parola));
    parola.clear();
    unita = 0;
    troppo = false;
  };
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t cp;
    if (b < 0x80) {
      cp = b;
      ++i;
    } else {
      cp = utf8::Decodifica(s, i);
    }
    int32_t f = Classifica(cp);
    if (f < 0) continue;
    if (f == 0) {
      chiudi();
      continue;
    }
    if (unita < 64) {
      if (f < 0x80) parola += char(f);
      else utf8::Codifica(char32_t(f), parola);
      ++unita;
    } else {
      troppo = true;
    }
  }
  chiudi();
}

}  // namespace vel
