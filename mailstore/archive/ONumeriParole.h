#pragma once
// Words numbered by position (the n-th word written is number n), looked up in an open-addressing
// table: eight bytes a slot stay in cache, where a node map costs a miss a lookup.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

class ONumeriParole {
 public:
  std::optional<uint32_t> Trova(std::string_view parola) const;
  // The word's number, appending it when new.
  std::pair<uint32_t, bool> Ottieni(std::string_view parola);
  // Appends the word at the next number even when known (a reread log); the later number wins.
  void Accoda(std::string_view parola);
  // Numbers handed out so far.
  size_t Conteggio() const { return parole_.size(); }
  // Forgets every number from n on.
  void Tronca(size_t n);
  void Svuota();

 private:
  static uint64_t Hash(std::string_view t);
  size_t Posto(std::string_view t, uint64_t h) const;
  void Metti(size_t posto, uint64_t h, uint32_t numero);
  std::vector<uint64_t> posti_ = std::vector<uint64_t>(1024);  // (upper hash bits << 32) | (number + 1)
  size_t occupati_ = 0;
  std::vector<std::string> parole_;
};

}  // namespace vel
