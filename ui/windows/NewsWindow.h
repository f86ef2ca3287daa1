#pragma once
// The newsgroup servers window: add, test, change and remove NNTP servers, search a server's
// groups, subscribe and unsubscribe. Every connection belongs to the mail engine; the window only
// fills its records, runs its calls on the job queue and shows what they answer.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "core/records/VelServerNews.h"
#include "protocols/nntp/ONntpClient.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;

namespace vel {
class VelGruppiNews;
class VelWorker;
}  // namespace vel

namespace vel::ui {

// One line of the two group lists.
struct RigaGruppo {
  std::string Nome;
  std::string Dettaglio;
  friend bool operator==(const RigaGruppo&, const RigaGruppo&) = default;
  friend std::ostream& operator<<(std::ostream& o, const RigaGruppo& r) {
    return o << "RigaGruppo { Nome = " << r.Nome << ", Dettaglio = " << r.Dettaglio << " }";
  }
};

class NewsWindow : public QDialog {
 public:
  // At most this many groups found are listed.
  static constexpr size_t kRigheMassime = 5000;

  NewsWindow(std::shared_ptr<VelGruppiNews> posta, VelWorker& worker, QWidget* proprietario = nullptr);
  ~NewsWindow() override;
  // Opens the window, non-modal, over its owner; it goes when closed.
  static NewsWindow* Apri(QWidget* proprietario, std::shared_ptr<VelGruppiNews> posta, VelWorker& worker,
                          std::function<void()> cartelleCambiate = {});

  // Called after every change of subscriptions or servers (the main window reloads its folders).
  std::function<void()> CartelleCambiate;

  void Ricarica(const std::optional<std::string>& id);
  void Mostra(const std::optional<VelServerNews>& server);
  void SicurezzaCambiata();
  void SalvaAsync();
  void Cerca();
  void Iscriviti();
  void DisiscrivitiClic();
  void TogliServer();

  // Pure parts.
  static RigaGruppo RigaTrovato(const ONntpGruppo& g);
  static std::vector<RigaGruppo> Righe(const std::vector<ONntpGruppo>& gruppi);
  // The port after a change of security: 563/119/empty follow the choice, anything else stays.
  static std::string PortaPer(int sicurezza, const std::string& porta);
  // A whole number from 1 to 65535 (blanks and a sign allowed), else none.
  static std::optional<int32_t> Porta(const std::string& testo);
  // The host the password would travel to in the clear (no encryption, a user, not this machine).
  static std::optional<std::string> InChiaro(int sicurezza, const std::string& host, const std::string& utente);

  // ---- what the tests look at ----
  QListWidget* Server() const { return server_; }
  QListWidget* Trovati() const { return trovati_; }
  QListWidget* Seguiti() const { return seguiti_; }
  QLineEdit* Host() const { return host_; }
  QLineEdit* CampoPorta() const { return porta_; }
  QComboBox* Sicurezza() const { return sicurezza_; }
  QLineEdit* Utente() const { return utente_; }
  QLineEdit* Password() const { return password_; }
  QLineEdit* Nome() const { return nome_; }
  QLineEdit* Email() const { return email_; }
  QLineEdit* Modello() const { return modello_; }
  QPushButton* PulsanteSalva() const { return salva_; }
  QPushButton* PulsanteTogli() const { return togli_; }
  QPushButton* PulsanteCerca() const { return cerca_; }
  QPushButton* PulsanteIscriviti() const { return iscriviti_; }
  QPushButton* PulsanteDisiscriviti() const { return disiscriviti_; }
  QPushButton* PulsanteNuovo() const { return nuovo_; }
  QLabel* Avviso() const { return avviso_; }
  QString StatoTesto() const;
  const std::optional<VelServerNews>& Mostrato() const { return mostrato_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Stato(const std::string& testo);
  void AggiornaAvviso();
  void Salva(bool confermato);
  void Cambiate();
  void ServerScelto();
  void Riempi(QListWidget* l, const std::vector<RigaGruppo>& righe);

  std::shared_ptr<VelGruppiNews> posta_;
  VelWorker& worker_;
  std::stop_source arresto_;
  bool aperta_ = false;
  std::vector<VelServerNews> elenco_;
  std::optional<VelServerNews> mostrato_;
  std::optional<std::string> confermatoInChiaro_;  // the host the user already agreed to

  QListWidget* server_ = nullptr;
  QPushButton* nuovo_ = nullptr;
  QLineEdit* host_ = nullptr;
  QLineEdit* porta_ = nullptr;
  QComboBox* sicurezza_ = nullptr;
  QLineEdit* utente_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* nome_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLabel* avviso_ = nullptr;
  QPushButton* salva_ = nullptr;
  QPushButton* togli_ = nullptr;
  QLineEdit* modello_ = nullptr;
  QPushButton* cerca_ = nullptr;
  QListWidget* trovati_ = nullptr;
  QPushButton* iscriviti_ = nullptr;
  QListWidget* seguiti_ = nullptr;
  QPushButton* disiscriviti_ = nullptr;
  QLabel* stato_ = nullptr;
  QScrollArea* scorrimento_ = nullptr;
};

}  // namespace vel::ui
