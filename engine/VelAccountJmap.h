#pragma once
// JMAP accounts: the session, the synchronisation of the whole account (changes since the saved
// state, or a full listing), the account check, sending and drafts kept on the server.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/VelAccount.h"
#include "mailstore/archive/OMailFlags.h"
#include "protocols/jmap/OJmapClient.h"
#include "protocols/net/OClienteHttp.h"

namespace vel {

class VelAlberoCartelle;
class VelAzioniRemote;
class VelConnessioni;
class VelMappeRemote;
class VelNucleoPosta;

class VelAccountJmap {
 public:
  // What a JMAP synchronisation uses of the parts the owner still holds.
  struct Servizi {
    // Sets or clears the account's problem; the account state owns it.
    std::function<void(const VelAccount& account, const std::optional<std::string>& testo)> SegnaProblema;
  };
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
  static constexpr ParolaChiave ParoleChiave[] = {{"$seen", OMailFlags::Letto},
                                                  {"$flagged", OMailFlags::Contrassegnato},
                                                  {"$answered", OMailFlags::Risposto},
                                                  {"$forwarded", OMailFlags::Inoltrato},
                                                  {"$draft", OMailFlags::Bozza}};

  VelAccountJmap(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelAlberoCartelle& albero, VelMappeRemote& mappe,
                 VelAzioniRemote& azioni, Servizi servizi);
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

 private:
  VelNucleoPosta& nucleo_;
  VelConnessioni& connessioni_;
  VelAlberoCartelle& albero_;
  VelMappeRemote& mappe_;
  VelAzioniRemote& azioni_;
  const Servizi servizi_;
};

}  // namespace vel
