#include "calendar/ical/ORecurrenceRule.h"

#include <cstdlib>

#include "core/ONumeri.h"
#include "core/OTesto.h"

namespace vel {

namespace {

// "+3", "-1", "12": a sign and digits, nothing else.
std::optional<int> Intero(std::string_view s) {
  if (s.empty() || s[0] == ' ' || (s.size() > 1 && s[0] == '+' && (s[1] == '-' || s[1] == '+'))) return std::nullopt;
  return numeri::LeggiInt32(s);
}

void Lista(std::string_view valore, std::vector<int>& lista, int minimo, int massimo) {
  for (auto pezzo : testo::Dividi(valore, ',')) {
    auto n = Intero(pezzo);
    if (n && *n != 0 && *n >= minimo && *n <= massimo) lista.push_back(*n);
  }
}

void ListaConZero(std::string_view valore, std::vector<int>& lista, int massimo) {
  for (auto pezzo : testo::Dividi(valore, ',')) {
    auto n = Intero(pezzo);
    if (n && *n >= 0 && *n <= massimo) lista.push_back(*n);
  }
}

std::string Unisci(const std::vector<int>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(v[i]);
  }
  return s;
}

}  // namespace

std::optional<int> ORecurrenceRule::GiornoDaCodice(std::string_view codice) {
  for (int i = 0; i < 7; ++i)
    if (testo::UgualeIgnoraCase(codice, kCodiciGiorni[i])) return i;
  return std::nullopt;
}

std::optional<ORecurrenceRule> ORecurrenceRule::Analizza(std::string_view testo) {
  ORecurrenceRule r;
  bool frequenza = false;
  for (auto parte : testo::Dividi(testo, ';')) {
    if (parte.empty()) continue;
    size_t uguale = parte.find('=');
    if (uguale == std::string_view::npos || uguale == 0) continue;
    const std::string chiave = testo::Maiuscolo(testo::Trim(parte.substr(0, uguale)));
    const std::string_view valore = testo::Trim(parte.substr(uguale + 1));
    if (chiave == "FREQ") {
      r.Frequenza = testo::Maiuscolo(valore);
      frequenza = true;
    } else if (chiave == "INTERVAL") {
      auto n = numeri::LeggiInt32(valore);
      r.Intervallo = n && *n >= 2 ? *n : 1;
    } else if (chiave == "COUNT") {
      auto n = numeri::LeggiInt32(valore);
      r.Conteggio = n && *n >= 1 ? n : std::nullopt;
    } else if (chiave == "UNTIL") {
      r.Fino = OCalTempo::Analizza(valore);
    } else if (chiave == "BYMONTH") {
      Lista(valore, r.Mesi, 1, 12);
    } else if (chiave == "BYWEEKNO") {
      Lista(valore, r.Settimane, -53, 53);
    } else if (chiave == "BYMONTHDAY") {
      Lista(valore, r.GiorniDelMese, -31, 31);
    } else if (chiave == "BYYEARDAY") {
      Lista(valore, r.GiorniDellAnno, -366, 366);
    } else if (chiave == "BYSETPOS") {
      Lista(valore, r.Posizioni, INT32_MIN, INT32_MAX);
    } else if (chiave == "BYHOUR") {
      ListaConZero(valore, r.Ore, 23);
    } else if (chiave == "BYMINUTE") {
      ListaConZero(valore, r.Minuti, 59);
    } else if (chiave == "BYSECOND") {
      ListaConZero(valore, r.Secondi, 60);
    } else if (chiave == "BYDAY") {
      for (auto pezzo : testo::Dividi(valore, ',')) {
        pezzo = testo::Trim(pezzo);
        if (pezzo.size() < 2) continue;
        auto giorno = GiornoDaCodice(pezzo.substr(pezzo.size() - 2));
        if (!giorno) continue;
        int ordinale = 0;
        if (pezzo.size() > 2) ordinale = Intero(pezzo.substr(0, pezzo.size() - 2)).value_or(0);
        r.GiorniSettimana.push_back({ordinale, *giorno});
      }
    } else if (chiave == "WKST") {
      r.InizioSettimana = GiornoDaCodice(valore).value_or(1);
    } else {
      r.Altre.push_back(chiave + "=" + std::string(valore));
    }
  }
  if (!frequenza) return std::nullopt;
  return r;
}

std::string ORecurrenceRule::ToString() const {
  std::string s = "FREQ=" + Frequenza;
  if (Intervallo > 1) s += ";INTERVAL=" + std::to_string(Intervallo);
  if (Conteggio) s += ";COUNT=" + std::to_string(*Conteggio);
  if (Fino) s += ";UNTIL=" + Fino->Valore();
  if (!Mesi.empty()) s += ";BYMONTH=" + Unisci(Mesi);
  if (!GiorniDelMese.empty()) s += ";BYMONTHDAY=" + Unisci(GiorniDelMese);
  if (!GiorniDellAnno.empty()) s += ";BYYEARDAY=" + Unisci(GiorniDellAnno);
  if (!Settimane.empty()) s += ";BYWEEKNO=" + Unisci(Settimane);
  if (!GiorniSettimana.empty()) {
    s += ";BYDAY=";
    for (size_t i = 0; i < GiorniSettimana.size(); ++i) {
      if (i) s += ',';
      if (GiorniSettimana[i].Ordinale) s += std::to_string(GiorniSettimana[i].Ordinale);
      s += kCodiciGiorni[GiorniSettimana[i].Giorno];
    }
  }
  if (!Ore.empty()) s += ";BYHOUR=" + Unisci(Ore);
  if (!Minuti.empty()) s += ";BYMINUTE=" + Unisci(Minuti);
  if (!Secondi.empty()) s += ";BYSECOND=" + Unisci(Secondi);
  if (!Posizioni.empty()) s += ";BYSETPOS=" + Unisci(Posizioni);
  if (InizioSettimana != 1) s += ";WKST=" + std::string(kCodiciGiorni[InizioSettimana]);
  for (const auto& a : Altre) s += ";" + a;
  return s;
}

}  // namespace vel
