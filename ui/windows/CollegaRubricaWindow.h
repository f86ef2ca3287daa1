#pragma once
// The modal window that links a remote address book (Google, Microsoft, CardDAV): each button
// builds a job record from its fields as typed and hands it to the engine, which discovers, signs
// in and stores the link; the window only waits, closes on success or shows the engine's text.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/ODataOra.h"
#include "ui/windows/CollegaFinestra.h"

class QLineEdit;
class QPushButton;

namespace vel {
class VelWorker;
}

namespace vel::ui {

class CollegaRubricaWindow : public CollegaFinestra {
 public:
  // The engine operations the window calls: none on success, else the text to show.
  struct Motore {
    virtual ~Motore() = default;
    virtual std::optional<std::string> CollegaRubricaOAuthAsync(bool google, const std::string& indirizzo,
                                                                std::stop_token token) = 0;
    virtual std::optional<std::string> CollegaCardDavAsync(const std::string& server, const std::string& utente,
                                                           const std::string& password, std::stop_token token) = 0;
    // The linked books as the settings page lists them.
    struct Rubrica {
      std::string Id, Nome;
      int32_t Contatti = 0;
      std::optional<ODataOra> UltimaSincronizzazione;  // UTC; none before the first reading
      std::optional<std::string> Problema;             // the last reading's failure
    };
    virtual std::vector<Rubrica> RubricheCollegate() { return {}; }
    // Reads every linked book again; with `attendi`, after a reading already under way.
    virtual void SincronizzaRubricheAsync(bool attendi, std::stop_token token) {
      (void)attendi;
      (void)token;
    }
    virtual void ScollegaRubrica(const std::string& id) { (void)id; }
  };

  // One press of a button: the kind (0 Google, 1 Microsoft, 2 CardDAV) and its three texts.
  struct Lavoro {
    int32_t Tipo = 0;
    std::string A, B, C;
    bool operator==(const Lavoro&) const = default;
    // The CardDAV password never shows in the text form.
    std::string ToString() const;
  };
  struct Collegamento {
    std::shared_ptr<Motore> Posta;
    Lavoro L;
    std::optional<std::string> Esegui(std::stop_token token) const;
  };

  // `motore` absent: the archive is still loading, and every button does nothing.
  CollegaRubricaWindow(std::shared_ptr<Motore> motore, VelWorker& worker, QWidget* proprietario = nullptr);

  void GoogleClic();
  void MicrosoftClic();
  void CardDavClic();
  void Esegui(const Lavoro& lavoro);

  QLineEdit* CampoGoogle() const { return google_; }
  QLineEdit* CampoMicrosoft() const { return microsoft_; }
  QLineEdit* CampoServer() const { return server_; }
  QLineEdit* CampoUtente() const { return utente_; }
  QLineEdit* CampoPassword() const { return password_; }
  QPushButton* BottoneGoogle() const { return bGoogle_; }
  QPushButton* BottoneMicrosoft() const { return bMicrosoft_; }
  QPushButton* BottoneCardDav() const { return bCardDav_; }
  bool InCorso() const { return CollegaFinestra::InCorso() > 0; }

 protected:
  // Only the three buttons: the fields stay editable while a link runs.
  void Occupato(bool occupato) override;

 private:
  std::shared_ptr<Motore> motore_;
  QLineEdit *google_ = nullptr, *microsoft_ = nullptr, *server_ = nullptr, *utente_ = nullptr, *password_ = nullptr;
  QPushButton *bGoogle_ = nullptr, *bMicrosoft_ = nullptr, *bCardDav_ = nullptr;
};

}  // namespace vel::ui

template <>
struct std::hash<vel::ui::CollegaRubricaWindow::Lavoro> {
  size_t operator()(const vel::ui::CollegaRubricaWindow::Lavoro& l) const noexcept {
    size_t h = std::hash<int32_t>{}(l.Tipo);
    for (const auto* s : {&l.A, &l.B, &l.C}) h = h * 31 + std::hash<std::string>{}(*s);
    return h;
  }
};
