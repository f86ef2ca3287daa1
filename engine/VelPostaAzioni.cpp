// Pushing the queued changes to the servers outside a synchronisation: right after the user's
// changes (InviaAzioniAsync, never waiting for the engine lock) and at the end of a cycle that
// was asked for a push while it ran. Accounts are pushed one after the other.
#include <set>

#include "core/OAnnullamento.h"
#include "core/VelLog.h"
#include "engine/VelPosta.h"
#include "mailstore/archive/OFolderName.h"

namespace vel {

namespace {
std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }
}  // namespace

void VelPosta::InviaAzioniAsync(std::stop_token token) {
  if (archivio_->Azioni().Conteggio() == 0) return;
  if (token.stop_requested()) throw OperazioneAnnullata();
  if (!ProvaBloccoMotore()) {
    // The cycle, the export or the suspension holding the lock pushes when it ends.
    AzioniRichieste.store(1);
    return;
  }
  struct Rilascio {
    VelPosta& p;
    ~Rilascio() { p.RilasciaBloccoMotore(); }
  } rilascio{*this};
  MandaAzioniAsync(token);
}

void VelPosta::MandaAzioniAsync(std::stop_token token) {
  std::set<std::string> radici;
  for (const auto& a : archivio_->Azioni().Tutte()) radici.insert(RadiceAccount(a.Cartella));
  for (const auto& account : Account()) {
    if (!account.Attivo || !radici.count(OFolderName::ToFs(I(account)))) continue;
    std::optional<std::string> segreto = Segreti->Leggi(account.ChiaveSegreto());
    if (!segreto) continue;
    const std::string ind = I(account);
    if (account.Remoto()) {
      azioniRemote_.MandaAzioniRemoteAsync(account, *segreto, token);
      continue;
    }
    auto client = connessioni_.NuovoClient(account);
    struct Chiusura {
      OImapClient& c;
      ~Chiusura() { c.Chiudi(); }
    } chiusura{*client};
    try {
      client->ConnettiAsync(account.ServerImap.value_or(""), uint16_t(account.PortaImap), account.Sicurezza, token);
      connessioni_.AutenticaAsync(*client, account, *segreto, token);
      OImapSync sync(*client, *archivio_, ind);
      AzioniScartate scartate{ind};
      auto iscrizione = sync.AzioneScartata.Iscrivi([scartate](const std::string& m) { scartate.Registra(m); });
      SegnaAzioni(account);
      int32_t n = sync.ApplicaAzioniAsync(token);
      SegnaAzioni(account);
      client->LogoutAsync(token);
      if (n > 0) VelLog::Info(ind + ": " + std::to_string(n) + " modifiche portate sul server");
    } catch (...) {
      auto e = std::current_exception();
      if (GenereDi(e) == OGenereErrore::Annullato || !GuastoDiRete(e)) throw;
      VelLog::Info(ind + ": modifiche in attesa, server non raggiungibile ora (" + NomeGuasto(e) + ")");
    }
  }
}

}  // namespace vel
