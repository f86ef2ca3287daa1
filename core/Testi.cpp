#include "core/Testi.h"

namespace vel {

std::string Testi::NomeSuono(std::string_view nome) { return OTranslate::T("Suono" + std::string(nome), nome); }

std::string Testi::NumeroMail(int64_t n) { return OTranslate::P("TrovateMail", n, "{0:N0} mail", "{0:N0} mail"); }

std::string Testi::NumeroAccount(int64_t n) {
  return OTranslate::P("TrovatoAccount", n, "{0} account di posta", "{0} account di posta");
}

std::string Testi::Anticipo(int64_t n) {
  if (n == 0) return OTranslate::T("AllInizio", "All'inizio");
  if (n % 1440 == 0) return OTranslate::P("GiorniPrima", n / 1440, "{0} giorno prima", "{0} giorni prima");
  if (n % 60 != 0) return OTranslate::P("MinutiPrima", n, "{0} minuto prima", "{0} minuti prima");
  return OTranslate::P("OrePrima", n / 60, "{0} ora prima", "{0} ore prima");
}

std::vector<std::pair<std::string, int>> Testi::Rimandi() {
  return {{OTranslate::T("Rimando5", "5 minuti"), 5},
          {OTranslate::T("Rimando10", "10 minuti"), 10},
          {OTranslate::T("Rimando15", "15 minuti"), 15},
          {OTranslate::T("Rimando30", "30 minuti"), 30},
          {OTranslate::T("Rimando60", "1 ora"), 60}};
}

std::vector<std::string> Testi::Ripetizioni() {
  return {OTranslate::T("RipetizioneNessuna", "Nessuna"),
          OTranslate::T("RipetizioneGiorno", "Ogni giorno"),
          OTranslate::T("RipetizioneSettimana", "Ogni settimana"),
          OTranslate::T("RipetizioneMese", "Ogni mese"),
          OTranslate::T("RipetizioneAnno", "Ogni anno"),
          OTranslate::T("RipetizionePersonalizzata", "Personalizzata")};
}

std::vector<std::pair<std::string, std::optional<int>>> Testi::Promemorie() {
  std::vector<std::pair<std::string, std::optional<int>>> l;
  l.emplace_back(OTranslate::T("PromemoriaNessuno", "Nessuno"), std::nullopt);
  for (int m : {0, 5, 10, 15, 30, 60, 120, 1440}) l.emplace_back(Anticipo(m), m);
  l.emplace_back(OTranslate::T("SettimanaPrima", "1 settimana prima"), 10080);
  return l;
}

std::vector<std::string> Testi::SezioniImpostazioni() {
  static const char* const nomi[] = {"Generale",         "Account",          "Rubrica",    "Aspetto",
                                     "Lettura",          "Scrittura",        "Etichette",  "Regole",
                                     "Ricerca e indice", "Sincronizzazione", "Calendario", "Sicurezza e riservatezza",
                                     "Assistenti AI",    "Avanzate"};
  std::vector<std::string> out;
  for (const char* n : nomi) {
    std::string chiave = "Sezione";
    for (const char* p = n; *p; ++p)
      if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) chiave += *p;
    out.push_back(OTranslate::T(chiave, n));
  }
  return out;
}

}  // namespace vel
