/*
 * Places child widgets on a day column by their minutes from midnight. Adding a child makes the
 * panel its parent, records its times and runs Sistema, which hands the records to Disponi and
 * applies the rectangles; a resize does the same. Disponi touches no widget and returns rectangles
 * in the order of its input, which is how each one finds its child.
 */
#include "ui/views/PannelloGiorno.h"

#include <algorithm>

namespace vel::ui {

PannelloGiorno::PannelloGiorno(QWidget* parent) : QWidget(parent) { setMinimumHeight(kAltezza); }

void PannelloGiorno::AggiungiEvento(QWidget* figlio, double minuti, double fine) {
  figlio->setParent(this);
  // An end before the start is raised to the start.
  figli_.push_back({figlio, Voce{minuti, std::max(fine, minuti), false, 0}});
  connect(figlio, &QObject::destroyed, this,
          [this, figlio] { std::erase_if(figli_, [&](const auto& f) { return f.first == figlio; }); });
  figlio->show();
  Sistema();
}

void PannelloGiorno::AggiungiLinea(QWidget* figlio, double minuti) {
  figlio->setParent(this);
  // The height is read once, here; a later change of the child's size hint is not followed.
  figli_.push_back({figlio, Voce{minuti, minuti, true, std::max(1, figlio->sizeHint().height())}});
  connect(figlio, &QObject::destroyed, this,
          [this, figlio] { std::erase_if(figli_, [&](const auto& f) { return f.first == figlio; }); });
  figlio->show();
  Sistema();
}

const PannelloGiorno::Voce* PannelloGiorno::VoceDi(const QWidget* figlio) const {
  for (const auto& [w, v] : figli_)
    if (w == figlio) return &v;
  return nullptr;
}

std::vector<QRectF> PannelloGiorno::Disponi(const std::vector<Voce>& voci, double larghezza) {
  std::vector<size_t> eventi;
  for (size_t i = 0; i < voci.size(); ++i)
    if (!voci[i].Linea) eventi.push_back(i);
  // By start, the longer first on equal starts.
  std::stable_sort(eventi.begin(), eventi.end(), [&](size_t a, size_t b) {
    if (voci[a].Minuti != voci[b].Minuti) return voci[a].Minuti < voci[b].Minuti;
    return voci[a].Fine > voci[b].Fine;
  });
  std::vector<int> colonna(voci.size(), 0), colonne(voci.size(), 1);
  for (size_t i = 0; i < eventi.size();) {
    // A cluster: everything that starts before the latest end so far.
    double fine = voci[eventi[i]].Fine;
    size_t j = i + 1;
    while (j < eventi.size() && voci[eventi[j]].Minuti < fine) fine = std::max(fine, voci[eventi[j++]].Fine);
    // Each chip takes the first column already free at its start. With 540-600, 570-630 and
    // 600-660, the first two take columns 0 and 1 and the third reuses column 0, so all three are
    // half as wide.
    std::vector<double> ultime;  // the end of the last chip of each column
    for (size_t k = i; k < j; ++k) {
      const Voce& v = voci[eventi[k]];
      size_t c = 0;
      while (c < ultime.size() && ultime[c] > v.Minuti) ++c;
      if (c == ultime.size()) ultime.push_back(0);
      ultime[c] = v.Fine;
      colonna[eventi[k]] = int(c);
    }
    for (size_t k = i; k < j; ++k) colonne[eventi[k]] = int(ultime.size());
    i = j;
  }
  std::vector<QRectF> r;
  r.reserve(voci.size());
  for (size_t i = 0; i < voci.size(); ++i) {
    const Voce& v = voci[i];
    if (v.Linea) {
      r.emplace_back(0, v.Minuti * kPixelPerMinuto, larghezza, v.AltezzaLinea);
      continue;
    }
    // At a width of 204 with two columns, c is 100 and the chips lie at 2 and 102, each 98 wide. A
    // ten-minute event would be 6 high and is raised to 18.
    const double c = (larghezza - 4) / colonne[i];
    r.emplace_back(colonna[i] * c + 2, v.Minuti * kPixelPerMinuto + 1, std::max(c - 2, 10.0),
                   std::max((v.Fine - v.Minuti) * kPixelPerMinuto - 2, 18.0));
  }
  return r;
}

void PannelloGiorno::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Sistema();
}

void PannelloGiorno::Sistema() {
  std::vector<Voce> voci;
  voci.reserve(figli_.size());
  for (const auto& f : figli_) voci.push_back(f.second);
  // 200 serves until the panel has a width; resizeEvent then places everything again.
  const auto posti = Disponi(voci, width() > 0 ? width() : 200);
  for (size_t i = 0; i < figli_.size(); ++i) {
    QRect r = posti[i].toAlignedRect();
    // Right-to-left languages fill the columns of a cluster from the right.
    if (isRightToLeft()) r.moveLeft(width() - r.left() - r.width());
    figli_[i].first->setGeometry(r);
  }
}

}  // namespace vel::ui
