#pragma once
// One piece of the words' places a phrase is answered from: for the texts of one span [Da, A) of
// the texts' log, per word the messages it is in and its places in each, in blocks of messages
// with a table of them (mapped; a search reads only the blocks it needs). Written once, whole,
// and never changed; the pieces of a log are made and merged by OFrasi. Never trusts a number
// read from its file: the end and the directory are checked on opening, each block as it is read.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/OMappaFile.h"
#include "mailstore/archive/OPostings.h"

namespace vel {

class OPezzoFrasi {
 public:
  // Messages per block of a word's list.
  static constexpr uint32_t kPerBlocco = 64;

  // Where the piece's texts lie in the log, the dictionary's words when it was made, and the
  // check of the log's bytes before A (the log it was made from is still the one it covers).
  struct Intestazione {
    int64_t Da = 0, A = 0;
    uint64_t Parole = 0;
    uint32_t Coda = 0;
  };

  // A word's places in the messages of the piece as the texts come, packed (a few bytes a place
  // where a pair of numbers took eight): per text the id's difference from the last text's, then
  // the places ascending, each the difference from the one before.
  struct Parola {
    uint32_t Numero = 0;
    int32_t ultimo = -1;
    uint32_t ultimoPosto = 0;
    std::string Posti;
    // A place of the word in the text of `id`; a text's places come together and ascending.
    void Metti(int32_t id, uint32_t posto);
  };

  // A piece's file from its words' places, each id's texts once (false when stopped: nothing
  // written). The words and their places are put in order here, a word at a time.
  static bool Scrivi(const std::string& percorso, const Intestazione& t, std::vector<Parola>& parole,
                     std::vector<int32_t> id, std::stop_token token);
  // A piece of the spans of several adjacent pieces, oldest first: an id a later one holds is
  // taken from it alone. False when stopped or a list of theirs is damaged (nothing written).
  static bool Fondi(const std::string& percorso, const std::vector<std::shared_ptr<const OPezzoFrasi>>& pezzi,
                    uint32_t coda, std::stop_token token);
  // The piece of the file, or none when it is not sound or names words past `parole`.
  static std::shared_ptr<OPezzoFrasi> Apri(const std::string& percorso, uint64_t parole);

  const Intestazione& Testa() const { return t_; }
  const std::string& Percorso() const { return percorso_; }
  int32_t IdMinimo() const { return idMin_; }
  // The texts here, and those that hold a word (none when its list is damaged).
  uint64_t Testi() const { return nId_; }
  std::optional<uint32_t> Messaggi(uint32_t parola) const;
  int32_t IdMassimo() const { return idMax_; }
  // The ids in [da, a] whose texts here hold the phrase (word numbers), ascending; false when a list
  // is found damaged (the piece is then Dannato).
  bool Trova(const std::vector<uint32_t>& frase, int32_t da, int32_t a, OIdList& out) const;
  // Whether the text of `id` here holds every phrase; none when a list is found damaged.
  std::optional<bool> Contiene(int32_t id, const std::vector<std::vector<uint32_t>>& frasi) const;
  bool Dannato() const { return dannato_.load(std::memory_order_relaxed); }
  void Danna() const { dannato_.store(true, std::memory_order_relaxed); }

 private:
  struct Lista;
  struct Cursore;
  struct Scrittore;
  std::optional<Lista> ListaDi(uint32_t parola) const;
  bool Id(OIdList& out) const;

  std::string percorso_;
  Intestazione t_;
  OMappaFile mappa_;
  const uint8_t* elenco_ = nullptr;
  uint64_t voci_ = 0;  // directory entries
  const uint8_t* id_ = nullptr;
  uint64_t nId_ = 0, byteId_ = 0;
  int32_t idMin_ = 0, idMax_ = -1;
  mutable std::atomic<bool> dannato_{false};
};

}  // namespace vel
