// Queued changes carried to JMAP and Graph servers (at the start of every synchronisation and in
// the engine's push), and the server side of folder operations on those accounts.
#include "engine/account/VelAzioniRemote.h"

#include <iterator>

#include "core/OAnnullamento.h"
#include "core/OLog.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/account/VelMappaRemota.h"
#include "engine/comune/VelComune.h"
#include "engine/comune/VelNucleoPosta.h"
#include "mailstore/archive/OFolderName.h"

namespace vel {

namespace {

std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }

const char* const kTipi[] = {"AggiungiFlag", "TogliFlag", "Sposta", "Elimina", "AggiungiEtichetta", "TogliEtichetta"};

// The enum's number indexes kTipi, so the names must stay in the enum's order. A number past the
// table is printed as it is: 6 gives "6".
std::string TipoDi(OMailTipoAzione t) {
  auto i = size_t(t);
  return i < std::size(kTipi) ? kTipi[i] : std::to_string(i);
}

}  // namespace

using MappaRemota = VelMappeRemote::MappaRemota;
using CartelleRemote = VelMappeRemote::CartelleRemote;

VelAzioniRemote::VelAzioniRemote(VelNucleoPosta& nucleo, VelMappeRemote& mappe) : nucleo_(nucleo), mappe_(mappe) {}

// Walks the whole queue, keeps the actions whose folder lies under this account's root, and
// performs them in queue order. What was dealt with is gathered in `fatte` and closed in one go by
// `fine`.
int32_t VelAzioniRemote::AzioniRemoteAsync(const VelAccount& account, IPostaRemota& remota, MappaRemota& mappa,
                                           CartelleRemote& cartelle, std::stop_token token) {
  const std::string ind = I(account);
  const std::string radice = OFolderName::ToFs(ind);
  std::vector<OMailAzione> fatte;
  // Closes the gathered actions however the method ends. If the third of three actions throws, the
  // first two still leave the queue and are not sent again, while the third stays queued.
  struct Fine {
    VelNucleoPosta& p;
    std::vector<OMailAzione>& fatte;
    MappaRemota& mappa;
    CartelleRemote& cartelle;
    ~Fine() {
      if (fatte.empty()) return;
      // The destructor may run while another exception is unwinding, and one escaping from here
      // would end the process, so a failure is only logged.
      try {
        p.Archivio().Azioni().Completate(fatte);
        mappa.Salva();
        cartelle.Salva();
      } catch (const std::exception& e) {
        VelLog::Errore("azioni remote non chiuse", e);
      }
    }
  } fine{nucleo_, fatte, mappa, cartelle};
  for (const auto& a : nucleo_.Archivio().Azioni().Tutte()) {
    if (VelNucleoPosta::RadiceAccount(a.Cartella) != radice) continue;
    if (token.stop_requested()) throw OperazioneAnnullata();
    // A copy, because the uid found below must reach the server call while `fatte` gets the action
    // exactly as it was queued.
    OMailAzione azione = a;
    if (azione.Uid == 0) {
      // Queued before its message had a uid: the uid it has now, and it waits while it has none.
      auto r = nucleo_.Archivio().Tabella().Trova(azione.Id);
      // The uid is taken only from a row still in the folder the action names.
      if (r && r->Cartella == azione.Cartella) {
        if (r->Uid == 0) continue;
        azione.Uid = r->Uid;
      }
    }
    // Without a uid, or without a server id for it, there is nothing to address on the server: the
    // action skips the call and counts as dealt with.
    auto id = azione.Uid != 0 ? mappa.Id(azione.Uid) : std::nullopt;
    if (id) {
      try {
        AzioneRemotaAsync(remota, mappa, cartelle, azione, *id, token);
      } catch (const std::exception& e) {
        // Only a refusal of this very action falls through to `fatte`. Any other failure leaves
        // the loop, so this action and the ones after it stay queued.
        if (!remota.Scartata(std::current_exception())) throw;
        VelLog::Info(ind + ": azione scartata da " + remota.Nome() + ": " + TipoDi(azione.Tipo) + " (" + e.what() +
                     ")");
      }
    }
    fatte.push_back(a);
  }
  return int32_t(fatte.size());
}

void VelAzioniRemote::AzioneRemotaAsync(IPostaRemota& remota, MappaRemota& mappa, CartelleRemote& cartelle,
                                        const OMailAzione& azione, const std::string& id, std::stop_token token) {
  switch (azione.Tipo) {
    case OMailTipoAzione::AggiungiFlag:
    case OMailTipoAzione::TogliFlag:
      remota.SegnaAsync(id, azione.Flag, azione.Tipo == OMailTipoAzione::AggiungiFlag, token);
      return;
    case OMailTipoAzione::Sposta: {
      // A move without a destination does nothing here, and the caller still takes it off the
      // queue.
      if (!azione.Destinazione) return;
      const std::string cartella = CartellaSulServerAsync(remota, cartelle, *azione.Destinazione, token);
      const std::string nuovo = remota.SpostaAsync(id, cartella, token);
      // A move may give the message a new server id. The uid stays and is pointed at the new id,
      // so later actions on the same uid still find the message: uid 12 mapped to "A" becomes 12
      // mapped to "B".
      if (nuovo != id && MappaRemota::Registrabile(nuovo)) mappa.Imposta(azione.Uid, nuovo);
      auto r = nucleo_.Archivio().Tabella().Trova(azione.Id);
      // A row waiting in the destination without a uid gets the old one back, which ties it to the
      // map entry again. A row that has since moved elsewhere or already has a uid is left alone.
      if (r && r->Uid == 0 && r->Cartella == *azione.Destinazione) nucleo_.Archivio().ImpostaUid(r->Id, azione.Uid);
      return;
    }
    case OMailTipoAzione::Elimina:
      remota.EliminaAsync(id, token);
      // Only after the server call returned: if that throws, the entry must remain for the next
      // attempt.
      mappa.Togli(azione.Uid);
      return;
    case OMailTipoAzione::AggiungiEtichetta:
    case OMailTipoAzione::TogliEtichetta: {
      auto r = nucleo_.Archivio().Tabella().Trova(azione.Id);
      // Read at the time of sending, not when the change was queued; a row that is gone gives an
      // empty list.
      remota.EtichettaAsync(id, azione.Destinazione.value_or(""), azione.Tipo == OMailTipoAzione::AggiungiEtichetta,
                            r ? r->Etichette : std::vector<std::string>{}, token);
      return;
    }
  }
}

// Works upwards until it meets a known folder, then creates downwards. For "acc/Lavoro/2024" with
// neither known, it first creates "Lavoro", whose parent "acc" has no slash and so is the account
// root, then "2024" under the id just obtained.
std::string VelAzioniRemote::CartellaSulServerAsync(IPostaRemota& remota, CartelleRemote& cartelle,
                                                    const std::string& relativo, std::stop_token token) {
  if (auto id = cartelle.IdDi(relativo)) return *id;
  const auto k = relativo.rfind('/');
  std::optional<std::string> padre;
  if (k != std::string::npos) {
    const std::string sopra = relativo.substr(0, k);
    if (sopra.find('/') != std::string::npos) padre = CartellaSulServerAsync(remota, cartelle, sopra, token);
  }
  // The original name kept with the local folder wins; otherwise the last part of the path is
  // turned back from its file system form.
  auto nome = OFolderName::LeggiOriginale(nucleo_.Archivio().PercorsoAssoluto(relativo));
  if (!nome) nome = OFolderName::FromFs(k == std::string::npos ? relativo : relativo.substr(k + 1));
  std::string id = remota.CreaCartellaAsync(padre, *nome, token);
  // Entered at once, so the next action aimed at this folder reuses the id instead of creating a
  // second folder.
  cartelle.Voci[id] = {relativo, std::nullopt};
  return id;
}

void VelAzioniRemote::MandaAzioniRemoteAsync(const VelAccount& account, const FaiRemota& fai,
                                             const std::string& segreto, std::stop_token token) {
  const std::string ind = I(account);
  try {
    auto remota = fai(segreto, token);
    auto mappa = mappe_.Mappa(account);
    // Taken before the folder map is read and held until after AzioniRemoteAsync has saved it, so
    // that others using the same lock cannot change the map in between.
    auto blocco = mappe_.BloccoCartelle(account);
    auto cartelle = mappe_.Cartelle(account);
    int32_t n = AzioniRemoteAsync(account, *remota, *mappa, cartelle, token);
    if (n > 0) VelLog::Info(ind + ": " + std::to_string(n) + " modifiche portate su " + remota->Nome());
  } catch (const std::exception&) {
    auto e = std::current_exception();
    // Failures that do not count as remote go on to the caller. For the others, what was done
    // before the failure has already been closed inside AzioniRemoteAsync.
    if (!VelMappeRemote::ErroreRemoto(e, token)) throw;
    VelLog::Info(ind + ": modifiche in attesa, server non raggiungibile ora (" + NomeGuasto(e) + ")");
  }
}

std::optional<std::string> VelAzioniRemote::CartellaRemotaAsync(const VelAccount& account, const FaiRemota& fai,
                                                                const std::optional<std::string>& padre,
                                                                const std::string& relativo,
                                                                const std::optional<std::string>& nome,
                                                                std::stop_token token) {
  std::optional<std::string> segreto;
  // A secret that cannot be read is logged and then handled like a missing one: the caller gets
  // the text about missing credentials.
  try {
    segreto = nucleo_.Segreti ? nucleo_.Segreti->Leggi(account.ChiaveSegreto()) : std::nullopt;
  } catch (const std::exception& e) {
    VelLog::Errore(I(account) + ": segreto non leggibile", e);
  }
  if (!segreto) return Testi::CredenzialiMancanti();
  try {
    auto remota = fai(*segreto, token);
    auto blocco = mappe_.BloccoCartelle(account);
    auto cartelle = mappe_.Cartelle(account);
    if (padre) {
      std::optional<std::string> idPadre;
      // A parent without a slash is the account root, so the folder is created at the top level
      // with no parent id. A deeper parent must already have an id: unlike CartellaSulServerAsync,
      // this does not create missing parents.
      if (padre->find('/') != std::string::npos) {
        idPadre = cartelle.IdDi(*padre);
        if (!idPadre)
          return OTranslate::T("CartellaSuperioreNonSincronizzata",
                               "La cartella superiore non è ancora stata sincronizzata.");
      }
      remota->CreaCartellaAsync(idPadre, nome.value_or(""), token);
      return std::nullopt;
    }
    auto id = cartelle.IdDi(relativo);
    if (!id) return std::nullopt;  // never on the server
    if (nome) {
      // The folder map is not touched here; the callback from RinominaRemotaAsync moves its
      // entries to the new key.
      remota->RinominaCartellaAsync(*id, *nome, token);
      return std::nullopt;
    }
    // Server first: if it refuses, the local map still knows the folder.
    remota->EliminaCartellaAsync(*id, token);
    cartelle.Voci.erase(*id);
    cartelle.Salva();
    return std::nullopt;
  } catch (const std::exception&) {
    auto e = std::current_exception();
    if (!VelMappeRemote::ErroreRemoto(e, token)) throw;
    return mappe_.SpiegaRemoto(e, account);
  }
}

IVelAccountServer::Rinomina VelAzioniRemote::RinominaRemotaAsync(const VelAccount& account, const FaiRemota& fai,
                                                                 const std::string& chiave, const std::string& nome,
                                                                 std::stop_token token) {
  // On failure the callback is left empty, so there is no map change to apply.
  if (auto e = CartellaRemotaAsync(account, fai, std::nullopt, chiave, nome, token)) return {e, {}, false};
  return {std::nullopt,
          [this, account, chiave](const std::string& nuova) {
            auto blocco = mappe_.BloccoCartelle(account);
            auto cartelle = mappe_.Cartelle(account);
            cartelle.Rinomina(chiave, nuova);
            cartelle.Salva();
          },
          false};
}

}  // namespace vel
