#include "ui/views/ModelloMessaggiChat.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPersistentModelIndex>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <algorithm>

#include "ui/kit/VelTheme.h"
#include "ui/views/ModelloChat.h"

namespace vel::ui {

namespace {

constexpr int kLato = 14;          // the panel's margin left and right
constexpr int kSpazio = 6;         // between rows
constexpr int kLarghezzaMax = 560; // of a bubble
constexpr int kImbH = 12, kImbV = 7;
constexpr int kDentro = 3;  // between the parts of a bubble
const QColor kMittente(0x7F, 0x77, 0xDD);

QFont F(const QFont& base, double pixel, int peso = 400) { return DelegatoRigaChat::Font(base, pixel, peso); }

// Lines of a text wrapped at `larghezza` (at word boundaries where it can, anywhere else).
struct Impaginato {
  int Altezza = 0;
  int Larghezza = 0;
};

Impaginato Impagina(QTextLayout& l, int larghezza) {
  QTextOption o;
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  l.setTextOption(o);
  l.setCacheEnabled(true);
  Impaginato r;
  qreal y = 0;
  l.beginLayout();
  for (;;) {
    QTextLine riga = l.createLine();
    if (!riga.isValid()) break;
    riga.setLineWidth(larghezza);
    riga.setPosition(QPointF(0, y));
    y += riga.height();
    r.Larghezza = std::max(r.Larghezza, int(std::ceil(riga.naturalTextWidth())));
  }
  l.endLayout();
  r.Altezza = int(std::ceil(y));
  return r;
}

// A text layout breaks lines only at the line separator, never at "\n".
QString ConRighe(QString t) { return t.replace(QChar('\n'), QChar::LineSeparator); }

QRect Specchio(const QRect& r, int larghezza, bool rtl) {
  if (!rtl) return r;
  return {larghezza - r.x() - r.width(), r.y(), r.width(), r.height()};
}

}  // namespace

void ModelloMessaggiChat::Imposta(std::vector<VoceChat> voci) {
  beginResetModel();
  voci_ = std::move(voci);
  endResetModel();
}

const VoceChat* ModelloMessaggiChat::Voce(int riga) const {
  return riga >= 0 && size_t(riga) < voci_.size() ? &voci_[size_t(riga)] : nullptr;
}

int ModelloMessaggiChat::rowCount(const QModelIndex& p) const { return p.isValid() ? 0 : int(voci_.size()); }

QVariant ModelloMessaggiChat::data(const QModelIndex& i, int ruolo) const {
  const VoceChat* v = Voce(i.row());
  if (!v || (ruolo != Qt::DisplayRole && ruolo != Qt::AccessibleTextRole)) return {};
  return v->Giorno ? *v->Giorno : v->Fumetto.Testo;
}

Qt::ItemFlags ModelloMessaggiChat::flags(const QModelIndex& i) const {
  const VoceChat* v = Voce(i.row());
  if (!v) return Qt::NoItemFlags;
  // Only a bubble with text opens the read-only editor that lets it be selected.
  return v->Giorno || v->Fumetto.Testo.isEmpty() ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

GeometriaFumetto DelegatoFumetto::Misura(const VoceChat& v, int larghezza, const QFont& base) {
  GeometriaFumetto g;
  const int dentro = std::max(40, larghezza - 2 * kLato);
  if (v.Giorno) {
    const int h = QFontMetrics(F(base, 11.5)).height();
    g.Testo = QRect(kLato, 8, dentro, h);
    g.Riga = QSize(larghezza, 8 + h + 2 + kSpazio);
    return g;
  }
  const FumettoChat& f = v.Fumetto;
  const int massimo = std::min(kLarghezzaMax, dentro) - 2 - 2 * kImbH;
  int contenuto = 0, y = 1 + kImbV;
  std::vector<std::pair<QRect*, int>> parti;  // rect and its own width, placed once the width is known
  if (!f.Mittente.isEmpty()) {
    const QFontMetrics fm(F(base, 12, 600));
    g.Mittente = QRect(0, y, 0, fm.height());
    contenuto = std::max(contenuto, fm.horizontalAdvance(f.Mittente));
    y += fm.height() + kDentro;
  }
  if (!f.Testo.isEmpty()) {
    QTextLayout l(ConRighe(f.Testo), F(base, 13.5));
    const Impaginato im = Impagina(l, std::max(1, massimo));
    g.Testo = QRect(0, y, 0, im.Altezza);
    contenuto = std::max(contenuto, im.Larghezza);
    y += im.Altezza + kDentro;
  }
  const QFontMetrics fa(F(base, 13));
  for (const QString& a : f.Allegati) {
    g.Allegati.push_back(QRect(0, y, std::min(massimo, fa.horizontalAdvance(a) + 16 + 2), fa.height() + 4 + 2));
    contenuto = std::max(contenuto, g.Allegati.back().width());
    y += g.Allegati.back().height() + kDentro;
  }
  const QFontMetrics fo(F(base, 11));
  g.Ora = QRect(0, y, 0, fo.height());
  contenuto = std::min(massimo, std::max(contenuto, fo.horizontalAdvance(f.Ora)));
  y += fo.height() + kImbV + 1;
  const int bw = contenuto + 2 * kImbH + 2;
  const int x = f.Mio ? kLato + dentro - bw : kLato;
  g.Bordo = QRect(x, 0, bw, y);
  const int cx = x + 1 + kImbH;
  for (QRect* r : {&g.Mittente, &g.Testo, &g.Ora})
    if (r->height() > 0) *r = QRect(cx, r->y(), contenuto, r->height());
  for (QRect& r : g.Allegati) r.moveLeft(cx);
  g.Riga = QSize(larghezza, y + kSpazio);
  return g;
}

const GeometriaFumetto& DelegatoFumetto::Geometria(const QStyleOptionViewItem& o, const QModelIndex& i) const {
  const auto* view = qobject_cast<const QAbstractItemView*>(o.widget);
  const int larghezza = view ? view->viewport()->width() : o.rect.width();
  if (larghezza != larghezza_ || o.font != font_) {
    cache_.clear();
    larghezza_ = larghezza;
    font_ = o.font;
  }
  auto it = cache_.find(i.row());
  if (it == cache_.end()) {
    const auto* m = static_cast<const ModelloMessaggiChat*>(i.model());
    static const VoceChat vuota;
    const VoceChat* v = m->Voce(i.row());
    it = cache_.insert(i.row(), Misura(v ? *v : vuota, larghezza, o.font));
  }
  return *it;
}

QSize DelegatoFumetto::sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const {
  return Geometria(o, i).Riga;
}

void DelegatoFumetto::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  const auto* m = static_cast<const ModelloMessaggiChat*>(i.model());
  const VoceChat* v = m->Voce(i.row());
  if (!v) return;
  const GeometriaFumetto& g = Geometria(o, i);
  const bool rtl = o.direction == Qt::RightToLeft;
  const int w = g.Riga.width();
  auto qui = [&](const QRect& r) { return Specchio(r, w, rtl).translated(o.rect.topLeft()); };
  const QColor tenue = VelTheme::Colore("VelTestoTenue"), testo = VelTheme::Colore("VelTesto");
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  if (v->Giorno) {
    p->setFont(F(o.font, 11.5));
    p->setPen(tenue);
    p->drawText(qui(g.Testo), int(Qt::AlignCenter) | Qt::TextSingleLine,
                p->fontMetrics().elidedText(*v->Giorno, Qt::ElideRight, g.Testo.width()));
    p->restore();
    return;
  }
  const FumettoChat& f = v->Fumetto;
  QPainterPath bordo;
  bordo.addRoundedRect(QRectF(qui(g.Bordo)).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  if (f.Mio) {
    QColor c = VelTheme::Accento;
    c.setAlpha(0x38);
    p->fillPath(bordo, c);
  }
  p->setPen(QPen(VelTheme::Colore("VelBordo"), 1));
  p->drawPath(bordo);
  const int linea = int(Qt::AlignVCenter) | Qt::TextSingleLine;
  if (!f.Mittente.isEmpty()) {
    p->setFont(F(o.font, 12, 600));
    p->setPen(kMittente);
    p->drawText(qui(g.Mittente), linea | Qt::AlignLeading,
                p->fontMetrics().elidedText(f.Mittente, Qt::ElideRight, g.Mittente.width()));
  }
  if (!f.Testo.isEmpty() && QPersistentModelIndex(i) != inModifica_) {
    QTextLayout l(ConRighe(f.Testo), F(o.font, 13.5));
    Impagina(l, g.Testo.width() + 1);
    const QRect r = qui(g.Testo);
    p->setPen(testo);
    // Only the lines in the repainted area are drawn: a 10,000-character message costs what shows.
    const QRectF clip = p->hasClipping() ? p->clipBoundingRect() : QRectF(o.rect);
    for (int n = 0; n < l.lineCount(); ++n) {
      const QTextLine riga = l.lineAt(n);
      const qreal y = r.top() + riga.y();
      if (y + riga.height() < clip.top() || y > clip.bottom()) continue;
      const qreal x = rtl ? r.right() + 1 - riga.naturalTextWidth() : r.left();
      riga.draw(p, QPointF(x - riga.x(), r.top()));
    }
  }
  p->setFont(F(o.font, 13));
  for (size_t n = 0; n < g.Allegati.size() && n < f.Allegati.size(); ++n) {
    const QRect r = qui(g.Allegati[n]);
    QPainterPath b;
    b.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    QColor sf = VelTheme::Colore("VelBordo");
    sf.setAlpha(0x50);
    p->fillPath(b, sf);
    p->setPen(QPen(VelTheme::Colore("VelBordo"), 1));
    p->drawPath(b);
    p->setPen(testo);
    p->drawText(r.adjusted(9, 0, -9, 0), linea | Qt::AlignLeading,
                p->fontMetrics().elidedText(f.Allegati[n], Qt::ElideMiddle, r.width() - 18));
  }
  p->setFont(F(o.font, 11));
  p->setPen(tenue);
  p->drawText(qui(g.Ora), linea | Qt::AlignTrailing, f.Ora);
  p->restore();
}

QWidget* DelegatoFumetto::createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  inModifica_ = i;
  auto* e = new QPlainTextEdit(parent);
  e->setLayoutDirection(o.direction);
  e->setObjectName("testoFumetto");
  e->setReadOnly(true);
  e->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  e->setFrameShape(QFrame::NoFrame);
  e->setContentsMargins(0, 0, 0, 0);
  e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  e->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  e->document()->setDocumentMargin(0);
  e->setFont(F(o.font, 13.5));
  QPalette pal = e->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Text, VelTheme::Colore("VelTesto"));
  e->setPalette(pal);
  e->viewport()->setAutoFillBackground(false);
  return e;
}

void DelegatoFumetto::destroyEditor(QWidget* e, const QModelIndex& i) const {
  inModifica_ = QPersistentModelIndex();
  QStyledItemDelegate::destroyEditor(e, i);
}

void DelegatoFumetto::setEditorData(QWidget* e, const QModelIndex& i) const {
  const auto* m = static_cast<const ModelloMessaggiChat*>(i.model());
  if (const VoceChat* v = m->Voce(i.row())) static_cast<QPlainTextEdit*>(e)->setPlainText(v->Fumetto.Testo);
}

void DelegatoFumetto::updateEditorGeometry(QWidget* e, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  const GeometriaFumetto& g = Geometria(o, i);
  // A little wider and taller than the painted text: the editor wraps a few pixels early.
  e->setGeometry(Specchio(g.Testo.adjusted(0, 0, 8, 4), g.Riga.width(), o.direction == Qt::RightToLeft)
                     .translated(o.rect.topLeft()));
}

bool DelegatoFumetto::editorEvent(QEvent* e, QAbstractItemModel*, const QStyleOptionViewItem& o, const QModelIndex& i) {
  if (!e || e->type() != QEvent::MouseButtonRelease) return false;
  const auto* me = static_cast<QMouseEvent*>(e);
  if (me->button() != Qt::LeftButton) return false;
  const auto* m = static_cast<const ModelloMessaggiChat*>(i.model());
  const VoceChat* v = m->Voce(i.row());
  if (!v || v->Giorno) return false;
  const GeometriaFumetto& g = Geometria(o, i);
  const bool rtl = o.direction == Qt::RightToLeft;
  const QPoint punto = me->position().toPoint();
  for (size_t n = 0; n < g.Allegati.size() && n < v->Fumetto.Indici.size(); ++n) {
    if (!Specchio(g.Allegati[n], g.Riga.width(), rtl).translated(o.rect.topLeft()).contains(punto)) continue;
    if (Allegato) Allegato(v->Fumetto.Id, v->Fumetto.Indici[n]);
    return true;
  }
  if (!v->Fumetto.Testo.isEmpty() && Specchio(g.Testo, g.Riga.width(), rtl).translated(o.rect.topLeft()).contains(punto)) {
    if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(o.widget)))
      QMetaObject::invokeMethod(
          view, [view, idx = QPersistentModelIndex(i)] {
            if (idx.isValid() && !view->indexWidget(idx)) view->edit(idx);
          },
          Qt::QueuedConnection);
    return true;
  }
  return false;
}

}  // namespace vel::ui
