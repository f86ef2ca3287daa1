#pragma once
// The Microsoft Teams accounts window: no form, accounts come from a browser sign-in. The list
// shows each account with its connection state and follows the engine's changes by position;
// the sign-in waits for the user in the browser, so it runs on a thread of its own (it would hold
// a job-queue worker for minutes) and closing the window cancels it.
#include <QDialog>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "chat/teams/VelTeams.h"
#include "core/VelEvento.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vel {
class VelWorker;
}

namespace vel::ui {

class TeamsWindow : public QDialog {
 public:
  // The sign-in of one address, run away from the UI thread.
  struct Accesso {
    std::shared_ptr<VelTeams> Motore;
    std::string Indirizzo;
    std::optional<std::string> Esegui(std::stop_token token) const { return Motore->AccediAsync(Indirizzo, token); }
  };

  TeamsWindow(std::shared_ptr<VelTeams> teams, VelWorker& worker, QWidget* proprietario = nullptr);
  ~TeamsWindow() override;
  static TeamsWindow* Apri(QWidget* proprietario, std::shared_ptr<VelTeams> teams, VelWorker& worker);

  void Ricarica();
  // The account the commands act on: the selected one, else the only one.
  std::optional<VelAccountTeams> Corrente() const;
  void AccediAsync();
  void TogliClic();
  void ScriviClic();
  void done(int r) override;

  // ---- what the tests look at ----
  QLineEdit* Indirizzo() const { return indirizzo_; }
  QLineEdit* Persona() const { return persona_; }
  QListWidget* Elenco() const { return elenco_; }
  QPushButton* PulsanteAccedi() const { return accedi_; }
  QPushButton* PulsanteTogli() const { return togli_; }
  QPushButton* PulsanteScrivi() const { return scrivi_; }
  QString StatoTesto() const;
  bool AccessoInCorso() const { return accesso_.has_value(); }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void AccountScelto();
  void Stato(const std::string& testo);
  void Annulla();

  std::shared_ptr<VelTeams> teams_;
  VelWorker& worker_;
  std::stop_source arresto_;                 // the jobs of this window
  std::optional<std::stop_source> accesso_;  // the running sign-in
  VelIscrizione iscrizione_;
  bool aperta_ = false;
  std::vector<VelAccountTeams> account_;  // as the list shows them

  QLineEdit* indirizzo_ = nullptr;
  QPushButton* accedi_ = nullptr;
  QListWidget* elenco_ = nullptr;
  QPushButton* togli_ = nullptr;
  QLineEdit* persona_ = nullptr;
  QPushButton* scrivi_ = nullptr;
  QLabel* stato_ = nullptr;
};

}  // namespace vel::ui
