#pragma once
// The kind of a calendar, kept in ".ocal" by member name.
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/records/VelJson.h"

namespace vel {

enum class OCalTipo : int32_t { Locale = 0, Abbonamento = 1, CalDav = 2, Graph = 3 };

template <>
struct VelEnumInfo<OCalTipo> {
  static constexpr std::string_view kNome = "OCalTipo";
  static constexpr std::array<std::pair<std::string_view, int32_t>, 4> kMembri{
      {{"Locale", 0}, {"Abbonamento", 1}, {"CalDav", 2}, {"Graph", 3}}};
};

}  // namespace vel
