/*
 * Works out the colours and chips of mail labels from their definitions. Pennelli and TintaRiga
 * look a colour up in two process-wide maps under one lock and fill them on first use; Della
 * builds a row's chips and takes its colours from Pennelli. The lock is not recursive, so code
 * that holds it must not call either of them.
 */
#include "ui/main/VelColoriEtichette.h"

#include <QString>
#include <map>
#include <mutex>

#include "core/OTesto.h"
#include "core/OTranslate.h"

namespace vel::ui {

namespace {
std::mutex gBlocco;
std::map<std::string, VelColoriEtichette::Coppia> gCoppie;
std::map<std::string, QColor> gTinte;

bool Uguali(std::string_view a, std::string_view b) { return testo::UgualeIgnoraCase(a, b); }

// Lower case makes "#FF0000" and "#ff0000" share one entry.
std::string Chiave(std::string_view s) { return testo::Minuscolo(s); }

QColor Leggi(const std::string& testo) {
  QColor c(QString::fromStdString(testo));
  // Only opaque "#rrggbb"-like texts and colour names count; anything else is neutral.
  if (!c.isValid() || testo.empty()) c = QColor(VelColoriEtichette::kNeutro);
  // An alpha in the text is dropped, not refused: "#80FF0000" becomes opaque red.
  c.setAlpha(255);
  return c;
}

// The display name of a label: its own name, the catalogue's for the standard keywords, else
// the keyword itself with a capital first letter.
std::string NomeDi(const VelEtichetta& d) {
  if (d.Nome && !d.Nome->empty()) return *d.Nome;
  std::string k = d.Chiave.value_or("");
  static const std::pair<const char*, std::pair<const char*, const char*>> standard[] = {
      {"$label1", {"Etichetta1", "Importante"}},
      {"$label2", {"Etichetta2", "Lavoro"}},
      {"$label3", {"Etichetta3", "Personale"}},
      {"$label4", {"Etichetta4", "Da fare"}},
      {"$label5", {"Etichetta5", "Più tardi"}}};
  for (const auto& [chiave, testo] : standard)
    if (Uguali(k, chiave)) return OTranslate::T(testo.first, testo.second);
  // Only an ASCII letter is raised, so "lavoro" becomes "Lavoro" and a keyword starting with "$"
  // or a multi-byte character stays as it is.
  if (!k.empty() && k[0] >= 'a' && k[0] <= 'z') k[0] = char(k[0] - 'a' + 'A');
  return k;
}

// The pointer leads into `definizioni` and is good only as long as that vector is unchanged.
const VelEtichetta* Trova(const std::vector<VelEtichetta>& definizioni, std::string_view chiave) {
  for (const auto& d : definizioni)
    if (d.Chiave && Uguali(*d.Chiave, chiave)) return &d;
  return nullptr;
}
}  // namespace

VelColoriEtichette::Coppia VelColoriEtichette::Pennelli(const std::string& colore) {
  std::lock_guard lk(gBlocco);
  auto k = Chiave(colore);
  if (auto it = gCoppie.find(k); it != gCoppie.end()) return it->second;
  QColor opaco = Leggi(colore);
  QColor leggero = opaco;
  leggero.setAlpha(40);
  return gCoppie[k] = {opaco, leggero};
}

std::optional<QColor> VelColoriEtichette::TintaRiga(const std::vector<std::string>& etichette, bool selezionata,
                                                    const std::vector<VelEtichetta>& definizioni) {
  if (etichette.empty()) return std::nullopt;
  std::string colore = kNeutro;
  // The first matching definition decides, whatever the order of the row's labels; labels without
  // a definition, or a definition without a colour, give the neutral grey.
  for (const auto& d : definizioni) {
    bool della = false;
    for (const auto& e : etichette) della |= d.Chiave && Uguali(*d.Chiave, e);
    if (della) {
      colore = d.Colore.value_or(kNeutro);
      break;
    }
  }
  int alfa = selezionata ? 72 : 26;
  std::lock_guard lk(gBlocco);
  // Alpha is part of the key because the same colour is kept once per state, as in "#868e96|26"
  // and "#868e96|72".
  auto k = Chiave(colore) + "|" + std::to_string(alfa);
  if (auto it = gTinte.find(k); it != gTinte.end()) return it->second;
  QColor c = Leggi(colore);
  c.setAlpha(alfa);
  return gTinte[k] = c;
}

std::vector<VelColoriEtichette::Chip> VelColoriEtichette::Della(const std::vector<std::string>& etichette,
                                                                const std::vector<VelEtichetta>& definizioni) {
  std::vector<Chip> out;
  if (etichette.empty()) return out;
  for (const auto& d : definizioni) {
    bool della = false;
    for (const auto& e : etichette) della |= d.Chiave && Uguali(*d.Chiave, e);
    if (!della) continue;
    out.push_back({NomeDi(d), Pennelli(d.Colore.value_or(kNeutro))});
  }
  // Labels without a definition come last, in the row's order and under their raw keyword: x,
  // $label2, $label1 with the two standard ones defined but unnamed give Importante, Lavoro, x.
  for (const auto& e : etichette)
    if (!Trova(definizioni, e)) out.push_back({e, Pennelli(kNeutro)});
  return out;
}

}  // namespace vel::ui
