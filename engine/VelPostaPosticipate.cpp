// Snoozed mail as lists and searches see it: hidden from its folder, listed under its own node.
#include <algorithm>
#include <filesystem>

#include "core/OLog.h"
#include "core/ONumeri.h"
#include "core/VelLog.h"
#include "engine/VelFileElenco.h"
#include "engine/VelPosta.h"

namespace vel {

namespace fs = std::filesystem;

std::string VelPosta::FilePosticipate() const {
  return (fs::path(archivio_->Radice()) / ".omail" / "posticipate.json").string();
}

DictionaryStringVelPosticipata& VelPosta::Posticipate() {
  if (!mappaPosticipate_)
    mappaPosticipate_ = LeggiElenco<DictionaryStringVelPosticipata>(FilePosticipate()).value_or(DictionaryStringVelPosticipata{});
  return *mappaPosticipate_;
}

std::unordered_set<int32_t> VelPosta::IdPosticipati() {
  std::unordered_set<int32_t> out;
  std::lock_guard g(bloccoPosticipate_);
  for (const auto& [k, v] : Posticipate())
    if (auto id = numeri::LeggiInt32(k)) out.insert(*id);
  return out;
}

bool VelPosta::Posticipata(int32_t id) {
  std::lock_guard g(bloccoPosticipate_);
  return Posticipate().Contiene(std::to_string(id));
}

bool VelPosta::Visibile(const OMailRecord& r) { return !Posticipata(r.Id); }

int32_t VelPosta::QuantePosticipate() {
  std::lock_guard g(bloccoPosticipate_);
  return int32_t(Posticipate().size());
}

std::vector<RigaMessaggio> VelPosta::MessaggiPosticipati() {
  std::vector<std::pair<OMailRecord, ODataOra>> coppie;
  {
    std::lock_guard g(bloccoPosticipate_);
    for (const auto& [k, v] : Posticipate()) {
      auto id = numeri::LeggiInt32(k);
      if (!id) continue;
      if (auto r = archivio_->Tabella().Trova(*id)) coppie.emplace_back(std::move(*r), v.Fino);
    }
  }
  std::stable_sort(coppie.begin(), coppie.end(), PrimaChiTorna);
  std::vector<RigaMessaggio> out;
  out.reserve(coppie.size());
  for (const auto& [r, fino] : coppie) out.push_back(RigaMessaggio::DaRecord(r));
  return out;
}

}  // namespace vel
