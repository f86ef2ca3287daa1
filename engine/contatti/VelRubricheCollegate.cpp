// Linked remote address books: linking, reading into the contact list, unlinking, and the
// authorization of their requests from the credential in the secret store.
#include "engine/contatti/VelRubricheCollegate.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OErrore.h"
#include "core/OHex.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUrl.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/account/VelConnessioni.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/contatti/VelContatti.h"
#include "engine/elenchi/VelFileElenco.h"
#include "protocols/oauth2/OOAuth2.h"
#include "protocols/oauth2/OOAuth2Exception.h"
#include "protocols/oauth2/VelOAuthClienti.h"

namespace vel {

namespace fs = std::filesystem;
using oauth2::OOAuth2Exception;

namespace {

// Links remote address books, reads them into the contact list and unlinks them. Linking stores a
// credential under a key, then reads the book once, and the book enters the saved list only if
// that read succeeds. Each reading builds a remote reader whose requests ask TokenRubrica for
// their header, which it derives from the stored credential. The list in memory is guarded by
// blocco_ and the access tokens by bloccoToken_, while giro_ lets one round of readings run at a
// time. Network calls are made with neither mutex held, so a round checks again afterwards that
// the book still exists.
constexpr auto kVitaToken = std::chrono::minutes(50);

// How long an access token is used: 50 minutes, or the lifetime the provider announced when shorter.
std::chrono::system_clock::duration Vita(const oauth2::OOAuth2Token& t) {
  // With an announced lifetime of 30 minutes the result is 30, with 60 it stays 50. A token
  // without an expiry (zero ticks) gets the full 50, since a difference from zero would be hugely
  // negative.
  std::chrono::system_clock::duration vita = kVitaToken;
  if (t.Scadenza.Ticks == 0) return vita;
  const auto annunciata = std::chrono::milliseconds(t.Scadenza.UnixMs() - ODataOraOffset::AdessoUtc().UnixMs());
  return std::min<std::chrono::system_clock::duration>(vita, annunciata);
}

std::string NomeTipo(VelTipoRubrica t) {
  switch (t) {
    case VelTipoRubrica::Google: return "Google";
    case VelTipoRubrica::Microsoft: return "Microsoft";
    default: return "CardDav";
  }
}

bool Locale(const OUrl& u) { return u.Host == "localhost" || u.Host == "::1" || u.Host.rfind("127.", 0) == 0; }

// The failures a read or a link reports as a text; anything else reaches the caller.
std::optional<std::string> Prevista(const std::exception& e, const std::string& luogo) {
  // Tested first, so a failed token renewal is worded as an expired permission and not as an
  // unreachable server.
  if (dynamic_cast<const OOAuth2Exception*>(&e)) return Testi::PermessoRubricaScaduto();
  if (dynamic_cast<const ORubricaException*>(&e) || dynamic_cast<const nlohmann::json::exception*>(&e) ||
      dynamic_cast<const std::ios_base::failure*>(&e))
    return VelRubricheCollegate::SpiegaRubrica(e, luogo);
  // Only errors of a network kind get a text here. Any other OErrore falls through to nullopt, and
  // the callers then rethrow it.
  if (auto o = dynamic_cast<const OErrore*>(&e); o && DiRete(o->Genere()))
    return VelRubricheCollegate::SpiegaRubrica(e, luogo);
  return std::nullopt;
}

}  // namespace

VelRubricheCollegate::VelRubricheCollegate(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelContatti& contatti,
                                           Opzioni opzioni)
    : nucleo_(nucleo), connessioni_(connessioni), contatti_(contatti), opzioni_(std::move(opzioni)) {}

std::string VelRubricheCollegate::FileRubriche() const {
  return (fs::path(nucleo_.Archivio().Radice()) / ".omail" / "rubriche.json").string();
}

ListVelRubricaCollegata& VelRubricheCollegate::CaricaRubriche() {
  // Loaded at the first use and kept, so later calls return the same list and changes made through
  // the reference last. When nothing can be read from the file the list starts empty. The mutex is
  // not recursive, which is why this method leaves the locking to its callers.
  if (rubriche_) return *rubriche_;
  rubriche_ = LeggiElenco<ListVelRubricaCollegata>(FileRubriche()).value_or(ListVelRubricaCollegata{});
  return *rubriche_;
}

void VelRubricheCollegate::SalvaRubriche() {
  const fs::path file = FileRubriche();
  // The folder must exist before the file is written into it.
  OCartelle::CreaPrivate(file.parent_path());
  OAtomicFile::ScriviTesto(file, VelJson::Scrivi(CaricaRubriche()), true);
}

ListVelRubricaCollegata VelRubricheCollegate::Rubriche() {
  std::lock_guard g(blocco_);
  // Returns a copy, so the caller can go through it after the lock is released.
  return CaricaRubriche();
}

std::optional<oauth2::OOAuth2Fornitore> VelRubricheCollegate::FornitoreContatti(bool google) const {
  auto f = connessioni_.FornitoreOAuth(google ? VelAutenticazione::Google : VelAutenticazione::Microsoft, false);
  if (!f) return std::nullopt;
  // The scope replaces the provider's own, so consent covers reading contacts only. Microsoft
  // issues a refresh token only when offline_access is requested, and the linking below refuses an
  // answer without one.
  f->Ambito = google ? "https://www.googleapis.com/auth/contacts.readonly"
                     : "https://graph.microsoft.com/Contacts.Read offline_access";
  return f;
}

net::OClienteHttp VelRubricheCollegate::HttpRubriche() const {
  net::OClienteHttp h;
  h.TempoLimite = std::chrono::seconds(60);
  h.CorpoMassimo = ORubricheRemote::kMassimoReport;
  h.MaxRedirect = 3;
  // These requests carry a password or a bearer token, so a redirect must not move them from https
  // to plain http.
  h.MaiDaHttpsAHttp = true;
  h.Convalida = connessioni_.ConvalidaSenzaAccount();
  return h;
}

ORubricheRemote VelRubricheCollegate::Lettore(const net::OClienteHttp& http, const std::string& chiave) {
  ORubricheRemote r(http);
  r.BaseGoogle = opzioni_.BaseGoogle;
  r.BaseGraph = opzioni_.BaseGraph;
  // The lambda owns a copy of the key but refers to this object, so the reader must not outlive
  // it.
  r.Autorizzazione = [t = TokenRubrica{*this, chiave}](std::stop_token token) { return t.Intestazione(token); };
  return r;
}

std::optional<std::string> VelRubricheCollegate::TokenRubrica::Intestazione(std::stop_token token) const {
  // The credential is read anew for each request. It is a type, a newline and the rest: "google"
  // or "graph" with a refresh token, or "user" with the user name, another newline and the
  // password.
  const auto credenziale = Rubriche.nucleo_.Segreti->Leggi(Chiave);
  // The 401 is made up here without a request, so that SpiegaRubrica words a missing credential as
  // a refused access.
  if (!credenziale) throw ORubricaException("credenziali mancanti", 401);
  const size_t a = credenziale->find('\n');
  const bool conTipo = a != std::string::npos && a > 0;
  const std::string tipo = conTipo ? credenziale->substr(0, a) : "";
  const std::string resto = conTipo ? credenziale->substr(a + 1) : *credenziale;
  if (tipo == "google" || tipo == "graph") {
    const auto adesso = Rubriche.nucleo_.Tempo.Adesso();
    {
      // The lock covers only the lookup. Holding it through the renewal would make the requests of
      // other books wait for the network.
      std::lock_guard g(Rubriche.bloccoToken_);
      auto it = Rubriche.token_.find(Chiave);
      if (it != Rubriche.token_.end() && it->second.second > adesso) return "Bearer " + it->second.first;
    }
    auto fornitore = Rubriche.FornitoreContatti(tipo == "google");
    if (!fornitore) throw ORubricaException("accesso non configurato");
    oauth2::OOAuth2 o = Rubriche.connessioni_.ClienteOAuth(*fornitore);
    const auto nuovo = o.RinnovaAsync(resto, token);
    // Counted from the time taken before the renewal, so the duration of the request shortens the
    // token's use instead of prolonging it.
    const auto scade = adesso + Vita(nuovo);
    {
      std::lock_guard g(Rubriche.bloccoToken_);
      Rubriche.token_[Chiave] = {nuovo.TokenAccesso, scade};
    }
    // A provider may replace the refresh token at renewal. The new one is stored with the same
    // type prefix, because the next renewal has to start from it; an absent, empty or unchanged
    // one leaves the store alone.
    if (nuovo.TokenRinnovo && !nuovo.TokenRinnovo->empty() && *nuovo.TokenRinnovo != resto)
      Rubriche.nucleo_.Segreti->Salva(Chiave, tipo + "\n" + *nuovo.TokenRinnovo);
    return "Bearer " + nuovo.TokenAccesso;
  }
  // Only the first newline separates user from password, so a later one stays part of the
  // password. With no newline at all the request goes out without an Authorization header.
  const size_t b = resto.find('\n');
  if (b == std::string::npos) return std::nullopt;
  return ORubricheRemote::Basic(resto.substr(0, b), resto.substr(b + 1));
}

std::string VelRubricheCollegate::SpiegaRubrica(const std::exception& errore, const std::string& luogo) {
  // Only failures with a status reach the switch. Other statuses, such as 500, and failures
  // without one share the general text at the end.
  if (auto r = dynamic_cast<const ORubricaException*>(&errore); r && r->Stato) {
    switch (*r->Stato) {
      case 401:
        return Testi::F(
            OTranslate::T("RubricaAccessoRifiutato", "{0} ha rifiutato l'accesso: controlla utente e password."),
            luogo);
      case 403:
        return Testi::F(OTranslate::T("RubricaPermessoNegato",
                                      "{0} ha negato il permesso di leggere i contatti (per "
                                      "Google: la People API deve essere attiva)."),
                        luogo);
      case 404:
        return Testi::F(OTranslate::T("RubricaNonTrovata", "{0}: rubrica non trovata a questo indirizzo."), luogo);
      default: break;
    }
  }
  return Testi::F(Testi::FeedIrraggiungibile(), luogo);
}

std::optional<std::string> VelRubricheCollegate::SincronizzaRubricaAsync(VelRubricaCollegata& rubrica,
                                                                         std::stop_token token) {
  const auto adesso = ODataOra::DaUnixMs(
      std::chrono::duration_cast<std::chrono::milliseconds>(nucleo_.Tempo.Adesso().time_since_epoch()).count());
  // Set before the read, so a failed attempt that returns a text also counts as the latest one,
  // and an unforced round leaves the book alone until the interval has passed.
  rubrica.UltimaSincronizzazione = ODataOraOffset::DaUtc(adesso, dataora::OffsetLocaleMinuti(adesso.Ticks));
  const auto http = HttpRubriche();
  auto lettore = Lettore(http, rubrica.ChiaveSegreto.value_or(""));
  std::vector<OContattoRemoto> remoti;
  try {
    switch (rubrica.Tipo) {
      case VelTipoRubrica::Google: remoti = lettore.ContattiGoogleAsync(token); break;
      case VelTipoRubrica::Microsoft: remoti = lettore.ContattiMicrosoftAsync(token); break;
      default: remoti = lettore.ContattiCardDavAsync(rubrica.Url.value_or(""), token); break;
    }
  } catch (const std::exception& e) {
    std::string luogo = NomeTipo(rubrica.Tipo);
    // A CardDAV book is named by its host, which tells the user which server failed. If its
    // address cannot be parsed, the type name stays.
    if (rubrica.Tipo == VelTipoRubrica::CardDav)
      if (auto u = OUrl::Leggi(rubrica.Url.value_or(""))) luogo = u->Host;
    auto testo = Prevista(e, luogo);
    if (!testo) throw;
    // The contacts and the count of the previous reading are left untouched, so a server that is
    // down for a while does not empty the book.
    rubrica.Problema = *testo;
    VelLog::Info("rubrica " + NomeTipo(rubrica.Tipo) + ": " + vel::NomeTipo(e));
    return testo;
  }
  ListVelContattoRubrica contatti;
  for (auto& r : remoti) {
    // A contact without a mail address is left out, so the count is of usable contacts: 10 read, 3
    // of them without an address, gives 7.
    if (r.Email.empty()) continue;
    VelContattoRubrica c;
    c.Nome = std::move(r.Nome);
    c.Email = std::move(r.Email);
    c.Telefoni = std::move(r.Telefoni);
    c.Organizzazione = std::move(r.Organizzazione);
    c.Soprannome = std::move(r.Soprannome);
    c.Origine = rubrica.Nome;
    contatti.push_back(std::move(c));
  }
  const int32_t n = int32_t(contatti.size());
  // The whole set under the book's Id is replaced, so contacts deleted on the server disappear
  // here too.
  contatti_.SostituisciContattiDi(rubrica.Id.value_or(""), std::move(contatti));
  rubrica.Contatti = n;
  rubrica.Problema.reset();
  VelLog::Info("rubrica " + NomeTipo(rubrica.Tipo) + " letta: " + std::to_string(n) + " contatti con indirizzo");
  return std::nullopt;
}

std::optional<std::string> VelRubricheCollegate::AggiungiRubricaAsync(VelRubricaCollegata rubrica,
                                                                      std::stop_token token) {
  std::optional<std::string> problema;
  try {
    // Runs without blocco_, so the list stays available to other calls during the download.
    problema = SincronizzaRubricaAsync(rubrica, token);
  } catch (...) {
    // An exception must not leave the credential behind either: the book never enters the list, so
    // ScollegaRubrica could not find it to remove the key.
    if (rubrica.Tipo != VelTipoRubrica::CardDav) nucleo_.Segreti->Elimina(rubrica.ChiaveSegreto.value_or(""));
    throw;
  }
  if (problema) {
    contatti_.SostituisciContattiDi(rubrica.Id.value_or(""), {});
    // A book of its own key that never read leaves no credential behind (a CardDAV key shared by
    // the books of one account is its linker's to remove).
    if (rubrica.Tipo != VelTipoRubrica::CardDav) nucleo_.Segreti->Elimina(rubrica.ChiaveSegreto.value_or(""));
    return problema;
  }
  std::lock_guard g(blocco_);
  CaricaRubriche().push_back(std::move(rubrica));
  SalvaRubriche();
  return std::nullopt;
}

std::optional<std::string> VelRubricheCollegate::CollegaCardDavAsync(const std::string& indirizzo,
                                                                     const std::string& utente,
                                                                     const std::string& password,
                                                                     std::stop_token token) {
  std::string testo(testo::Trim(indirizzo));
  if (testo.find("://") == std::string::npos) testo = "https://" + testo;
  const auto u = OUrl::Leggi(testo);
  if (!u || (u->Schema != "http" && u->Schema != "https") || u->Host.empty())
    return OTranslate::T("IndirizzoServerNonValido", "Indirizzo del server non valido.");
  // The password goes in the clear over http: only to a server on this computer.
  if (u->Schema == "http" && !Locale(*u))
    return OTranslate::T("RubricaSoloHttps",
                         "La password si manda solo su https: scrivi l'indirizzo con https:// (http vale solo per un "
                         "server su questo computer).");
  const std::string chiave = "rubrica-" + OGuid::Nuovo().N().substr(0, 12);
  // Stored before the first request because the reader takes its credential from the store. All
  // the books found on this server share this one key.
  nucleo_.Segreti->Salva(chiave, "user\n" + utente + "\n" + password);
  bool collegata = false;
  // Removes the credential on every way out, exceptions included, unless at least one book was
  // linked. It holds references to the key and the flag, so it is declared after them and
  // destroyed before them.
  struct Pulizia {
    VelRubricheCollegate& Rubriche;
    const std::string& Chiave;
    const bool& Collegata;
    ~Pulizia() {
      if (!Collegata) Rubriche.nucleo_.Segreti->Elimina(Chiave);
    }
  } pulizia{*this, chiave, collegata};
  std::vector<OCardDavRubrica> libri;
  const auto http = HttpRubriche();
  try {
    libri = Lettore(http, chiave).RubricheAsync(u->Testo(), token);
  } catch (const std::exception& e) {
    auto testo = Prevista(e, u->Host);
    if (!testo || dynamic_cast<const OOAuth2Exception*>(&e)) throw;
    return testo;
  }
  if (libri.empty())
    return OTranslate::T("NessunaRubricaTrovata", "Sul server non c'è nessuna rubrica per questo utente.");
  for (const auto& l : libri) {
    VelRubricaCollegata r;
    r.Tipo = VelTipoRubrica::CardDav;
    r.Url = l.Href;
    r.Nome = l.Nome + " · " + u->Host;
    r.ChiaveSegreto = chiave;
    auto problema = AggiungiRubricaAsync(std::move(r), token);
    // One linked book is enough to keep the credential, even if a later one fails, because the
    // linked book needs it for its next readings.
    if (!problema) collegata = true;
    else return problema;
  }
  return std::nullopt;
}

std::optional<std::string> VelRubricheCollegate::CollegaRubricaOAuthAsync(bool google, const std::string& indirizzo,
                                                                          std::stop_token token) {
  auto fornitore = FornitoreContatti(google);
  if (!fornitore)
    return google ? OTranslate::T("GoogleCalendarioNonAttivo",
                                  "\"Accedi con Google\" non è attivo in questa versione di Velmaris.")
                  : OTranslate::T("MicrosoftCalendarioNonAttivo",
                                  "\"Accedi con Microsoft\" non è attivo in questa versione di Velmaris.");
  const std::string account(testo::Trim(indirizzo));
  oauth2::OOAuth2 o = connessioni_.ClienteOAuth(*fornitore);
  o.TestoCompletato = OTranslate::T("PaginaRubricaCollegata",
                                    "Rubrica collegata. Puoi chiudere questa finestra e tornare ad Velmaris.");
  oauth2::OOAuth2Token accesso;
  try {
    accesso = o.AutorizzaAsync(account.empty() ? std::nullopt : std::optional<std::string>(account), token);
  } catch (const OOAuth2Exception& e) {
    return oauth2::SpiegaOAuth(e.what());
  }
  // Without a refresh token the book could not be read again once the access token runs out, so
  // the link is refused before anything is stored.
  if (!accesso.TokenRinnovo || accesso.TokenRinnovo->empty())
    return google ? OTranslate::T("GoogleNonPermanente", "Google non ha concesso l'accesso permanente: riprova.")
                  : OTranslate::T("MicrosoftNonPermanente", "Microsoft non ha concesso l'accesso permanente: riprova.");
  VelRubricaCollegata r;
  r.Tipo = google ? VelTipoRubrica::Google : VelTipoRubrica::Microsoft;
  r.Url = account;
  r.Nome = std::string(google ? "Google" : "Microsoft") + (account.empty() ? "" : " · " + account);
  r.ChiaveSegreto = "rubrica-" + r.Id.value_or("");
  nucleo_.Segreti->Salva(*r.ChiaveSegreto, std::string(google ? "google" : "graph") + "\n" + *accesso.TokenRinnovo);
  {
    const auto scade = nucleo_.Tempo.Adesso() + Vita(accesso);
    std::lock_guard g(bloccoToken_);
    // The access token just obtained is cached under the book's key, so the first reading can use
    // it without a renewal.
    token_[*r.ChiaveSegreto] = {accesso.TokenAccesso, scade};
  }
  return AggiungiRubricaAsync(std::move(r), token);
}

int32_t VelRubricheCollegate::SincronizzaRubricheAsync(bool forza, std::stop_token token) {
  // A forced run waits for its turn in steps of 200 ms, checking for cancellation between them, so
  // a stop request need not wait for the other round to end.
  if (forza) {
    while (!giro_.try_acquire_for(std::chrono::milliseconds(200))) LanciaSeAnnullato(token);
  } else if (!giro_.try_acquire()) {
    return 0;
  }
  // Created only once the slot is held, it gives the slot back on every exit. A missed release
  // would block all later rounds.
  struct Rilascio {
    std::binary_semaphore& S;
    ~Rilascio() { S.release(); }
  } rilascio{giro_};
  // The round works on copies, merged back by Id: a book unlinked meanwhile stays unlinked.
  auto copie = Rubriche();
  const auto adesso = nucleo_.Tempo.Adesso();
  int32_t somma = 0;
  for (auto& b : copie) {
    if (!forza && b.UltimaSincronizzazione) {
      const auto ultima =
          std::chrono::system_clock::time_point(std::chrono::milliseconds(b.UltimaSincronizzazione->UnixMs()));
      // A book read at 10:00 is skipped at 15:59 and read at 16:00. A skipped book still adds its
      // last known count to the sum.
      if (adesso - ultima < kIntervalloRubriche) {
        somma += b.Contatti;
        continue;
      }
    }
    {
      // Avoids downloading a book that was unlinked while earlier ones were being read. The lock
      // ends with this block, before the download.
      std::lock_guard g(blocco_);
      const auto& ora = CaricaRubriche();
      if (std::none_of(ora.begin(), ora.end(), [&](const auto& x) { return x.Id == b.Id; })) continue;
    }
    VelRubricaCollegata letta = b;
    // The returned text can be ignored, since the reading also leaves it in the copy's Problema,
    // which is merged below.
    SincronizzaRubricaAsync(letta, token);
    std::lock_guard g(blocco_);
    auto& ora = CaricaRubriche();
    auto it = std::find_if(ora.begin(), ora.end(), [&](const auto& x) { return x.Id == b.Id; });
    if (it == ora.end()) {
      // Unlinked during the read: its contacts go again.
      contatti_.SostituisciContattiDi(b.Id.value_or(""), {});
      continue;
    }
    // Only what the reading changes is written back, so the other fields keep the list's current
    // values.
    it->Contatti = letta.Contatti;
    it->UltimaSincronizzazione = letta.UltimaSincronizzazione;
    it->Problema = letta.Problema;
    somma += letta.Contatti;
  }
  std::lock_guard g(blocco_);
  SalvaRubriche();
  return somma;
}

void VelRubricheCollegate::ScollegaRubrica(const std::string& id) {
  std::lock_guard g(blocco_);
  auto& elenco = CaricaRubriche();
  auto it = std::find_if(elenco.begin(), elenco.end(), [&](const auto& r) { return r.Id == id; });
  if (it == elenco.end()) return;
  // Copied first, because erasing invalidates the iterator.
  const std::string chiave = it->ChiaveSegreto.value_or("");
  elenco.erase(it);
  SalvaRubriche();
  // The book is already erased, so this looks at the others only. Of two CardDAV books with one
  // key, unlinking the first keeps the credential and unlinking the second removes it.
  if (!chiave.empty() &&
      std::none_of(elenco.begin(), elenco.end(), [&](const auto& r) { return r.ChiaveSegreto == chiave; })) {
    nucleo_.Segreti->Elimina(chiave);
    // Here bloccoToken_ is taken while blocco_ is held. Taking them in the opposite order
    // elsewhere could deadlock.
    std::lock_guard t(bloccoToken_);
    token_.erase(chiave);
  }
  contatti_.SostituisciContattiDi(id, {});
}

}  // namespace vel
