// The connections: OAuth sign-in and the IMAP client factory (certificate trust: VelCertificati.cpp).
// Access tokens are kept in memory only, refreshed 300 s before they expire. The refresh token
// lives in the secret store alone; no token reaches a log line, an exception text or an event. One
// refresh per account at a time: callers that arrive meanwhile wait for it and share its answer,
// so a rotating refresh token is never spent twice.
#include "engine/account/VelConnessioni.h"

#include <condition_variable>

#include "core/OAnnullamento.h"
#include "core/OErrore.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/account/IVelAccountServer.h"
#include "protocols/imap/OImapException.h"
#include "protocols/oauth2/OOAuth2.h"
#include "protocols/oauth2/OOAuth2Exception.h"
#include "protocols/oauth2/VelOAuthClienti.h"

namespace vel {

using oauth2::OOAuth2;
using oauth2::OOAuth2Exception;
using oauth2::OOAuth2Fornitore;
using oauth2::OOAuth2Token;

namespace {
std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }

// Called from the default values of Opzioni, where an exception would stop the options from being
// built at all. An unreadable registration is logged and gives none instead.
std::optional<OOAuth2Fornitore> Registrazione(bool google) {
  try {
    return google ? oauth2::VelOAuthClienti::Google() : oauth2::VelOAuthClienti::Microsoft();
  } catch (const std::exception& e) {
    VelLog::Errore(std::string("registrazione OAuth di ") + (google ? "Google" : "Microsoft") + " illeggibile", e);
    return std::nullopt;
  }
}
}  // namespace

VelConnessioni::VelConnessioni(VelNucleoPosta& nucleo, IVelScegliServer& protocolli, Opzioni opzioni)
    : nucleo_(nucleo), protocolli_(protocolli), opzioni_(std::move(opzioni)) {}

// The refresh under way for one account, and its answer for every caller that waited for it.
struct VelConnessioni::Rinnovo {
  // Guards the three fields below. `token` and `errore` mean something only once `finito` is true,
  // and they are not changed after that.
  std::mutex m;
  // The _any variant is needed for the wait that also ends on a stop token.
  std::condition_variable_any cv;
  bool finito = false;
  std::string token;
  std::exception_ptr errore;
};

std::optional<OOAuth2Fornitore> VelConnessioni::RegistrazioneGoogle() { return Registrazione(true); }
std::optional<OOAuth2Fornitore> VelConnessioni::RegistrazioneMicrosoft() { return Registrazione(false); }

std::optional<OOAuth2Fornitore> VelConnessioni::MicrosoftGraph() const {
  if (!opzioni_.FornitoreMicrosoft) return std::nullopt;
  // A copy with only the scopes replaced, so Graph sign-ins use the same client registration and
  // the configured provider keeps its own scopes.
  OOAuth2Fornitore f = *opzioni_.FornitoreMicrosoft;
  f.Ambito =
      "https://graph.microsoft.com/Mail.ReadWrite https://graph.microsoft.com/Mail.Send "
      "https://graph.microsoft.com/User.Read offline_access";
  return f;
}

std::optional<OOAuth2Fornitore> VelConnessioni::FornitoreOAuth(VelAutenticazione tipo, bool graph) const {
  switch (tipo) {
    case VelAutenticazione::Google: return opzioni_.FornitoreGoogle;
    case VelAutenticazione::Microsoft: return graph ? MicrosoftGraph() : opzioni_.FornitoreMicrosoft;
    default: return std::nullopt;
  }
}

std::string VelConnessioni::NomeFornitore(VelAutenticazione tipo) {
  return tipo == VelAutenticazione::Microsoft ? "Microsoft" : "Google";
}

OOAuth2Fornitore VelConnessioni::FornitoreOppureErrore(VelAutenticazione tipo, bool graph) const {
  auto f = FornitoreOAuth(tipo, graph);
  // Turns a provider that is not configured into an error text naming it, so callers need no check
  // of their own.
  if (!f) throw OOAuth2Exception(Testi::F(Testi::OAuthNonAttivo(), NomeFornitore(tipo)));
  return *f;
}

OOAuth2 VelConnessioni::ClienteOAuth(const OOAuth2Fornitore& fornitore) {
  OOAuth2 o(fornitore, opzioni_.HttpOAuth);
  // The callback holds `this`, so the returned client must not outlive this object.
  o.ApriBrowser = [this](const std::string& url) {
    nucleo_.PaginaAccesso.Solleva(url);
    return opzioni_.ApriPagina ? opzioni_.ApriPagina(url) : OOAuth2::ApriBrowserDiSistema(url);
  };
  return o;
}

OOAuth2Token VelConnessioni::AccediAsync(VelAutenticazione tipo, const std::optional<std::string>& suggerimento,
                                         std::stop_token token, bool graph) {
  OOAuth2 o = ClienteOAuth(FornitoreOppureErrore(tipo, graph));
  o.TestoCompletato = OTranslate::T("PaginaAccessoCompletato",
                                    "Accesso completato. Puoi chiudere questa finestra e tornare ad Velmaris.");
  // The tokens are only handed back; nothing is stored until RicordaAccesso is called.
  return o.AutorizzaAsync(suggerimento, token);
}

// Each pass takes one of three ways: a token from memory, waiting for a refresh already under way,
// or doing the refresh. It loops only when the awaited refresh was cancelled by its own caller.
std::string VelConnessioni::TokenAccessoAsync(const VelAccount& account, const std::string& rinnovo,
                                              std::stop_token token) {
  const std::string id = account.Id.value_or("");
  for (;;) {
    std::shared_ptr<Rinnovo> altrui, mio;
    {
      // Looking for a token, finding a running refresh and registering a new one happen under one
      // lock, so two callers cannot both become the refresher. After this block, exactly one of
      // `altrui` and `mio` is set.
      std::lock_guard g(bloccoToken_);
      auto it = tokenAccesso_.find(id);
      auto soglia = ODataOraOffset::DaUnixMs(
          std::chrono::duration_cast<std::chrono::milliseconds>(nucleo_.Tempo.Adesso().time_since_epoch()).count() +
          300000);
      // The expiry must lie beyond now plus 300,000 ms: a token with 301 s left is reused, one
      // with exactly 300 s is refreshed.
      if (it != tokenAccesso_.end() && soglia.UtcTicks() < it->second.second.UtcTicks()) return it->second.first;
      auto r = rinnoviInCorso_.find(id);
      if (r != rinnoviInCorso_.end()) {
        altrui = r->second;
      } else {
        mio = std::make_shared<Rinnovo>();
        rinnoviInCorso_[id] = mio;
      }
    }
    if (altrui) {
      std::unique_lock lk(altrui->m);
      // The wait gives false only when this caller's own token was stopped before the answer came.
      // bloccoToken_ is not held here, as the refresher needs it to finish.
      if (!altrui->cv.wait(lk, token, [&] { return altrui->finito; })) throw OperazioneAnnullata();
      if (!altrui->errore) return altrui->token;
      // The other caller's cancellation is not ours: try again, refreshing ourselves if need be.
      if (GenereDi(altrui->errore) == OGenereErrore::Annullato) continue;
      std::rethrow_exception(altrui->errore);
    }
    // Every way out of the refresh must pass through here, or the waiting callers would stay
    // blocked. The entry is removed before they wake, so one that tries again cannot find this
    // finished refresh; their shared pointers keep the object alive.
    auto fine = [&](const std::string& t, std::exception_ptr e) {
      {
        std::lock_guard g(bloccoToken_);
        rinnoviInCorso_.erase(id);
      }
      std::lock_guard lk(mio->m);
      mio->finito = true;
      mio->token = t;
      mio->errore = e;
      mio->cv.notify_all();
    };
    try {
      const IVelAccountServer* server = protocolli_.Di(account);
      OOAuth2 o(FornitoreOppureErrore(account.Autenticazione, server && server->AccessoGraph()), opzioni_.HttpOAuth);
      OOAuth2Token t = o.RinnovaAsync(rinnovo, token);
      {
        // Stored before `fine` removes the running entry. In the opposite order a caller arriving
        // in between would see neither and start a second refresh.
        std::lock_guard g(bloccoToken_);
        tokenAccesso_[id] = {t.TokenAccesso, t.Scadenza};
      }
      // The answer may carry no new refresh token or repeat the old one; then there is nothing to
      // save. The account lookup stays outside bloccoToken_, which must not be held together with
      // the accounts' lock.
      if (t.TokenRinnovo && !t.TokenRinnovo->empty() && *t.TokenRinnovo != rinnovo) {
        if (account.Id && nucleo_.AccountConId(*account.Id)) {
          nucleo_.Segreti->Salva(account.ChiaveSegreto(), *t.TokenRinnovo);
        } else {
          std::lock_guard g(bloccoToken_);
          // The account is not saved yet, so the new token waits here until RitiraRinnovo collects
          // it.
          rinnoviInAttesa_[id] = *t.TokenRinnovo;
        }
      }
      fine(t.TokenAccesso, nullptr);
      return t.TokenAccesso;
    } catch (...) {
      {
        std::lock_guard g(bloccoToken_);
        tokenAccesso_.erase(id);
      }
      fine({}, std::current_exception());
      throw;
    }
  }
}

size_t VelConnessioni::RinnoviInAttesa() {
  std::lock_guard g(bloccoToken_);
  return rinnoviInAttesa_.size();
}

void VelConnessioni::DimenticaAccesso(const VelAccount& account) {
  std::lock_guard g(bloccoToken_);
  // Only the access token goes. The refresh token in the secret store stays, so the next
  // TokenAccessoAsync can get a new one without a sign-in.
  tokenAccesso_.erase(account.Id.value_or(""));
}

void VelConnessioni::RicordaAccesso(const std::string& id, const OOAuth2Token& accesso) {
  std::lock_guard g(bloccoToken_);
  tokenAccesso_[id] = {accesso.TokenAccesso, accesso.Scadenza};
  // A parked token comes from before this sign-in and must not be collected later in its place.
  rinnoviInAttesa_.erase(id);
}

std::optional<std::string> VelConnessioni::RitiraRinnovo(const std::string& id) {
  std::lock_guard g(bloccoToken_);
  auto it = rinnoviInAttesa_.find(id);
  if (it == rinnoviInAttesa_.end()) return std::nullopt;
  // Moved out and erased under one lock, so a second call for the same id gets none.
  std::string rinnovo = std::move(it->second);
  rinnoviInAttesa_.erase(it);
  return rinnovo;
}

std::unique_ptr<OImapClient> VelConnessioni::NuovoClient(const VelAccount& account) {
  auto c = std::make_unique<OImapClient>();
  c->TempoLimite = std::chrono::seconds(60);
  c->Registro = RegistroPer(account, "IMAP");
  // A certificate the system trusts, or the very one the user trusted for this host.
  c->ConvalidaCertificato = Convalida(account, account.ServerImap.value_or(""));
  return c;
}

net::ORegistro VelConnessioni::RegistroPer(const VelAccount& account, const std::string& protocollo) {
  // The preference is read when the writer is made: a client keeps the writer it got, and a change
  // applies to clients made later.
  if (!nucleo_.Preferenze()->RegistroProtocolli) return nullptr;
  std::string prefisso = I(account) + " " + protocollo + " ";
  // The prefix is captured by value, as the writer can outlive the account reference.
  return [prefisso](const std::string& riga) { VelLog::Info(prefisso + riga); };
}

void VelConnessioni::AutenticaAsync(OImapClient& client, const VelAccount& account, const std::string& segreto,
                                    std::stop_token token) {
  if (account.Autenticazione == VelAutenticazione::Password) {
    client.LoginAsync(account.Utente.value_or(""), segreto, token);
    return;
  }
  // OAuth: the secret is the refresh token; the server gets an access token over XOAUTH2.
  std::string accesso = TokenAccessoAsync(account, segreto, token);
  // A network failure or a cancellation says nothing about the token, so it stays in memory. Any
  // other failure drops it, and the error goes on to the caller without a second attempt here.
  try {
    client.AutenticaXOAuth2Async(account.Utente.value_or(""), accesso, token);
  } catch (const OImapException& e) {
    // A refused token is not offered again: the next sign-in refreshes it.
    if (!DiRete(e.Genere()) && e.Genere() != OGenereErrore::Annullato) DimenticaAccesso(account);
    throw;
  }
}

}  // namespace vel
