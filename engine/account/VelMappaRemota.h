#pragma once
// The pairing of a JMAP or Graph account's message ids with the archive's 32-bit uids, kept in a
// line file beside the archive. A uid is never given twice in the life of the file: the header
// keeps the highest one ever given, also after its pair went.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/account/VelMappeRemote.h"

namespace vel {

class VelMappeRemote::MappaRemota {
 public:
  // Loads the file (a missing one gives an empty map); uids start above `minimo` whatever the
  // file says, so a lost file never pairs a new message with a uid an archived one still holds.
  explicit MappaRemota(std::string percorso, uint32_t minimo = 0);

  std::optional<uint32_t> Uid(const std::string& id) const;
  std::optional<std::string> Id(uint32_t uid) const;
  // Throws OArchivioException when the uids are used up, or for an id no line can hold.
  uint32_t Nuovo(const std::string& id);
  void Imposta(uint32_t uid, const std::string& id);
  void Togli(uint32_t uid);
  // Writes the file when something changed; a failed write keeps the change to write next time.
  void Salva();

  const std::string& Percorso() const { return percorso_; }
  uint32_t Prossimo() const;
  size_t Dimensione() const;
  // An id that stands on one line of the map files unchanged.
  static bool Registrabile(std::string_view id);

 private:
  std::string percorso_;
  mutable std::mutex lock_;
  std::unordered_map<uint32_t, std::string> perUid_;
  std::unordered_map<std::string, uint32_t> perId_;
  uint64_t prossimo_ = 1;  // 2^32 once every uid was given
  bool cambiata_ = false;
};

// The server folders of a remote account and their archive folders (and Graph delta links).
class VelMappeRemote::CartelleRemote {
 public:
  struct Voce {
    std::string Relativo;
    std::optional<std::string> Link;
    bool operator==(const Voce&) const = default;
  };
  explicit CartelleRemote(std::string percorso);

  std::optional<std::string> Link(const std::string& id) const;
  std::optional<std::string> IdDi(const std::string& relativo) const;
  void Rinomina(const std::string& vecchio, const std::string& nuovo);
  void Salva() const;

  std::string Percorso;
  // Remote folder id -> entry, in file order on load.
  std::map<std::string, Voce> Voci;
};

struct VelMappeRemote::CartellaRemota {
  std::string Id;
  std::string Nome;
  std::optional<std::string> PadreId;
  std::optional<std::string> Uso;
  bool operator==(const CartellaRemota&) const = default;
};

struct VelMappeRemote::CartellaLocale {
  std::string Id;
  std::string Relativo;
  std::vector<std::string> Livelli;
  bool operator==(const CartellaLocale&) const = default;
};

}  // namespace vel
