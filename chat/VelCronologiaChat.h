#pragma once
// The chat history of one engine: one append-only text file per conversation, read back from its
// end, with unread counters kept in memory. Shared by every chat engine; never deletes history.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chat/VelChiaveChat.h"
#include "chat/VelConversazioneSalvata.h"
#include "core/ODataOra.h"
#include "core/OTesto.h"
#include "core/records/VelChat.h"

namespace vel {

class VelCronologiaChat {
 public:
  // Creates the folder when it is missing.
  explicit VelCronologiaChat(std::filesystem::path radice);

  // Appends one line; `daLeggere` adds one to the conversation's unread counter. An account id
  // that cannot be a folder name is logged and nothing is written. I/O failures are thrown.
  void Aggiungi(std::string_view account, std::string_view conversazione, ODataOra ora, std::string_view mittente,
                bool mio, std::string_view testo, bool daLeggere);
  // Whether the last 200 lines already hold this message (time to the second, sender, text).
  bool Contiene(std::string_view account, std::string_view conversazione, ODataOra ora, std::string_view mittente,
                std::string_view testo) const;
  // The last `quante` raw lines, oldest first; empty when the file does not exist.
  std::vector<std::string> Righe(std::string_view account, std::string_view conversazione, size_t quante) const;
  // The readable messages among the last `quante` lines, oldest first.
  std::vector<VelMessaggioChat> Messaggi(std::string_view account, std::string_view conversazione, size_t quante) const;
  // One entry per open conversation of the account, in the order the folder lists them.
  std::vector<VelConversazioneSalvata> Conversazioni(std::string_view account) const;
  int32_t DaLeggere(std::string_view account, std::string_view conversazione) const;
  bool SegnaLetta(std::string_view account, std::string_view conversazione);
  // The same two by a chat source's conversation key; nothing for a key without that prefix.
  std::vector<VelMessaggioChat> MessaggiDi(std::string_view prefisso, std::string_view chiave, size_t quante) const;
  bool SegnaLettaDi(std::string_view prefisso, std::string_view chiave);
  // The account's saved conversations by name, compared without regard to case.
  std::map<std::string, VelConversazioneSalvata, testo::MinoreIgnoraCase> PerNome(std::string_view account) const;
  // Drops the counter and sets the file aside as closed; earlier closed files are kept.
  void Chiudi(std::string_view account, std::string_view conversazione);

  static std::string Anteprima(const std::optional<VelMessaggioChat>& messaggio);
  static std::string Chiave(std::string_view account, std::string_view conversazione);
  std::filesystem::path File(std::string_view account, std::string_view conversazione) const;
  const std::filesystem::path& Radice() const { return radice_; }

  // The file name of a conversation: lower case, percent-encoded, ".log"; a name too long for the
  // file system becomes a hash, its identifier kept beside it in a ".nome" file.
  static std::string NomeFile(std::string_view conversazione);
  // Account ids are folder names: [A-Za-z0-9_-], 1 to 64 characters.
  static bool AccountValido(std::string_view account);
  // One stored line, and one line read back (none when it is not readable).
  static std::string Riga(ODataOra ora, std::string_view mittente, bool mio, std::string_view testo);
  static std::optional<VelMessaggioChat> Leggi(std::string_view riga);

 private:
  std::vector<std::string> Coda(const std::filesystem::path& file, size_t quante) const;

  std::filesystem::path radice_;
  mutable std::mutex m_;
  std::map<std::string, int32_t, std::less<>> contatori_;
  std::set<std::string, std::less<>> cartelle_;  // account folders known to exist
  // The size of each file after our last append: at that size it ends with a line feed.
  std::map<std::string, int64_t, std::less<>> integri_;
};

}  // namespace vel
