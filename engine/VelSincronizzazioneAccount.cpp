// One account brought up to date with its server. Failures of the link, the server or the
// sign-in become the account's problem; cancellation and program faults go to the cycle.
#include "core/OAnnullamento.h"
#include "core/OLog.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/VelConnessioni.h"
#include "engine/VelNucleoPosta.h"
#include "engine/VelScaricoAccount.h"
#include "engine/VelSincronizzazione.h"
#include "engine/VelStatoAccount.h"
#include "engine/VelTempiGiro.h"
#include "protocols/imap/OImapException.h"
#include "protocols/imap/sync/OImapSync.h"

namespace vel {

namespace {
// Runs one account's synchronisation from the stored secret to the closing notice. Pop3, Jmap and
// Graph accounts are handed to their own services; an IMAP account is served here in a fixed
// order: sign-in, queued local changes, folder list, choice of folders, download, logout. The
// timing object and the account state are shared by the whole run, and both the normal end and the
// failure path report to them. A failure that DiAccount recognises is recorded as the account's
// problem, while others are rethrown to the caller.
std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }

// The failures that end one account's synchronisation and leave the others alone.
bool DiAccount(const std::exception_ptr& e) { return VelSincronizzazione::ScaricoAccount::Rete(e); }
}  // namespace

void VelSincronizzazione::SincronizzaAsync(const VelAccount& account, std::stop_token token,
                                           const std::optional<std::string>& cartella) {
  const std::string ind = I(account);
  std::optional<std::string> segreto;
  // A read that throws is only logged: the secret stays empty and takes the same way out as one
  // that was never stored.
  try {
    segreto = nucleo_.Segreti->Leggi(account.ChiaveSegreto());
  } catch (const std::exception& e) {
    VelLog::Errore(ind + ": segreto non leggibile", e);
  }
  if (!segreto) {
    std::string t = ind + ": credenziali mancanti, riapri l'account nelle Impostazioni";
    VelLog::Info(t);
    nucleo_.Stato.Solleva(t);
    stato_.SegnaProblema(account, Testi::CredenzialiMancanti());
    return;
  }
  if (account.Protocollo == VelProtocollo::Pop3) {
    servizi_.SincronizzaPopAsync(account, *segreto, token);
    return;
  }
  if (account.Protocollo == VelProtocollo::Jmap) {
    servizi_.SincronizzaJmapAsync(account, *segreto, token);
    return;
  }
  if (account.Protocollo == VelProtocollo::Graph) {
    servizi_.SincronizzaGraphAsync(account, *segreto, token);
    return;
  }
  if (account.Protocollo != VelProtocollo::Imap) {
    VelLog::Info(ind + ": sincronizzazione di questo protocollo non ancora disponibile, account saltato");
    return;
  }
  auto client = connessioni_.NuovoClient(account);
  // Closes the connection on every way out, exceptions included. It is declared after the client,
  // so it runs while the client still exists.
  struct Chiusura {
    OImapClient& c;
    ~Chiusura() { c.Chiudi(); }
  } chiusura{*client};
  // Built outside the try, so that the handler can still write the phases completed before a
  // failure.
  TempiGiro tempi(*this, ind);
  try {
    nucleo_.Notifica(ind + ": connessione...");
    client->ConnettiAsync(account.ServerImap.value_or(""), uint16_t(account.PortaImap), account.Sicurezza, token);
    connessioni_.AutenticaAsync(*client, account, *segreto, token);
    tempi.Fine("accesso");
    auto sync = NuovaSync(account, *client);
    {
      VelAccount copia = account;
      servizi_.PortaEtichetteSuGmail(copia, *client);
    }
    // Queued changes go up before folders are listed or downloaded; otherwise the download would
    // read a server state that lacks them.
    if (stato_.HaAzioni(account)) {
      stato_.SegnaAzioni(account);
      int32_t n = sync->ApplicaAzioniAsync(token);
      if (n > 0) {
        stato_.SegnaAzioni(account);
        VelLog::Info(ind + ": " + std::to_string(n) + " modifiche portate sul server");
      }
    }
    tempi.Fine("modifiche");
    // An empty result means no usable remembered list, so the server is asked and its answer
    // remembered. The failure path forgets it again.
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
      // Tested before the filter on `cartella`, so local copies of virtual folders are removed
      // even when a single folder was asked for.
      if (Virtuale(f)) {
        if (TogliCopiaLocale(account, f)) nucleo_.PostaCambiata.Solleva();
        continue;
      }
      if (!f.Selezionabile()) continue;
      if (cartella && !OImapClient::StessaCartella(f.Nome, *cartella)) continue;
      selezionabili.push_back(f);
    }
    // A requested folder is downloaded without the state check. In a full round the check narrows
    // the list: with 12 selectable and 3 chosen, the log reports 9 of 12 as not opened.
    std::vector<OImapCartella> scelte = selezionabili;
    if (!cartella) {
      scelte = sync->CartelleDaSincronizzareAsync(selezionabili, token);
      if (scelte.size() < selezionabili.size())
        VelLog::Info(ind + ": " + std::to_string(selezionabili.size() - scelte.size()) + " cartelle ferme su " +
                     std::to_string(selezionabili.size()) + ", non aperte");
      tempi.Fine("stato");
    }
    ScaricoAccount scarico(*this, account, *segreto,
                           client->Gmail() ? opzioni_.ConnessioniGmail : opzioni_.ConnessioniMassime, token);
    scarico.EseguiAsync(*sync.Sync, scelte);
    int32_t nuovi = scarico.Nuovi();
    tempi.Fine("cartelle (" + std::to_string(scelte.size()) + ")");
    // Gets all the selectable folders, not just the chosen ones, and is skipped for a single
    // folder, whose list would be partial.
    if (!cartella) sync->ConcludiGiro(selezionabili);
    // The download is already complete here, so a link failure during logout must not turn the run
    // into a problem.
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
    stato_.DimenticaElenco(account);
    tempi.Scrivi(NomeTipo(x));
    // With 3 of 10 left after this account is taken out, the progress shows 3/10; with 10 of 10 or
    // 0 of 0 it is reset.
    auto [fatti, totale] = AvanzamentoGiro.TogliAccount(account.Id.value_or(""));
    if (fatti < totale && totale > 0) nucleo_.Avanzamento.Solleva(VelAvanzamento{ind, fatti, totale});
    else nucleo_.Avanzamento.Solleva(VelAvanzamento{Testi::Ricevi(), 0, 0});
  }
}

}  // namespace vel
