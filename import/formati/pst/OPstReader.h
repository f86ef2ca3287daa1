#pragma once
// The messaging layer of an Outlook data file: the folder tree, the top of the user's folders,
// the messages of a folder, one message with recipients and attachments, numeric named
// properties. Damage confined to one folder's table, one property, one attachment or one
// embedded message leaves that piece out. One reader is used by one thread at a time.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/OHex.h"
#include "import/formati/pst/OPstCartella.h"
#include "import/formati/pst/OPstFile.h"
#include "import/formati/pst/OPstMessaggio.h"

namespace vel {

class OPstReader {
 public:
  static constexpr uint32_t kNidRadice = 0x122, kNidArchivio = 0x21, kNidNomi = 0x61;
  static const OGuid PsMapi, PsPublicStrings;

  explicit OPstReader(std::unique_ptr<OPstFile> file);

  OPstFile& File() const { return *file_; }
  // The root folder with the whole tree below it.
  std::unique_ptr<OPstCartella> Cartelle();
  // One folder without children, or none.
  std::unique_ptr<OPstCartella> Cartella(uint32_t nid, const OPstCartella* padre);
  const OPstCartella* CartellaUtente(const OPstCartella& radice);
  std::vector<uint32_t> Messaggi(const OPstCartella& cartella);
  std::optional<OPstMessaggio> Messaggio(uint32_t nid);
  std::optional<uint16_t> IdConNome(const OGuid& guid, uint32_t dispid);
  void Dispose() { file_->Dispose(); }

 private:
  void Figli(OPstCartella& c, int profondita, std::unordered_set<uint32_t>& visti);
  OPstMessaggio LeggiMessaggio(OPstNodoDati& nodo, int profondita);

  std::unique_ptr<OPstFile> file_;
  std::optional<std::map<std::pair<std::array<uint8_t, 16>, uint32_t>, uint16_t>> nomi_;
};

}  // namespace vel
