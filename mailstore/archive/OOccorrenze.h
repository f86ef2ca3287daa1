#pragma once
// Where each word stands in each message's words, by word number: a phrase is answered from the
// places of its words, no text read. "occorrenze.dat" holds, for every word, the messages it is in
// and its places in each, in blocks of messages (mapped; a search reads only the blocks it needs);
// the texts registered since it was made are kept in memory and read again from the texts' log at
// the next opening. It is made from the texts' log in passes, each holding a share of the words in
// memory, beside the searches; until it is there (an older archive, a damaged file) the texts
// answer. Never trusts a number read from its file. Its state is guarded by the owner's lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/OMappaFile.h"
#include "mailstore/archive/OPostings.h"

namespace vel {

class OAppendLog;

class OOccorrenze {
 public:
  explicit OOccorrenze(std::string percorso);

  // The ids a search can answer from here, as bits (and the far ids beside them).
  struct Coperti {
    std::vector<uint64_t> bit;
    std::unordered_set<int32_t> lontani;
    bool Ha(int32_t id) const {
      if (id >= 0 && size_t(id) >> 6 < bit.size()) return bit[size_t(id) >> 6] >> (id & 63) & 1;
      return !lontani.empty() && lontani.count(id);
    }
    void Metti(int32_t id);
    void Togli(int32_t id);
    size_t Quanti() const;
  };

  // The file as it is (none, or not sound: nothing is answered until it is made again), and the
  // texts of the log past what it covers added as if registered. `conosce` says whether the owner
  // still holds a message's text (one it forgot is answered by the owner's own check).
  void Carica(const OAppendLog& testi, uint64_t parole, const std::function<bool(int32_t)>& conosce);
  // A text written to the log at `pos` (word numbers); the latest of an id is what it holds. Kept
  // only while searches are answered here or the file is being made.
  void Aggiungi(int32_t id, int64_t pos, const std::vector<uint32_t>& sequenza);
  // The same from the text's frame body in the log, its numbers below `parole`.
  void AggiungiTesto(int64_t pos, std::string_view corpo, uint64_t parole);
  // A making of the file starts (what is registered meanwhile is kept for it), or ended without
  // one; after one that failed nothing is answered here.
  void InizioCostruzione() { inCostruzione_ = true; }
  void FineCostruzione(bool fallita);
  // Whether searches are answered here.
  bool Pronto() const { return pronto_; }
  // The covered ids in [da, a] holding every phrase (word numbers), ascending; none when a list
  // of the file is found damaged (the file is then dropped and made again).
  std::optional<OIdList> Trova(const std::vector<std::vector<uint32_t>>& frasi, int32_t da = INT32_MIN,
                               int32_t a = INT32_MAX) const;
  // The same for one message: none when it is not covered or a list is found damaged.
  std::optional<bool> Contiene(int32_t id, const std::vector<std::vector<uint32_t>>& frasi) const;
  const Coperti& Copertura() const { return coperti_; }
  // Whether the file is due to be made (again): missing, damaged, or the texts kept in memory past
  // their bound.
  bool DaCostruire() const { return !Spente && (!pronto_ || dannato_.load() || delta_.parole.size() > TettoDelta); }
  void Svuota();

  // The file's contents from the texts' log up to `fino`, `parole` words then, written beside
  // the owner (no lock held: the log is only appended to). False when stopped or the texts are not
  // sound; throws when the file cannot be written.
  bool Costruisci(const OAppendLog& testi, int64_t fino, uint64_t parole, std::stop_token token) const;
  // The file just made taken in place of the old one: the texts it covers dropped from memory.
  void Adotta(int64_t fino, uint64_t parole, const std::function<bool(int32_t)>& conosce);

  // The word places held in memory before the file is made again, and the memory the making holds
  // at most (a word's own places excepted). Tests lower them.
  static inline size_t TettoDelta = size_t(4) << 20;
  static inline size_t MemoriaCostruzione = size_t(96) << 20;
  // Called as a making starts, on its thread; tests hold it there.
  static inline std::function<void()> AllaCostruzione;
  // Never made nor read: phrases answered by the texts (benchmarks compare the two).
  static inline bool Spente = false;
  // Threads a search of a long list walks it on, a piece of this many blocks at a time. Tests
  // lower the pieces.
  static inline size_t FiliRicerca = 4;
  static inline uint32_t BlocchiPerPezzo = 256;
  // Messages per block of a word's list.
  static constexpr uint32_t kPerBlocco = 64;

 private:
  struct Fine;
  struct Lista;
  struct Cursore;
  bool Mappa(uint64_t parole);
  // The covered ids the owner no longer holds a text of are left to its own check.
  void Dimentica(const std::function<bool(int32_t)>& conosce);
  void Rilascia();
  // The texts kept in memory: each id's latest, its words in `parole`.
  struct Delta {
    struct Voce {
      int32_t id;
      int64_t pos;
      size_t inizio;
      uint32_t n;
    };
    std::vector<Voce> voci;
    std::vector<uint32_t> parole;
    std::unordered_map<int32_t, size_t> ultima;
    void Svuota() { *this = Delta{}; }
  };
  std::optional<Lista> ListaDi(uint32_t parola) const;
  bool FraseNelFile(const std::vector<uint32_t>& frase, int32_t da, int32_t a, OIdList& out) const;

  std::string percorso_, pNuovo_;
  OMappaFile mappa_;
  uint64_t paroleFile_ = 0;  // directory entries
  const uint8_t* elenco_ = nullptr;
  int64_t coperto_ = 0;
  uint32_t codaFile_ = 0;
  bool pronto_ = false;
  bool inCostruzione_ = false;
  mutable std::atomic<bool> dannato_{false};
  Coperti coperti_;
  Delta delta_;
};

}  // namespace vel
