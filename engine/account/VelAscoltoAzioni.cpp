// Pushing the queued changes to the servers outside a synchronisation: right after the user's
// changes (InviaAzioniAsync, never waiting for the engine lock) and at the end of a cycle that
// was asked for a push while it ran. Accounts are pushed one after the other.
#include <set>

#include "core/OAnnullamento.h"
#include "engine/account/IVelAccountServer.h"
#include "engine/account/VelAscolto.h"
#include "engine/account/VelSincronizzazione.h"
#include "engine/comune/VelNucleoPosta.h"
#include "mailstore/archive/OFolderName.h"

namespace vel {

namespace {
std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }
}  // namespace

void VelAscolto::InviaAzioniAsync(std::stop_token token) {
  if (nucleo_.Archivio().Azioni().Conteggio() == 0) return;
  if (token.stop_requested()) throw OperazioneAnnullata();
  if (!nucleo_.ProvaBloccoMotore()) {
    // The cycle, the export or the suspension holding the lock pushes when it ends.
    sincronizzazione_.ChiediAzioni();
    return;
  }
  struct Rilascio {
    VelNucleoPosta& n;
    ~Rilascio() { n.RilasciaBloccoMotore(); }
  } rilascio{nucleo_};
  MandaAzioniAsync(token);
}

void VelAscolto::MandaAzioniAsync(std::stop_token token) {
  std::set<std::string> radici;
  for (const auto& a : nucleo_.Archivio().Azioni().Tutte()) radici.insert(VelNucleoPosta::RadiceAccount(a.Cartella));
  for (const auto& account : nucleo_.Account()) {
    if (!account.Attivo || !radici.count(OFolderName::ToFs(I(account)))) continue;
    std::optional<std::string> segreto = nucleo_.Segreti->Leggi(account.ChiaveSegreto());
    if (!segreto) continue;
    if (IVelAccountServer* server = protocolli_.Di(account)) server->MandaAzioniAsync(account, *segreto, token);
  }
}

}  // namespace vel
