#include "pdf/reader/OPdfLTesto.h"

#include <algorithm>
#include <cmath>

#include "core/OTesto.h"

namespace vel {

namespace {
// NaN compares as the lowest value so that the orders stay strict weak orders.
double Chiave(double v) { return std::isnan(v) ? -INFINITY : v; }
}  // namespace

void OPdfLTesto::Glifo(const std::string& testo, uint32_t, const OPdfLMatrice& m, const OPdfLCarattere&,
                       double w, double, double, double, double) {
    if (testo.empty()) return;
    auto [x0, y0] = OPdfLMatrice::Punto(m, 0, 0);
    auto [x1, y1] = OPdfLMatrice::Punto(m, w, 0);
    (void)y1;
    Pezzo p;
    p.Testo = testo;
    p.Sinistra = std::min(x0, x1);
    p.Destra = std::max(x0, x1);
    p.Y = y0;
    p.Altezza = std::sqrt(m.C * m.C + m.D * m.D);
    if (!(p.Altezza > 0)) p.Altezza = m.Scala();
    Pezzi.push_back(std::move(p));
}

OPdfLRiga OPdfLTesto::Riga(std::vector<Pezzo*>& pezzi) {
    std::sort(pezzi.begin(), pezzi.end(), [](const Pezzo* a, const Pezzo* b) { return Chiave(a->Sinistra) < Chiave(b->Sinistra); });
    OPdfLRiga r;
    std::string s;
    for (size_t i = 0; i < pezzi.size(); ++i) {
        if (i > 0) {
            const Pezzo* pr = pezzi[i - 1];
            double gap = pezzi[i]->Sinistra - pr->Destra;
            // A quarter em is the space width of the common serif fonts, and producers round glyph
            // positions: a word space there leaves a gap a little under a quarter em, so the
            // threshold sits 10 % below it.
            double soglia = 0.225 * std::max(pezzi[i]->Altezza, pr->Altezza);
            if (gap > soglia && !s.empty() && s.back() != ' ') s += ' ';
        }
        s += pezzi[i]->Testo;
        r.Altezza = std::max(r.Altezza, pezzi[i]->Altezza);
    }
    if (!pezzi.empty()) {
        r.X = pezzi[0]->Sinistra;
        r.Y = pezzi[0]->Y;
    }
    r.Testo = std::string(testo::Trim(s));
    return r;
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
                out.push_back(Riga(riga));
                riga.clear();
            }
        }
        riga.push_back(p);
    }
    if (!riga.empty()) out.push_back(Riga(riga));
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
