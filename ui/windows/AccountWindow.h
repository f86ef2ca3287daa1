#pragma once
// The modal window that adds or edits a mail account: it builds the account from its form and
// hands it to the engine, which verifies and stores it. The window stores nothing itself, never
// keeps a typed password after handing it over, and never blocks on the engine.
#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "core/VelEvento.h"
#include "core/records/VelAccount.h"
#include "engine/account/VelCertificato.h"
#include "engine/account/VelIndovina.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace vel {
class VelConnessioni;
class VelGestioneAccount;
class VelNucleoPosta;
class VelWorker;
struct VelAccountTb;
}  // namespace vel

namespace vel::ui {

class OBordo;
class OEspansore;

class AccountWindow : public QDialog {
 public:
  // The network lookup for an address (the system's DNS and documents by default).
  using Ricerca = std::function<std::optional<VelParametriServer>(const std::string& indirizzo, std::stop_token)>;
  // A job the window runs with the engine: none on success, else the text to show.
  using Lavoro = std::function<std::optional<std::string>(std::stop_token)>;

  // The engine's parts the window uses, each keeping the engine alive: the core for the sign-in
  // page, the account operations, the connections for the sign-in and the certificate trust.
  struct Parti {
    std::shared_ptr<VelNucleoPosta> Nucleo;
    std::shared_ptr<VelGestioneAccount> GestioneAccount;
    std::shared_ptr<VelConnessioni> Connessioni;
    // Each of them from an owner that holds them all (the application's engine, a test's).
    template <class Proprietario>
    static Parti Di(const std::shared_ptr<Proprietario>& p) {
      if (!p) return {};
      return {std::shared_ptr<VelNucleoPosta>(p, p.get()), {p, &p->GestioneAccount()}, {p, &p->Connessioni()}};
    }
  };

  // `account` absent: a new account; present (a copy of the stored one): editing it.
  AccountWindow(Parti parti, VelWorker& worker, std::optional<VelAccount> account, QWidget* proprietario = nullptr);
  // A new account prefilled from one the Thunderbird import found; its own servers answer the
  // lookup, so no search on the network replaces them.
  AccountWindow(Parti parti, VelWorker& worker, const VelAccountTb& importato, QWidget* proprietario = nullptr);
  ~AccountWindow() override;

  // Fastmail's two host names, used when the protocol turns to JMAP.
  static inline std::string ImapFastmail = "imap.fastmail.com";
  static inline std::string JmapFastmail = "api.fastmail.com";

  // ---- detection, browser sign-in, certificates ----
  void Riconosci();
  void CercaInRete(const std::string& indirizzo, bool plausibile);
  void ImpostaRicerca(Ricerca r) { ricerca_ = std::move(r); }
  void AccediConOAuth();
  void PaginaAccesso(const std::string& indirizzo);
  void ApriAnonimo();
  void CopiaLink();
  void MostraCertificato();
  void AccettaCertificato();

  // ---- the form ----
  VelAutenticazione Autenticazione() const;
  bool OAuth() const;
  bool ModoGoogle() const;
  void ScegliPassword();
  void AggiornaModo();
  VelAccount Account() const;
  void CambiaProtocollo();
  void VerificaESalva();
  void FirmaPropriaCambiata();
  void Esegui(const std::string& testo, Lavoro lavoro);
  void Occupato(bool occupato, const std::string& testo);
  void Mostra(const std::string& testo);

  // Parses a port as typed: blanks around and a leading sign allowed; none otherwise.
  static std::optional<int32_t> Porta(const std::string& testo);
  // Whether the host is the domain or inside it (letter case aside).
  static bool NelDominio(const std::string& host, const std::string& dominio);

  // ---- for tests and the gallery ----
  const VelParametriServer& Parametri() const { return parametri_; }
  const std::optional<VelCertificato>& Certificato() const { return certificato_; }
  const std::optional<std::string>& Pagina() const { return pagina_; }
  bool InCorso() const { return occupato_; }
  int Ricerche() const { return ricerche_; }
  int Risposte() const { return risposte_; }  // lookups whose answer reached the window
  QLineEdit* CampoIndirizzo() const { return indirizzo_; }
  QLineEdit* CampoNome() const { return nome_; }
  QLineEdit* CampoPassword() const { return password_; }
  QLineEdit* CampoServer() const { return server_; }
  QLineEdit* CampoPorta() const { return porta_; }
  QLineEdit* CampoUtente() const { return utente_; }
  QLineEdit* CampoSmtp() const { return smtp_; }
  QLineEdit* CampoPortaSmtp() const { return portaSmtp_; }
  QLineEdit* CampoUtenteSmtp() const { return utenteSmtp_; }
  QLineEdit* CampoPasswordSmtp() const { return passwordSmtp_; }
  QComboBox* SceltaProtocollo() const { return protocollo_; }
  QComboBox* SceltaSicurezza() const { return sicurezza_; }
  QComboBox* SceltaSicurezzaSmtp() const { return sicurezzaSmtp_; }
  QCheckBox* CasellaLascia() const { return lascia_; }
  QSpinBox* CasellaGiorni() const { return giorni_; }
  QCheckBox* CasellaFirma() const { return firmaPropria_; }
  QPlainTextEdit* CampoFirma() const { return firma_; }
  QLabel* NotaRilevamento() const { return notaRilevamento_; }
  QLabel* NotaNonAttivo() const { return notaNonAttivo_; }
  QLabel* NotaStato() const { return stato_; }
  QLabel* NotaAvviso() const { return avviso_; }
  QLabel* EtichettaPassword() const { return etichettaPassword_; }
  QWidget* BloccoPassword() const { return bloccoPassword_; }
  QWidget* BloccoPop3() const { return bloccoPop3_; }
  OBordo* Guida() const { return guida_; }
  OBordo* SchedaCertificato() const { return schedaCertificato_; }
  QLabel* DettagliCertificato() const { return dettagliCertificato_; }
  QWidget* PannelloBrowser() const { return pannelloBrowser_; }
  QLabel* NotaBrowser() const { return notaBrowser_; }
  QPushButton* BottoneAccedi() const { return accedi_; }
  QPushButton* BottonePasswordApp() const { return passwordApp_; }
  QPushButton* BottoneSalva() const { return salva_; }
  QPushButton* BottoneAccetta() const { return accetta_; }
  QPushButton* BottoneAnonimo() const { return anonimo_; }
  QPushButton* BottoneCopia() const { return copia_; }
  OEspansore* EspansoreServer() const { return espServer_; }
  OEspansore* EspansoreFirma() const { return espFirma_; }
  QScrollArea* Scorrimento() const { return scorrimento_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void Costruisci();
  // Height fitted to the content, at most the screen's working height less 40.
  void Adatta();
  void Prefill(const VelAccount& a);
  void Compila(const VelParametriServer& p, bool ancheSmtp);
  void AvvisoSicurezza();
  // The hosts a network result named that the person has not confirmed yet; empty when none.
  std::string HostDaConfermare(const VelAccount& a) const;
  void Salva(bool confermato);
  void Chiudi();

  Parti parti_;
  VelWorker& worker_;
  std::optional<VelAccount> modificato_;
  bool importato_ = false;
  VelParametriServer parametri_;
  VelAutoConfig autoConfig_;
  Ricerca ricerca_;
  bool passwordScelta_ = false;
  bool utenteDigitato_ = false;
  // The server fields the person typed into or chose: neither a guess nor a lookup overwrites them.
  std::set<const QWidget*> digitati_;
  bool occupato_ = false;
  bool chiuso_ = false;
  int ricerche_ = 0;
  int risposte_ = 0;
  ODizionario<std::string> accettati_;
  std::optional<VelCertificato> certificato_;
  std::optional<std::string> pagina_;
  // The network result the current servers came from, until the person confirmed its hosts.
  std::optional<VelParametriServer> daConfermare_;
  std::stop_source annulla_;
  std::stop_source ricercaInCorso_;
  std::string nuovoId_;
  VelIscrizione iscrizionePagina_;
  std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);

  QScrollArea* scorrimento_ = nullptr;
  QLineEdit *indirizzo_ = nullptr, *nome_ = nullptr, *password_ = nullptr, *server_ = nullptr, *porta_ = nullptr,
            *utente_ = nullptr, *smtp_ = nullptr, *portaSmtp_ = nullptr, *utenteSmtp_ = nullptr,
            *passwordSmtp_ = nullptr;
  QComboBox *protocollo_ = nullptr, *sicurezza_ = nullptr, *sicurezzaSmtp_ = nullptr;
  QCheckBox *lascia_ = nullptr, *firmaPropria_ = nullptr;
  QSpinBox* giorni_ = nullptr;
  QPlainTextEdit* firma_ = nullptr;
  QLabel *notaRilevamento_ = nullptr, *notaNonAttivo_ = nullptr, *stato_ = nullptr, *avviso_ = nullptr,
         *etichettaPassword_ = nullptr, *dettagliCertificato_ = nullptr, *notaBrowser_ = nullptr;
  QWidget *rigaAccesso_ = nullptr, *bloccoPassword_ = nullptr, *bloccoPop3_ = nullptr, *pannelloBrowser_ = nullptr;
  OBordo *guida_ = nullptr, *schedaCertificato_ = nullptr;
  QPushButton *accedi_ = nullptr, *passwordApp_ = nullptr, *salva_ = nullptr, *accetta_ = nullptr, *anonimo_ = nullptr,
              *copia_ = nullptr;
  OEspansore *espServer_ = nullptr, *espFirma_ = nullptr;
};

}  // namespace vel::ui
