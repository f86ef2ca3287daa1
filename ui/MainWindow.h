#pragma once
// The one main window. For now its frame: header with the product's mark, the information
// command, an empty work area and the status line; its placement is remembered as "principale".
#include <QLabel>
#include <QWidget>

namespace vel::ui {

class MainWindow : public QWidget {
 public:
  MainWindow();
  ~MainWindow() override;
  static MainWindow* Corrente();
  // The status line: the last writer wins.
  void Stato(const std::string& testo);
  QLabel* BarraStato() const { return stato_; }

 private:
  QLabel* stato_ = nullptr;
};

}  // namespace vel::ui
