#include "engine/VelPosta.h"

#include <thread>

#include "core/VelLog.h"
#include "engine/VelAccounts.h"

namespace vel {

const std::vector<std::string> VelPosta::UsiSpeciali{"\\Sent", "\\Drafts", "\\Trash", "\\Junk"};
const std::vector<std::pair<std::string, std::string>> VelPosta::CartelleLocali{
    {"INBOX", "\\Inbox"}, {"Posta inviata", "\\Sent"}, {"Bozze", "\\Drafts"}, {"Cestino", "\\Trash"}};

VelPosta::VelPosta(std::string fileAccount, const std::string& cartellaArchivio, std::shared_ptr<IVelSegreti> segreti)
    : FileAccount(std::move(fileAccount)), Segreti(std::move(segreti)) {
  elencoAccount_ = VelAccounts::Carica(FileAccount);
  archivio_ = std::make_unique<OMailStore>(cartellaArchivio);
  VelLog::Info("archivio " + cartellaArchivio + ": " + std::to_string(archivio_->Tabella().Conteggio()) + " mail, " +
               std::to_string(archivio_->Indice().Conteggio()) + " nell'indice, " +
               std::to_string(elencoAccount_.size()) + " account");
  try {
    RiordinaUscita();
  } catch (const std::exception& e) {
    VelLog::Errore("posta in uscita non riordinata", e);
  }
}

VelPosta::~VelPosta() { Dispose(); }

void VelPosta::Notifica(const std::string& testo) {
  VelLog::Info(testo);
  Stato.Solleva(testo);
}

bool VelPosta::AttendiBloccoMotore(std::stop_token token) {
  while (!token.stop_requested())
    if (bloccoMotore_.try_acquire_for(std::chrono::milliseconds(50))) return true;
  return false;
}

VelPosta::Sospensione VelPosta::SospendiSincronizzazione() {
  InterrompiSincronizzazione();
  AttendiBloccoMotore({});
  VelLog::Info("sincronizzazione sospesa");
  return Sospensione(this);
}

void VelPosta::Sospensione::Dispose() {
  VelPosta* p = std::exchange(posta_, nullptr);
  if (!p) return;
  p->RilasciaBloccoMotore();
  VelLog::Info("sincronizzazione ripresa");
}

void VelPosta::Dispose() {
  if (chiuso_.exchange(true)) return;
  FermaAscolto();
  // The running cycle stops and lets go before the archive closes under it.
  InterrompiSincronizzazione();
  AttendiBloccoMotore({});
  FineAscolti();
  archivio_->Dispose();  // the lock stays taken: a closed engine runs no more cycles
}

}  // namespace vel
