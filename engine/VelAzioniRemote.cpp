// Queued changes carried to JMAP and Graph servers (at the start of every synchronisation and in
// the engine's push), and the server side of folder operations on those accounts.
#include <iterator>

#include "core/OAnnullamento.h"
#include "core/OLog.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/VelMappaRemota.h"
#include "engine/VelPostaRemota.h"
#include "mailstore/archive/OFolderName.h"

namespace vel {

namespace {

std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }

// Indexed by the numeric value of OMailTipoAzione, so the order must follow that enum. The texts
// serve the log.
const char* const kTipi[] = {"AggiungiFlag", "TogliFlag", "Sposta", "Elimina", "AggiungiEtichetta", "TogliEtichetta"};

// A value past the end of the table is printed as its number, so a new action type still logs
// something readable.
std::string TipoDi(OMailTipoAzione t) {
  auto i = size_t(t);
  return i < std::size(kTipi) ? kTipi[i] : std::to_string(i);
}

struct ParolaChiave {
  const char* Parola;
  OMailFlags Bit;
};
// Read in both directions: DaParoleChiave turns keywords into flags, and JmapRemota::SegnaAsync
// turns flags into keywords.
constexpr ParolaChiave kParoleChiave[] = {{"$seen", OMailFlags::Letto},
                                          {"$flagged", OMailFlags::Contrassegnato},
                                          {"$answered", OMailFlags::Risposto},
                                          {"$forwarded", OMailFlags::Inoltrato},
                                          {"$draft", OMailFlags::Bozza}};

}  // namespace

// Known keywords become flags, ignoring case; other words become labels unless they are empty or
// begin with "$". So {"$Seen", "lavoro", "$altro"} gives Letto and the one label "lavoro".
std::pair<std::vector<std::string>, OMailFlags> VelPosta::DaParoleChiave(const std::vector<std::string>& parole) {
  std::vector<std::string> etichette;
  OMailFlags flag = OMailFlags::Nessuno;
  for (const auto& p : parole) {
    bool nota = false;
    for (const auto& k : kParoleChiave)
      if (testo::UgualeIgnoraCase(p, k.Parola)) {
        flag = flag | k.Bit;
        nota = true;
      }
    if (!nota && !p.empty() && p[0] != '$') etichette.push_back(p);
  }
  return {etichette, flag};
}

// Any protocol other than Jmap gets the Graph adapter, so call this for JMAP and Graph accounts
// only.
std::unique_ptr<VelPosta::IPostaRemota> VelPosta::RemotaAsync(const VelAccount& account, const std::string& segreto,
                                                              std::stop_token token) {
  if (account.Protocollo == VelProtocollo::Jmap)
    return std::make_unique<JmapRemota>(NuovoJmapAsync(account, segreto, token));
  return std::make_unique<GraphRemota>(NuovoGraph(account, segreto));
}

// Carries the account's queued actions to the server in queue order and returns how many were
// closed. That count includes actions the server rejected and those with no server id to act on,
// not just the changes that were made.
int32_t VelPosta::AzioniRemoteAsync(const VelAccount& account, IPostaRemota& remota, MappaRemota& mappa,
                                    CartelleRemote& cartelle, std::stop_token token) {
  const std::string ind = I(account);
  const std::string radice = OFolderName::ToFs(ind);
  std::vector<OMailAzione> fatte;
  // Closes the finished actions even when the loop leaves by an exception. If the third of five
  // fails for lack of network, the first two are completed and the maps saved, so they are not
  // sent again, and three stay queued. It is declared after fatte, which therefore still exists
  // when this runs. Exceptions are caught because one escaping a destructor would end the program.
  struct Fine {
    VelPosta& p;
    std::vector<OMailAzione>& fatte;
    MappaRemota& mappa;
    CartelleRemote& cartelle;
    ~Fine() {
      if (fatte.empty()) return;
      try {
        p.Archivio().Azioni().Completate(fatte);
        mappa.Salva();
        cartelle.Salva();
      } catch (const std::exception& e) {
        VelLog::Errore("azioni remote non chiuse", e);
      }
    }
  } fine{*this, fatte, mappa, cartelle};
  for (const auto& a : Archivio().Azioni().Tutte()) {
    if (RadiceAccount(a.Cartella) != radice) continue;
    if (token.stop_requested()) throw OperazioneAnnullata();
    // Only the copy receives a uid found later; the list of finished actions gets the action as it
    // was queued.
    OMailAzione azione = a;
    if (azione.Uid == 0) {
      // Queued before its message had a uid: the uid it has now, and it waits while it has none.
      auto r = Archivio().Tabella().Trova(azione.Id);
      // If the row is gone or now lies in another folder, the uid stays 0, no server id is found
      // and the action is closed without a call.
      if (r && r->Cartella == azione.Cartella) {
        if (r->Uid == 0) continue;
        azione.Uid = r->Uid;
      }
    }
    auto id = azione.Uid != 0 ? mappa.Id(azione.Uid) : std::nullopt;
    if (id) {
      try {
        AzioneRemotaAsync(remota, mappa, cartelle, azione, *id, token);
      } catch (const std::exception& e) {
        // A rejection ends the action here, since repeating it would hold up those queued behind
        // it. Another failure is rethrown, which leaves this action and the later ones for the
        // next run.
        if (!remota.Scartata(std::current_exception())) throw;
        VelLog::Info(ind + ": azione scartata da " + remota.Nome() + ": " + TipoDi(azione.Tipo) + " (" + e.what() +
                     ")");
      }
    }
    fatte.push_back(a);
  }
  return int32_t(fatte.size());
}

// Carries out one action on the message with this server id. Returning normally lets the caller
// close the action; throwing leaves the decision to Scartata.
void VelPosta::AzioneRemotaAsync(IPostaRemota& remota, MappaRemota& mappa, CartelleRemote& cartelle,
                                 const OMailAzione& azione, const std::string& id, std::stop_token token) {
  switch (azione.Tipo) {
    case OMailTipoAzione::AggiungiFlag:
    case OMailTipoAzione::TogliFlag:
      remota.SegnaAsync(id, azione.Flag, azione.Tipo == OMailTipoAzione::AggiungiFlag, token);
      return;
    case OMailTipoAzione::Sposta: {
      if (!azione.Destinazione) return;
      const std::string cartella = CartellaSulServerAsync(remota, cartelle, *azione.Destinazione, token);
      const std::string nuovo = remota.SpostaAsync(id, cartella, token);
      // The uid stays the same across a move while the server id may change. If uid 42 was mapped
      // to "a" and the move returns "b", 42 now leads to "b", and later actions in the same run
      // find the message there.
      if (nuovo != id && MappaRemota::Registrabile(nuovo)) mappa.Imposta(azione.Uid, nuovo);
      auto r = Archivio().Tabella().Trova(azione.Id);
      // A moved row that has no uid yet in its new folder gets the old one back, so it is tied to
      // the server message again. A row that has since moved elsewhere is left alone.
      if (r && r->Uid == 0 && r->Cartella == *azione.Destinazione) Archivio().ImpostaUid(r->Id, azione.Uid);
      return;
    }
    case OMailTipoAzione::Elimina:
      remota.EliminaAsync(id, token);
      // After the server call, so that a failed deletion keeps the mapping a retry needs.
      mappa.Togli(azione.Uid);
      return;
    case OMailTipoAzione::AggiungiEtichetta:
    case OMailTipoAzione::TogliEtichetta: {
      // The row's present labels go along because Graph needs the full set, while JMAP uses just
      // the one label in Destinazione.
      auto r = Archivio().Tabella().Trova(azione.Id);
      remota.EtichettaAsync(id, azione.Destinazione.value_or(""), azione.Tipo == OMailTipoAzione::AggiungiEtichetta,
                            r ? r->Etichette : std::vector<std::string>{}, token);
      return;
    }
  }
}

// Finds the server id of a folder, creating it and its missing parents from the top down. For
// "radice/Lavoro/2024" the parent "radice/Lavoro" is resolved first; that one's own parent,
// "radice", has no "/" and stands for the account, so "Lavoro" is created with no parent id.
std::string VelPosta::CartellaSulServerAsync(IPostaRemota& remota, CartelleRemote& cartelle,
                                             const std::string& relativo, std::stop_token token) {
  if (auto id = cartelle.IdDi(relativo)) return *id;
  const auto k = relativo.rfind('/');
  std::optional<std::string> padre;
  if (k != std::string::npos) {
    const std::string sopra = relativo.substr(0, k);
    if (sopra.find('/') != std::string::npos) padre = CartellaSulServerAsync(remota, cartelle, sopra, token);
  }
  // The recorded original name is preferred; without one, the last segment of the key is converted
  // back from its file system form.
  auto nome = OFolderName::LeggiOriginale(Archivio().PercorsoAssoluto(relativo));
  if (!nome) nome = OFolderName::FromFs(k == std::string::npos ? relativo : relativo.substr(k + 1));
  std::string id = remota.CreaCartellaAsync(padre, *nome, token);
  // Noted at once so that the next action aimed at this folder finds the id instead of creating it
  // twice. Saving is left to the end of AzioniRemoteAsync.
  cartelle.Voci[id] = {relativo, std::nullopt};
  return id;
}

void VelPosta::MandaAzioniRemoteAsync(const VelAccount& account, const std::string& segreto, std::stop_token token) {
  const std::string ind = I(account);
  try {
    auto remota = RemotaAsync(account, segreto, token);
    auto mappa = mappeRemote_.Mappa(account);
    // Taken before the folder map is read and kept until after AzioniRemoteAsync has saved it, so
    // that another holder cannot change the map in between.
    auto blocco = mappeRemote_.BloccoCartelle(account);
    auto cartelle = mappeRemote_.Cartelle(account);
    int32_t n = AzioniRemoteAsync(account, *remota, *mappa, cartelle, token);
    if (n > 0) VelLog::Info(ind + ": " + std::to_string(n) + " modifiche portate su " + remota->Nome());
  } catch (const std::exception&) {
    auto e = std::current_exception();
    // Failures that ErroreRemoto recognises are logged and swallowed, since the unsent actions are
    // still queued; others reach the caller.
    if (!mappeRemote_.ErroreRemoto(e, token)) throw;
    VelLog::Info(ind + ": modifiche in attesa, server non raggiungibile ora (" + NomeGuasto(e) + ")");
  }
}

// The optional arguments choose the operation: padre given means create, otherwise nome given
// means rename, and neither means delete. No value means success, a string is the sentence to
// show.
std::optional<std::string> VelPosta::CartellaRemotaAsync(const VelAccount& account,
                                                         const std::optional<std::string>& padre,
                                                         const std::string& relativo,
                                                         const std::optional<std::string>& nome,
                                                         std::stop_token token) {
  std::optional<std::string> segreto;
  try {
    // A store that throws is logged and then treated like a missing secret, so the user is told
    // that credentials are missing.
    segreto = Segreti ? Segreti->Leggi(account.ChiaveSegreto()) : std::nullopt;
  } catch (const std::exception& e) {
    VelLog::Errore(I(account) + ": segreto non leggibile", e);
  }
  if (!segreto) return Testi::CredenzialiMancanti();
  try {
    auto remota = RemotaAsync(account, *segreto, token);
    auto blocco = mappeRemote_.BloccoCartelle(account);
    auto cartelle = mappeRemote_.Cartelle(account);
    if (padre) {
      std::optional<std::string> idPadre;
      // A parent without "/" is the account itself, and the folder goes to the server's top level.
      // A deeper parent must already have a known id; unlike CartellaSulServerAsync, nothing above
      // is created here.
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
      remota->RinominaCartellaAsync(*id, *nome, token);
      return std::nullopt;
    }
    remota->EliminaCartellaAsync(*id, token);
    // Follows the server's agreement, so a refused deletion leaves the entry in place.
    cartelle.Voci.erase(*id);
    cartelle.Salva();
    return std::nullopt;
  } catch (const std::exception&) {
    auto e = std::current_exception();
    if (!mappeRemote_.ErroreRemoto(e, token)) throw;
    return mappeRemote_.SpiegaRemoto(e, account);
  }
}

// An empty optional marks a property outside the mask: Letto with imposta false sends false for
// read and nothing for flagged. Other bits, such as Risposto, are not passed on.
void VelPosta::GraphRemota::SegnaAsync(const std::string& id, OMailFlags maschera, bool imposta,
                                       std::stop_token token) {
  auto bit = [&](OMailFlags f) { return (uint32_t(maschera) & uint32_t(f)) ? std::optional<bool>(imposta) : std::nullopt; };
  client_.SegnaAsync(id, bit(OMailFlags::Letto), bit(OMailFlags::Contrassegnato), token);
}

// The id returned may differ from the one given, which is why the caller compares them.
std::string VelPosta::GraphRemota::SpostaAsync(const std::string& id, const std::string& cartella,
                                               std::stop_token token) {
  return client_.SpostaAsync(id, cartella, token);
}

void VelPosta::GraphRemota::EliminaAsync(const std::string& id, std::stop_token token) {
  client_.EliminaAsync(id, token);
}

// Label and direction are ignored: the local row already reflects the change, so adding and
// removing both send its present set.
void VelPosta::GraphRemota::EtichettaAsync(const std::string& id, const std::string&, bool,
                                           const std::vector<std::string>& attuali, std::stop_token token) {
  client_.CategorieAsync(id, attuali, token);  // the whole set is replaced
}

std::string VelPosta::GraphRemota::CreaCartellaAsync(const std::optional<std::string>& padre, const std::string& nome,
                                                     std::stop_token token) {
  return client_.CreaCartellaAsync(padre, nome, token).Id;
}

void VelPosta::GraphRemota::RinominaCartellaAsync(const std::string& id, const std::string& nome,
                                                  std::stop_token token) {
  client_.RinominaCartellaAsync(id, nome, token);
}

void VelPosta::GraphRemota::EliminaCartellaAsync(const std::string& id, std::stop_token token) {
  client_.EliminaCartellaAsync(id, token);
}

// Statuses 400 and 404 drop the action. Others, such as 401 or 503, and exceptions of another type
// keep it queued. Rethrowing is how the type behind an exception_ptr is reached.
bool VelPosta::GraphRemota::Scartata(const std::exception_ptr& errore) const {
  try {
    std::rethrow_exception(errore);
  } catch (const OGraphException& e) {
    return e.Stato() == 400 || e.Stato() == 404;
  } catch (...) {
    return false;
  }
}

// One request for each table entry in the mask, so a failure on the second leaves the first
// already applied.
void VelPosta::JmapRemota::SegnaAsync(const std::string& id, OMailFlags maschera, bool imposta, std::stop_token token) {
  for (const auto& k : kParoleChiave)
    if (uint32_t(maschera) & uint32_t(k.Bit)) sessione_->Client.ParolaChiaveAsync(id, k.Parola, imposta, token);
}

// A JMAP message keeps its id when it changes mailbox, so returning the same id leaves the uid map
// untouched.
std::string VelPosta::JmapRemota::SpostaAsync(const std::string& id, const std::string& cartella,
                                              std::stop_token token) {
  sessione_->Client.SpostaAsync(id, cartella, token);
  return id;
}

void VelPosta::JmapRemota::EliminaAsync(const std::string& id, std::stop_token token) {
  sessione_->Client.EliminaAsync(id, token);
}

// The label itself is the keyword, the reverse of DaParoleChiave, so one keyword is changed and
// the full set is not needed.
void VelPosta::JmapRemota::EtichettaAsync(const std::string& id, const std::string& etichetta, bool aggiungi,
                                          const std::vector<std::string>&, std::stop_token token) {
  sessione_->Client.ParolaChiaveAsync(id, etichetta, aggiungi, token);
}

std::string VelPosta::JmapRemota::CreaCartellaAsync(const std::optional<std::string>& padre, const std::string& nome,
                                                    std::stop_token token) {
  return sessione_->Client.CreaCasellaAsync(padre, nome, token);
}

void VelPosta::JmapRemota::RinominaCartellaAsync(const std::string& id, const std::string& nome,
                                                 std::stop_token token) {
  sessione_->Client.RinominaCasellaAsync(id, nome, token);
}

void VelPosta::JmapRemota::EliminaCartellaAsync(const std::string& id, std::stop_token token) {
  sessione_->Client.EliminaCasellaAsync(id, token);
}

// An exception carrying a JMAP error type is the server's refusal and drops the action; one
// without a type, or of another class, keeps it queued.
bool VelPosta::JmapRemota::Scartata(const std::exception_ptr& errore) const {
  try {
    std::rethrow_exception(errore);
  } catch (const OJmapException& e) {
    return e.Tipo().has_value();
  } catch (...) {
    return false;
  }
}

}  // namespace vel
