/*
 * Keeps small facts per account in maps keyed by the account's id, with an empty key for an
 * account without one. One mutex guards the three maps, while the reload time is a lone atomic
 * that callers compete for. Ages are judged when a value is read, so an expired entry simply stops
 * counting and stays until it is overwritten or erased.
 */
#include "engine/account/VelStatoAccount.h"

#include "engine/comune/VelNucleoPosta.h"
#include "mailstore/archive/OFolderName.h"

namespace vel {

namespace {
// Taken from the steady clock, so a change of the system time cannot stretch or shorten the reload
// pace.
int64_t MillisecondiDaAvvio() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

VelStatoAccount::VelStatoAccount(VelNucleoPosta& nucleo, Opzioni opzioni) : nucleo_(nucleo), opzioni_(opzioni) {}

void VelStatoAccount::SegnaAzioni(const VelAccount& account) {
  std::lock_guard g(blocco_);
  ultimeAzioni_[account.Id.value_or("")] = nucleo_.Tempo.Adesso();
}

bool VelStatoAccount::EcoDelleNostreAzioni(const VelAccount& account) {
  std::lock_guard g(blocco_);
  auto it = ultimeAzioni_.find(account.Id.value_or(""));
  // With the default 60 seconds, a notice 59 seconds after our change is an echo and one at 60 is
  // not.
  return it != ultimeAzioni_.end() && nucleo_.Tempo.Adesso() - it->second < opzioni_.FinestraEco;
}

bool VelStatoAccount::HaAzioni(const VelAccount& account) {
  // The first part of a queued folder's path is compared with the address in its file-system form:
  // for "x/INBOX" that part is "x", and a path without a slash is compared whole.
  std::string radice = OFolderName::ToFs(account.Indirizzo.value_or(""));
  for (const auto& a : nucleo_.Archivio().Azioni().Tutte())
    if (a.Cartella.substr(0, a.Cartella.find('/')) == radice) return true;
  return false;
}

std::optional<std::vector<OImapCartella>> VelStatoAccount::ElencoRecente(const VelAccount& account) {
  std::lock_guard g(blocco_);
  auto it = elenchiRecenti_.find(account.Id.value_or(""));
  // With the default 900 seconds, a list is reused at 899 and refused at 900.
  if (it == elenchiRecenti_.end() || std::chrono::system_clock::now() - it->second.Ora >= opzioni_.DurataElenco)
    return std::nullopt;
  return it->second.Cartelle;
}

void VelStatoAccount::RicordaElenco(const VelAccount& account, std::vector<OImapCartella> elenco) {
  std::lock_guard g(blocco_);
  elenchiRecenti_[account.Id.value_or("")] = Elenco{std::chrono::system_clock::now(), std::move(elenco)};
}

void VelStatoAccount::DimenticaElenco(const VelAccount& account) {
  std::lock_guard g(blocco_);
  elenchiRecenti_.erase(account.Id.value_or(""));
}

std::optional<std::string> VelStatoAccount::Problema(const std::string& id) {
  std::lock_guard g(blocco_);
  auto it = problemi_.find(id);
  if (it == problemi_.end()) return std::nullopt;
  return it->second;
}

void VelStatoAccount::SegnaProblema(const VelAccount& account, const std::optional<std::string>& testo) {
  bool cambiato;
  {
    std::lock_guard g(blocco_);
    std::string id = account.Id.value_or("");
    auto it = problemi_.find(id);
    std::optional<std::string> prima = it == problemi_.end() ? std::nullopt : std::optional<std::string>(it->second);
    cambiato = prima != testo;
    if (testo) problemi_[id] = *testo;
    else if (it != problemi_.end()) problemi_.erase(it);
  }
  // Raised after blocco_ is released: a handler that calls Problema on this thread would otherwise
  // lock the same mutex twice.
  if (cambiato) nucleo_.PostaCambiata.Solleva();
}

bool VelStatoAccount::ProntaRicarica(std::chrono::milliseconds passo) {
  int64_t prima = ultimaRicarica_.load();
  int64_t ora = MillisecondiDaAvvio();
  // Zero means no reload yet, so the first call passes. At a pace of 3000 ms, a reload 2999 ms old
  // refuses and one 3000 ms old lets through.
  if (prima != 0 && ora - prima < passo.count()) return false;
  // When several threads read the same earlier time, the exchange succeeds for one of them and the
  // others get false.
  return ultimaRicarica_.compare_exchange_strong(prima, ora);
}

void VelStatoAccount::SegnaRicarica() { ultimaRicarica_.store(MillisecondiDaAvvio()); }

}  // namespace vel
