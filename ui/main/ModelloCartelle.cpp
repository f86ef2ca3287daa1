/*
 * Turns a nested tree of folders into a Qt item model and paints its rows. Imposta takes ownership
 * of the tree and flattens it into a list of entries, and every model index carries the position
 * of its entry in that list. The lookups for parent, children and data therefore go through the
 * list without searching the tree. The delegate reads nodes only through the model's roles, and
 * both its size and its painting start from the same measurements.
 */
#include "ui/main/ModelloCartelle.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelIcone.h"
#include "ui/kit/VelTheme.h"
#include "ui/main/RigaVista.h"

namespace vel::ui {

// Adds a node and then its descendants, depth first. A root A with children B and C, followed by a
// root D, gives entries 0 to 3, with 0 and 3 in primi_. The entry keeps a pointer to the node, not
// a copy.
void ModelloCartelle::Aggiungi(const VelCartellaVista& n, int genitore, int riga) {
  int io = int(voci_.size());
  voci_.push_back({&n, genitore, riga, {}});
  if (genitore < 0) primi_.push_back(io);
  else voci_[size_t(genitore)].Figli.push_back(io);
  // The recursion passes the position io, not a reference to the entry, because voci_ may
  // reallocate as it grows.
  for (size_t k = 0; k < n.Figli.size(); ++k) Aggiungi(n.Figli[k], io, int(k));
}

void ModelloCartelle::Imposta(std::vector<VelCartellaVista> radici) {
  beginResetModel();
  // The tree is stored first, since the entries point into radici_. Changing that vector without
  // rebuilding the entries would leave them dangling, and the reset tells views to drop their old
  // indexes.
  radici_ = std::move(radici);
  voci_.clear();
  primi_.clear();
  for (size_t k = 0; k < radici_.size(); ++k) Aggiungi(radici_[k], -1, int(k));
  endResetModel();
}

QModelIndex ModelloCartelle::index(int riga, int colonna, const QModelIndex& genitore) const {
  if (colonna != 0 || riga < 0) return {};
  const std::vector<int>& figli = genitore.isValid() ? voci_[size_t(genitore.internalId())].Figli : primi_;
  if (size_t(riga) >= figli.size()) return {};
  // The internal id is the position in voci_, which parent, rowCount and Nodo use to find the
  // entry again.
  return createIndex(riga, 0, quintptr(figli[size_t(riga)]));
}

QModelIndex ModelloCartelle::parent(const QModelIndex& i) const {
  if (!i.isValid()) return {};
  int g = voci_[size_t(i.internalId())].Genitore;
  if (g < 0) return {};
  // The parent's own row was recorded when it was added, so no search among its siblings is
  // needed.
  return createIndex(voci_[size_t(g)].Riga, 0, quintptr(g));
}

int ModelloCartelle::rowCount(const QModelIndex& genitore) const {
  if (!genitore.isValid()) return int(primi_.size());
  return int(voci_[size_t(genitore.internalId())].Figli.size());
}

// Returns null for an invalid index, one of another model or an id beyond the list; data and flags
// rely on this check.
const VelCartellaVista* ModelloCartelle::Nodo(const QModelIndex& i) const {
  if (!i.isValid() || i.model() != this || i.internalId() >= voci_.size()) return nullptr;
  return voci_[size_t(i.internalId())].Nodo;
}

QModelIndex ModelloCartelle::Indice(const std::string& chiave) const {
  // Roots are skipped, so a key that a root shares with a folder still leads to the folder.
  for (size_t k = 0; k < voci_.size(); ++k)
    if (!voci_[k].Nodo->Radice && voci_[k].Nodo->Chiave == chiave) return createIndex(voci_[k].Riga, 0, quintptr(k));
  return {};
}

QVariant ModelloCartelle::data(const QModelIndex& i, int ruolo) const {
  const VelCartellaVista* n = Nodo(i);
  if (!n) return {};
  switch (ruolo) {
    case Qt::DisplayRole: return RigaVista::Mostrabile(n->Nome);
    case Qt::AccessibleTextRole: return RigaVista::Mostrabile(n->ToString());
    case RuoloChiave: return Q(n->Chiave);
    case RuoloTotale: return n->Totale;
    case RuoloNonLette: return n->NonLette;
    case RuoloRadice: return n->Radice;
    case RuoloProblema: return n->Problema ? RigaVista::Mostrabile(*n->Problema) : QString();
    case RuoloRicerca: return Q(n->Ricerca);
    default: return {};
  }
}

Qt::ItemFlags ModelloCartelle::flags(const QModelIndex& i) const {
  const VelCartellaVista* n = Nodo(i);
  if (!n) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // An account root can be selected but takes no drops; only the nodes below it do.
  if (!n->Radice) f |= Qt::ItemIsDropEnabled;
  if (n->Figli.empty()) f |= Qt::ItemNeverHasChildren;
  return f;
}

namespace {
// Fonts and texts of one row, worked out in one place so that sizeHint and paint agree.
struct Misure {
  QFont nome, conta, bollino;
  QString testo, totale, nonLette;
};

Misure Misura(const QStyleOptionViewItem& opt, const QModelIndex& i) {
  Misure m;
  bool radice = i.data(ModelloCartelle::RuoloRadice).toBool();
  int nonLette = i.data(ModelloCartelle::RuoloNonLette).toInt();
  int totale = i.data(ModelloCartelle::RuoloTotale).toInt();
  m.nome = opt.font;
  m.nome.setPixelSize(13);
  // A root keeps its semi-bold weight even with unread mail; other nodes turn bold only when
  // something is unread.
  m.nome.setWeight(radice ? QFont::DemiBold : nonLette > 0 ? QFont::Bold : QFont::Normal);
  m.conta = opt.font;
  m.conta.setPixelSize(11);
  m.bollino = opt.font;
  m.bollino.setPixelSize(11);
  m.bollino.setWeight(QFont::DemiBold);
  m.testo = i.data(Qt::DisplayRole).toString();
  // The two leading spaces are the gap after the name, so a total of 12 is drawn as "  [12]" and
  // measured with that gap.
  if (!radice && totale > 0) m.totale = "  [" + QString::number(totale) + "]";
  if (nonLette > 0) m.nonLette = QString::number(nonLette);
  return m;
}
}  // namespace

QSize DelegatoCartella::sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& i) const {
  Misure m = Misura(opt, i);
  // The 40 pixels are a fixed allowance for what surrounds the text, and the cap at 2000 keeps a
  // very long name from stretching the tree without limit.
  int w = QFontMetrics(m.nome).horizontalAdvance(m.testo) + QFontMetrics(m.conta).horizontalAdvance(m.totale) + 40;
  return {std::min(w, 2000), 26};
}

void DelegatoCartella::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& i) const {
  Misure m = Misura(opt, i);
  bool radice = i.data(ModelloCartelle::RuoloRadice).toBool();
  bool rtl = opt.direction == Qt::RightToLeft;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  if (opt.state & QStyle::State_Selected) p->fillRect(opt.rect, VelTheme::Colore("VelSelezione"));
  QRect r = opt.rect.adjusted(4, 0, -4, 0);
  // Space for the badge and the warning first; the name takes what is left, elided.
  QString problema = i.data(ModelloCartelle::RuoloProblema).toString();
  int bollinoW = 0;
  // At least 20 wide, so a single digit still gets a rounded badge; longer numbers get their width
  // plus 12.
  if (!m.nonLette.isEmpty()) bollinoW = std::max(20, QFontMetrics(m.bollino).horizontalAdvance(m.nonLette) + 12);
  // The extra 10 are the gaps of 6 before and 4 after the badge, as used below: a badge of 24
  // reserves 34. The warning reserves 20 for a gap of 4 and an icon of 14.
  int riservato = (bollinoW ? bollinoW + 10 : 0) + (problema.isEmpty() ? 0 : 20);
  QFontMetrics fn(m.nome), fc(m.conta);
  int spazio = std::max(0, r.width() - riservato);
  QString nome = fn.elidedText(m.testo, Qt::ElideRight, std::max(0, spazio - fc.horizontalAdvance(m.totale)));
  int x = rtl ? r.right() : r.left();
  // Hands out the next strip of the row and moves x past it. In a right-to-left tree x starts at
  // the right edge and moves left, so the drawing steps below keep one order for both directions.
  auto avanza = [&](int w) {
    QRect c = rtl ? QRect(x - w, r.top(), w, r.height()) : QRect(x, r.top(), w, r.height());
    x = rtl ? x - w : x + w;
    return c;
  };
  p->setFont(m.nome);
  p->setPen(VelTheme::Colore(radice ? "VelAccount" : "VelTesto"));
  const Qt::LayoutDirection vista = rtl ? Qt::RightToLeft : Qt::LeftToRight;
  // Names in their own direction: "Studio Rossi <lavoro@…>" keeps its brackets in a right-to-left tree.
  RigaVista::Scrivi(p, avanza(fn.horizontalAdvance(nome)), nome, Qt::AlignVCenter | Qt::AlignLeft, vista);
  if (!m.totale.isEmpty()) {
    p->setFont(m.conta);
    p->setPen(VelTheme::Colore("VelTestoTenue"));
    RigaVista::Scrivi(p, avanza(fc.horizontalAdvance(m.totale)), m.totale, Qt::AlignVCenter | Qt::AlignLeft, vista);
  }
  if (bollinoW) {
    avanza(6);
    QRect b = avanza(bollinoW);
    QRectF box(b.left(), b.center().y() - 8, b.width(), 16);
    p->setPen(Qt::NoPen);
    p->setBrush(VelTheme::Accento);
    p->drawRoundedRect(box, 8, 8);
    p->setFont(m.bollino);
    p->setPen(VelTheme::Notte);
    p->drawText(box, Qt::AlignCenter, m.nonLette);
    avanza(4);
  }
  if (!problema.isEmpty()) {
    avanza(4);
    QRect a = avanza(14);
    static const QPainterPath avviso = VelIcone::Percorso(kAvviso);
    QRectF dove(a.left(), a.center().y() - 7, 14, 14);
    QRectF bb = avviso.boundingRect();
    // Points pass through these in reverse: the icon's box is first shifted to the origin, then
    // scaled to 14 by 14, then moved into place. The painter stays transformed until restore, so
    // anything drawn in row coordinates must come before this.
    p->translate(dove.topLeft());
    p->scale(14 / bb.width(), 14 / bb.height());
    p->translate(-bb.topLeft());
    p->setPen(Qt::NoPen);
    p->setBrush(Arancio);
    p->drawPath(avviso);
  }
  p->restore();
}

bool DelegatoCartella::helpEvent(QHelpEvent* e, QAbstractItemView* vista, const QStyleOptionViewItem& opt,
                                 const QModelIndex& i) {
  QString problema = i.data(ModelloCartelle::RuoloProblema).toString();
  // The tooltip answers anywhere on the row, not just over the icon; rows without a problem fall
  // through to the standard handling.
  if (e->type() == QEvent::ToolTip && !problema.isEmpty()) {
    QToolTip::showText(
        e->globalPos(),
        Q(formato::Componi(OTranslate::Cultura(),
                           OTranslate::T("ProblemaSincronizzazione", "Problema di sincronizzazione: {0}"),
                           {problema.toStdString()})),
        vista);
    return true;
  }
  return QStyledItemDelegate::helpEvent(e, vista, opt, i);
}

}  // namespace vel::ui
