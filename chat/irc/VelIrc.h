#pragma once
// The IRC chat engine: the servers of "irc.json", one connection loop per active server on a
// thread of its own, every message in and out filed in the history, the conversations offered
// to the chat view under "irc|". Passwords live only in the secret store.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "chat/IVelFonteChat.h"
#include "chat/VelAttesa.h"
#include "chat/VelChiaveChat.h"
#include "chat/VelCollegamenti.h"
#include "chat/VelCronologiaChat.h"
#include "chat/VelStatoIrc.h"
#include "chat/irc/OIrcClient.h"
#include "chat/irc/VelConversazioneIrc.h"
#include "core/records/VelServerIrc.h"
#include "platform/VelSegreti.h"

namespace vel {

class VelIrc : public IVelFonteChat {
 public:
  VelIrc(std::filesystem::path cartella, std::shared_ptr<IVelSegreti> segreti);
  ~VelIrc() override;

  // Handed to every client; the program sets none.
  net::OConvalida ConvalidaCertificato;
  // The clock of the retry waits (tests set their own).
  VelOrologioChat Orologio = AttendiDavvero;

  std::vector<VelServerIrc> Server() const;
  VelStatoIrc Stato(const std::string& id) const { return collegamenti_.Stato(id); }
  // None when saved; else the sentence to show. Tests the account before saving anything.
  std::optional<std::string> SalvaServerAsync(VelServerIrc server, const std::optional<std::string>& password,
                                              std::stop_token token);
  void TogliServer(const std::string& id);
  std::unique_ptr<OIrcClient> ApriAsync(const VelServerIrc& server, const std::optional<std::string>& password,
                                        std::stop_token token);
  void AvviaTutti();
  // Stops every loop: the goodbyes go out together, within 2 s.
  void Dispose() { collegamenti_.FermaTutti(); }
  // None when opened; the sentence to show for a name that cannot be sent.
  std::optional<std::string> EntraAsync(const std::string& id, const std::string& nome, std::stop_token token);
  void EsciAsync(const std::string& id, const std::string& nome, std::stop_token token);
  std::optional<std::string> ScriviAsync(const std::string& id, const std::string& destinatario,
                                         const std::string& testo, std::stop_token token);
  std::vector<VelConversazioneIrc> Conversazioni() const;
  std::shared_ptr<OIrcClient> Client(const std::string& id) const { return collegamenti_.Client(id); }
  std::optional<VelServerIrc> DaId(const std::string& id) const;
  void Arrivato(const VelServerIrc& server, const OIrcClient& client, const OIrcMessaggio& m);
  VelCronologiaChat& Cronologia() { return cronologia_; }

  static bool Canale(std::string_view nome);
  static std::string Azione(std::string_view testo, std::string_view nick);
  // CTCP framing and formatting codes out of a text to store.
  static std::string SenzaFormattazione(std::string_view testo);
  static bool PiuRecentePrima(const VelConversazioneIrc& a, const VelConversazioneIrc& b);
  static std::optional<VelChiaveChat> DaChiave(std::string_view chiave) {
    return VelChiaveChat::Dividi("irc|", chiave);
  }

  // The chat view's side.
  const std::string& Prefisso() const override { return prefisso_; }
  std::vector<VelChat> ComeChat() const override;
  std::vector<VelMessaggioChat> Messaggi(std::string_view chiave) const override;
  void SegnaLetta(std::string_view chiave) override;
  std::optional<std::string> ScriviAsync(std::string_view chiave, std::string_view testo,
                                         std::stop_token token) override;

 private:
  void Leggi();
  void Scrivi();  // under m_
  void Avvia(const VelServerIrc& server);
  void Avvisa() const;
  static std::string NonCollegato();

  const std::string prefisso_ = "irc|";
  std::filesystem::path cartella_;
  std::shared_ptr<IVelSegreti> segreti_;
  VelCronologiaChat cronologia_;
  mutable std::mutex m_;
  std::vector<VelServerIrc> server_;
  std::set<std::string> aperte_;
  VelCollegamenti<OIrcClient> collegamenti_;  // last: its loops end before the rest goes
};

}  // namespace vel
