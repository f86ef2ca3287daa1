/*
 * Signs in accounts through the browser, polls the chats of each started account on its own thread
 * and files new messages in the history. A poll runs from Giro to ControllaAsync, through the
 * client made by Graph, whose requests take their token from TokenAsync; what was read moves the
 * chat table, and SalvaStati writes that to disk. One non-recursive lock, m_, guards accounts,
 * loops, tokens and tables. Requests to the network, joins of a loop and change notices all happen
 * with m_ released, and new code must keep to that. Operations started by the user turn expected
 * failures into a sentence and wake the loop after a successful send.
 */
#include "chat/teams/VelTeams.h"

#include <algorithm>
#include <charconv>

#include "chat/VelFileAccount.h"
#include "chat/VelNomeErrore.h"
#include "core/OAnnullamento.h"
#include "core/OAtomicFile.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUrl.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "protocols/oauth2/OOAuth2.h"
#include "protocols/oauth2/VelOAuthClienti.h"

namespace vel {

using oauth2::OOAuth2;
using oauth2::OOAuth2Exception;

namespace {

using namespace std::chrono_literals;

std::string NonCollegato() {
  return OTranslate::T("TeamsNonCollegato", "L'account di Teams non è collegato in questo momento: riprova tra poco.");
}

// The failures an operation turns into a sentence: Graph's and the token endpoint's refusals,
// unreadable answers, the network and files. A cancellation and anything else reach the caller.
bool Prevista(const std::exception& e) {
  if (dynamic_cast<const OGraphException*>(&e) || dynamic_cast<const OOAuth2Exception*>(&e) ||
      dynamic_cast<const nlohmann::json::exception*>(&e))
    return true;
  const OGenereErrore g = GenereDi(e);
  return DiRete(g) || g == OGenereErrore::IO;
}

// A chat id that would break a line of the state file.
bool IdSano(std::string_view id) { return !id.empty() && id.find_first_of("\t\r\n") == std::string_view::npos; }

// Tabs and line breaks separate fields and records in the state file, so a chat name has them
// replaced by blanks: "A<tab>B" is written as "A B".
std::string Riga(std::string s) {
  std::replace_if(
      s.begin(), s.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return s;
}

}  // namespace

// The history is built from the member cartella_, since the parameter has been moved from by then;
// this relies on cartella_ being declared before cronologia_.
VelTeams::VelTeams(std::filesystem::path cartella, std::shared_ptr<IVelSegreti> segreti,
                   std::optional<oauth2::OOAuth2Fornitore> fornitore)
    : cartella_(std::move(cartella)), segreti_(std::move(segreti)), cronologia_(cartella_) {
  Http.TempoLimite = 60s;
  if (fornitore) {
    // The scopes are set before the registration is moved into fornitore_, so sign-in and refresh
    // both use them. offline_access asks for the refresh token without which AccediAsync refuses
    // the sign-in.
    fornitore->Ambito =
        "https://graph.microsoft.com/Chat.ReadWrite https://graph.microsoft.com/User.Read offline_access";
    fornitore_ = std::move(fornitore);
  }
  // Loading starts no loop; that is left to AvviaTutti or Avvia.
  account_ = VelFileAccount::Leggi<VelAccountTeams>(cartella_ / "teams.json");
}

// The loops use this object and hold their own reference to their Collegamento, so destroying the
// members would not end them; they must be stopped and joined first.
VelTeams::~VelTeams() { Dispose(); }

void VelTeams::Avvisa() const {
  // Call it with m_ released: a listener that asks the engine for accounts or states takes the
  // same lock. Exceptions handed back by the event end in the log and don't reach the caller.
  cambiato_.SollevaTutti([](std::exception_ptr x) { VelLog::Errore("Teams: evento", x); });
}

void VelTeams::Scrivi() { VelFileAccount::Scrivi(cartella_ / "teams.json", account_); }

std::vector<VelAccountTeams> VelTeams::Account() const {
  std::lock_guard lk(m_);
  return account_;
}

// Gives a copy, so the caller can go on using it without the lock even if the account is removed
// meanwhile.
std::optional<VelAccountTeams> VelTeams::DaId(const std::string& id) const {
  std::lock_guard lk(m_);
  for (const auto& a : account_)
    if (a.Id.value_or("") == id) return a;
  return std::nullopt;
}

VelStatoIrc VelTeams::Stato(const std::string& id) const {
  std::lock_guard lk(m_);
  auto it = collegamenti_.find(id);
  return it == collegamenti_.end() ? VelStatoIrc{} : it->second->stato;
}

std::chrono::milliseconds VelTeams::ProssimaAttesa(int falliti, std::chrono::milliseconds intervallo,
                                                   std::chrono::milliseconds massimo) {
  std::chrono::milliseconds a = intervallo;
  // With 15 s and a longest wait of 300 s: 0 or 1 failures give 15 s, 2 give 30, 3 give 60, 5 give
  // 240, and 6 reach 480 and are cut to 300. Stopping at the longest also keeps a long row of
  // failures from overflowing the value.
  for (int i = 1; i < falliti && a < massimo; ++i) a *= 2;
  return std::min(a, massimo);
}

// ---- the polling loops

void VelTeams::Avvia(const VelAccountTeams& a) {
  const std::string id = a.Id.value_or("");
  std::lock_guard lk(m_);
  // One loop per account: a second start while one is registered does nothing.
  if (collegamenti_.contains(id)) return;
  auto c = std::make_shared<Collegamento>();
  collegamenti_[id] = c;
  // The thread is assigned while m_ is held, so Ferma can't find an entry whose thread isn't there
  // yet. The loop works on its own copy of the account; later changes to account_ don't reach it.
  c->filo = std::jthread([this, c, a] { Giro(c, a); });
}

void VelTeams::AvviaTutti() {
  for (const auto& a : Account())
    if (a.Attivo) Avvia(a);
}

void VelTeams::Giro(std::shared_ptr<Collegamento> c, VelAccountTeams a) {
  // Stopping goes through the Collegamento's own stop source, not the one built into the jthread,
  // whose callable takes no token.
  const std::stop_token token = c->stop.get_token();
  const std::string indirizzo = a.Indirizzo.value_or("");
  int falliti = 0;
  while (!token.stop_requested()) {
    bool riuscito = false;
    try {
      ControllaAsync(a, token);
      riuscito = true;
      bool avvisa = false;
      {
        std::lock_guard lk(m_);
        // Listeners hear of a good poll only when the state changes to connected; a failed poll
        // notifies each time.
        if (!c->stato.Collegato) {
          c->stato = VelStatoIrc{true, indirizzo, std::nullopt};
          avvisa = true;
        }
      }
      if (avvisa) Avvisa();
    } catch (const std::exception& e) {
      // A failure after a stop request is the loop's own end, not an error to show.
      if (token.stop_requested()) break;
      // Every failure but our own cancellation is shown, logged and tried again.
      const std::string spiegazione = Spiega(e);
      {
        std::lock_guard lk(m_);
        c->stato = VelStatoIrc{false, "", spiegazione};
      }
      VelLog::Info("Teams " + indirizzo + ": controllo non riuscito (" + NomeErrore(e) + ")");
      Avvisa();
    }
    falliti = riuscito ? 0 : falliti + 1;
    std::unique_lock lk(m_);
    // The wait releases m_ and ends on a wake-up, a stop request or the timeout. The flag is
    // tested first, so a wake-up that came during the poll leads straight to another one. Being
    // woken doesn't reset the failure count.
    c->cv.wait_for(lk, token, ProssimaAttesa(falliti, Intervallo, IntervalloMassimo), [&] { return c->sveglia; });
    c->sveglia = false;
  }
  std::lock_guard lk(m_);
  c->stato = VelStatoIrc{};
}

void VelTeams::Sveglia(const std::string& id) {
  std::lock_guard lk(m_);
  auto it = collegamenti_.find(id);
  if (it == collegamenti_.end()) return;
  // Set under the lock the wait uses, so the wake-up can't slip in between the loop's test of the
  // flag and its sleep. Several calls before the next poll merge into one.
  it->second->sveglia = true;
  it->second->cv.notify_all();
}

void VelTeams::Ferma(std::vector<std::shared_ptr<Collegamento>> collegamenti) {
  // All loops are told to stop before the first join, so they wind down together and not one after
  // the other.
  for (auto& c : collegamenti) c->stop.request_stop();
  for (auto& c : collegamenti) {
    if (!c->filo.joinable()) continue;
    // A listener called from a loop may stop that very loop, and a thread can't join itself. It is
    // detached; the reference held by its callable keeps the Collegamento alive until it returns.
    if (c->filo.get_id() == std::this_thread::get_id()) c->filo.detach();
    else c->filo.join();
  }
}

void VelTeams::Ferma(const std::string& id) {
  std::shared_ptr<Collegamento> c;
  {
    std::lock_guard lk(m_);
    auto it = collegamenti_.find(id);
    if (it == collegamenti_.end()) return;
    c = it->second;
    collegamenti_.erase(it);
  }
  // The join must happen outside m_: the loop takes that lock on its way out and would otherwise
  // deadlock with this call.
  Ferma(std::vector{c});
}

void VelTeams::Dispose() {
  std::vector<std::shared_ptr<Collegamento>> tutti;
  {
    std::lock_guard lk(m_);
    for (auto& [id, c] : collegamenti_) tutti.push_back(c);
    // With the map emptied, a second call finds nothing to stop, so an explicit Dispose followed
    // by the destructor is fine.
    collegamenti_.clear();
  }
  Ferma(std::move(tutti));
}

// ---- tokens and Graph

std::string VelTeams::TokenAsync(const VelAccountTeams& a, std::stop_token token) {
  const std::string id = a.Id.value_or("");
  // Reads token_, so both calls are made under m_. With the margin of five minutes, a token that
  // expires at 12:00 is handed out until just before 11:55.
  auto valido = [&]() -> std::optional<std::string> {
    auto it = token_.find(id);
    const int64_t soglia = ODataOraOffset::AdessoUtc().UtcTicks() +
                           std::chrono::duration_cast<std::chrono::seconds>(kMarginaToken).count() * kTicksPerSecondo;
    if (it != token_.end() && soglia < it->second.Scadenza.UtcTicks()) return it->second.Accesso;
    return std::nullopt;
  };
  std::shared_ptr<std::mutex> rinnovo;
  {
    std::lock_guard lk(m_);
    if (auto t = valido()) return *t;
    auto& r = rinnovi_[id];
    if (!r) r = std::make_shared<std::mutex>();
    // The shared pointer keeps the mutex alive for this call even if the account's entry in
    // rinnovi_ is erased meanwhile.
    rinnovo = r;
  }
  // Without a registration a cached token still serves; it is the refresh that can't be done.
  if (!fornitore_) throw OOAuth2Exception(Testi::F(Testi::OAuthNonAttivo(), "Microsoft"));
  // One refresh at a time: who waited finds the new token cached.
  std::lock_guard solo(*rinnovo);
  {
    std::lock_guard lk(m_);
    if (auto t = valido()) return *t;
    // A refused refresh token is not offered again until the user signs in anew.
    if (rifiutati_.contains(id)) throw OOAuth2Exception(Testi::CredenzialiMancanti());
  }
  // Waiting for another caller's refresh may have taken long, so cancellation is checked before a
  // new request begins.
  LanciaSeAnnullato(token);
  // Read only once the refresh mutex is held: the previous holder may have replaced the stored
  // token.
  const auto vecchio = segreti_->Leggi(a.ChiaveSegreto());
  if (!vecchio || vecchio->empty()) throw OOAuth2Exception(Testi::CredenzialiMancanti());
  OOAuth2 o(*fornitore_, Http);
  oauth2::OOAuth2Token t;
  try {
    t = o.RinnovaAsync(*vecchio, token);
  } catch (const OOAuth2Exception& e) {
    // Only this refusal marks the account as rejected. Other failures, such as a network error,
    // leave it open for the next attempt. Dimentica removes the mark.
    if (std::string_view(e.what()).find("invalid_grant") != std::string_view::npos) {
      std::lock_guard lk(m_);
      rifiutati_.insert(id);
    }
    throw;
  }
  // A rotated refresh token is kept before its access token is used: the old one no longer works.
  if (t.TokenRinnovo && !t.TokenRinnovo->empty() && *t.TokenRinnovo != *vecchio && DaId(id))
    segreti_->Salva(a.ChiaveSegreto(), *t.TokenRinnovo);
  std::lock_guard lk(m_);
  token_[id] = Token{t.TokenAccesso, t.Scadenza};
  return t.TokenAccesso;
}

OGraphTeams VelTeams::Graph(const VelAccountTeams& a) {
  OGraphTeams g(Http);
  g.Base = BaseGraph;
  g.Pausa = Pausa;
  // The client refers to this engine and its Http, so it must not outlive them. The callback takes
  // m_ through TokenAsync, so requests must be made without holding it.
  g.Autorizzazione = [this, a](std::stop_token t) {
    return std::optional<OGraphAutorizzazione>(OGraphAutorizzazione{"Bearer", TokenAsync(a, t)});
  };
  return g;
}

std::string VelTeams::Spiega(const std::exception& e) const {
  if (auto* g = dynamic_cast<const OGraphException*>(&e)) {
    // These two statuses get a sentence about account type and consent; other Graph failures show
    // their own message.
    if (g->Stato() == 401 || g->Stato() == 403)
      return OTranslate::T("TeamsRifiutato",
                           "Microsoft non dà accesso alle chat di Teams: serve un account di lavoro o scuola, e "
                           "l'amministratore può aver bloccato il consenso per le app.");
    return Testi::F(Testi::ServerHaRisposto(), e.what());
  }
  if (dynamic_cast<const OOAuth2Exception*>(&e))
    return Testi::F(
        OTranslate::T("TeamsAccediDiNuovo", "L'accesso a Teams è scaduto: «Accedi con Microsoft» di nuovo ({0})."),
        oauth2::SpiegaOAuth(e.what()));
  // What is neither a Graph nor an OAuth failure ends here, file and JSON errors included. The
  // sentence names the host, or the whole base address if it can't be parsed.
  const auto u = OUrl::Leggi(BaseGraph);
  return Testi::F(OTranslate::T("ServerNonRaggiungibile", "Server {0} non raggiungibile."), u ? u->Host : BaseGraph);
}

std::string VelTeams::Nome(const OTeamsChat& chat, const VelAccountTeams& a) {
  // The topic wins. Otherwise the other members' names are joined, so the user plus A and B gives
  // "A, B"; with no names left the chat id is used.
  if (chat.Argomento && !chat.Argomento->empty()) return *chat.Argomento;
  std::string nome;
  for (const auto& m : chat.Membri)
    if (m.Id != a.IdUtente.value_or("")) nome += (nome.empty() ? "" : ", ") + m.Nome;
  return nome.empty() ? chat.Id : nome;
}

// ---- the chat tables

VelTeams::Stati& VelTeams::Tabella(const std::string& id) {
  // The returned reference is good only while m_ is held. The file is read once and the table
  // stays cached, even when empty, until Dimentica drops it.
  auto it = stati_.find(id);
  if (it != stati_.end()) return it->second;
  Stati t;
  std::string testo;
  try {
    if (std::filesystem::exists(FileStato(id))) testo = json::LeggiTestoFile(FileStato(id).string());
  } catch (const std::filesystem::filesystem_error& e) {
    VelLog::Errore("Teams: stato delle chat illeggibile", e);
  }
  for (std::string_view resto = testo; !resto.empty();) {
    // A last line without a line break is still read: the missing position is cut to the remaining
    // length, and the step past the break is cut likewise so that it can't run over the end.
    const size_t fine = std::min(resto.find('\n'), resto.size());
    const std::string_view riga = resto.substr(0, fine);
    resto.remove_prefix(std::min(fine + 1, resto.size()));
    std::vector<std::string_view> campi;
    for (size_t da = 0;;) {
      // Empty fields are kept, so positions stay fixed: "c1<tab>500<tab>1<tab>" gives four fields,
      // the last one empty.
      const size_t tab = riga.find('\t', da);
      campi.push_back(riga.substr(da, tab == std::string_view::npos ? std::string_view::npos : tab - da));
      if (tab == std::string_view::npos) break;
      da = tab + 1;
    }
    // A damaged line is skipped and the rest of the table still loads. Fields after the fourth are
    // ignored.
    if (campi.size() < 4 || !IdSano(campi[0])) continue;
    uint64_t tick = 0;
    // The whole field must be a number: "12x" stops at the x and is rejected, as are a minus sign,
    // an overflow and a value above the largest tick.
    const auto [p, ec] = std::from_chars(campi[1].data(), campi[1].data() + campi[1].size(), tick);
    if (ec != std::errc() || p != campi[1].data() + campi[1].size() || campi[1].empty() ||
        tick > static_cast<uint64_t>(kTicksMassimi))
      continue;
    StatoChat s;
    s.Ultimo = ODataOra{static_cast<int64_t>(tick), ODataOraTipo::Utc};
    s.Gruppo = campi[2] == "1";
    s.Nome = std::string(campi[3]);
    // If an id occurs twice, the later line wins. Aggiornata is not in the file, so after a
    // restart each listed chat is read again once.
    t[std::string(campi[0])] = std::move(s);
  }
  return stati_[id] = std::move(t);
}

VelTeams::Stati VelTeams::StatiDi(const std::string& id) {
  std::lock_guard lk(m_);
  return Tabella(id);
}

void VelTeams::SalvaStati(const std::string& id) {
  // Held through the write as well, so two saves can't overtake each other. A group c1 read up to
  // tick 500 and named Team becomes the tab-separated fields c1, 500, 1, Team.
  std::lock_guard lk(m_);
  std::string testo;
  for (const auto& [chat, s] : Tabella(id))
    testo += chat + "\t" + std::to_string(s.Ultimo.Ticks) + "\t" + (s.Gruppo ? "1" : "0") + "\t" + Riga(s.Nome) + "\n";
  OAtomicFile::ScriviTesto(FileStato(id), testo, true);
}

// ---- one poll

void VelTeams::ControllaAsync(const VelAccountTeams& a, std::stop_token token) {
  const std::string id = a.Id.value_or("");
  const std::string io = a.IdUtente.value_or("");
  const OGraphTeams g = Graph(a);
  bool cambiato = false;
  for (const auto& chat : g.ChatAsync(kChatPerGiro, token)) {
    if (!IdSano(chat.Id)) continue;
    ODataOra ultimo;
    {
      std::lock_guard lk(m_);
      // A chat seen for the first time starts with Ultimo at 0, which below means that nothing has
      // been filed yet.
      auto [it, nuova] = Tabella(id).try_emplace(chat.Id);
      StatoChat& s = it->second;
      const std::string nome = Nome(chat, a);
      const bool gruppo = chat.Tipo != "oneOnOne";
      if (s.Nome != nome || s.Gruppo != gruppo || nuova) {
        s.Nome = nome;
        s.Gruppo = gruppo;
        cambiato = true;
      }
      // Saves a message request for a chat that hasn't changed since its last read. If either time
      // is missing, the chat is read to be sure.
      if (!nuova && s.Aggiornata && chat.Aggiornata && chat.Aggiornata->UtcTicks() <= s.Aggiornata->UtcTicks())
        continue;
      ultimo = s.Ultimo;
    }
    // Fixed before the loop, since ultimo moves with each message: the whole first batch of a chat
    // is filed with the last argument of Aggiungi false, while later messages from others get
    // true.
    const bool vuota = ultimo.Ticks == 0;
    const auto messaggi = g.MessaggiAsync(chat.Id, kMessaggiPerChat, token);
    // Once a stop is requested, nothing more from the batch just fetched is filed.
    LanciaSeAnnullato(token);
    for (const auto& m : messaggi) {
      const ODataOra ora = m.Ora.Utc();
      // Batches overlap between polls, and this keeps messages from being filed twice. With ultimo
      // at 500, messages at 400, 500 and 600 leave only the last. It relies on MessaggiAsync
      // giving the oldest first.
      if (ora.Ticks <= ultimo.Ticks || m.Testo.empty()) continue;
      const bool mio = m.AutoreId == io;
      cronologia_.Aggiungi(id, chat.Id, ora, m.Autore.empty() ? "?" : m.Autore, mio, m.Testo, !mio && !vuota);
      ultimo = ora;
      std::lock_guard lk(m_);
      // The mark moves right after each message is filed, so if a later request in this poll
      // fails, the next poll doesn't file it again.
      Tabella(id)[chat.Id].Ultimo = ora;
      cambiato = true;
    }
    std::lock_guard lk(m_);
    // Recorded only after the messages were handled, so a failure before this point makes the next
    // poll read the chat again. The time comes from the list fetched earlier; a message arriving
    // in between raises it and is picked up next time.
    Tabella(id)[chat.Id].Aggiornata = chat.Aggiornata;
  }
  if (cambiato) {
    SalvaStati(id);
    Avvisa();
  }
}

// ---- account operations

std::optional<std::string> VelTeams::AccediAsync(const std::string& grezzo, std::stop_token token) {
  if (!fornitore_) return Testi::F(Testi::OAuthNonAttivo(), "Microsoft");
  const std::string indirizzo(testo::Trim(grezzo));
  OOAuth2 o(*fornitore_, Http);
  o.TestoCompletato = OTranslate::T("PaginaAccessoCompletato",
                                    "Accesso completato. Puoi chiudere questa finestra e tornare ad Velmaris.");
  if (ApriBrowser) o.ApriBrowser = ApriBrowser;
  oauth2::OOAuth2Token t;
  try {
    // An address left blank is passed as none.
    t = o.AutorizzaAsync(indirizzo.empty() ? std::nullopt : std::optional<std::string>(indirizzo), token);
  } catch (const std::exception& e) {
    if (!Prevista(e)) throw;
    return oauth2::SpiegaOAuth(e.what());
  }
  if (!t.TokenRinnovo || t.TokenRinnovo->empty())
    return Testi::F(OTranslate::T("NonPermanente", "{0} non ha concesso l'accesso permanente: riprova."), "Microsoft");
  VelAccountTeams a;
  a.Indirizzo = indirizzo;
  const std::string id = a.Id.value_or("");
  {
    std::lock_guard lk(m_);
    // Cached ahead of the Graph calls below, whose callback looks here first. The account isn't in
    // account_ yet.
    token_[id] = Token{t.TokenAccesso, t.Scadenza};
  }
  segreti_->Salva(a.ChiaveSegreto(), *t.TokenRinnovo);
  try {
    const OGraphTeams g = Graph(a);
    auto [utente, trovato] = g.IoAsync(token);
    a.IdUtente = utente;
    // The address reported by Graph replaces the typed one, and the search for duplicates below
    // compares that one.
    if (!trovato.empty()) a.Indirizzo = trovato;
    // The result is not needed: the call proves that the account can read its chats, so one
    // without access is turned down before it is saved.
    g.ChatAsync(1, token);
  } catch (const std::exception& e) {
    {
      // The undoing covers any standard exception, a cancellation too, before it is decided
      // whether to rethrow or to return a sentence.
      std::lock_guard lk(m_);
      token_.erase(id);
      rinnovi_.erase(id);
    }
    segreti_->Elimina(a.ChiaveSegreto());
    if (!Prevista(e)) throw;
    return Spiega(e);
  }
  // The same address signed in again replaces the old account, which is cleaned up as removed.
  std::vector<std::string> sostituiti;
  {
    std::lock_guard lk(m_);
    for (const auto& x : account_)
      if (testo::UgualeIgnoraCase(x.Indirizzo.value_or(""), a.Indirizzo.value_or(""))) sostituiti.push_back(*x.Id);
    std::erase_if(account_, [&](auto& x) {
      return std::find(sostituiti.begin(), sostituiti.end(), x.Id.value_or("")) != sostituiti.end();
    });
    account_.push_back(a);
    Scrivi();
  }
  // Outside m_, because it joins the old loop and takes the lock itself. By now the new list is
  // already on disk.
  for (const auto& vecchio : sostituiti) Dimentica(vecchio);
  Avvia(a);
  Avvisa();
  return std::nullopt;
}

void VelTeams::Dimentica(const std::string& id) {
  // The loop goes first: still running, it could fill the token cache and write the state file
  // again after they were removed.
  Ferma(id);
  {
    std::lock_guard lk(m_);
    token_.erase(id);
    rinnovi_.erase(id);
    rifiutati_.erase(id);
    stati_.erase(id);
  }
  segreti_->Elimina("teams-" + id);
  std::error_code ec;
  // With the error code a file that can't be removed raises no exception, so the removal of the
  // account goes on.
  std::filesystem::remove(FileStato(id), ec);
}

void VelTeams::TogliAccount(const std::string& id) {
  Dimentica(id);
  {
    std::lock_guard lk(m_);
    std::erase_if(account_, [&](auto& a) { return a.Id.value_or("") == id; });
    Scrivi();
  }
  Avvisa();
}

std::optional<std::string> VelTeams::ScriviAPersonaAsync(const std::string& id, const std::string& grezzo,
                                                         std::stop_token token) {
  auto a = DaId(id);
  if (!a) return NonCollegato();
  const std::string indirizzo(testo::Trim(grezzo));
  if (indirizzo.find('@') == std::string::npos || !OGraphTeams::IndirizzoSemplice(indirizzo))
    return OTranslate::T("InserisciIndirizzo", "Inserisci il tuo indirizzo email.");
  std::string chat;
  try {
    chat = Graph(*a).ChatConAsync(a->IdUtente.value_or(""), indirizzo, token);
    // Thrown as a Graph failure so that it takes the same way out as a refused request. Such an id
    // would break the state file.
    if (!IdSano(chat)) throw OGraphException("id di chat non valido");
    {
      std::lock_guard lk(m_);
      // The entry starts at the current time and not at 0, so ControllaAsync doesn't treat the
      // next read as a first batch. A chat already in the table keeps its mark.
      auto& t = Tabella(id);
      // Older messages of that chat are not brought in; the next ones count as unread.
      if (!t.contains(chat)) t[chat] = StatoChat{indirizzo, false, ODataOra::AdessoUtc(), std::nullopt};
    }
    SalvaStati(id);
  } catch (const std::exception& e) {
    if (!Prevista(e)) throw;
    return Spiega(e);
  }
  Sveglia(id);
  Avvisa();
  return std::nullopt;
}

std::optional<std::string> VelTeams::ScriviAsync(const std::string& id, const std::string& chat,
                                                 const std::string& testo, std::stop_token token) {
  auto a = DaId(id);
  if (!a) return NonCollegato();
  try {
    Graph(*a).ScriviAsync(chat, testo, token);
  } catch (const std::exception& e) {
    if (!Prevista(e)) throw;
    return Spiega(e);
  }
  // The sent text is not filed here; the woken loop fetches it from Graph and files it as the
  // user's own.
  Sveglia(id);
  return std::nullopt;
}

// ---- chat source

std::vector<VelChat> VelTeams::ComeChat() const {
  std::vector<VelChat> out;
  for (const auto& a : Account()) {
    const std::string id = a.Id.value_or("");
    // All accounts are listed, also those without a running loop, from the history and the saved
    // table.
    const auto salvate = cronologia_.PerNome(id);
    Stati copia;
    {
      std::lock_guard lk(m_);
      // Tabella may load the file on first use, hence the cast in a const method. The copy lets
      // the list be built without the lock.
      copia = const_cast<VelTeams*>(this)->Tabella(id);
    }
    for (const auto& [chat, s] : copia) {
      VelChat v;
      // The key carries prefix, account and chat; DaChiave takes it apart again when the chat view
      // sends a text.
      v.Chiave = VelChiaveChat::Componi(prefisso_, id, chat);
      v.Nome = s.Nome.empty() ? chat : s.Nome;
      if (s.Gruppo) v.Gruppo = chat;
      v.Partecipanti = {a.Indirizzo.value_or("")};
      auto it = salvate.find(chat);
      // A chat with nothing in the history is still listed, just without last time, preview or
      // unread count.
      if (it != salvate.end()) {
        v.Ultima = it->second.Ultimo ? it->second.Ultimo->Data : std::nullopt;
        v.Anteprima = VelCronologiaChat::Anteprima(it->second.Ultimo);
        v.DaLeggere = it->second.DaLeggere;
      }
      out.push_back(std::move(v));
    }
  }
  return out;
}

std::vector<VelMessaggioChat> VelTeams::Messaggi(std::string_view chiave) const {
  return cronologia_.MessaggiDi(prefisso_, chiave, 500);
}

void VelTeams::SegnaLetta(std::string_view chiave) {
  // Listeners are told only when the history reports a change.
  if (cronologia_.SegnaLettaDi(prefisso_, chiave)) Avvisa();
}

std::optional<std::string> VelTeams::ScriviAsync(std::string_view chiave, std::string_view testo,
                                                 std::stop_token token) {
  auto k = DaChiave(chiave);
  // A key that can't be split gets the same answer as an unknown account.
  if (!k) return NonCollegato();
  return ScriviAsync(k->Account, k->Conversazione, std::string(testo), token);
}

}  // namespace vel
