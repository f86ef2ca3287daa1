// One account brought up to date with its server. Failures of the link, the server or the
// sign-in become the account's problem; cancellation and program faults go to the cycle.
#include "core/OAnnullamento.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/VelPosta.h"
#include "protocols/imap/OImapException.h"

namespace vel {

namespace {
std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }

// The failures that end one account's synchronisation and leave the others alone.
bool DiAccount(const std::exception_ptr& e) {
  OGenereErrore g = GenereDi(e);
  return g != OGenereErrore::Annullato && g != OGenereErrore::Imprevisto;
}
}  // namespace

void VelPosta::SincronizzaAsync(const VelAccount& account, std::stop_token token, const std::optional<std::string>& cartella) {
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
  if (account.Protocollo != VelProtocollo::Imap) {
    VelLog::Info(ind + ": sincronizzazione di questo protocollo non ancora disponibile, account saltato");
    return;
  }
  auto client = NuovoClient(account);
  struct Chiusura {
    OImapClient& c;
    ~Chiusura() { c.Chiudi(); }
  } chiusura{*client};
  try {
    Notifica(ind + ": connessione...");
    client->ConnettiAsync(account.ServerImap.value_or(""), uint16_t(account.PortaImap), account.Sicurezza, token);
    AutenticaAsync(*client, account, *segreto, token);
    auto sync = NuovaSync(account, *client);
    if (HaAzioni(account)) {
      SegnaAzioni(account);
      int32_t n = sync->ApplicaAzioniAsync(token);
      if (n > 0) {
        SegnaAzioni(account);
        VelLog::Info(ind + ": " + std::to_string(n) + " modifiche portate sul server");
      }
    }
    auto elenco = ElencoRecente(account);
    if (elenco) {
      VelLog::Info(ind + ": elenco in memoria");
    } else {
      Notifica(ind + ": " + OTranslate::T("StatoElencoCartelle", "elenco delle cartelle..."));
      elenco = client->ElencaAsync(token);
      RicordaElenco(account, *elenco);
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
    }
    int32_t nuovi = 0;
    for (const auto& f : scelte) {
      auto piano = sync->PreparaCartellaAsync(f, token);
      for (const auto& lotto : piano->Lotti) sync->ScaricaLottoAsync(*piano, lotto, token);
      nuovi += sync->ConcludiCartellaAsync(*piano, token).Nuovi;
    }
    if (!cartella) sync->ConcludiGiro(selezionabili);
    try {
      client->LogoutAsync(token);
    } catch (const OErrore& e) {
      if (!DiAccount(std::make_exception_ptr(e))) throw;
    }
    std::string esito = nuovi > 0 ? Testi::F(OTranslate::T("MessaggiNuovi", "{0:N0} messaggi nuovi"), nuovi)
                                  : OTranslate::T("NessunMessaggioNuovo", "nessun messaggio nuovo");
    Notifica(ind + ": " + esito);
    SegnaProblema(account, std::nullopt);
    PostaCambiata.Solleva();
  } catch (...) {
    auto e = std::current_exception();
    if (!DiAccount(e)) throw;
    std::string spiegazione = Spiega(e, account);
    Notifica(ind + ": " + spiegazione);
    SegnaProblema(account, spiegazione);
    DimenticaElenco(account);
  }
}

}  // namespace vel
