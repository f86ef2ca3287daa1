#include "calendar/ical/OCalDurata.h"

#include "core/OTesto.h"

namespace vel {

std::optional<ODurata> OCalDurata::Analizza(std::string_view testo) {
  const std::string s = testo::Maiuscolo(testo::Trim(testo));
  if (s.empty()) return std::nullopt;
  size_t i = 0;
  bool negativo = false;
  if (s[i] == '+' || s[i] == '-') negativo = s[i++] == '-';
  if (i >= s.size() || s[i++] != 'P') return std::nullopt;
  bool tempo = false, cifre = false;
  int64_t numero = 0, totale = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (numero > kTicksMassimi / 10) return std::nullopt;
      numero = numero * 10 + (c - '0');
      cifre = true;
      continue;
    }
    if (c == 'T') {
      tempo = true;
      numero = 0;
      cifre = false;
      continue;
    }
    if (!cifre) return std::nullopt;
    int64_t unita = 0;
    if (c == 'W') unita = 7 * kTicksPerGiorno;
    else if (c == 'D') unita = kTicksPerGiorno;
    else if (tempo && c == 'H') unita = kTicksPerOra;
    else if (tempo && c == 'M') unita = kTicksPerMinuto;
    else if (tempo && c == 'S') unita = kTicksPerSecondo;
    if (unita && numero > (kTicksMassimi - totale) / unita) return std::nullopt;
    totale += numero * unita;
    numero = 0;
    cifre = false;
  }
  return ODurata{negativo ? -totale : totale};
}

std::string OCalDurata::Scrivi(ODurata d) {
  std::string s;
  int64_t t = d.Ticks;
  if (t < 0) {
    s += '-';
    t = -t;
  }
  s += 'P';
  const int64_t giorni = t / kTicksPerGiorno, ore = t / kTicksPerOra % 24, minuti = t / kTicksPerMinuto % 60,
                secondi = t / kTicksPerSecondo % 60;
  if (giorni > 0) s += std::to_string(giorni) + "D";
  if (ore > 0 || minuti > 0 || secondi > 0 || t == 0) {
    s += 'T';
    if (ore > 0) s += std::to_string(ore) + "H";
    if (minuti > 0) s += std::to_string(minuti) + "M";
    if (secondi > 0 || t == 0) s += std::to_string(secondi) + "S";
  }
  return s;
}

}  // namespace vel
