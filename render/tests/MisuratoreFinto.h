#pragma once
// A measurer of fixed advances: every character is 10 px wide whatever the style (monospace ones
// `Mono` when set), the ascent is 0.8 of the font size, a line of `line-height: normal` 1.35 of
// it, and images come from a table. The layout's numbers come out exactly.
#include <map>
#include <string>

#include "render/IOMisuratore.h"
#include "render/OUnicode.h"

namespace vel::prova {

class MisuratoreFinto : public IOMisuratore {
 public:
  double Avanzamento = 10;
  double Mono = 0;
  std::map<std::string, OMisuraImmagine> Immagini;
  int Chiamate = 0;

  double Larghezza(std::string_view t, const OStile& s) override {
    ++Chiamate;
    bool mono = s.Monospazio || (s.FamigliaGenerica && *s.FamigliaGenerica == "mono");
    return (mono && Mono > 0 ? Mono : Avanzamento) * static_cast<double>(unicode::NumeroPunti(t));
  }
  double Ascendente(const OStile& s) override { return 0.8 * s.DimensioneFont; }
  double AltezzaRigaNormale(const OStile& s, std::string_view) override { return 1.35 * s.DimensioneFont; }
  OMisuraImmagine Immagine(const std::string& s) override {
    auto it = Immagini.find(s);
    return it == Immagini.end() ? OMisuraImmagine{} : it->second;
  }
};

}  // namespace vel::prova
