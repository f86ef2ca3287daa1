#pragma once
// The modal window that links remote calendars (Google, Microsoft 365, CalDAV) or subscribes to a
// published one: each button builds a job record from its fields and hands it to the calendar
// service, which discovers, signs in and stores the link; the window only waits, closes on success
// or shows the service's text. Closing it cancels a sign-in still waiting in the browser.
#include <optional>
#include <stop_token>
#include <string>

#include "ui/windows/CollegaFinestra.h"

class QLineEdit;

namespace vel {
class VelCalendario;
class VelWorker;
}  // namespace vel

namespace vel::ui {

class CollegaCalendarioWindow : public CollegaFinestra {
 public:
  // One press of a button: the kind (0 Google, 1 Microsoft, 2 CalDAV, 3 published calendar) and
  // its texts (address; server, user, password; name, address).
  struct LavoroCalendario {
    VelCalendario* Calendario = nullptr;
    int32_t Tipo = 0;
    std::string A, B, C;
    std::optional<std::string> Esegui(std::stop_token token) const;
  };

  CollegaCalendarioWindow(VelCalendario& calendario, VelWorker& worker, QWidget* proprietario = nullptr);

  void GoogleClic();
  void MicrosoftClic();
  void CalDavClic();
  void AbbonatiClic();
  void Esegui(const LavoroCalendario& lavoro, const std::string& attesa);

 private:
  VelCalendario& calendario_;
  QLineEdit *google_ = nullptr, *microsoft_ = nullptr, *server_ = nullptr, *utente_ = nullptr, *password_ = nullptr,
            *indirizzoIcs_ = nullptr, *nomeIcs_ = nullptr;
};

}  // namespace vel::ui
