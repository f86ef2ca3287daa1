#pragma once
// JMAP accounts: the session, the synchronisation of the whole account (changes since the saved
// state, or a full listing), the account check, sending and drafts kept on the server.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/VelAccount.h"
#include "engine/account/VelAccountRemoto.h"
#include "engine/account/VelAzioniRemote.h"
#include "mailstore/archive/OMailFlags.h"
#include "protocols/jmap/OJmapClient.h"
#include "protocols/net/OClienteHttp.h"

namespace vel {

class VelAlberoCartelle;
class VelConnessioni;
class VelMappeRemote;
class VelNucleoPosta;
class VelStatoAccount;

class VelAccountJmap : public VelAccountRemoto {
 public:
  // One JMAP session: the client over an HTTP client that checks the account's certificate.
  struct SessioneJmap {
    net::OClienteHttp Http;
    OJmapClient Client{Http};
  };
  // The flag bits that JMAP carries as keywords.
  struct ParolaChiave {
    const char* Parola;
    OMailFlags Bit;
  };
  static constexpr ParolaChiave kParoleChiave[] = {{"$seen", OMailFlags::Letto},
                                                   {"$flagged", OMailFlags::Contrassegnato},
                                                   {"$answered", OMailFlags::Risposto},
                                                   {"$forwarded", OMailFlags::Inoltrato},
                                                   {"$draft", OMailFlags::Bozza}};

  VelAccountJmap(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelAlberoCartelle& albero, VelMappeRemote& mappe,
                 VelAzioniRemote& azioni, VelStatoAccount& stato);
  VelAccountJmap(const VelAccountJmap&) = delete;
  VelAccountJmap& operator=(const VelAccountJmap&) = delete;

  std::string FileStatoJmap(const VelAccount& account) const;
  static std::pair<std::vector<std::string>, OMailFlags> DaParoleChiave(const std::vector<std::string>& parole);
  std::unique_ptr<SessioneJmap> NuovoJmapAsync(const VelAccount& account, const std::string& segreto,
                                               std::stop_token token);
  void SincronizzaJmapAsync(const VelAccount& account, const std::string& segreto, std::stop_token token);
  std::optional<std::string> VerificaJmapAsync(const VelAccount& account, const std::string& segreto,
                                               std::stop_token token);
  // The mailbox of a special use: the account's chosen folder when the folder map pairs it, else
  // the first mailbox whose role gives the use.
  std::optional<std::string> CasellaJmapAsync(const VelAccount& account, OJmapClient& client, const std::string& uso,
                                              std::stop_token token);
  // Failures come as the send path reads them: OSmtpException 554 or 535, else a network error.
  void SpedisciJmapAsync(const VelAccount& account, const std::string& segreto, const std::string& mittente,
                         const std::vector<std::string>& destinatari, std::string_view messaggio,
                         std::stop_token token);
  // The uid the draft got, 0 when it stays only local.
  uint32_t BozzaJmapAsync(const VelAccount& account, const std::string& segreto, std::string_view messaggio,
                          std::stop_token token);
  // The queued changes' executor over a new session of the account.
  class Remota;
  std::unique_ptr<VelAzioniRemote::IPostaRemota> RemotaAsync(const VelAccount& account, const std::string& segreto,
                                                             std::stop_token token) override;

  // ---- the account's back-end ----
  void SincronizzaAsync(const VelAccount& account, const std::string& segreto,
                        const std::optional<std::string>& cartella, std::stop_token token) override;
  std::optional<std::string> VerificaAsync(const VelAccount& account, const std::string& segreto,
                                           std::stop_token token) override;
  uint32_t BozzaAsync(const VelAccount& account, const std::string& segreto, std::string_view byte,
                      const CartellaBozze& bozze, std::stop_token token) override;
  void SpedisciAsync(const VelAccount& account, const std::string& segreto, const std::string& mittente,
                     const std::vector<std::string>& destinatari, std::string_view byte,
                     std::stop_token token) override;
  bool CcnNelMessaggio() const override { return false; }
  bool AccessoGraph() const override { return false; }
  std::string Server(const VelAccount& account) const override { return account.ServerImap.value_or(""); }
  std::string PrefissoMappe() const override { return "jmap-"; }

 private:
  VelNucleoPosta& nucleo_;
  VelConnessioni& connessioni_;
  VelAlberoCartelle& albero_;
  VelMappeRemote& mappe_;
  VelStatoAccount& stato_;
};

class VelAccountJmap::Remota : public VelAzioniRemote::IPostaRemota {
 public:
  explicit Remota(std::unique_ptr<SessioneJmap> sessione) : sessione_(std::move(sessione)) {}
  OJmapClient& Client() { return sessione_->Client; }
  std::string Nome() const override { return "JMAP"; }
  void SegnaAsync(const std::string& id, OMailFlags maschera, bool imposta, std::stop_token token) override;
  std::string SpostaAsync(const std::string& id, const std::string& cartella, std::stop_token token) override;
  void EliminaAsync(const std::string& id, std::stop_token token) override;
  void EtichettaAsync(const std::string& id, const std::string& etichetta, bool aggiungi,
                      const std::vector<std::string>& attuali, std::stop_token token) override;
  std::string CreaCartellaAsync(const std::optional<std::string>& padre, const std::string& nome,
                                std::stop_token token) override;
  void RinominaCartellaAsync(const std::string& id, const std::string& nome, std::stop_token token) override;
  void EliminaCartellaAsync(const std::string& id, std::stop_token token) override;
  bool Scartata(const std::exception_ptr& errore) const override;

 private:
  std::unique_ptr<SessioneJmap> sessione_;
};

}  // namespace vel
