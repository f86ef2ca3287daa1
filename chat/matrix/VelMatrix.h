#pragma once
// The Matrix chat engine: the accounts of "matrix.json", one sync loop per active account over the
// token in the secret store, rooms, people's names, invitations and every message filed once in
// the history, the conversations offered to the chat view under "matrix|". The since token of each
// account lies in "<Id>.since"; the access token only in the secret store, the password nowhere.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "chat/IVelFonteChat.h"
#include "chat/VelAttesa.h"
#include "chat/VelChiaveChat.h"
#include "chat/VelCollegamenti.h"
#include "chat/VelCronologiaChat.h"
#include "chat/matrix/OMatrixClient.h"
#include "core/records/VelServerIrc.h"
#include "platform/VelSegreti.h"

namespace vel {

class VelMatrix : public IVelFonteChat {
 public:
  // Finds an account by id.
  struct StessoId {
    std::string Id;
    bool Vale(const VelAccountMatrix& a) const { return a.Id.value_or("") == Id; }
  };

  static constexpr int kLimiteLinea = 20;
  static constexpr size_t kMessaggiPerVista = 500;

  VelMatrix(std::filesystem::path cartella, std::shared_ptr<IVelSegreti> segreti);
  ~VelMatrix() override;

  // All Matrix traffic of the program goes through this one client (90 s per request).
  net::OClienteHttp Http;
  VelOrologioChat Orologio = AttendiDavvero;    // the loops' retry waits
  OMatrixClient::Pausa Pausa;                   // the clients' waits after 429; none: real
  std::chrono::milliseconds AttesaSync{30000};  // the long poll

  std::vector<VelAccountMatrix> Account() const;
  std::optional<VelAccountMatrix> DaId(const std::string& id) const;
  VelStatoIrc Stato(const std::string& id) const { return collegamenti_.Stato(id); }
  std::shared_ptr<OMatrixClient> ClientDi(const std::string& id) const { return collegamenti_.Client(id); }
  void AvviaTutti();
  void Avvia(const VelAccountMatrix& a);
  void Ferma(const std::string& id) { collegamenti_.Ferma(id); }
  // Stops every loop and waits for them.
  void Dispose() { collegamenti_.FermaTutti(); }

  // None on success, else the sentence to show.
  std::optional<std::string> SalvaAccountAsync(VelAccountMatrix account, const std::optional<std::string>& password,
                                               std::stop_token token);
  void TogliAccountAsync(const std::string& id, std::stop_token token);
  std::optional<std::string> EntraAsync(const std::string& id, const std::string& stanza, std::stop_token token);
  void EsciAsync(const std::string& id, const std::string& stanza, std::stop_token token);
  std::optional<std::string> ScriviAPersonaAsync(const std::string& id, const std::string& utente,
                                                 std::stop_token token);
  std::optional<std::string> ScriviAsync(const std::string& id, const std::string& stanza, const std::string& testo,
                                         std::stop_token token);

  // Applies one sync answer for the account; `iniziale`: the request had no since token, `primo`:
  // the first answer after connecting (both compare messages with the history for repeats).
  void Arrivato(const std::string& id, const std::string& io, const OMatrixSync& s, bool iniziale, bool primo);
  // How a person is shown: display name (with the id when several people share it), else the
  // user name of the id.
  std::string NomeDi(const std::string& utente) const;
  std::filesystem::path FileSince(const std::string& id) const { return cartella_ / (id + ".since"); }
  static std::optional<VelChiaveChat> DaChiave(std::string_view chiave) {
    return VelChiaveChat::Dividi("matrix|", chiave);
  }

  const std::string& Prefisso() const override { return prefisso_; }
  std::vector<VelChat> ComeChat() const override;
  std::vector<VelMessaggioChat> Messaggi(std::string_view chiave) const override;
  void SegnaLetta(std::string_view chiave) override;
  std::optional<std::string> ScriviAsync(std::string_view chiave, std::string_view testo,
                                         std::stop_token token) override;
  VelCronologiaChat& Cronologia() { return cronologia_; }

 private:
  void Scrivi();  // takes m_
  void Avvisa() const;
  std::unique_ptr<OMatrixClient> NuovoClient() const;
  void Sincronizza(OMatrixClient& c, const std::string& id, std::stop_token token);
  std::optional<std::string> LeggiSince(const std::string& id) const;
  // Best effort: the server forgets the token (a device of ours).
  void Congeda(const std::string& server, const std::string& accesso, std::stop_token token) const;
  VelChat Chat(const VelAccountMatrix& a, const std::string& stanza, std::optional<ODataOra> ultima,
               std::string anteprima, int32_t daLeggere) const;
  VelAccountMatrix* Trova(const std::string& id);  // under m_

  const std::string prefisso_ = "matrix|";
  std::filesystem::path cartella_;
  std::shared_ptr<IVelSegreti> segreti_;
  VelCronologiaChat cronologia_;
  mutable std::recursive_mutex m_;
  std::vector<VelAccountMatrix> account_;
  std::map<std::string, std::string> nomiUtenti_;
  std::map<std::string, int> usiNome_;  // display name to how many people hold it
  std::map<std::string, std::vector<std::string>> membri_;
  std::map<std::string, std::string> inviti_;
  VelCollegamenti<OMatrixClient> collegamenti_;
};

}  // namespace vel
