#include "protocols/net/OHttp.h"

#include "core/OTesto.h"
#include "protocols/net/OSessioneHttp.h"

namespace vel::net {

std::string ORispostaHttp::Intestazione(std::string_view nome) const {
  for (const auto& [k, v] : Intestazioni)
    if (testo::UgualeIgnoraCase(k, nome)) return v;
  return {};
}

ORispostaHttp OHttp::Esegui(const ORichiestaHttp& richiesta, std::stop_token token) {
  OSessioneHttp sessione;
  return sessione.Esegui(richiesta, std::move(token));
}

}  // namespace vel::net
