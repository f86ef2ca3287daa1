/*
 * Derives from a computed style the style a child starts with, the line height and baseline, the
 * border widths and the font cache key. SopraBase builds on AltezzaRiga, so both follow the same
 * choice of line height. The methods change no field of the style they are called on.
 */
#include "render/OStile.h"

#include <cmath>
#include <cstdio>

#include "render/IOMisuratore.h"
#include "render/OUnicode.h"

namespace vel {

std::string OOmbra::ToString() const {
  char b[16];
  std::snprintf(b, sizeof b, "#%08X", Colore);
  return "OOmbra(" + unicode::TestoNumero(X, 3) + ", " + unicode::TestoNumero(Y, 3) + ", " +
         unicode::TestoNumero(Sfocatura, 3) + ", " + unicode::TestoNumero(Allarga, 3) + ", " + b + ")";
}

// A field not copied here starts from its default in the child, so a new inherited property needs
// its own line. Variabili is copied as a pointer: parent and child share one map until one of them
// is given another.
std::shared_ptr<OStile> OStile::Eredita() const {
  auto s = std::make_shared<OStile>();
  s->FamigliaGenerica = FamigliaGenerica;
  s->NomeFont = NomeFont;
  s->Variabili = Variabili;
  s->DimensioneFont = DimensioneFont;
  s->Interlinea = Interlinea;
  s->InterlineaPx = InterlineaPx;
  s->ColoreLink = ColoreLink;
  s->SpostamentoBase = SpostamentoBase;
  s->Spaziatura = Spaziatura;
  s->Colore = Colore;
  s->Allineamento = Allineamento;
  s->Orfane = Orfane;
  s->Vedove = Vedove;
  s->Grassetto = Grassetto;
  s->Corsivo = Corsivo;
  s->Sottolineato = Sottolineato;
  s->Barrato = Barrato;
  s->Monospazio = Monospazio;
  s->Preformattato = Preformattato;
  s->SemiGrassetto = SemiGrassetto;
  s->DaDestra = DaDestra;
  s->Sillabazione = Sillabazione;
  s->NonAcapo = NonAcapo;
  s->SenzaMarcatore = SenzaMarcatore;
  s->Nascosto = Nascosto;
  s->Trasparente = Trasparente;
  s->AcapoConservato = AcapoConservato;
  s->PreLinea = PreLinea;
  s->SpezzaParole = SpezzaParole;
  return s;
}

// A length wins over a ratio, and 0 counts as set for both. Size 14 with ratio 1.5 gives 21.
double OStile::AltezzaRiga(IOMisuratore& m, std::string_view testo) const {
  if (InterlineaPx >= 0) return InterlineaPx;
  if (Interlinea >= 0) return DimensioneFont * Interlinea;
  return DimensioneFont > 0 ? m.AltezzaRigaNormale(*this, testo) : 0;
}

double OStile::SopraBase(IOMisuratore& m, std::string_view testo) const {
  if (DimensioneFont <= 0) return 0;
  // Browsers round the leading above down to whole pixels (a hair of rounding error is none).
  // Fallback faces change only a normal line; a set line height takes the primary face's glyphs.
  auto [sopra, sotto] = m.AreaTesto(*this, InterlineaNormale() ? testo : std::string_view());
  // With a line of 21 and glyphs of 11 above and 3 below, half the leading is 3.5, floored to 3,
  // and the baseline is at 14. Glyphs taller than the line make the leading negative and move the
  // baseline up.
  return sopra + std::floor((AltezzaRiga(m, testo) - sopra - sotto) / 2 + 1e-6);
}

// LarghezzeBordo, when set, replaces both Bordo and the side bits. Otherwise LatiBordo 5 gives
// Bordo to sides 0 and 2.
double OStile::BordoLato(int lato) const {
  if (lato < 0 || lato > 3) return 0;
  if (LarghezzeBordo) return (*LarghezzeBordo)[static_cast<size_t>(lato)];
  return (LatiBordo & (1 << lato)) ? Bordo : 0;
}

std::string OStile::ChiaveTesto() const {
  // "0.#": at most one decimal, none when it is zero; locale-free.
  double r = std::round(DimensioneFont * 10) / 10;
  std::string k = unicode::TestoNumero(r, 1);
  k += '|';
  // SemiGrassetto counts only together with Grassetto. Bold 12.34 in serif gives "12.3|100|serif".
  k += Grassetto ? (SemiGrassetto ? '2' : '1') : '0';
  k += Corsivo ? '1' : '0';
  k += Monospazio ? '1' : '0';
  k += '|';
  if (FamigliaGenerica) k += *FamigliaGenerica;
  return k;
}

}  // namespace vel
