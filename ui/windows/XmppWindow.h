#pragma once
// The XMPP accounts window: the shared chat account window with the XMPP fields (address,
// password, room nick, server, port, direct TLS) over the XMPP engine.
#include <memory>

#include "chat/xmpp/VelXmpp.h"
#include "ui/windows/ChatAccountWindow.h"

namespace vel::ui {

class XmppWindow : public ChatAccountWindow {
 public:
  struct ConId {
    std::string Id;
    bool Vale(const VelAccountXmpp& a) const { return a.Id.value_or("") == Id; }
  };
  XmppWindow(std::shared_ptr<VelXmpp> xmpp, VelWorker& worker, QWidget* proprietario = nullptr);
  static XmppWindow* Apri(QWidget* proprietario, std::shared_ptr<VelXmpp> xmpp, VelWorker& worker);
  // An address needs an at-sign after its first character.
  static bool IndirizzoValido(const std::string& testo);

  QLineEdit* Jid() const { return jid_; }
  QLineEdit* Nick() const { return nick_; }
  QLineEdit* Server() const { return server_; }
  QLineEdit* CampoPorta() const { return porta_; }
  QCheckBox* TlsDiretto() const { return tlsDiretto_; }

 protected:
  std::vector<std::pair<std::string, std::string>> Account() const override;
  bool MostraCampi(int indice) override;
  VelStatoIrc StatoDi(const std::string& id) const override;
  std::optional<std::vector<Unito>> UnitiDi(const std::string& id) const override;
  Salvataggio Prepara(const std::optional<std::string>& id, const std::optional<std::string>& password) const override;
  std::string NomeDi(const std::string& id) const override;
  Compito Togli(const std::string& id) const override;
  std::optional<std::string> Controlla(const std::string& testo, bool persona) const override;
  Compito Entra(const std::string& id, const std::string& testo, bool persona) const override;
  Compito Esci(const std::string& id, const std::string& valore) const override;

 private:
  std::optional<VelAccountXmpp> Trova(const std::string& id) const;
  std::shared_ptr<VelXmpp> xmpp_;
  mutable std::vector<VelAccountXmpp> account_;  // the snapshot the account list shows
  QLineEdit* jid_ = nullptr;
  QLineEdit* nick_ = nullptr;
  QLineEdit* server_ = nullptr;
  QLineEdit* porta_ = nullptr;
  QCheckBox* tlsDiretto_ = nullptr;
};

}  // namespace vel::ui
