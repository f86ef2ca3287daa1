/*
 * Shows the mail folders as an expanded tree and takes mails dropped on them. Bersaglio decides
 * whether the node under the pointer takes a drag, and it is asked on each move and again at the
 * drop. The drop then reads the message ids and passes them to Rilasciate with a copy of the node.
 */
#include "ui/main/AlberoVista.h"

#include <QDragEnterEvent>
#include <QMimeData>

#include "core/ONumeri.h"
#include "ui/main/ModelloCartelle.h"

namespace vel::ui {

AlberoVista::AlberoVista(ModelloCartelle* modello, QWidget* parent) : QTreeView(parent), modello_(modello) {
  setModel(modello);
  setItemDelegate(new DelegatoCartella(this));
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setIndentation(16);
  // Qt then measures one row and uses its height for the others, so the delegate must give them
  // all the same height.
  setUniformRowHeights(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  setDragDropMode(QAbstractItemView::DropOnly);
  setMouseTracking(true);
  // Every node is shown expanded: no branch marks, no highlight in the indentation.
  setStyleSheet(
      "QTreeView { background: transparent; border: none; show-decoration-selected: 0; }"
      "QTreeView::branch, QTreeView::branch:selected, QTreeView::branch:has-children { background: transparent; "
      "image: none; border-image: none; }");
  viewport()->setAutoFillBackground(false);
  QPalette pal = palette();
  pal.setColor(QPalette::Highlight, Qt::transparent);
  setPalette(pal);
  // A model reset loses the expanded state, and the user cannot open nodes by hand here.
  connect(modello, &QAbstractItemModel::modelReset, this, [this] { expandAll(); });
}

// Empty pieces are skipped, but one bad piece rejects the whole list: "12,,40" gives 12 and 40,
// while "12,0" and "12,x" give none.
std::optional<std::vector<int32_t>> AlberoVista::Ids(const QByteArray& dati) {
  std::vector<int32_t> ids;
  for (const QByteArray& pezzo : dati.split(',')) {
    if (pezzo.isEmpty()) continue;
    auto id = numeri::LeggiInt32(std::string_view(pezzo.constData(), size_t(pezzo.size())));
    if (!id || *id <= 0) return std::nullopt;
    ids.push_back(*id);
    if (ids.size() > 1'000'000) return std::nullopt;
  }
  if (ids.empty()) return std::nullopt;
  return ids;
}

void AlberoVista::scrollTo(const QModelIndex& i, ScrollHint hint) {
  if (FermaScorrimento) return;
  QTreeView::scrollTo(i, hint);
}

const VelCartellaVista* AlberoVista::Bersaglio(const QDropEvent* e) const {
  // Only drags started in this program: other programs can see and offer X11 drags.
  if (!e->source() || !e->mimeData()->hasFormat(kFormatoTrascina)) return nullptr;
  const VelCartellaVista* n = modello_->Nodo(indexAt(e->position().toPoint()));
  // Without an Accetta callback no node takes a drop.
  if (!n || !Accetta || !Accetta(*n)) return nullptr;
  return n;
}

void AlberoVista::dragEnterEvent(QDragEnterEvent* e) {
  // Only the kind of drag is checked here, because the node is judged on each move; a drag ignored
  // on entry would get no move events.
  if (e->source() && e->mimeData()->hasFormat(kFormatoTrascina)) e->acceptProposedAction();
  else e->ignore();
}

void AlberoVista::dragMoveEvent(QDragMoveEvent* e) {
  if (Bersaglio(e)) {
    e->setDropAction(Qt::MoveAction);
    e->accept();
  } else {
    e->setDropAction(Qt::IgnoreAction);
    e->ignore();
  }
}

void AlberoVista::dropEvent(QDropEvent* e) {
  // Asked again, because the answer may have changed since the last move.
  const VelCartellaVista* n = Bersaglio(e);
  auto ids = n ? Ids(e->mimeData()->data(kFormatoTrascina)) : std::nullopt;
  if (!ids) {
    e->ignore();
    return;
  }
  e->setDropAction(Qt::MoveAction);
  e->accept();
  // The node may go with a rebuild started by the move: pass a copy.
  if (Rilasciate) Rilasciate(std::move(*ids), VelCartellaVista(*n));
}

}  // namespace vel::ui
