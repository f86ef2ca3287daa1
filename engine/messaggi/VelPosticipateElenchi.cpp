// Snoozed mail as lists and searches see it: hidden from its folder, listed under its own node.
#include <algorithm>
#include <filesystem>

#include "core/ONumeri.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelFileElenco.h"
#include "engine/messaggi/VelPosticipate.h"

namespace vel {

namespace fs = std::filesystem;

std::string VelPosticipate::FilePosticipate() const {
  return (fs::path(nucleo_.Archivio().Radice()) / ".omail" / "posticipate.json").string();
}

DictionaryStringVelPosticipata& VelPosticipate::Mappa() {
  if (!mappa_)
    mappa_ = LeggiElenco<DictionaryStringVelPosticipata>(FilePosticipate()).value_or(DictionaryStringVelPosticipata{});
  return *mappa_;
}

std::unordered_set<int32_t> VelPosticipate::IdPosticipati() {
  std::unordered_set<int32_t> out;
  std::lock_guard g(blocco_);
  for (const auto& [k, v] : Mappa())
    if (auto id = numeri::LeggiInt32(k)) out.insert(*id);
  return out;
}

bool VelPosticipate::Posticipata(int32_t id) {
  std::lock_guard g(blocco_);
  return Mappa().Contiene(std::to_string(id));
}

bool VelPosticipate::Visibile(const OMailRecord& r) { return !Posticipata(r.Id); }

int32_t VelPosticipate::QuantePosticipate() {
  std::lock_guard g(blocco_);
  return int32_t(Mappa().size());
}

std::vector<RigaMessaggio> VelPosticipate::MessaggiPosticipati() {
  std::vector<std::pair<OMailRecord, ODataOra>> coppie;
  {
    std::lock_guard g(blocco_);
    for (const auto& [k, v] : Mappa()) {
      auto id = numeri::LeggiInt32(k);
      if (!id) continue;
      if (auto r = nucleo_.Archivio().Tabella().Trova(*id)) coppie.emplace_back(std::move(*r), v.Fino);
    }
  }
  std::stable_sort(coppie.begin(), coppie.end(), PrimaChiTorna);
  std::vector<RigaMessaggio> out;
  out.reserve(coppie.size());
  for (const auto& [r, fino] : coppie) out.push_back(RigaMessaggio::DaRecord(r));
  return out;
}

}  // namespace vel
