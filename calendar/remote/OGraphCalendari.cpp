/*
 * Lists calendars, reads the changes in a time window, and creates, updates and deletes events,
 * converting between Graph's JSON and OCalEvento. Requests leave through Invia; GetAsync and
 * InviaAsync pass the answer to Leggi, which parses it or throws, while EliminaAsync judges the
 * status itself. Links from the server, including a delta link the caller kept from an earlier
 * pass, go through Collegamento before they are followed. Evento turns timed events into UTC and
 * keeps all-day ones as bare dates; Corpo does the reverse, but writes a new series in its own
 * zone.
 */
#include "calendar/remote/OGraphCalendari.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "calendar/remote/OGraphInvio.h"
#include "calendar/remote/ScritturaRicorrenza.h"
#include "core/OFusoOrario.h"
#include "core/OTesto.h"
#include "core/OUrl.h"
#include "core/VelLog.h"

namespace vel {

namespace {

using Json = OGraphCalendari::Json;

// Sent by DeltaAsync: Evento stores the body as the description unchanged, so it has to arrive as
// plain text and not HTML.
constexpr const char* kPrefer = "outlook.body-content-type=\"text\", odata.maxpagesize=200";

// Carries neither offset nor fraction, so the caller must state the zone: a "Z" after it in a
// query, or "timeZone" beside it in JSON.
std::string Iso(const ODataOra& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.Anno(), d.Mese(), d.Giorno(), d.Ora(), d.Minuto(),
                d.Secondo());
  return buf;
}

// The offset of a wall clock in a zone (the earlier one where the clock repeats).
int64_t UtcDaOrologio(const OFusoOrario& z, int64_t orologio) {
  // With an offset of one hour, 10:00 on the clock minus 3600 seconds gives 09:00 UTC.
  return orologio - int64_t(z.ScartiDaOrologio(orologio).Prima) * kTicksPerSecondo;
}

// A Tzid that is not found is treated like a time without a zone and read in the local one.
// Callers dereference the result unchecked, so each path has to yield a zone.
std::optional<OFusoOrario> ZonaDi(const OCalTempo& t) {
  if (t.Utc) return OFusiOrari::Utc();
  if (t.Tzid) {
    if (auto z = OFusiOrari::Trova(*t.Tzid)) return z;
  }
  return OFusiOrari::Locale();
}

int64_t UtcDi(const OCalTempo& t) { return UtcDaOrologio(*ZonaDi(t), t.Muro.Ticks); }

// A zone name Graph takes: the Windows name of an IANA zone where there is one.
std::string NomeGraph(const OFusoOrario& z) {
  if (z == OFusiOrari::Utc()) return "UTC";
  // A zone with no Windows name goes out under its own name.
  return OFusiOrari::WindowsDaIana(z.Nome()).value_or(z.Nome());
}

Json ScriviTempo(const ODataOra& orologio, const std::string& fuso) {
  Json t = Json::object();
  t["dateTime"] = Iso(orologio);
  t["timeZone"] = fuso;
  return t;
}

// A missing key, a null or a value of another type counts as false.
bool Vero(const Json& e, const char* nome) {
  return e.is_object() && e.contains(nome) && e[nome].is_boolean() && e[nome].get<bool>();
}

std::optional<OCalPersona> Persona(const Json& e) {
  // No "emailAddress" means no person; one that lacks a name or an address still gives a person
  // with that field empty.
  if (!e.is_object() || !e.contains("emailAddress")) return std::nullopt;
  const Json& a = e["emailAddress"];
  OCalPersona p;
  p.Nome = OGraphCalendari::Testo(a, "name").value_or("");
  p.Email = OGraphCalendari::Testo(a, "address").value_or("");
  return p;
}

}  // namespace

OGraphCalendari::OGraphCalendari(const OCalHttp& http, std::string base, FornitoreToken token,
                                 std::function<void()> scarta)
    : http_(http), base_(std::move(base)), token_(std::move(token)), scarta_(std::move(scarta)) {
  origine_ = OGraphInvio::Origine(base_);
}

std::string OGraphCalendari::Collegamento(const std::string& link) const {
  // Throws before any request is built, so neither the request nor its token goes to another
  // origin. A text that does not parse as an address is refused too.
  auto u = OUrl::Leggi(link);
  if (!u || u->Origine() != origine_) throw OGraphException("collegamento di Graph fuori dal servizio");
  return link;
}

net::ORispostaHttp OGraphCalendari::Invia(net::ORichiestaHttp r, std::stop_token token) const {
  return OGraphInvio::Esegui(http_, origine_, std::move(r), token_, scarta_, token);
}

namespace {

Json Leggi(const std::string& metodo, const net::ORispostaHttp& r) {
  if (r.Stato >= 200 && r.Stato <= 299) {
    // A success without a body gives an empty object; CreaAsync then fails for lack of an event,
    // while AggiornaAsync ignores the result.
    if (testo::Trim(r.Corpo).empty()) return Json::object();
    try {
      return Json::parse(r.Corpo);
    } catch (const std::exception& e) {
      throw OGraphException(std::string("risposta di Graph non leggibile: ") + e.what());
    }
  }
  // The detail is optional: a 404 to a GET with code "X" and message "y" reads "GET 404: X y". If
  // the error body is not JSON, the parse failure is swallowed so that the status is still
  // reported.
  std::string dettaglio;
  try {
    auto j = Json::parse(r.Corpo);
    if (j.is_object() && j.contains("error") && j["error"].is_object())
      dettaglio = ": " + OGraphCalendari::Testo(j["error"], "code").value_or("") + " " +
                  OGraphCalendari::Testo(j["error"], "message").value_or("");
  } catch (const std::exception&) {
  }
  throw OGraphException(metodo + " " + std::to_string(r.Stato) + dettaglio, int32_t(r.Stato));
}

}  // namespace

OGraphCalendari::Json OGraphCalendari::GetAsync(const std::string& indirizzo, std::stop_token token,
                                                const std::optional<std::string>& prefer) const {
  net::ORichiestaHttp r;
  // The method stays at the request's default; the "GET" given to Leggi only labels errors.
  r.Url = indirizzo;
  if (prefer) r.Intestazioni.emplace_back("Prefer", *prefer);
  return Leggi("GET", Invia(std::move(r), token));
}

OGraphCalendari::Json OGraphCalendari::InviaAsync(const std::string& metodo, const std::string& indirizzo,
                                                  const std::string& corpo, std::stop_token token) const {
  net::ORichiestaHttp r;
  r.Metodo = metodo;
  r.Url = indirizzo;
  r.Corpo = corpo;
  r.Intestazioni.emplace_back("Content-Type", "application/json; charset=utf-8");
  return Leggi(metodo, Invia(std::move(r), token));
}

std::optional<std::string> OGraphCalendari::Testo(const Json& elemento, std::string_view nome) {
  if (!elemento.is_object()) return std::nullopt;
  auto it = elemento.find(std::string(nome));
  if (it == elemento.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

const OGraphCalendari::Json& OGraphCalendari::Valori(const Json& pagina) {
  // Lets callers loop over a page without "value" as over an empty one. Otherwise the reference
  // points into `pagina`, so callers keep the page in a variable while looping.
  static const Json vuoto = Json::array();
  if (!pagina.is_object() || !pagina.contains("value") || !pagina["value"].is_array()) return vuoto;
  return pagina["value"];
}

std::vector<OGraphCalendario> OGraphCalendari::CalendariAsync(std::stop_token token) const {
  std::vector<OGraphCalendario> v;
  std::string indirizzo = base_ + "/me/calendars?$select=id,name,hexColor,canEdit&$top=100";
  std::set<std::string> visti;
  // A repeated link or the page limit ends the listing without an error, and the calendars
  // gathered so far are returned.
  for (int pagina = 0; pagina < kMassimoPagine && visti.insert(indirizzo).second; ++pagina) {
    auto j = GetAsync(indirizzo, token);
    for (const auto& e : Valori(j)) {
      auto id = Testo(e, "id");
      if (!id) continue;
      OGraphCalendario c;
      c.Id = *id;
      auto colore = Testo(e, "hexColor");
      // Only "#" followed by six characters, such as "#1A2B3C", is kept; an empty or shorter value
      // leaves the colour unset.
      if (colore && colore->size() == 7 && (*colore)[0] == '#') c.Colore = colore;
      c.Nome = Testo(e, "name").value_or(*id);
      // Only an explicit false makes a calendar read-only; a missing or non-boolean "canEdit"
      // counts as writable.
      c.Scrivibile = !(e.contains("canEdit") && e["canEdit"].is_boolean() && !e["canEdit"].get<bool>());
      v.push_back(std::move(c));
    }
    auto prossimo = Testo(j, "@odata.nextLink");
    if (!prossimo) break;
    indirizzo = Collegamento(*prossimo);
  }
  return v;
}

OGraphDelta OGraphCalendari::DeltaAsync(const std::string& calendario, ODataOraOffset da, ODataOraOffset a,
                                        const std::optional<std::string>& deltaLink, std::stop_token token) const {
  auto limite = [](const ODataOraOffset& t) {
    // The instant is written in UTC: midnight of 15 January at +01:00 becomes
    // 2027-01-14T23:00:00Z, then is encoded for the query.
    return url::Codifica(Iso(ODataOra{t.UtcTicks(), ODataOraTipo::Utc}) + "Z");
  };
  // With a delta link the calendar and both limits are ignored, because the link already carries
  // the window it was issued for. A different window needs a call without the link.
  std::string indirizzo = deltaLink
                              ? Collegamento(*deltaLink)
                              : base_ + "/me/calendars/" + url::Codifica(calendario) +
                                    "/calendarView/delta?startDateTime=" + limite(da) + "&endDateTime=" + limite(a);
  OGraphDelta d;
  std::set<std::string> visti;
  for (int pagina = 0; pagina < kMassimoPagine && visti.insert(indirizzo).second; ++pagina) {
    auto j = GetAsync(indirizzo, token, kPrefer);
    for (const auto& e : Valori(j)) {
      auto id = Testo(e, "id");
      if (!id) continue;
      // Must be tested before Evento, which returns none for an entry without a start, so the
      // removal would be lost.
      if (e.contains("@removed")) {
        d.Rimossi.push_back(*id);
      } else if (auto ev = Evento(e)) {
        d.Eventi.push_back(std::move(*ev));
      }
    }
    // A page with a next link is not the last, so the delta link is looked for only once there is
    // none.
    if (auto prossimo = Testo(j, "@odata.nextLink")) {
      indirizzo = Collegamento(*prossimo);
      continue;
    }
    if (auto link = Testo(j, "@odata.deltaLink")) d.DeltaLink = Collegamento(*link);
    return d;
  }
  // A link seen again, or too many pages: no delta link, so the next pass reads the window anew.
  d.DeltaLink.reset();
  return d;
}

OGraphEvento OGraphCalendari::CreaAsync(const std::string& calendario, const OCalEvento& e,
                                        std::stop_token token) const {
  // The event returned is built from the server's answer, so it has the id and change key that
  // later calls need.
  auto j = InviaAsync("POST", base_ + "/me/calendars/" + url::Codifica(calendario) + "/events", Corpo(e, true), token);
  auto ev = Evento(j);
  if (!ev) throw OGraphException("risposta di Graph senza evento");
  return std::move(*ev);
}

void OGraphCalendari::AggiornaAsync(const std::string& id, const OCalEvento& e, std::stop_token token) const {
  // With false the body holds neither the recurrence nor the transaction id; a PATCH leaves fields
  // that are not sent as they are on the server.
  InviaAsync("PATCH", base_ + "/me/events/" + url::Codifica(id), Corpo(e, false), token);
}

void OGraphCalendari::EliminaAsync(const std::string& id, std::stop_token token) const {
  net::ORichiestaHttp r;
  r.Metodo = "DELETE";
  r.Url = base_ + "/me/events/" + url::Codifica(id);
  auto risposta = Invia(std::move(r), token);
  // An event already gone counts as deleted, so repeating a delete succeeds. Leggi would throw on
  // that 404.
  if ((risposta.Stato >= 200 && risposta.Stato <= 299) || risposta.Stato == 404) return;
  throw OGraphException("DELETE " + std::to_string(risposta.Stato), int32_t(risposta.Stato));
}

std::string OGraphCalendari::Fuso(const std::optional<std::string>& nome) {
  if (!nome || nome->empty() || testo::UgualeIgnoraCase(*nome, "UTC") ||
      testo::UgualeIgnoraCase(*nome, "tzone://Microsoft/Utc"))
    return "UTC";
  // The zone's own name is returned, not the spelling received, so different names for one zone
  // come out alike.
  if (auto z = OFusiOrari::Trova(*nome)) return z->Nome();
  VelLog::Info("fuso orario di Graph sconosciuto, si usa UTC: " + nome->substr(0, 100));
  return "UTC";
}

std::optional<OCalTempo> OGraphCalendari::Tempo(const Json& elemento, std::string_view nome, bool tuttoIlGiorno) {
  if (!elemento.is_object() || !elemento.contains(std::string(nome))) return std::nullopt;
  const Json& t = elemento[std::string(nome)];
  auto testo = Testo(t, "dateTime");
  if (!testo) return std::nullopt;
  auto muro = ODataOra::DaIso(*testo);
  if (!muro) return std::nullopt;
  OCalTempo v;
  // An all-day date is taken as written and its zone ignored: converting midnight could move it to
  // a neighbouring day.
  if (tuttoIlGiorno) {
    v.Muro = ODataOra{muro->Data().Ticks, ODataOraTipo::NonSpecificato};
    v.SoloData = true;
    return v;
  }
  auto zona = OFusiOrari::Trova(Fuso(Testo(t, "timeZone"))).value_or(OFusiOrari::Utc());
  // 10:00 in a zone one hour ahead is stored as 09:00 with Utc set, so the original zone is not
  // kept in the result.
  v.Muro = ODataOra{UtcDaOrologio(zona, muro->Ticks), ODataOraTipo::NonSpecificato};
  v.Utc = true;
  return v;
}

std::optional<std::string> OGraphCalendari::Partecipazione(const std::optional<std::string>& r) {
  if (!r) return std::nullopt;
  if (*r == "accepted" || *r == "organizer") return "ACCEPTED";
  if (*r == "declined") return "DECLINED";
  if (*r == "tentativelyAccepted") return "TENTATIVE";
  if (*r == "notResponded" || *r == "none") return "NEEDS-ACTION";
  // An answer not listed here stays unset instead of being taken for a refusal or a pending reply.
  return std::nullopt;
}

std::optional<OGraphEvento> OGraphCalendari::Evento(const Json& e) {
  auto id = Testo(e, "id");
  if (!id) return std::nullopt;
  const bool tutto = Vero(e, "isAllDay");
  auto inizio = Tempo(e, "start", tutto);
  // An event needs an id and a readable start; other missing fields get defaults or stay empty.
  if (!inizio) return std::nullopt;
  OGraphEvento g;
  g.Id = *id;
  g.ChangeKey = Testo(e, "changeKey");
  g.SerieId = Testo(e, "seriesMasterId");
  OCalEvento& ev = g.Evento;
  ev.Uid = "graph-" + *id;
  ev.Titolo = Testo(e, "subject").value_or("");
  ev.Luogo = e.contains("location") ? Testo(e["location"], "displayName").value_or("") : "";
  // A body that is present wins even when its text is empty; the preview is used only when there
  // is no "body" at all.
  if (e.contains("body")) ev.Descrizione = std::string(testo::Trim(Testo(e["body"], "content").value_or("")));
  else ev.Descrizione = Testo(e, "bodyPreview").value_or("");
  ev.Inizio = *inizio;
  ev.Fine = Tempo(e, "end", tutto);
  // Cancellation is tested first, so a cancelled event that is also shown as tentative ends up
  // cancelled.
  if (Vero(e, "isCancelled")) ev.Stato = "CANCELLED";
  else if (Testo(e, "showAs") == "tentative") ev.Stato = "TENTATIVE";
  else ev.Stato = "CONFIRMED";
  if (e.contains("organizer")) ev.Organizzatore = Persona(e["organizer"]);
  if (e.contains("attendees") && e["attendees"].is_array())
    for (const auto& a : e["attendees"]) {
      auto p = Persona(a);
      if (!p) continue;
      if (a.contains("status")) p->Partecipazione = Partecipazione(Testo(a["status"], "response"));
      ev.Partecipanti.push_back(std::move(*p));
    }
  // The type is checked because get would throw on a text or a null, and one odd reminder would
  // then fail the whole page.
  if (Vero(e, "isReminderOn") && e.contains("reminderMinutesBeforeStart") &&
      e["reminderMinutesBeforeStart"].is_number_integer())
    ev.Avvisi.push_back(ODurata::Minuti(e["reminderMinutesBeforeStart"].get<int64_t>()));
  return g;
}

std::string OGraphCalendari::Corpo(const OCalEvento& e, bool ricorrenza) {
  Json j = Json::object();
  j["subject"] = e.Titolo;
  j["body"] = Json{{"contentType", "text"}, {"content", e.Descrizione}};
  j["location"] = Json{{"displayName", e.Luogo}};
  j["isAllDay"] = e.Inizio.SoloData;
  std::optional<ScritturaRicorrenza> regola;
  if (ricorrenza && e.Regola) {
    // The rule is built from the wall-clock start, before any conversion to UTC, since near
    // midnight the UTC day can differ from the series' own.
    regola = ScritturaRicorrenza::Per(*e.Regola, e.Inizio.Muro);
    if (!regola) throw OGraphException("regola di ripetizione che Microsoft 365 non sa rappresentare");
    // Graph's end is a date in the series' zone: a UTC UNTIL taken as it stands falls on the next
    // day west of Greenwich, one occurrence too many.
    auto& fino = regola->Regola.Fino;
    if (fino && fino->Utc && !e.Inizio.SoloData) {
      const OFusoOrario zona = *ZonaDi(e.Inizio);
      // At five hours behind UTC, an end of 04:00 UTC on the 16th becomes 23:00 on the 15th, so
      // the series ends on the 15th. Utc is then cleared because the value is now a wall clock.
      fino->Muro = ODataOra{fino->Muro.Ticks + int64_t(zona.ScartoSecondi(fino->Muro.Ticks)) * kTicksPerSecondo};
      fino->Utc = false;
    }
  }
  if (e.Inizio.SoloData) {
    ODataOra inizio = e.Inizio.Muro.Data();
    // The end is the day after the last one and must come after the start: an event on the 15th
    // with no end, or ending on the 15th, gets the 16th, while an end on the 17th is kept.
    ODataOra fine{inizio.Ticks + kTicksPerGiorno, inizio.Tipo};
    if (e.Fine && e.Fine->Muro.Data().Ticks > inizio.Ticks) fine = e.Fine->Muro.Data();
    j["start"] = ScriviTempo(inizio, "UTC");
    j["end"] = ScriviTempo(fine, "UTC");
  } else if (regola) {
    // A series stays in its own zone: written in UTC its occurrences would move an hour at DST.
    const OFusoOrario zona = *ZonaDi(e.Inizio);
    const int64_t inizio = UtcDi(e.Inizio);
    // The end is worked out in UTC because it may be given in another zone than the start. Without
    // an end the duration counts, and without either the event lasts one hour.
    int64_t fine = e.Fine ? UtcDi(*e.Fine) : inizio + (e.Durata ? e.Durata->Ticks : kTicksPerOra);
    const std::string nome = NomeGraph(zona);
    j["start"] = ScriviTempo(e.Inizio.Muro, nome);
    // Brought back to the start's zone so that both share one name: at one hour ahead, an end of
    // 10:30 UTC is written as 11:30.
    j["end"] = ScriviTempo(ODataOra{fine + int64_t(zona.ScartoSecondi(fine)) * kTicksPerSecondo}, nome);
  } else {
    // Outside a new series the instant is enough, so both ends go out in UTC; a start without a
    // zone is first read as local time.
    const int64_t inizio = UtcDi(e.Inizio);
    int64_t fine = e.Fine ? UtcDi(*e.Fine) : inizio + (e.Durata ? e.Durata->Ticks : kTicksPerOra);
    j["start"] = ScriviTempo(ODataOra{inizio}, "UTC");
    j["end"] = ScriviTempo(ODataOra{fine}, "UTC");
  }
  // Written even when false, so that an update without reminders switches off the one on the
  // server.
  j["isReminderOn"] = !e.Avvisi.empty();
  // Whole minutes: Graph refuses a fraction with 400.
  if (!e.Avvisi.empty()) j["reminderMinutesBeforeStart"] = int64_t(std::llround(e.Avvisi[0].TotaleMinuti()));
  // Graph uses this id to recognise a repeated POST, so sending the same creation again does not
  // add a second event.
  if (ricorrenza) j["transactionId"] = e.Uid;
  // Writes the adjusted copy, whose end was moved to the series' zone above, and not e.Regola.
  if (regola) regola->Scrivi(j);
  return j.dump();
}

}  // namespace vel
