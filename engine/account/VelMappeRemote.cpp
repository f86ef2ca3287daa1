// What JMAP and Graph accounts share: their map files, the translation of server roles into
// special uses, the server's folder tree mirrored into the archive, the server's state applied to
// archived copies, and how their failures read.
#include "engine/account/VelMappeRemote.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_set>

#include "core/OAnnullamento.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/account/IVelAccountServer.h"
#include "engine/account/VelMappaRemota.h"
#include "engine/account/VelStatoAccount.h"
#include "engine/comune/VelComune.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "protocols/graph/OGraphException.h"
#include "protocols/imap/sync/OImapSync.h"
#include "protocols/jmap/OJmapException.h"
#include "protocols/oauth2/OOAuth2Exception.h"
#include "protocols/oauth2/VelOAuthClienti.h"

namespace vel {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> Tradotto(std::string_view chiave,
                                    std::initializer_list<std::pair<const char*, const char*>> t) {
  for (const auto& [k, v] : t)
    if (chiave == k) return std::string(v);
  return std::nullopt;
}

}  // namespace

VelMappeRemote::VelMappeRemote(VelNucleoPosta& nucleo, VelAlberoCartelle& albero, VelStatoAccount& stato,
                               IVelScegliServer& protocolli)
    : nucleo_(nucleo), albero_(albero), stato_(stato), protocolli_(protocolli) {}

std::string VelMappeRemote::PrefissoRemoto(const VelAccount& account) const {
  const IVelAccountServer* server = protocolli_.Di(account);
  // An account no server object answers for gets an empty prefix, so its map files are named by
  // the id alone.
  return server ? server->PrefissoMappe() : std::string();
}

std::shared_ptr<VelMappeRemote::MappaRemota> VelMappeRemote::Mappa(const VelAccount& account) {
  const std::string id = account.Id.value_or("");
  // Held through the load too: two threads asking at once must share one map, or each would hand
  // out the same uids. If loading throws, the slot stays null and the next call tries again.
  std::lock_guard g(bloccoMappe_);
  auto& m = mappeRemote_[id];
  if (!m) {
    const std::string radice = nucleo_.Archivio().Cartella(account.Indirizzo.value_or(""), {});
    // The highest uid in the account's archived mail becomes the map's floor: with mail up to 120
    // and the file lost, the next uid is 121, not 1.
    uint32_t massimo = 0;
    nucleo_.Archivio().Tabella().PerOgniFissi([&](const OMailFissi& r) {
      if (VelAlberoCartelle::Dentro(r.Cartella, radice)) massimo = std::max(massimo, r.Uid);
    });
    const fs::path controllo = fs::path(nucleo_.Archivio().Radice()) / ".omail";
    m = std::make_shared<MappaRemota>((controllo / (PrefissoRemoto(account) + id + ".uid")).string(), massimo);
  }
  return m;
}

VelMappeRemote::CartelleRemote VelMappeRemote::Cartelle(const VelAccount& account) {
  const fs::path controllo = fs::path(nucleo_.Archivio().Radice()) / ".omail";
  // Read from the file at each call, not cached: a change in one copy is unseen by the next until
  // Salva, and two copies saved in turn would overwrite each other without the lock.
  return CartelleRemote((controllo / (PrefissoRemoto(account) + account.Id.value_or("") + ".cartelle")).string());
}

std::unique_lock<std::mutex> VelMappeRemote::BloccoCartelle(const VelAccount& account) {
  std::shared_ptr<std::mutex> m;
  {
    // Released before the wait on the account's own mutex. AllineaCartelle calls Mappa, which
    // needs bloccoMappe_, while its caller is meant to hold that mutex; a waiter keeping
    // bloccoMappe_ would deadlock with it.
    std::lock_guard g(bloccoMappe_);
    auto& b = bloccoCartelle_[account.Id.value_or("")];
    if (!b) b = std::make_shared<std::mutex>();
    m = b;
  }
  // The mutexes live as long as the engine: the map never drops an entry.
  return std::unique_lock<std::mutex>(*m);
}

std::optional<std::string> VelMappeRemote::UsoGraph(std::string_view nome) {
  return Tradotto(nome, {{"inbox", "\\Inbox"},
                         {"sentitems", "\\Sent"},
                         {"drafts", "\\Drafts"},
                         {"deleteditems", "\\Trash"},
                         {"junkemail", "\\Junk"},
                         {"archive", "\\Archive"}});
}

std::optional<std::string> VelMappeRemote::UsoJmap(std::string_view ruolo) {
  return Tradotto(ruolo, {{"inbox", "\\Inbox"},
                          {"sent", "\\Sent"},
                          {"drafts", "\\Drafts"},
                          {"trash", "\\Trash"},
                          {"junk", "\\Junk"},
                          {"archive", "\\Archive"}});
}

std::vector<std::string> VelMappeRemote::Livelli(const CartellaRemota& cartella,
                                                 const std::unordered_map<std::string, CartellaRemota>& perId) {
  std::vector<std::string> livelli;
  std::unordered_set<std::string> visti;
  const CartellaRemota* c = &cartella;
  // Climbs from the folder to its root. `visti` ends a cycle: when A's parent is B and B's is A,
  // the climb takes A, then B, and stops, giving B/A after the reversal.
  while (c && livelli.size() < size_t(kMassimoLivelli) && visti.insert(c->Id).second) {
    // The inbox takes the fixed name INBOX whatever the server calls it; OrdineCartelle recognises
    // it by that first level.
    livelli.push_back(c->Uso == "\\Inbox" ? std::string("INBOX") : c->Nome);
    if (!c->PadreId) break;
    // A parent missing from the list ends the chain, so the last folder reached becomes the top
    // level.
    auto it = perId.find(*c->PadreId);
    c = it == perId.end() ? nullptr : &it->second;
  }
  return {livelli.rbegin(), livelli.rend()};
}

bool VelMappeRemote::OrdineCartelle(const CartellaLocale& a, const CartellaLocale& b) {
  // The inbox and its subfolders come first, then the rest by path. Destinazione takes the first
  // match in the list it is given, so with this order the inbox wins for new mail in several
  // mailboxes.
  bool ia = !a.Livelli.empty() && a.Livelli[0] == "INBOX", ib = !b.Livelli.empty() && b.Livelli[0] == "INBOX";
  if (ia != ib) return ia;
  return a.Relativo < b.Relativo;
}

VelMailConUid VelMappeRemote::MailPerUid(const VelAccount& account) {
  const std::string radice = nucleo_.Archivio().Cartella(account.Indirizzo.value_or(""), {});
  VelMailConUid m;
  nucleo_.Archivio().Tabella().PerOgniFissi([&](const OMailFissi& r) {
    if (r.Uid != 0 && VelAlberoCartelle::Dentro(r.Cartella, radice)) m.Aggiungi(r.Uid, r.Id, r.Cartella);
  });
  return m;
}

std::vector<VelMappeRemote::CartellaLocale> VelMappeRemote::AllineaCartelle(const VelAccount& account,
                                                                            const std::vector<CartellaRemota>& remote,
                                                                            CartelleRemote& cartelle, int32_t* tolti) {
  const std::string ind = account.Indirizzo.value_or("");
  std::unordered_map<std::string, CartellaRemota> perId;
  for (const auto& r : remote) perId.emplace(r.Id, r);
  std::vector<CartellaLocale> esito;
  std::unordered_set<std::string> elencati;
  std::vector<std::string> vecchie;  // archive folders whose server folder went or moved
  for (const auto& r : remote) {
    if (!MappaRemota::Registrabile(r.Id)) {
      VelLog::Info(ind + ": cartella del server con un identificativo non registrabile, saltata");
      continue;
    }
    auto livelli = Livelli(r, perId);
    // One blank name anywhere in the chain is enough, so a nameless parent also keeps its children
    // out.
    if (std::any_of(livelli.begin(), livelli.end(), [](const std::string& l) { return testo::Trim(l).empty(); })) {
      VelLog::Info(ind + ": cartella del server senza nome (" + r.Id + "), saltata");
      continue;
    }
    std::string rel;
    try {
      rel = nucleo_.Archivio().Cartella(ind, livelli);
    } catch (const OArchivioException& e) {
      VelLog::Info(ind + ": cartella del server " + r.Id + " non archiviabile (" + e.what() + "), saltata");
      continue;
    }
    if (r.Uso) OImapSync::SegnaCartellaLocale(nucleo_.Archivio().PercorsoAssoluto(rel), r.Uso);
    elencati.insert(r.Id);
    auto it = cartelle.Voci.find(r.Id);
    if (it == cartelle.Voci.end()) {
      cartelle.Voci[r.Id] = {rel, std::nullopt};
    } else if (it->second.Relativo != rel) {
      vecchie.push_back(it->second.Relativo);
      it->second = {rel, std::nullopt};  // downloaded again under its new path
    }
    esito.push_back({r.Id, rel, livelli});
  }
  // Entries not in `elencati` leave the map, and their paths join those of the moved folders as
  // candidates for removal. erase gives the next iterator, since the erased one can no longer be
  // advanced.
  for (auto it = cartelle.Voci.begin(); it != cartelle.Voci.end();) {
    if (elencati.count(it->first)) {
      ++it;
      continue;
    }
    vecchie.push_back(it->second.Relativo);
    it = cartelle.Voci.erase(it);
  }
  if (!vecchie.empty()) {
    auto mappa = Mappa(account);
    auto azioni = nucleo_.Archivio().Azioni().Tutte();
    // The folders under those that went holding mail the server does not have (no uid, or one
    // it never gave), read once before any of them is removed.
    std::set<std::string, std::less<>> soloLocali;
    std::vector<std::pair<uint32_t, uint32_t>> daServer;  // folder number, uid
    nucleo_.Archivio().Tabella().PerOgniFissi([&](const OMailFissi& r) {
      if (!std::any_of(vecchie.begin(), vecchie.end(),
                       [&](const std::string& v) { return VelAlberoCartelle::Dentro(r.Cartella, v); }))
        return;
      if (r.Uid == 0) soloLocali.emplace(r.Cartella);
      else daServer.emplace_back(r.NumeroCartella, r.Uid);
    });
    // Checked after the scan has ended, so that neither the uid map's lock nor a further table
    // lookup is taken inside its callback.
    for (const auto& [cartella, uid] : daServer)
      if (!mappa->Id(uid)) soloLocali.insert(nucleo_.Archivio().Tabella().Cartella(cartella));
    for (const auto& v : vecchie) {
      // A folder the server still lists lies there (or below): its copy is not ours to remove.
      if (std::any_of(esito.begin(), esito.end(),
                      [&](const CartellaLocale& c) { return VelAlberoCartelle::Dentro(c.Relativo, v); }))
        continue;
      auto dir = albero_.DirectoryDi(v);
      std::error_code ec;
      if (!dir || !fs::exists(*dir, ec)) continue;
      // Looks below `v` too: mail found only here in `a/Old/2020` keeps the whole of `a/Old`.
      bool soloQui = std::any_of(soloLocali.begin(), soloLocali.end(),
                                 [&](const std::string& c) { return VelAlberoCartelle::Dentro(c, v); });
      bool inCoda = std::any_of(azioni.begin(), azioni.end(),
                                [&](const OMailAzione& a) { return VelAlberoCartelle::Dentro(a.Cartella, v); });
      // Removal would lose the only copy of such mail or the folder a queued change names, so
      // either is enough to keep it. Its entry has already left the map or points to the new path;
      // once the map is saved, later runs do not weigh this folder again while it stays unmapped.
      if (soloQui || inCoda) {
        VelLog::Info(ind + ": cartella " + v + " non più sul server, lasciata in archivio (" +
                     (soloQui ? "contiene messaggi che il server non ha" : "ha modifiche in attesa") + ")");
        continue;
      }
      int32_t n = nucleo_.Archivio().EliminaCartella(v);
      // Added to, not set: the caller must start the count.
      if (tolti) *tolti += n;
      VelLog::Info(ind + ": cartella " + v + " non più sul server, tolta con " + std::to_string(n) + " messaggi");
    }
  }
  std::sort(esito.begin(), esito.end(), OrdineCartelle);
  return esito;
}

std::optional<VelMappeRemote::CartellaLocale> VelMappeRemote::Destinazione(
    const std::string& id, const std::vector<std::string>& caselle, const MappaRemota& mappa, const VelMailConUid& mail,
    const std::unordered_map<std::string, CartellaLocale>& perCasella, const std::vector<CartellaLocale>& ordine) {
  // A copy already archived in one of the message's mailboxes stays there, which spares a move.
  // Mail in both the inbox and Lavoro, archived in Lavoro, stays in Lavoro; new mail with the same
  // mailboxes goes to whichever `ordine` lists first.
  if (auto uid = mappa.Uid(id))
    if (const auto* r = mail.Trova(*uid))
      for (const auto& c : caselle)
        if (auto p = perCasella.find(c); p != perCasella.end() && p->second.Relativo == mail.Cartella(*r))
          return p->second;
  for (const auto& l : ordine)
    if (std::find(caselle.begin(), caselle.end(), l.Id) != caselle.end()) return l;
  return std::nullopt;
}

bool VelMappeRemote::AggiornaNota(const MappaRemota& mappa, VelMailConUid& mail, const std::string& id,
                                  const std::string& relativo, OMailFlags flag, OMailFlags maschera,
                                  const std::optional<std::vector<std::string>>& etichette) {
  auto uid = mappa.Uid(id);
  if (!uid) return false;
  const auto* voce = mail.Trova(*uid);
  if (!voce) return false;
  // `mail` knows only id and folder, as they were when it was filled; flags and labels come from
  // the record itself, which may have gone since.
  auto r = nucleo_.Archivio().Tabella().Trova(voce->Id);
  if (!r) return false;
  // The rest works on the record Sposta gives back, so an id or folder changed by the move reaches
  // the calls below.
  if (r->Cartella != relativo) r = nucleo_.Archivio().Sposta(r->Id, relativo, *uid);
  // Bits in `maschera` follow the server, the others stay as archived: with flag 001, mask 011 and
  // archived 110, only 100 is kept of the archived bits and the result is 101.
  OMailFlags nuovi = OMailFlags(uint32_t(flag) | (uint32_t(r->Flag) & ~uint32_t(maschera)));
  if (nuovi != r->Flag) {
    nucleo_.Archivio().ImpostaFlag(r->Id, nuovi);
    r->Flag = nuovi;
  }
  // No value means the caller says nothing about labels and the archived ones stay; an empty list
  // is a value and is compared like any other.
  if (etichette && !OMailStore::UgualiEtichette(OMailStore::Etichette(etichette), r->Etichette)) {
    nucleo_.Archivio().ImpostaEtichette(r->Id, etichette);
    r->Etichette = OMailStore::Etichette(etichette);
  }
  // Keeps the index in step, so that a later Destinazione with the same `mail` finds the message
  // in its new folder.
  mail.Metti(*uid, r->Id, r->Cartella);
  return true;
}

// Tells a failure of the server or the connection from other failures. The exception is rethrown
// to sort it by type, so `errore` must not be null. The types with an answer of their own are
// caught before OErrore, whose Genere decides.
bool VelMappeRemote::ErroreRemoto(const std::exception_ptr& errore, std::stop_token token) {
  try {
    std::rethrow_exception(errore);
  } catch (const OJmapException&) {
    return true;
  } catch (const OGraphException&) {
    return true;
  } catch (const oauth2::OOAuth2Exception&) {
    return true;
  } catch (const OperazioneAnnullata&) {
    // With the default token no stop can have been asked for, so a cancellation then counts as
    // remote.
    return !token.stop_requested();  // a request that ran out of time, not the caller's stop
  } catch (const OErrore& e) {
    return DiRete(e.Genere());
  } catch (...) {
    return false;
  }
}

std::string VelMappeRemote::SpiegaRemoto(const std::exception_ptr& errore, const VelAccount& account) const {
  const IVelAccountServer* s = protocolli_.Di(account);
  const std::string server = s ? s->Server(account) : account.ServerImap.value_or("");
  try {
    std::rethrow_exception(errore);
  } catch (const OGraphException& e) {
    // 401 and 403 mean a refused sign-in or access and get advice on signing in again; any other
    // status passes on the exception's text.
    if (e.Stato() == 401 || e.Stato() == 403)
      return OTranslate::T("MicrosoftRifiutaGraph",
                           "Microsoft ha rifiutato l'accesso alla casella: ripeti \"Accedi con Microsoft\". Per un "
                           "account di lavoro può darsi che l'amministratore non abbia ancora approvato Velmaris.");
    return Testi::F(Testi::ServerHaRisposto(), std::string(e.what()));
  } catch (const OJmapException& e) {
    if (e.Stato() == 401 || e.Stato() == 403) return Testi::UtentePasswordErrati();
    return Testi::F(Testi::ServerHaRisposto(), std::string(e.what()));
  } catch (const oauth2::OOAuth2Exception& e) {
    return oauth2::SpiegaOAuth(e.what());
  } catch (const OperazioneAnnullata&) {
    // A cancellation reads here as a server out of reach: there is no token to tell the caller's
    // own stop apart, so that has to be sorted out before this call.
    return Testi::F(OTranslate::T("ServerNonRaggiungibile", "Server {0} non raggiungibile."), server);
  } catch (const OErrore& e) {
    switch (e.Genere()) {
      case OGenereErrore::Http:
      case OGenereErrore::IO:
      case OGenereErrore::Chiusa:
        return Testi::F(OTranslate::T("ServerNonRaggiungibile", "Server {0} non raggiungibile."), server);
      case OGenereErrore::TempoScaduto: return OTranslate::T("ServerNonRisponde", "Il server non risponde.");
      case OGenereErrore::Tls: return Spiega(errore, account, std::nullopt);
      default: return e.what();
    }
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "errore sconosciuto";
  }
}

uint32_t VelMappeRemote::BozzaRemota(const VelAccount& account, const std::function<std::optional<std::string>()>& crea,
                                     std::stop_token token) {
  try {
    auto id = crea();
    if (!id) return 0;
    auto mappa = Mappa(account);
    uint32_t uid = mappa->Nuovo(*id);
    // Saved before the uid is handed out: after a restart the draft's id must still lead to the
    // same uid.
    mappa->Salva();
    return uid;
  } catch (const std::exception& x) {
    // Only a remote failure ends as a draft kept locally. The caller's stop and other failures go
    // on to the caller, with their original type through the bare throw.
    if (!ErroreRemoto(std::current_exception(), token)) throw;
    VelLog::Info(account.Indirizzo.value_or("") + ": bozza salvata solo in locale (" + NomeTipo(x) + ")");
    return 0;
  }
}

void VelMappeRemote::Sincronizzata(const VelAccount& account, int32_t nuovi) {
  std::string esito = nuovi > 0
                          ? OTranslate::P("MessaggiNuovi", nuovi, "{0:N0} messaggio nuovo", "{0:N0} messaggi nuovi")
                          : OTranslate::T("NessunMessaggioNuovo", "nessun messaggio nuovo");
  nucleo_.Notifica(account.Indirizzo.value_or("") + ": " + esito);
  stato_.SegnaProblema(account, std::nullopt);
  // Raised with `nuovi` at 0 as well: folders, flags and labels may have changed without a new
  // message.
  nucleo_.PostaCambiata.Solleva();
}

}  // namespace vel
