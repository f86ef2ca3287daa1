// Folder operations: create, rename, delete. The server agrees first (a connection of their own,
// outside the engine lock); the archive follows under the engine lock.
#include "engine/elenchi/VelOperazioniCartelle.h"

#include <functional>
#include <vector>

#include "core/OAnnullamento.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/account/IVelAccountServer.h"
#include "engine/account/VelSincronizzazione.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "mailstore/archive/OFolderName.h"

namespace vel {

namespace {

// Only releases the engine lock, on leaving the scope and also when the archive throws. It must be
// created after AttendiBloccoMotore has returned true, since it does not take the lock itself.
struct BloccoTenuto {
  VelNucleoPosta& p;
  ~BloccoTenuto() { p.RilasciaBloccoMotore(); }
};

}  // namespace

VelOperazioniCartelle::VelOperazioniCartelle(VelNucleoPosta& nucleo, VelAlberoCartelle& albero,
                                             IVelScegliServer& protocolli, VelSincronizzazione& sincronizzazione)
    : nucleo_(nucleo), albero_(albero), protocolli_(protocolli), sincronizzazione_(sincronizzazione) {}

// Name, key and account are checked before anything changes, and the name is used trimmed
// throughout. The result is empty on success; a refused name, a missing account or a server's
// refusal comes back as the sentence to show.
std::optional<std::string> VelOperazioniCartelle::CreaCartellaAsync(const std::string& padre, const std::string& nome,
                                                                    std::stop_token token) {
  const std::string n(testo::Trim(nome));
  if (auto e = VelAlberoCartelle::NomeNonValido(n)) return e;
  nucleo_.Archivio().PercorsoAssoluto(padre);  // the key's check
  auto account = albero_.AccountDi(padre);
  if (!account) return OTranslate::T("AccountNonTrovato", "Account non trovato.");
  const std::string ind = account->Indirizzo.value_or("");
  IVelAccountServer* server = protocolli_.Di(*account);
  if (!server) return OTranslate::T("ProtocolloNonDisponibile", "Questo tipo di account non è ancora disponibile.");
  // Without folders on the server the archive alone is changed. The parent key is split into
  // levels: "conto/Lavoro/Bozze" gives "Lavoro" and "Bozze", each passed through FromFs, and then
  // the new name. The loop starts at 1 because segment 0 stands for the account, which is passed
  // separately as its address.
  if (!server->CartelleSulServer()) {
    std::vector<std::string> livelli;
    const auto segmenti = testo::Dividi(padre, '/');
    for (size_t i = 1; i < segmenti.size(); ++i) livelli.push_back(OFolderName::FromFs(segmenti[i]));
    livelli.push_back(n);
    nucleo_.Archivio().Cartella(ind, livelli);
    nucleo_.PostaCambiata.Solleva();
    return std::nullopt;
  }
  // A refusal returns here, before any cycle is requested. On success this method does not write
  // the folder to the archive itself; it asks for a cycle of the account.
  if (auto e = server->CreaCartellaAsync(*account, padre, n, token)) return e;
  VelLog::Info(ind + ": cartella creata");
  sincronizzazione_.GiroAsync(account->Id, std::nullopt, token, true);
  nucleo_.PostaCambiata.Solleva();
  return std::nullopt;
}

// The server is asked first and its refusal leaves the archive untouched. The local part is one
// lambda, shared by accounts with and without folders on the server.
std::optional<std::string> VelOperazioniCartelle::RinominaCartellaAsync(const std::string& chiave,
                                                                        const std::string& nome,
                                                                        std::stop_token token) {
  const std::string n(testo::Trim(nome));
  if (auto e = VelAlberoCartelle::NomeNonValido(n)) return e;
  nucleo_.Archivio().PercorsoAssoluto(chiave);
  if (albero_.CartellaProtetta(chiave))
    return OTranslate::T("CartellaNonRinominabile", "Questa cartella non si può rinominare.");
  auto account = albero_.AccountDi(chiave);
  if (!account) return OTranslate::T("AccountNonTrovato", "Account non trovato.");
  const std::string ind = account->Indirizzo.value_or("");
  IVelAccountServer* server = protocolli_.Di(*account);
  if (!server) return OTranslate::T("ProtocolloNonDisponibile", "Questo tipo di account non è ancora disponibile.");
  // Under the engine lock: the archive's rename, the queued actions after it and what the
  // server's side keeps of the folder's old key.
  auto inLocale = [&](const std::function<void(const std::string& nuova)>& poi) {
    // A false result means the lock was not obtained, so nothing below may run and the
    // cancellation goes to the caller as an exception.
    if (!nucleo_.AttendiBloccoMotore(token)) throw OperazioneAnnullata();
    BloccoTenuto tenuto{nucleo_};
    // The new key comes from the archive's rename, so this must run first: both the queued actions
    // and the server's step need that key.
    std::string nuova = nucleo_.Archivio().RinominaCartella(chiave, n);
    albero_.SpostaAzioni(chiave, nuova);
    // Accounts without server folders pass an empty function, and calling an empty std::function
    // would throw.
    if (poi) poi(nuova);
  };
  if (!server->CartelleSulServer()) {
    inLocale({});
    nucleo_.PostaCambiata.Solleva();
    return std::nullopt;
  }
  auto esito = server->RinominaCartellaAsync(*account, chiave, n, token);
  if (esito.Problema) return esito.Problema;
  inLocale(esito.InLocale);
  VelLog::Info(ind + ": cartella rinominata");
  // The lambda has returned by now and its guard has released the engine lock, so listeners are
  // told, and a cycle started, without this method holding it.
  nucleo_.PostaCambiata.Solleva();
  if (esito.Giro) sincronizzazione_.GiroAsync(account->Id, std::nullopt, token, true);
  return std::nullopt;
}

std::optional<std::string> VelOperazioniCartelle::EliminaCartellaAsync(const std::string& chiave,
                                                                       std::stop_token token) {
  // Called for its check alone: a key it rejects throws here, before the server is asked to delete
  // anything.
  nucleo_.Archivio().PercorsoAssoluto(chiave);
  if (albero_.CartellaProtetta(chiave))
    return OTranslate::T("CartellaNonEliminabile", "Questa cartella non si può eliminare.");
  auto account = albero_.AccountDi(chiave);
  if (!account) return OTranslate::T("AccountNonTrovato", "Account non trovato.");
  IVelAccountServer* server = protocolli_.Di(*account);
  // Unlike create and rename, a missing server handler does not stop the operation: the folder is
  // then removed from the archive only.
  if (server && server->CartelleSulServer())
    if (auto e = server->EliminaCartellaAsync(*account, chiave, token)) return e;
  {
    // The inner block limits the lock to the archive's changes, so it is released before the log
    // line and the event.
    if (!nucleo_.AttendiBloccoMotore(token)) throw OperazioneAnnullata();
    BloccoTenuto tenuto{nucleo_};
    nucleo_.Archivio().EliminaCartella(chiave);
    std::vector<OMailAzione> via;
    // An action is dropped when either end lies in the deleted folder: one that acts on mail
    // there, or one from another folder whose destination is there. Matches are gathered first and
    // completed in a single call after the walk.
    for (const auto& a : nucleo_.Archivio().Azioni().Tutte())
      if (VelAlberoCartelle::Dentro(a.Cartella, chiave) ||
          (a.Destinazione && VelAlberoCartelle::Dentro(*a.Destinazione, chiave)))
        via.push_back(a);
    if (!via.empty()) nucleo_.Archivio().Azioni().Completate(via);
  }
  VelLog::Info(account->Indirizzo.value_or("") + ": cartella eliminata");
  nucleo_.PostaCambiata.Solleva();
  return std::nullopt;
}

}  // namespace vel
