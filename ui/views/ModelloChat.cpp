/*
 * Holds the conversations of the chat list together with the texts already prepared for painting
 * them, and draws each row by hand. The model builds its rows once per load through
 * ChatVista::Riga, so painting only reads them. The delegate fetches them by row number straight
 * from the model, not through data roles, and measures with the same fonts in its size hint and in
 * its painting.
 */
#include "ui/views/ModelloChat.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include "ui/kit/VelTheme.h"

namespace vel::ui {

namespace {
constexpr int kMargine = 8;  // inside the row, beyond the 2-pixel margins
}

// Both vectors are rebuilt inside one reset, so index n means the same conversation in each. The
// reset makes attached views drop their selection, and pointers got earlier from Chat or Riga must
// not be used after it.
void ModelloChat::Imposta(const std::vector<VelChat>& chat, ODataOra oggi) {
  beginResetModel();
  chat_ = chat;
  righe_.clear();
  righe_.reserve(chat_.size());
  for (const auto& c : chat_) righe_.push_back(ChatVista::Riga(c, oggi));
  endResetModel();
}

const VelChat* ModelloChat::Chat(int riga) const {
  return riga >= 0 && size_t(riga) < chat_.size() ? &chat_[size_t(riga)] : nullptr;
}

const RigaChat* ModelloChat::Riga(int riga) const {
  return riga >= 0 && size_t(riga) < righe_.size() ? &righe_[size_t(riga)] : nullptr;
}

// A flat list: rows hang only from the invalid root index, and a row has no children.
int ModelloChat::rowCount(const QModelIndex& p) const { return p.isValid() ? 0 : int(chat_.size()); }

QVariant ModelloChat::data(const QModelIndex& i, int ruolo) const {
  const RigaChat* r = Riga(i.row());
  if (!r) return {};
  // The name alone is served by role, for screen readers and type-to-search.
  if (ruolo == Qt::DisplayRole || ruolo == Qt::AccessibleTextRole) return r->Nome;
  return {};
}

// Turns pixels at 96 dpi into points: 12 pixels become 9 points.
QFont DelegatoRigaChat::Font(const QFont& base, double pixel, int peso) {
  QFont f = base;
  f.setPointSizeF(pixel * 72.0 / 96.0);
  f.setWeight(QFont::Weight(peso));
  return f;
}

QSize DelegatoRigaChat::sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const {
  // The name is measured bold even for rows painted regular, so a row keeps its height when its
  // unread state changes. Line heights of 18 and 16 give 49.
  const QFontMetrics nome(Font(o.font, 13.5, 700)), anteprima(Font(o.font, 12));
  return {o.rect.width(), 4 + nome.height() + 1 + anteprima.height() + 4 + 6};
}

void DelegatoRigaChat::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  // The cast is unchecked: the view must use a ModelloChat directly, with no proxy in between.
  const auto* m = static_cast<const ModelloChat*>(i.model());
  const RigaChat* r = m->Riga(i.row());
  if (!r) return;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const QRect fuori = o.rect.adjusted(2, 3, -2, -3);
  if (o.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
    QColor c = VelTheme::Accento;
    c.setAlpha(o.state & QStyle::State_Selected ? 0x38 : 0x18);
    QPainterPath path;
    path.addRoundedRect(QRectF(fuori), 6, 6);
    p->fillPath(path, c);
  }
  const Qt::LayoutDirection dir = o.direction;
  // The outer box already took 3 pixels above and below, so the text starts 4 from the row's edge.
  const QRect dentro = fuori.adjusted(kMargine, 4 - 3, -kMargine, -(4 - 3));
  const QFont fNome = Font(o.font, 13.5, r->Grassetto ? 700 : 400), fOra = Font(o.font, 11.5),
              fAnteprima = Font(o.font, 12), fBadge = Font(o.font, 11);
  const int h1 = QFontMetrics(Font(o.font, 13.5, 700)).height();
  const QRect riga1(dentro.left(), dentro.top(), dentro.width(), h1);
  const QRect riga2(dentro.left(), riga1.bottom() + 2, dentro.width(), QFontMetrics(fAnteprima).height());
  const QColor tenue = VelTheme::Colore("VelTestoTenue"), testo = VelTheme::Colore("VelTesto");
  const int flag = int(Qt::AlignVCenter) | Qt::TextSingleLine;

  // First line: the time at the end, the name in the rest.
  int oraL = 0;
  if (!r->Ora.isEmpty()) {
    p->setFont(fOra);
    oraL = p->fontMetrics().horizontalAdvance(r->Ora);
    // Laid out as left to right, then mirrored by visualRect. The +1 is there because right() is
    // the last pixel inside.
    const QRect ro = QStyle::visualRect(dir, riga1, QRect(riga1.right() - oraL + 1, riga1.top(), oraL, riga1.height()));
    p->setPen(tenue);
    p->drawText(ro, flag | Qt::AlignHCenter, r->Ora);
    // Includes the gap: a time 30 wide on a line of 200 leaves 164 for the name.
    oraL += 6;
  }
  p->setFont(fNome);
  p->setPen(testo);
  const QRect rn =
      QStyle::visualRect(dir, riga1, QRect(riga1.left(), riga1.top(), riga1.width() - oraL, riga1.height()));
  p->drawText(rn, flag | Qt::AlignLeading, p->fontMetrics().elidedText(r->Nome, Qt::ElideRight, rn.width()));

  // Second line: the badge at the end, the preview in the rest.
  int badgeL = 0;
  if (!r->Badge.isEmpty()) {
    p->setFont(fBadge);
    const int lt = p->fontMetrics().horizontalAdvance(r->Badge);
    const int bw = std::max(lt + 12, riga2.height());
    const QRect rb = QStyle::visualRect(dir, riga2, QRect(riga2.right() - bw + 1, riga2.top(), bw, riga2.height()));
    QPainterPath path;
    path.addRoundedRect(QRectF(rb), 8, 8);
    p->fillPath(path, VelTheme::Accento);
    p->setPen(Qt::white);
    p->drawText(rb, flag | Qt::AlignHCenter, r->Badge);
    badgeL = bw + 6;
  }
  p->setFont(fAnteprima);
  p->setPen(tenue);
  const QRect ra =
      QStyle::visualRect(dir, riga2, QRect(riga2.left(), riga2.top(), riga2.width() - badgeL, riga2.height()));
  p->drawText(ra, flag | Qt::AlignLeading, p->fontMetrics().elidedText(r->Anteprima, Qt::ElideRight, ra.width()));
  p->restore();
}

}  // namespace vel::ui
