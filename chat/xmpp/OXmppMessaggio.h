#pragma once
// One incoming XMPP message with a body.
#include <optional>
#include <string>

#include "core/ODataOra.h"
#include "core/records/VelJson.h"

namespace vel {

struct OXmppMessaggio {
  std::string Da;
  std::string A;
  std::string Tipo = "normal";
  std::string Testo;                  // never empty
  std::optional<ODataOraOffset> Ora;  // the delayed-delivery stamp; none when delivered at once
  bool MandatoDaMe = false;           // a "sent" carbon: the account wrote it from another client
  friend bool operator==(const OXmppMessaggio&, const OXmppMessaggio&) = default;
};
template <>
struct VelContratto<OXmppMessaggio> {
  static constexpr std::string_view kNome = "OXmppMessaggio";
  static inline const auto Proprieta =
      std::tuple{json::Campo<OXmppMessaggio, std::string>{"Da", &OXmppMessaggio::Da},
                 json::Campo<OXmppMessaggio, std::string>{"A", &OXmppMessaggio::A},
                 json::Campo<OXmppMessaggio, std::string>{"Tipo", &OXmppMessaggio::Tipo},
                 json::Campo<OXmppMessaggio, std::string>{"Testo", &OXmppMessaggio::Testo},
                 json::Campo<OXmppMessaggio, std::optional<ODataOraOffset>>{"Ora", &OXmppMessaggio::Ora},
                 json::Campo<OXmppMessaggio, bool>{"MandatoDaMe", &OXmppMessaggio::MandatoDaMe}};
};

}  // namespace vel
