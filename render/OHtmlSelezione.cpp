/*
 * Turns pointer positions into text offsets, and ranges between two offsets into plain text or
 * highlight rectangles. Pezzi first collects the text items of the display list; a position then
 * names an item by its index in that list, so it has meaning only together with it. Punto finds
 * the nearest item and leaves the offset inside it to Carattere, while Testo rebuilds spaces and
 * line breaks from the items' geometry through Separatore.
 */
#include "render/OHtmlSelezione.h"

#include <algorithm>
#include <cmath>

#include "render/OTestoBidi.h"
#include "render/OUnicode.h"

namespace vel {

namespace {

double Prefisso(const OTestoDisegno& p, IOMisuratore& m, int u16) {
  if (u16 <= 0) return 0;
  return m.Larghezza(std::string_view(p.Testo).substr(0, unicode::ByteDaU16(p.Testo, u16)), *p.Stile);
}

// Four bytes hold the longest UTF-8 character, so the last one is whole. The cut may split an
// earlier character, which does not matter because just the last decoded one is looked at.
bool SpazioUtf8Fine(const std::string& s) {
  if (s.empty()) return false;
  auto p = unicode::InPunti(std::string_view(s).substr(s.size() >= 4 ? s.size() - 4 : 0));
  return !p.empty() && unicode::Spazio(p.back());
}

bool SpazioUtf8Inizio(const std::string& s) {
  if (s.empty()) return false;
  auto p = unicode::InPunti(std::string_view(s).substr(0, std::min<size_t>(4, s.size())));
  return !p.empty() && unicode::Spazio(p.front());
}

// The logical text of a right-to-left run: back in reading order, mirrored back, unshaped.
std::string Logico(std::string_view visivo) {
  std::u32string t = unicode::InPunti(visivo);
  std::reverse(t.begin(), t.end());
  for (char32_t& c : t) c = OTestoBidi::Specchio(c);
  return unicode::InUtf8(OTestoBidi::Lettere(t));
}

struct Tratto {
  std::string separatore;
  std::string testo;
  bool rtl = false;
};

}  // namespace

OPezziTesto OHtmlSelezione::Pezzi(const OHtmlImpaginato& imp) {
  OPezziTesto r;
  for (const auto& d : imp.Disegni)
    if (d->Tipo == OTipoDisegno::Testo) r.push_back(std::static_pointer_cast<const OTestoDisegno>(d));
  return r;
}

int OHtmlSelezione::Carattere(const OTestoDisegno& p, IOMisuratore& m, double x) {
  int n = unicode::LunghezzaU16(p.Testo);
  // Finds the largest offset whose prefix is no wider than x, relying on prefix widths that do not
  // shrink. Rounding mid up makes lo = mid advance; rounded down, hi = lo + 1 would loop forever.
  int lo = 0, hi = n;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (x >= Prefisso(p, m, mid)) lo = mid;
    else hi = mid - 1;
  }
  if (lo == n) return lo;
  double w0 = Prefisso(p, m, lo);
  // The next boundary, skipping the second half of a surrogate pair.
  int succ = lo + 1;
  if (unicode::ByteDaU16(p.Testo, succ) == unicode::ByteDaU16(p.Testo, lo)) succ = lo + 2;
  double w1 = Prefisso(p, m, succ);
  // The nearer boundary wins and a tie stays on the left one: between boundaries at 10 and 20, x =
  // 16 picks 20 and x = 15 picks 10.
  return (x - w0) > (w1 - x) ? std::min(succ, n) : lo;
}

std::optional<OPuntoTesto> OHtmlSelezione::Punto(const OPezziTesto& pezzi, IOMisuratore& m, double x, double y) {
  if (pezzi.empty()) return std::nullopt;
  size_t migliore = 0;
  double punteggio = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < pezzi.size(); ++i) {
    const auto& p = *pezzi[i];
    double dy = y < p.Y ? p.Y - y : y > p.Y + p.A ? y - (p.Y + p.A) : 0;
    double dx = x < p.X ? p.X - x : x > p.X + p.L ? x - (p.X + p.L) : 0;
    // Vertical distance dominates: an item level with the point but 300 away scores 300, one
    // directly above it by 1 scores 10000. On a tie the earlier item stays.
    double s = dy * 10000 + dx;
    if (s < punteggio) {
      punteggio = s;
      migliore = i;
    }
  }
  const auto& p = *pezzi[migliore];
  int pos = x <= p.X ? 0 : x >= p.X + p.L ? unicode::LunghezzaU16(p.Testo) : Carattere(p, m, x - p.X);
  return OPuntoTesto{static_cast<int32_t>(migliore), pos};
}

std::string OHtmlSelezione::Separatore(const OTestoDisegno& p, const OTestoDisegno& c, const std::string& finora) {
  // Two items share a line when the previous one's middle height falls inside the current one,
  // which tolerates different font sizes. Starting more than 0.5 left of the previous item's end
  // also counts as a new line.
  double mezzo = p.Y + p.A / 2;
  if (!(c.Y < mezzo && mezzo < c.Y + c.A)) return "\n";
  if (c.X < p.X + p.L - 0.5) return "\n";
  double gap = c.X - (p.X + p.L);
  // With a font size of 16, a gap of 30 gives a tab, 4 a space and 0.3 nothing. A wide gap gives
  // its tab even after a space.
  if (gap > p.Stile->DimensioneFont) return "\t";
  if (SpazioUtf8Fine(finora)) return "";
  if (finora.empty() || !SpazioUtf8Fine(finora)) {
    if (SpazioUtf8Inizio(c.Testo)) return "";
  }
  return gap > 1 ? " " : "";
}

std::string OHtmlSelezione::Testo(const OPezziTesto& pezzi, OPuntoTesto a, OPuntoTesto b) {
  if (pezzi.empty()) return "";
  if (b.CompareTo(a) < 0) std::swap(a, b);
  std::vector<Tratto> tratti;
  std::string finora;
  const int ultimo = static_cast<int>(pezzi.size()) - 1;
  for (int i = std::max(a.Pezzo, 0); i <= std::min(b.Pezzo, ultimo); ++i) {
    const auto& p = *pezzi[size_t(i)];
    int len = unicode::LunghezzaU16(p.Testo);
    // A negative start or end counts as 0 and one past the text is cut to its length; items
    // between the two ends are taken whole.
    int da = (i == a.Pezzo && a.Posizione >= 0) ? std::min(len, a.Posizione) : 0;
    int fino = i == b.Pezzo ? (b.Posizione < 0 ? 0 : std::min(len, b.Posizione)) : len;
    Tratto t;
    if (i > a.Pezzo) t.separatore = Separatore(*pezzi[size_t(i - 1)], p, finora);
    if (da < fino) {
      size_t x = unicode::ByteDaU16(p.Testo, da), y = unicode::ByteDaU16(p.Testo, fino);
      std::string_view parte = std::string_view(p.Testo).substr(x, y - x);
      t.rtl = p.Rtl;
      t.testo = p.Rtl ? Logico(parte) : std::string(parte);
    }
    finora += t.separatore;
    finora += t.testo;
    tratti.push_back(std::move(t));
  }
  // Consecutive right-to-left runs of one line were laid out right to left: read them back.
  for (size_t i = 0; i < tratti.size();) {
    if (!tratti[i].rtl) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < tratti.size() && tratti[j].rtl && tratti[j].separatore != "\n" && tratti[j].separatore != "\t") ++j;
    if (j - i > 1) {
      std::vector<std::string> testi, seps;
      for (size_t k = i; k < j; ++k) testi.push_back(tratti[k].testo);
      // The separator in front of the group stays put, the inner ones turn with the texts: runs A,
      // B, C joined by s1 and s2 become C s2 B s1 A.
      for (size_t k = i + 1; k < j; ++k) seps.push_back(tratti[k].separatore);
      std::reverse(testi.begin(), testi.end());
      std::reverse(seps.begin(), seps.end());
      for (size_t k = i; k < j; ++k) {
        tratti[k].testo = testi[k - i];
        if (k > i) tratti[k].separatore = seps[k - i - 1];
      }
    }
    i = j;
  }
  std::string r;
  for (const auto& t : tratti) r += t.separatore + t.testo;
  return r;
}

std::vector<ORiquadro> OHtmlSelezione::Riquadri(const OPezziTesto& pezzi, OPuntoTesto a, OPuntoTesto b,
                                                IOMisuratore& m) {
  std::vector<ORiquadro> r;
  if (pezzi.empty()) return r;
  if (b.CompareTo(a) < 0) std::swap(a, b);
  const int ultimo = static_cast<int>(pezzi.size()) - 1;
  for (int i = std::max(a.Pezzo, 0); i <= std::min(b.Pezzo, ultimo); ++i) {
    const auto& p = *pezzi[size_t(i)];
    int len = unicode::LunghezzaU16(p.Testo);
    int da = (i == a.Pezzo && a.Posizione >= 0) ? std::min(len, a.Posizione) : 0;
    int fino = i == b.Pezzo ? (b.Posizione < 0 ? 0 : std::min(len, b.Posizione)) : len;
    if (da >= fino) continue;
    double sx = da == 0 ? 0 : Prefisso(p, m, da);
    // An item selected to its end uses its laid-out width, so the highlight meets the item's edge
    // even where measuring again would differ.
    double dx = fino == len ? p.L : Prefisso(p, m, fino);
    r.push_back({p.X + sx, p.Y, dx - sx, p.A});
  }
  return r;
}

std::pair<OPuntoTesto, OPuntoTesto> OHtmlSelezione::Parola(const OPezziTesto& pezzi, OPuntoTesto p) {
  if (p.Pezzo < 0 || p.Pezzo >= static_cast<int>(pezzi.size())) return {p, p};
  std::u32string t = unicode::InPunti(pezzi[size_t(p.Pezzo)]->Testo);
  // Map the UTF-16 offset to a code-point index and back.
  std::vector<int> u16(t.size() + 1, 0);
  for (size_t k = 0; k < t.size(); ++k) u16[k + 1] = u16[k] + (t[k] > 0xFFFF ? 2 : 1);
  int pos = std::clamp(p.Posizione, 0, u16.back());
  // An offset inside a surrogate pair moves up to the pair's end: a letter, a character above
  // U+FFFF and a letter give offsets 0, 1, 3, 4, so 2 becomes 3.
  size_t k = 0;
  while (k < t.size() && u16[k] < pos) ++k;
  size_t s = k, e = k;
  while (s > 0 && unicode::LetteraOCifra(t[s - 1])) --s;
  while (e < t.size() && unicode::LetteraOCifra(t[e])) ++e;
  return {OPuntoTesto{p.Pezzo, u16[s]}, OPuntoTesto{p.Pezzo, u16[e]}};
}

std::pair<OPuntoTesto, OPuntoTesto> OHtmlSelezione::Tutto(const OPezziTesto& pezzi) {
  if (pezzi.empty()) return {OPuntoTesto{0, 0}, OPuntoTesto{0, 0}};
  int32_t n = static_cast<int32_t>(pezzi.size()) - 1;
  return {OPuntoTesto{0, 0}, OPuntoTesto{n, unicode::LunghezzaU16(pezzi.back()->Testo)}};
}

}  // namespace vel
