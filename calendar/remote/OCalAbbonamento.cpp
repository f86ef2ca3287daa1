#include "calendar/remote/OCalAbbonamento.h"

#include "calendar/remote/OCalDavClient.h"
#include "core/OTesto.h"

namespace vel {

std::string OCalAbbonamento::Normalizza(std::string_view indirizzo) {
  std::string t(testo::Trim(indirizzo));
  const std::string minuscolo = testo::Minuscolo(t);
  if (t.size() > 10 && minuscolo.starts_with("webcals://")) return "https://" + t.substr(10);
  if (t.size() > 9 && minuscolo.starts_with("webcal://")) return "https://" + t.substr(9);
  return t;
}

OCalScaricato OCalAbbonamento::ScaricaAsync(const OCalHttp& http, const std::string& indirizzo,
                                            const std::optional<std::string>& etag, std::stop_token token) {
  net::ORichiestaHttp r;
  r.Url = Normalizza(indirizzo);
  r.RedirectSoloHttps = true;
  if (etag && OCalDavClient::Condizione::Valido(*etag)) r.Intestazioni.emplace_back("If-None-Match", *etag);
  auto risposta = http.Esegui(std::move(r), token);
  if (risposta.Stato == 304) return {false, std::nullopt, etag};
  if (risposta.Stato < 200 || risposta.Stato > 299)
    throw OCalDavException("il server ha risposto " + std::to_string(risposta.Stato), int32_t(risposta.Stato));
  std::string_view inizio = risposta.Corpo;
  while (true) {
    if (inizio.starts_with("\xEF\xBB\xBF")) inizio.remove_prefix(3);
    else if (!inizio.empty() && (inizio[0] == ' ' || inizio[0] == '\r' || inizio[0] == '\n')) inizio.remove_prefix(1);
    else break;
  }
  if (inizio.size() < 15 || !testo::UgualeIgnoraCase(inizio.substr(0, 15), "BEGIN:VCALENDAR"))
    throw OCalDavException("l'indirizzo non e' un calendario .ics");
  auto nuovo = risposta.Intestazione("ETag");
  return {true, std::move(risposta.Corpo), nuovo.empty() ? std::nullopt : std::optional<std::string>(nuovo)};
}

}  // namespace vel
