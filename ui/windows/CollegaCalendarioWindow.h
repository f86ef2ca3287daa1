#pragma once
// The modal window that links remote calendars (Google, Microsoft 365, CalDAV) or subscribes to a
// published one: each button builds a job record from its fields and hands it to the calendar
// service, which discovers, signs in and stores the link; the window only waits, closes on success
// or shows the service's text. Closing it cancels a sign-in still waiting in the browser.
#include <QDialog>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vel {
class VelCalendario;
class VelWorker;
}  // namespace vel

namespace vel::ui {

class CollegaCalendarioWindow : public QDialog {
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
  ~CollegaCalendarioWindow() override;

  void GoogleClic();
  void MicrosoftClic();
  void CalDavClic();
  void AbbonatiClic();
  void Esegui(const LavoroCalendario& lavoro, const std::string& attesa);

  QLabel* NotaStato() const { return stato_; }
  int InCorso() const { return inCorso_; }

 protected:
  void done(int r) override;

 private:
  VelCalendario& calendario_;
  VelWorker& worker_;
  std::stop_source annulla_;
  int inCorso_ = 0;
  std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
  QLineEdit *google_ = nullptr, *microsoft_ = nullptr, *server_ = nullptr, *utente_ = nullptr, *password_ = nullptr,
            *indirizzoIcs_ = nullptr, *nomeIcs_ = nullptr;
  QLabel* stato_ = nullptr;
};

}  // namespace vel::ui
