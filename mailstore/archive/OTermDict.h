#pragma once
// The term dictionary: folded terms numbered in order of first sight, kept in "termini.log".
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/OAppendLog.h"

namespace vel {

class OTermDict {
 public:
  explicit OTermDict(std::string percorso);
  ~OTermDict();
  OTermDict(const OTermDict&) = delete;
  OTermDict& operator=(const OTermDict&) = delete;

  std::optional<uint32_t> Trova(const std::string& termine);
  uint32_t Ottieni(const std::string& termine);
  // Ottieni of each term in turn (known ones under a shared lock, new ones then under one lock);
  // ids[i] is the id of *termini[i]. `hash`, when given, holds Hash of each term.
  void Ottieni(const std::vector<const std::string*>& termini, std::vector<uint32_t>& ids,
               const std::vector<uint64_t>* hash = nullptr);
  void Scarica();
  std::vector<uint32_t> ConPrefisso(const std::string& prefisso, size_t massimo);
  void Svuota();
  void Dispose();
  size_t Conteggio();
  static constexpr uint32_t kMassimo = 1073741823u;
  static uint64_t Hash(std::string_view t);

 private:
  void ScriviBuffer();
  uint32_t OttieniBloccato(const std::string& termine, uint64_t h);
  std::string percorso_;
  std::shared_mutex m_;
  std::unique_ptr<OAppendLog> log_;
  // Open-addressing table over termini_: each slot is (upper hash bits << 32) | (id + 1), 0 when
  // free. Eight bytes a slot keep the whole table in cache, where a node map is a miss a lookup.
  std::vector<uint64_t> posti_ = std::vector<uint64_t>(1024);
  size_t occupati_ = 0;
  size_t Posto(std::string_view t, uint64_t h) const;
  void Metti(size_t posto, uint64_t h, uint32_t id);
  std::vector<std::string> termini_;
  std::string buffer_;
  bool aggiunti_ = false;
  // Term ids in the order of their terms, for prefix ranges: the terms themselves stay in termini_.
  std::vector<uint32_t> ordinati_;
  bool ordinatiValidi_ = false;
  void Ordina();
};

}  // namespace vel
