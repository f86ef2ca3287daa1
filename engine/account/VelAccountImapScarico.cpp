/*
 * Spreads the download of one account over several connections that share a queue of jobs. A job
 * starts as a folder to check, which yields a plan and its batches of messages; when the last
 * batch of a plan is stored, one connection concludes the folder. EseguiAsync runs the main
 * connection on the caller's thread and adds others as the queue grows. The queue, the counters
 * and the batches left per plan are guarded by `lock_`, while network work happens outside it. A
 * connection that falls puts its job back for the others, and what remains undone at the end
 * becomes the exception thrown.
 */
#include "engine/account/VelAccountImapScarico.h"

#include "core/OAnnullamento.h"
#include "core/OLog.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/account/VelConnessioni.h"
#include "engine/comune/VelComune.h"
#include "engine/comune/VelNucleoPosta.h"
#include "protocols/imap/OImapException.h"

namespace vel {

// The limit includes the main connection. Zero, one or a negative value all give 1, which means no
// extra connections.
VelAccountImap::ScaricoAccount::ScaricoAccount(VelAccountImap& imap, VelAccount account, std::string segreto,
                                               int32_t limite, std::stop_token token)
    : imap_(imap),
      account_(std::move(account)),
      segreto_(std::move(segreto)),
      massimo_(limite >= 2 ? limite : 1),
      token_(std::move(token)) {}

bool VelAccountImap::ScaricoAccount::Rete(const std::exception_ptr& e) { return GuastoDiRete(e); }

int32_t VelAccountImap::ScaricoAccount::Nuovi() const {
  std::lock_guard g(lock_);
  return nuovi_;
}

int32_t VelAccountImap::ScaricoAccount::ConnessioniMassimeViste() const {
  std::lock_guard g(lock_);
  return massimeViste_;
}

// Returns only when every connection has ended, the extra ones included, even if the main one
// failed. Success requires an empty queue, no plan with batches left and no job given up;
// otherwise the last network failure is rethrown.
void VelAccountImap::ScaricoAccount::EseguiAsync(OImapSync& principale, const std::vector<OImapCartella>& cartelle) {
  std::optional<LavoroScarico> primo;
  int32_t inPiu;
  {
    std::lock_guard g(lock_);
    for (const auto& c : cartelle) lavori_.push_back(LavoroScarico{c, nullptr, std::nullopt, 0});
    connessioni_ = massimeViste_ = 1;
    // The main connection holds its first job before extra ones are counted against the queue.
    primo = Prendi();
    inPiu = Rinforza();
  }
  Avvia(inPiu);
  std::exception_ptr fallito;
  try {
    LavoraAsync(principale, std::move(primo));
  } catch (...) {
    fallito = std::current_exception();
  }
  // Extra connections can start others, so the list may grow while it is being waited on: each
  // round takes the new entries and looks again. The waiting is done without `lock_`, which the
  // tasks need in order to finish. Only the first exception is kept.
  for (size_t fatti = 0;;) {
    std::vector<VelFili::Affiancato> copia;
    {
      std::lock_guard g(lock_);
      if (fatti == attivita_.size()) break;
      for (size_t i = fatti; i < attivita_.size(); ++i) copia.push_back(std::move(attivita_[i]));
      fatti = attivita_.size();
    }
    for (auto& a : copia) {
      try {
        a.Attendi();
      } catch (...) {
        if (!fallito) fallito = std::current_exception();
      }
    }
  }
  {
    // All the tasks have ended, so no connection is still using its client when it is closed.
    std::lock_guard g(lockClient_);
    for (auto& c : clientInPiu_) c->Chiudi();
  }
  if (fallito) std::rethrow_exception(fallito);
  // Comes before the check on leftovers, so a cancelled download is reported as cancelled and not
  // as unfinished.
  LanciaSeAnnullato(token_);
  std::lock_guard g(lock_);
  if (lavori_.empty() && lottiRestanti_.empty() && scartati_ == 0) return;
  if (errore_) std::rethrow_exception(errore_);
  throw OImapException(OGenereErrore::IO, "scaricamento non finito");
}

// Call with `lock_` held. It reserves connections in the count and returns how many Avvia must
// start once the lock is released. Checking folders uses at most 3; queued batches raise the
// target to `massimo_`.
int32_t VelAccountImap::ScaricoAccount::Rinforza() {
  if (fermo_) return 0;
  bool lotti = false;
  for (const auto& l : lavori_) lotti = lotti || l.Lotto.has_value();
  int32_t obiettivo = lotti ? massimo_ : std::min(massimo_, 3);
  int32_t n = 0;
  // The queue length is a limit as well: with 1 connection, 2 queued jobs and a target of 10, only
  // one is added.
  while (connessioni_ < obiettivo && connessioni_ < int32_t(lavori_.size())) {
    ++connessioni_;
    ++n;
  }
  massimeViste_ = std::max(massimeViste_, connessioni_);
  return n;
}

void VelAccountImap::ScaricoAccount::Avvia(int32_t quante) {
  // Started outside the lock (a connection may run in line when no thread can be had); each is
  // listed before its starter's own task ends, so EseguiAsync waits for it.
  for (int32_t i = 0; i < quante; ++i) {
    VelFili::Affiancato a([this] { ConnessioneInPiuAsync(); });
    std::lock_guard g(lock_);
    attivita_.push_back(std::move(a));
  }
}

// Body of an extra connection. Its client is handed to `clientInPiu_` before connecting, so
// EseguiAsync closes it however this ends.
void VelAccountImap::ScaricoAccount::ConnessioneInPiuAsync() {
  VelSincronizzazione::FiloMotore conta(imap_.sincronizzazione_);
  OImapClient* client;
  {
    auto c = imap_.connessioni_.NuovoClient(account_);
    client = c.get();
    std::lock_guard g(lockClient_);
    clientInPiu_.push_back(std::move(c));
  }
  try {
    client->ConnettiAsync(account_.ServerImap.value_or(""), uint16_t(account_.PortaImap), account_.Sicurezza, token_);
    imap_.connessioni_.AutenticaAsync(*client, account_, segreto_, token_);
  } catch (const std::exception& e) {
    if (!Rete(std::current_exception())) throw;
    VelLog::Info(account_.Indirizzo.value_or("") + ": connessione in piu' non riuscita (" + NomeTipo(e) +
                 "), si continua con meno");
    std::lock_guard g(lock_);
    // A refused extra connection stops further growth for the rest of this download, since the
    // server may be at its limit. No job had been taken yet, so `inCorso_` stays as it is.
    fermo_ = true;
    --connessioni_;
    cambiato_.notify_all();
    return;
  }
  auto sync = imap_.NuovaSync(account_, *client);
  LavoraAsync(*sync.Sync, std::nullopt);
  try {
    client->LogoutAsync(token_);
  } catch (...) {
    if (!Rete(std::current_exception())) throw;
  }
}

// Works until no job is left or its link fails. Each job taken by Prendi must lower `inCorso_`
// exactly once, on success or failure; otherwise the connections waiting in ProssimoAsync would
// never see it reach zero.
void VelAccountImap::ScaricoAccount::LavoraAsync(OImapSync& sync, std::optional<LavoroScarico> lavoro) {
  for (;;) {
    LanciaSeAnnullato(token_);
    if (!lavoro) lavoro = ProssimoAsync();
    if (!lavoro) return;
    try {
      EseguiLavoroAsync(sync, *lavoro);
    } catch (const std::exception& e) {
      // Not a link failure: the job is not put back, but the counters are lowered and the waiters
      // woken before the exception goes on.
      if (!Rete(std::current_exception())) {
        std::lock_guard g(lock_);
        --inCorso_;
        --connessioni_;
        cambiato_.notify_all();
        throw;
      }
      VelLog::Info(account_.Indirizzo.value_or("") + ": connessione caduta (" + NomeTipo(e) +
                   "), il suo lavoro passa alle altre");
      std::lock_guard g(lock_);
      // A job that fails on its first or second try returns to the front of the queue; on the
      // third it is given up, and `scartati_` makes EseguiAsync fail at the end.
      if (++lavoro->Tentativi < 3) lavori_.push_front(std::move(*lavoro));
      else ++scartati_;
      --inCorso_;
      --connessioni_;
      errore_ = std::current_exception();
      cambiato_.notify_all();
      return;
    }
    lavoro.reset();
    int32_t inPiu;
    {
      std::lock_guard g(lock_);
      --inCorso_;
      inPiu = Rinforza();
      cambiato_.notify_all();
    }
    Avvia(inPiu);
  }
}

// Call with `lock_` held. Folders to check come first, because they reveal the batches that
// justify more connections; then jobs that only need concluding; then batches in queue order.
std::optional<VelAccountImap::ScaricoAccount::LavoroScarico> VelAccountImap::ScaricoAccount::Prendi() {
  if (lavori_.empty()) return std::nullopt;
  auto scelto = lavori_.begin();
  auto c = std::find_if(lavori_.begin(), lavori_.end(), [](const LavoroScarico& l) { return l.Cartella.has_value(); });
  auto s = std::find_if(lavori_.begin(), lavori_.end(), [](const LavoroScarico& l) { return !l.Lotto.has_value(); });
  if (c != lavori_.end()) scelto = c;
  else if (s != lavori_.end()) scelto = s;
  LavoroScarico l = std::move(*scelto);
  lavori_.erase(scelto);
  ++inCorso_;
  return l;
}

std::optional<VelAccountImap::ScaricoAccount::LavoroScarico> VelAccountImap::ScaricoAccount::ProssimoAsync() {
  std::unique_lock lk(lock_);
  for (;;) {
    if (auto l = Prendi()) return l;
    // An empty queue is not the end while a job is running, as it may add batches or come back
    // after a fall. Only with none running can nothing more arrive.
    if (inCorso_ == 0) return std::nullopt;
    // Others still work and may queue batches; woken as soon as the queue changes.
    cambiato_.wait_for(lk, std::chrono::milliseconds(200));
    if (token_.stop_requested()) throw OperazioneAnnullata();
  }
}

void VelAccountImap::ScaricoAccount::EseguiLavoroAsync(OImapSync& sync, LavoroScarico& lavoro) {
  const std::string ind = account_.Indirizzo.value_or("");
  if (lavoro.Cartella) {
    imap_.nucleo_.Notifica(
        ind + ": " +
        Testi::F(OTranslate::T("StatoControlloCartella", "{0}: controllo dei messaggi sul server..."),
                 lavoro.Cartella->Nome));
    auto piano = sync.PreparaCartellaAsync(*lavoro.Cartella, token_);
    if (piano->Lotti.empty()) {
      ConcludiAsync(sync, *piano);
      return;
    }
    std::lock_guard g(lock_);
    // The key is the plan's address, which stays valid because the batch jobs share ownership of
    // the plan. The count is set under the same lock as the queueing, so no batch can finish
    // before it exists.
    lottiRestanti_[piano.get()] = int32_t(piano->Lotti.size());
    for (const auto& l : piano->Lotti) lavori_.push_back(LavoroScarico{std::nullopt, piano, l, 0});
    cambiato_.notify_all();
    return;
  }
  if (lavoro.Lotto) {
    // True means that batches of this folder are still out, and whoever stores the last one will
    // conclude it.
    if (ScaricaLottiAsync(sync, lavoro)) return;
    try {
      ConcludiAsync(sync, *lavoro.Piano);
    } catch (...) {
      // A retry only concludes: the batch is stored already.
      if (Rete(std::current_exception())) lavoro.Lotto.reset();
      throw;
    }
    return;
  }
  // A job whose batches were all stored before its link fell has nothing left but this.
  if (lavoro.Piano) ConcludiAsync(sync, *lavoro.Piano);
}

// Downloads the job's batch with others of the same plan, up to kLottiInsieme, and returns true
// while the folder still has batches to store. Batches taken along raise no count in `inCorso_`;
// they are covered by the one job in progress.
bool VelAccountImap::ScaricoAccount::ScaricaLottiAsync(OImapSync& sync, LavoroScarico& lavoro) {
  // The connection takes the folder's next queued batches along: their fetches are in flight
  // while a batch is received, and the server never waits for the next command.
  std::vector<LavoroScarico> presi;
  std::vector<std::vector<uint32_t>> lotti{*lavoro.Lotto};
  {
    std::lock_guard g(lock_);
    for (auto it = lavori_.begin(); it != lavori_.end() && lotti.size() < kLottiInsieme;) {
      if (!it->Lotto || it->Piano != lavoro.Piano) {
        ++it;
        continue;
      }
      lotti.push_back(*it->Lotto);
      presi.push_back(std::move(*it));
      it = lavori_.erase(it);
    }
  }
  size_t consegnati = 0;
  // Batches handed over are stored: they leave the folder's count, and the one that ends it is told.
  auto contati = [&] {
    // Needs `lock_`. With 5 batches left and 3 handed over, 2 remain and the answer is false; when
    // those 2 are stored the entry is erased and one caller alone gets true.
    auto it = lottiRestanti_.find(lavoro.Piano.get());
    if (it == lottiRestanti_.end() || consegnati == 0) return false;
    it->second -= int32_t(consegnati);
    if (it->second > 0) return false;
    lottiRestanti_.erase(it);
    return true;
  };
  try {
    sync.ScaricaLottiAsync(*lavoro.Piano, lotti, token_, &consegnati);
  } catch (...) {
    std::lock_guard g(lock_);
    const bool ultimo = contati();
    // Those not handed over go back in their order; the caller puts `lavoro` back in front of them.
    if (consegnati > 0) {
      if (consegnati < lotti.size()) {
        // `lotti[0]` is the job's own batch, so `presi[i]` matches `lotti[i + 1]`. With 4 batches
        // and 2 handed over, `presi[2]` goes back to the queue and `presi[1]` becomes the job the
        // caller retries. Walking backwards with push_front keeps their order.
        for (size_t k = presi.size(); k-- > consegnati;) lavori_.push_front(std::move(presi[k]));
        lavoro = std::move(presi[consegnati - 1]);
      } else {
        lavoro.Lotto.reset();  // all stored: only the conclusion, when due, is left
        // Another connection will conclude the folder, so the job is left empty and does nothing
        // when taken up again.
        if (!ultimo) lavoro.Piano.reset();
      }
    } else {
      for (size_t k = presi.size(); k-- > 0;) lavori_.push_front(std::move(presi[k]));
    }
    cambiato_.notify_all();
    throw;
  }
  std::lock_guard g(lock_);
  return !contati();
}

// Closes a folder once its batches are stored, or at once when the plan had none. Several
// connections may conclude different folders together, so the total is added under `lock_`, while
// the event is raised after releasing it.
void VelAccountImap::ScaricoAccount::ConcludiAsync(OImapSync& sync, OImapPianoCartella& piano) {
  OImapEsitoSync esito = sync.ConcludiCartellaAsync(piano, token_);
  {
    std::lock_guard g(lock_);
    nuovi_ += esito.Nuovi;
  }
  if (esito.Cambiamenti()) imap_.nucleo_.PostaCambiata.Solleva();
  if (esito.Flag > 0 || esito.Tolti > 0) VelLog::Info(account_.Indirizzo.value_or("") + ": " + esito.ToString());
}

}  // namespace vel
