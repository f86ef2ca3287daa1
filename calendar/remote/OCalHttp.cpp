/*
 * Applies the shared limits, then lets Gestore answer if set, else Sessione, else Cliente.
 */
#include "calendar/remote/OCalHttp.h"

#include <algorithm>

namespace vel {

net::ORispostaHttp OCalHttp::Esegui(net::ORichiestaHttp richiesta, std::stop_token token) const {
  if (!UserAgent.empty()) richiesta.Intestazioni.emplace_back("User-Agent", UserAgent);
  // A caller's smaller body limit is kept; a larger one is cut to kCorpoMassimo.
  richiesta.CorpoMassimo = std::min(richiesta.CorpoMassimo, kCorpoMassimo);
  richiesta.MaxRedirect = kMaxRedirect;
  richiesta.MaiDaHttpsAHttp = true;
  if (Gestore) return Gestore(richiesta, token);
  if (Sessione) return Sessione->Esegui(Cliente.Limita(std::move(richiesta)), token);
  return Cliente.Esegui(std::move(richiesta), token);
}

}  // namespace vel
