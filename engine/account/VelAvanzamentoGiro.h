#pragma once
// The running cycle's progress, summed over every folder of every account in the pass. A
// folder's done count never goes back (a late report from another connection is ignored).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace vel {

class VelAvanzamentoGiro {
 public:
  using Somme = std::pair<int32_t, int32_t>;  // done, total

  void Azzera();
  // Key: account id + "\n" + folder.
  Somme Aggiorna(const std::string& chiave, int32_t fatti, int32_t totale);
  Somme TogliAccount(const std::string& id);
  Somme Somma() const;

 private:
  Somme SommaLocked() const;
  mutable std::mutex m_;
  std::map<std::string, Somme> voci_;
};

}  // namespace vel
