#pragma once
// A conversation as the history store reads it back: its name, its last message, its unread count.
#include <cstdint>
#include <optional>
#include <string>

#include "core/records/VelChat.h"

namespace vel {

struct VelConversazioneSalvata {
  std::string Destinatario;                // the lower-case name read back from the file name
  std::optional<VelMessaggioChat> Ultimo;  // none when the file holds no readable line
  int32_t DaLeggere = 0;
  friend bool operator==(const VelConversazioneSalvata&, const VelConversazioneSalvata&) = default;
};
template <>
struct VelContratto<VelConversazioneSalvata> {
  static constexpr std::string_view kNome = "VelConversazioneSalvata";
  static inline const auto Proprieta = std::tuple{
      json::Campo<VelConversazioneSalvata, std::string>{"Destinatario", &VelConversazioneSalvata::Destinatario},
      json::Campo<VelConversazioneSalvata, std::optional<VelMessaggioChat>>{"Ultimo", &VelConversazioneSalvata::Ultimo},
      json::Campo<VelConversazioneSalvata, int32_t>{"DaLeggere", &VelConversazioneSalvata::DaLeggere}};
};

}  // namespace vel
