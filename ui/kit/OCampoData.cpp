#include "ui/kit/OCampoData.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace vel::ui {

namespace {
// The lowest date stands for "no date" (it shows the watermark instead).
const QDate kNessuna(1900, 1, 1);
}  // namespace

OCampoData::OCampoData(QWidget* parent, const QString& filigrana) : QDateEdit(parent) {
  setCalendarPopup(true);
  calendarWidget()->setFirstDayOfWeek(Qt::Monday);
  calendarWidget()->installEventFilter(this);
  setMinimumDate(kNessuna);
  setSpecialValueText(filigrana);
  setDate(kNessuna);
  connect(this, &QDateEdit::dateChanged, this, [this] {
    if (Cambiata) Cambiata(Data());
  });
}

std::optional<QDate> OCampoData::Data() const {
  const QDate d = date();
  if (!d.isValid() || d == kNessuna) return std::nullopt;
  return d;
}

void OCampoData::ImpostaData(std::optional<QDate> data) {
  setDate(data && data->isValid() && *data > kNessuna ? *data : kNessuna);
}

void OCampoData::keyPressEvent(QKeyEvent* e) {
  const bool tutto = lineEdit()->selectedText() == lineEdit()->text() || !Data();
  if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) && tutto) {
    ImpostaData(std::nullopt);
    e->accept();
    return;
  }
  QDateEdit::keyPressEvent(e);
}

bool OCampoData::eventFilter(QObject* o, QEvent* e) {
  // With no date the pop-up opens on this month, not on the placeholder's.
  if (o == calendarWidget() && e->type() == QEvent::Show && !Data())
    calendarWidget()->setCurrentPage(QDate::currentDate().year(), QDate::currentDate().month());
  return QDateEdit::eventFilter(o, e);
}

}  // namespace vel::ui
