/*
 * Sends a Graph request with an origin check on its address before sending and on the final
 * address after. Origine supplies the origin to compare with and trims the caller's base in place.
 */
#include "calendar/remote/OGraphInvio.h"

#include "core/OUrl.h"
#include "protocols/graph/OGraphException.h"

namespace vel {

std::string OGraphInvio::Origine(std::string& base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto u = OUrl::Leggi(base);
  if (!u || (u->Schema != "https" && u->Schema != "http")) throw OGraphException("indirizzo di Graph non valido");
  return u->Origine();
}

bool OGraphInvio::Sulla(const std::string& origine, const std::string& indirizzo) {
  auto u = OUrl::Leggi(indirizzo);
  return u && u->Origine() == origine;
}

net::ORispostaHttp OGraphInvio::Esegui(const OCalHttp& http, const std::string& origine, net::ORichiestaHttp r,
                                       const FornitoreToken& token, const std::function<void()>& scarta,
                                       std::stop_token annulla) {
  if (!Sulla(origine, r.Url)) throw OGraphException("collegamento di Graph fuori dal servizio");
  net::ORispostaHttp risposta;
  for (int tentativo = 0;; ++tentativo) {
    // Each attempt starts from a fresh copy of r, so the second carries one Authorization header,
    // not two, and still has the body that the move took away.
    net::ORichiestaHttp q = r;
    bool autorizzata = false;
    if (token) {
      if (auto v = token(annulla)) {
        q.Intestazioni.emplace_back("Authorization", *v);
        autorizzata = true;
      }
    }
    risposta = http.Esegui(std::move(q), annulla);
    // Only a 401 to a request that carried a token is repeated; the attempt count makes scarta run
    // at most once.
    if (risposta.Stato != 401 || !autorizzata || !scarta || tentativo > 0) break;
    scarta();
  }
  if (!risposta.UrlFinale.empty() && !Sulla(origine, risposta.UrlFinale))
    throw OGraphException("reindirizzamento fuori dal servizio di Graph");
  return risposta;
}

}  // namespace vel
