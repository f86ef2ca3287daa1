#pragma once
// The archive's action queue as one message operation sees it: read once (only when a message
// without uid needs it), changed in memory, written back in one step.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mailstore/archive/OMailAzioni.h"

namespace vel {

class VelCodaAzioni {
 public:
  explicit VelCodaAzioni(OMailAzioni& azioni) : azioni_(azioni) {}
  // The last pending move of message `id` into `cartella` not yet withdrawn.
  std::optional<OMailAzione> MossaVerso(int32_t id, const std::string& cartella);
  // Withdraws that move (the one MossaVerso returned last for `id`).
  void Ritira(int32_t id, const std::string& cartella);
  // Actions still waiting for the uid of `id` in `da` now wait in `a` (with `uid` when known).
  void Riporta(int32_t id, const std::string& da, const std::string& a, uint32_t uid);
  // Withdraws every action still waiting for the uid of `id` in `cartella`.
  void RitiraAttese(int32_t id, const std::string& cartella);
  void Aggiungi(OMailAzione a) { nuove_.push_back(std::move(a)); }
  // Withdrawals first, then the new actions, in the order they came.
  void Scrivi();
  // Hands the changes over instead of writing them.
  void Consegna(std::vector<OMailAzione>& nuove, std::vector<OMailAzione>& ritirate);

 private:
  void Carica();
  std::optional<size_t> Indice(int32_t id, const std::string& cartella);
  template <typename F>
  void Attese(int32_t id, const std::string& cartella, F&& f);
  OMailAzioni& azioni_;
  bool caricata_ = false;
  std::vector<OMailAzione> tutte_;
  std::vector<bool> ritirata_;
  std::unordered_map<int32_t, std::vector<size_t>> perId_;
  std::vector<OMailAzione> nuove_, ritirate_;
};

}  // namespace vel
