/*
 * Runs the Matrix accounts of the chat. Each started account gets a loop that opens a client with
 * the stored token, asks for sync answers and hands them to Arrivato, which updates rooms, names,
 * members and invitations and files the messages in the history. Calls from the interface use the
 * client of that same loop, change the same tables and then notify the listeners. The tables are
 * shared between loops and callers under m_, a recursive mutex, so helpers that lock may be called
 * with it held. Requests to the server run without m_.
 */
#include "chat/matrix/VelMatrix.h"

#include <algorithm>

#include "chat/VelFileAccount.h"
#include "chat/VelNomeErrore.h"
#include "core/OAtomicFile.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"

namespace vel {

namespace {

using namespace std::chrono_literals;
constexpr const char* kDispositivo = "Velmaris";
// A stored since token longer than this many bytes counts as damaged in LeggiSince.
constexpr size_t kSinceMassimo = 4096;

std::string NonCollegato() {
  return OTranslate::T("MatrixNonCollegato", "L'account Matrix non è collegato in questo momento: riprova tra poco.");
}
std::string UtenteNonValido() {
  return OTranslate::T("UtenteMatrixNonValido", "Scrivi l'utente completo, per esempio @nome:example.org.");
}

// The failures an operation turns into a sentence (or a log line): the server's refusals, the
// network, files, cancellation and time-outs. Anything else is a fault the caller's job sees.
bool Prevista(const std::exception& e) {
  // Refusals by the server are recognised by type first; the other expected failures go by the
  // kind GenereDi gives them.
  if (dynamic_cast<const OMatrixException*>(&e)) return true;
  const OGenereErrore g = GenereDi(e);
  return DiRete(g) || g == OGenereErrore::IO || g == OGenereErrore::Annullato;
}

// False for an exception that is no OMatrixException, so callers may test any failure without
// checking its type.
bool Codice(const std::exception& e, std::string_view codice) {
  auto* m = dynamic_cast<const OMatrixException*>(&e);
  return m && m->Codice() == codice;
}

// Key of membri_ and inviti_: account "a1" and room "!r:example.org" give "a1|!r:example.org".
// ComeChat and TogliAccountAsync find an account's entries by the prefix "a1|", so the id must
// stay in front.
std::string Chiave(const std::string& id, const std::string& stanza) { return id + "|" + stanza; }

}  // namespace

// cronologia_ is built from the member cartella_, because the parameter has already been moved
// from; cartella_ must therefore stay declared before it.
VelMatrix::VelMatrix(std::filesystem::path cartella, std::shared_ptr<IVelSegreti> segreti)
    : cartella_(std::move(cartella)), segreti_(std::move(segreti)), cronologia_(cartella_) {
  // Must stay above AttesaSync, 30 s by default, or a long poll on a quiet account would end as a
  // time-out.
  Http.TempoLimite = 90s;
  Http.MaxRedirect = 0;
  Http.CorpoMassimo = OMatrixClient::kCorpoMassimo;
  account_ = VelFileAccount::Leggi<VelAccountMatrix>(cartella_ / "matrix.json");
}

// The loops' callbacks hold this object's pointer, so they have to end before its members go.
VelMatrix::~VelMatrix() { Dispose(); }

// An exception thrown by a listener is logged, so it does not break off the operation that gave
// the notice.
void VelMatrix::Avvisa() const {
  cambiato_.SollevaTutti([](std::exception_ptr x) { VelLog::Errore("Matrix: evento", x); });
}

// The lock lasts through the write, so two threads cannot write the file at once and the list
// cannot change halfway.
void VelMatrix::Scrivi() {
  std::lock_guard lk(m_);
  VelFileAccount::Scrivi(cartella_ / "matrix.json", account_);
}

// Hands out a copy, so callers can walk the accounts without holding m_.
std::vector<VelAccountMatrix> VelMatrix::Account() const {
  std::lock_guard lk(m_);
  return account_;
}

// The pointer leads into account_ and holds only while m_ is held: adding or removing an account
// may move the elements. An unknown id gives null.
VelAccountMatrix* VelMatrix::Trova(const std::string& id) {
  auto it = std::find_if(account_.begin(), account_.end(), [p = StessoId{id}](auto& a) { return p.Vale(a); });
  return it == account_.end() ? nullptr : &*it;
}

// Copies the account under the lock, so the result stays usable after later changes to the list.
std::optional<VelAccountMatrix> VelMatrix::DaId(const std::string& id) const {
  std::lock_guard lk(m_);
  if (auto* a = const_cast<VelMatrix*>(this)->Trova(id)) return *a;
  return std::nullopt;
}

std::unique_ptr<OMatrixClient> VelMatrix::NuovoClient() const { return std::make_unique<OMatrixClient>(Http, Pausa); }

// None means that the next sync is an initial one. This happens when the file does not exist, is
// empty, exceeds kSinceMassimo or holds, after trimming, a byte outside printable ASCII, spaces
// included.
std::optional<std::string> VelMatrix::LeggiSince(const std::string& id) const {
  const auto file = FileSince(id);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  std::string s(testo::Trim(json::LeggiTestoFile(file.string())));
  // A damaged file starts over with an initial sync, which files nothing twice.
  const bool sano = !s.empty() && s.size() <= kSinceMassimo &&
                    std::all_of(s.begin(), s.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
  if (!sano) {
    if (!s.empty()) VelLog::Info("Matrix " + id + ": file .since illeggibile, si riparte da capo");
    return std::nullopt;
  }
  return s;
}

// Describes the account's loop by callbacks and hands it to collegamenti_. They capture the id and
// not the account, so each opening looks up the current server and token.
void VelMatrix::Avvia(const VelAccountMatrix& a) {
  const std::string id = a.Id.value_or("");
  VelCollegamenti<OMatrixClient>::Giro g;
  g.Apri = [this, id](std::stop_token t) {
    auto attuale = DaId(id);
    // An account removed in the meantime yields no client.
    if (!attuale) return std::shared_ptr<OMatrixClient>();
    std::shared_ptr<OMatrixClient> c = NuovoClient();
    c->UsaTokenAsync(attuale->Server.value_or(""), segreti_->Leggi(attuale->ChiaveSegreto()).value_or(""), t);
    return c;
  };
  g.Identita = [](OMatrixClient& c) { return c.IdUtente(); };
  g.Pronto = [this, id](OMatrixClient&, std::stop_token) {
    auto attuale = DaId(id);
    OLog::Log("Matrix " + (attuale ? attuale->Utente.value_or("") : id) + ": collegato");
    Avvisa();
  };
  g.Leggi = [this, id](OMatrixClient& c, std::stop_token t) { Sincronizza(c, id, t); };
  // A token the server no longer knows gets its own sentence; other failures show their own text.
  g.Spiega = [](const std::exception& e) {
    return Codice(e, "M_UNKNOWN_TOKEN") ? Testi::MatrixTokenScaduto() : std::string(e.what());
  };
  g.Fallito = [this, id](const std::exception& e, std::chrono::seconds attesa) {
    VelLog::Info("Matrix " + id + ": scollegato (" + NomeErrore(e) + "), nuovo tentativo tra " +
                 std::to_string(attesa.count()) + " s");
    Avvisa();
  };
  g.Saluta = [](OMatrixClient&) {};  // the token stays valid for the next start
  collegamenti_.Avvia(id, std::move(g), Orologio);
}

void VelMatrix::AvviaTutti() {
  for (const auto& a : Account())
    if (a.Attivo) Avvia(a);
}

// Runs until a stop is requested or an exception leaves it. The since token is saved only after
// Arrivato has applied the answer: if the program ends in between, the same answer is fetched
// again and the comparison with the history drops the repeats. The opposite order could lose
// messages.
void VelMatrix::Sincronizza(OMatrixClient& c, const std::string& id, std::stop_token token) {
  std::optional<std::string> since = LeggiSince(id);
  bool primo = true;
  const std::string io = c.IdUtente();
  while (!token.stop_requested()) {
    // True at most for the first request, when no usable token was stored; primo is true for the
    // first answer even when one was.
    const bool iniziale = !since;
    const OMatrixSync s = c.SyncAsync(since, AttesaSync, kLimiteLinea, token);
    // An answer that comes in after the stop is dropped whole. Its token is not saved either, so
    // the next start receives it again.
    if (token.stop_requested()) return;
    // Without a next token the same answer would come back at once, for ever.
    if (s.Prossimo.empty()) throw OMatrixException("risposta di sync senza next_batch");
    Arrivato(id, io, s, iniziale, primo);
    primo = false;
    since = s.Prossimo;
    OAtomicFile::ScriviTesto(FileSince(id), *since, true);
  }
}

// Tables change first, under m_; then the account file is written and the messages are filed.
// Names come before messages, so a sender whose name arrives in this very answer is already shown
// by it.
void VelMatrix::Arrivato(const std::string& id, const std::string& io, const OMatrixSync& s, bool iniziale,
                         bool primo) {
  bool cambiato = false;
  bool invito = false;
  {
    std::lock_guard lk(m_);
    for (const auto& [utente, nome] : s.NomiUtenti) {
      // usiNome_ must equal the number of entries in nomiUtenti_ with that name. If two people are
      // "Anna" and one becomes "Bea", "Anna" falls from 2 to 1 and "Bea" rises to 1. An unchanged
      // name is skipped, or it would be counted twice.
      auto [it, nuovo] = nomiUtenti_.try_emplace(utente, nome);
      if (!nuovo) {
        if (it->second == nome) continue;
        if (--usiNome_[it->second] <= 0) usiNome_.erase(it->second);
        it->second = nome;
      }
      ++usiNome_[nome];
    }
    for (const auto& [stanza, membri] : s.Membri) {
      auto& lista = membri_[Chiave(id, stanza)];
      // Members are only added here, without duplicates.
      for (const auto& m : membri)
        if (std::find(lista.begin(), lista.end(), m) == lista.end()) lista.push_back(m);
    }
    if (auto* a = Trova(id)) {
      if (!a->Stanze) a->Stanze = ODizionario<std::string>{};
      if (!a->Dirette) a->Dirette = std::vector<std::string>{};
      for (const auto& [stanza, nome] : s.Nomi) {
        if (const std::string* attuale = a->Stanze->Trova(stanza)) {
          // An answer without a name leaves the known one in place; only a new, different name
          // counts as a change.
          if (nome && *nome != *attuale) {
            a->Stanze->Imposta(stanza, *nome);
            cambiato = true;
          }
        } else {
          // A nameless room is stored with an empty name, which Chat later replaces with the
          // members or the room id.
          a->Stanze->Imposta(stanza, nome.value_or(""));
          cambiato = true;
        }
        // A joined room is no longer an invitation.
        inviti_.erase(Chiave(id, stanza));
      }
      // Handled after the joined rooms, so a room found in both lists ends up removed. The history
      // is closed only for rooms the account had listed.
      for (const auto& stanza : s.Lasciate) {
        if (a->Stanze->Rimuovi(stanza)) {
          std::erase(*a->Dirette, stanza);
          cronologia_.Chiudi(id, stanza);
          cambiato = true;
        }
        inviti_.erase(Chiave(id, stanza));
      }
    }
    for (const auto& [stanza, chi] : s.Inviti) {
      inviti_[Chiave(id, stanza)] = chi;
      invito = true;
    }
  }
  // Written only when rooms changed; names, members and invitations live in memory and are not
  // part of the account file.
  if (cambiato) Scrivi();
  bool aggiunto = false;
  for (const auto& m : s.Messaggi) {
    const bool mio = m.Mittente == io;
    const std::string nome = NomeDi(m.Mittente);
    std::string testo;
    if (m.Cifrato)
      testo =
          OTranslate::T("MatrixCifrato", "🔒 Messaggio cifrato: Velmaris non legge ancora le stanze cifrate di Matrix.");
    else if (m.Azione) testo = "* " + nome + " " + m.Testo;
    else testo = m.Testo;
    const ODataOra ora = m.Ora.Utc();
    // The comparison uses the text and name as they are filed, so both are built before it. After
    // the first answer it is skipped, and two equal messages with the same time are both kept.
    if ((iniziale || primo) && cronologia_.Contiene(id, m.Stanza, ora, nome, testo)) continue;
    // The last argument is true only for other people's messages outside an initial sync, so old
    // messages loaded at the start do not count as new.
    cronologia_.Aggiungi(id, m.Stanza, ora, nome, mio, testo, !mio && !iniziale);
    aggiunto = true;
  }
  if (cambiato || invito || aggiunto) Avvisa();
}

// Locks m_ itself; Chat and ComeChat call it with the mutex already held, which works because the
// mutex is recursive.
std::string VelMatrix::NomeDi(const std::string& utente) const {
  {
    std::lock_guard lk(m_);
    auto it = nomiUtenti_.find(utente);
    if (it != nomiUtenti_.end() && !it->second.empty()) {
      // A name several people hold carries the id, so nobody passes for another.
      auto uso = usiNome_.find(it->second);
      if (uso != usiNome_.end() && uso->second > 1) return it->second + " (" + utente + ")";
      return it->second;
    }
  }
  // "@anna:example.org" has its colon at 5 and gives "anna". With nothing between the first
  // character and the colon, or no colon, the whole id is shown.
  const size_t p = utente.find(':');
  if (p != std::string::npos && p >= 2) return utente.substr(1, p - 1);
  return utente;
}

// Uses a client of its own, so it works for an account whose loop is stopped. Expected failures
// are only logged; others go on to the caller.
void VelMatrix::Congeda(const std::string& server, const std::string& accesso, std::stop_token token) const {
  try {
    auto c = NuovoClient();
    c->UsaTokenAsync(server, accesso, token);
    c->EsciAsync(token);
  } catch (const std::exception& e) {
    if (!Prevista(e)) throw;
    VelLog::Info("Matrix: uscita dalla sessione non riuscita (" + NomeErrore(e) + "), il token si dimentica lo stesso");
  }
}

// Checks the sign-in with the server first, then saves account and token, and restarts the loop
// last. Until the server has accepted, nothing stored changes and the running loop goes on.
std::optional<std::string> VelMatrix::SalvaAccountAsync(VelAccountMatrix a, const std::optional<std::string>& password,
                                                        std::stop_token token) {
  std::string utente(testo::Trim(a.Utente.value_or("")));
  // "anna:example.org" becomes "@anna:example.org".
  if (!utente.starts_with('@') && utente.find(':') != std::string::npos) utente = "@" + utente;
  a.Utente = utente;
  const auto dominio = OMatrixClient::Dominio(utente);
  if (!dominio) return UtenteNonValido();
  const std::string id = a.Id.value_or("");
  const std::string chiave = a.ChiaveSegreto();
  // Read before anything is replaced, since the old token serves as sign-in when no password is
  // given and is signed out at the end when a new one takes its place.
  const std::string vecchio = segreti_->Leggi(chiave).value_or("");
  const auto prima = DaId(id);
  std::string indirizzo(testo::Trim(a.Server.value_or("")));
  std::string nuovo;  // the token of a new sign-in, stored only once the account is saved
  try {
    if (indirizzo.empty()) indirizzo = OMatrixClient::TrovaServerAsync(Http, *dominio, token);
    if (!testo::IniziaIgnoraCase(indirizzo, "http")) indirizzo = "https://" + indirizzo;
    auto c = NuovoClient();
    if (password && !password->empty()) {
      nuovo = c->AccediAsync(indirizzo, utente, *password, kDispositivo, token);
    } else {
      if (vecchio.empty()) return OTranslate::T("PasswordMancante", "Scrivi la password.");
      c->UsaTokenAsync(indirizzo, vecchio, token);
    }
    a.Server = indirizzo;
    // The id reported by the server wins over the typed one.
    if (!c->IdUtente().empty()) a.Utente = c->IdUtente();
  } catch (const std::exception& e) {
    if (!Prevista(e)) throw;
    if (Codice(e, "M_FORBIDDEN")) return Testi::UtentePasswordErrati();
    return Testi::F(Testi::MatrixNonRaggiungibile(), utente, e.what());
  }
  std::vector<VelAccountMatrix> lista;
  try {
    {
      // Change and write happen under one lock, so no other thread alters the list between them. A
      // known id is replaced, a new one appended.
      std::lock_guard lk(m_);
      lista = account_;
      if (auto* x = Trova(id)) *x = a;
      else account_.push_back(a);
      Scrivi();
    }
    if (!nuovo.empty()) segreti_->Salva(chiave, nuovo);
  } catch (...) {
    {
      std::lock_guard lk(m_);
      // Puts back the list in memory as it was before this save.
      account_ = std::move(lista);
    }
    // The new device would stay signed in on the server with nobody holding its token.
    if (!nuovo.empty()) Congeda(indirizzo, nuovo, {});
    throw;
  }
  // The old loop must end before its token is signed out below; the new loop reads the new token
  // when it opens. An inactive account stays stopped.
  collegamenti_.Ferma(id);
  if (a.Attivo) Avvia(a);
  Avvisa();
  // The replaced sign-in is one device less on the server.
  if (!nuovo.empty() && !vecchio.empty() && vecchio != nuovo)
    Congeda(prima && !prima->Server.value_or("").empty() ? *prima->Server : indirizzo, vecchio, token);
  return std::nullopt;
}

void VelMatrix::TogliAccountAsync(const std::string& id, std::stop_token token) {
  // Comes first, or the loop could write the since file again after its removal and go on using a
  // token being signed out.
  collegamenti_.Ferma(id);
  if (auto a = DaId(id)) {
    const std::string accesso = segreti_->Leggi(a->ChiaveSegreto()).value_or("");
    if (!accesso.empty()) Congeda(a->Server.value_or(""), accesso, token);
  }
  {
    std::lock_guard lk(m_);
    std::erase_if(account_, [p = StessoId{id}](auto& a) { return p.Vale(a); });
    // The "|" keeps account "a1" from also removing the invitations of "a10".
    std::erase_if(inviti_, [&](auto& v) { return v.first.starts_with(id + "|"); });
  }
  segreti_->Elimina("matrix-" + id);
  std::error_code ec;
  // A since file left behind would make a later account with the same id skip its initial sync. A
  // failed removal is ignored.
  std::filesystem::remove(FileSince(id), ec);
  Scrivi();
  Avvisa();
}

// Failures of the server and of the file write alike come back as a sentence, since Scrivi is
// inside the try.
std::optional<std::string> VelMatrix::EntraAsync(const std::string& id, const std::string& stanza,
                                                 std::stop_token token) {
  auto c = ClientDi(id);
  if (!c) return NonCollegato();
  const std::string scritta(testo::Trim(stanza));
  try {
    // The room is filed under the id the server returns, because the text typed may be an alias.
    const std::string rid = c->EntraAsync(scritta, token);
    {
      std::lock_guard lk(m_);
      if (auto* a = Trova(id)) {
        if (!a->Stanze) a->Stanze = ODizionario<std::string>{};
        // The sync may have listed the room first, nameless: the alias typed still names it.
        const std::string* attuale = a->Stanze->Trova(rid);
        const bool alias = stanza.starts_with('#');
        if (!attuale || (alias && attuale->empty())) a->Stanze->Imposta(rid, alias ? scritta : "");
      }
      inviti_.erase(Chiave(id, rid));
    }
    Scrivi();
  } catch (const std::exception& e) {
    if (!Prevista(e)) throw;
    return Testi::F(Testi::ServerHaRisposto(), e.what());
  }
  Avvisa();
  return std::nullopt;
}

// The room leaves the account even when there is no client or the server refuses; such a refusal
// is only logged.
void VelMatrix::EsciAsync(const std::string& id, const std::string& stanza, std::stop_token token) {
  if (auto c = ClientDi(id)) {
    try {
      c->LasciaAsync(stanza, token);
    } catch (const std::exception& e) {
      if (!Prevista(e)) throw;
      VelLog::Info(std::string("Matrix: uscita dalla stanza non riuscita (") + e.what() + ")");
    }
  }
  {
    std::lock_guard lk(m_);
    if (auto* a = Trova(id)) {
      if (a->Stanze) a->Stanze->Rimuovi(stanza);
      if (a->Dirette) std::erase(*a->Dirette, stanza);
    }
    inviti_.erase(Chiave(id, stanza));
  }
  Scrivi();
  cronologia_.Chiudi(id, stanza);
  Avvisa();
}

std::optional<std::string> VelMatrix::ScriviAPersonaAsync(const std::string& id, const std::string& grezzo,
                                                          std::stop_token token) {
  auto c = ClientDi(id);
  if (!c) return NonCollegato();
  const std::string utente(testo::Trim(grezzo));
  if (!OMatrixClient::Dominio(utente)) return UtenteNonValido();
  try {
    const std::string rid = c->ConversazioneAsync(utente, token);
    {
      std::lock_guard lk(m_);
      if (auto* a = Trova(id)) {
        if (!a->Stanze) a->Stanze = ODizionario<std::string>{};
        if (!a->Dirette) a->Dirette = std::vector<std::string>{};
        // The empty name makes Chat show the other person, the sole member set below; the entry in
        // Dirette keeps the room from being shown as a group.
        a->Stanze->Imposta(rid, "");
        if (std::find(a->Dirette->begin(), a->Dirette->end(), rid) == a->Dirette->end()) a->Dirette->push_back(rid);
      }
      membri_[Chiave(id, rid)] = {utente};
    }
    Scrivi();
  } catch (const std::exception& e) {
    if (!Prevista(e)) throw;
    return Testi::F(Testi::ServerHaRisposto(), e.what());
  }
  Avvisa();
  return std::nullopt;
}

std::optional<std::string> VelMatrix::ScriviAsync(const std::string& id, const std::string& stanza,
                                                  const std::string& testo, std::stop_token token) {
  auto c = ClientDi(id);
  if (!c) return NonCollegato();
  bool invitato = false;
  {
    // The lock covers only the lookup, since joining waits for the server.
    std::lock_guard lk(m_);
    invitato = inviti_.contains(Chiave(id, stanza));
  }
  // Writing to a room with an open invitation accepts it first; if that fails, nothing is sent.
  if (invitato)
    if (auto errore = EntraAsync(id, stanza, token)) return errore;
  // "/me waves" is sent as the action "waves"; "/me" without a space after it goes out as plain
  // text.
  const bool azione = testo.size() >= 4 && testo.starts_with("/me ");
  try {
    c->ScriviAsync(stanza, azione ? testo.substr(4) : testo, azione, token);
  } catch (const std::exception& e) {
    if (!Prevista(e)) throw;
    return Testi::F(Testi::ServerHaRisposto(), e.what());
  }
  return std::nullopt;
}

// The title is the stored room name, else the members' names as in "Anna, Bea", else the room id.
VelChat VelMatrix::Chat(const VelAccountMatrix& a, const std::string& stanza, std::optional<ODataOra> ultima,
                        std::string anteprima, int32_t daLeggere) const {
  const std::string id = a.Id.value_or("");
  VelChat v;
  {
    std::lock_guard lk(m_);
    if (a.Stanze)
      if (const std::string* n = a.Stanze->Trova(stanza)) v.Nome = *n;
    if (v.Nome.empty()) {
      auto it = membri_.find(Chiave(id, stanza));
      if (it != membri_.end())
        for (const auto& m : it->second) v.Nome += (v.Nome.empty() ? "" : ", ") + NomeDi(m);
    }
  }
  if (v.Nome.empty()) v.Nome = stanza;
  v.Chiave = VelChiaveChat::Componi(prefisso_, id, stanza);
  const auto& dirette = a.Dirette.value_or(std::vector<std::string>{});
  // Rooms not listed in Dirette count as groups.
  if (std::find(dirette.begin(), dirette.end(), stanza) == dirette.end()) v.Gruppo = stanza;
  v.Partecipanti = {a.Utente.value_or("")};
  v.Ultima = ultima;
  v.Anteprima = std::move(anteprima);
  v.DaLeggere = daLeggere;
  return v;
}

std::vector<VelChat> VelMatrix::ComeChat() const {
  std::vector<VelChat> out;
  // Walks a copy of the accounts, so m_ is free while the history is read and is taken again for
  // the invitations.
  for (const auto& a : Account()) {
    const std::string id = a.Id.value_or("");
    const auto salvate = cronologia_.PerNome(id);
    if (a.Stanze)
      for (const auto& [stanza, nome] : *a.Stanze) {
        auto it = salvate.find(stanza);
        // A room without history is still listed, with no date, no preview and nothing unread.
        if (it == salvate.end()) {
          out.push_back(Chat(a, stanza, std::nullopt, "", 0));
          continue;
        }
        const auto& s = it->second;
        out.push_back(Chat(a, stanza, s.Ultimo ? s.Ultimo->Data : std::nullopt, VelCronologiaChat::Anteprima(s.Ultimo),
                           s.DaLeggere));
      }
    std::lock_guard lk(m_);
    for (const auto& [k, chi] : inviti_) {
      if (!k.starts_with(id + "|")) continue;
      // Undoes Chiave: from "a1|!r:example.org" the first 3 characters go and the room id remains.
      const std::string stanza = k.substr(id.size() + 1);
      VelChat v;
      v.Chiave = VelChiaveChat::Componi(prefisso_, id, stanza);
      v.Nome = Testi::F(OTranslate::T("InvitoMatrix", "Invito di {0}"), NomeDi(chi));
      v.Anteprima = v.Nome;
      v.Gruppo = stanza;
      v.Partecipanti = {a.Utente.value_or("")};
      // An invitation shows as one unread item until the room is joined or left.
      v.DaLeggere = 1;
      out.push_back(std::move(v));
    }
  }
  return out;
}

std::vector<VelMessaggioChat> VelMatrix::Messaggi(std::string_view chiave) const {
  return cronologia_.MessaggiDi(prefisso_, chiave, kMessaggiPerVista);
}

void VelMatrix::SegnaLetta(std::string_view chiave) {
  // Listeners are told only when the call reports true.
  if (cronologia_.SegnaLettaDi(prefisso_, chiave)) Avvisa();
}

// A key that DaChiave cannot split gets the same sentence as an account that is not connected.
std::optional<std::string> VelMatrix::ScriviAsync(std::string_view chiave, std::string_view testo,
                                                  std::stop_token token) {
  auto k = DaChiave(chiave);
  if (!k) return NonCollegato();
  return ScriviAsync(k->Account, k->Conversazione, std::string(testo), token);
}

}  // namespace vel
