#pragma once
// One IRC conversation as the engine lists it.
#include <cstdint>
#include <optional>
#include <string>

#include "core/ODataOra.h"
#include "core/records/VelJson.h"

namespace vel {

struct VelConversazioneIrc {
  std::string ServerId;
  std::string Destinatario;  // channel, or the other party's nick
  std::string NomeServer;
  std::optional<ODataOra> Ultima;
  std::string Anteprima;
  int32_t DaLeggere = 0;
  friend bool operator==(const VelConversazioneIrc&, const VelConversazioneIrc&) = default;
};
template <>
struct VelContratto<VelConversazioneIrc> {
  static constexpr std::string_view kNome = "VelConversazioneIrc";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelConversazioneIrc, std::string>{"ServerId", &VelConversazioneIrc::ServerId},
                 json::Campo<VelConversazioneIrc, std::string>{"Destinatario", &VelConversazioneIrc::Destinatario},
                 json::Campo<VelConversazioneIrc, std::string>{"NomeServer", &VelConversazioneIrc::NomeServer},
                 json::Campo<VelConversazioneIrc, std::optional<ODataOra>>{"Ultima", &VelConversazioneIrc::Ultima},
                 json::Campo<VelConversazioneIrc, std::string>{"Anteprima", &VelConversazioneIrc::Anteprima},
                 json::Campo<VelConversazioneIrc, int32_t>{"DaLeggere", &VelConversazioneIrc::DaLeggere}};
};

}  // namespace vel
