#pragma once
// One account's archived mail that carries a uid, by uid: each message's id and folder only, so
// that a synchronisation of a large account holds a few bytes per message, not its records.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vel {

class VelMailConUid {
 public:
  struct Voce {
    int32_t Id = 0;
    uint32_t Cartella = 0;  // a number of this set: see Cartella()
  };
  // The first message met under `uid` stays (as a map's emplace).
  void Aggiungi(uint32_t uid, int32_t id, std::string_view cartella);
  // `uid` now names this message, wherever it was.
  void Metti(uint32_t uid, int32_t id, std::string_view cartella);
  const Voce* Trova(uint32_t uid) const;
  const std::string& Cartella(const Voce& v) const { return cartelle_[v.Cartella]; }
  // The number of a folder, when one of the messages is in it.
  std::optional<uint32_t> Numero(std::string_view cartella) const;
  const std::unordered_map<uint32_t, Voce>& Voci() const { return voci_; }
  size_t size() const { return voci_.size(); }

 private:
  uint32_t NumeroDi(std::string_view cartella);
  std::unordered_map<uint32_t, Voce> voci_;
  std::vector<std::string> cartelle_;
  std::unordered_map<std::string, uint32_t> numeri_;
};

}  // namespace vel
