// The receive cycle: one at a time under the engine lock; requests that arrive meanwhile are
// merged and served by a repetition of the running cycle before it ends.
#include "engine/account/VelSincronizzazione.h"

#include "core/OAnnullamento.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelFili.h"
#include "core/VelLog.h"
#include "engine/account/IVelAccountServer.h"
#include "engine/account/VelStatoAccount.h"
#include "engine/comune/VelNucleoPosta.h"
#include "protocols/imap/OImapException.h"
#include "protocols/net/ONetException.h"
#include "protocols/oauth2/OOAuth2Exception.h"
#include "protocols/oauth2/VelOAuthClienti.h"

namespace vel {

namespace {
std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }
}  // namespace

VelSincronizzazione::VelSincronizzazione(VelNucleoPosta& nucleo, VelStatoAccount& stato, IVelScegliServer& protocolli,
                                         IVelCompitiGiro& compiti)
    : nucleo_(nucleo), stato_(stato), protocolli_(protocolli), compiti_(compiti) {}

// The stop comes before the wait: without it the wait would last until the running cycle ended by
// itself. The lock taken here passes to the returned Sospensione, which gives it back.
VelSincronizzazione::Sospensione VelSincronizzazione::Sospendi() {
  InterrompiSincronizzazione();
  nucleo_.AttendiBloccoMotore({});
  VelLog::Info("sincronizzazione sospesa");
  return Sospensione(&nucleo_);
}

void VelSincronizzazione::Sospensione::Dispose() {
  // Emptying the pointer first makes a second Dispose, or the destructor of a moved-from object,
  // do nothing, so the lock is released once.
  VelNucleoPosta* n = std::exchange(nucleo_, nullptr);
  if (!n) return;
  n->RilasciaBloccoMotore();
  VelLog::Info("sincronizzazione ripresa");
}

int32_t VelSincronizzazione::EliminaCartella(const std::string& cartella) {
  // The guard lives until the return value has been computed, so no cycle can start while the
  // folder is being removed.
  auto s = Sospendi();
  return nucleo_.Archivio().EliminaCartella(cartella);
}

// When the engine lock is taken, a request for one account is queued whatever accodaSeOccupato
// says; that flag decides only for a request without account, which is either remembered in
// ripetiTutti_ or refused with a message.
void VelSincronizzazione::GiroAsync(const std::optional<std::string>& account,
                                    const std::optional<std::string>& cartella, std::stop_token token,
                                    bool accodaSeOccupato) {
  if (!nucleo_.ProvaBloccoMotore()) {
    if (account) {
      std::lock_guard g(bloccoRichieste_);
      Aggiungi(richieste_, *account, cartella);
    } else if (accodaSeOccupato) {
      ripetiTutti_.store(1);
    } else {
      std::string t =
          OTranslate::T("SincronizzazioneGiaInCorso", "Sto già scaricando la posta: aspetta la fine del giro in corso");
      VelLog::Info(t);
      nucleo_.Stato.Solleva(t);
    }
    return;
  }
  // A source of the cycle's own, linked to the caller's token: a stop through
  // InterrompiSincronizzazione leaves the caller's token untouched, and the catch below tells the
  // two apart by that. It is shared so that an interruption still holding it can outlast the
  // cycle.
  auto sorgente = std::make_shared<std::stop_source>();
  std::stop_callback legame(token, [sorgente] { sorgente->request_stop(); });
  {
    std::lock_guard g(bloccoGiro_);
    giroCorrente_ = sorgente;
  }
  // Runs on every way out, exceptions included. giroCorrente_ is cleared while the engine lock is
  // still held; after the release a new cycle could have stored its source there, and this reset
  // would wipe it.
  struct Fine {
    VelSincronizzazione& p;
    ~Fine() {
      {
        std::lock_guard g(p.bloccoGiro_);
        p.giroCorrente_.reset();
      }
      // An exception leaving a destructor would end the program, and the engine lock below must be
      // released in any case.
      try {
        p.nucleo_.Avanzamento.Solleva(std::nullopt);
      } catch (...) {
        VelLog::Errore("avanzamento a fine giro", std::current_exception());
      }
      p.nucleo_.RilasciaBloccoMotore();
    }
  } fine{*this};

  // None means every account; a map limits the pass to its keys, and a key without folder means
  // that whole account.
  std::optional<Richieste_t> richieste;
  if (account) richieste = Richieste_t{{*account, cartella}};
  std::stop_token giro = sorgente->get_token();
  try {
    for (;;) {
      Passo(richieste, giro);
      // Passo can return normally although a stop came late in it; throwing here keeps a stopped
      // cycle from serving more requests.
      if (giro.stop_requested()) throw OperazioneAnnullata();
      auto [ancora, prossime] = Ancora();
      if (!ancora) break;
      richieste = std::move(prossime);
    }
    // Changes made while the cycle ran, pushed once at its end.
    if (azioniRichieste_.exchange(0) == 1 && nucleo_.Archivio().Azioni().Conteggio() > 0)
      compiti_.MandaAzioniAsync(giro);
  } catch (...) {
    // Only a stop of this cycle alone is an interruption; the caller's cancellation and
    // every failure go on to the caller.
    if (GenereDi(std::current_exception()) != OGenereErrore::Annullato || token.stop_requested() ||
        !giro.stop_requested())
      throw;
    // The interruption also drops the repetitions asked for so far, or the next cycle would run
    // them.
    nucleo_.Notifica(Testi::SincronizzazioneInterrotta());
    ripetiTutti_.store(0);
    std::lock_guard g(bloccoRichieste_);
    richieste_.clear();
  }
}

void VelSincronizzazione::Passo(const std::optional<Richieste_t>& richieste, std::stop_token token) {
  // A pass over every account covers whatever was queued before it, so those requests are dropped;
  // one that arrives from here on is kept for Ancora.
  if (!richieste) {
    ripetiTutti_.store(0);
    std::lock_guard g(bloccoRichieste_);
    richieste_.clear();
  }
  avanzamentoGiro_.Azzera();
  nucleo_.Avanzamento.Solleva(VelAvanzamento{Testi::Ricevi(), 0, 0});
  std::vector<VelFili::Affiancato> corse;
  for (const auto& a : nucleo_.Account()) {
    if (!a.Attivo) continue;
    std::optional<std::string> cartella;
    if (richieste) {
      auto it = richieste->find(a.Id.value_or(""));
      if (it == richieste->end()) continue;
      cartella = it->second;
    }
    // On threads of their own: a pass waits on its accounts, and accounts wait on the network.
    corse.emplace_back([this, a, token, cartella] {
      // The account, token and folder are captured by value because the loop's variables are gone
      // while the thread works. The count drops when the lambda ends, also by an exception.
      FiloMotore conta(*this);
      SincronizzaAsync(a, token, cartella);
    });
  }
  // Every account ends before a failure of one goes on, and the index is saved first.
  std::exception_ptr primo;
  // Waits in the order of the accounts, so the failure kept is the first in that order, not the
  // first in time.
  for (auto& c : corse) {
    try {
      c.Attendi();
    } catch (...) {
      if (!primo) primo = std::current_exception();
    }
  }
  if (primo) {
    // A cancelled pass goes on without this save.
    if (GenereDi(primo) != OGenereErrore::Annullato) nucleo_.Archivio().Indice().SalvaSeServe();
    std::rethrow_exception(primo);
  }
  // Accounts may have returned quietly after a stop; the outbox must not start then.
  if (token.stop_requested()) throw OperazioneAnnullata();
  // Every pass ends with the outbox, so mail queued while the network was down leaves once it is back.
  try {
    compiti_.InviaInUscitaAsync(token);
  } catch (...) {
    // A failed delivery is logged and the pass still counts as done, but a cancellation has to
    // reach GiroAsync.
    if (GenereDi(std::current_exception()) == OGenereErrore::Annullato) throw;
    VelLog::Errore("posta in uscita a fine giro", std::current_exception());
  }
  nucleo_.Archivio().Indice().SalvaSeServe();
}

// Merges a request into the map, one entry per account. For example "INBOX" followed by "inbox"
// stays one folder, while "INBOX" followed by "Sent" becomes the whole account, since an entry can
// name only one folder. An entry for the whole account never narrows again.
void VelSincronizzazione::Aggiungi(Richieste_t& richieste, const std::string& account,
                                   const std::optional<std::string>& cartella) {
  auto it = richieste.find(account);
  if (it == richieste.end()) {
    richieste.emplace(account, cartella);
    return;
  }
  if (it->second && cartella && testo::UgualeIgnoraCase(*it->second, *cartella)) return;
  it->second = std::nullopt;
}

std::pair<bool, std::optional<VelSincronizzazione::Richieste_t>> VelSincronizzazione::Ancora() {
  // Read and cleared in one step, so a request arriving during the repetition sets it anew. Single
  // requests stay in richieste_ here, and Passo clears them when it starts the full pass.
  if (ripetiTutti_.exchange(0) == 1) {
    VelLog::Info("giro ripetuto: tutti gli account (chiesto durante il giro)");
    return {true, std::nullopt};
  }
  Richieste_t nuove;
  {
    std::lock_guard g(bloccoRichieste_);
    if (richieste_.empty()) return {false, std::nullopt};
    // The swap empties the queue under its lock; the log text is then built without holding up
    // callers that add requests.
    nuove.swap(richieste_);
  }
  std::string elenco;
  for (const auto& a : nucleo_.Account()) {
    auto it = nuove.find(a.Id.value_or(""));
    if (it == nuove.end()) continue;
    if (!elenco.empty()) elenco += ", ";
    elenco += I(a) + " (" + (it->second ? *it->second : std::string("intero")) + ")";
  }
  VelLog::Info("giro ripetuto per le richieste arrivate durante il giro: " + elenco);
  return {true, std::move(nuove)};
}

void VelSincronizzazione::InterrompiSincronizzazione() {
  // The source is copied under the lock and stopped outside it, because request_stop runs the
  // registered stop callbacks on this very thread.
  std::shared_ptr<std::stop_source> s;
  {
    std::lock_guard g(bloccoGiro_);
    s = giroCorrente_;
  }
  if (s) s->request_stop();
  // The index alignment gives way too: it resumes at the next start.
  compiti_.FermaAllineamento();
}

// Runs on the account's own thread. A missing secret or an unknown protocol ends only this
// account, without an exception; what the back-end throws reaches Passo through Attendi.
void VelSincronizzazione::SincronizzaAsync(const VelAccount& account, std::stop_token token,
                                           const std::optional<std::string>& cartella) {
  const std::string ind = I(account);
  std::optional<std::string> segreto;
  try {
    segreto = nucleo_.Segreti->Leggi(account.ChiaveSegreto());
  } catch (const std::exception& e) {
    VelLog::Errore(ind + ": segreto non leggibile", e);
  }
  // An unreadable secret, logged above, ends up here like one that was never stored.
  if (!segreto) {
    std::string t = ind + ": credenziali mancanti, riapri l'account nelle Impostazioni";
    VelLog::Info(t);
    nucleo_.Stato.Solleva(t);
    stato_.SegnaProblema(account, Testi::CredenzialiMancanti());
    return;
  }
  IVelAccountServer* server = protocolli_.Di(account);
  if (!server) {
    VelLog::Info(ind + ": sincronizzazione di questo protocollo non ancora disponibile, account saltato");
    return;
  }
  server->SincronizzaAsync(account, *segreto, cartella, token);
}

}  // namespace vel
