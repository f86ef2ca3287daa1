#include "ui/kit/OLayout.h"

#include <QStyle>
#include <QVariant>
#include <algorithm>
#include <charconv>

#include "core/OTesto.h"

namespace vel::ui {

namespace {
constexpr const char* kAttaccato = "velAttaccato";
constexpr int kInfinito = QWIDGETSIZE_MAX;

int Meno(int a, int b) { return a >= kInfinito ? kInfinito : std::max(0, a - b); }
}  // namespace

OAttaccato OAttaccato::Di(const QWidget* w) {
  if (!w) return {};
  QVariant v = w->property(kAttaccato);
  return v.isValid() ? v.value<OAttaccato>() : OAttaccato{};
}

void OAttaccato::Imposta(QWidget* w, const OAttaccato& a) {
  w->setProperty(kAttaccato, QVariant::fromValue(a));
  if (auto* p = w->parentWidget(); p && p->layout()) p->layout()->invalidate();
}

OLayoutBase::~OLayoutBase() {
  for (auto* it : items_) delete it;
}

QLayoutItem* OLayoutBase::takeAt(int i) {
  if (i < 0 || i >= count()) return nullptr;
  auto* it = items_[size_t(i)];
  items_.erase(items_.begin() + i);
  return it;
}

std::vector<QLayoutItem*> OLayoutBase::Visibili() const {
  std::vector<QLayoutItem*> v;
  for (auto* it : items_)
    if (!it->isEmpty()) v.push_back(it);
  return v;
}

QSize OLayoutBase::Desiderio(QLayoutItem* it, int larghezza, bool riempie) {
  const OAttaccato a = OAttaccato::Di(it->widget());
  const QMargins& m = a.Margine;
  const int disponibile = Meno(larghezza, m.left() + m.right());
  QSize hint = it->sizeHint().expandedTo(it->minimumSize()).boundedTo(it->maximumSize());
  int l = std::min(hint.width(), disponibile);
  int perAltezza = l;
  if (riempie && a.Orizzontale == OAllinea::Stretch && disponibile < kInfinito)
    perAltezza = std::clamp(disponibile, it->minimumSize().width(), it->maximumSize().width());
  int h = hint.height();
  if (it->hasHeightForWidth()) h = std::max(it->heightForWidth(perAltezza), it->minimumSize().height());
  return {l + m.left() + m.right(), h + m.top() + m.bottom()};
}

void OLayoutBase::Colloca(QLayoutItem* it, const QRect& cella, const QRect& tutto) const {
  const OAttaccato a = OAttaccato::Di(it->widget());
  QRect dentro = cella.marginsRemoved(a.Margine);
  if (dentro.width() < 0) dentro.setWidth(0);
  if (dentro.height() < 0) dentro.setHeight(0);
  const QSize minimo = it->minimumSize(), massimo = it->maximumSize();
  QSize hint = it->sizeHint().expandedTo(minimo).boundedTo(massimo);
  int l = a.Orizzontale == OAllinea::Stretch ? dentro.width() : std::min(hint.width(), dentro.width());
  l = std::min(l, massimo.width());
  int h = hint.height();
  if (it->hasHeightForWidth()) h = std::max(it->heightForWidth(l), minimo.height());
  h = a.Verticale == OAllinea::Stretch ? dentro.height() : std::min(h, dentro.height());
  h = std::min(h, massimo.height());
  auto posizione = [](OAllinea al, int inizio, int spazio, int misura) {
    switch (al) {
      case OAllinea::Centro: return inizio + (spazio - misura) / 2;
      case OAllinea::Fine: return inizio + spazio - misura;
      case OAllinea::Stretch: return inizio + (spazio - misura) / 2;  // capped by a maximum: centred
      default: return inizio;
    }
  };
  QRect r(posizione(a.Orizzontale, dentro.x(), dentro.width(), l),
          posizione(a.Verticale, dentro.y(), dentro.height(), h), l, h);
  if (parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft)
    r = QStyle::visualRect(Qt::RightToLeft, tutto, r);
  it->setGeometry(r);
}

// ---- stack

QSize OStackLayout::Misura(int larghezza) const {
  const QMargins cm = contentsMargins();
  const int disponibile = Meno(larghezza, cm.left() + cm.right());
  int L = 0, A = 0, n = 0;
  for (auto* it : Visibili()) {
    QSize d = Desiderio(it, o_ == Qt::Vertical ? disponibile : kInfinito, o_ == Qt::Vertical);
    if (o_ == Qt::Vertical) {
      L = std::max(L, d.width());
      A += d.height();
    } else {
      L += d.width();
      A = std::max(A, d.height());
    }
    ++n;
  }
  const int s = n > 1 ? spacing() * (n - 1) : 0;
  (o_ == Qt::Vertical ? A : L) += s;
  return {L + cm.left() + cm.right(), A + cm.top() + cm.bottom()};
}

void OStackLayout::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  const QRect dentro = r.marginsRemoved(contentsMargins());
  int pos = o_ == Qt::Vertical ? dentro.y() : dentro.x();
  for (auto* it : Visibili()) {
    if (o_ == Qt::Vertical) {
      QSize d = Desiderio(it, dentro.width(), true);
      Colloca(it, QRect(dentro.x(), pos, dentro.width(), d.height()), r);
      pos += d.height() + spacing();
    } else {
      QSize d = Desiderio(it, kInfinito);
      Colloca(it, QRect(pos, dentro.y(), d.width(), dentro.height()), r);
      pos += d.width() + spacing();
    }
  }
}

// ---- dock

QSize ODockLayout::Misura(int larghezza) const {
  const QMargins cm = contentsMargins();
  const int disponibile = Meno(larghezza, cm.left() + cm.right());
  int usatoL = 0, usatoA = 0, maxL = 0, maxA = 0;
  auto v = Visibili();
  for (size_t i = 0; i < v.size(); ++i) {
    const OLato lato = OAttaccato::Di(v[i]->widget()).Lato;
    const bool orizzontale = lato == OLato::Left || lato == OLato::Right;
    QSize d = Desiderio(v[i], Meno(disponibile, usatoL), i + 1 == v.size() || !orizzontale);
    if (i + 1 == v.size()) {
      maxL = std::max(maxL, usatoL + d.width());
      maxA = std::max(maxA, usatoA + d.height());
    } else if (lato == OLato::Left || lato == OLato::Right) {
      maxA = std::max(maxA, usatoA + d.height());
      usatoL += d.width();
    } else {
      maxL = std::max(maxL, usatoL + d.width());
      usatoA += d.height();
    }
  }
  return {std::max(maxL, usatoL) + cm.left() + cm.right(), std::max(maxA, usatoA) + cm.top() + cm.bottom()};
}

void ODockLayout::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  QRect resto = r.marginsRemoved(contentsMargins());
  auto v = Visibili();
  for (size_t i = 0; i < v.size(); ++i) {
    if (i + 1 == v.size()) {
      Colloca(v[i], resto, r);
      break;
    }
    const OLato lato = OAttaccato::Di(v[i]->widget()).Lato;
    QSize d = Desiderio(v[i], resto.width(), lato == OLato::Top || lato == OLato::Bottom);
    QRect cella;
    switch (lato) {
      case OLato::Left:
        cella = QRect(resto.x(), resto.y(), std::min(d.width(), resto.width()), resto.height());
        resto.setLeft(cella.right() + 1);
        break;
      case OLato::Right:
        cella = QRect(resto.right() + 1 - std::min(d.width(), resto.width()), resto.y(),
                      std::min(d.width(), resto.width()), resto.height());
        resto.setRight(cella.left() - 1);
        break;
      case OLato::Top:
        cella = QRect(resto.x(), resto.y(), resto.width(), std::min(d.height(), resto.height()));
        resto.setTop(cella.bottom() + 1);
        break;
      case OLato::Bottom:
        cella = QRect(resto.x(), resto.bottom() + 1 - std::min(d.height(), resto.height()), resto.width(),
                      std::min(d.height(), resto.height()));
        resto.setBottom(cella.top() - 1);
        break;
    }
    Colloca(v[i], cella, r);
  }
}

// ---- grid

std::vector<OTraccia> OTraccia::Elenco(std::string_view testo) {
  std::vector<OTraccia> out;
  while (true) {
    size_t c = testo.find(',');
    std::string_view p = testo::Trim(testo.substr(0, c));
    OTraccia t;
    if (p == "Auto" || p == "auto") {
      t.T = Auto;
    } else if (p.ends_with('*')) {
      t.T = Stella;
      std::string_view n = p.substr(0, p.size() - 1);
      if (!n.empty()) std::from_chars(n.data(), n.data() + n.size(), t.Valore);
    } else {
      t.T = Pixel;
      std::from_chars(p.data(), p.data() + p.size(), t.Valore);
    }
    out.push_back(t);
    if (c == std::string_view::npos) break;
    testo = testo.substr(c + 1);
  }
  return out;
}

OGridLayout::OGridLayout(std::vector<OTraccia> righe, std::vector<OTraccia> colonne, QWidget* parent)
    : OLayoutBase(parent), righe_(std::move(righe)), colonne_(std::move(colonne)) {
  if (righe_.empty()) righe_.push_back({OTraccia::Stella, 1});
  if (colonne_.empty()) colonne_.push_back({OTraccia::Stella, 1});
}

namespace {
// Sizes of one direction's tracks: pixels fixed, Auto from the children, stars share what is left
// (or take what their children want when the room is unbounded).
void Tracce(const std::vector<OTraccia>& t, const std::vector<std::pair<int, int>>& desideri, int spazio,
            std::vector<int>& out) {
  out.assign(t.size(), 0);
  double stelle = 0;
  int fisso = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].T == OTraccia::Pixel) out[i] = int(t[i].Valore);
    else if (t[i].T == OTraccia::Stella) stelle += t[i].Valore;
  }
  for (auto [i, d] : desideri)
    if (t[size_t(i)].T != OTraccia::Pixel) out[size_t(i)] = std::max(out[size_t(i)], d);
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].T != OTraccia::Stella) fisso += out[i];
  if (spazio < kInfinito && stelle > 0) {
    const int resto = std::max(0, spazio - fisso);
    int dato = 0, ultima = -1;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i].T != OTraccia::Stella) continue;
      out[i] = int(resto * (t[i].Valore / stelle));
      dato += out[i];
      ultima = int(i);
    }
    if (ultima >= 0) out[size_t(ultima)] += resto - dato;
  }
}
}  // namespace

void OGridLayout::Calcola(int larghezza, int altezza, std::vector<int>& l, std::vector<int>& a) const {
  auto v = Visibili();
  const int nc = int(colonne_.size()), nr = int(righe_.size());
  auto cella = [&](const OAttaccato& at) {
    int c = std::clamp(at.Colonna, 0, nc - 1), r = std::clamp(at.Riga, 0, nr - 1);
    return std::tuple{c, std::clamp(at.Colonne, 1, nc - c), r, std::clamp(at.Righe, 1, nr - r)};
  };
  std::vector<std::pair<int, int>> dl, da;
  std::vector<std::tuple<int, int, int>> larghi;  // first column, span, width
  for (auto* it : v) {
    auto [c, sc, r, sr] = cella(OAttaccato::Di(it->widget()));
    QSize d = Desiderio(it, kInfinito);
    if (sc == 1) dl.emplace_back(c, d.width());
    else larghi.emplace_back(c, sc, d.width());
  }
  Tracce(colonne_, dl, larghezza, l);
  // A child over several Auto tracks: what it lacks goes to the last of them.
  for (auto [c, sc, w] : larghi) {
    int somma = 0;
    bool tuttiAuto = true;
    for (int i = c; i < c + sc; ++i) {
      somma += l[size_t(i)];
      tuttiAuto &= colonne_[size_t(i)].T == OTraccia::Auto;
    }
    if (tuttiAuto && w > somma) l[size_t(c + sc - 1)] += w - somma;
  }
  std::vector<std::tuple<int, int, int>> alti;
  for (auto* it : v) {
    auto [c, sc, r, sr] = cella(OAttaccato::Di(it->widget()));
    int w = 0;
    for (int i = c; i < c + sc; ++i) w += l[size_t(i)];
    QSize d = Desiderio(it, w, true);
    if (sr == 1) da.emplace_back(r, d.height());
    else alti.emplace_back(r, sr, d.height());
  }
  Tracce(righe_, da, altezza, a);
  for (auto [r, sr, h] : alti) {
    int somma = 0;
    bool tuttiAuto = true;
    for (int i = r; i < r + sr; ++i) {
      somma += a[size_t(i)];
      tuttiAuto &= righe_[size_t(i)].T == OTraccia::Auto;
    }
    if (tuttiAuto && h > somma) a[size_t(r + sr - 1)] += h - somma;
  }
}

QSize OGridLayout::Misura(int larghezza) const {
  const QMargins cm = contentsMargins();
  std::vector<int> l, a;
  Calcola(Meno(larghezza, cm.left() + cm.right()), kInfinito, l, a);
  int L = 0, A = 0;
  for (int x : l) L += x;
  for (int x : a) A += x;
  return {L + cm.left() + cm.right(), A + cm.top() + cm.bottom()};
}

void OGridLayout::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  const QRect dentro = r.marginsRemoved(contentsMargins());
  Calcola(dentro.width(), dentro.height(), ultimeL_, ultimeA_);
  std::vector<int> x(ultimeL_.size() + 1, dentro.x()), y(ultimeA_.size() + 1, dentro.y());
  for (size_t i = 0; i < ultimeL_.size(); ++i) x[i + 1] = x[i] + ultimeL_[i];
  for (size_t i = 0; i < ultimeA_.size(); ++i) y[i + 1] = y[i] + ultimeA_[i];
  const int nc = int(colonne_.size()), nr = int(righe_.size());
  for (auto* it : Visibili()) {
    OAttaccato at = OAttaccato::Di(it->widget());
    int c = std::clamp(at.Colonna, 0, nc - 1), rr = std::clamp(at.Riga, 0, nr - 1);
    int sc = std::clamp(at.Colonne, 1, nc - c), sr = std::clamp(at.Righe, 1, nr - rr);
    Colloca(it,
            QRect(x[size_t(c)], y[size_t(rr)], x[size_t(c + sc)] - x[size_t(c)], y[size_t(rr + sr)] - y[size_t(rr)]),
            r);
  }
}

// ---- flow

int OFlowLayout::Disponi(const QRect& r, bool applica) const {
  const QRect dentro = r.marginsRemoved(contentsMargins());
  int x = dentro.x(), y = dentro.y(), altezzaRiga = 0;
  for (auto* it : Visibili()) {
    QSize d = Desiderio(it, dentro.width());
    if (x > dentro.x() && x + d.width() > dentro.x() + dentro.width()) {
      x = dentro.x();
      y += altezzaRiga + spacing();
      altezzaRiga = 0;
    }
    if (applica) Colloca(it, QRect(QPoint(x, y), d), r);
    x += d.width() + spacing();
    altezzaRiga = std::max(altezzaRiga, d.height());
  }
  return y + altezzaRiga - dentro.y();
}

QSize OFlowLayout::Misura(int larghezza) const {
  const QMargins cm = contentsMargins();
  if (larghezza >= kInfinito) {
    int L = 0, A = 0, n = 0;
    for (auto* it : Visibili()) {
      QSize d = Desiderio(it, kInfinito);
      L += d.width();
      A = std::max(A, d.height());
      ++n;
    }
    if (n > 1) L += spacing() * (n - 1);
    return {L + cm.left() + cm.right(), A + cm.top() + cm.bottom()};
  }
  return {larghezza, Disponi(QRect(0, 0, larghezza, kInfinito), false) + cm.top() + cm.bottom()};
}

void OFlowLayout::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  Disponi(r, true);
}

}  // namespace vel::ui
