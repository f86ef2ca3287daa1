/*
 * Holds two small persisted records, one describing a backup and one naming the two ends of an
 * archive move. Each is plain data with a VelContratto specialisation that maps JSON names to
 * members.
 */
#pragma once
// The backup description and the booked archive move.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ODataOra.h"
#include "core/records/VelEnumerazioni.h"
#include "core/records/VelJson.h"

namespace vel {

// The description entry "velmaris-backup.json" of a backup; built positionally.
struct VelInfoBackup {
  // Text members start null, not empty. Keep the member order, since positional construction
  // relies on it.
  StringaN Programma{};
  StringaN Versione{};
  // Not optional, so there is no null state to mark a missing creation time.
  ODataOra Creato{};
  StringaN Computer{};
  int32_t Mail = 0;
  int32_t Account = 0;
  // 64 bits, while the two counts above stop at 2,147,483,647.
  int64_t Byte = 0;
  friend bool operator==(const VelInfoBackup&, const VelInfoBackup&) = default;
};
template <>
struct VelContratto<VelInfoBackup> {
  static constexpr std::string_view kNome = "VelInfoBackup";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelInfoBackup, StringaN>{"Programma", &VelInfoBackup::Programma},
                 json::Campo<VelInfoBackup, StringaN>{"Versione", &VelInfoBackup::Versione},
                 json::Campo<VelInfoBackup, ODataOra>{"Creato", &VelInfoBackup::Creato},
                 json::Campo<VelInfoBackup, StringaN>{"Computer", &VelInfoBackup::Computer},
                 json::Campo<VelInfoBackup, int32_t>{"Mail", &VelInfoBackup::Mail},
                 json::Campo<VelInfoBackup, int32_t>{"Account", &VelInfoBackup::Account},
                 json::Campo<VelInfoBackup, int64_t>{"Byte", &VelInfoBackup::Byte}};
};

// A booked archive move ("sposta-archivio.json"): from `Da` to `A`.
struct VelSpostamento {
  // Both ends start null, so a default record names no move; check them before use.
  StringaN Da{};
  StringaN A{};
  friend bool operator==(const VelSpostamento&, const VelSpostamento&) = default;
};
template <>
struct VelContratto<VelSpostamento> {
  static constexpr std::string_view kNome = "VelSpostamento";
  static inline const auto Proprieta = std::tuple{json::Campo<VelSpostamento, StringaN>{"Da", &VelSpostamento::Da},
                                                  json::Campo<VelSpostamento, StringaN>{"A", &VelSpostamento::A}};
};

}  // namespace vel
