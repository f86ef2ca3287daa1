// The IDLE listeners: one thread and one connection per enabled IMAP account, waiting on the
// INBOX. News becomes a cycle request; the echo of our own flag pushes is ignored. Every failure
// waits before the next attempt (15 s doubling to 300 s), so a listener never loops tightly.
#include "engine/account/VelAscolto.h"

#include <algorithm>
#include <condition_variable>

#include "core/OAnnullamento.h"
#include "core/OLog.h"
#include "core/VelLog.h"
#include "engine/account/IVelAccountServer.h"
#include "engine/account/VelConnessioni.h"
#include "engine/account/VelSincronizzazione.h"
#include "engine/account/VelStatoAccount.h"
#include "engine/comune/VelComune.h"
#include "engine/comune/VelNucleoPosta.h"
#include "protocols/imap/OImapException.h"
#include "protocols/oauth2/OOAuth2Exception.h"

namespace vel {

namespace {
std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }
}  // namespace

// The empty set needs its own test because all_of is true for it. {"FETCH"} gives true; {"EXISTS",
// "FETCH"} gives false, since something besides flags has changed.
bool VelAscolto::SoloFlag(const std::set<std::string>& eventi) {
  return !eventi.empty() &&
         std::all_of(eventi.begin(), eventi.end(), [](const std::string& e) { return e == "FETCH"; });
}

// The wait is one deadline for the whole list, not one for each thread: with 5 s and three slow
// threads the call still takes about 5 s. With 0 it only collects those already finished. Threads
// still running are left in `fili` for the caller to keep.
void VelAscolto::Unisci(std::vector<Filo>& fili, std::chrono::milliseconds attesa) {
  auto fine = std::chrono::steady_clock::now() + attesa;
  for (auto& f : fili) {
    while (!f.Finito->load() && std::chrono::steady_clock::now() < fine)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<Filo> restano;
  for (auto& f : fili) {
    // Assigning an empty jthread joins the old one, which is brief because the flag is the last
    // thing a thread sets. An unfinished one must be moved out instead: destroying it here would
    // block until it ended.
    if (f.Finito->load()) f.Corsa = {};  // joins
    else restano.push_back(std::move(f));
  }
  fili = std::move(restano);
}

VelAscolto::VelAscolto(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelStatoAccount& stato,
                       VelSincronizzazione& sincronizzazione, IVelScegliServer& protocolli, Opzioni opzioni)
    : nucleo_(nucleo),
      connessioni_(connessioni),
      stato_(stato),
      sincronizzazione_(sincronizzazione),
      protocolli_(protocolli),
      opzioni_(opzioni) {}

bool VelAscolto::InAscolto(const VelAccount& account) {
  const IVelAccountServer* server = protocolli_.Di(account);
  return account.Attivo && server && server->AscoltaIdle();
}

void VelAscolto::AvviaAscolto() {
  // A restart replaces the earlier listeners. One that is slow to close may still be running when
  // the new ones start.
  FermaAscolto();
  if (chiuso_.load()) return;
  auto sorgente = std::make_shared<std::stop_source>();
  std::lock_guard g(bloccoAscolto_);
  ascolto_ = sorgente;
  for (const auto& a : nucleo_.Account()) {
    if (!InAscolto(a)) continue;
    Filo f;
    // The thread takes copies of the account, the token and the flag's pointer, because `f` is
    // moved into the vector while the thread runs.
    f.Corsa = std::jthread([this, a, token = sorgente->get_token(), finito = f.Finito] {
      try {
        // Failures raised outside the inner try of AscoltaAsync, such as in reading the secret,
        // arrive here; an exception leaving the thread would end the process.
        AscoltaAsync(a, token);
      } catch (...) {
        VelLog::Errore(I(a) + ": ascolto terminato", std::current_exception());
      }
      finito->store(true);
    });
    ascoltatori_.push_back(std::move(f));
  }
}

void VelAscolto::FermaAscolto() {
  std::vector<Filo> fili;
  {
    std::lock_guard g(bloccoAscolto_);
    if (ascolto_) ascolto_->request_stop();
    ascolto_.reset();
    // The threads are taken out under the lock and waited for without it, so the wait does not
    // hold up others who need bloccoAscolto_.
    fili.swap(ascoltatori_);
  }
  // At most 5 s; a listener still closing ends by itself and is joined later.
  Unisci(fili, std::chrono::seconds(5));
  std::lock_guard g(bloccoAscolto_);
  Unisci(inChiusura_, std::chrono::milliseconds(0));
  for (auto& f : fili) inChiusura_.push_back(std::move(f));
}

void VelAscolto::GiroAccount::Esegui() {
  try {
    Sincronizzazione.GiroAsync(Id, std::string("INBOX"), {}, true);
  } catch (...) {
    // Fire and forget: the cycle's own failure never reaches the listener.
    VelLog::Info("giro chiesto dall'ascolto non riuscito: " + NomeGuasto(std::current_exception()));
  }
}

// Each turn of the outer loop is one connection, with the account and its secret read afresh so
// that changes count at the next attempt. Returning ends the listener for good; reaching the
// bottom of the loop means wait and reconnect.
void VelAscolto::AscoltaAsync(const VelAccount& dato, std::stop_token token) {
  const std::string ind = I(dato);
  const std::string id = dato.Id.value_or("");
  std::chrono::seconds attesa{15};
  while (!token.stop_requested()) {
    // The account as it is now: removed, disabled or moved to a protocol without IDLE ends the listener.
    std::optional<VelAccount> account;
    for (const auto& a : nucleo_.Account())
      if (a.Id == dato.Id) account = a;
    if (!account || !InAscolto(*account)) {
      VelLog::Info(ind + ": account non piu' in ascolto, ascolto terminato");
      return;
    }
    std::optional<std::string> segreto = nucleo_.Segreti->Leggi(account->ChiaveSegreto());
    if (!segreto) {
      VelLog::Info(ind + ": credenziali mancanti, ascolto terminato");
      return;
    }
    std::unique_ptr<OImapClient> client = connessioni_.NuovoClient(*account);
    bool contato = false;
    // Takes back only what this connection added: a failure before the INBOX was selected must
    // leave ascoltiAttivi_ unchanged.
    auto scontato = [&] {
      if (contato) --ascoltiAttivi_;
      contato = false;
    };
    try {
      client->ConnettiAsync(account->ServerImap.value_or(""), uint16_t(account->PortaImap), account->Sicurezza, token);
      connessioni_.AutenticaAsync(*client, *account, *segreto, token);
      if (!client->Capacita().count("IDLE")) {
        VelLog::Info(ind + ": il server non offre IDLE, resta il controllo periodico");
        try {
          client->LogoutAsync({});
        } catch (...) {
        }
        client->Chiudi();
        return;
      }
      client->SelezionaAsync("INBOX", true, token);
      VelLog::Info(ind + ": in ascolto della Posta in arrivo (IDLE)");
      ++ascoltiAttivi_;
      contato = true;
      // Only a connection that got as far as the selected INBOX resets the wait; failures in
      // connecting or signing in keep lengthening it.
      attesa = std::chrono::seconds(15);
      while (!token.stop_requested()) {
        OImapFineIdle fine = client->IdleAsync(opzioni_.RinnovoIdle, token);
        if (fine == OImapFineIdle::Annullato) break;
        // The renewal time ran out without news: IDLE starts again on the same connection, and no
        // cycle is asked for.
        if (fine == OImapFineIdle::Scaduto) continue;
        const auto& eventi = client->EventiIdle();
        // Both conditions are needed: flag changes may also come from another client, and any
        // other event is news even right after our own push.
        bool eco = SoloFlag(eventi) && stato_.EcoDelleNostreAzioni(*account);
        std::string nomi;
        for (const auto& e : eventi) nomi += (nomi.empty() ? "" : " ") + e;
        VelLog::Info(ind + ": novita' dall'IDLE (" + nomi +
                     "): " + (eco ? "eco delle nostre modifiche, ignorata" : "giro della Posta in arrivo"));
        if (eco) continue;
        nucleo_.NovitaDalServer.Solleva(ind);
        ChiediGiro(id);
      }
      try {
        // An empty token, since the listener's own is usually already stopped here and would
        // cancel the farewell.
        client->LogoutAsync({});
      } catch (...) {
        if (!GuastoDiRete(std::current_exception())) throw;
      }
      scontato();
    } catch (...) {
      scontato();
      client->Chiudi();
      auto e = std::current_exception();
      // A cancellation counts as the end only if our token was stopped; otherwise it is judged
      // like any other failure below.
      if (GenereDi(e) == OGenereErrore::Annullato && token.stop_requested()) return;
      if (!GuastoDiRete(e)) {
        VelLog::Errore(ind + ": ascolto terminato", e);
        return;
      }
      VelLog::Info(ind + ": ascolto interrotto (" + NomeGuasto(e) + "), nuovo tentativo tra " +
                   std::to_string(attesa.count()) + " s");
    }
    client->Chiudi();
    client.reset();
    // Neither the connection nor the secret is held through the wait, which can last minutes.
    segreto.reset();
    if (token.stop_requested() || !nucleo_.Tempo.Attendi(attesa, token)) return;
    // With a maximum of 300 s, failures in a row wait 15, 30, 60, 120, 240 and then 300 s.
    attesa = std::min(opzioni_.AttesaMassima, attesa * 2);
  }
}

// The cycle gets its own thread so the listener can return to IDLE at once. Finished cycles are
// collected at each request, which keeps the list from growing with every piece of news.
void VelAscolto::ChiediGiro(const std::string& id) {
  std::lock_guard g(bloccoGiriAscolto_);
  Unisci(giriAscolto_, std::chrono::milliseconds(0));
  // Tested under the lock that FineAscolti takes: once Chiudi has set the flag, a request is
  // either already in the list to be joined or refused here.
  if (chiuso_.load()) return;
  Filo f;
  f.Corsa = std::jthread([this, id, finito = f.Finito] {
    GiroAccount{sincronizzazione_, id}.Esegui();
    finito->store(true);
  });
  giriAscolto_.push_back(std::move(f));
}

bool VelAscolto::Chiudi() {
  // Only the first caller gets true. The flag goes up before the listeners stop, so a later
  // AvviaAscolto starts none.
  if (chiuso_.exchange(true)) return false;
  FermaAscolto();
  return true;
}

void VelAscolto::FineAscolti() {
  std::vector<Filo> resto;
  {
    std::lock_guard g(bloccoAscolto_);
    resto.swap(inChiusura_);
  }
  // Joined without a time limit, and before the cycles are collected, because listeners are the
  // ones that add to that list.
  resto.clear();  // joins
  // Cycles the listeners asked for: they find the engine lock taken by Dispose and return.
  std::vector<Filo> giri;
  {
    std::lock_guard g(bloccoGiriAscolto_);
    // `giri` outlives the lock's block, so its threads are joined on return, with the lock already
    // released.
    giri.swap(giriAscolto_);
  }
}

}  // namespace vel
