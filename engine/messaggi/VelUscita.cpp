// Sending and the outbox. Every send, immediate or not, goes through an outbox item whose state
// file "<item>.stato" says how far it got: "pronto" (nothing on the wire yet), "dati" (the message
// was written and the end-of-data line may have reached the server), "accettato" (the server took
// it). A crash in "pronto" sends again; one in "accettato" only finishes the copies; one in "dati"
// may have delivered, so it waits for the user (send again or withdraw) and is never re-sent alone.
#include "engine/messaggi/VelUscita.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/OAnnullamento.h"
#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFile.h"
#include "core/OHex.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/account/IVelAccountServer.h"
#include "engine/account/VelConnessioni.h"
#include "engine/comune/VelComune.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelOperazioni.h"
#include "engine/messaggi/VelScrittura.h"
#include "engine/news/VelGruppiNews.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "mailstore/mime/OMailComposer.h"
#include "protocols/graph/OGraphException.h"
#include "protocols/net/ONetException.h"
#include "protocols/smtp/OSmtpClient.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

// The error code is dropped: callers cannot tell a missing file from an unreadable one and treat
// both as absent.
std::optional<std::string> LeggiFile(const fs::path& p) {
  std::error_code ec;
  return OFile::Leggi(p, ec);
}

ODataOra Utc(std::chrono::system_clock::time_point t) {
  return ODataOra::DaUnixMs(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

// The item's name: creation time to the millisecond, then 8 random hex digits (two items of one
// millisecond still sort by time and never collide).
std::string NomeVoce(const ODataOra& utc) {
  // The zero-padded fields give 17 digits of fixed width, so plain string order is time order.
  // GiroUscitaAsync relies on this when it sorts the names.
  char s[32];
  std::snprintf(s, sizeof s, "%04d%02d%02d%02d%02d%02d%03d", utc.Anno(), utc.Mese(), utc.Giorno(), utc.Ora(),
                utc.Minuto(), utc.Secondo(), utc.Millisecondo());
  return std::string(s) + "-" + OGuid::Nuovo().N().substr(0, 8);
}

// QUIT after a failed transfer; its own failure adds nothing to the first one.
void EsciInSilenzio(OSmtpClient& c, std::stop_token token) {
  try {
    c.QuitAsync(token);
  } catch (const std::exception&) {
  }
}

// The second line of a "dati" state once the user was told the message may have left.
constexpr std::string_view kAvvisato = "avvisato";

// The name is joined to the outbox path, so a separator, "." or ".." would point at something
// other than an item of that folder.
bool NomeValido(std::string_view nome) {
  return !nome.empty() && nome.find_first_of("/\\") == std::string_view::npos && nome != "." && nome != "..";
}

}  // namespace

VelUscita::VelUscita(VelNucleoPosta& nucleo, VelConnessioni& connessioni, IVelScegliServer& protocolli,
                     VelGruppiNews& news, VelScrittura& scrittura, VelOperazioni& operazioni, Opzioni opzioni)
    : nucleo_(nucleo),
      connessioni_(connessioni),
      protocolli_(protocolli),
      news_(news),
      scrittura_(scrittura),
      operazioni_(operazioni),
      opzioni_(std::move(opzioni)) {
  // Leftovers of an interrupted run are cleared before this object can send anything. A failure is
  // only logged, so a damaged outbox does not keep the mail from starting.
  try {
    RiordinaUscita();
  } catch (const std::exception& e) {
    VelLog::Errore("posta in uscita non riordinata", e);
  }
}

bool VelUscita::HaAccount(const std::string& id) const { return nucleo_.AccountConId(id).has_value(); }

// Gives the name back to the outbox runs however the send ends, exceptions included. The insertion
// is done beforehand by whoever creates the guard. It takes bloccoInInvio_, so it must not be
// destroyed while that thread holds the lock.
VelUscita::InInvio::~InInvio() {
  std::lock_guard g(Uscita.bloccoInInvio_);
  Uscita.inInvio_.erase(Nome);
}

std::string VelUscita::CartellaUscita() const {
  return (fs::path(nucleo_.Archivio().Radice()) / ".omail" / "uscita").string();
}

// Counts records without opening them, so items that are refused, waiting or unreadable are
// included. A folder that does not exist gives 0.
int32_t VelUscita::InUscita() const {
  std::error_code ec;
  int32_t n = 0;
  for (fs::directory_iterator it(CartellaUscita(), ec), fine; !ec && it != fine; it.increment(ec))
    if (it->path().extension() == ".json") ++n;
  return n;
}

// This copy is what Ritira gives back, so a field of VelBozza not listed here is lost when a
// message is withdrawn. BozzaId is left out: the stored draft is removed once the item has been
// queued or sent, and the id would point at nothing.
VelBozza VelUscita::CopiaPerUscita(const VelBozza& b) {
  VelBozza c;
  c.AccountId = b.AccountId;
  c.A = b.A;
  c.Cc = b.Cc;
  c.Ccn = b.Ccn;
  c.Oggetto = b.Oggetto;
  c.Testo = b.Testo;
  c.FileAllegati = b.FileAllegati;
  c.AllegatiDaMessaggio = b.AllegatiDaMessaggio;
  c.Riferimenti = b.Riferimenti;
  c.InRispostaA = b.InRispostaA;
  c.Risposta = b.Risposta;
  c.Inoltro = b.Inoltro;
  c.CalendarioIcs = b.CalendarioIcs;
  c.CalendarioMetodo = b.CalendarioMetodo;
  c.Firma = b.Firma;
  c.Cifra = b.Cifra;
  return c;
}

// The message is written before the record because the runs look for ".json" files. A crash in
// between leaves a lone ".eml" that no run picks up; in the opposite order it would leave a record
// without message, which RiordinaUscita takes for a finished item and removes.
std::string VelUscita::MettiInUscita(const VelInUscita& voce, std::string_view byte) {
  const fs::path cartella = CartellaUscita();
  OCartelle::CreaPrivate(cartella);
  const std::string nome = NomeVoce(Utc(nucleo_.Tempo.Adesso()));
  OAtomicFile::ScriviByte(cartella / (nome + ".eml"), byte, true);
  OAtomicFile::ScriviTesto(cartella / (nome + ".json"), VelJson::Scrivi(voce), true);
  nucleo_.PostaCambiata.Solleva();
  return nome;
}

// An unreadable record is logged and reported as absent, so a run skips that item and goes on with
// the others.
std::optional<VelInUscita> VelUscita::LeggiVoce(const std::string& percorso) {
  auto testo = LeggiFile(percorso);
  if (!testo) return std::nullopt;
  try {
    return VelJson::Leggi<VelInUscita>(*testo);
  } catch (const std::exception& e) {
    VelLog::Info("voce in uscita non leggibile: " + fs::path(percorso).filename().string() + " (" + e.what() + ")");
    return std::nullopt;
  }
}

// Replaces the whole file, so a new state also drops the "avvisato" line of an earlier "dati". The
// callback comes after the write and therefore sees a state already on disk.
void VelUscita::ScriviStato(const std::string& nome, std::string_view stato) {
  OAtomicFile::ScriviByte(fs::path(CartellaUscita()) / (nome + ".stato"), stato, true);
  if (opzioni_.StatoScritto) opzioni_.StatoScritto(nome, stato);
}

// Only the first line is the state: "dati\navvisato" reads as "dati". No value means that no state
// was written, as for an item just queued or put back to wait.
std::optional<std::string> VelUscita::LeggiStato(const std::string& nome) const {
  auto s = LeggiFile(fs::path(CartellaUscita()) / (nome + ".stato"));
  if (!s) return std::nullopt;
  return std::string(testo::Trim(std::string_view(*s).substr(0, s->find('\n'))));
}

namespace {

// Flushes the directory itself, which is what makes removed names stay removed after a power loss.
// It is best effort: a folder that cannot be opened is passed over.
void SincronizzaCartella(const fs::path& c) {
  if (int fd = ::open(c.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

// Removal errors are ignored here, because a marked item is completed by RiordinaUscita at the
// next start.
void VelUscita::TogliVoce(const std::string& nome) {
  const fs::path c = CartellaUscita();
  std::error_code ec;
  // Reports the points between the steps, from 0 before the mark to 4 after the folder is flushed.
  auto passo = [&](int n) {
    if (opzioni_.PassoTogli) opzioni_.PassoTogli(nome, n);
  };
  // One atomic write decides: before the mark the whole item stays, after it the item is gone and
  // a start removes what is left. Deleting file by file would leave, at a crash in between, a
  // record without its message that no run can send and none clears.
  passo(0);
  OAtomicFile::ScriviByte(c / (nome + ".stato"), kStatoTolto, true);
  passo(1);
  // The record goes first after the mark, since it is what makes the runs and the list see the
  // item.
  fs::remove(c / (nome + ".json"), ec);
  passo(2);
  fs::remove(c / (nome + ".eml"), ec);
  passo(3);
  // The state file must go last, because it carries the mark. A crash after step 2 leaves ".eml"
  // and ".stato"; the next start reads the mark and removes both.
  fs::remove(c / (nome + ".stato"), ec);
  SincronizzaCartella(c);
  passo(4);
}

// Names are only collected while the folder is being read, and removed afterwards, so the
// iteration never runs over a directory that it is changing itself. It does not look at inInvio_
// and therefore belongs before any send, as in the constructor.
void VelUscita::RiordinaUscita() {
  const fs::path c = CartellaUscita();
  std::error_code ec, ecFile;
  // An item lands in one list at most: marked items are found through their ".stato" file, and the
  // test on the record excludes them. An unreadable record without message enters neither list and
  // stays on disk.
  std::vector<std::string> tolte, senzaMessaggio;
  std::vector<fs::path> temporanei;
  for (fs::directory_iterator it(c, ec), fine; !ec && it != fine; it.increment(ec)) {
    const std::string nome = it->path().stem().string();
    // A write cut short by a crash: the file it was replacing is still whole beside it.
    if (OAtomicFile::ETemporaneo(it->path().filename().string())) temporanei.push_back(it->path());
    else if (it->path().extension() == ".stato" && LeggiStato(nome).value_or("") == kStatoTolto) tolte.push_back(nome);
    // A record whose message is gone: an older removal deleted the message first, and it only
    // ever removed items that were done.
    else if (it->path().extension() == ".json" && !fs::exists(c / (nome + ".eml"), ecFile) && !ecFile &&
             LeggiStato(nome).value_or("") != kStatoTolto && LeggiVoce(it->path().string()))
      senzaMessaggio.push_back(nome);
  }
  for (const auto& t : temporanei) fs::remove(t, ecFile);
  if (!temporanei.empty()) SincronizzaCartella(c);
  for (const auto& nome : senzaMessaggio) {
    VelLog::Info("voce in uscita senza messaggio, già conclusa: tolta " + nome);
    TogliVoce(nome);
  }
  for (const auto& nome : tolte) {
    VelLog::Info("voce in uscita tolta a metà: completata la rimozione di " + nome);
    TogliVoce(nome);
  }
}

// Transfers one message, either through a server that sends by itself or over SMTP, and moves the
// item's state along as it goes. A normal return means it was accepted. An exception means it was
// not, or that the outcome is unknown, except OSmtpParziale, which is thrown after the item has
// been concluded. With an empty name nothing is journalled.
void VelUscita::SpedisciAsync(const VelInUscita& voce, const std::string& byte, std::stop_token token,
                              const std::string& nome) {
  auto account = nucleo_.AccountConId(voce.AccountId.value_or(""));
  // A missing account or secret throws before any state is written, so the item is left as it was
  // found.
  if (!account) throw OArchivioException("account di invio non trovato: " + voce.AccountId.value_or(""));
  std::optional<std::string> segreto =
      nucleo_.Segreti ? nucleo_.Segreti->Leggi(account->ChiaveSegreto()) : std::nullopt;
  if (!segreto) throw ONetException(OGenereErrore::IO, "credenziali mancanti");
  const std::string mittente = voce.Mittente.value_or("");
  const auto destinatari = voce.Destinatari.value_or(std::vector<std::string>{});
  // Holds a partial acceptance until the end: the message has left for some recipients, so the
  // copy and the flags must be done before the caller hears of it.
  std::exception_ptr parziale;
  IVelAccountServer* server = protocolli_.Di(*account);
  if (server && server->SpedisceDaSe()) {
    // The whole request is the window in which the server may take the message unseen.
    if (!nome.empty()) ScriviStato(nome, kStatoDati);
    try {
      server->SpedisciAsync(*account, *segreto, mittente, destinatari, byte, token);
    } catch (const OSmtpException&) {
      if (!nome.empty()) ScriviStato(nome, kStatoPronto);  // refused by the server: nothing left
      throw;
    } catch (const ONetException& e) {
      // Graph answered with an error status: it did not take the message, it may go again.
      try {
        // Looks for a Graph error nested in the network one. Only an answer with a status proves a
        // refusal and puts the item back to "pronto"; with nothing nested, or no status, it stays
        // "dati" because the outcome is unknown.
        std::rethrow_if_nested(e);
      } catch (const OGraphException& g) {
        if (!nome.empty() && g.Stato()) ScriviStato(nome, kStatoPronto);
      } catch (...) {
      }
      // The inner handlers have ended by now, so this rethrows the ONetException and not the Graph
      // error nested in it.
      throw;
    }
    if (!nome.empty()) ScriviStato(nome, kStatoAccettato);
  } else {
    // Written before connecting, so that a failure in connection or login leaves "pronto". It also
    // replaces the "dati" of an earlier attempt when the user has chosen to send again.
    if (!nome.empty()) ScriviStato(nome, kStatoPronto);
    OSmtpClient c;
    // Closes the connection on every way out of this branch, including the exceptions of
    // connection and login.
    struct Chiusura {
      OSmtpClient& c;
      ~Chiusura() { c.Chiudi(); }
    } chiusura{c};
    const std::string host =
        account->ServerSmtp.value_or("").empty() ? account->ServerImap.value_or("") : *account->ServerSmtp;
    c.TempoLimite = std::chrono::seconds(60);
    c.ConvalidaCertificato = connessioni_.Convalida(*account, host);
    c.Registro = connessioni_.RegistroPer(*account, "SMTP");
    // Called just before the end-of-data line. A break earlier leaves "pronto" and the message may
    // go again; from here on the server may have it, so the state must be on disk first.
    if (!nome.empty()) c.PrimaDellaFine = [&] { ScriviStato(nome, kStatoDati); };
    const std::string utente =
        account->UtenteSmtp.value_or("").empty() ? account->Utente.value_or("") : *account->UtenteSmtp;
    c.ConnettiAsync(host, account->PortaSmtp, account->SicurezzaSmtp, token);
    // Any value other than 0 logs in with an OAuth2 access token. Otherwise a password is used,
    // but only if the server announces AUTH; a server that does not gets the message without a
    // login.
    if (int32_t(account->Autenticazione) != 0) {
      c.AutenticaXOAuth2Async(utente, connessioni_.TokenAccessoAsync(*account, *segreto, token), token);
    } else if (c.Estensioni.count("AUTH")) {
      std::optional<std::string> password;
      // The separate SMTP password is read only for a separate SMTP user. If there is none stored,
      // the account's own secret is used. Segreti cannot be null here, since the secret read above
      // came from it.
      if (!account->UtenteSmtp.value_or("").empty()) password = nucleo_.Segreti->Leggi(account->ChiaveSegretoSmtp());
      c.AutenticaAsync(utente, password.value_or(*segreto), token);
    }
    try {
      c.InviaAsync(mittente, destinatari, byte, token);
    } catch (const OSmtpParziale&) {
      // Not a failure for the journal: control goes on to "accettato" and the item is concluded as
      // for a full delivery.
      parziale = std::current_exception();
    } catch (const OSmtpException& e) {
      // The server answered the data: the message was refused, not left halfway.
      if (!nome.empty() && e.Codice() != 0) ScriviStato(nome, kStatoPronto);
      EsciInSilenzio(c, token);
      throw;
    } catch (...) {
      // No answer from the server tells what happened, so the state is left as the transfer last
      // wrote it: "pronto" before the end of the data, "dati" after.
      EsciInSilenzio(c, token);
      throw;
    }
    // Recorded before QUIT, so that neither a crash nor an error while leaving can cause a second
    // transfer.
    if (!nome.empty()) ScriviStato(nome, kStatoAccettato);
    try {
      c.QuitAsync(token);
    } catch (const std::exception& e) {
      VelLog::Info(account->Indirizzo.value_or("") + ": QUIT non riuscito dopo l'invio (" + e.what() + ")");
    }
  }
  if (nome.empty()) {
    VelLog::Info(account->Indirizzo.value_or("") + ": messaggio inviato a " + std::to_string(destinatari.size()) +
                 " destinatari");
    scrittura_.CopiaInInviataAsync(*account, *segreto, byte, token);
    SegnaRisposta(voce);
    nucleo_.PostaCambiata.Solleva();
  } else {
    // Accepted: whatever fails now, the message has left; the next run finishes what is missing.
    try {
      // A failure here must not reach the caller, which would take the message for unsent. The
      // item keeps "accettato", and GiroUscitaAsync calls this step again without transferring.
      ConcludiAccettata(nome, voce, byte, token);
    } catch (const std::exception& e) {
      VelLog::Errore(account->Indirizzo.value_or("") + ": invio da completare al prossimo giro", e);
    }
  }
  if (parziale) std::rethrow_exception(parziale);
}

// Finishes a message the server has taken: the copy in Sent, the flags on the original, then the
// removal. The removal comes last, so that if an earlier step throws the item is still there as
// "accettato" for the next run.
void VelUscita::ConcludiAccettata(const std::string& nome, const VelInUscita& voce, const std::string& byte,
                                  std::stop_token token) {
  auto account = nucleo_.AccountConId(voce.AccountId.value_or(""));
  if (!account) throw OArchivioException("account di invio non trovato: " + voce.AccountId.value_or(""));
  std::optional<std::string> segreto =
      nucleo_.Segreti ? nucleo_.Segreti->Leggi(account->ChiaveSegreto()) : std::nullopt;
  VelLog::Info(account->Indirizzo.value_or("") + ": messaggio inviato a " +
               std::to_string(voce.Destinatari.value_or(std::vector<std::string>{}).size()) + " destinatari");
  // A missing secret is passed on as an empty string instead of stopping here, unlike in
  // SpedisciAsync: the message has already left.
  scrittura_.CopiaInInviataAsync(*account, segreto.value_or(""), byte, token);
  SegnaRisposta(voce);
  TogliVoce(nome);
  nucleo_.PostaCambiata.Solleva();
}

void VelUscita::SegnaRisposta(const VelInUscita& voce) {
  if (voce.Risposta) operazioni_.CambiaFlag({*voce.Risposta}, OMailFlags::Risposto, true, std::nullopt);
  if (voce.Inoltro) operazioni_.CambiaFlag({*voce.Inoltro}, OMailFlags::Inoltrato, true, std::nullopt);
}

VelRisultatoInvio VelUscita::InviaAsync(const VelBozza& bozza, std::stop_token token) {
  return InviaAsync(bozza, std::nullopt, token);
}

// Checks and composes first, so a draft with a problem leaves no trace in the outbox. Then the
// message is either queued for a later time or journalled and sent at once; an immediate send that
// meets a network failure stays queued.
VelRisultatoInvio VelUscita::InviaAsync(const VelBozza& bozza, const std::optional<ODataOra>& quando,
                                        std::stop_token token) {
  // Articles are posted at once to their news server; they never go to the outbox.
  if (!testo::Trim(bozza.Newsgroups.value_or("")).empty()) return news_.ScriviNelGruppoAsync(bozza, token);
  if (auto problema = scrittura_.Controlla(bozza)) return {VelEsitoInvio::Errore, *problema};
  VelScrittura::Composto c = scrittura_.Componi(bozza, false);
  VelInUscita voce;
  voce.AccountId = bozza.AccountId;
  voce.Mittente = c.Mittente;
  voce.Destinatari = c.Destinatari;
  voce.Risposta = bozza.Risposta;
  voce.Inoltro = bozza.Inoltro;
  voce.Oggetto = bozza.Oggetto.value_or("");
  // Kept beside the composed bytes so that Ritira can reopen the message as it was written,
  // instead of rebuilding it from the bytes.
  voce.Bozza = CopiaPerUscita(bozza);
  // TogliBozza clears BozzaId in the draft it is given, and the caller's draft is const.
  VelBozza copia = bozza;
  const int32_t ritardo = nucleo_.Preferenze()->RitardoInvioSecondi;
  // An explicit time applies to any message and wins over the delay of the preferences. The delay
  // alone does not hold back chat messages. With a delay of 10 seconds, NonPrima is the present
  // time plus 10 seconds, in UTC.
  if (quando || (ritardo > 0 && !bozza.Chat)) {
    const ODataOra nonPrima = quando ? quando->Utc() : Utc(nucleo_.Tempo.Adesso()).Aggiungi(ODurata::Secondi(ritardo));
    voce.NonPrima = nonPrima;
    voce.Programmato = true;
    VelRisultatoInvio r(VelEsitoInvio::Programmato, "");
    // Queued before the stored draft is removed: if the write fails, the exception leaves the
    // draft in its folder.
    r.Coda = MettiInUscita(voce, c.Byte);
    scrittura_.TogliBozza(copia);
    r.Quando = nonPrima.Locale();
    r.Messaggio =
        quando
            ? Testi::F(OTranslate::T("InvioProgrammatoPer", "Il messaggio partirà {0:ddd d MMM, HH:mm}."), *r.Quando)
            : OTranslate::P("InvioTraSecondi", ritardo, "Il messaggio parte tra {0} secondo: puoi ancora annullarlo.",
                            "Il messaggio parte tra {0} secondi: puoi ancora annullarlo.");
    return r;
  }

  // Journalled like any outbox item, and kept off the outbox runs while this send works on it.
  std::string nome;
  {
    // The lock covers both the write and the mark. GiroUscitaAsync tests inInvio_ under the same
    // lock, so a run that finds the new record cannot pass the test before the name is marked and
    // send the message a second time.
    std::lock_guard g(bloccoInInvio_);
    nome = MettiInUscita(voce, c.Byte);
    inInvio_.insert(nome);
  }
  InInvio segno{*this, nome};
  std::exception_ptr guasto;
  try {
    SpedisciAsync(voce, c.Byte, token, nome);
    scrittura_.TogliBozza(copia);
    return {VelEsitoInvio::Inviato, OTranslate::T("MessaggioInviato", "Messaggio inviato.")};
  } catch (const OSmtpParziale& e) {
    // The message has left for part of the recipients and the item is already concluded. It is
    // reported as sent, with the server's reason added, because a new attempt would reach the
    // others twice.
    scrittura_.TogliBozza(copia);
    return {VelEsitoInvio::Inviato, Testi::F(Testi::InviatoMa(), e.what())};
  } catch (const OSmtpException& e) {
    if (e.Permanente()) {
      VelLog::Info("invio rifiutato dal server (" + std::to_string(e.Codice()) + ")");
      // A refusal for good removes the item but not the stored draft, so the user can correct the
      // message and send it again.
      TogliVoce(nome);
      return {VelEsitoInvio::Errore, Testi::F(Testi::MessaggioNonAccettato(), e.what())};
    }
    guasto = std::current_exception();
    if (!GuastoDiRete(guasto) && e.Genere() != OGenereErrore::Temporaneo) {
      TogliVoce(nome);
      throw;
    }
  } catch (const OperazioneAnnullata&) {
    // A cancelled send disappears only if nothing can have left. With "dati" the item stays, and
    // the next run tells the user about it.
    if (LeggiStato(nome).value_or("") == kStatoPronto) TogliVoce(nome);
    throw;
  } catch (const std::exception&) {
    guasto = std::current_exception();
    if (!GuastoDiRete(guasto)) {
      // Nothing can have left before the end of the data: such an item goes; a later one stays.
      const auto stato = LeggiStato(nome);
      if (!stato || *stato == kStatoPronto) TogliVoce(nome);
      throw;
    }
  }
  // A network failure: the item waits in the outbox, draft copy included.
  if (LeggiStato(nome).value_or("") == kStatoPronto)
    std::filesystem::remove(fs::path(CartellaUscita()) / (nome + ".stato"));
  scrittura_.TogliBozza(copia);
  VelLog::Info("invio rimandato, messaggio nella Posta in uscita: " + NomeGuasto(guasto));
  // If the break came after the end of the data, the state file still says "dati" and the next run
  // asks the user instead of sending.
  VelRisultatoInvio r(VelEsitoInvio::InCoda, Testi::InvioInCoda());
  r.Coda = nome;
  return r;
}

// One run at a time: if another holds the outbox, this returns 0 at once instead of waiting, and
// the items are left to that run or a later one.
int32_t VelUscita::InviaInUscitaAsync(std::stop_token token, bool soloProgrammati) {
  std::error_code ec;
  if (!fs::is_directory(CartellaUscita(), ec)) return 0;
  if (!bloccoUscita_.try_acquire()) return 0;
  UscitaPresa presa{bloccoUscita_};
  return GiroUscitaAsync(soloProgrammati, token, {});
}

// The caller must hold bloccoUscita_. Goes through the items from the oldest, and one that cannot
// go does not stop those after it; only a cancellation ends the run early. `forzato` names the one
// item that is sent even if it was refused, is not yet due or may already have left. Returns how
// many were sent, including partial deliveries and accepted items just finished.
int32_t VelUscita::GiroUscitaAsync(bool soloProgrammati, std::stop_token token, const std::string& forzato) {
  const fs::path cartella = CartellaUscita();
  std::vector<std::string> nomi;
  std::error_code ec;
  // The names are gathered before the work starts, because sending adds and removes files in this
  // same folder.
  for (fs::directory_iterator it(cartella, ec), fine; !ec && it != fine; it.increment(ec))
    if (it->path().extension() == ".json") nomi.push_back(it->path().stem().string());
  std::sort(nomi.begin(), nomi.end());
  int32_t inviati = 0;
  for (const auto& nome : nomi) {
    LanciaSeAnnullato(token);
    {
      std::lock_guard g(bloccoInInvio_);
      // InviaAsync is working on this one; its record is on disk, but the transfer is not this
      // run's.
      if (inInvio_.count(nome)) continue;
    }
    auto voce = LeggiVoce((cartella / (nome + ".json")).string());
    // An item whose account no longer exists is passed over and not deleted, so it can go if the
    // account comes back.
    if (!voce || !fs::exists(cartella / (nome + ".eml"), ec) || !HaAccount(voce->AccountId.value_or(""))) continue;
    auto byte = LeggiFile(cartella / (nome + ".eml"));
    if (!byte) continue;
    const std::string stato = LeggiStato(nome).value_or("");
    if (stato == kStatoAccettato) {
      // Accepted before a crash: never transferred again, only the copies finished.
      try {
        ConcludiAccettata(nome, *voce, *byte, token);
        ++inviati;
      } catch (const std::exception& e) {
        VelLog::Errore("invio da completare: " + nome, e);
      }
      continue;
    }
    const bool forza = nome == forzato;
    if (stato == kStatoDati && !forza) {
      // One notice, kept in the state file so that a restart does not repeat it.
      const fs::path file = cartella / (nome + ".stato");
      // Reads the whole file because LeggiStato drops the second line, where the mark is. The
      // first line stays "dati", so the item keeps waiting for the user.
      if (LeggiFile(file).value_or("").find(kAvvisato) == std::string::npos) {
        OAtomicFile::ScriviByte(file, std::string(kStatoDati) + "\n" + std::string(kAvvisato), true);
        nucleo_.Notifica(
            Testi::F(OTranslate::T("UscitaForseInviato",
                                   "Un messaggio in uscita potrebbe essere già partito: «{0}». Invialo di nuovo "
                                   "o ritiralo dalla Posta in uscita."),
                     voce->Oggetto.value_or("")));
      }
      continue;
    }
    if (voce->Tentativi > 0 && !forza) continue;  // refused for good: the user decides
    const ODataOra adesso = Utc(nucleo_.Tempo.Adesso());
    // An item with a time is due from that moment in either kind of run. One without a time, such
    // as a message stopped by a network failure, goes only in a full run, where soloProgrammati is
    // false.
    const bool dovuto = voce->NonPrima ? adesso.Ticks >= voce->NonPrima->Utc().Ticks : !soloProgrammati;
    if (!dovuto && !forza) continue;
    // The Date header was written when the message was queued, perhaps long before, and is
    // replaced with the moment of departure. Only the bytes in memory change; the ".eml" file
    // stays as it was.
    if (voce->Programmato) {
      const auto ora = std::chrono::duration_cast<std::chrono::milliseconds>(nucleo_.Tempo.Adesso().time_since_epoch());
      ODataOraOffset locale = ODataOraOffset::Adesso();
      // The local offset comes from the system clock and the instant from nucleo_.Tempo. If Tempo
      // is 5000 ms ahead, the shift is 5000 and the header shows Tempo's moment in local time.
      const int64_t spostamento = ora.count() - locale.UnixMs();
      locale.Ticks += spostamento * kTicksPerMillisecondo;
      *byte = OMailComposer::CambiaData(*byte, locale);
    }
    {
      std::lock_guard g(bloccoInInvio_);
      inInvio_.insert(nome);
    }
    // Created right after the mark and outside the lock, so the name is freed at the end of this
    // pass of the loop, on `continue` and on exceptions too.
    InInvio segno{*this, nome};
    auto riscrivi = [&] { OAtomicFile::ScriviTesto(cartella / (nome + ".json"), VelJson::Scrivi(*voce), true); };
    // Removes the state only when it is "pronto". A "dati" must survive a failure, or the next run
    // would take the item for a fresh one and send again what may have been delivered.
    auto togliPronto = [&] {
      if (LeggiStato(nome).value_or("") == kStatoPronto) fs::remove(cartella / (nome + ".stato"), ec);
    };
    // A network failure: the item waits for the next full run, with no reason of its own.
    auto attendeLaRete = [&] {
      if (voce->NonPrima || voce->Errore) {
        voce->NonPrima.reset();
        voce->Errore.reset();
        riscrivi();
      }
      togliPronto();
    };
    // Any other failure stays with its item, told once, and never holds back the items after it:
    // the item keeps its time and is tried again by a later run.
    auto nonPartita = [&](const std::exception& e) {
      const std::string motivo = e.what();
      // The last reason is stored in the record, so the same failure in ten runs gives one notice,
      // while a different reason gives a new one. The state is tidied before the early return, so
      // that happens on repeated failures too.
      const bool nuovo = voce->Errore != motivo;
      togliPronto();
      if (!nuovo) return;
      voce->Errore = motivo;
      riscrivi();
      VelLog::Errore("voce in uscita non partita: " + nome, e);
      nucleo_.Notifica(Testi::F(
          OTranslate::T("UscitaNonPartita", "Un messaggio in uscita non è partito: «{0}» ({1}). Riprovo più tardi."),
          voce->Oggetto.value_or(""), motivo));
    };
    try {
      SpedisciAsync(*voce, *byte, token, nome);
      ++inviati;
    } catch (const OSmtpParziale& e) {
      // SpedisciAsync has already concluded the item before throwing this, so it is counted as
      // sent and needs no further work here.
      ++inviati;
      nucleo_.Notifica(Testi::F(Testi::InviatoMa(), e.what()));
    } catch (const OSmtpException& e) {
      if (e.Permanente()) {
        // A count above 0 keeps the item out of ordinary runs. It stays in the outbox with its
        // reason until the user forces it or withdraws it.
        ++voce->Tentativi;
        voce->Errore = e.what();
        riscrivi();
        togliPronto();
        nucleo_.Notifica(Testi::F(Testi::UscitaRifiutato(), e.what()));
        continue;
      }
      // A temporary refusal by the server is handled like a network failure: no notice, and a new
      // attempt at the next full run.
      if (!GuastoDiRete(std::current_exception()) && e.Genere() != OGenereErrore::Temporaneo) nonPartita(e);
      else attendeLaRete();
    } catch (const OperazioneAnnullata&) {
      // Cancellation ends the whole run; the items not yet reached stay as they are.
      togliPronto();
      throw;
    } catch (const std::exception& e) {
      if (!GuastoDiRete(std::current_exception())) nonPartita(e);
      else attendeLaRete();
    }
  }
  if (inviati > 0) {
    nucleo_.Notifica(inviati == 1 ? OTranslate::T("InviatoUscita", "Inviato il messaggio in uscita")
                                  : OTranslate::P("InviatiUscita", inviati, "Inviato {0} messaggio in uscita",
                                                  "Inviati {0} messaggi in uscita"));
    nucleo_.PostaCambiata.Solleva();
  }
  return inviati;
}

// Sends one item on the user's request. It waits for a run in progress, looking every 50 ms
// whether it was cancelled, and reads the record only afterwards, since that run may have sent and
// removed it. A full run follows, so other due items go too and are included in the number
// returned.
int32_t VelUscita::InviaOraAsync(const std::string& nome, std::stop_token token) {
  if (!NomeValido(nome)) return 0;
  while (!bloccoUscita_.try_acquire_for(std::chrono::milliseconds(50))) LanciaSeAnnullato(token);
  UscitaPresa presa{bloccoUscita_};
  const fs::path json = fs::path(CartellaUscita()) / (nome + ".json");
  auto voce = LeggiVoce(json.string());
  if (!voce) return 0;
  if (voce->NonPrima) {
    // Saved as due now, so that if this attempt is interrupted the item no longer waits for its
    // old time.
    voce->NonPrima = Utc(nucleo_.Tempo.Adesso());
    OAtomicFile::ScriviTesto(json, VelJson::Scrivi(*voce), true);
  }
  return GiroUscitaAsync(false, token, nome);
}

// Meant for the end of a short delay: waits for the last moments, makes a timed run and reports
// what became of the item.
VelPartenza VelUscita::InviaAllaScadenzaAsync(const std::string& nome, std::stop_token token) {
  if (!NomeValido(nome)) return VelPartenza::Assente;
  const fs::path json = fs::path(CartellaUscita()) / (nome + ".json");
  auto voce = LeggiVoce(json.string());
  if (!voce) return VelPartenza::Assente;
  if (voce->NonPrima) {
    // The division drops fractions of a millisecond, and the added 1 makes up for it so the wait
    // does not end too early. With 1500 ms left it waits 1501; with 5000 left it does not wait,
    // and an item still not due then comes back as Rimasta.
    const int64_t manca = (voce->NonPrima->Utc().Ticks - Utc(nucleo_.Tempo.Adesso()).Ticks) / kTicksPerMillisecondo + 1;
    // Only the last moments are waited here; a time further ahead is the timed runs' business.
    if (manca > 0 && manca <= 2000 && !nucleo_.Tempo.Attendi(std::chrono::milliseconds(manca), token))
      throw OperazioneAnnullata();
  }
  while (!bloccoUscita_.try_acquire_for(std::chrono::milliseconds(50))) LanciaSeAnnullato(token);
  UscitaPresa presa{bloccoUscita_};
  GiroUscitaAsync(true, token, {});
  std::error_code ec;
  // An item still on disk as "accettato" has left as well: only its copies are missing.
  if (!fs::exists(json, ec) || LeggiStato(nome).value_or("") == kStatoAccettato) return VelPartenza::Partita;
  return VelPartenza::Rimasta;
}

// Waits for any run to end, then refuses if InviaAsync is still sending the item, which does not
// take bloccoUscita_. An item in "dati" can be withdrawn, even though the message may have reached
// the server.
std::optional<VelBozza> VelUscita::Ritira(const std::string& nome) {
  if (!NomeValido(nome)) return std::nullopt;
  bloccoUscita_.acquire();
  UscitaPresa presa{bloccoUscita_};
  {
    std::lock_guard g(bloccoInInvio_);
    if (inInvio_.count(nome)) return std::nullopt;
  }
  const fs::path c = CartellaUscita();
  auto voce = LeggiVoce((c / (nome + ".json")).string());
  if (!voce) return std::nullopt;
  // Accepted by the server: it has left, only its copies are missing.
  if (LeggiStato(nome).value_or("") == kStatoAccettato) return std::nullopt;
  // The draft must be built before TogliVoce, because without a stored one it is read back from
  // the ".eml" that is about to be removed.
  VelBozza b = voce->Bozza ? *voce->Bozza : BozzaDa(*voce, (c / (nome + ".eml")).string());
  TogliVoce(nome);
  nucleo_.PostaCambiata.Solleva();
  return b;
}

// Fallback for records that carry no draft: what can be recovered is taken from the record and
// from the composed message.
VelBozza VelUscita::BozzaDa(const VelInUscita& voce, const std::string& eml) {
  VelBozza b;
  b.AccountId = voce.AccountId;
  b.Oggetto = voce.Oggetto;
  b.Risposta = voce.Risposta;
  b.Inoltro = voce.Inoltro;
  auto byte = LeggiFile(eml);
  if (!byte) {
    b.A = testo::Unisci(voce.Destinatari.value_or(std::vector<std::string>{}), ", ");
    return b;
  }
  OMailMessage m = OMailMessage::Analizza(std::move(*byte));
  auto leggibili = [](const std::vector<OMailAddress>& v) {
    std::vector<std::string> s;
    for (const auto& a : v) s.push_back(OMailComposer::IndirizzoLeggibile(a));
    return testo::Unisci(s, ", ");
  };
  b.A = leggibili(m.A);
  b.Cc = leggibili(m.Cc);
  b.Testo = m.TestoPerIndice();
  b.InRispostaA = m.InRispostaA;
  b.Riferimenti = m.Riferimenti;
  return b;
}

std::string VelUscita::Leggibile(const OMailAddress& a) { return a.Nome.empty() ? a.Indirizzo : a.Nome; }

// Items without a time come first, in order of name and so of creation; the others follow by time.
// One without a time, one at 10:00 and one at 9:00 are listed as: no time, 9:00, 10:00.
bool VelUscita::PrimaAPartire(const VelVoceUscita& a, const VelVoceUscita& b) {
  if (!a.Quando && !b.Quando) return a.Coda < b.Coda;
  if (!a.Quando || !b.Quando) return !a.Quando;
  return a.Quando->Ticks < b.Quando->Ticks;
}

// Skips records that cannot be read, so the list can be shorter than the number InUscita gives.
std::vector<VelVoceUscita> VelUscita::VociInUscita() {
  std::vector<VelVoceUscita> r;
  std::error_code ec;
  for (fs::directory_iterator it(CartellaUscita(), ec), fine; !ec && it != fine; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    auto voce = LeggiVoce(it->path().string());
    if (!voce) continue;
    VelVoceUscita v;
    v.Coda = it->path().stem().string();
    v.Oggetto = voce->Oggetto.value_or("");
    std::vector<std::string> d;
    if (voce->Bozza) {
      // Shows the people named in A and Cc as the user wrote them; blind copies are not listed. A
      // record without draft shows the delivery addresses instead.
      for (const auto& a : OMailAddress::Elenco(voce->Bozza->A.value_or("") + "," + voce->Bozza->Cc.value_or("")))
        d.push_back(Leggibile(a));
    } else {
      d = voce->Destinatari.value_or(std::vector<std::string>{});
    }
    v.Destinatari = testo::Unisci(d, ", ");
    if (voce->NonPrima) v.Quando = voce->NonPrima->Locale();
    v.Tentativi = voce->Tentativi;
    v.Errore = voce->Errore.value_or("");
    r.push_back(std::move(v));
  }
  // Two items with the same time compare as equal, and the stable sort keeps them in the order in
  // which they were read.
  std::stable_sort(r.begin(), r.end(), PrimaAPartire);
  return r;
}

}  // namespace vel
