#pragma once
// The records every chat source gives the chat view: a conversation and one of its messages.
// They are not persisted; the contract gives them their hash and readable text form (a message's
// attachments, which the chat engines never fill, are left out of both).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ODataOra.h"
#include "core/records/VelAllegato.h"
#include "core/records/VelJson.h"

namespace vel {

// One conversation as the chat view lists it.
struct VelChat {
  std::string Chiave;
  std::string Nome;
  std::string AccountId;
  std::optional<std::string> Gruppo;  // none for a conversation with one person
  std::vector<std::string> Partecipanti;
  std::optional<ODataOra> Ultima;
  std::string Anteprima;
  int32_t DaLeggere = 0;
  friend bool operator==(const VelChat&, const VelChat&) = default;
};
template <>
struct VelContratto<VelChat> {
  static constexpr std::string_view kNome = "VelChat";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelChat, std::string>{"Chiave", &VelChat::Chiave},
                 json::Campo<VelChat, std::string>{"Nome", &VelChat::Nome},
                 json::Campo<VelChat, std::string>{"AccountId", &VelChat::AccountId},
                 json::Campo<VelChat, std::optional<std::string>>{"Gruppo", &VelChat::Gruppo},
                 json::Campo<VelChat, std::vector<std::string>>{"Partecipanti", &VelChat::Partecipanti},
                 json::Campo<VelChat, std::optional<ODataOra>>{"Ultima", &VelChat::Ultima},
                 json::Campo<VelChat, std::string>{"Anteprima", &VelChat::Anteprima},
                 json::Campo<VelChat, int32_t>{"DaLeggere", &VelChat::DaLeggere}};
};

// One message of a conversation.
struct VelMessaggioChat {
  int32_t Id = 0;
  std::string Da;
  std::string DaIndirizzo;
  bool Mio = false;
  std::optional<ODataOra> Data;
  std::string Testo;
  bool Letto = false;
  std::vector<VelAllegato> Allegati;
  std::string MessageId;
  friend bool operator==(const VelMessaggioChat&, const VelMessaggioChat&) = default;
};
template <>
struct VelContratto<VelMessaggioChat> {
  static constexpr std::string_view kNome = "VelMessaggioChat";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelMessaggioChat, int32_t>{"Id", &VelMessaggioChat::Id},
                 json::Campo<VelMessaggioChat, std::string>{"Da", &VelMessaggioChat::Da},
                 json::Campo<VelMessaggioChat, std::string>{"DaIndirizzo", &VelMessaggioChat::DaIndirizzo},
                 json::Campo<VelMessaggioChat, bool>{"Mio", &VelMessaggioChat::Mio},
                 json::Campo<VelMessaggioChat, std::optional<ODataOra>>{"Data", &VelMessaggioChat::Data},
                 json::Campo<VelMessaggioChat, std::string>{"Testo", &VelMessaggioChat::Testo},
                 json::Campo<VelMessaggioChat, bool>{"Letto", &VelMessaggioChat::Letto},
                 json::Campo<VelMessaggioChat, std::string>{"MessageId", &VelMessaggioChat::MessageId}};
};

}  // namespace vel
