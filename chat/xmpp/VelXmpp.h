#pragma once
// The XMPP chat engine: the accounts of "xmpp.json", one connection loop per active account,
// the rooms rejoined after every connection, every message filed once in the history, the
// conversations offered to the chat view under "xmpp|". Passwords live in the secret store only.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "chat/IVelFonteChat.h"
#include "chat/VelAttesa.h"
#include "chat/VelChiaveChat.h"
#include "chat/VelCollegamenti.h"
#include "chat/VelCronologiaChat.h"
#include "chat/xmpp/OXmppClient.h"
#include "core/records/VelServerIrc.h"
#include "platform/VelSegreti.h"

namespace vel {

class VelXmpp : public IVelFonteChat {
 public:
  VelXmpp(std::filesystem::path cartella, std::shared_ptr<IVelSegreti> segreti);
  ~VelXmpp() override;

  net::OConvalida ConvalidaCertificato;  // the program sets none
  VelOrologioChat Orologio = AttendiDavvero;

  std::vector<VelAccountXmpp> Account() const;
  VelStatoIrc Stato(const std::string& id) const { return collegamenti_.Stato(id); }
  std::optional<std::string> SalvaAccountAsync(VelAccountXmpp account, const std::optional<std::string>& password,
                                               std::stop_token token);
  void TogliAccount(const std::string& id);
  void AvviaTutti();
  void Dispose() { collegamenti_.FermaTutti(); }
  void EntraAsync(const std::string& id, const std::string& indirizzo, bool stanza, std::stop_token token);
  void EsciAsync(const std::string& id, const std::string& indirizzo, std::stop_token token);
  std::optional<std::string> ScriviAsync(const std::string& id, const std::string& indirizzo, const std::string& testo,
                                         std::stop_token token);
  std::shared_ptr<OXmppClient> Client(const std::string& id) const { return collegamenti_.Client(id); }
  std::optional<VelAccountXmpp> DaId(const std::string& id) const;
  std::unique_ptr<OXmppClient> ApriAsync(const VelAccountXmpp& a, const std::string& password, const char* risorsa,
                                         std::stop_token token);
  // Files one message; false when it was dropped (not ours to keep, or already stored).
  bool Arrivato(const VelAccountXmpp& a, const OXmppClient& client, const OXmppMessaggio& m);
  static std::optional<VelChiaveChat> DaChiave(std::string_view chiave) {
    return VelChiaveChat::Dividi("xmpp|", chiave);
  }

  const std::string& Prefisso() const override { return prefisso_; }
  std::vector<VelChat> ComeChat() const override;
  std::vector<VelMessaggioChat> Messaggi(std::string_view chiave) const override;
  void SegnaLetta(std::string_view chiave) override;
  std::optional<std::string> ScriviAsync(std::string_view chiave, std::string_view testo,
                                         std::stop_token token) override;
  VelCronologiaChat& Cronologia() { return cronologia_; }

 private:
  void Scrivi();  // under m_
  void Avvia(const VelAccountXmpp& a);
  bool Stanza(const std::string& id, std::string_view indirizzo) const;
  VelChat Chat(const VelAccountXmpp& a, const std::string& indirizzo, std::optional<ODataOra> ultima,
               std::string anteprima, int32_t daLeggere) const;
  void Avvisa() const;

  const std::string prefisso_ = "xmpp|";
  std::filesystem::path cartella_;
  std::shared_ptr<IVelSegreti> segreti_;
  VelCronologiaChat cronologia_;
  mutable std::mutex m_;
  std::vector<VelAccountXmpp> account_;
  std::set<std::string, testo::MinoreIgnoraCase> aperte_;
  VelCollegamenti<OXmppClient> collegamenti_;
};

}  // namespace vel
