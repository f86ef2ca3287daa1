#pragma once
// Chat carried by e-mail: messages that carry "Chat-Version", or answer one, grouped into
// conversations. Each archived message of the chat folders is classified once (kept in
// "chat.cache" with its record stamp); conversations are read, marked and written to.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/records/VelAccount.h"
#include "core/records/VelChat.h"
#include "core/records/VelInUscita.h"
#include "engine/comune/VelImprontaFile.h"
#include "engine/elenchi/VelViste.h"
#include "engine/messaggi/VelInvio.h"
#include "mailstore/archive/OMailTable.h"
#include "mailstore/mime/OMailMessage.h"

namespace vel {

class VelLetture;
class VelNucleoPosta;
class VelOperazioni;
class VelScrittura;
class VelUscita;

class VelChatPosta {
 public:
  // `letture`: the message as shown, decrypted; `operazioni`: marks messages read; `scrittura`: the
  // Sent folder and whether a draft can go encrypted; `uscita`: the road of every sent mail.
  VelChatPosta(VelNucleoPosta& nucleo, VelLetture& letture, VelOperazioni& operazioni, VelScrittura& scrittura,
               VelUscita& uscita);
  VelChatPosta(const VelChatPosta&) = delete;
  VelChatPosta& operator=(const VelChatPosta&) = delete;

  struct VoceChat {
    std::string Chiave;
    std::string AccountId;
    std::optional<std::string> Gruppo;
    std::optional<std::string> NomeGruppo;
    std::string Altro;  // the other party's address, lower case
    std::string AltroNome;
    std::string Membri;  // groups: the From, To and Cc addresses, lower case, joined by ","
    bool operator==(const VoceChat&) const = default;
  };
  using CoppieChat_t = std::map<std::string, std::vector<std::pair<OMailRecord, VoceChat>>>;
  std::string FileChat() const;
  // Newest first; a started conversation without messages first of all.
  std::vector<VelChat> Chat(std::stop_token token);
  // Oldest first; empty for a key no scan knows.
  std::vector<VelMessaggioChat> MessaggiChat(const std::string& chiave, std::stop_token token);
  void SegnaChatLetta(const std::string& chiave);
  // Throws std::invalid_argument("nessun indirizzo") when no address is left.
  std::string NuovaChat(const std::string& accountId, const std::vector<std::string>& indirizzi,
                        const std::optional<std::string>& nomeGruppo);
  VelRisultatoInvio ScriviInChatAsync(const std::string& chiave, const std::string& testo, std::stop_token token);
  std::optional<VelChat> ChatDi(const std::string& chiave);
  CoppieChat_t MessaggiPerChat(std::stop_token token);
  // Archive folder -> account Id: each enabled account's INBOX, DeltaChat and Sent folders.
  std::map<std::string, std::string> CartelleChat();
  std::optional<VoceChat> RiconosciChat(const OMailRecord& r, const std::string& accountId);
  static std::string NomeBreve(std::string_view da);
  std::string Anteprima(int32_t id);

 private:
  struct VoceCacheChat {
    int64_t Tick = 0;
    std::optional<VoceChat> Voce;
  };
  using CacheChat_t = std::unordered_map<int32_t, VoceCacheChat>;
  CacheChat_t LeggiCacheChat() const;
  void ScriviCacheChat(const CacheChat_t& cache);  // with blocco_ held
  std::unordered_set<std::string> MieiIndirizzi() const;

  VelNucleoPosta& nucleo_;
  VelLetture& letture_;
  VelOperazioni& operazioni_;
  VelScrittura& scrittura_;
  VelUscita& uscita_;
  std::mutex blocco_;
  std::optional<CacheChat_t> cache_;
  VelImprontaFile impronta_;  // of "chat.cache" as last read or written
  std::unordered_set<std::string> idChat_;
  std::map<std::string, VelChat> avviate_;
};

}  // namespace vel
