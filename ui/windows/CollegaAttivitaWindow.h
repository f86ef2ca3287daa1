#pragma once
// The modal window that links remote task lists (Microsoft To Do, CalDAV): each button builds a
// job record from its fields and hands it to the calendar service, which signs in, finds the lists
// and stores the link; the whole window waits, closes on success or shows the service's text in red.
#include <optional>
#include <stop_token>
#include <string>

#include "ui/windows/CollegaFinestra.h"

class QLineEdit;

namespace vel {
class VelCalendario;
}

namespace vel::ui {

class CollegaAttivitaWindow : public CollegaFinestra {
 public:
  // One press of a button: To Do (the address) or CalDAV (server address, user name, password).
  struct Collegamento {
    VelCalendario* Calendario = nullptr;
    bool ToDo = false;
    std::string Indirizzo, Server, Utente, Password;
    std::optional<std::string> Esegui(std::stop_token token) const;
  };

  CollegaAttivitaWindow(VelCalendario& calendario, VelWorker& worker, QWidget* proprietario = nullptr);

  void ToDoClic();
  void CalDavClic();
  void Esegui(const Collegamento& c);

 private:
  VelCalendario& calendario_;
  QLineEdit *indirizzo_ = nullptr, *server_ = nullptr, *utente_ = nullptr, *password_ = nullptr;
};

}  // namespace vel::ui
