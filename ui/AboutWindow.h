#pragma once
// The product's name and version with the manual, the keyboard-shortcut list and closing.
#include <QDialog>
#include <QWidget>

namespace vel::ui {

class AboutWindow : public QDialog {
 public:
  explicit AboutWindow(QWidget* proprietario = nullptr);
  // The local manual in the interface language (else English), or the product's page.
  static bool ApriManuale();
  // The keyboard-shortcut window over the owner.
  static QDialog* MostraTasti(QWidget* proprietario);
  static constexpr const char* kPaginaProdotto = "https://velmaris.org/manuale";
};

}  // namespace vel::ui
