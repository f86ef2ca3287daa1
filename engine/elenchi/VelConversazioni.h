#pragma once
// Conversations: a thread root per message from its own headers (kept in "fili.cache"), folder
// rows grouped by root, and the wider conversation that follows Message-ID links.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/elenchi/VelIndiceConversazioni.h"
#include "engine/elenchi/VelViste.h"

namespace vel {

class VelNucleoPosta;

class VelConversazioni {
 public:
  explicit VelConversazioni(VelNucleoPosta& nucleo) : nucleo_(nucleo) {}
  VelConversazioni(const VelConversazioni&) = delete;
  VelConversazioni& operator=(const VelConversazioni&) = delete;

  // Reply and forward prefixes, compared without regard to case.
  static const std::vector<std::string> PrefissiRisposta;
  // The subject without reply prefixes and short list tags, in lower case.
  static std::string OggettoBase(std::string_view oggetto);
  // In-Reply-To, then every References entry; empty when the message cannot be read.
  std::vector<std::string> Riferimenti(int32_t id);
  void AggiungiRiferimenti(int32_t id, std::unordered_set<std::string>& noti);
  // The messages anywhere in the archive linked to this one by Message-ID, oldest first.
  std::vector<VelVoceConversazione> Conversazione(int32_t id, std::stop_token token);
  // What Conversazione looks its candidates up in: made at the first use, built from the table at
  // the first question.
  VelIndiceConversazioni& IndiceConversazioni();
  // A folder's rows (newest first), one per conversation (NelFilo: how many messages it stands for).
  std::vector<RigaMessaggio> PerFilo(std::vector<RigaMessaggio> righe);
  // The message and the others of its conversation in the same folder.
  std::vector<int32_t> MailDelFilo(int32_t id);
  // (found, the highest id bearing that Message-ID)
  std::pair<bool, int32_t> IdDaMessageId(std::string_view messageId);
  std::string FileFili() const;
  // Undated first.
  static bool PiuVecchiaPrima(const VelVoceConversazione& a, const VelVoceConversazione& b);

 private:
  // With blocco_ held: the cached root, else the one read from the headers (`nuove` counts those).
  std::string RadiceFilo(int32_t id, int32_t& nuove);
  void LeggiFili();
  void ScriviFili();

  VelNucleoPosta& nucleo_;
  std::mutex blocco_;
  std::optional<std::map<int32_t, std::string>> fili_;
  std::once_flag unIndice_;
  std::unique_ptr<VelIndiceConversazioni> indice_;
};

}  // namespace vel
