#pragma once
// Text extraction: a drawing sink that keeps one piece per visible glyph and sorts the pieces
// into lines, top of the page first. Plain C++ (no Qt).
#include <string>
#include <vector>

#include "pdf/reader/OPdfLDisegno.h"

namespace vel {

struct OPdfLRiga {
  std::string Testo;
  double X = 0, Y = 0, Altezza = 0;
  const std::string& ToString() const { return Testo; }
};

class OPdfLTesto : public IOPdfLTela {
 public:
  struct Pezzo {
    std::string Testo;  // " " for a shown space
    double Sinistra = 0, Destra = 0, Y = 0, Altezza = 0;
  };
  std::vector<Pezzo> Pezzi;

  static std::string Estrai(OPdfLDocumento& doc, const OPdfLPagina& pagina);
  static std::vector<OPdfLRiga> Righe(OPdfLDocumento& doc, const OPdfLPagina& pagina);
  std::vector<OPdfLRiga> Componi();

  void Riempi(const OPdfLPercorso&, bool, double, double, double, double) override {}
  void Ritaglia(const OPdfLPercorso&, bool) override {}
  void Salva() override {}
  void Ripristina() override {}
  void Traccia(const OPdfLPercorso&, double, double, double, double, double) override {}
  void Immagine(const OPdfLImmagine&, const OPdfLMatrice&) override {}
  void Glifo(const std::string& testo, uint32_t codice, const OPdfLMatrice& m, const OPdfLCarattere& font,
             double avanzamento, double r, double g, double b, double a) override;
  void Spazio(const OPdfLMatrice& m, double avanzamento) override;
  bool VuoleImmagini() const override { return false; }

 private:
  void Aggiungi(std::string testo, const OPdfLMatrice& m, double avanzamento);
  static double Soglia(std::vector<double> gaps);
  static OPdfLRiga Riga(std::vector<Pezzo*>& pezzi);
  static void Chiudi(std::vector<Pezzo*>& riga, std::vector<OPdfLRiga>& out);
};

}  // namespace vel
