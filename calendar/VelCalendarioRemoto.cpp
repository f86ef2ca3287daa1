// Linking CalDAV and Google accounts, their credentials, the synchronisation walk over the linked
// calendars and the explanation of a remote failure.
#include "calendar/VelCalendarioRemoto.h"

#include <algorithm>
#include <set>

#include "calendar/ical/OICal.h"
#include "core/OAnnullamento.h"
#include "core/OFile.h"
#include "core/OHex.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUrl.h"
#include "core/Testi.h"
#include "core/VelInfo.h"
#include "core/VelLog.h"
#include "mailstore/archive/OFolderName.h"
#include "protocols/graph/OGraphException.h"
#include "protocols/net/ONetException.h"
#include "protocols/oauth2/OOAuth2.h"
#include "protocols/oauth2/OOAuth2Exception.h"
#include "protocols/oauth2/VelOAuthClienti.h"

namespace vel {

namespace {

// Links CalDAV and Google calendar accounts and keeps the linked calendars in step with their
// servers. A link saves its secret under a fresh key, builds a client that reads the secret back
// through that key, lists the collections found and creates a local calendar for them, then runs a
// synchronisation walk. The walk takes a calendar's lock, reloads it, sends its queued local
// changes first and then reads back what differs on the server. Failures that belong to a calendar
// become its problem text and the walk goes on, while cancellation and faults of the program leave
// it at once. Access tokens live in a memory cache shared by the clients and guarded by its own
// lock.
constexpr std::string_view kMarcaGoogle = "google\n";

std::string Testo(std::string_view chiave, std::string_view italiano) { return OTranslate::T(chiave, italiano); }

std::string Con(std::string testo, std::string_view argomento) { return testo::Sostituisci(testo, "{0}", argomento); }

// 127.0.0.0/8, ::1 and localhost: plain http there never leaves the machine.
bool Loopback(const OUrl& u) {
  if (u.Host == "localhost" || u.Host == "::1") return true;
  // The prefix alone would also accept a host name that merely begins with "127.", so the rest has
  // to consist of digits and dots as well.
  return u.Host.rfind("127.", 0) == 0 &&
         std::all_of(u.Host.begin(), u.Host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// An empty search text counts as not contained, although find would report it at position 0.
// SpiegaCalDav depends on this: a base address that cannot be parsed yields an empty host, which
// would otherwise match whatever address it is given.
bool ContieneIgnoraCase(std::string_view testo, std::string_view cosa) {
  if (cosa.empty()) return false;
  return testo::Minuscolo(testo).find(testo::Minuscolo(cosa)) != std::string::npos;
}

std::string HostDi(std::string_view indirizzo) {
  auto u = OUrl::Leggi(indirizzo);
  return u ? u->Autorita() : std::string();
}

// The first cast that succeeds gives the name, so a type derived from another one in the list has
// to be tested before its base. The name goes into the log beside the message and does not steer
// the handling of the failure.
std::string NomeTipo(const std::exception& e) {
  if (dynamic_cast<const OCalDavException*>(&e)) return "OCalDavException";
  if (dynamic_cast<const oauth2::OOAuth2Exception*>(&e)) return "OOAuth2Exception";
  if (dynamic_cast<const OGraphException*>(&e)) return "OGraphException";
  if (dynamic_cast<const ONetTempoScaduto*>(&e)) return "ONetTempoScaduto";
  if (dynamic_cast<const OTlsException*>(&e)) return "OTlsException";
  if (dynamic_cast<const ONetException*>(&e)) return "ONetException";
  if (dynamic_cast<const VelJsonErrore*>(&e)) return "VelJsonErrore";
  if (dynamic_cast<const std::system_error*>(&e)) return "IOException";
  return "Exception";
}

// The failures a remote calendar turns into its problem; anything else is a fault of the program.
bool DiCalendario(const std::exception& e) {
  // Sign-in failures count as the calendar's problem whatever GenereDi makes of them; for the rest
  // its classification decides. Cancellation is excluded, so handlers that test this function pass
  // it on instead of storing it as a problem.
  if (dynamic_cast<const oauth2::OOAuth2Exception*>(&e)) return true;
  auto g = GenereDi(e);
  return g != OGenereErrore::Imprevisto && g != OGenereErrore::Annullato;
}

// Refusals of one change that the same request would meet again: the change is given up.
bool RifiutoPermanente(const OCalDavException& e) {
  // A failure without a status becomes 0 and is therefore not permanent. For example 403 gives the
  // change up, while 503 or a missing status makes InviaPendentiAsync throw and leaves the change
  // queued for a later pass.
  auto s = e.Stato().value_or(0);
  return s == 400 || s == 403 || s == 413 || s == 415 || s == 422 || s == 507;
}

// A missing store, a missing secret and an unreadable one look the same to the caller. Client then
// builds a client without credentials, so the trouble appears as the server's refusal for that
// calendar and does not stop the walk.
std::optional<std::string> LeggiSegreto(IVelSegreti* segreti, std::string_view chiave) {
  if (!segreti) return std::nullopt;
  try {
    return segreti->Leggi(chiave);
  } catch (const std::exception& e) {
    VelLog::Info("segreto del calendario non leggibile: " + std::string(e.what()));
    return std::nullopt;
  }
}

}  // namespace

bool VelCalendarioRemoto::CambiaProblema(VelCalendario& s, std::string_view id, std::optional<std::string> testo) {
  auto prima = s.Problema(id);
  // Comparing the optionals covers two absent texts too: clearing a calendar that had no problem
  // reports no change, so an uneventful walk does not notify its listeners.
  if (prima == testo) return false;
  s.SegnaProblema(id, std::move(testo));
  return true;
}

void VelCalendarioRemoto::Stato(VelCalendario& s, const std::string& testo) {
  std::vector<std::function<void(const std::string&)>> gestori;
  {
    // The handlers are copied under the lock and called after its release. A handler may then take
    // the same lock, for instance to register another one, and a slow handler does not hold it.
    std::lock_guard g(s.bloccoGestori_);
    gestori = s.stato_;
  }
  for (auto& h : gestori) h(testo);
}

void VelCalendarioRemoto::Avvisa(VelCalendario& s) { s.Avvisa(); }

std::optional<std::string> VelCalendarioRemoto::Concludi(VelCalendario& s, const std::vector<std::string>& ids,
                                                         const std::string& chiave, std::stop_token token) {
  // The order matters: the walk is what sets the problems, the undo reads them, and the
  // notification comes last so that listeners see the calendars as they finally stand. The walk
  // covers the calendars linked earlier as well as the new ones.
  s.SincronizzaCalDavAsync(token);
  auto esito = s.AnnullaSeNonSincronizzati(ids, chiave);
  s.Avvisa();
  return esito;
}

bool VelCalendarioRemoto::ConStato(VelCalendario& s) {
  std::lock_guard g(s.bloccoGestori_);
  return !s.stato_.empty();
}

std::optional<std::string> VelCalendarioRemoto::IndirizzoRifiutato(std::string_view indirizzo, bool consentiHttp) {
  auto u = OUrl::Leggi(testo::Trim(indirizzo));
  if (!u || (u->Schema != "http" && u->Schema != "https") || !u->HaAutorita || u->Host.empty())
    return Testo("IndirizzoServerNonValido", "Indirizzo del server non valido.");
  // The password would cross the network readable by anyone on the way.
  if (u->Schema == "http" && !consentiHttp && !Loopback(*u))
    return Testo("ServerSenzaHttps",
                 "Il server non usa una connessione protetta (https): la password viaggerebbe in chiaro.");
  return std::nullopt;
}

// These members expose the file-local helpers to other source files. The vel:: qualification is
// needed, because an unqualified call would find the member itself and recurse without end.
std::string VelCalendarioRemoto::NomeTipo(const std::exception& e) { return vel::NomeTipo(e); }
bool VelCalendarioRemoto::DiCalendario(const std::exception& e) { return vel::DiCalendario(e); }
std::string VelCalendarioRemoto::Con(std::string testo, std::string_view argomento) {
  return vel::Con(std::move(testo), argomento);
}

// The CalDAV pass of one calendar, under its lock; the number of series changed locally.
int32_t VelCalendarioRemoto::Passaggio(VelCalendario& s, const OCalDavClient& client, OCalCalendario& c, bool& bandiera,
                                       std::stop_token token) {
  int32_t totale = 0;
  // Local changes go out before anything is read, so the listing further down already contains
  // them. The call edits c.Remoti and c.Pendenti in place, and the comparison below works on that
  // result.
  auto rifiuto = s.InviaPendentiAsync(client, c, token);
  const std::string url = *c.Url;
  // The collection tag is read after sending and before listing. A change made by someone else
  // during the listing then leaves an older tag stored here, and the next pass notices the
  // difference instead of missing that change.
  auto ctag = client.CTagAsync(url, token);
  // This runs before the early return, so a calendar that can be reached again loses its old
  // problem even when nothing changed on it. An absent refusal clears the text.
  bandiera |= CambiaProblema(s, c.Id, rifiuto);
  const bool nienteInAttesa = !c.Pendenti || c.Pendenti->empty();
  // A server that gives no collection tag never takes this exit, and its listing is compared on
  // each pass.
  if (ctag && c.Etag == ctag && nienteInAttesa) return totale;

  auto elenco = client.EtagAsync(url, token);
  if (!c.Remoti) c.Remoti.emplace();
  if (!c.Pendenti) c.Pendenti.emplace();
  std::map<std::string, std::pair<std::string, std::string>> noti;  // address -> (UID, tag)
  // Entries without both address and tag are left out, so their resources count as unknown and are
  // downloaded again.
  for (const auto& [uid, coppia] : *c.Remoti)
    if (coppia.size() >= 2) noti[coppia[0]] = {uid, coppia[1]};
  std::vector<std::string> daScaricare;
  std::set<std::string> presenti;
  for (const auto& r : elenco) {
    presenti.insert(r.Href);
    auto it = noti.find(r.Href);
    // Three cases call for a download: an unknown address, a tag that differs from the stored one,
    // and an empty tag, which cannot show that the resource is unchanged. With "a1" stored and
    // "a2" listed the resource is fetched; with "a1" on both sides it is not.
    if (it == noti.end() || it->second.second != r.Etag || r.Etag.empty()) daScaricare.push_back(r.Href);
  }
  // The loop removes entries from c.Remoti, so it walks a copy.
  std::vector<std::pair<std::string, std::vector<std::string>>> copia(c.Remoti->begin(), c.Remoti->end());
  for (const auto& [uid, coppia] : copia) {
    // A series is deleted locally only when its known address has vanished from the listing and no
    // local change of it is waiting. An entry without an address proves nothing about the server
    // and is kept.
    if (coppia.empty() || presenti.count(coppia[0]) || c.Pendenti->Contiene(uid)) continue;
    s.Store.EliminaSerie(c.Id, uid);
    c.Remoti->Rimuovi(uid);
    ++totale;
  }
  if (!daScaricare.empty()) {
    auto dati = client.ScaricaAsync(url, daScaricare, token);
    for (const auto& [indirizzo, coppia] : dati) {
      const auto& [tag, testo] = coppia;
      std::vector<OICalComponente> albero;
      try {
        albero = OICal::Analizza(testo);
      } catch (const std::exception&) {
        // One unreadable resource does not stop the others. Its entry keeps the old tag, so a
        // later pass that reaches the listing asks for it again.
        continue;
      }
      const OICalComponente* cal = OCalendarStore::Vcalendar(albero);
      if (!cal) continue;
      auto eventi = OCalendarStore::EventiConUid(*cal);
      if (eventi.empty()) continue;
      // The first event's UID stands for the whole resource. It is copied because the events are
      // moved out of the vector further down.
      const std::string uid = eventi.front().Uid;
      // A local change not yet sent outranks the downloaded version, which would overwrite it.
      if (c.Pendenti->Contiene(uid)) continue;
      // An address whose resource now carries another UID: the old series goes.
      if (auto it = noti.find(indirizzo);
          it != noti.end() && it->second.first != uid && !c.Pendenti->Contiene(it->second.first)) {
        s.Store.EliminaSerie(c.Id, it->second.first);
        c.Remoti->Rimuovi(it->second.first);
        ++totale;
      }
      // A recurring event and its changed occurrences share one UID and are saved together as one
      // series. Events with another UID in the same resource are left out.
      std::vector<OCalEvento> stessi;
      for (auto& e : eventi)
        if (e.Uid == uid) stessi.push_back(std::move(e));
      // The time zone definitions travel with the series, because its events may refer to them by
      // name.
      std::vector<OICalComponente> fusi;
      for (const auto& z : cal->FigliDi("VTIMEZONE")) fusi.push_back(z);
      s.Store.SalvaSerie(c.Id, std::move(stessi), fusi);
      // The tag stored is the one that came with the downloaded text, not the one from the
      // listing. If the resource changed between the two requests, text and tag still belong
      // together.
      c.Remoti->Imposta(uid, {indirizzo, tag});
      ++totale;
    }
  }
  // The collection tag is replaced only after the downloads were processed. If a request above
  // throws, the old tag stays and the next pass compares the listing again instead of taking the
  // calendar for up to date.
  c.Etag = ctag;
  c.Aggiornato = ODataOraOffset::Adesso();
  s.Store.SalvaCalendario(c);
  return totale;
}

// A registration that cannot be read is logged and treated as absent, so the exception does not
// reach the caller.
std::optional<oauth2::OOAuth2Fornitore> VelCalendario::ClientGooglePredefinito() {
  try {
    return oauth2::VelOAuthClienti::Google();
  } catch (const std::exception& e) {
    VelLog::Info("registrazione Google non leggibile: " + std::string(e.what()));
    return std::nullopt;
  }
}

OCalHttp VelCalendario::NuovoHttp() const {
  OCalHttp h;
  h.Cliente.TempoLimite = std::chrono::seconds(60);
  h.Cliente.MaxRedirect = OCalHttp::kMaxRedirect;
  h.Cliente.CorpoMassimo = OCalHttp::kCorpoMassimo;
  h.Cliente.MaiDaHttpsAHttp = true;
  h.Cliente.Convalida = ConvalidaHttp;
  h.Cliente.FileCa = FileCaHttp;
  h.UserAgent = "Velmaris/" + VelInfo::Versione();
  h.Gestore = GestoreHttp;
  // One session per walk: its connections serve every request of it.
  if (!GestoreHttp) h.Sessione = std::make_shared<net::OSessioneHttp>(ConvalidaHttp, net::ORegistro{}, FileCaHttp);
  return h;
}

// Works on a copy, so the scope set here does not alter the registration held in ClientGoogle.
std::optional<oauth2::OOAuth2Fornitore> VelCalendario::GoogleCalendario() const {
  if (!ClientGoogle) return std::nullopt;
  oauth2::OOAuth2Fornitore f = *ClientGoogle;
  f.Ambito = AmbitoGoogle;
  return f;
}

// The form of the stored secret decides how requests are authorised: the Google marker followed by
// a refresh token gives a bearer token, user and password separated by a line break give Basic. A
// secret that cannot be used gives a client without credentials rather than an error.
OCalDavClient VelCalendario::Client(const OCalHttp& http, std::string_view chiave, std::optional<std::string> origine) {
  auto segreto = LeggiSegreto(Segreti.get(), chiave);
  if (!segreto) return OCalDavClient(http, {}, std::move(origine));
  if (segreto->size() > kMarcaGoogle.size() && segreto->starts_with(kMarcaGoogle)) {
    auto fornitore = GoogleCalendario();
    // Not a user name and password: without a registration nothing is sent.
    if (!fornitore) return OCalDavClient(http, {}, std::move(origine));
    std::string k(chiave);
    std::string rinnovo = segreto->substr(kMarcaGoogle.size());
    // The token is fetched when a request needs it, not when the client is built. The key, refresh
    // token and registration are captured by value, but http by reference, so the OCalHttp passed
    // in has to outlive the client; the same holds for this service.
    auto fornisci = [this, k, rinnovo, fornitore, &http](std::stop_token token) -> std::optional<std::string> {
      return "Bearer " + TokenAccesso(k, *fornitore, rinnovo, http, token, kMarcaGoogle);
    };
    // Dropping the cached token forces the next call of fornisci to refresh, even if the token's
    // time has not run out by the local clock.
    auto scarta = [this, k] {
      std::lock_guard g(BloccoToken);
      TokenInMemoria.erase(k);
    };
    return OCalDavClient(http, fornisci, std::move(origine), scarta);
  }
  // The first line break separates the two parts, so a password may itself contain one:
  // "utente\nab\ncd" gives the user "utente" and the password "ab\ncd". An empty user name is not
  // accepted.
  auto a = segreto->find('\n');
  if (a == std::string::npos || a == 0) return OCalDavClient(http, {}, std::move(origine));
  std::string valore = OCalDavClient::Basic(segreto->substr(0, a), segreto->substr(a + 1));
  return OCalDavClient(
      http, [valore](std::stop_token) { return std::optional<std::string>(valore); }, std::move(origine));
}

// Returns the cached access token while it is still valid, and otherwise exchanges the refresh
// token for a new one. The argument marca is the secret's prefix and is written back in front of a
// rotated refresh token; without it the next read would not recognise what kind of secret it is.
std::string VelCalendario::TokenAccesso(const std::string& chiave, const oauth2::OOAuth2Fornitore& fornitore,
                                        const std::string& rinnovo, const OCalHttp& http, std::stop_token token,
                                        std::string_view marca) {
  {
    // The lock covers the lookup alone. The refresh is a network call and runs without it, so a
    // slow server does not hold up other users of the cache, and MemorizzaToken can take the lock
    // itself.
    std::lock_guard g(BloccoToken);
    auto it = TokenInMemoria.find(chiave);
    if (it != TokenInMemoria.end() && ODataOra::AdessoUtc().Ticks < it->second.second.Ticks) return it->second.first;
  }
  oauth2::OOAuth2 o(fornitore, http.Cliente);
  auto t = o.RinnovaAsync(rinnovo, token);
  // A rotated refresh token replaces the stored one, or the next refresh would fail.
  if (t.TokenRinnovo && !t.TokenRinnovo->empty() && *t.TokenRinnovo != rinnovo && Segreti)
    Segreti->Salva(chiave, std::string(marca) + *t.TokenRinnovo);
  MemorizzaToken(chiave, t);
  return t.TokenAccesso;
}

void VelCalendario::MemorizzaToken(const std::string& chiave, const oauth2::OOAuth2Token& t) {
  // At most 50 minutes, and a minute short of the lifetime the server announced.
  const int64_t adesso = ODataOra::AdessoUtc().Ticks;
  // An announced lifetime of 3600 seconds gives min(3000, 3540), so 3000 are kept; 600 seconds
  // give 540. With 30 seconds the limit lies in the past and the next request refreshes at once.
  // An expiry that is not in the future is ignored and the 50 minutes stand.
  int64_t fine = adesso + 3000 * kTicksPerSecondo;
  if (t.Scadenza.UtcTicks() > adesso) fine = std::min(fine, t.Scadenza.UtcTicks() - 60 * kTicksPerSecondo);
  std::lock_guard g(BloccoToken);
  TokenInMemoria[chiave] = {t.TokenAccesso, ODataOra{fine, ODataOraTipo::Utc}};
}

// Turns a failure into the text shown to the user. The address serves to tell the provider, by
// looking for the host of the configured Google or Graph base in it; without an address the texts
// that depend on it are not chosen.
std::string VelCalendario::SpiegaCalDav(const std::exception& e, std::optional<std::string_view> indirizzo) const {
  const std::string hostGoogle = HostDi(BaseGoogleCalDav), hostGraph = HostDi(BaseGraph);
  const bool g = indirizzo && ContieneIgnoraCase(*indirizzo, hostGoogle);
  const bool m = indirizzo && ContieneIgnoraCase(*indirizzo, hostGraph);
  const auto scadutoGoogle = [] {
    return Testo("PermessoGoogleScaduto",
                 "Il permesso di Google per il calendario è scaduto o è stato revocato: scollega e ricollega il "
                 "calendario.");
  };
  const auto scadutoMicrosoft = [] {
    return Testo("PermessoMicrosoftScaduto",
                 "Il permesso di Microsoft per il calendario è scaduto o è stato revocato: scollega e ricollega il "
                 "calendario.");
  };
  // A failed token exchange at a known provider is explained as a lost permission, since linking
  // again is what renews it. Elsewhere the exception's own message is passed on.
  if (dynamic_cast<const oauth2::OOAuth2Exception*>(&e)) {
    if (g) return scadutoGoogle();
    if (m) return scadutoMicrosoft();
    return Con(Testi::CalendarioNonScaricato(), e.what());
  }
  // Graph failures identify the provider by their type, so the address is not consulted. Statuses
  // other than 401 and 403 fall through to the general text at the end.
  if (auto* x = dynamic_cast<const OGraphException*>(&e)) {
    if (x->Stato() == 401) return scadutoMicrosoft();
    if (x->Stato() == 403)
      return Testo("MicrosoftCalendarioRifiutato",
                   "Microsoft ha rifiutato l'accesso al calendario (errore 403): per un account di lavoro può servire "
                   "l'approvazione dell'amministratore. Prova a scollegare e ricollegare il calendario.");
  }
  // The same status means different things here: 401 from Google concerns the granted permission,
  // from another server the user name and password. A 403 from a server other than Google gets the
  // general text.
  if (auto* x = dynamic_cast<const OCalDavException*>(&e)) {
    if (g && x->Stato() == 403)
      return Testo("GoogleCalendarioRifiutato",
                   "Google ha rifiutato l'accesso al calendario (errore 403): il servizio CalDAV di Google non è "
                   "disponibile per Velmaris oppure il permesso è stato tolto. Prova a scollegare e ricollegare il "
                   "calendario.");
    if (x->Stato() == 401) return g ? scadutoGoogle() : Testi::UtentePasswordErrati();
  }
  return Con(Testi::CalendarioNonScaricato(), e.what());
}

// Undoes a new link as a whole: one calendar with a problem removes all those in ids together with
// the secret under chiave. It must therefore receive a key that no other calendar uses. It returns
// the first problem found, or none with nothing touched, which is also the result for an empty
// list.
std::optional<std::string> VelCalendario::AnnullaSeNonSincronizzati(const std::vector<std::string>& ids,
                                                                    std::string_view chiave) {
  std::optional<std::string> problema;
  for (const auto& id : ids)
    if ((problema = Problema(id))) break;
  if (!problema) return std::nullopt;
  for (const auto& id : ids) {
    {
      // The lock keeps a running pass from working on the calendar while it is removed.
      std::lock_guard g(BloccoCalendario(id));
      Store.EliminaCalendario(id);
    }
    SegnaProblema(id, std::nullopt);
  }
  if (Store.Calendari().empty()) CalendarioPredefinito();
  if (Segreti) Segreti->Elimina(chiave);
  return problema;
}

std::vector<std::string> VelCalendario::CreaCollegati(const std::vector<OCalDavCalendario>& trovati,
                                                      std::string_view colore, const std::string& chiave) {
  std::vector<std::string> ids;
  for (const auto& t : trovati) {
    // The server's colour is preferred, and the caller's stands in when there is none.
    auto c = Store.CreaCalendario(t.Nome, t.Colore.value_or(std::string(colore)), OCalTipo::CalDav, t.Href);
    // The walk skips a calendar that has no Account, so one that has just been created is not
    // synchronised before the key of its credentials is saved.
    std::lock_guard g(BloccoCalendario(c.Id));
    c.Account = chiave;
    c.SoloLettura = !t.Scrivibile;
    Store.SalvaCalendario(c);
    ids.push_back(c.Id);
  }
  return ids;
}

std::optional<std::string> VelCalendario::CollegaCalDavAsync(std::string_view indirizzo, std::string_view utente,
                                                             std::string_view password, std::stop_token token,
                                                             bool consentiHttp) {
  if (!Segreti) return Testo("DepositoNonDisponibile", "Deposito delle credenziali non disponibile.");
  if (auto rifiuto = VelCalendarioRemoto::IndirizzoRifiutato(indirizzo, consentiHttp)) return rifiuto;
  // This cannot be empty: IndirizzoRifiutato has just parsed the same trimmed text and accepted
  // it.
  auto u = OUrl::Leggi(testo::Trim(indirizzo));
  const std::string chiave = "caldav-" + OGuid::Nuovo().N();
  // The secret is saved before the server is contacted because Client reads the credentials from
  // the store by key. As a consequence the failure exits that follow have to delete it again.
  Segreti->Salva(chiave, std::string(utente) + "\n" + std::string(password));
  std::vector<OCalDavCalendario> trovati;
  try {
    auto http = NuovoHttp();
    auto client = Client(http, chiave, u->Testo());
    trovati = client.CalendariAsync(u->Testo(), token, "VEVENT");
  } catch (const OperazioneAnnullata&) {
    Segreti->Elimina(chiave);
    throw;
  } catch (const std::exception& e) {
    // Faults of the program are passed on as they are, but the secret is removed first, since no
    // calendar refers to its key yet.
    if (!DiCalendario(e)) {
      Segreti->Elimina(chiave);
      throw;
    }
    Segreti->Elimina(chiave);
    auto* x = dynamic_cast<const OCalDavException*>(&e);
    if (x && x->Stato() == 401) return Testi::UtentePasswordErrati();
    return Con(Testi::CollegamentoNonRiuscito(), e.what());
  }
  if (trovati.empty()) {
    Segreti->Elimina(chiave);
    return Testo("NessunCalendarioTrovato", "Nessun calendario trovato su questo server.");
  }
  // A collection linked already is not linked twice (every event would show twice): its link
  // takes these credentials instead, as after a password changed on the server.
  auto stessa = [](std::string_view a, std::string_view b) {
    while (a.ends_with('/')) a.remove_suffix(1);
    while (b.ends_with('/')) b.remove_suffix(1);
    // Trailing slashes do not count, so "/cal/work" and "/cal/work/" are the same collection.
    // Differences in letter case or encoding still make two.
    return a == b;
  };
  std::optional<std::string> giaCollegato;
  std::vector<std::string> rinnovati, account;
  std::vector<OCalDavCalendario> nuovi;
  const auto calendari = Store.Calendari();
  for (const auto& t : trovati) {
    auto c = std::find_if(calendari.begin(), calendari.end(), [&](const OCalCalendario& x) {
      // Only calendars of the CalDAV type that carry an account key are candidates, because
      // renewing a link means replacing the secret under that key.
      return x.Tipo == OCalTipo::CalDav && x.Account && !x.Account->empty() && stessa(x.Url.value_or(""), t.Href);
    });
    if (c == calendari.end()) {
      nuovi.push_back(t);
      continue;
    }
    // Collections on the server that are not linked yet will join the first existing account
    // found. The matching calendars may hang on several keys, so the distinct keys are collected
    // to give each of them the new credentials.
    if (!giaCollegato) giaCollegato = *c->Account;
    if (std::find(account.begin(), account.end(), *c->Account) == account.end()) account.push_back(*c->Account);
    rinnovati.push_back(c->Id);
  }
  // With no collection linked before, the fresh key is used and Concludi can undo the whole link.
  if (!giaCollegato) {
    auto ids = CreaCollegati(trovati, "#7F77DD", chiave);
    return VelCalendarioRemoto::Concludi(*this, ids, chiave, token);
  }
  for (const auto& a : account) Segreti->Salva(a, std::string(utente) + "\n" + std::string(password));
  // The temporary key served only to try the credentials; from here on the earlier keys carry
  // them.
  Segreti->Elimina(chiave);
  // Old problems are cleared before the walk, so that those examined afterwards come from this
  // attempt.
  for (const auto& id : rinnovati) SegnaProblema(id, std::nullopt);
  auto ids = CreaCollegati(nuovi, "#7F77DD", *giaCollegato);
  // Concludi is not used on this path, because its undo deletes the secret and the calendars
  // linked earlier still need it. A problem is returned for display, while the calendars stay
  // linked.
  SincronizzaCalDavAsync(token);
  Avvisa();
  ids.insert(ids.end(), rinnovati.begin(), rinnovati.end());
  for (const auto& id : ids)
    if (auto problema = Problema(id)) return problema;
  return std::nullopt;
}

std::optional<std::string> VelCalendario::CollegaGoogleAsync(std::string_view account, std::stop_token token) {
  if (!Segreti) return Testo("DepositoNonDisponibile", "Deposito delle credenziali non disponibile.");
  auto fornitore = GoogleCalendario();
  if (!fornitore)
    return Testo("GoogleCalendarioNonAttivo", "\"Accedi con Google\" non è attivo in questa versione di Velmaris.");
  auto http = NuovoHttp();
  oauth2::OOAuth2 o(*fornitore, http.Cliente);
  o.TestoCompletato =
      Testo("PaginaCalendarioCollegato", "Calendario collegato. Puoi chiudere questa finestra e tornare ad Velmaris.");
  // An empty ApriBrowser leaves the sign-in object's own way of opening the browser in place.
  if (ApriBrowser) o.ApriBrowser = ApriBrowser;
  oauth2::OOAuth2Token t;
  try {
    t = o.AutorizzaAsync(std::string(account), token);
  } catch (const oauth2::OOAuth2Exception& e) {
    return std::string(e.what());
  } catch (const OperazioneAnnullata&) {
    throw;
  } catch (const std::exception& e) {
    auto genere = GenereDi(e);
    // Network, input/output and protocol failures are returned as text to show; other exceptions
    // go on to the caller.
    if (DiRete(genere) || genere == OGenereErrore::IO || genere == OGenereErrore::Protocollo)
      return std::string(e.what());
    throw;
  }
  // The access token is short-lived. Without a refresh token the link would stop working as soon
  // as it expired, so the link is refused before anything is stored.
  if (!t.TokenRinnovo || t.TokenRinnovo->empty())
    return Testo("GoogleNonPermanente", "Google non ha concesso l'accesso permanente: riprova.");
  const std::string chiave = "caldav-google-" + OGuid::Nuovo().N();
  Segreti->Salva(chiave, std::string(kMarcaGoogle) + *t.TokenRinnovo);
  // Caching the token just granted lets the listing below use it without asking for a refresh
  // first.
  MemorizzaToken(chiave, t);

  std::string base = BaseGoogleCalDav;
  // The paths below are appended directly, so the base has to end with a slash.
  if (base.empty() || base.back() != '/') base += '/';
  const std::string escape = url::Codifica(account);
  std::vector<OCalDavCalendario> trovati;
  try {
    auto client = Client(http, chiave, base);
    trovati = client.CalendariAsync(base + escape + "/user", token, "VEVENT");
  } catch (const OperazioneAnnullata&) {
    throw;
  } catch (const std::exception& e) {
    // A failed listing does not end the link. It continues with the account's main calendar, as it
    // does when the listing is empty, and Concludi then finds out whether that one can be
    // synchronised.
    if (!DiCalendario(e)) throw;
    VelLog::Info("Google: elenco dei calendari non disponibile (" + std::string(e.what()) +
                 "), si usa il calendario principale");
    trovati.clear();
  }
  if (trovati.empty())
    trovati.push_back({base + escape + "/events/", std::string(account), "#4285F4", std::nullopt, true});
  auto ids = CreaCollegati(trovati, "#4285F4", chiave);
  return VelCalendarioRemoto::Concludi(*this, ids, chiave, token);
}

std::optional<std::string> VelCalendario::InviaPendentiAsync(const OCalDavClient& client, OCalCalendario& c,
                                                             std::stop_token token) {
  if (!c.Pendenti || c.Pendenti->empty()) return std::nullopt;
  if (!c.Remoti) c.Remoti.emplace();
  std::optional<std::string> rifiuto;
  // The loop removes entries from c.Pendenti, so it walks a copy.
  const std::vector<std::pair<std::string, std::string>> copia(c.Pendenti->begin(), c.Pendenti->end());
  for (const auto& [uid, azione] : copia) {
    const std::vector<std::string>* coppia = c.Remoti->Trova(uid);
    // The pair is copied because coppia points into c.Remoti, which is changed below.
    std::optional<std::vector<std::string>> remoto;
    if (coppia && coppia->size() >= 2) remoto = *coppia;
    try {
      if (azione == "elimina") {
        // A series without a remote entry has no known address on the server, so its deletion
        // needs no request.
        if (remoto) client.EliminaAsync((*remoto)[0], (*remoto)[1], token);
        c.Remoti->Rimuovi(uid);
      } else {
        const auto file = Store.FileEvento(c.Id, uid);
        auto testo = OFile::LeggiSeEsiste(file);
        // With no local file left there is nothing to send, and the queued change is dropped.
        if (!testo) {
          c.Pendenti->Rimuovi(uid);
          continue;
        }
        std::string indirizzo;
        if (remoto) {
          indirizzo = (*remoto)[0];
        } else {
          // Trailing slashes are stripped and exactly one is added back, so a collection address
          // with or without them leads to the same resource address.
          std::string base(*c.Url);
          while (!base.empty() && base.back() == '/') base.pop_back();
          indirizzo = OCalDavClient::Assoluto(base + "/", url::Codifica(OFolderName::ToFs(uid)) + ".ics");
        }
        auto tag = client.ScriviAsync(indirizzo, *testo,
                                      remoto ? std::optional<std::string>((*remoto)[1]) : std::nullopt, token);
        // When the server returns no tag, an empty one is stored. It cannot equal a tag in the
        // listing, so Passaggio fetches the resource once more and learns its tag.
        c.Remoti->Imposta(uid, {indirizzo, tag.value_or("")});
      }
    } catch (const OCalDavException& e) {
      if (e.Conflitto()) {
        VelLog::Info("calendario " + c.Nome.value_or("") +
                     ": evento cambiato anche sul server, vince la versione del server");
      } else if (RifiutoPermanente(e)) {
        // Refused for good: the server's copy comes back, and the reason is shown.
        VelLog::Info("calendario " + c.Nome.value_or("") + ": modifica rifiutata dal server (" + e.what() + ")");
        rifiuto =
            Con(Testo("ModificaRifiutata", "Il server ha rifiutato una modifica ({0}): resta la versione del server."),
                e.what());
      } else {
        // Other failures stop the sending. This change and those after it stay queued, while the
        // ones handled before it have already been removed and saved.
        throw;
      }
      // After a conflict or a refusal the address counts as unknown, so a comparison with the
      // listing downloads the server's version over the local one.
      c.Remoti->Rimuovi(uid);
    }
    c.Pendenti->Rimuovi(uid);
    // Saving after each handled change means that an interruption later in the loop does not send
    // the finished ones again.
    Store.SalvaCalendario(c);
  }
  // Of several refusals the last one is returned.
  return rifiuto;
}

int32_t VelCalendario::SincronizzaCalDavAsync(std::stop_token token) {
  int32_t totale = 0;
  bool bandiera = false;
  // Created at the first linked calendar and then shared by the rest of the walk. It is declared
  // outside the loop because the clients built inside keep a reference to it.
  std::optional<OCalHttp> http;
  for (const auto& elenco : Store.Calendari()) {
    if (!elenco.Url || !elenco.Account || (elenco.Tipo != OCalTipo::CalDav && elenco.Tipo != OCalTipo::Graph)) continue;
    if (!http) http = NuovoHttp();
    VelCalendarioRemoto::Stato(*this, Con(Testo("CalendarioInSincronizzazione", "Calendario «{0}»: sincronizzazione…"),
                                          elenco.Nome.value_or("")));
    // The calendar's lock for the whole pass: a mark made meanwhile waits, and is never lost.
    std::lock_guard g(BloccoCalendario(elenco.Id));
    // The list was read before the lock was taken, so the calendar is loaded again: it may have
    // been changed, unlinked or deleted since.
    auto c = Store.Calendario(elenco.Id);
    if (!c || !c->Url || !c->Account) continue;
    if (c->Tipo == OCalTipo::Graph) {
      try {
        // SincronizzaGraphAsync takes no flag, so comparing the problem before and after the call
        // shows whether it changed.
        const auto prima = Problema(c->Id);
        totale += SincronizzaGraphAsync(*http, *c, token);
        bandiera |= Problema(c->Id) != prima;
      } catch (const OperazioneAnnullata&) {
        throw;
      } catch (const std::exception& e) {
        if (!DiCalendario(e)) throw;
        VelLog::Info("calendario Microsoft non sincronizzato (" + c->Nome.value_or("") + "): " + NomeTipo(e) + " " +
                     e.what());
        // Passing the Graph base as the address lets SpiegaCalDav recognise a failed token refresh
        // as Microsoft's, which the exception alone does not tell.
        bandiera |= VelCalendarioRemoto::CambiaProblema(*this, c->Id, SpiegaCalDav(e, BaseGraph));
      }
      continue;
    }
    try {
      auto client = Client(*http, *c->Account, *c->Url);
      totale += VelCalendarioRemoto::Passaggio(*this, client, *c, bandiera, token);
    } catch (const OperazioneAnnullata&) {
      throw;
    } catch (const std::exception& e) {
      // A calendar's own failure is recorded and the loop goes on with the next one; a fault of
      // the program ends the walk.
      if (!DiCalendario(e)) throw;
      VelLog::Info("calendario CalDAV non sincronizzato (" + c->Nome.value_or("") + "): " + NomeTipo(e) + " " +
                   e.what());
      bandiera |= VelCalendarioRemoto::CambiaProblema(*this, c->Id, SpiegaCalDav(e, *c->Url));
    }
  }
  // Listeners are told once at the end, and only if a series or a problem text changed.
  if (bandiera || totale > 0) Avvisa();
  return totale;
}

}  // namespace vel
