// Microsoft Graph accounts: the synchronisation (folder tree, then each folder's change feed from
// its delta link), the account check, sending and server drafts.
#include "engine/account/VelAccountGraph.h"

#include <unordered_set>

#include "core/OAnnullamento.h"
#include "core/OLog.h"
#include "core/OTranslate.h"
#include "core/OUrl.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/account/VelAzioniRemote.h"
#include "engine/account/VelConnessioni.h"
#include "engine/account/VelMailConUid.h"
#include "engine/account/VelMappaRemota.h"
#include "engine/account/VelStatoAccount.h"
#include "engine/comune/VelNucleoPosta.h"
#include "protocols/graph/OGraphException.h"
#include "protocols/net/ONetException.h"
#include "protocols/smtp/OSmtpClient.h"

namespace vel {

namespace {

// Keeps a Microsoft Graph account and the local archive in step, and carries out the account's
// checks, sending, drafts and queued changes through clients made by NuovoGraph. A synchronisation
// first sends the queued changes, then aligns the folder tree, then reads each folder's changes,
// and removes local mail only after every folder has been read. The map ties remote message ids to
// local uids, while the folder records hold the link from which the next run resumes. The folder
// records are read, changed and saved under the account's folder lock. Remota adapts a client to
// the interface that the queued changes are run through.
std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }

// 5 is 1 + 4, the read and flagged bits that CartellaGraphAsync builds from a message; no other
// flag is taken from Graph.
constexpr OMailFlags kMascheraGraph = OMailFlags(5);

// A link that cannot be read or has no authority gives an empty string, which never equals the
// origin of an absolute base address.
std::string Origine(std::string_view url) {
  auto u = OUrl::Leggi(url);
  return u && u->HaAutorita ? u->Origine() : std::string();
}

}  // namespace

using MappaRemota = VelMappeRemote::MappaRemota;
using CartelleRemote = VelMappeRemote::CartelleRemote;
using CartellaRemota = VelMappeRemote::CartellaRemota;
using CartellaLocale = VelMappeRemote::CartellaLocale;

VelAccountGraph::VelAccountGraph(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelMappeRemote& mappe,
                                 VelAzioniRemote& azioni, VelStatoAccount& stato, Opzioni opzioni)
    : VelAccountRemoto(azioni),
      nucleo_(nucleo),
      connessioni_(connessioni),
      mappe_(mappe),
      stato_(stato),
      opzioni_(std::move(opzioni)) {}

OGraphAutorizzazione VelAccountGraph::TokenGraph::IntestazioneAsync(std::stop_token token) const {
  return {"Bearer", Connessioni.TokenAccessoAsync(Account, Segreto, token)};
}

OGraphPosta VelAccountGraph::NuovoGraph(const VelAccount& account, const std::string& segreto) {
  OGraphPosta client(opzioni_.HttpGraph ? *opzioni_.HttpGraph : httpCondiviso_);
  client.Base = opzioni_.IndirizzoGraph;
  // The closure owns copies of the account and the secret, so the client may outlive the caller's
  // arguments. It holds the connections by reference, and those must outlive it. The token is
  // asked for when the client calls the closure, not here.
  client.Token = [t = TokenGraph{connessioni_, account, segreto}](std::stop_token token) {
    return std::optional<OGraphAutorizzazione>(t.IntestazioneAsync(token));
  };
  client.Pausa = opzioni_.PausaGraph;
  return client;
}

void VelAccountGraph::SincronizzaGraphAsync(const VelAccount& account, const std::string& segreto,
                                            std::stop_token token) {
  const std::string ind = I(account);
  OGraphPosta client = NuovoGraph(account, segreto);
  auto mappa = mappe_.Mappa(account);
  int32_t nuovi = 0;
  // Folders that reported removals this run, with the link they had: a failed run takes them
  // back there, or the removals it skipped would never be reported again.
  std::vector<std::pair<std::string, std::optional<std::string>>> conRimossi;
  try {
    nucleo_.Notifica(ind + ": connessione...");
    {
      // The lock covers the queued changes and ends with this block, so the folder listing that
      // follows runs without holding it.
      auto blocco = mappe_.BloccoCartelle(account);
      auto cartelle = mappe_.Cartelle(account);
      Remota remota(client);
      int32_t n = azioni_.AzioniRemoteAsync(account, remota, *mappa, cartelle, token);
      if (n > 0) VelLog::Info(ind + ": " + std::to_string(n) + " modifiche portate su Graph");
    }

    nucleo_.Notifica(ind + ": " + OTranslate::T("StatoElencoCartelle", "elenco delle cartelle..."));
    std::vector<CartellaRemota> remote;
    bool inArrivo = false;
    for (auto& c : client.CartelleAsync(token)) {
      auto uso = c.Ruolo ? VelMappeRemote::UsoGraph(*c.Ruolo) : std::nullopt;
      // Must come before the push below, which moves `uso` away.
      inArrivo = inArrivo || uso == "\\Inbox";
      remote.push_back({std::move(c.Id), std::move(c.Nome), std::move(c.PadreId), std::move(uso)});
    }
    // Without the inbox the list cannot be the whole mailbox: nothing local is removed on it.
    if (!inArrivo) throw OGraphException("l'elenco delle cartelle non ha la Posta in arrivo");
    std::vector<CartellaLocale> locali;
    {
      auto blocco = mappe_.BloccoCartelle(account);
      auto cartelle = mappe_.Cartelle(account);
      locali = mappe_.AllineaCartelle(account, remote, cartelle);
      cartelle.Salva();
    }

    auto mail = mappe_.MailPerUid(account);
    std::unordered_set<std::string> visti;
    std::vector<std::pair<std::string, std::string>> candidati;
    // The lock is taken and the records are read again for each folder, so other work can get in
    // between two folders. Saving at the end of each pass keeps the progress of finished folders
    // if a later one fails.
    for (const auto& l : locali) {
      if (token.stop_requested()) throw OperazioneAnnullata();
      auto blocco = mappe_.BloccoCartelle(account);
      auto cartelle = mappe_.Cartelle(account);
      const size_t prima = candidati.size();
      // Read before the call, which replaces the link. If the call throws, nothing has been saved
      // for this folder and its old link still stands, so it needs no entry in conRimossi.
      const auto link = cartelle.Link(l.Id);
      nuovi += CartellaGraphAsync(account, client, *mappa, cartelle, l, mail, visti, candidati, token);
      if (candidati.size() > prima) conRimossi.emplace_back(l.Id, link);
      cartelle.Salva();
    }

    // Removals wait until all folders are read because a move looks like one. A message moved from
    // A to B is reported as removed by A and listed by B: being in `visti`, it keeps its local
    // copy.
    for (const auto& [id, relativo] : candidati) {
      if (visti.count(id)) continue;
      auto uid = mappa->Uid(id);
      if (!uid) continue;
      // The archive copy goes only if it still lies in the folder that reported the removal; a
      // copy now filed elsewhere stays. The map entry is dropped in both cases.
      if (const auto* voce = mail.Trova(*uid); voce && mail.Cartella(*voce) == relativo)
        nucleo_.Archivio().RimuoviMail(voce->Id);
      mappa->Togli(*uid);
    }
    mappa->Salva();
    mappe_.Sincronizzata(account, nuovi);
  } catch (const std::exception&) {
    auto e = std::current_exception();
    if (!VelMappeRemote::ErroreRemoto(e, token)) throw;
    // Keeps the ids of messages already downloaded; without them the next run would not recognise
    // those messages and would fetch them again.
    mappa->Salva();
    if (!conRimossi.empty()) {
      // The records are read afresh, since the loop's own copy is gone, and a folder that no
      // longer has an entry is passed over.
      auto blocco = mappe_.BloccoCartelle(account);
      auto cartelle = mappe_.Cartelle(account);
      for (const auto& [id, link] : conRimossi)
        if (auto it = cartelle.Voci.find(id); it != cartelle.Voci.end()) it->second.Link = link;
      cartelle.Salva();
    }
    // Rethrown only to recover the concrete type. A 401 makes the account's access be forgotten,
    // so that the next run does not reuse it; the other failures need nothing more here.
    try {
      throw;
    } catch (const OGraphException& g) {
      if (g.Stato() == 401) connessioni_.DimenticaAccesso(account);
    } catch (...) {
    }
    if (nuovi > 0) nucleo_.PostaCambiata.Solleva();
    std::string spiegazione = mappe_.SpiegaRemoto(e, account);
    nucleo_.Notifica(ind + ": " + spiegazione);
    stato_.SegnaProblema(account, spiegazione);
  }
}

// Stores the folder's new messages at once but only collects its removals in `candidati`, for the
// caller to judge when all folders are known. The new link is set last, and the caller saves it,
// so an exception leaves the saved link unchanged.
int32_t VelAccountGraph::CartellaGraphAsync(const VelAccount& account, const OGraphPosta& client, MappaRemota& mappa,
                                            CartelleRemote& cartelle, const CartellaLocale& cartella,
                                            VelMailConUid& mail, std::unordered_set<std::string>& visti,
                                            std::vector<std::pair<std::string, std::string>>& candidati,
                                            std::stop_token token) {
  const std::string ind = I(account);
  std::optional<std::string> link = cartelle.Link(cartella.Id);
  // The client follows no link off the service's origin: such a stored link would fail every run.
  if (link && Origine(*link) != Origine(client.Base)) {
    VelLog::Info(ind + ": link delta di " + cartella.Relativo + " fuori dal servizio Graph, elenco completo");
    link.reset();
  }
  OGraphDeltaPosta delta;
  try {
    delta = client.DeltaAsync(cartella.Id, link, token);
  } catch (const OGraphException& e) {
    // With a stored link, a 400, 404 or 410 is taken as a refusal of the link, and the folder is
    // listed once more from the start. Other statuses, or a failure without a link, go to the
    // caller.
    if (!link || !e.Stato() || (*e.Stato() != 400 && *e.Stato() != 404 && *e.Stato() != 410)) throw;
    VelLog::Info(ind + ": link delta di " + cartella.Relativo + " rifiutato (" + std::to_string(*e.Stato()) +
                 "), elenco completo");
    link.reset();
    delta = client.DeltaAsync(cartella.Id, std::nullopt, token);
  }
  // Holds this folder's ids alone, while `visti` gathers those of the whole run. The comparison
  // after a full listing needs the narrower set.
  std::unordered_set<std::string> elencati;
  int32_t fatti = 0;
  for (const auto& m : delta.Messaggi) {
    if (token.stop_requested()) throw OperazioneAnnullata();
    // Skipped before entering either set, because the map could not hold such an id.
    if (!MappaRemota::Registrabile(m.Id)) {
      VelLog::Info(ind + ": messaggio Graph con un identificativo non registrabile, saltato");
      continue;
    }
    visti.insert(m.Id);
    elencati.insert(m.Id);
    // A message read and flagged gives 1 | 4 = 5; one flagged but unread gives 4.
    OMailFlags flag = OMailFlags((m.Letto ? 1u : 0u) | (m.Contrassegnato ? 4u : 0u));
    // True means the message is already known and has been dealt with, so its content is not
    // downloaded again.
    if (mappe_.AggiornaNota(mappa, mail, m.Id, cartella.Relativo, flag, kMascheraGraph, std::nullopt)) continue;
    std::string messaggio = client.MimeAsync(m.Id, token);
    // The uid is assigned first because the archive and the index must both file the message under
    // the number that the map knows.
    uint32_t uid = mappa.Nuovo(m.Id);
    auto r = nucleo_.Archivio().Salva(ind, cartella.Livelli, messaggio, uid, flag, true, std::nullopt);
    mail.Metti(uid, r.Id, r.Cartella);
    ++fatti;
    // At 20, 40, 60 downloads and so on the map is saved and the list refreshed, so a long first
    // download shows its mail along the way.
    if (fatti % 20 == 0) {
      mappa.Salva();
      nucleo_.PostaCambiata.Solleva();
    }
    nucleo_.Notifica(ind + ": " + cartella.Livelli.back() + " " + std::to_string(fatti));
  }
  for (const auto& id : delta.Rimossi)
    if (MappaRemota::Registrabile(id)) candidati.emplace_back(id, cartella.Relativo);
  // A full listing tells what is there, not what has gone, so absences are worked out here. If the
  // archive folder holds a, b and c and the listing has a and c, b becomes a candidate. This
  // relies on `link` having been reset wherever the listing started over. Messages with no remote
  // id in the map are left alone.
  if (!link)
    if (auto qui = mail.Numero(cartella.Relativo))
      for (const auto& [uid, voce] : mail.Voci())
        if (voce.Cartella == *qui)
          if (auto id = mappa.Id(uid); id && !elencati.count(*id)) candidati.emplace_back(*id, cartella.Relativo);
  // Saved before the caller saves the new link. In the opposite order, an interruption could leave
  // a link already past messages that the map does not know.
  mappa.Salva();
  std::optional<std::string> prossimo = delta.Link;
  // Without a link the next run lists the whole folder: slower, but no change is lost.
  if (prossimo && !MappaRemota::Registrabile(*prossimo)) {
    VelLog::Info(ind + ": link delta di " + cartella.Relativo + " non registrabile, scartato");
    prossimo.reset();
  }
  cartelle.Voci[cartella.Id] = {cartella.Relativo, prossimo};
  return fatti;
}

std::optional<std::string> VelAccountGraph::VerificaGraphAsync(const VelAccount& account, const std::string& segreto,
                                                               std::stop_token token) {
  // Asking for the mailbox address exercises both the token and the service without changing
  // anything in the mailbox.
  try {
    std::string casella = NuovoGraph(account, segreto).IndirizzoAsync(token);
    VelLog::Info("verifica Graph di " + I(account) + " riuscita (casella " + casella + ")");
    return std::nullopt;
  } catch (const std::exception&) {
    auto e = std::current_exception();
    if (!VelMappeRemote::ErroreRemoto(e, token)) throw;
    // Forgotten after any remote failure, not just a 401 as in the synchronisation, so that the
    // next check starts from a new access.
    connessioni_.DimenticaAccesso(account);
    std::string testo = mappe_.SpiegaRemoto(e, account);
    VelLog::Info("verifica Graph di " + I(account) + " non riuscita: " + testo);
    return testo;
  }
}

// 413, 400 and 403 become a 554, a refusal of the message itself. Other Graph failures, including
// those without a status, become a network error with the original nested inside. Exceptions of
// other types pass through unchanged.
void VelAccountGraph::SpedisciGraphAsync(const VelAccount& account, const std::string& segreto,
                                         std::string_view messaggio, std::stop_token token) {
  try {
    NuovoGraph(account, segreto).InviaAsync(messaggio, token);
  } catch (const OGraphException& e) {
    if (e.Stato() == 413) throw OSmtpException(Testi::F(Testi::TroppoGrandePerGraph(), 4), 554);
    if (e.Stato() == 400 || e.Stato() == 403) throw OSmtpException(e.what(), 554);
    std::throw_with_nested(ONetException(OGenereErrore::IO, e.what()));
  }
}

uint32_t VelAccountGraph::BozzaGraphAsync(const VelAccount& account, const std::string& segreto,
                                          std::string_view messaggio, std::stop_token token) {
  // The client is built inside the callback, so nothing is prepared for Graph unless BozzaRemota
  // calls it.
  return mappe_.BozzaRemota(
      account,
      [&] { return std::optional<std::string>(NuovoGraph(account, segreto).CreaBozzaAsync(messaggio, token)); }, token);
}

std::unique_ptr<VelAzioniRemote::IPostaRemota> VelAccountGraph::RemotaAsync(const VelAccount& account,
                                                                            const std::string& segreto,
                                                                            std::stop_token) {
  return std::make_unique<Remota>(NuovoGraph(account, segreto));
}

// The requested folder is ignored: each run goes through all of the account's folders.
void VelAccountGraph::SincronizzaAsync(const VelAccount& account, const std::string& segreto,
                                       const std::optional<std::string>&, std::stop_token token) {
  SincronizzaGraphAsync(account, segreto, token);
}

std::optional<std::string> VelAccountGraph::VerificaAsync(const VelAccount& account, const std::string& segreto,
                                                          std::stop_token token) {
  return VerificaGraphAsync(account, segreto, token);
}

uint32_t VelAccountGraph::BozzaAsync(const VelAccount& account, const std::string& segreto, std::string_view byte,
                                     const CartellaBozze& bozze, std::stop_token token) {
  // 0 is the answer for a draft without a server copy; for a local-only folder Graph is not
  // contacted.
  return bozze.SoloLocale ? 0 : BozzaGraphAsync(account, segreto, byte, token);
}

// Sender and recipients are not passed on. Only the bytes reach Graph, so the message must already
// name everyone, blind copies included.
void VelAccountGraph::SpedisciAsync(const VelAccount& account, const std::string& segreto, const std::string&,
                                    const std::vector<std::string>&, std::string_view byte, std::stop_token token) {
  SpedisciGraphAsync(account, segreto, byte, token);
}

void VelAccountGraph::Remota::SegnaAsync(const std::string& id, OMailFlags maschera, bool imposta,
                                         std::stop_token token) {
  // A flag outside the mask yields none, which differs from false. With just Letto in the mask and
  // `imposta` false, the client gets false for read and none for flagged.
  auto bit = [&](OMailFlags f) {
    return (uint32_t(maschera) & uint32_t(f)) ? std::optional<bool>(imposta) : std::nullopt;
  };
  client_.SegnaAsync(id, bit(OMailFlags::Letto), bit(OMailFlags::Contrassegnato), token);
}

// Graph can give a moved message a new id, so the caller has to go on with the one returned here.
std::string VelAccountGraph::Remota::SpostaAsync(const std::string& id, const std::string& cartella,
                                                 std::stop_token token) {
  return client_.SpostaAsync(id, cartella, token);
}

void VelAccountGraph::Remota::EliminaAsync(const std::string& id, std::stop_token token) {
  client_.EliminaAsync(id, token);
}

// The single label and its direction are not used: `attuali` must already be the complete set
// wanted after the change, since a label missing from it is lost on the server.
void VelAccountGraph::Remota::EtichettaAsync(const std::string& id, const std::string&, bool,
                                             const std::vector<std::string>& attuali, std::stop_token token) {
  client_.CategorieAsync(id, attuali, token);  // the whole set is replaced
}

std::string VelAccountGraph::Remota::CreaCartellaAsync(const std::optional<std::string>& padre, const std::string& nome,
                                                       std::stop_token token) {
  return client_.CreaCartellaAsync(padre, nome, token).Id;
}

void VelAccountGraph::Remota::RinominaCartellaAsync(const std::string& id, const std::string& nome,
                                                    std::stop_token token) {
  client_.RinominaCartellaAsync(id, nome, token);
}

void VelAccountGraph::Remota::EliminaCartellaAsync(const std::string& id, std::stop_token token) {
  client_.EliminaCartellaAsync(id, token);
}

// A 400 or 404 counts as the server's refusal of the change. Any other status, a Graph failure
// without one, or another exception type gives false.
bool VelAccountGraph::Remota::Scartata(const std::exception_ptr& errore) const {
  try {
    std::rethrow_exception(errore);
  } catch (const OGraphException& e) {
    return e.Stato() == 400 || e.Stato() == 404;
  } catch (...) {
    return false;
  }
}

}  // namespace vel
