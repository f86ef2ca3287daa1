// JMAP accounts: the session, the synchronisation of the whole account (changes since the saved
// state, or a full listing), the account check, sending and drafts kept on the server.
#include "engine/account/VelAccountJmap.h"

#include <filesystem>
#include <unordered_set>

#include "core/OAnnullamento.h"
#include "core/OAtomicFile.h"
#include "core/OFile.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUrl.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/account/VelAzioniRemote.h"
#include "engine/account/VelConnessioni.h"
#include "engine/account/VelMappaRemota.h"
#include "engine/account/VelMappeRemote.h"
#include "engine/account/VelStatoAccount.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "protocols/jmap/OJmapException.h"
#include "protocols/net/ONetException.h"
#include "protocols/smtp/OSmtpClient.h"

namespace vel {
namespace fs = std::filesystem;

namespace {

// An account with no address gives an empty string, so the log lines and archive paths built from
// it still work.
std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }

// Goes to AggiornaNota together with the flags read from the keywords. 55 is 32+16+4+2+1, so the
// bit of value 8 stays outside the mask.
constexpr OMailFlags kMascheraJmap = OMailFlags(55);

// The host the session address names, for the account's certificate check.
std::string HostDi(const std::string& server) {
  std::string url = OJmapClient::UrlSessione(server);
  auto inizio = url.find("://");
  inizio = inizio == std::string::npos ? 0 : inizio + 3;
  auto fine = url.find_first_of(":/?#", inizio);
  // In a bracketed host the first colon found belongs to the host itself, so the end moves just
  // past the closing bracket. With "[a:b]:443" the search stops at the colon after a, the end
  // shifts behind "]", the cut gives "[a:b]" and the brackets are then stripped, leaving "a:b".
  if (fine != std::string::npos && url[fine] == ':' && url[inizio] == '[') fine = url.find(']', inizio) + 1;
  std::string host = url.substr(inizio, fine == std::string::npos ? std::string::npos : fine - inizio);
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

std::string StatoElenco() { return OTranslate::T("StatoElencoCartelle", "elenco delle cartelle..."); }

}  // namespace

using MappaRemota = VelMappeRemote::MappaRemota;
using CartelleRemote = VelMappeRemote::CartelleRemote;
using CartellaRemota = VelMappeRemote::CartellaRemota;
using CartellaLocale = VelMappeRemote::CartellaLocale;

// The collaborators are kept as references and not owned, so they must outlive this object.
VelAccountJmap::VelAccountJmap(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelAlberoCartelle& albero,
                               VelMappeRemote& mappe, VelAzioniRemote& azioni, VelStatoAccount& stato)
    : VelAccountRemoto(azioni),
      nucleo_(nucleo),
      connessioni_(connessioni),
      albero_(albero),
      mappe_(mappe),
      stato_(stato) {}

// Named after the account's Id and not its address, so a changed address keeps its saved state.
// The content is the state string the server returned at the end of the last complete
// synchronisation, or blank after a listing cut short.
std::string VelAccountJmap::FileStatoJmap(const VelAccount& account) const {
  return (fs::path(nucleo_.Archivio().Radice()) / ".omail" / ("jmap-" + account.Id.value_or("") + ".stato")).string();
}

// Splits a message's keywords into flags and labels. Names are matched without regard to case; an
// unknown keyword beginning with "$" is dropped, as is an empty one, and the rest become labels.
// So "$Seen", "lavoro" and "$other" give the flag Letto and the single label "lavoro".
std::pair<std::vector<std::string>, OMailFlags> VelAccountJmap::DaParoleChiave(const std::vector<std::string>& parole) {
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

std::unique_ptr<VelAccountJmap::SessioneJmap> VelAccountJmap::NuovoJmapAsync(const VelAccount& account,
                                                                             const std::string& segreto,
                                                                             std::stop_token token) {
  // Lives on the heap because Client is built from the Http member beside it, and ownership can
  // pass to the caller without either of them moving.
  auto s = std::make_unique<SessioneJmap>();
  const std::string server = account.ServerImap.value_or("");
  s->Http.TempoLimite = std::chrono::seconds(100);
  s->Http.MaxRedirect = 5;
  // Certificate check, timeout and redirect limit must be in place before ConnettiAsync, which
  // makes the first requests. If that call throws, the half-built session is freed with the
  // pointer.
  s->Http.Convalida = connessioni_.Convalida(account, HostDi(server));
  s->Client.ConnettiAsync(server, account.Utente.value_or(""), segreto, token);
  return s;
}

// Returns nothing when the account works and the explanation for the user when it doesn't. Errors
// that ErroreRemoto does not count as remote are thrown on to the caller.
std::optional<std::string> VelAccountJmap::VerificaJmapAsync(const VelAccount& account, const std::string& segreto,
                                                             std::stop_token token) {
  try {
    auto s = NuovoJmapAsync(account, segreto, token);
    // Listing the mailboxes proves that the account's data can be read, beyond the session being
    // opened. Missing permission to send is only logged and does not fail the check.
    auto caselle = s->Client.CaselleAsync(token);
    VelLog::Info("verifica JMAP di " + I(account) + " riuscita (" + std::to_string(caselle.size()) + " caselle" +
                 (s->Client.PuoInviare ? "" : ", senza invio") + ")");
    return std::nullopt;
  } catch (const std::exception&) {
    auto e = std::current_exception();
    if (!VelMappeRemote::ErroreRemoto(e, token)) throw;
    std::string testo = mappe_.SpiegaRemoto(e, account);
    VelLog::Info("verifica JMAP di " + I(account) + " (" + account.ServerImap.value_or("") +
                 ") non riuscita: " + testo);
    return testo;
  }
}

void VelAccountJmap::SincronizzaJmapAsync(const VelAccount& account, const std::string& segreto,
                                          std::stop_token token) {
  const std::string ind = I(account);
  // Taken before the try, like the counter below, because the catch block saves the map and reads
  // the count of what was stored before the failure.
  auto mappa = mappe_.Mappa(account);
  int32_t nuovi = 0;
  try {
    nucleo_.Notifica(ind + ": connessione...");
    // The session belongs to remota, so client is valid only while remota lives. The same object
    // carries out the queued changes and serves the reads that follow, over one session.
    Remota remota(NuovoJmapAsync(account, segreto, token));
    OJmapClient& client = remota.Client();
    {
      // Queued local changes go to the server before anything is read from it, so that the listing
      // below already reflects them. The folder lock is released at the end of the block and taken
      // again for the alignment, leaving the mailbox request outside it.
      auto blocco = mappe_.BloccoCartelle(account);
      auto cartelle = mappe_.Cartelle(account);
      int32_t n = azioni_.AzioniRemoteAsync(account, remota, *mappa, cartelle, token);
      if (n > 0) VelLog::Info(ind + ": " + std::to_string(n) + " modifiche portate su JMAP");
    }

    nucleo_.Notifica(ind + ": " + StatoElenco());
    std::vector<CartellaRemota> remote;
    bool inArrivo = false;
    for (auto& c : client.CaselleAsync(token)) {
      // The use is worked out before the fields of c are moved away. A mailbox without a role has
      // no use, and comparing it with the inbox gives false.
      auto uso = c.Ruolo ? VelMappeRemote::UsoJmap(*c.Ruolo) : std::nullopt;
      inArrivo = inArrivo || uso == "\\Inbox";
      remote.push_back({std::move(c.Id), std::move(c.Nome), std::move(c.PadreId), std::move(uso)});
    }
    // Without the inbox the list cannot be the whole account: nothing local is removed on it.
    if (!inArrivo) throw OJmapException("l'elenco delle caselle non ha la Posta in arrivo");
    std::vector<CartellaLocale> locali;
    int32_t tolti = 0;
    {
      auto blocco = mappe_.BloccoCartelle(account);
      auto cartelle = mappe_.Cartelle(account);
      // Pairs the server's mailboxes with local folders and counts in tolti the local ones taken
      // away; that count alone is enough to force the full listing below.
      locali = mappe_.AllineaCartelle(account, remote, cartelle, &tolti);
      cartelle.Salva();
    }

    std::string stato;
    if (auto t = OFile::LeggiSeEsiste(FileStatoJmap(account))) stato = std::string(testo::Trim(*t));
    // Mail of a folder renamed or moved on the server is not among the changes: a full listing
    // brings back what went with its old local copy.
    bool completo = stato.empty() || tolti > 0;
    std::vector<OJmapEmail> daFare;
    std::vector<std::string> eliminate;
    std::string nuovoStato;
    if (!completo) {
      try {
        auto m = client.ModificheAsync(stato, token);
        daFare = std::move(m.Cambiate);
        eliminate = std::move(m.Eliminate);
        nuovoStato = std::move(m.Stato);
      } catch (const OJmapException& e) {
        // Only this error type has a fallback. The three results are assigned after the call has
        // succeeded, so they are still empty when the full listing takes over.
        if (e.Tipo() != "cannotCalculateChanges") throw;
        VelLog::Info(ind + ": il server non calcola le modifiche dallo stato salvato, elenco completo");
        completo = true;
      }
    }
    // Stays true on the path of the changes, so their new state is saved at the end; TuttiAsync
    // can set it to false.
    bool intero = true;  // the full listing reached the server's total
    if (completo) {
      nucleo_.Notifica(ind + ": " + StatoElenco());
      auto [tutti, st] = client.TuttiAsync(token, &intero);
      daFare = std::move(tutti);
      nuovoStato = std::move(st);
    }

    auto mail = mappe_.MailPerUid(account);
    std::unordered_map<std::string, CartellaLocale> perCasella;
    // Indexes the folders by mailbox id for Destinazione; if an id came twice, the first folder
    // would stay.
    for (const auto& l : locali) perCasella.emplace(l.Id, l);
    std::unordered_set<std::string> elencati;
    const std::string totale = std::to_string(daFare.size());
    int32_t fatti = 0;
    for (const auto& email : daFare) {
      if (token.stop_requested()) throw OperazioneAnnullata();
      if (!MappaRemota::Registrabile(email.Id)) {
        VelLog::Info(ind + ": messaggio JMAP con un identificativo non registrabile, saltato");
        continue;
      }
      // Recorded before the destination is looked up: a message whose mailboxes lead to no local
      // folder still exists on the server and must not count as deleted after a full listing.
      elencati.insert(email.Id);
      auto dest = VelMappeRemote::Destinazione(email.Id, email.Caselle, *mappa, mail, perCasella, locali);
      if (!dest) continue;
      auto [etichette, flag] = DaParoleChiave(email.ParoleChiave);
      // A true result means the message is already held here, so its body is not downloaded again.
      if (mappe_.AggiornaNota(*mappa, mail, email.Id, dest->Relativo, flag, kMascheraJmap, etichette)) continue;
      std::string messaggio = client.ScaricaAsync(email.BlobId, token);
      // The map gives the server's id a local uid, the archive stores the message under it, and
      // the mail index learns of it, so the three must agree on the same number.
      uint32_t uid = mappa->Nuovo(email.Id);
      auto r = nucleo_.Archivio().Salva(ind, dest->Livelli, messaggio, uid, flag, true, etichette);
      mail.Metti(uid, r.Id, r.Cartella);
      ++nuovi;
      ++fatti;
      // Saving at each twentieth new message means that a process stopped abruptly forgets only
      // the pairings made since the last multiple of 20. The event lets listeners follow a long
      // download.
      if (nuovi % 20 == 0) {
        mappa->Salva();
        nucleo_.PostaCambiata.Solleva();
      }
      // The first number counts downloads, the second all listed messages: with 100 listed and 90
      // already held, the last notice reads 10/100.
      nucleo_.Notifica(ind + ": " + dest->Livelli.back() + " " + std::to_string(fatti) + "/" + totale);
    }
    if (completo && !intero)
      VelLog::Info(ind + ": elenco completo più corto del totale del server, nessun messaggio tolto");
    // A full listing names no deletions, so they are derived: mail whose uid has a server id
    // absent from the listing is gone there. Mail without a server id in the map is left alone. A
    // listing cut short proves nothing about absent messages, hence the check on intero.
    if (completo && intero)
      for (const auto& [uid, voce] : mail.Voci())
        if (auto id = mappa->Id(uid); id && !elencati.count(*id)) eliminate.push_back(*id);
    for (const auto& id : eliminate) {
      auto uid = mappa->Uid(id);
      // The server may report deletions of messages that were never stored here, which have no
      // uid.
      if (!uid) continue;
      // The message may already be missing locally; its pairing is still dropped from the map.
      if (const auto* voce = mail.Trova(*uid)) nucleo_.Archivio().RimuoviMail(voce->Id);
      mappa->Togli(*uid);
    }
    // The map is saved before the state. If the run ended between the two, the old state would
    // make the server repeat the same changes; in the reverse order the new state could skip
    // messages whose pairings were lost.
    mappa->Salva();
    // After a listing cut short no state: the next run lists everything again.
    OAtomicFile::ScriviTesto(FileStatoJmap(account), intero ? nuovoStato : std::string(), true);
    mappe_.Sincronizzata(account, nuovi);
  } catch (const std::exception&) {
    auto e = std::current_exception();
    if (!VelMappeRemote::ErroreRemoto(e, token)) throw;
    // Messages stored before the failure keep their pairings, while the state file is left as it
    // was, so the next run starts from the same state and finds them already known.
    mappa->Salva();
    // Announces the messages stored since the last multiple of 20, which no event has covered yet.
    if (nuovi > 0) nucleo_.PostaCambiata.Solleva();
    std::string spiegazione = mappe_.SpiegaRemoto(e, account);
    nucleo_.Notifica(ind + ": " + spiegazione);
    stato_.SegnaProblema(account, spiegazione);
  }
}

std::optional<std::string> VelAccountJmap::CasellaJmapAsync(const VelAccount& account, OJmapClient& client,
                                                            const std::string& uso, std::stop_token token) {
  const std::string radice = nucleo_.Archivio().Cartella(I(account), {});
  const auto speciali = albero_.CartelleSpecialiDi(radice);  // kept: Trova points into it
  // A chosen folder that the map does not pair with a mailbox falls through to the search by role.
  // An empty result means that neither way found one.
  if (const std::string* chiave = speciali.Trova(uso))
    if (auto id = mappe_.Cartelle(account).IdDi(*chiave)) return id;
  for (const auto& c : client.CaselleAsync(token))
    if (c.Ruolo && VelMappeRemote::UsoJmap(*c.Ruolo) == uso) return c.Id;
  return std::nullopt;
}

void VelAccountJmap::SpedisciJmapAsync(const VelAccount& account, const std::string& segreto,
                                       const std::string& mittente, const std::vector<std::string>& destinatari,
                                       std::string_view messaggio, std::stop_token token) {
  try {
    auto s = NuovoJmapAsync(account, segreto, token);
    auto inviata = CasellaJmapAsync(account, s->Client, "\\Sent", token);
    // Sending needs a mailbox for the sent message, so without one nothing is submitted.
    if (!inviata) throw OSmtpException(Testi::NessunaCartellaInviataJmap(), 554);
    s->Client.InviaAsync(messaggio, mittente, destinatari, *inviata, token);
  } catch (const OJmapException& e) {
    // The type is tested before the HTTP status: a typed error with status 403 becomes 554, and
    // only an untyped one becomes 535. What remains is reported as a network error with the
    // original nested inside. Exceptions of other kinds pass through unchanged.
    if (e.Tipo()) throw OSmtpException(e.what(), 554);
    if (e.Stato() == 401 || e.Stato() == 403) throw OSmtpException(Testi::UtentePasswordErrati(), 535);
    std::throw_with_nested(ONetException(OGenereErrore::IO, e.what()));
  }
}

// The session is opened inside the callback, so no connection is made unless BozzaRemota calls it.
// The callback captures by reference and must not be kept beyond this call.
uint32_t VelAccountJmap::BozzaJmapAsync(const VelAccount& account, const std::string& segreto,
                                        std::string_view messaggio, std::stop_token token) {
  return mappe_.BozzaRemota(
      account,
      [&]() -> std::optional<std::string> {
        auto s = NuovoJmapAsync(account, segreto, token);
        auto bozze = CasellaJmapAsync(account, s->Client, "\\Drafts", token);
        if (!bozze) return std::nullopt;
        // Marked as read as well as draft, so the user's own draft does not show up as unread
        // mail.
        return s->Client.ImportaAsync(messaggio, *bozze, {"$draft", "$seen"}, token);
      },
      token);
}

std::unique_ptr<VelAzioniRemote::IPostaRemota> VelAccountJmap::RemotaAsync(const VelAccount& account,
                                                                           const std::string& segreto,
                                                                           std::stop_token token) {
  return std::make_unique<Remota>(NuovoJmapAsync(account, segreto, token));
}

// The folder argument is ignored: a JMAP run covers the whole account.
void VelAccountJmap::SincronizzaAsync(const VelAccount& account, const std::string& segreto,
                                      const std::optional<std::string>&, std::stop_token token) {
  SincronizzaJmapAsync(account, segreto, token);
}

std::optional<std::string> VelAccountJmap::VerificaAsync(const VelAccount& account, const std::string& segreto,
                                                         std::stop_token token) {
  return VerificaJmapAsync(account, segreto, token);
}

uint32_t VelAccountJmap::BozzaAsync(const VelAccount& account, const std::string& segreto, std::string_view byte,
                                    const CartellaBozze& bozze, std::stop_token token) {
  // A draft kept only locally opens no session and returns 0, the value for a draft without a
  // remote uid.
  return bozze.SoloLocale ? 0 : BozzaJmapAsync(account, segreto, byte, token);
}

void VelAccountJmap::SpedisciAsync(const VelAccount& account, const std::string& segreto, const std::string& mittente,
                                   const std::vector<std::string>& destinatari, std::string_view byte,
                                   std::stop_token token) {
  SpedisciJmapAsync(account, segreto, mittente, destinatari, byte, token);
}

// Sends one request for each keyword whose bit is in the mask, setting or removing it according to
// imposta. A mask of Letto and Risposto makes two calls, "$seen" then "$answered"; if the second
// throws, the first stays applied. Bits without a keyword in the table are passed over.
void VelAccountJmap::Remota::SegnaAsync(const std::string& id, OMailFlags maschera, bool imposta,
                                        std::stop_token token) {
  for (const auto& k : kParoleChiave)
    if (uint32_t(maschera) & uint32_t(k.Bit)) sessione_->Client.ParolaChiaveAsync(id, k.Parola, imposta, token);
}

std::string VelAccountJmap::Remota::SpostaAsync(const std::string& id, const std::string& cartella,
                                                std::stop_token token) {
  sessione_->Client.SpostaAsync(id, cartella, token);
  // A JMAP message keeps its id when its mailboxes change, so the caller's pairing stays valid.
  return id;
}

void VelAccountJmap::Remota::EliminaAsync(const std::string& id, std::stop_token token) {
  sessione_->Client.EliminaAsync(id, token);
}

// A label travels as a plain keyword, the form DaParoleChiave reads back. Each call changes one
// keyword, so the list of current labels is not needed.
void VelAccountJmap::Remota::EtichettaAsync(const std::string& id, const std::string& etichetta, bool aggiungi,
                                            const std::vector<std::string>&, std::stop_token token) {
  sessione_->Client.ParolaChiaveAsync(id, etichetta, aggiungi, token);
}

std::string VelAccountJmap::Remota::CreaCartellaAsync(const std::optional<std::string>& padre, const std::string& nome,
                                                      std::stop_token token) {
  return sessione_->Client.CreaCasellaAsync(padre, nome, token);
}

void VelAccountJmap::Remota::RinominaCartellaAsync(const std::string& id, const std::string& nome,
                                                   std::stop_token token) {
  sessione_->Client.RinominaCasellaAsync(id, nome, token);
}

void VelAccountJmap::Remota::EliminaCartellaAsync(const std::string& id, std::stop_token token) {
  sessione_->Client.EliminaCasellaAsync(id, token);
}

// Tells whether the server answered with a typed JMAP error, as opposed to a network failure or an
// untyped error, which give false. The exception is rethrown here just to inspect its class, so
// the pointer must not be null.
bool VelAccountJmap::Remota::Scartata(const std::exception_ptr& errore) const {
  try {
    std::rethrow_exception(errore);
  } catch (const OJmapException& e) {
    return e.Tipo().has_value();
  } catch (...) {
    return false;
  }
}

}  // namespace vel
