// One account brought up to date with its server. Failures of the link, the server or the
// sign-in become the account's problem; cancellation and program faults go to the cycle.
#include "core/OAnnullamento.h"
#include "core/OLog.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/VelPosta.h"
#include "engine/VelScaricoAccount.h"
#include "engine/VelTempiGiro.h"
#include "protocols/imap/OImapException.h"

namespace vel {

namespace {
std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }

// The failures that end one account's synchronisation and leave the others alone.
bool DiAccount(const std::exception_ptr& e) { return VelPosta::ScaricoAccount::Rete(e); }
}  // namespace

void VelPosta::SincronizzaAsync(const VelAccount& account, std::stop_token token,
                                const std::optional<std::string>& cartella) {
  const std::string ind = I(account);
  std::optional<std::string> segreto;
  try {
    segreto = Segreti->Leggi(account.ChiaveSegreto());
  } catch (const std::exception& e) {
    VelLog::Errore(ind + ": segreto non leggibile", e);
  }
  if (!segreto) {
    std::string t = ind + ": credenziali mancanti, riapri l'account nelle Impostazioni";
    VelLog::Info(t);
    Stato.Solleva(t);
    SegnaProblema(account, Testi::CredenzialiMancanti());
    return;
  }
  if (account.Protocollo == VelProtocollo::Pop3) {
    pop_.SincronizzaPopAsync(account, *segreto, token);
    return;
  }
  if (account.Protocollo == VelProtocollo::Jmap) {
    jmap_.SincronizzaJmapAsync(account, *segreto, token);
    return;
  }
  if (account.Protocollo == VelProtocollo::Graph) {
    graph_.SincronizzaGraphAsync(account, *segreto, token);
    return;
  }
  if (account.Protocollo != VelProtocollo::Imap) {
    VelLog::Info(ind + ": sincronizzazione di questo protocollo non ancora disponibile, account saltato");
    return;
  }
  auto client = connessioni_.NuovoClient(account);
  struct Chiusura {
    OImapClient& c;
    ~Chiusura() { c.Chiudi(); }
  } chiusura{*client};
  TempiGiro tempi(*this, ind);
  try {
    Notifica(ind + ": connessione...");
    client->ConnettiAsync(account.ServerImap.value_or(""), uint16_t(account.PortaImap), account.Sicurezza, token);
    connessioni_.AutenticaAsync(*client, account, *segreto, token);
    tempi.Fine("accesso");
    auto sync = NuovaSync(account, *client);
    {
      VelAccount copia = account;
      PortaEtichetteSuGmail(copia, *client);
    }
    if (HaAzioni(account)) {
      SegnaAzioni(account);
      int32_t n = sync->ApplicaAzioniAsync(token);
      if (n > 0) {
        SegnaAzioni(account);
        VelLog::Info(ind + ": " + std::to_string(n) + " modifiche portate sul server");
      }
    }
    tempi.Fine("modifiche");
    auto elenco = ElencoRecente(account);
    if (elenco) {
      tempi.Fine("elenco in memoria");
    } else {
      Notifica(ind + ": " + OTranslate::T("StatoElencoCartelle", "elenco delle cartelle..."));
      elenco = client->ElencaAsync(token);
      RicordaElenco(account, *elenco);
      tempi.Fine("elenco");
    }
    std::vector<OImapCartella> selezionabili;
    for (const auto& f : *elenco) {
      if (Virtuale(f)) {
        if (TogliCopiaLocale(account, f)) PostaCambiata.Solleva();
        continue;
      }
      if (!f.Selezionabile()) continue;
      if (cartella && !OImapClient::StessaCartella(f.Nome, *cartella)) continue;
      selezionabili.push_back(f);
    }
    std::vector<OImapCartella> scelte = selezionabili;
    if (!cartella) {
      scelte = sync->CartelleDaSincronizzareAsync(selezionabili, token);
      if (scelte.size() < selezionabili.size())
        VelLog::Info(ind + ": " + std::to_string(selezionabili.size() - scelte.size()) + " cartelle ferme su " +
                     std::to_string(selezionabili.size()) + ", non aperte");
      tempi.Fine("stato");
    }
    ScaricoAccount scarico(*this, account, *segreto, client->Gmail() ? regolazioni_.ConnessioniGmail : regolazioni_.ConnessioniMassime, token);
    scarico.EseguiAsync(*sync.Sync, scelte);
    int32_t nuovi = scarico.Nuovi();
    tempi.Fine("cartelle (" + std::to_string(scelte.size()) + ")");
    if (!cartella) sync->ConcludiGiro(selezionabili);
    try {
      client->LogoutAsync(token);
    } catch (...) {
      if (!DiAccount(std::current_exception())) throw;
    }
    tempi.Fine("chiusura");
    tempi.Scrivi(std::nullopt);
    std::string esito = nuovi > 0 ? Testi::F(OTranslate::T("MessaggiNuovi", "{0:N0} messaggi nuovi"), nuovi)
                                  : OTranslate::T("NessunMessaggioNuovo", "nessun messaggio nuovo");
    Notifica(ind + ": " + esito);
    SegnaProblema(account, std::nullopt);
    PostaCambiata.Solleva();
  } catch (const std::exception& x) {
    auto e = std::current_exception();
    if (!DiAccount(e)) throw;
    std::string spiegazione = Spiega(e, account, connessioni_.CertificatoRifiutato(account));
    Notifica(ind + ": " + spiegazione);
    SegnaProblema(account, spiegazione);
    DimenticaElenco(account);
    tempi.Scrivi(NomeTipo(x));
    auto [fatti, totale] = AvanzamentoGiro.TogliAccount(account.Id.value_or(""));
    if (fatti < totale && totale > 0) Avanzamento.Solleva(VelAvanzamento{ind, fatti, totale});
    else Avanzamento.Solleva(VelAvanzamento{Testi::Ricevi(), 0, 0});
  }
}

}  // namespace vel
