/*
 * Builds the state the mail engine's facets share and guards each piece its own way: the account
 * list by a mutex, the preferences by an atomic pointer swap, the engine itself by a binary
 * semaphore. Readers of accounts get copies, and changes to the list go through one routine that
 * saves the file while the mutex is still held. Notices are logged first and then raised as
 * events.
 */
#include "engine/comune/VelNucleoPosta.h"

#include <condition_variable>

#include "core/VelLog.h"
#include "engine/account/VelAccounts.h"

namespace vel {

namespace {
// Nothing notifies the condition variable and its predicate stays false, so the wait ends by
// timeout or by the token, which wakes it at once. True therefore means the whole time passed
// without a stop.
bool AttesaDiSistema(std::chrono::milliseconds durata, std::stop_token token) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lk(m);
  return !cv.wait_for(lk, token, durata, [] { return false; }) && !token.stop_requested();
}
}  // namespace

VelNucleoPosta::Orologio VelNucleoPosta::Orologio::DiSistema() {
  return {[] { return std::chrono::system_clock::now(); }, &AttesaDiSistema};
}

VelNucleoPosta::VelNucleoPosta(std::string fileAccount, const std::string& cartellaArchivio,
                               std::shared_ptr<IVelSegreti> segreti, Orologio tempo)
    : FileAccount(std::move(fileAccount)), Segreti(std::move(segreti)), Tempo(std::move(tempo)) {
  elencoAccount_ = VelAccounts::Carica(FileAccount);
  archivio_ = std::make_unique<OMailStore>(cartellaArchivio);
  VelLog::Info("archivio " + cartellaArchivio + ": " + std::to_string(archivio_->Tabella().Conteggio()) + " mail, " +
               std::to_string(archivio_->Indice().Conteggio()) + " nell'indice, " +
               std::to_string(elencoAccount_.size()) + " account");
}

void VelNucleoPosta::Notifica(const std::string& testo) {
  VelLog::Info(testo);
  Stato.Solleva(testo);
}

void VelNucleoPosta::Avvisa(const std::string& testo) {
  VelLog::Info(testo);
  Avvisi.Solleva(testo);
}

void VelNucleoPosta::Imposta(VelPreferenzePosta preferenze) {
  preferenze_.store(std::make_shared<const VelPreferenzePosta>(std::move(preferenze)));
}

// The pointer returned shares ownership of the whole preferences value, so the list stays alive
// after Imposta swaps in another.
std::shared_ptr<const std::vector<VelEtichetta>> VelNucleoPosta::Etichette() const {
  auto p = Preferenze();
  return {p, &p->Etichette};
}

// The semaphore cannot wait on a stop token, hence slices of 50 ms: a stop is noticed after about
// one slice at the latest. A token already stopped gets false without a try.
bool VelNucleoPosta::AttendiBloccoMotore(std::stop_token token) {
  while (!token.stop_requested())
    if (bloccoMotore_.try_acquire_for(std::chrono::milliseconds(50))) return true;
  return false;
}

ListVelAccount VelNucleoPosta::Account() const {
  std::lock_guard g(bloccoAccount_);
  return elencoAccount_;
}

std::optional<VelAccount> VelNucleoPosta::AccountConId(const std::string& id) const {
  for (const auto& a : Account())
    if (a.Id.value_or("") == id) return a;
  return std::nullopt;
}

// `cambia` must not call Account, AccountConId or CambiaAccount: the mutex is not recursive. When
// it returns false nothing is written.
bool VelNucleoPosta::CambiaElenco(const std::function<bool(ListVelAccount&)>& cambia) {
  std::lock_guard g(bloccoAccount_);
  if (!cambia(elencoAccount_)) return false;
  VelAccounts::Salva(FileAccount, elencoAccount_);
  return true;
}

bool VelNucleoPosta::CambiaAccount(const std::string& id, const std::function<void(VelAccount&)>& cambia) {
  return CambiaElenco([&](ListVelAccount& elenco) {
    for (auto& a : elenco)
      if (a.Id == id) {
        cambia(a);
        return true;
      }
    return false;
  });
}

}  // namespace vel
