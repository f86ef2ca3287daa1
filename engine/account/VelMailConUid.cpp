/*
 * Indexes one account's messages by uid and keeps each folder name once: voci_ holds a small
 * number that indexes cartelle_, and numeri_ leads from the name back to it.
 */
#include "engine/account/VelMailConUid.h"

namespace vel {

uint32_t VelMailConUid::NumeroDi(std::string_view cartella) {
  auto [it, nuova] = numeri_.try_emplace(std::string(cartella), uint32_t(cartelle_.size()));
  if (nuova) cartelle_.emplace_back(cartella);
  return it->second;
}

void VelMailConUid::Aggiungi(uint32_t uid, int32_t id, std::string_view cartella) {
  // Tested before NumeroDi runs, so a rejected duplicate does not give its folder a number.
  if (voci_.count(uid)) return;
  voci_.emplace(uid, Voce{id, NumeroDi(cartella)});
}

void VelMailConUid::Metti(uint32_t uid, int32_t id, std::string_view cartella) {
  voci_[uid] = Voce{id, NumeroDi(cartella)};
}

const VelMailConUid::Voce* VelMailConUid::Trova(uint32_t uid) const {
  auto it = voci_.find(uid);
  return it == voci_.end() ? nullptr : &it->second;
}

std::optional<uint32_t> VelMailConUid::Numero(std::string_view cartella) const {
  auto it = numeri_.find(std::string(cartella));
  if (it == numeri_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vel
