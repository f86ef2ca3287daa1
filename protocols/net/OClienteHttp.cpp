#include "protocols/net/OClienteHttp.h"

#include "protocols/net/OSessioneHttp.h"

namespace vel::net {

ORichiestaHttp OClienteHttp::Limita(ORichiestaHttp richiesta) const {
  richiesta.TempoLimite = std::min(richiesta.TempoLimite, TempoLimite);
  richiesta.TempoConnessione = std::min(richiesta.TempoConnessione, TempoLimite);
  richiesta.MaxRedirect = std::min(richiesta.MaxRedirect, MaxRedirect);
  richiesta.CorpoMassimo = std::min(richiesta.CorpoMassimo, CorpoMassimo);
  richiesta.RedirectSoloHttps = richiesta.RedirectSoloHttps || RedirectSoloHttps;
  richiesta.MaiDaHttpsAHttp = richiesta.MaiDaHttpsAHttp || MaiDaHttpsAHttp;
  richiesta.ConnettiA.insert(richiesta.ConnettiA.end(), ConnettiA.begin(), ConnettiA.end());
  return richiesta;
}

ORispostaHttp OClienteHttp::Esegui(ORichiestaHttp r, std::stop_token token) const {
  ORichiestaHttp richiesta = Limita(std::move(r));
  if (!Convalida && FileCa.empty()) return OHttp::Esegui(richiesta, std::move(token));
  OSessioneHttp sessione(Convalida, {}, FileCa);
  return sessione.Esegui(richiesta, std::move(token));
}

}  // namespace vel::net
