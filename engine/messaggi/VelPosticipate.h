#pragma once
// Snoozed mail: hidden from its folder until its wake-up time, then back and unread. The map of
// "posticipate.json" is read once per run, changes under its lock and is written back whole.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ODataOra.h"
#include "core/records/VelRegola.h"
#include "engine/elenchi/VelViste.h"
#include "engine/messaggi/VelRisveglio.h"

namespace vel {

class VelNucleoPosta;
class VelOperazioni;

class VelPosticipate {
 public:
  // `operazioni`: marks the woken messages unread.
  VelPosticipate(VelNucleoPosta& nucleo, VelOperazioni& operazioni);
  VelPosticipate(const VelPosticipate&) = delete;
  VelPosticipate& operator=(const VelPosticipate&) = delete;

  // The wake-up time is kept in UTC; the clock is the core's.
  void Posticipa(const std::vector<int32_t>& ids, const ODataOra& fino);
  // Given ids, those; none, every message due. The messages that came back, marked unread.
  std::vector<VelRisveglio> Risveglia(const std::optional<std::vector<int32_t>>& ids = std::nullopt);
  std::optional<ODataOra> TornaIl(int32_t id);
  static bool PrimaChiTorna(const std::pair<OMailRecord, ODataOra>& a, const std::pair<OMailRecord, ODataOra>& b);

  // Snoozed mail as lists and searches need it.
  std::string FilePosticipate() const;
  bool Posticipata(int32_t id);
  bool Visibile(const OMailRecord& r);
  int32_t QuantePosticipate();
  std::vector<RigaMessaggio> MessaggiPosticipati();
  std::unordered_set<int32_t> IdPosticipati();

 private:
  // With blocco_ held.
  DictionaryStringVelPosticipata& Mappa();
  void Salva();  // with blocco_ held

  VelNucleoPosta& nucleo_;
  VelOperazioni& operazioni_;
  std::mutex blocco_;
  std::optional<DictionaryStringVelPosticipata> mappa_;
};

}  // namespace vel
