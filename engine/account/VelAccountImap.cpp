// One IMAP account against its server. Failures of the link, the server or the sign-in become
// the account's problem (or the sentence returned); cancellation and program faults go on.
#include "engine/account/VelAccountImap.h"

#include <filesystem>
#include <stdexcept>

#include "core/OAnnullamento.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/account/VelAccountImapScarico.h"
#include "engine/account/VelConnessioni.h"
#include "engine/account/VelStatoAccount.h"
#include "engine/account/VelTempiGiro.h"
#include "engine/comune/VelComune.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelEtichettePosta.h"
#include "mailstore/archive/OFolderName.h"
#include "protocols/imap/OImapException.h"
#include "protocols/imap/sync/OImapSync.h"

namespace vel {

namespace {
std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }
std::string S(const StringaN& s) { return s.value_or(""); }
std::vector<uint8_t> Byte(std::string_view s) { return {s.begin(), s.end()}; }

// The failures that end one account's synchronisation and leave the others alone.
bool DiAccount(const std::exception_ptr& e) { return VelAccountImap::ScaricoAccount::Rete(e); }

// Logs the changes the server refuses while MandaAzioniAsync pushes the queue; SincronizzaAsync
// routes the same event to its progress object instead. It keeps its own copy of the address, so
// the handler that captures it by value leans on nothing in the caller.
struct AzioniScartate {
  std::string Indirizzo;
  void Registra(const std::string& motivo) const {
    VelLog::Info(Indirizzo + ": azione scartata dal server: " + motivo);
  }
};
}  // namespace

VelAccountImap::VelAccountImap(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelStatoAccount& stato,
                               VelSincronizzazione& sincronizzazione, VelAlberoCartelle& albero,
                               VelEtichettePosta& etichette, Opzioni opzioni)
    : nucleo_(nucleo),
      connessioni_(connessioni),
      stato_(stato),
      sincronizzazione_(sincronizzazione),
      albero_(albero),
      etichette_(etichette),
      opzioni_(opzioni) {}

// Pushes the queued changes, settles which folders to open, then hands them to ScaricoAccount with
// this connection as its first worker. A failure that DiAccount recognises is recorded on the
// account and ends only this call; anything else is rethrown after the connection is closed.
void VelAccountImap::SincronizzaAsync(const VelAccount& account, const std::string& segreto,
                                      const std::optional<std::string>& cartella, std::stop_token token) {
  const std::string ind = I(account);
  auto client = connessioni_.NuovoClient(account);
  // Declared after `client`, so it is destroyed first and closes a connection that still exists,
  // on a normal return as well as when an exception leaves the method.
  struct Chiusura {
    OImapClient& c;
    ~Chiusura() { c.Chiudi(); }
  } chiusura{*client};
  VelSincronizzazione::TempiGiro tempi(sincronizzazione_, ind);
  try {
    nucleo_.Notifica(ind + ": connessione...");
    client->ConnettiAsync(account.ServerImap.value_or(""), uint16_t(account.PortaImap), account.Sicurezza, token);
    connessioni_.AutenticaAsync(*client, account, segreto, token);
    tempi.Fine("accesso");
    auto sync = NuovaSync(account, *client);
    {
      // The label transfer works on a copy, so nothing it sets on the account reaches the caller's
      // const object.
      VelAccount copia = account;
      etichette_.PortaEtichetteSuGmail(copia, *client);
    }
    if (stato_.HaAzioni(account)) {
      stato_.SegnaAzioni(account);
      int32_t n = sync->ApplicaAzioniAsync(token);
      if (n > 0) {
        stato_.SegnaAzioni(account);
        VelLog::Info(ind + ": " + std::to_string(n) + " modifiche portate sul server");
      }
    }
    tempi.Fine("modifiche");
    // A remembered list spares the server a LIST on each cycle. The price is that every change of
    // folders must drop it: SulServerAsync does so after an operation, and the failure path below
    // does too.
    auto elenco = stato_.ElencoRecente(account);
    if (elenco) {
      tempi.Fine("elenco in memoria");
    } else {
      nucleo_.Notifica(ind + ": " + OTranslate::T("StatoElencoCartelle", "elenco delle cartelle..."));
      elenco = client->ElencaAsync(token);
      stato_.RicordaElenco(account, *elenco);
      tempi.Fine("elenco");
    }
    std::vector<OImapCartella> selezionabili;
    for (const auto& f : *elenco) {
      // Virtual folders are never downloaded, since their messages also live in other folders and
      // would be stored twice. A copy left on disk is removed here, and listeners are told only if
      // some mail really went.
      if (Virtuale(f)) {
        if (TogliCopiaLocale(account, f)) nucleo_.PostaCambiata.Solleva();
        continue;
      }
      if (!f.Selezionabile()) continue;
      if (cartella && !OImapClient::StessaCartella(f.Nome, *cartella)) continue;
      selezionabili.push_back(f);
    }
    std::vector<OImapCartella> scelte = selezionabili;
    // A full cycle asks the server which folders need opening: with 40 selectable and 6 chosen,
    // the log reports 34 still out of 40. A request for one folder skips the question and always
    // opens it. If its name matches nothing, `scelte` is empty and the download ends at once
    // without error.
    if (!cartella) {
      scelte = sync->CartelleDaSincronizzareAsync(selezionabili, token);
      if (scelte.size() < selezionabili.size())
        VelLog::Info(ind + ": " + std::to_string(selezionabili.size() - scelte.size()) + " cartelle ferme su " +
                     std::to_string(selezionabili.size()) + ", non aperte");
      tempi.Fine("stato");
    }
    // The limit counts the main connection too: with ConnessioniMassime at 4, at most three more
    // are opened beside this one.
    ScaricoAccount scarico(*this, account, segreto,
                           client->Gmail() ? opzioni_.ConnessioniGmail : opzioni_.ConnessioniMassime, token);
    scarico.EseguiAsync(*sync.Sync, scelte);
    int32_t nuovi = scarico.Nuovi();
    tempi.Fine("cartelle (" + std::to_string(scelte.size()) + ")");
    // Takes all the selectable folders, not just those opened, and runs only after a full cycle,
    // because a single-folder request says nothing about the others. A failed download throws
    // before reaching it.
    if (!cartella) sync->ConcludiGiro(selezionabili);
    // All mail is stored by now, so a link that falls during the logout must not turn a finished
    // cycle into an account problem.
    try {
      client->LogoutAsync(token);
    } catch (...) {
      if (!DiAccount(std::current_exception())) throw;
    }
    tempi.Fine("chiusura");
    tempi.Scrivi(std::nullopt);
    std::string esito = nuovi > 0
                            ? OTranslate::P("MessaggiNuovi", nuovi, "{0:N0} messaggio nuovo", "{0:N0} messaggi nuovi")
                            : OTranslate::T("NessunMessaggioNuovo", "nessun messaggio nuovo");
    nucleo_.Notifica(ind + ": " + esito);
    stato_.SegnaProblema(account, std::nullopt);
    nucleo_.PostaCambiata.Solleva();
  } catch (const std::exception& x) {
    auto e = std::current_exception();
    if (!DiAccount(e)) throw;
    std::string spiegazione = Spiega(e, account, connessioni_.CertificatoRifiutato(account));
    nucleo_.Notifica(ind + ": " + spiegazione);
    stato_.SegnaProblema(account, spiegazione);
    // After a failure the remembered list is not relied on; the next cycle asks the server again.
    stato_.DimenticaElenco(account);
    tempi.Scrivi(NomeTipo(x));
    // The failed account's share leaves the common progress, or the bar would wait for work nobody
    // will do. If what remains is unfinished, say 30 of 80, that is shown; at 80 of 80 or 0 of 0
    // the progress is reset to zero.
    auto [fatti, totale] = sincronizzazione_.AvanzamentoGiro().TogliAccount(account.Id.value_or(""));
    if (fatti < totale && totale > 0) nucleo_.Avanzamento.Solleva(VelAvanzamento{ind, fatti, totale});
    else nucleo_.Avanzamento.Solleva(VelAvanzamento{Testi::Ricevi(), 0, 0});
  }
}

// Looks for the special-use attributes of folders that are views over messages kept elsewhere.
// Attribute names are compared without regard to case, and one match is enough.
bool VelAccountImap::Virtuale(const OImapCartella& cartella) {
  for (const auto& a : cartella.Attributi)
    if (testo::UgualeIgnoraCase(a, "\\All") || testo::UgualeIgnoraCase(a, "\\Important") ||
        testo::UgualeIgnoraCase(a, "\\Flagged"))
      return true;
  return false;
}

// Removes the mirrored mail of a virtual folder, then its directory if nothing worth keeping is
// left in it. The result tells only whether mail was removed: deleting an empty directory still
// returns false.
bool VelAccountImap::TogliCopiaLocale(const VelAccount& account, const OImapCartella& cartella) {
  std::string dir = nucleo_.Archivio().Cartella(I(account), cartella.Livelli());
  std::string radice = OFolderName::ToFs(I(account));
  bool tolti = false;
  // The ids are gathered first and removed afterwards, so the table is not changed while
  // PerOgniFissi is walking it.
  std::vector<int32_t> copie;
  nucleo_.Archivio().Tabella().PerOgniFissi(dir, [&](const OMailFissi& r) {
    // Only mirrored copies: mail never pushed (no uid yet) stays.
    if (r.Uid != 0) copie.push_back(r.Id);
  });
  for (int32_t id : copie) {
    nucleo_.Archivio().RimuoviMail(id);
    tolti = true;
  }
  // A queued action that still names this directory keeps it on disk, even when the directory
  // holds no mail.
  bool inCoda = false;
  for (const auto& a : nucleo_.Archivio().Azioni().Tutte())
    if (a.Cartella == dir) inCoda = true;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = nucleo_.Archivio().PercorsoAssoluto(dir);
  bool figli = false, mail = false;
  for (const auto& e : fs::directory_iterator(p, ec)) {
    if (e.is_directory(ec)) figli = true;
    else if (OMailStore::IdDaNome(e.path().filename().string())) mail = true;
  }
  // All three conditions count. A folder with one unpushed message keeps its directory, because
  // that message's file sets `mail`; a folder left with only its state file loses the directory
  // and that file with it.
  if (!figli && !mail && !inCoda) fs::remove_all(p, ec);
  return tolti;
}

// Builds the synchroniser for one connection; ScaricoAccount calls it again for each extra one, so
// each has its own progress object. In SyncAccount the subscriptions are declared after `Sync` and
// thus destroyed before it, which keeps them from outliving the events they hang on.
VelAccountImap::SyncAccount VelAccountImap::NuovaSync(const VelAccount& account, OImapClient& client) {
  SyncAccount s{std::make_unique<OImapSync>(client, nucleo_.Archivio(), I(account)),
                std::make_shared<VelSincronizzazione::AvanzamentoCartella>(sincronizzazione_, account),
                {},
                {}};
  // The handler captures the shared pointer and not `s`, which is a local about to be returned;
  // the progress object lives as long as a handler can call it.
  s.Progresso =
      s.Sync->Avanzamento.Iscrivi([a = s.Avanzamento](const std::string& cartella, int32_t fatti, int32_t totale) {
        a->Aggiorna(cartella, fatti, totale);
      });
  s.Scartate =
      s.Sync->AzioneScartata.Iscrivi([a = s.Avanzamento](const std::string& motivo) { a->AzioneScartata(motivo); });
  etichette_.EtichetteGmail(*s.Sync);
  return s;
}

// Tries the whole path a cycle needs (connect, sign in, list the folders, log out), so a wrong
// setting shows up at whichever step it breaks. An empty result means the account works; otherwise
// the sentence is for the user.
std::optional<std::string> VelAccountImap::VerificaAsync(const VelAccount& account, const std::string& segreto,
                                                         std::stop_token token) {
  auto client = connessioni_.NuovoClient(account);
  try {
    client->ConnettiAsync(S(account.ServerImap), uint16_t(account.PortaImap), account.Sicurezza, token);
    connessioni_.AutenticaAsync(*client, account, segreto, token);
    client->ElencaAsync(token);
    client->LogoutAsync(token);
    client->Chiudi();
    return std::nullopt;
  } catch (const std::exception& e) {
    client->Chiudi();
    // Rethrown only when the failure is not one of the network and its kind is cancellation or
    // unexpected. Every other kind becomes a sentence, which is wider than in the methods below,
    // where GuastoDiRete alone admits a failure.
    auto genere = GenereDi(e);
    // A refused or failed token refresh is an answer for the user too.
    if (!GuastoDiRete(std::current_exception()) &&
        (genere == OGenereErrore::Annullato || genere == OGenereErrore::Imprevisto))
      throw;
    std::string testo = Spiega(std::current_exception(), account, connessioni_.CertificatoRifiutato(account));
    VelLog::Info("verifica di " + I(account) + " (" + S(account.ServerImap) + ":" + std::to_string(account.PortaImap) +
                 ") non riuscita: " + testo);
    return testo;
  }
}

// Pushes the queue outside a cycle. An unreachable server is only logged and does not mark the
// account with a problem, since the push is a side job.
void VelAccountImap::MandaAzioniAsync(const VelAccount& account, const std::string& segreto, std::stop_token token) {
  const std::string ind = I(account);
  try {
    int32_t n = 0;
    SessioneAsync(
        account, segreto,
        [&](OImapClient& client) {
          OImapSync sync(client, nucleo_.Archivio(), ind);
          AzioniScartate scartate{ind};
          auto iscrizione = sync.AzioneScartata.Iscrivi([scartate](const std::string& m) { scartate.Registra(m); });
          stato_.SegnaAzioni(account);
          n = sync.ApplicaAzioniAsync(token);
          stato_.SegnaAzioni(account);
        },
        token);
    if (n > 0) VelLog::Info(ind + ": " + std::to_string(n) + " modifiche portate sul server");
  } catch (...) {
    auto e = std::current_exception();
    // Cancellation is tested first, so it goes on to the caller whatever GuastoDiRete says of it.
    if (GenereDi(e) == OGenereErrore::Annullato || !GuastoDiRete(e)) throw;
    VelLog::Info(ind + ": modifiche in attesa, server non raggiungibile ora (" + NomeGuasto(e) + ")");
  }
}

uint32_t VelAccountImap::BozzaAsync(const VelAccount& account, const std::string& segreto, std::string_view byte,
                                    const CartellaBozze& bozze, std::stop_token token) {
  // Zero stands for "no copy on the server": IMAP uids start at 1, so it can't be mistaken for a
  // real one. It is returned both here, with no drafts folder known, and after a network failure.
  if (!bozze.NomeServer) return 0;
  try {
    uint32_t uid = 0;
    SessioneAsync(
        account, segreto,
        [&](OImapClient& client) {
          uid = client.AggiungiMessaggioAsync(*bozze.NomeServer, Byte(byte), OMailFlags::Letto | OMailFlags::Bozza,
                                              token);
        },
        token);
    return uid;
  } catch (const std::exception&) {
    auto e = std::current_exception();
    if (!GuastoDiRete(e)) throw;
    VelLog::Info(I(account) + ": bozza salvata solo in locale (" + NomeGuasto(e) + ")");
    return 0;
  }
}

// Makes sure the sent message is in the server's folder once, and returns its uid, or 0 if the
// network failed. With a Message-ID it looks before appending, because a server may have filed the
// copy itself or an earlier attempt may have succeeded.
uint32_t VelAccountImap::CopiaInviataAsync(const VelAccount& account, const std::string& segreto,
                                           const std::string& nomeServer, const std::string& byte,
                                           const std::optional<std::string>& messageId, std::stop_token token) {
  try {
    uint32_t uid = 0;
    SessioneAsync(
        account, segreto,
        [&](OImapClient& client) {
          std::vector<uint32_t> presenti;
          if (messageId) {
            client.SelezionaAsync(nomeServer, true, token);
            // `messageId` comes without angle brackets, which are added here: a@b is searched as
            // <a@b>. If the search finds uids 12 and 15, the last, 15, is returned and nothing is
            // appended; without an id the message is appended unchecked.
            presenti =
                client.CercaUidAsync("HEADER Message-ID " + OImapClient::QuotaAscii("<" + *messageId + ">"), token);
          }
          uid = presenti.empty() ? client.AggiungiMessaggioAsync(nomeServer, Byte(byte), OMailFlags::Letto, token)
                                 : presenti.back();
        },
        token);
    return uid;
  } catch (const std::exception&) {
    auto e = std::current_exception();
    if (!GuastoDiRete(e)) throw;
    VelLog::Info(I(account) + ": copia nella Posta inviata del server non riuscita (" + NomeGuasto(e) +
                 "): resta quella locale");
    return 0;
  }
}

// The logout happens only when `lavoro` returns; if it throws, the connection is just closed and
// the exception goes to the caller, who decides what a network failure means. `lavoro` runs before
// this method returns, so callers may capture their locals by reference.
void VelAccountImap::SessioneAsync(const VelAccount& account, const std::string& segreto,
                                   const std::function<void(OImapClient&)>& lavoro, std::stop_token token) {
  auto client = connessioni_.NuovoClient(account);
  struct Chiusura {
    OImapClient& c;
    ~Chiusura() { c.Chiudi(); }
  } chiusura{*client};
  client->ConnettiAsync(account.ServerImap.value_or(""), uint16_t(account.PortaImap), account.Sicurezza, token);
  connessioni_.AutenticaAsync(*client, account, segreto, token);
  lavoro(*client);
  client->LogoutAsync(token);
}

// SpedisceDaSe answers false, so a call here is a program fault; logic_error keeps it apart from
// account failures.
void VelAccountImap::SpedisciAsync(const VelAccount&, const std::string&, const std::string&,
                                   const std::vector<std::string>&, std::string_view, std::stop_token) {
  throw std::logic_error("IMAP non spedisce da sé: la posta parte via SMTP");
}

}  // namespace vel
