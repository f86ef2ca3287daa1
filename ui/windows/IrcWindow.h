#pragma once
// The IRC servers window: the shared chat account window with the IRC fields (host, port, TLS,
// nick, real name, SASL account, password) over the IRC engine.
#include <memory>

#include "chat/irc/VelIrc.h"
#include "ui/windows/ChatAccountWindow.h"

namespace vel::ui {

class IrcWindow : public ChatAccountWindow {
 public:
  struct ConId {
    std::string Id;
    bool Vale(const VelServerIrc& s) const { return s.Id.value_or("") == Id; }
  };
  IrcWindow(std::shared_ptr<VelIrc> irc, VelWorker& worker, std::shared_ptr<VelNucleoPosta> nucleo = nullptr,
            QWidget* proprietario = nullptr);
  static IrcWindow* Apri(QWidget* proprietario, std::shared_ptr<VelIrc> irc, VelWorker& worker,
                         std::shared_ptr<VelNucleoPosta> nucleo);

  // 6697 with TLS, 6667 without, when the port is one of those or empty; anything else stays.
  static std::string PortaPer(bool tls, const std::string& porta);
  // A decimal 32-bit number (blanks and a sign allowed), else 0.
  static int32_t Porta(const std::string& testo);
  void TlsCambiato();

  QLineEdit* Host() const { return host_; }
  QLineEdit* CampoPorta() const { return porta_; }
  QCheckBox* Tls() const { return tls_; }
  QLineEdit* Nick() const { return nick_; }
  QLineEdit* NomeReale() const { return nomeReale_; }
  QLineEdit* Sasl() const { return sasl_; }

 protected:
  std::vector<std::pair<std::string, std::string>> Account() const override;
  bool MostraCampi(int indice) override;
  VelStatoIrc StatoDi(const std::string& id) const override;
  std::optional<std::vector<Unito>> UnitiDi(const std::string& id) const override;
  Salvataggio Prepara(const std::optional<std::string>& id, const std::optional<std::string>& password) const override;
  std::string NomeDi(const std::string& id) const override;
  Compito Togli(const std::string& id) const override;
  Compito Entra(const std::string& id, const std::string& testo, bool persona) const override;
  Compito Esci(const std::string& id, const std::string& valore) const override;

 private:
  std::optional<VelServerIrc> Trova(const std::string& id) const;
  void Avvisa();
  std::shared_ptr<VelIrc> irc_;
  mutable std::vector<VelServerIrc> server_;  // the snapshot the account list shows
  QLineEdit* host_ = nullptr;
  QLineEdit* porta_ = nullptr;
  QCheckBox* tls_ = nullptr;
  QLineEdit* nick_ = nullptr;
  QLineEdit* nomeReale_ = nullptr;
  QLineEdit* sasl_ = nullptr;
  bool conPassword_ = false;
};

}  // namespace vel::ui
