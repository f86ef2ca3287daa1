#pragma once
// One line of plain text, cut with an ellipsis when it does not fit.
#include <QWidget>

namespace vel::ui {

class TestoTagliato : public QWidget {
 public:
  explicit TestoTagliato(QWidget* parent = nullptr);
  void setText(const QString& t);
  const QString& text() const { return testo_; }
  void ImpostaColore(const char* chiave) { colore_ = chiave; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString testo_;
  const char* colore_ = "VelTesto";
};

}  // namespace vel::ui
