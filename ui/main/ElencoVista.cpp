#include "ui/main/ElencoVista.h"

#include <QDrag>
#include <QMimeData>

#include "ui/main/AlberoVista.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/RigaVista.h"

namespace vel::ui {

ElencoVista::ElencoVista(ModelloRighe* modello, RigaVista* delegato, QWidget* parent) : QListView(parent) {
  setModel(modello);
  setItemDelegate(delegato);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  setDragEnabled(false);  // our own drag, after 8 pixels
  setStyleSheet("QListView { background: transparent; border: none; }");
  viewport()->setAutoFillBackground(false);
}

void ElencoVista::keyPressEvent(QKeyEvent* e) {
  if (Tasti && Tasti(e)) {
    e->accept();
    return;
  }
  QListView::keyPressEvent(e);
}

void ElencoVista::mousePressEvent(QMouseEvent* e) {
  // A press on a row (not on the scroll bar, which is not the viewport) may start a drag.
  pressione_.reset();
  QModelIndex i = indexAt(e->position().toPoint());
  if (e->button() == Qt::LeftButton && i.isValid()) {
    auto parte = RigaVista::ParteIn(e->position().toPoint().x(), viewport()->width(), layoutDirection());
    if (Premuta && (parte == RigaVista::Parte::Stella || parte == RigaVista::Parte::Pallino)) {
      Premuta(i.row(), parte);
      e->accept();
      return;
    }
    pressione_ = e->position().toPoint();
  }
  destra_ = e->button() == Qt::RightButton;
  QListView::mousePressEvent(e);
  destra_ = false;
}

void ElencoVista::mouseMoveEvent(QMouseEvent* e) {
  if (!pressione_ || !(e->buttons() & Qt::LeftButton) || !Trascina(*pressione_, e->position().toPoint())) {
    QListView::mouseMoveEvent(e);
    return;
  }
  pressione_.reset();
  auto ids = DaTrascinare ? DaTrascinare() : std::vector<int32_t>{};
  if (ids.empty()) return;
  QByteArray dati;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) dati += ',';
    dati += QByteArray::number(ids[i]);
  }
  auto* mime = new QMimeData;
  mime->setData(AlberoVista::kFormatoTrascina, dati);
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  drag->exec(Qt::MoveAction);
}

void ElencoVista::mouseReleaseEvent(QMouseEvent* e) {
  pressione_.reset();
  QListView::mouseReleaseEvent(e);
}

void ElencoVista::mouseDoubleClickEvent(QMouseEvent* e) {
  QListView::mouseDoubleClickEvent(e);
  if (e->button() == Qt::LeftButton && indexAt(e->position().toPoint()).isValid() && DoppioClic) DoppioClic();
}

}  // namespace vel::ui
