// Microsoft 365 calendars: linking through the Microsoft sign-in, the bearer tokens of a link, and
// the synchronisation of one calendar through the delta of its calendar view.
#include <set>

#include "calendar/VelCalendarioRemoto.h"
#include "core/OAnnullamento.h"
#include "core/OHex.h"
#include "core/OTranslate.h"
#include "core/OUrl.h"
#include "core/VelLog.h"
#include "protocols/oauth2/OOAuth2.h"
#include "protocols/oauth2/OOAuth2Exception.h"
#include "protocols/oauth2/VelOAuthClienti.h"

namespace vel {

namespace {

// Marks the secrets of Microsoft links: CollegaMicrosoftAsync stores this prefix followed by the
// refresh token, and TokenGraph accepts only a secret that starts with it, then strips it.
// Changing the text would make every link already stored unusable.
constexpr std::string_view kMarca = "graph\n";
// Days of the calendar view read before and after now, and the age at which a saved delta link is
// given up. Without that limit the window would stay where the first reading put it while time
// moves on.
constexpr int64_t kGiorniPrima = 183, kGiorniDopo = 548, kGiorniDelta = 30;

std::string Giorno(const ODataOra& d) {
  char buf[16];
  // Ten characters, zero-padded: SincronizzaGraphAsync checks that length when it reads the day
  // back from Etag.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.Anno(), d.Mese(), d.Giorno());
  return buf;
}

// Refusals of one change that the same request would meet again.
bool RifiutoPermanente(const OGraphException& e) {
  // An exception without a status becomes 0 and gives false here; InviaPendentiGraphAsync tests
  // that case by itself. A status outside this list, such as 429 or 503, leaves the change waiting
  // for another attempt.
  auto s = e.Stato().value_or(0);
  return s == 400 || s == 403 || s == 413 || s == 415 || s == 422 || s == 507;
}

}  // namespace

// A registration that cannot be read is logged and becomes nullopt, the value MicrosoftCalendario
// treats as having no client.
std::optional<oauth2::OOAuth2Fornitore> VelCalendario::ClientMicrosoftPredefinito() {
  try {
    return oauth2::VelOAuthClienti::Microsoft();
  } catch (const std::exception& e) {
    VelLog::Info("registrazione Microsoft non leggibile: " + std::string(e.what()));
    return std::nullopt;
  }
}

std::optional<oauth2::OOAuth2Fornitore> VelCalendario::MicrosoftCalendario() const {
  if (!ClientMicrosoft) return std::nullopt;
  oauth2::OOAuth2Fornitore f = *ClientMicrosoft;
  auto u = OUrl::Leggi(BaseGraph);
  // The permission is asked for the host the requests really go to, so a different BaseGraph also
  // changes the scope. offline_access is what brings the refresh token AccediMicrosoft insists on.
  const std::string risorsa = u ? u->Schema + "://" + u->Autorita() : "https://graph.microsoft.com";
  f.Ambito = risorsa + "/Calendars.ReadWrite offline_access";
  return f;
}

// Answers with the whole header value, "Bearer " included. A token still valid in memory is used
// first; otherwise the stored refresh token is exchanged for a new one. Without a readable, marked
// secret or a client the result is nullopt, not an exception.
std::optional<std::string> VelCalendario::TokenGraph(const OCalHttp& http, const std::string& chiave,
                                                     std::stop_token token) {
  {
    // The lock covers the lookup only and is released before the secret store and the network are
    // used, so a slow refresh does not hold up other calendars.
    std::lock_guard g(BloccoToken);
    auto it = TokenInMemoria.find(chiave);
    if (it != TokenInMemoria.end() && ODataOra::AdessoUtc().Ticks < it->second.second.Ticks)
      return "Bearer " + it->second.first;
  }
  std::optional<std::string> segreto;
  if (Segreti) {
    try {
      segreto = Segreti->Leggi(chiave);
    } catch (const std::exception& e) {
      VelLog::Info("segreto del calendario non leggibile: " + std::string(e.what()));
    }
  }
  auto fornitore = MicrosoftCalendario();
  if (!segreto || segreto->size() < kMarca.size() || !segreto->starts_with(kMarca) || !fornitore) return std::nullopt;
  return "Bearer " + TokenAccesso(chiave, *fornitore, segreto->substr(kMarca.size()), http, token, kMarca);
}

// The client keeps references to http and to this object, so both must outlive it. The key is
// copied into the callbacks because the view passed in may not last. The second callback forgets
// the token in memory, which makes the next TokenGraph go back to the refresh token.
OGraphCalendari VelCalendario::Graph(const OCalHttp& http, std::string_view chiave) {
  std::string k(chiave);
  return OGraphCalendari(
      http, BaseGraph, [this, &http, k](std::stop_token t) { return TokenGraph(http, k, t); },
      [this, k] {
        std::lock_guard g(BloccoToken);
        TokenInMemoria.erase(k);
      });
}

// Gives either the token or a message for the user. Cancellation and errors that DiCalendario does
// not recognise leave as exceptions.
std::variant<oauth2::OOAuth2Token, std::string> VelCalendarioRemoto::AccediMicrosoft(
    VelCalendario& s, const std::optional<oauth2::OOAuth2Fornitore>& fornitore, const OCalHttp& http,
    std::string_view suggerimento, std::stop_token token) {
  // CollegaMicrosoftAsync uses Segreti without testing it again, so this check has to stay ahead
  // of a successful result.
  if (!s.Segreti) return OTranslate::T("DepositoNonDisponibile", "Deposito delle credenziali non disponibile.");
  if (!fornitore)
    return OTranslate::T("MicrosoftCalendarioNonAttivo",
                         "\"Accedi con Microsoft\" non è attivo in questa versione di Velmaris.");
  oauth2::OOAuth2 o(*fornitore, http.Cliente);
  o.TestoCompletato = OTranslate::T("PaginaCalendarioCollegato",
                                    "Calendario collegato. Puoi chiudere questa finestra e tornare ad Velmaris.");
  if (s.ApriBrowser) o.ApriBrowser = s.ApriBrowser;
  oauth2::OOAuth2Token t;
  try {
    t = o.AutorizzaAsync(suggerimento.empty() ? std::nullopt : std::optional<std::string>(suggerimento), token);
  } catch (const OperazioneAnnullata&) {
    throw;
  } catch (const std::exception& e) {
    if (!VelCalendarioRemoto::DiCalendario(e)) throw;
    return oauth2::SpiegaOAuth(e.what());
  }
  // Only the refresh token is put in the secret store: without one the link would stop working
  // when the access token expires.
  if (!t.TokenRinnovo || t.TokenRinnovo->empty())
    return OTranslate::T("MicrosoftNonPermanente", "Microsoft non ha concesso l'accesso permanente: riprova.");
  return t;
}

std::optional<std::string> VelCalendario::CollegaMicrosoftAsync(std::string_view suggerimento, std::stop_token token) {
  auto http = NuovoHttp();
  auto accesso = VelCalendarioRemoto::AccediMicrosoft(*this, MicrosoftCalendario(), http, suggerimento, token);
  if (auto* testo = std::get_if<std::string>(&accesso)) return *testo;
  const auto& t = std::get<oauth2::OOAuth2Token>(accesso);
  // Each link gets a fresh key, so linking the same account twice does not overwrite the first
  // secret.
  const std::string chiave = "graph-" + OGuid::Nuovo().N();
  // The secret is in place before the calendars are listed, because TokenGraph looks it up by this
  // key. A failed listing and an empty one both delete it again.
  Segreti->Salva(chiave, std::string(kMarca) + *t.TokenRinnovo);
  MemorizzaToken(chiave, t);
  std::vector<OGraphCalendario> trovati;
  try {
    trovati = Graph(http, chiave).CalendariAsync(token);
  } catch (const OperazioneAnnullata&) {
    Segreti->Elimina(chiave);
    throw;
  } catch (const std::exception& e) {
    Segreti->Elimina(chiave);
    if (!VelCalendarioRemoto::DiCalendario(e)) throw;
    return SpiegaCalDav(e, BaseGraph);
  }
  if (trovati.empty()) {
    Segreti->Elimina(chiave);
    return OTranslate::T("NessunCalendarioTrovato", "Nessun calendario trovato su questo server.");
  }
  std::vector<std::string> ids;
  for (const auto& r : trovati) {
    auto c = Store.CreaCalendario(r.Nome, r.Colore.value_or("#0078D4"), OCalTipo::Graph, r.Id);
    std::lock_guard g(BloccoCalendario(c.Id));
    // All the calendars of one link share this key, and so one secret and one token in memory.
    c.Account = chiave;
    c.SoloLettura = !r.Scrivibile;
    Store.SalvaCalendario(c);
    ids.push_back(c.Id);
  }
  return VelCalendarioRemoto::Concludi(*this, ids, chiave, token);
}

// Sends the waiting changes one at a time and returns the message of the last one refused, or
// nullopt. An exception stops the loop with the current change and those after it still waiting.
std::optional<std::string> VelCalendario::InviaPendentiGraphAsync(const OGraphCalendari& g, OCalCalendario& c,
                                                                  std::stop_token token) {
  if (!c.Pendenti || c.Pendenti->empty()) return std::nullopt;
  if (!c.Remoti) c.Remoti.emplace();
  std::optional<std::string> rifiuto;
  // The loop removes entries from Pendenti, so it walks a copy.
  const std::vector<std::pair<std::string, std::string>> copia(c.Pendenti->begin(), c.Pendenti->end());
  for (const auto& [uid, azione] : copia) {
    // The pair holds the Graph id first and the change key second. The id is copied out because
    // the pointer leads into Remoti, which is changed below.
    const std::vector<std::string>* coppia = c.Remoti->Trova(uid);
    std::optional<std::string> id;
    if (coppia && !coppia->empty()) id = (*coppia)[0];
    try {
      if (azione == "elimina") {
        // Without an id the server does not know the event, and there is nothing to delete there.
        if (id) g.EliminaAsync(*id, token);
        c.Remoti->Rimuovi(uid);
      } else if (auto serie = Store.Serie(c.Id, uid)) {
        // One event stands for the series: the master, or the first event when there are only
        // detached occurrences.
        const OCalEvento* scelto = nullptr;
        for (const auto& e : *serie->Eventi)
          if (!e->IdRicorrenza) {
            scelto = e.get();
            break;
          }
        if (!scelto) scelto = serie->Eventi->front().get();
        if (!id) {
          auto creato = g.CreaAsync(*c.Url, *scelto, token);
          // The created event comes back with a Uid of its own, so the local series under the old
          // uid must go or the event would appear twice.
          Store.EliminaSerie(c.Id, uid);
          c.Remoti->Rimuovi(uid);
          // A recurring event is not stored from this answer: the calendar view read afterwards
          // brings its single occurrences. scelto is still readable because serie holds the
          // events.
          if (!scelto->Regola) {
            Store.SalvaSerie(c.Id, {creato.Evento});
            c.Remoti->Imposta(creato.Evento.Uid, {creato.Id, creato.ChangeKey.value_or("")});
          }
        } else {
          g.AggiornaAsync(*id, *scelto, token);
        }
      }
    } catch (const OGraphException& e) {
      if (e.Stato() == 404) {
        c.Remoti->Rimuovi(uid);
      } else if (!e.Stato() || RifiutoPermanente(e)) {
        // Refused for good, or a rule Graph cannot express: the change stays here only, and says so.
        VelLog::Info("calendario " + c.Nome.value_or("") + ": modifica rifiutata (" + e.what() + ")");
        rifiuto = VelCalendarioRemoto::Con(
            OTranslate::T("ModificaRifiutata",
                          "Il server ha rifiutato una modifica ({0}): resta la versione del server."),
            e.what());
        // Without a status the id is kept, and a later edit is sent as an update; once it is
        // removed, a later edit would create a new event.
        if (e.Stato()) c.Remoti->Rimuovi(uid);
      } else {
        throw;
      }
    }
    // Saved after each change, so an interruption further on does not send this one again.
    c.Pendenti->Rimuovi(uid);
    Store.SalvaCalendario(c);
  }
  return rifiuto;
}

int32_t VelCalendario::SincronizzaGraphAsync(const OCalHttp& http, OCalCalendario& c, std::stop_token token) {
  auto g = Graph(http, *c.Account);
  // Local changes go out before the reading, so the delta already reflects them.
  auto rifiuto = InviaPendentiGraphAsync(g, c, token);
  if (!c.Remoti) c.Remoti.emplace();
  if (!c.Pendenti) c.Pendenti.emplace();
  const ODataOraOffset adesso = ODataOraOffset::Adesso();
  const ODataOra oggi = ODataOra{adesso.Ticks, ODataOraTipo::NonSpecificato}.Data();
  std::optional<std::string> link;
  std::string giornoLink;
  // Etag holds the day of the last full reading, a bar and the delta link. A link from 29 days ago
  // is used; at 30 days it is ignored and the whole window is read again.
  if (c.Etag) {
    auto barra = c.Etag->find('|');
    if (barra != std::string::npos && barra > 0) {
      auto d = ODataOra::DaIso(c.Etag->substr(0, barra));
      if (d && c.Etag->substr(0, barra).size() == 10 && oggi.Ticks - d->Data().Ticks < kGiorniDelta * kTicksPerGiorno) {
        link = c.Etag->substr(barra + 1);
        // The original day is carried along with each new link, so the age counts from the full
        // reading and not from the last synchronisation.
        giornoLink = c.Etag->substr(0, barra);
      }
    }
  }
  const ODataOraOffset da{adesso.Ticks - kGiorniPrima * kTicksPerGiorno, adesso.OffsetMinuti};
  const ODataOraOffset a{adesso.Ticks + kGiorniDopo * kTicksPerGiorno, adesso.OffsetMinuti};
  OGraphDelta delta;
  try {
    delta = g.DeltaAsync(*c.Url, da, a, link, token);
  } catch (const OGraphException& e) {
    // 410 means the server no longer accepts the link. Resetting it also turns on the clean-up
    // below and gives the new link today's date.
    if (!link || e.Stato() != 410) throw;
    link.reset();
    delta = g.DeltaAsync(*c.Url, da, a, std::nullopt, token);
  }
  int32_t conta = 0;
  std::set<std::string> visti;
  for (auto& ev : delta.Eventi) {
    const std::string uid = ev.Evento.Uid;
    visti.insert(uid);
    // A change still waiting wins over the server's version. The uid is already in visti, so the
    // event counts as present.
    if (c.Pendenti->Contiene(uid)) continue;
    Store.SalvaSerie(c.Id, {ev.Evento});
    c.Remoti->Imposta(uid, {ev.Id, ev.ChangeKey.value_or("")});
    ++conta;
  }
  for (const auto& id : delta.Rimossi) {
    // Removals carry the bare id, while the store knows the event by this prefixed uid.
    const std::string uid = "graph-" + id;
    if (c.Pendenti->Contiene(uid)) continue;
    Store.EliminaSerie(c.Id, uid);
    c.Remoti->Rimuovi(uid);
    ++conta;
  }
  // Only a full reading proves that an absent event is gone; a delta lists just what changed. The
  // uids are collected first because removing them would disturb the map being walked.
  if (!link) {
    std::vector<std::string> vecchi;
    for (const auto& [uid, coppia] : *c.Remoti)
      if (!visti.count(uid) && !c.Pendenti->Contiene(uid)) vecchi.push_back(uid);
    for (const auto& uid : vecchi) {
      Store.EliminaSerie(c.Id, uid);
      c.Remoti->Rimuovi(uid);
      ++conta;
    }
  }
  // Without a new delta link the old Etag stays, and the next run starts from the same point.
  if (delta.DeltaLink) c.Etag = (link ? giornoLink : Giorno(oggi)) + "|" + *delta.DeltaLink;
  c.Aggiornato = adesso;
  Store.SalvaCalendario(c);
  VelCalendarioRemoto::CambiaProblema(*this, c.Id, rifiuto);
  return conta;
}

}  // namespace vel
