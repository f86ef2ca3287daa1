#include "pdf/reader/OPdfLTesto.h"

#include <algorithm>
#include <cmath>

#include "core/OTesto.h"

namespace vel {

namespace {
// NaN compares as the lowest value so that the orders stay strict weak orders.
double Chiave(double v) { return std::isnan(v) ? -INFINITY : v; }
}  // namespace

void OPdfLTesto::Glifo(const std::string& testo, uint32_t, const OPdfLMatrice& m, const OPdfLCarattere&, double w,
                       double, double, double, double) {
  if (!testo.empty()) Aggiungi(testo, m, w);
}

void OPdfLTesto::Spazio(const OPdfLMatrice& m, double w) { Aggiungi(" ", m, w); }

void OPdfLTesto::Aggiungi(std::string testo, const OPdfLMatrice& m, double w) {
  auto [x0, y0] = OPdfLMatrice::Punto(m, 0, 0);
  auto [x1, y1] = OPdfLMatrice::Punto(m, w, 0);
  (void)y1;
  Pezzo p;
  p.Testo = std::move(testo);
  p.Sinistra = std::min(x0, x1);
  p.Destra = std::max(x0, x1);
  p.Y = y0;
  p.Altezza = std::sqrt(m.C * m.C + m.D * m.D);
  if (!(p.Altezza > 0)) p.Altezza = m.Scala();
  Pezzi.push_back(std::move(p));
}

// The gap, in ems, under which two glyphs of a line belong to one word. A quarter em is the word
// space of the common serif fonts, and producers round glyph positions, so a break needs a little
// under it; tightly justified lines squeeze their word spaces further, so the line's own letter
// gaps (its lower quartile: most gaps are inside words) set how much less a break may be.
double OPdfLTesto::Soglia(std::vector<double> gaps) {
  constexpr double kMassima = 0.225, kMinima = 0.1;
  if (gaps.size() < 4) return kMassima;
  auto q = gaps.begin() + static_cast<long>(gaps.size() / 4);
  std::nth_element(gaps.begin(), q, gaps.end());
  return std::clamp(*q + kMinima, kMinima, kMassima);
}

OPdfLRiga OPdfLTesto::Riga(std::vector<Pezzo*>& pezzi) {
  // Stable: a space shown at the same place as the glyph after it stays before it.
  std::stable_sort(pezzi.begin(), pezzi.end(),
                   [](const Pezzo* a, const Pezzo* b) { return Chiave(a->Sinistra) < Chiave(b->Sinistra); });
  auto em = [&](size_t i) {
    const Pezzo* pr = pezzi[i - 1];
    const double h = std::max(pezzi[i]->Altezza, pr->Altezza);
    return h > 0 ? (pezzi[i]->Sinistra - pr->Destra) / h : 0.0;
  };
  std::vector<double> gaps;
  for (size_t i = 1; i < pezzi.size(); ++i)
    if (pezzi[i]->Testo != " " && pezzi[i - 1]->Testo != " ") gaps.push_back(em(i));
  const double soglia = Soglia(std::move(gaps));
  OPdfLRiga r;
  std::string s;
  const Pezzo* primo = nullptr;
  for (size_t i = 0; i < pezzi.size(); ++i) {
    if (pezzi[i]->Testo == " ") {
      // A shown space is a word break whatever kerning follows it.
      if (!s.empty() && s.back() != ' ') s += ' ';
      continue;
    }
    if (!primo) primo = pezzi[i];
    if (i > 0 && em(i) > soglia && !s.empty() && s.back() != ' ') s += ' ';
    s += pezzi[i]->Testo;
    r.Altezza = std::max(r.Altezza, pezzi[i]->Altezza);
  }
  if (primo) {
    r.X = primo->Sinistra;
    r.Y = primo->Y;
  }
  r.Testo = std::string(testo::Trim(s));
  return r;
}

// A line of shown spaces alone is no line.
void OPdfLTesto::Chiudi(std::vector<Pezzo*>& riga, std::vector<OPdfLRiga>& out) {
  if (std::all_of(riga.begin(), riga.end(), [](const Pezzo* p) { return p->Testo == " "; })) return;
  out.push_back(Riga(riga));
}

std::vector<OPdfLRiga> OPdfLTesto::Componi() {
  std::vector<Pezzo*> ordine;
  ordine.reserve(Pezzi.size());
  for (auto& p : Pezzi) ordine.push_back(&p);
  std::sort(ordine.begin(), ordine.end(), [](const Pezzo* a, const Pezzo* b) {
    double ya = Chiave(a->Y), yb = Chiave(b->Y);
    if (ya != yb) return ya > yb;
    return Chiave(a->Sinistra) < Chiave(b->Sinistra);
  });
  std::vector<OPdfLRiga> out;
  std::vector<Pezzo*> riga;
  for (Pezzo* p : ordine) {
    if (!riga.empty()) {
      const Pezzo* f = riga.front();
      if (std::fabs(p->Y - f->Y) > std::max(f->Altezza, p->Altezza) / 3) {
        Chiudi(riga, out);
        riga.clear();
      }
    }
    riga.push_back(p);
  }
  if (!riga.empty()) Chiudi(riga, out);
  return out;
}

std::vector<OPdfLRiga> OPdfLTesto::Righe(OPdfLDocumento& doc, const OPdfLPagina& pagina) {
  OPdfLTesto t;
  OPdfLDisegno d(doc, t);
  d.Pagina(pagina);
  return t.Componi();
}

std::string OPdfLTesto::Estrai(OPdfLDocumento& doc, const OPdfLPagina& pagina) {
  std::string s;
  for (auto& r : Righe(doc, pagina)) {
    if (!s.empty()) s += '\n';
    s += r.Testo;
  }
  return s;
}

}  // namespace vel
