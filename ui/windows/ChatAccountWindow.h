#pragma once
// The settings window shared by the chat protocols that keep a connection per account (IRC,
// XMPP, Matrix): the account list, a form of the protocol's fields, the connection state, and the
// channels or rooms joined. The protocol windows give their fields and engine calls; every engine
// call runs on the job queue, and the engine's change event only posts a state refresh.
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "chat/IVelFonteChat.h"
#include "chat/VelStatoIrc.h"
#include "core/VelEvento.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vel {
class VelNucleoPosta;
class VelWorker;
}  // namespace vel

namespace vel::ui {

class ChatAccountWindow : public QDialog {
 public:
  // What differs between the protocols' windows (texts already translated).
  struct Differenze {
    std::string Titolo;  // of the card; the window adds " · Velmaris"
    QSize Dimensione, Minima;
    std::string Nuovo, Togli;  // the new-account and remove buttons
    std::string Intestazione;  // above the target box
    std::string SegnapostoBersaglio;
    std::string Entra;
    std::optional<std::string> Scrivi;  // the write-to button, when the protocol has one
    int AltezzaUniti = 160;
    std::string NomeLavoro;       // of the save job
    bool SvuotaPassword = false;  // after a save
  };
  // One entry of the joined list: what it shows and what leaving sends.
  struct Unito {
    std::string Testo, Valore;
  };
  // An engine call for the job queue (it holds the engine, never the window): an error text or none.
  using Compito = std::function<std::optional<std::string>(std::stop_token)>;
  // A save ready to run: the engine call, and the record's id.
  struct Salvataggio {
    Compito Lavoro;
    std::string Id;
  };

  ~ChatAccountWindow() override;

  void Ricarica(const std::optional<std::string>& tieni);
  // `dalMotore`: an engine notice, which rewrites the status line only when the connection changed.
  void AggiornaStato(bool dalMotore = false);
  void NuovoClic();
  void SalvaAsync();
  void TogliClic();
  void EntraClic();
  void ScriviClic();
  void EsciClic();

  // The state line for a connection state.
  static std::string TestoStato(const VelStatoIrc& s);

  // ---- what the tests look at ----
  QComboBox* Elenco() const { return elenco_; }
  QLineEdit* Password() const { return password_; }
  QLineEdit* Bersaglio() const { return bersaglio_; }
  QListWidget* Uniti() const { return uniti_; }
  QPushButton* PulsanteSalva() const { return salva_; }
  QPushButton* PulsanteTogli() const { return togli_; }
  QPushButton* PulsanteEntra() const { return entra_; }
  QPushButton* PulsanteScrivi() const { return scrivi_; }
  QPushButton* PulsanteEsci() const { return esci_; }
  QPushButton* PulsanteNuovo() const { return nuovo_; }
  QLabel* Avviso() const { return avviso_; }
  QString StatoTesto() const;
  const std::optional<std::string>& IdMostrato() const { return mostrato_; }

 protected:
  ChatAccountWindow(Differenze d, std::shared_ptr<IVelFonteChat> motore, VelWorker& worker, QWidget* proprietario);
  // Adds one labelled row to the form (no label: the control alone).
  void Riga(const std::string& etichetta, QWidget* campo);
  // Ends the layout after the protocol's rows; called once by the protocol window's constructor.
  void Completa();
  void showEvent(QShowEvent* e) override;
  void Stato(const std::string& testo);
  // The warning under the form (empty hides it).
  void ImpostaAvviso(const std::string& testo);
  QLineEdit* Campo(const char* nome, const std::string& segnaposto = {});

  // ---- what each protocol gives ----
  // (id, text of the account list), in the engine's order.
  virtual std::vector<std::pair<std::string, std::string>> Account() const = 0;
  // Fills the protocol's fields from the account at this index of Account(), or for a new one (-1).
  // Returns whether the password box says a password is stored.
  virtual bool MostraCampi(int indice) = 0;
  virtual VelStatoIrc StatoDi(const std::string& id) const = 0;
  // The joined entries of the account; none when the engine no longer has it.
  virtual std::optional<std::vector<Unito>> UnitiDi(const std::string& id) const = 0;
  // The save of the form as typed (`id`: the shown account's, kept with its joined lists).
  virtual Salvataggio Prepara(const std::optional<std::string>& id,
                              const std::optional<std::string>& password) const = 0;
  virtual std::string NomeDi(const std::string& id) const = 0;  // in the removal question
  virtual Compito Togli(const std::string& id) const = 0;
  // The window's own check of a target; an error text refuses it before the engine is asked.
  virtual std::optional<std::string> Controlla(const std::string& testo, bool persona) const;
  virtual Compito Entra(const std::string& id, const std::string& testo, bool persona) const = 0;
  virtual Compito Esci(const std::string& id, const std::string& valore) const = 0;

  std::shared_ptr<VelNucleoPosta> nucleo_;  // for the first account's name, when the window has it

 private:
  void Scelto();
  void Apri(bool persona);
  // Runs an engine call on the job queue; its error text or failure goes to the state line.
  void Lavoro(const char* nome, QPushButton* pulsante, Compito f, std::function<void(bool)> dopo);

  Differenze d_;
  std::shared_ptr<IVelFonteChat> motore_;
  VelWorker& worker_;
  std::stop_source arresto_;
  VelIscrizione iscrizione_;
  bool aperta_ = false;
  std::optional<std::string> mostrato_;
  std::string statoMotore_;  // the connection text last worked out for the shown account
  std::vector<std::pair<std::string, std::string>> account_;
  std::vector<Unito> voci_;

  QWidget* modulo_ = nullptr;
  int righe_ = 0;
  QComboBox* elenco_ = nullptr;
  QPushButton* nuovo_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLabel* avviso_ = nullptr;
  QPushButton* salva_ = nullptr;
  QPushButton* togli_ = nullptr;
  QLineEdit* bersaglio_ = nullptr;
  QPushButton* entra_ = nullptr;
  QPushButton* scrivi_ = nullptr;
  QListWidget* uniti_ = nullptr;
  QPushButton* esci_ = nullptr;
  QLabel* stato_ = nullptr;

 protected:
  QLineEdit* CampoPassword() const { return password_; }
  // For the subclasses' constructors: the password box, made by the base.
  QLineEdit* NuovaPassword();
};

}  // namespace vel::ui
