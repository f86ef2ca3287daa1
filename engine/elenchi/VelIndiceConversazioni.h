#pragma once
// Which messages a conversation may hold, without a walk of the archive: the ids of every record
// by the hash of its base subject and by the hash of its Message-ID, built once from the record
// table at the first question and brought up to date from the table's list of changes at each
// one after. Derived and in memory only. A hash names candidates: the caller checks each against
// its record (a removed or changed record may still be named; a record that matches always is).
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace vel {

class OMailTable;

class VelIndiceConversazioni {
 public:
  explicit VelIndiceConversazioni(const OMailTable& tabella) : tabella_(tabella) {}
  // Ascending and without repeats: the ids named by the base subject `base` (none when empty) or
  // by any of the Message-IDs `messageId`.
  std::vector<int32_t> Candidati(const std::string& base, const std::unordered_set<std::string>& messageId);
  // For measures: the entries held and the bytes they take.
  size_t Voci();
  size_t Byte();

 private:
  struct Chiavi {
    std::vector<uint64_t> Tutte;  // (hash << 32) | id, sorted
    std::vector<uint64_t> Nuove;  // since the last merge, sorted
    void Metti(uint64_t v);
    void Unisci();
    void Raccogli(uint32_t hash, std::vector<int32_t>& out) const;
  };
  void Costruisci();
  void Aggiorna();
  void Aggiungi(int32_t id, const std::string& oggetto, const std::string& messageId);
  const OMailTable& tabella_;
  std::mutex m_;
  bool pronto_ = false;
  uint64_t versione_ = 0;
  Chiavi oggetti_, messaggi_;
};

}  // namespace vel
