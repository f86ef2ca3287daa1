#include "ui/views/TestoTagliato.h"

#include <QPainter>

#include "ui/kit/VelTheme.h"

namespace vel::ui {

TestoTagliato::TestoTagliato(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TestoTagliato::setText(const QString& t) {
  if (t == testo_) return;
  testo_ = t;
  // Escaped inside a tag, so the tooltip shows the text and never reads it as markup.
  setToolTip(t.isEmpty() ? QString() : "<span>" + t.toHtmlEscaped() + "</span>");
  update();
}

QSize TestoTagliato::sizeHint() const { return {fontMetrics().horizontalAdvance(testo_), fontMetrics().height()}; }

QSize TestoTagliato::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void TestoTagliato::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(VelTheme::Colore(colore_));
  const QString t = fontMetrics().elidedText(testo_, Qt::ElideRight, width());
  p.drawText(rect(), int(Qt::AlignVCenter | Qt::AlignLeading) | Qt::TextSingleLine, t);
}

}  // namespace vel::ui
