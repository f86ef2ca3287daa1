#pragma once
// The shared modal dialogs: a notice or confirmation, a choice among buttons, and a one-line
// question with an optional asynchronous validator. Each builds a fresh window over its owner and
// hands back a task that ends when the window closes; the UI thread never blocks on it.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/VelTask.h"

namespace vel::ui {

class VelConferma {
 public:
  // True only when the confirm button was clicked; without a confirm text a plain notice (false).
  static VelTask<bool> Mostra(QWidget* proprietario, const std::string& titolo, const std::string& messaggio,
                              const std::optional<std::string>& conferma = std::nullopt);
  // The index of the chosen button (the first choice is the primary, rightmost one); -1 when closed.
  static VelTask<int> Scegli(QWidget* proprietario, const std::string& titolo, const std::string& messaggio,
                             const std::vector<std::string>& scelte);
};

class VelDomanda {
 public:
  // From the entered text to an error text, or none when it is accepted.
  using Validatore = std::function<VelTask<std::optional<std::string>>(const std::string&)>;
  // The accepted text (trimmed), or none when the window was closed otherwise.
  static VelTask<std::optional<std::string>> Chiedi(QWidget* proprietario, const std::string& titolo,
                                                    const std::string& domanda, const std::string& iniziale,
                                                    const std::string& conferma, Validatore validatore = nullptr);
};

// The dialog window the three share (found by tests as the owner's newest child dialog).
class VelDialogo : public QDialog {
 public:
  VelDialogo(QWidget* proprietario, const std::string& titolo, int larghezza);
  // The card's vertical stack the dialog fills.
  QWidget* Corpo() const { return corpo_; }
  QWidget* Bottoni() const { return bottoni_; }
  void Completa();  // sizes the window to its content and shows it modally

 private:
  QWidget* corpo_;
  QWidget* bottoni_;
  int larghezza_;
};

}  // namespace vel::ui
