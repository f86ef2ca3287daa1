#pragma once
// A date field that may hold no date: a date box with its calendar pop-up, weeks from Monday. With no
// date it shows its watermark; Delete or Backspace over the whole text clears it.
#include <QDateEdit>
#include <functional>
#include <optional>

namespace vel::ui {

class OCampoData : public QDateEdit {
 public:
  explicit OCampoData(QWidget* parent = nullptr, const QString& filigrana = "—");
  std::optional<QDate> Data() const;
  void ImpostaData(std::optional<QDate> data);
  // Runs after every change of the date, none included.
  std::function<void(std::optional<QDate>)> Cambiata;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
};

}  // namespace vel::ui
