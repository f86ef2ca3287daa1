// Linking CalDAV task lists and Microsoft To Do, and the pass that sends each linked list's local
// changes and deletions and then reads the list back, keeping only the changes still unsent.
#include <algorithm>
#include <map>
#include <set>

#include "calendar/DellElenco.h"
#include "calendar/DiElenco.h"
#include "calendar/TokenToDo.h"
#include "calendar/VelCalendarioRemoto.h"
#include "calendar/ical/OCalFusi.h"
#include "calendar/ical/OICal.h"
#include "core/OAnnullamento.h"
#include "core/OHex.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUrl.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"
#include "protocols/oauth2/OOAuth2.h"
#include "protocols/oauth2/OOAuth2Exception.h"

namespace vel {

namespace {

// Keeps the stored task lists in step with CalDAV and To Do, one pass at a time under a semaphore.
// For each linked list the pass sends queued deletions and then changed tasks, ticking them off as
// the server accepts them, and afterwards rebuilds the stored list from what it reads, with unsent
// local versions taking precedence. Linking saves a secret, adds the lists found as entries that
// share its key and starts a pass. BloccoAttivita guards the stored data but is not held during
// network requests, so work after a request looks its task up again instead of keeping a
// reference.
constexpr std::string_view kMarcaToDo = "todo\n";
constexpr std::string_view kPrefissoToDo = "todo:";

// This prefix marks a task To Do already holds. MandaAsync updates such a task; one with another
// UID is created there and takes over the UID from the reply.
bool DiToDo(const std::string& uid) { return uid.size() >= kPrefissoToDo.size() && uid.starts_with(kPrefissoToDo); }

// Releases the pass's permit on every way out.
struct Permesso {
  // Create this only after the permit has been acquired, and do not copy it, since each object
  // releases one permit when it is destroyed.
  std::binary_semaphore& s;
  ~Permesso() { s.release(); }
};

// The subject of every stored task by UID, to carry over to a task read back.
std::map<std::string, std::optional<std::string>> Oggetti(VelDatiAttivita& d) {
  std::map<std::string, std::optional<std::string>> m;
  // With a repeated UID the first task's subject is kept, because emplace does not overwrite.
  // Tasks without a UID share the empty key.
  for (const auto& t : *d.Attivita) m.emplace(t.Uid.value_or(""), t.MailOggetto);
  return m;
}

// Builds the stored form of a task read from a server. The subject is passed in because the server
// object carries none. Address and tag stay unset here; LeggiCalDavAsync fills them in afterwards.
VelAttivita Modello(const OCalAttivita& o, std::string_view elenco, std::optional<std::string> oggetto) {
  VelAttivita t;
  t.Uid = o.Uid;
  t.Elenco = std::string(elenco);
  t.Titolo = o.Titolo;
  t.Note = o.Note;
  t.Scadenza = o.Scadenza;
  t.Fatta = o.Fatta;
  t.FattaIl = o.FattaIl;
  t.Priorita = o.Priorita;
  t.Modificata = o.Modificata;
  t.Mail = o.Mail;
  t.MailOggetto = std::move(oggetto);
  // The task reflects the server's state, so there is nothing to send back.
  t.DaMandare = false;
  return t;
}

// Tasks read from a server for one list, with the mail subjects of the stored tasks of the same UIDs.
std::vector<VelAttivita> Modelli(VelCalendario& s, const std::vector<OCalAttivita>& lette, std::string_view elenco) {
  std::map<std::string, std::optional<std::string>> oggetti;
  {
    // The subjects are copied under the lock and the tasks are built after its release.
    std::lock_guard g(s.BloccoAttivita);
    oggetti = Oggetti(s.Dati());
  }
  std::vector<VelAttivita> v;
  v.reserve(lette.size());
  for (const auto& o : lette) {
    auto it = oggetti.find(o.Uid);
    // One result is added per task read, in the same order. LeggiCalDavAsync relies on this when
    // it assigns addresses and tags by index.
    v.push_back(Modello(o, elenco, it == oggetti.end() ? std::nullopt : it->second));
  }
  return v;
}

// The end of a link: the lists found (name and address) under one secret key, then a first pass.
std::optional<std::string> Collega(VelCalendario& s, const std::vector<std::pair<std::string, std::string>>& nuovi,
                                   VelTipoElencoAttivita tipo, const std::string& chiave, std::stop_token token) {
  {
    // The block ends before the pass starts, because SincronizzaAttivitaAsync takes the same lock.
    std::lock_guard g(s.BloccoAttivita);
    for (const auto& [nome, url] : nuovi) {
      VelElencoAttivita e;
      e.Nome = nome;
      e.Tipo = tipo;
      e.Url = url;
      e.Account = chiave;
      s.Dati().Elenchi->push_back(std::move(e));
    }
    s.ScriviAttivita();
  }
  // A failure in this first pass does not undo the link: it is kept as the problem of the list
  // concerned, and the result here is none either way. If another pass is running, the call
  // returns at once and the new lists wait for the next one.
  s.SincronizzaAttivitaAsync(token);
  return std::nullopt;
}

// The text to PUT for a task that lives in a server resource: the resource as fetched, with the
// model's changed fields written into its VTODO; the task's own object when it holds none. None
// when the reader had to leave out some of it, which the write would remove from the server.
std::optional<std::string> Aggiornato(const std::string& corpo, const OCalAttivita& o) {
  std::vector<std::string> avvisi;
  // The warnings are collected because they tell whether the reader dropped content. Writing such
  // a tree back would delete that content on the server.
  auto albero = OICal::Analizza(corpo, &avvisi);
  for (const auto& a : avvisi)
    if (a.starts_with("riga troppo lunga") || a.starts_with("componente annidato troppo a fondo")) return std::nullopt;
  for (auto& radice : albero) {
    OICalComponente* scelto = nullptr;
    size_t quanti = 0;
    for (auto& c : radice.FigliDi("VTODO")) {
      ++quanti;
      // The UID is compared after unescaping, since the model holds the plain text and the
      // property the escaped form.
      const OICalProprieta* uid = c.Prima("UID");
      if (uid && OICal::SenzaEscape(uid->Valore) == o.Uid) scelto = &c;
    }
    // A single VTODO is taken even when its UID differs or is missing. With two or more, a
    // matching UID is required, because a guess could overwrite someone else's task.
    if (!scelto && quanti == 1) scelto = &*radice.FigliDi("VTODO").begin();
    if (!scelto) continue;
    const OCalFusi fusi = OCalFusi::Da(radice);
    o.ScriviIn(*scelto, &fusi);
    std::string testo;
    // The whole tree is written, not only the changed component, so the other contents of the
    // resource are preserved.
    for (const auto& r : albero) testo += OICal::Scrivi(r);
    return testo;
  }
  return o.Ics();
}

}  // namespace

std::optional<std::string> TokenToDo::Intestazione(std::stop_token token) const {
  VelCalendario& s = Servizio;
  {
    // A valid cached token is used without touching the secret store. The block releases the lock
    // before TokenAccesso is called, which takes it again.
    std::lock_guard g(s.BloccoToken);
    auto it = s.TokenInMemoria.find(Chiave);
    if (it != s.TokenInMemoria.end() && ODataOra::AdessoUtc().Ticks < it->second.second.Ticks)
      return "Bearer " + it->second.first;
  }
  std::optional<std::string> segreto;
  if (s.Segreti) {
    try {
      segreto = s.Segreti->Leggi(Chiave);
    } catch (const std::exception& e) {
      // That account's problem: its requests go without a token and are refused.
      VelLog::Info("segreto delle attivita' non leggibile: " + std::string(e.what()));
    }
  }
  auto fornitore = s.MicrosoftToDo();
  // A secret in another form, such as user and password, is not used as a refresh token. The
  // missing value means the request carries no authorisation.
  if (!segreto || segreto->size() < kMarcaToDo.size() || !segreto->starts_with(kMarcaToDo) || !fornitore)
    return std::nullopt;
  return "Bearer " + s.TokenAccesso(Chiave, *fornitore, segreto->substr(kMarcaToDo.size()), Http, token, kMarcaToDo);
}

std::optional<oauth2::OOAuth2Fornitore> VelCalendario::MicrosoftToDo() const {
  if (!ClientMicrosoft) return std::nullopt;
  oauth2::OOAuth2Fornitore f = *ClientMicrosoft;
  auto u = OUrl::Leggi(BaseGraph);
  // The scope names the resource by scheme and authority, so the path part of BaseGraph is
  // dropped. The offline_access scope asks for the refresh token that CollegaToDoAsync stores.
  const std::string risorsa = u ? u->Schema + "://" + u->Autorita() : "https://graph.microsoft.com";
  f.Ambito = risorsa + "/Tasks.ReadWrite offline_access";
  return f;
}

// The key is copied into both functions because the argument is only a view. The http object is
// captured by reference and has to outlive the returned client. The second function drops the
// cached token, so the next request must refresh it.
OGraphAttivita VelCalendario::ToDo(const OCalHttp& http, std::string_view chiave) {
  std::string k(chiave);
  return OGraphAttivita(
      http, BaseGraph,
      [this, &http, k](std::stop_token t) {
        return TokenToDo{*this, http, k}.Intestazione(t);
      },
      [this, k] {
        std::lock_guard g(BloccoToken);
        TokenInMemoria.erase(k);
      });
}

std::optional<std::string> VelCalendario::CollegaAttivitaCalDavAsync(std::string_view indirizzo,
                                                                     std::string_view utente, std::string_view password,
                                                                     std::stop_token token, bool consentiHttp) {
  if (!Segreti) return OTranslate::T("DepositoNonDisponibile", "Deposito delle credenziali non disponibile.");
  if (auto rifiuto = VelCalendarioRemoto::IndirizzoRifiutato(indirizzo, consentiHttp)) return rifiuto;
  const std::string inizio(testo::Trim(indirizzo));
  const std::string chiave = "caldav-" + OGuid::Nuovo().N();
  // Client finds the credentials through the store, so they are saved before the first request and
  // deleted again if the listing fails or finds nothing.
  Segreti->Salva(chiave, std::string(utente) + "\n" + std::string(password));
  std::vector<OCalDavCalendario> trovati;
  try {
    auto http = NuovoHttp();
    trovati = Client(http, chiave, inizio).CalendariAsync(inizio, token, "VTODO");
  } catch (const std::exception& e) {
    // One handler is enough for cancellation, calendar failures and program faults: the secret
    // goes in each case, and what is not the server's problem is thrown on.
    Segreti->Elimina(chiave);
    if (!VelCalendarioRemoto::DiCalendario(e)) throw;
    return SpiegaCalDav(e, indirizzo);
  }
  if (trovati.empty()) {
    Segreti->Elimina(chiave);
    return OTranslate::T("NessunElencoAttivita", "Sul server non c'è nessun elenco di attività per questo utente.");
  }
  std::vector<std::pair<std::string, std::string>> nuovi;
  for (const auto& c : trovati) nuovi.emplace_back(c.Nome, c.Href);
  return Collega(*this, nuovi, VelTipoElencoAttivita::CalDav, chiave, token);
}

std::optional<std::string> VelCalendario::CollegaToDoAsync(std::string_view suggerimento, std::stop_token token) {
  auto http = NuovoHttp();
  auto accesso = VelCalendarioRemoto::AccediMicrosoft(*this, MicrosoftToDo(), http, testo::Trim(suggerimento), token);
  if (auto* testo = std::get_if<std::string>(&accesso)) return *testo;
  const auto& t = std::get<oauth2::OOAuth2Token>(accesso);
  const std::string chiave = "todo-" + OGuid::Nuovo().N();
  // Both Segreti and TokenRinnovo are dereferenced here, so AccediMicrosoft has to answer with a
  // text when either is absent.
  Segreti->Salva(chiave, std::string(kMarcaToDo) + *t.TokenRinnovo);
  // The listing that follows can use the token just granted instead of refreshing it.
  MemorizzaToken(chiave, t);
  std::vector<OToDoElenco> trovati;
  try {
    trovati = ToDo(http, chiave).ElenchiAsync(token);
  } catch (const std::exception& e) {
    // A failed listing removes both traces of the link, the stored secret and the cached token,
    // before the failure is explained or passed on.
    Segreti->Elimina(chiave);
    {
      std::lock_guard g(BloccoToken);
      TokenInMemoria.erase(chiave);
    }
    if (!VelCalendarioRemoto::DiCalendario(e)) throw;
    return SpiegaCalDav(e, BaseGraph);
  }
  std::vector<std::pair<std::string, std::string>> nuovi;
  // For To Do the entry's Url holds the list's Id, and the Graph calls later receive it as the
  // list to work on.
  for (const auto& l : trovati) nuovi.emplace_back(l.Nome, l.Id);
  return Collega(*this, nuovi, VelTipoElencoAttivita::ToDo, chiave, token);
}

void VelCalendario::SincronizzaAttivitaAsync(std::stop_token token) {
  // A second caller does not wait for the running pass but returns without doing anything.
  if (!Sincronizzazione.try_acquire()) return;
  Permesso permesso{Sincronizzazione};
  std::vector<VelElencoAttivita> elenchi;
  {
    std::lock_guard g(BloccoAttivita);
    // The loop works on copies, so lists may be edited during the requests. What it learns is
    // written back by Id at the end.
    elenchi = *Dati().Elenchi;
  }
  const OCalHttp http = NuovoHttp();
  bool letto = false;
  for (auto& e : elenchi) {
    if (ELocale(e)) continue;
    const std::string id = e.Id.value_or("");
    try {
      // Sending comes first, so that the read already includes these changes. Its result also
      // forces the CalDAV read, whatever the collection tag says.
      const bool inviato = MandaAsync(http, e, token);
      // No value means that a CalDAV list has not changed and the stored tasks stay as they are. A
      // To Do list is read in full each time.
      std::optional<std::vector<VelAttivita>> remote;
      if (e.Tipo == VelTipoElencoAttivita::ToDo) remote = LeggiToDoAsync(http, e, token);
      else remote = LeggiCalDavAsync(http, e, token, inviato);
      std::lock_guard g(BloccoAttivita);
      if (remote) {
        auto& d = Dati();
        // The unsent tasks are gathered after the read, under the lock, so a change saved while
        // the requests were running is among them and survives the rebuild.
        std::map<std::string, VelAttivita> locali;
        for (const auto& t : *d.Attivita)
          if (DellElenco{id}.Vale(t) && t.DaMandare) locali[t.Uid.value_or("")] = t;
        std::erase_if(*d.Attivita, [&](const VelAttivita& t) { return DellElenco{id}.Vale(t); });
        // A task deleted here whose deletion is still queued does not come back.
        std::set<std::string> tolte;
        for (const auto& v : *d.DaTogliere)
          if (DiElenco{id}.Vale(v)) tolte.insert(v.substr(id.size() + 1));
        std::set<std::string> visti;
        for (auto& r : *remote) {
          const std::string uid = r.Uid.value_or("");
          // The unsent local version takes the place of the one read and leaves the map. What
          // remains there has no counterpart on the server, for example a new task not yet
          // accepted, and is added at the end.
          if (auto it = locali.find(uid); it != locali.end()) {
            d.Attivita->push_back(std::move(it->second));
            locali.erase(it);
            continue;
          }
          // Queued deletions name a To Do task by its UID and a CalDAV task by its resource
          // address, so the key has to be chosen by list type.
          const std::string chiave = e.Tipo == VelTipoElencoAttivita::ToDo ? uid : r.Href.value_or("");
          if (tolte.count(chiave)) continue;
          if (!visti.insert(uid).second) {
            VelLog::Info("attivita' " + e.Nome.value_or("") + ": UID ripetuto in un'altra risorsa, tenuta la prima");
            continue;
          }
          d.Attivita->push_back(std::move(r));
        }
        for (auto& [uid, t] : locali) d.Attivita->push_back(std::move(t));
      }
      e.Problema = std::nullopt;
      ScriviAttivita();
      letto = true;
    } catch (const OperazioneAnnullata&) {
      throw;
    } catch (const std::exception& x) {
      if (!VelCalendarioRemoto::DiCalendario(x)) throw;
      // The stored tasks of this list stay untouched and the next list gets its turn.
      e.Problema = std::string(x.what());
      VelLog::Info("attivita' " + e.Nome.value_or("") + ": " + VelCalendarioRemoto::NomeTipo(x));
    }
  }
  {
    std::lock_guard g(BloccoAttivita);
    // A list removed during the pass is not found and is skipped. Only the problem is copied, so
    // other edits made to the list meanwhile are not overwritten by the older copy.
    for (const auto& e : elenchi)
      if (VelElencoAttivita* s = ElencoDi(e.Id.value_or(""))) s->Problema = e.Problema;
    // This also saves the progress of a list that failed halfway, such as deletions already
    // confirmed.
    ScriviAttivita();
  }
  if (letto) Avvisa();
}

bool VelCalendario::MandaAsync(const OCalHttp& http, const VelElencoAttivita& elenco, std::stop_token token) {
  const std::string id = elenco.Id.value_or("");
  const std::string url = elenco.Url.value_or("");
  const std::string account = elenco.Account.value_or("");
  const bool todo = elenco.Tipo == VelTipoElencoAttivita::ToDo;
  std::vector<std::string> togliere;
  std::vector<VelAttivita> mandare;
  {
    // What has to go out is copied under the lock, as the requests below run without it.
    std::lock_guard g(BloccoAttivita);
    auto& d = Dati();
    for (const auto& v : *d.DaTogliere)
      if (DiElenco{id}.Vale(v)) togliere.push_back(v);
    for (const auto& t : *d.Attivita)
      if (DellElenco{id}.Vale(t) && t.DaMandare) mandare.push_back(t);
  }
  // With nothing to send no client is built, and the false result lets the read stop at an
  // unchanged collection tag.
  if (togliere.empty() && mandare.empty()) return false;
  std::optional<OGraphAttivita> graph;
  std::optional<OCalDavClient> dav;
  if (todo) graph.emplace(ToDo(http, account));
  else dav.emplace(Client(http, account, url));

  for (const auto& v : togliere) {
    // A queue entry is the list's Id, one separator character and the key of the task.
    const std::string chiave = v.substr(id.size() + 1);
    if (todo) {
      graph->EliminaAsync(url, chiave, token);
    } else {
      try {
        dav->EliminaAsync(chiave, std::nullopt, token);
      } catch (const OCalDavException& e) {
        // A resource that is already gone counts as deleted. Otherwise the entry would fail again
        // on each pass and block the changes behind it.
        if (e.Stato() != 404) throw;
      }
    }
    std::lock_guard g(BloccoAttivita);
    // The entry leaves the queue only after the server's answer, and it is searched again because
    // the queue may have changed during the request.
    auto& coda = *Dati().DaTogliere;
    if (auto it = std::find(coda.begin(), coda.end(), v); it != coda.end()) coda.erase(it);
  }

  std::optional<std::string> rifiuto;
  for (const auto& t : mandare) {
    const OCalAttivita o = InONLib(t);
    const std::string uid = t.Uid.value_or("");
    // A line the reader drops would come back empty and take the text with it: the task waits.
    if (!todo &&
        std::max(OICal::ConEscape(o.Note).size(), OICal::ConEscape(o.Titolo).size()) + 32 > OICal::kRigaMassima) {
      // The length is measured after escaping, where a line break in the note takes two
      // characters. The task stays marked for sending, the others go on, and the reason is thrown
      // after the loop.
      rifiuto = "attivita' \"" + std::string(utf8::TagliaUtf16(o.Titolo, 40)) + "\": testo troppo lungo per il server";
      continue;
    }
    std::optional<std::string> nuovoUid, href = t.Href, etag = t.Etag;
    if (todo) {
      if (DiToDo(uid)) graph->AggiornaAsync(url, o, token);
      else nuovoUid = graph->CreaAsync(url, o, token).Uid;
    } else {
      try {
        if (t.Href) {
          // Another client's data in the resource stays: its VTODO gets only what changed here.
          auto r = dav->InviaAsync("GET", *t.Href, std::nullopt, std::nullopt, std::nullopt, {}, token);
          // A vanished resource is reported with 412, the status of a failed precondition, so that
          // one handler covers both this case and the changed tag below.
          if (r.Stato == 404 || r.Stato == 410) throw OCalDavException("risorsa tolta dal server", 412);
          if (r.Stato < 200 || r.Stato > 299)
            throw OCalDavException("GET " + *t.Href + ": " + std::to_string(r.Stato), int32_t(r.Stato));
          const std::string letto = r.Http.Intestazione("ETag");
          // A different tag means the fetched text is a version this task was not based on, and
          // merging into it would hide the other change. If the response carries no tag, this
          // comparison is skipped and the write still passes the known one.
          if (!letto.empty() && t.Etag && letto != *t.Etag) throw OCalDavException("risorsa cambiata sul server", 412);
          auto testo = Aggiornato(r.Corpo, o);
          if (!testo) {
            rifiuto = "attivita' \"" + std::string(utf8::TagliaUtf16(o.Titolo, 40)) +
                      "\": non riscrivibile senza perdere dati del server";
            continue;
          }
          etag = dav->ScriviAsync(*t.Href, *testo, t.Etag, token);
        } else {
          std::string base = url;
          while (!base.empty() && base.back() == '/') base.pop_back();
          std::string nome = uid;
          // The resource name is derived from the UID, so "12@host" becomes "12-host.ics".
          std::replace(nome.begin(), nome.end(), '@', '-');
          href = OCalDavClient::Assoluto(base + "/", url::Codifica(nome) + ".ics");
          etag = dav->ScriviAsync(*href, o.Ics(), std::nullopt, token);
        }
      } catch (const OCalDavException& e) {
        if (!e.Conflitto()) throw;
        // The server's version wins and comes back with the read that follows.
        VelLog::Info("attivita' " + elenco.Nome.value_or("") +
                     ": cambiata anche sul server, vince la versione del server");
        // A creation that met a conflict has already set href to the new address. Going back to
        // the task's own values avoids storing an address and tag that were not confirmed; the
        // task then counts as sent and the read replaces it.
        href = t.Href;
        etag = t.Etag;
      }
    }
    std::lock_guard g(BloccoAttivita);
    // The task is searched again by UID and list, because it may have been moved, changed or
    // deleted during the request. If it is gone, nothing is recorded.
    for (auto& s : *Dati().Attivita) {
      if (s.Uid != t.Uid || !DellElenco{id}.Vale(s)) continue;
      // The server's UID replaces the local one, so the next change updates this task instead of
      // creating a second one.
      if (nuovoUid) s.Uid = nuovoUid;
      if (!todo) {
        s.Href = href;
        s.Etag = etag;
      }
      // A change saved while this one travelled is still to send.
      if (s.Modificata == t.Modificata) s.DaMandare = false;
      break;
    }
  }
  // Thrown only after the remaining tasks have been sent. The caller records it as the list's
  // problem and skips the read in this pass.
  if (rifiuto) throw OCalDavException(*rifiuto);
  return true;
}

std::optional<std::vector<VelAttivita>> VelCalendario::LeggiCalDavAsync(const OCalHttp& http,
                                                                        const VelElencoAttivita& elenco,
                                                                        std::stop_token token, bool forza) {
  const std::string id = elenco.Id.value_or("");
  const std::string url = elenco.Url.value_or("");
  auto client = Client(http, elenco.Account.value_or(""), url);
  // The tag is read before the listing, so a change made in between leaves an older tag stored and
  // is noticed next time.
  const auto ctag = client.CTagAsync(url, token);
  if (ctag && !forza) {
    auto it = ctagAttivita_.find(id);
    if (it != ctagAttivita_.end() && it->second == *ctag) return std::nullopt;
  }
  // All resources are fetched, not only the changed ones, because the caller rebuilds the whole
  // list from the result.
  std::vector<std::string> risorse;
  for (const auto& r : client.EtagAsync(url, token)) risorse.push_back(r.Href);
  std::map<std::string, std::pair<std::string, std::string>> scaricate;
  if (!risorse.empty()) scaricate = client.ScaricaAsync(url, risorse, token);
  std::vector<OCalAttivita> lette;
  std::vector<std::pair<std::string, std::string>> risorsaDi;  // address and tag of each task read
  // One resource can hold several tasks. Each gets its own entry in both vectors, with the same
  // address and tag, which keeps the indexes aligned.
  for (const auto& [indirizzo, coppia] : scaricate)
    for (auto& o : OCalAttivita::Analizza(coppia.second)) {
      lette.push_back(std::move(o));
      risorsaDi.emplace_back(indirizzo, coppia.first);
    }
  auto v = Modelli(*this, lette, id);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i].Href = risorsaDi[i].first;
    v[i].Etag = risorsaDi[i].second;
  }
  // The tag is remembered after a complete read; a failed request above leaves the old one.
  // Without a tag the entry is erased, so no later pass compares against an outdated value.
  if (ctag) ctagAttivita_[id] = *ctag;
  else ctagAttivita_.erase(id);
  return v;
}

std::vector<VelAttivita> VelCalendario::LeggiToDoAsync(const OCalHttp& http, const VelElencoAttivita& elenco,
                                                       std::stop_token token) {
  const std::string id = elenco.Id.value_or("");
  return Modelli(*this, ToDo(http, elenco.Account.value_or("")).AttivitaAsync(elenco.Url.value_or(""), token), id);
}

VelAttivita VelCalendario::DaONLib(const OCalAttivita& o, std::string_view elenco) {
  std::optional<std::string> oggetto;
  {
    std::lock_guard g(BloccoAttivita);
    // The subject comes from the first stored task with this UID, whichever list it belongs to.
    for (const auto& t : *Dati().Attivita)
      if (t.Uid == o.Uid) {
        oggetto = t.MailOggetto;
        break;
      }
  }
  return Modello(o, elenco, std::move(oggetto));
}

// Absent texts become empty ones. The mail subject, resource address, tag and sending mark have no
// place in the result, which is why MandaAsync keeps using the stored task beside it.
OCalAttivita VelCalendario::InONLib(const VelAttivita& t) {
  OCalAttivita o;
  o.Uid = t.Uid.value_or("");
  o.Titolo = t.Titolo.value_or("");
  o.Note = t.Note.value_or("");
  o.Scadenza = t.Scadenza;
  o.Fatta = t.Fatta;
  o.FattaIl = t.FattaIl;
  o.Priorita = t.Priorita;
  o.Modificata = t.Modificata;
  o.Mail = t.Mail;
  o.SoloData = true;
  return o;
}

}  // namespace vel
