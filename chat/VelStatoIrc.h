#pragma once
// The connection state of one account of any chat engine, replaced whole on every change.
#include <optional>
#include <string>

#include "core/records/VelJson.h"

namespace vel {

struct VelStatoIrc {
  bool Collegato = false;
  std::string Nick;                     // the identity the account is connected as; "" when not
  std::optional<std::string> Problema;  // the last failure, for the user; none when there is none
  friend bool operator==(const VelStatoIrc&, const VelStatoIrc&) = default;
};
template <>
struct VelContratto<VelStatoIrc> {
  static constexpr std::string_view kNome = "VelStatoIrc";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelStatoIrc, bool>{"Collegato", &VelStatoIrc::Collegato},
                 json::Campo<VelStatoIrc, std::string>{"Nick", &VelStatoIrc::Nick},
                 json::Campo<VelStatoIrc, std::optional<std::string>>{"Problema", &VelStatoIrc::Problema}};
};

}  // namespace vel
