#pragma once
// Local archives (top-level folders no account owns), emptying Trash and Junk folders, the
// Message-IDs importers skip, and the export of everything while the engine is quiet. Never
// touches a folder of an account's own when it removes an archive.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "maintenance/VelBackup.h"

namespace vel {

class VelAlberoCartelle;
class VelNucleoPosta;
class VelOperazioni;
class VelSincronizzazione;

class VelArchiviLocali {
 public:
  // `sincronizzazione`: an archive goes while no cycle runs; `operazioni`: emptying deletes for good.
  VelArchiviLocali(VelNucleoPosta& nucleo, VelAlberoCartelle& albero, VelSincronizzazione& sincronizzazione,
                   VelOperazioni& operazioni);
  VelArchiviLocali(const VelArchiviLocali&) = delete;
  VelArchiviLocali& operator=(const VelArchiviLocali&) = delete;

  // A top-level folder no account owns; never a name beginning with ".".
  bool ArchivioLocale(std::string_view radice) const;
  int32_t MailInArchivioLocale(const std::string& radice);
  // The number of messages removed, or -1 when the name is no local archive.
  int32_t RimuoviArchivioLocaleAsync(const std::string& radice, std::stop_token token);
  // What filled a local archive of that name (compared without regard to case) forgets it when
  // the archive goes: importers and readers register here.
  void RegistraDimentica(const std::string& nome, std::function<void()> dimentica);
  // 0: may not be emptied; 1: a Trash folder; 2: a Junk folder.
  int32_t Svuotabile(const std::string& chiave);
  std::optional<std::string> UsoArchivioLocale(const std::string& chiave);
  int32_t MailDirette(const std::string& chiave);
  // Deletes the folder's own messages for good (not its subfolders'); drops the undo.
  int32_t SvuotaCartella(const std::string& chiave);
  std::unordered_set<std::string> MessageIdPresenti();
  static std::string NormalizzaMessageId(std::string_view id);
  // Waits for the engine lock (the token ends the wait), saves the index, writes the backup.
  VelInfoBackup EsportaTuttoAsync(const std::string& destinazione, const VelPercorsiBackup& percorsi,
                                  const VelBackup::Progresso& progresso, std::stop_token token);

 private:
  VelNucleoPosta& nucleo_;
  VelAlberoCartelle& albero_;
  VelSincronizzazione& sincronizzazione_;
  VelOperazioni& operazioni_;
  std::mutex bloccoDimentica_;
  std::map<std::string, std::function<void()>> dimentica_;
};

}  // namespace vel
