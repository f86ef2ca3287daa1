#pragma once
// The modal editor of one reply template: its name and its text. It yields a new template and
// never stores anything; the caller replaces the stored list.
#include <QDialog>
#include <memory>
#include <optional>

#include "core/VelTask.h"
#include "core/records/VelRegola.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace vel::ui {

class ModelloWindow : public QDialog {
 public:
  explicit ModelloWindow(const std::optional<VelModello>& modello, QWidget* proprietario = nullptr);

  // Opens the editor modally over the owner; the new template, or none when cancelled.
  static VelTask<std::optional<VelModello>> Modifica(QWidget* proprietario, const std::optional<VelModello>& modello);

  // A name and a text that is more than white space: the result, and the window closes.
  void Salva();
  void AnnullaClic();

  const std::optional<VelModello>& Risultato() const { return *risultato_; }
  QLineEdit* CampoNome() const { return nome_; }
  QPlainTextEdit* CampoTesto() const { return testo_; }
  QLabel* Errore() const { return errore_; }

 private:
  std::shared_ptr<std::optional<VelModello>> risultato_ = std::make_shared<std::optional<VelModello>>();
  QLineEdit* nome_ = nullptr;
  QPlainTextEdit* testo_ = nullptr;
  QLabel* errore_ = nullptr;
};

}  // namespace vel::ui
