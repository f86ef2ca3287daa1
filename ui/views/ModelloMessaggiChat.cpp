/*
 * Lays out a conversation as rows of day headers and bubbles, then paints and hit-tests them. The
 * model keeps raw messages beside an index and builds a row's entry only when asked. In the
 * delegate, painting, clicks and editor placement all go through Disponi, so they share one
 * geometry and one cached text layout, while sizeHint only needs a height and keeps just that.
 * Both routes first pass through Larghezza, which drops everything kept when the width or the font
 * changes. Geometry is computed left to right from the row's corner and mirrored only when it is
 * used.
 */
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

constexpr int kLato = 14;           // the panel's margin left and right
constexpr int kSpazio = 6;          // between rows
constexpr int kLarghezzaMax = 560;  // of a bubble
// Padding between a bubble's border and its content, sideways and vertically. The 1 or 2 added
// beside these in the sums is the border line itself.
constexpr int kImbH = 12, kImbV = 7;
constexpr int kDentro = 3;         // between the parts of a bubble
constexpr size_t kDisposte = 160;  // rows kept laid out: a few screens around what shows
const QColor kMittente(0x7F, 0x77, 0xDD);

QFont F(const QFont& base, double pixel, int peso = 400) { return DelegatoRigaChat::Font(base, pixel, peso); }

// Lines of a text wrapped at `larghezza` (at word boundaries where it can, anywhere else).
struct Impaginato {
  int Altezza = 0;
  int Larghezza = 0;
};

// Breaks the whole text into lines stacked from y = 0, replacing the lines of an earlier call, so
// one layout can be measured wide and then wrapped again at its final width. The width returned is
// that of the widest line, rounded up, which lets a short message have a narrow bubble.
Impaginato Impagina(QTextLayout& l, int larghezza) {
  QTextOption o;
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  l.setTextOption(o);
  // Keeps the shaped text after endLayout, so repeated paints need not shape it again.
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

// Swaps the left and right margins within a row: in a row 400 wide, a part at x = 14 and 100 wide
// moves to 400 - 14 - 100 = 286.
QRect Specchio(const QRect& r, int larghezza, bool rtl) {
  if (!rtl) return r;
  return {larghezza - r.x() - r.width(), r.y(), r.width(), r.height()};
}

}  // namespace

void ModelloMessaggiChat::Imposta(std::vector<VelMessaggioChat> messaggi, bool gruppo, ODataOra oggi) {
  beginResetModel();
  // The index must be built before the messages are moved away, and both must change together,
  // since its entries are positions in that vector.
  righe_ = ChatVista::Indice(messaggi, oggi);
  messaggi_ = std::move(messaggi);
  gruppo_ = gruppo;
  tutte_.reset();
  endResetModel();
}

std::optional<VoceChat> ModelloMessaggiChat::Voce(int riga) const {
  if (riga < 0 || size_t(riga) >= righe_.Indici.size()) return std::nullopt;
  // Zero and above is a message's position; a negative value is the bitwise complement of a day's
  // position, so -1 is day 0 and -3 is day 2. Plain negation could not tell day 0 from message 0.
  const int32_t k = righe_.Indici[size_t(riga)];
  if (k < 0) return VoceChat{righe_.Giorni[size_t(~k)], {}};
  return VoceChat{std::nullopt, ChatVista::Fumetto(messaggi_[size_t(k)], gruppo_)};
}

// The reference holds until the next Imposta, which drops the list. Voce can be dereferenced
// unchecked because r stays below rowCount.
const std::vector<VoceChat>& ModelloMessaggiChat::Voci() const {
  if (!tutte_) {
    tutte_.emplace();
    tutte_->reserve(righe_.Indici.size());
    for (int r = 0; r < rowCount(); ++r) tutte_->push_back(*Voce(r));
  }
  return *tutte_;
}

int ModelloMessaggiChat::rowCount(const QModelIndex& p) const { return p.isValid() ? 0 : int(righe_.Indici.size()); }

QVariant ModelloMessaggiChat::data(const QModelIndex& i, int ruolo) const {
  // Other roles get nothing, since the delegate takes its entry from Voce and not from roles. A
  // message with attachments only gives an empty string.
  if (ruolo != Qt::DisplayRole && ruolo != Qt::AccessibleTextRole) return {};
  const std::optional<VoceChat> v = Voce(i.row());
  if (!v) return {};
  return v->Giorno ? *v->Giorno : v->Fumetto.Testo;
}

// Reads the index and the raw message without building a bubble. No row is ever selectable as a
// row; only text inside the editor is.
Qt::ItemFlags ModelloMessaggiChat::flags(const QModelIndex& i) const {
  const int riga = i.row();
  if (riga < 0 || size_t(riga) >= righe_.Indici.size()) return Qt::NoItemFlags;
  const int32_t k = righe_.Indici[size_t(riga)];
  // Only a bubble with text opens the read-only editor that lets it be selected.
  return k < 0 || messaggi_[size_t(k)].Testo.empty() ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

namespace {

// Where the parts of a row lie; with `testo`, the bubble's text stays laid out there as it is
// painted (at the width of its part).
GeometriaFumetto MisuraCon(const VoceChat& v, int larghezza, const QFont& base, std::unique_ptr<QTextLayout>* testo) {
  GeometriaFumetto g;
  // The floor of 40 keeps the widths below positive even when the panel is still 0 wide.
  const int dentro = std::max(40, larghezza - 2 * kLato);
  if (v.Giorno) {
    const int h = QFontMetrics(F(base, 11.5)).height();
    g.Testo = QRect(kLato, 8, dentro, h);
    // A header has 8 pixels above it and 2 plus the row gap below: with a 15 pixel font, 8 + 15 +
    // 2 + 6 = 31.
    g.Riga = QSize(larghezza, 8 + h + 2 + kSpazio);
    return g;
  }
  const FumettoChat& f = v.Fumetto;
  // Widest content a bubble may hold: for a panel of 800, dentro is 772, the cap of 560 wins, and
  // 560 - 2 - 24 leaves 534.
  const int massimo = std::min(kLarghezzaMax, dentro) - 2 - 2 * kImbH;
  // Parts are first stacked downwards with x and mostly width left at 0, while contenuto collects
  // the widest. Only after the last part is the bubble's width known and everything placed
  // sideways.
  int contenuto = 0, y = 1 + kImbV;
  std::vector<std::pair<QRect*, int>> parti;  // rect and its own width, placed once the width is known
  if (!f.Mittente.isEmpty()) {
    const QFontMetrics fm(F(base, 12, 600));
    g.Mittente = QRect(0, y, 0, fm.height());
    contenuto = std::max(contenuto, fm.horizontalAdvance(f.Mittente));
    y += fm.height() + kDentro;
  }
  std::unique_ptr<QTextLayout> l;
  if (!f.Testo.isEmpty()) {
    l = std::make_unique<QTextLayout>(ConRighe(f.Testo), F(base, 13.5));
    const Impaginato im = Impagina(*l, std::max(1, massimo));
    g.Testo = QRect(0, y, 0, im.Altezza);
    contenuto = std::max(contenuto, im.Larghezza);
    y += im.Altezza + kDentro;
  }
  const QFontMetrics fa(F(base, 13));
  for (const QString& a : f.Allegati) {
    // 16 of padding and 2 of border around the name: 100 pixels of text make a button 118 wide.
    // The 18 taken off when Disponi elides and the 9 on each side in paint must match this sum.
    g.Allegati.push_back(QRect(0, y, std::min(massimo, fa.horizontalAdvance(a) + 16 + 2), fa.height() + 4 + 2));
    contenuto = std::max(contenuto, g.Allegati.back().width());
    y += g.Allegati.back().height() + kDentro;
  }
  const QFontMetrics fo(F(base, 11));
  g.Ora = QRect(0, y, 0, fo.height());
  // A long sender name may exceed the limit; it is capped here and elided later to the width that
  // results.
  contenuto = std::min(massimo, std::max(contenuto, fo.horizontalAdvance(f.Ora)));
  y += fo.height() + kImbV + 1;
  const int bw = contenuto + 2 * kImbH + 2;
  // One's own bubbles sit against the right margin: with dentro 772 and bw 126, x is 14 + 772 -
  // 126 = 660, so the bubble ends at 786 of 800.
  const int x = f.Mio ? kLato + dentro - bw : kLato;
  g.Bordo = QRect(x, 0, bw, y);
  const int cx = x + 1 + kImbH;
  // These parts take the full content width, which lets paint align the time to the trailing edge.
  // A part that is absent has height 0 and keeps its empty rectangle.
  for (QRect* r : {&g.Mittente, &g.Testo, &g.Ora})
    if (r->height() > 0) *r = QRect(cx, r->y(), contenuto, r->height());
  for (QRect& r : g.Allegati) r.moveLeft(cx);
  g.Riga = QSize(larghezza, y + kSpazio);
  // Only a caller that will paint wants the layout. It is wrapped again at the bubble's real
  // width, with one pixel spare for rounding.
  if (testo && l) {
    Impagina(*l, g.Testo.width() + 1);
    *testo = std::move(l);
  }
  return g;
}

}  // namespace

GeometriaFumetto DelegatoFumetto::Misura(const VoceChat& v, int larghezza, const QFont& base) {
  return MisuraCon(v, larghezza, base, nullptr);
}

// The cache is keyed by row number alone, so rows and heights kept from before a change of the
// model's content describe the old rows until this runs. References got from Disponi or Geometria
// die with it.
void DelegatoFumetto::Dimentica() const {
  cache_.clear();
  altezze_.clear();
}

void DelegatoFumetto::Larghezza(const QStyleOptionViewItem& o) const {
  const auto* view = qobject_cast<const QAbstractItemView*>(o.widget);
  // The viewport's width comes before the option's rectangle so that sizeHint and paint agree on
  // one width; if they differed, every switch between them would empty the cache.
  const int larghezza = view ? view->viewport()->width() : o.rect.width();
  if (larghezza != larghezza_ || o.font != font_) {
    Dimentica();
    larghezza_ = larghezza;
    font_ = o.font;
  }
}

// Returns the row's cache entry, building it on a miss. Inserting other rows does not move it, but
// a later call may evict or clear it, so callers use the reference at once and do not keep it.
const DelegatoFumetto::Disposta& DelegatoFumetto::Disponi(const QStyleOptionViewItem& o, const QModelIndex& i) const {
  Larghezza(o);
  auto it = cache_.find(i.row());
  if (it == cache_.end()) {
    // The cache grows to 320 rows before it is cut back to 160, so the cost of choosing what to
    // drop falls on few calls.
    if (cache_.size() >= 2 * kDisposte) {
      // The rows used longest ago go, down to the bound: a scroll keeps what is around it.
      std::vector<std::pair<uint64_t, int>> usi;
      usi.reserve(cache_.size());
      for (const auto& [riga, d] : cache_) usi.emplace_back(d.Uso, riga);
      // Pairs compare by last use first, and each use has its own number. With 320 entries, the
      // 160 oldest end up before the split and are erased.
      std::nth_element(usi.begin(), usi.begin() + std::ptrdiff_t(usi.size() - kDisposte), usi.end());
      for (size_t n = 0; n < usi.size() - kDisposte; ++n) cache_.erase(usi[n].second);
    }
    // The cast is unchecked: the delegate needs this model directly on the view, with no proxy
    // between them.
    const auto* m = static_cast<const ModelloMessaggiChat*>(i.model());
    Disposta d;
    if (std::optional<VoceChat> v = m->Voce(i.row())) d.Voce = std::move(*v);
    d.G = MisuraCon(d.Voce, larghezza_, o.font, &d.Testo);
    const FumettoChat& f = d.Voce.Fumetto;
    if (d.Voce.Giorno) {
      // A header has no sender, so its elided day text travels in Mittente, where paint reads it.
      d.Mittente = QFontMetrics(F(o.font, 11.5)).elidedText(*d.Voce.Giorno, Qt::ElideRight, d.G.Testo.width());
    } else {
      if (!f.Mittente.isEmpty())
        d.Mittente = QFontMetrics(F(o.font, 12, 600)).elidedText(f.Mittente, Qt::ElideRight, d.G.Mittente.width());
      const QFontMetrics fa(F(o.font, 13));
      for (size_t n = 0; n < d.G.Allegati.size() && n < f.Allegati.size(); ++n)
        d.Allegati.push_back(fa.elidedText(f.Allegati[n], Qt::ElideMiddle, d.G.Allegati[n].width() - 18));
    }
    // Spares sizeHint a second measurement, once it has sized the array.
    if (i.row() >= 0 && size_t(i.row()) < altezze_.size()) altezze_[size_t(i.row())] = d.G.Riga.height();
    it = cache_.emplace(i.row(), std::move(d)).first;
  }
  it->second.Uso = ++uso_;
  return it->second;
}

const GeometriaFumetto& DelegatoFumetto::Geometria(const QStyleOptionViewItem& o, const QModelIndex& i) const {
  return Disponi(o, i).G;
}

QSize DelegatoFumetto::sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const {
  // The list asks every row once when it lays them out: measured, the height kept, nothing else.
  Larghezza(o);
  const int riga = i.row();
  const int righe = i.model() ? i.model()->rowCount() : 0;
  // A change in the number of rows discards all heights; a change that keeps the number needs
  // Dimentica.
  if (altezze_.size() != size_t(righe)) altezze_.assign(size_t(righe), 0);
  if (riga < 0 || riga >= righe) return QSize(larghezza_, 0);
  int32_t& h = altezze_[size_t(riga)];
  // 0 can mark an unmeasured row because a measured one always includes the gap below it.
  if (h == 0) {
    auto it = cache_.find(riga);
    if (it != cache_.end()) {
      h = it->second.G.Riga.height();
    } else {
      const std::optional<VoceChat> v = static_cast<const ModelloMessaggiChat*>(i.model())->Voce(riga);
      h = MisuraCon(v ? *v : VoceChat{}, larghezza_, o.font, nullptr).Riga.height();
    }
  }
  return QSize(larghezza_, h);
}

void DelegatoFumetto::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  if (!i.isValid()) return;
  const Disposta& d = Disponi(o, i);
  const VoceChat* v = &d.Voce;
  const GeometriaFumetto& g = d.G;
  const bool rtl = o.direction == Qt::RightToLeft;
  const int w = g.Riga.width();
  // Mirrors inside the row first and moves to the row's place after, since Specchio works in row
  // coordinates.
  auto qui = [&](const QRect& r) { return Specchio(r, w, rtl).translated(o.rect.topLeft()); };
  const QColor tenue = VelTheme::Colore("VelTestoTenue"), testo = VelTheme::Colore("VelTesto");
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  if (v->Giorno) {
    p->setFont(F(o.font, 11.5));
    p->setPen(tenue);
    p->drawText(qui(g.Testo), int(Qt::AlignCenter) | Qt::TextSingleLine, d.Mittente);
    p->restore();
    return;
  }
  const FumettoChat& f = v->Fumetto;
  QPainterPath bordo;
  // The half pixel inset centres the one-pixel line on whole pixels, so antialiasing does not blur
  // it.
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
    p->drawText(qui(g.Mittente), linea | Qt::AlignLeading, d.Mittente);
  }
  if (d.Testo && QPersistentModelIndex(i) != inModifica_) {
    const QTextLayout& l = *d.Testo;
    const QRect r = qui(g.Testo);
    p->setPen(testo);
    // Only the lines in the repainted area are drawn: a 10,000-character message costs what shows.
    const QRectF clip = p->hasClipping() ? p->clipBoundingRect() : QRectF(o.rect);
    for (int n = 0; n < l.lineCount(); ++n) {
      const QTextLine riga = l.lineAt(n);
      const qreal y = r.top() + riga.y();
      if (y + riga.height() < clip.top() || y > clip.bottom()) continue;
      // QRect::right() is one short of the real edge, hence the + 1: a part at 100 and 200 wide
      // ends at 300, and a line of 150 starts at 150.
      const qreal x = rtl ? r.right() + 1 - riga.naturalTextWidth() : r.left();
      // draw adds the line's own position to the point given, so x is cancelled out while y is
      // left to be added.
      riga.draw(p, QPointF(x - riga.x(), r.top()));
    }
  }
  p->setFont(F(o.font, 13));
  for (size_t n = 0; n < d.Allegati.size(); ++n) {
    const QRect r = qui(g.Allegati[n]);
    QPainterPath b;
    b.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    QColor sf = VelTheme::Colore("VelBordo");
    sf.setAlpha(0x50);
    p->fillPath(b, sf);
    p->setPen(QPen(VelTheme::Colore("VelBordo"), 1));
    p->drawPath(b);
    p->setPen(testo);
    p->drawText(r.adjusted(9, 0, -9, 0), linea | Qt::AlignLeading, d.Allegati[n]);
  }
  p->setFont(F(o.font, 11));
  p->setPen(tenue);
  p->drawText(qui(g.Ora), linea | Qt::AlignTrailing, f.Ora);
  p->restore();
}

QWidget* DelegatoFumetto::createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  // Tells paint to leave this row's text out until destroyEditor clears it; the editor's
  // background is transparent and both texts would show.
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
  // Without a margin the editor's text starts at the corner of the painted text.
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

// Hands over the text with its own "\n", which the editor breaks at by itself, unlike a text
// layout.
void DelegatoFumetto::setEditorData(QWidget* e, const QModelIndex& i) const {
  const auto* m = static_cast<const ModelloMessaggiChat*>(i.model());
  if (const std::optional<VoceChat> v = m->Voce(i.row()))
    static_cast<QPlainTextEdit*>(e)->setPlainText(v->Fumetto.Testo);
}

void DelegatoFumetto::updateEditorGeometry(QWidget* e, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  // The rectangle is widened before it is mirrored, so in right-to-left layouts the extra 8 pixels
  // go to the left.
  const GeometriaFumetto& g = Geometria(o, i);
  // A little wider and taller than the painted text: the editor wraps a few pixels early.
  e->setGeometry(Specchio(g.Testo.adjusted(0, 0, 8, 4), g.Riga.width(), o.direction == Qt::RightToLeft)
                     .translated(o.rect.topLeft()));
}

// Acts on the release of the left button and returns true only when an attachment or the text was
// hit; the rest is left to the view. Hit areas are mirrored and moved just as in paint.
bool DelegatoFumetto::editorEvent(QEvent* e, QAbstractItemModel*, const QStyleOptionViewItem& o, const QModelIndex& i) {
  if (!e || e->type() != QEvent::MouseButtonRelease) return false;
  const auto* me = static_cast<QMouseEvent*>(e);
  if (me->button() != Qt::LeftButton) return false;
  if (!i.isValid()) return false;
  const Disposta& d = Disponi(o, i);
  const VoceChat* v = &d.Voce;
  if (v->Giorno) return false;
  const GeometriaFumetto& g = d.G;
  const bool rtl = o.direction == Qt::RightToLeft;
  const QPoint punto = me->position().toPoint();
  for (size_t n = 0; n < g.Allegati.size() && n < v->Fumetto.Indici.size(); ++n) {
    if (!Specchio(g.Allegati[n], g.Riga.width(), rtl).translated(o.rect.topLeft()).contains(punto)) continue;
    // The callback gets the attachment's index from Indici, not its place among the buttons. The
    // click is consumed even when no callback is set.
    if (Allegato) Allegato(v->Fumetto.Id, v->Fumetto.Indici[n]);
    return true;
  }
  if (!v->Fumetto.Testo.isEmpty() &&
      Specchio(g.Testo, g.Riga.width(), rtl).translated(o.rect.topLeft()).contains(punto)) {
    // The editor opens from the event loop, after the view has finished with this click. With the
    // view as context, the call is dropped if the view is gone by then.
    if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(o.widget)))
      QMetaObject::invokeMethod(
          view,
          [view, idx = QPersistentModelIndex(i)] {
            // The persistent index turns invalid if the model is reset in between, and a row that
            // already has its editor open is left alone.
            if (idx.isValid() && !view->indexWidget(idx)) view->edit(idx);
          },
          Qt::QueuedConnection);
    return true;
  }
  return false;
}

}  // namespace vel::ui
