#pragma once
// The contact list ("contatti.json"), its merging rules, and the address-completion list built
// from it and from the archive's mail.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/VelAccount.h"
#include "core/records/VelServerNews.h"
#include "engine/comune/VelImprontaFile.h"
#include "engine/contatti/VelContatto.h"
#include "mailstore/mime/OMailAddress.h"

namespace vel {

class VelCautele;
class VelNucleoPosta;
class VelScrittura;

class VelContatti {
 public:
  struct Opzioni {
    // How long a built completion list is used before it is built again.
    std::chrono::seconds DurataRubrica{600};
  };

  // `scrittura`: the account's Sent folder; `cautele`: whether a sender imitates someone known.
  VelContatti(VelNucleoPosta& nucleo, VelScrittura& scrittura, VelCautele& cautele, Opzioni opzioni);
  ~VelContatti();
  VelContatti(const VelContatti&) = delete;
  VelContatti& operator=(const VelContatti&) = delete;

  std::string FileContatti() const;
  // A copy of the contact list (loaded on first use, kept for the run).
  ListVelContattoRubrica Contatti();
  // Merges contacts from an importer or a gatherer; (added, updated). Write failures reach the caller.
  std::pair<int32_t, int32_t> AggiungiContatti(const ListVelContattoRubrica& contatti);
  // One linked book's contacts replaced by these (marked with its Id); the list is saved.
  void SostituisciContattiDi(const std::string& idRubrica, ListVelContattoRubrica contatti);
  // The completion list, most used first; rebuilt when older than DurataRubrica or after a merge.
  std::vector<VelContatto> Rubrica();
  // The entries whose address, a word of whose name, or whose whole name begins with the text.
  std::vector<VelContatto> Suggerimenti(const std::string& testo, int32_t massimo);

 private:
  struct RubricaPronta;
  ListVelContattoRubrica& CaricaContatti();  // with blocco_ held
  void ScriviContatti();                     // with blocco_ held
  std::shared_ptr<const RubricaPronta> RubricaAttuale();
  // The completion list is built again on its next use.
  void Dimentica();

  VelNucleoPosta& nucleo_;
  VelScrittura& scrittura_;
  VelCautele& cautele_;
  const Opzioni opzioni_;
  std::mutex blocco_;
  std::optional<ListVelContattoRubrica> elenco_;
  VelImprontaFile impronta_;  // of "contatti.json" as last read or written
  std::mutex bloccoRubrica_;
  std::shared_ptr<const RubricaPronta> cacheRubrica_;
};

}  // namespace vel
