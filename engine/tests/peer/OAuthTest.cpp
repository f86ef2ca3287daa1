// OAuth accounts against the scripted token endpoint and a dovecot that checks XOAUTH2 tokens
// through its oauth2 passdb (a tokeninfo route of the same fake): expiry margin, rotation, the
// add operation's answers, one refresh for many callers, and no token in the log.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <thread>

#include "core/OBase64.h"
#include "core/OUrl.h"
#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "protocols/net/OConnessione.h"
#include "protocols/oauth2/OOAuth2Exception.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using vel::prova::BancoPosta;
using namespace std::chrono_literals;

namespace {

// The secret store as the test sees it: every write counted.
struct SegretiContati : IVelSegreti {
  // Wraps the bench's store instead of replacing it, so the tests can read through b.segreti what
  // the engine wrote through this one.
  explicit SegretiContati(std::shared_ptr<IVelSegreti> dentro) : d(std::move(dentro)) {}
  void Salva(std::string_view k, std::string_view t) override {
    // Salva is what counts as a write; Elimina is passed on uncounted.
    ++scritture;
    d->Salva(k, t);
  }
  std::optional<std::string> Leggi(std::string_view k) override { return d->Leggi(k); }
  void Elimina(std::string_view k) override { d->Elimina(k); }
  std::shared_ptr<IVelSegreti> d;
  std::atomic<int> scritture{0};
};

// A browser that signs in at once: it sends the code back to the loopback address it was given.
bool BrowserCheRitorna(const std::string& indirizzo, std::thread& filo) {
  auto u = OUrl::Leggi(indirizzo);
  if (!u || !u->Query) return false;
  std::string ritorno, stato;
  for (auto pezzo : testo::Dividi(*u->Query, '&')) {
    auto i = pezzo.find('=');
    std::string k(pezzo.substr(0, i)), v = url::Decodifica(pezzo.substr(i + 1), true);
    // redirect_uri says where the engine is listening for the answer; `state` has to go back to it
    // with the code.
    if (k == "redirect_uri") ritorno = v;
    if (k == "state") stato = v;
  }
  auto r = OUrl::Leggi(ritorno);
  if (!r || !r->Porta) return false;
  // The request runs on its own thread so that the page opener returns at once. It captures copies
  // because the locals are gone by the time it runs. The caller must join `filo` before the next
  // sign-in: assigning to a thread that is still joinable terminates the program.
  filo = std::thread([host = r->Host, porta = *r->Porta, stato] {
    net::OConnessione c;
    auto limite = net::OLimite::Tra(5s);
    c.Connetti(host, porta, limite);
    std::string riga = "GET /?code=codice&state=" + stato + " HTTP/1.1\r\n\r\n";
    c.Scrivi(riga.data(), riga.size(), limite);
    char buf[4096];
    // Reads until the engine closes the connection or the five seconds run out, so the socket is
    // not closed while the reply is being written.
    while (c.Leggi(buf, sizeof buf, limite)) {
    }
  });
  return true;
}

// The part the tests use is the middle one, the base64url JSON with the email. The address is
// pasted in unescaped, so it must not contain quotes or backslashes.
std::string IdToken(const std::string& email) {
  return "e30." + base64::CodificaUrl("{\"email\":\"" + email + "\"}") + ".firma";
}

// Without `rinnovo` the refresh_token field is left out altogether. `altro` is raw JSON that must
// bring its own leading comma. Risposta("x-1", nullopt, 3600) gives
// {"access_token":"x-1","expires_in":3600}.
std::string Risposta(const std::string& accesso, std::optional<std::string> rinnovo, int secondi,
                     const std::string& altro = "") {
  std::string s = "{\"access_token\":\"" + accesso + "\",\"expires_in\":" + std::to_string(secondi);
  if (rinnovo) s += ",\"refresh_token\":\"" + *rinnovo + "\"";
  return s + altro + "}";
}

class OAuth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    http_ = new prova::HttpFinto("oauth:tokeninfo");
    ASSERT_TRUE(http_->Pronto()) << http_->Log();
    // Dovecot is started second because it needs the fake's address: it appends each token offered
    // to it to this URL to ask whether the token is good.
    dovecot_ = new prova::Dovecot("OAUTH2_TOKENINFO='" + http_->Url("/tokeninfo?access_token=") + "'");
    ASSERT_TRUE(dovecot_->Pronto) << dovecot_->Log();
  }
  static void TearDownTestSuite() {
    delete dovecot_;
    delete http_;
  }
  void SetUp() override {
    // Wrapped before Apri, which hands this store to the engine.
    segreti = std::make_shared<SegretiContati>(b.segreti);
    // Read at each call, so ImpostaOra moves the time of an engine that is already open. `ora`
    // holds system_clock ticks, not seconds.
    b.opzioni.Tempo.Adesso = [this] {
      const int64_t t = ora.load();
      return t ? std::chrono::system_clock::time_point(std::chrono::system_clock::duration(t))
               : std::chrono::system_clock::now();
    };
    // The test's name selects its own token route and answer file, so Rinnovi does not count the
    // requests of other tests on the shared fake. Set it before Apri and Dici, which both build on
    // it.
    nome = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Apri();
    Dici({});
  }
  // The engine (again) with the providers pointed at the token route of `nome`; `google` false:
  // no Google registration.
  void Apri(bool google = true) {
    // The old engine is destroyed before its options change; `p` is not valid again until the end
    // of this method.
    b.posta.reset();
    auto& c = b.opzioni.Connessioni;
    // The options outlive the engine, so a provider left by an earlier call would still be there
    // when `google` is false.
    c.FornitoreGoogle.reset();
    if (google) c.FornitoreGoogle = oauth2::OOAuth2Fornitore::Google("id-prova", std::nullopt, "accounts.test");
    c.FornitoreMicrosoft = oauth2::OOAuth2Fornitore::Microsoft("id-prova", "common", "login.test");
    // The token requests go to the fake. The sign-in page keeps its invented host, which is never
    // contacted because BrowserCheRitorna just reads the address.
    for (auto* f : {&c.FornitoreGoogle, &c.FornitoreMicrosoft})
      if (*f) (*f)->UrlToken = http_->Url("/token/" + nome);
    c.ApriPagina = [this](const std::string& u) { return BrowserCheRitorna(u, browser); };
    p = &b.Apri(segreti);
  }
  void TearDown() override {
    // Destroying a joinable std::thread terminates the program, so this must happen before the
    // fixture goes.
    if (browser.joinable()) browser.join();
  }
  // The token endpoint's next answers, in order (the last one stays).
  void Dici(const std::vector<std::string>& risposte, int stato = 200) {
    std::string base = http_->Cartella() + "/token-" + nome + ".txt";
    // A second answer left from an earlier call would otherwise follow the new first one. `stato`
    // applies to the first answer; the second is written with 200.
    std::filesystem::remove(base + ".poi");
    if (risposte.empty()) return;
    std::ofstream(base, std::ios::binary) << stato << "\n" << risposte[0];
    if (risposte.size() > 1) std::ofstream(base + ".poi", std::ios::binary) << 200 << "\n" << risposte[1];
  }
  // Access tokens the IMAP server takes for testuser.
  static void Validi(const std::vector<std::string>& token) {
    // Appended, so tokens accepted for one test stay accepted for the later ones in the suite. A
    // test that needs a refusal must use a token name that is listed nowhere.
    std::ofstream f(http_->Cartella() + "/tokeninfo.txt", std::ios::app);
    for (const auto& t : token) f << t << " testuser\n";
  }
  // Counts all requests to this test's token route, so the exchange of the sign-in code counts as
  // well as each refresh.
  int Rinnovi() {
    int n = 0;
    for (const auto& r : http_->Richieste())
      if (r["percorso"] == "/token/" + nome) ++n;
    return n;
  }
  VelAccount Account(VelAutenticazione tipo = VelAutenticazione::Google) {
    VelAccount a = BancoPosta::Account("testuser@prova.test", dovecot_->Imap);
    a.Utente = std::string("testuser");
    a.Autenticazione = tipo;
    return a;
  }
  void ImpostaOra(std::chrono::system_clock::time_point t) { ora = t.time_since_epoch().count(); }
  std::atomic<int64_t> ora{0};  // 0: the system clock

  static inline prova::HttpFinto* http_ = nullptr;
  static inline prova::Dovecot* dovecot_ = nullptr;
  BancoPosta b;
  VelPosta* p = nullptr;
  std::shared_ptr<SegretiContati> segreti;
  std::thread browser;
  std::string nome;
};

}  // namespace

TEST_F(OAuth, MargineDiTrecentoSecondiESenzaRotazioneNienteScritto) {
  VelAccount a = Account();
  p->GestioneAccount().Salva(a, std::string("rinnovo-0"));
  // Taken after Salva, so that saving the account's own secret is not counted.
  int prima = segreti->scritture.load();
  Dici({Risposta("accesso-1", "rinnovo-0", 3600)});
  auto t0 = std::chrono::system_clock::now();
  EXPECT_EQ(p->Connessioni().TokenAccessoAsync(a, "rinnovo-0", {}), "accesso-1");
  EXPECT_EQ(Rinnovi(), 1);
  // Put in place before the clock moves, so a refresh made too early would show both as
  // "accesso-2" and in the count.
  Dici({Risposta("accesso-2", "rinnovo-0", 3600)});
  // This is t0 + 3294 s, with at least 306 s of the 3600 left: more than the 300 s margin, so the
  // cached token is used.
  ImpostaOra(t0 + 3600s - 301s - 5s);  // 301 s (and a little) before the end: still good
  EXPECT_EQ(p->Connessioni().TokenAccessoAsync(a, "rinnovo-0", {}), "accesso-1");
  EXPECT_EQ(Rinnovi(), 1);
  // This is t0 + 3306 s, with about 294 s left. The 5 s allow for the time between taking t0 and
  // getting the token, which pushes the real expiry a little later.
  ImpostaOra(t0 + 3600s - 299s + 5s);  // within 299 s: refreshed
  EXPECT_EQ(p->Connessioni().TokenAccessoAsync(a, "rinnovo-0", {}), "accesso-2");
  EXPECT_EQ(Rinnovi(), 2);
  EXPECT_EQ(segreti->scritture.load(), prima);  // the same refresh token came back
  // Forgotten (a refused sign-in): the next caller refreshes.
  p->Connessioni().DimenticaAccesso(a);
  EXPECT_EQ(p->Connessioni().TokenAccessoAsync(a, "rinnovo-0", {}), "accesso-2");
  EXPECT_EQ(Rinnovi(), 3);
}

TEST_F(OAuth, RotazioneDiUnAccountSalvato) {
  VelAccount a = Account();
  p->GestioneAccount().Salva(a, std::string("rinnovo-0"));
  Dici({Risposta("accesso-1", "rinnovo-1", 3600)});
  EXPECT_EQ(p->Connessioni().TokenAccessoAsync(a, "rinnovo-0", {}), "accesso-1");
  // The account is already saved, so the new refresh token goes straight into its secret and none
  // is left waiting.
  EXPECT_EQ(b.segreti->Leggi(a.ChiaveSegreto()), "rinnovo-1");
  EXPECT_EQ(p->Connessioni().RinnoviInAttesa(), 0u);
}

TEST_F(OAuth, DieciConnessioniUnSoloRinnovo) {
  VelAccount a = Account();
  p->GestioneAccount().Salva(a, std::string("rinnovo-0"));
  Dici({Risposta("accesso-1", "rinnovo-1", 3600)});
  // Releases the ten threads together. All of them pass the old refresh token, although the first
  // refresh replaces it; the others must get its result rather than ask again.
  std::latch via(10);
  std::vector<std::string> visti(10);
  std::vector<std::thread> fili;
  for (int i = 0; i < 10; ++i)
    fili.emplace_back([&, i] {
      via.arrive_and_wait();
      // Each thread writes its own element of a vector already at full size, so no lock is needed.
      visti[size_t(i)] = p->Connessioni().TokenAccessoAsync(a, "rinnovo-0", {});
    });
  for (auto& f : fili) f.join();
  EXPECT_EQ(Rinnovi(), 1);
  for (const auto& v : visti) EXPECT_EQ(v, "accesso-1");
  EXPECT_EQ(b.segreti->Leggi(a.ChiaveSegreto()), "rinnovo-1");
}

TEST_F(OAuth, AggiuntaConRotazioneDuranteLaVerifica) {
  // The sign-in's token is about to expire: the check refreshes it and gets a new refresh token,
  // which the account must keep.
  Dici({Risposta("accesso-add-1", "rinnovo-add-1", 100), Risposta("accesso-add-2", "rinnovo-add-2", 3600)});
  Validi({"accesso-add-2"});
  std::vector<std::string> pagine;
  auto iscr = p->PaginaAccesso.Iscrivi([&](const std::string& u) { pagine.push_back(u); });
  VelAccount a = Account();
  EXPECT_EQ(p->GestioneAccount().AggiungiConOAuthAsync(a, VelAutenticazione::Google, {}), std::nullopt)
      << test::LeggiFile(b.dir / "log" / "velmaris.log");
  ASSERT_EQ(p->Account().size(), 1u);
  EXPECT_EQ(p->Account()[0].Autenticazione, VelAutenticazione::Google);
  EXPECT_EQ(b.segreti->Leggi(a.ChiaveSegreto()), "rinnovo-add-2");
  EXPECT_EQ(p->Connessioni().RinnoviInAttesa(), 0u);
  ASSERT_EQ(pagine.size(), 1u);
  EXPECT_EQ(pagine[0].rfind("https://accounts.test/", 0), 0u);
  // One request for the code and one for the refresh. The round below must not add a third.
  EXPECT_EQ(Rinnovi(), 2);

  // The account now synchronises over XOAUTH2 with the cached token.
  p->Sincronizzazione().GiroAsync(a.Id, std::nullopt, {}, false);
  EXPECT_EQ(p->StatoAccount().Problema(a.Id.value_or("")), std::nullopt);
  EXPECT_EQ(Rinnovi(), 2);
  // The prefixes match both generations of tokens; "codice" is the sign-in code sent by the
  // browser.
  for (const auto& riga : b.Righe())
    for (const char* segreto : {"accesso-add", "rinnovo-add", "codice"})
      EXPECT_EQ(riga.find(segreto), std::string::npos) << riga;
}

TEST_F(OAuth, RisposteDellAggiunta) {
  // None of the access tokens in these rows is accepted by the IMAP server. The first row fails
  // already for want of a refresh token. The second signs in as someone else, so the sentence
  // names both addresses and ends with the plain refusal. The third differs from the account in
  // letter case alone, which must not count as another identity.
  struct Caso {
    std::string nome;
    std::vector<std::string> risposte;
    VelAutenticazione tipo;
    std::string atteso;
  };
  std::string rifiuto = "Google ha rifiutato l'accesso: ripeti \"Accedi con Google\".";
  for (const auto& c : std::vector<Caso>{
           {"senza-rinnovo",
            {Risposta("x-1", std::nullopt, 3600)},
            VelAutenticazione::Microsoft,
            "Microsoft non ha concesso l'accesso permanente: riprova."},
           {"altra-identita",
            {Risposta("x-2", "r-2", 100, ",\"id_token\":\"" + IdToken("altro@example.org") + "\""),
             Risposta("x-3", "r-3", 3600)},
            VelAutenticazione::Google,
            "Nel browser sei entrato con l'account altro@example.org, non con testuser@prova.test: ripeti l'accesso "
            "scegliendo testuser@prova.test (se serve, esci prima da Microsoft nel browser). (" +
                rifiuto + ")"},
           {"stessa-identita-rifiutata",
            {Risposta("x-4", "r-4", 3600, ",\"id_token\":\"" + IdToken("TestUser@Prova.Test") + "\"")},
            VelAutenticazione::Google,
            rifiuto},
       }) {
    SCOPED_TRACE(c.nome);
    // Gives each row its own token route; Apri must follow, because it builds the token address
    // from `nome`.
    nome = c.nome;
    Apri();
    Dici(c.risposte);
    EXPECT_EQ(p->GestioneAccount().AggiungiConOAuthAsync(Account(), c.tipo, {}), c.atteso);
    // The next row's sign-in assigns to `browser`, so this thread has to be finished first.
    if (browser.joinable()) browser.join();
    EXPECT_TRUE(p->Account().empty());
    EXPECT_EQ(p->Connessioni().RinnoviInAttesa(), 0u);  // a rotated token parked by the check went with the failure
  }
}

TEST_F(OAuth, SenzaRegistrazioneEdEndpointGuasto) {
  VelAccount a = Account();
  // Saved while Google is still registered. Apri(false) then reopens the same bench without it, so
  // the account is there but cannot be refreshed.
  p->GestioneAccount().Salva(a, std::string("rinnovo-segreto"));
  Apri(false);
  const std::string nonAttivo = "\"Accedi con Google\" non è attivo in questa versione di Velmaris";
  EXPECT_EQ(p->GestioneAccount().AggiungiConOAuthAsync(Account(), VelAutenticazione::Google, {}), nonAttivo);
  try {
    // The same sentence must come out of all three ways in: adding an account, asking for a token
    // and a synchronisation round.
    p->Connessioni().TokenAccessoAsync(a, "rinnovo-segreto", {});
    ADD_FAILURE();
  } catch (const oauth2::OOAuth2Exception& e) {
    EXPECT_EQ(e.what(), nonAttivo);
  }
  p->Sincronizzazione().GiroAsync(a.Id, std::nullopt, {}, false);
  EXPECT_EQ(p->StatoAccount().Problema(a.Id.value_or("")), nonAttivo);

  // A token endpoint answering junk, then 500: one problem sentence each, nothing cached.
  Apri();
  for (const auto& [stato, corpo] : std::vector<std::pair<int, std::string>>{{200, "<html>no"}, {500, "{}"}}) {
    Dici({corpo}, stato);
    p->Sincronizzazione().GiroAsync(a.Id, std::nullopt, {}, false);
    auto problema = p->StatoAccount().Problema(a.Id.value_or(""));
    ASSERT_TRUE(problema);
    EXPECT_FALSE(problema->empty());
  }
  for (const auto& riga : b.Righe()) EXPECT_EQ(riga.find("rinnovo-segreto"), std::string::npos) << riga;
}

TEST_F(OAuth, TokenRifiutatoDalServerVieneDimenticato) {
  VelAccount a = Account();
  p->GestioneAccount().Salva(a, std::string("rinnovo-0"));
  // The token has a full hour left and the clock is the system's, so its age cannot explain the
  // refresh expected in the second round: that follows from dovecot's refusal.
  Dici({Risposta("accesso-mai-valido", "rinnovo-0", 3600)});
  p->Sincronizzazione().GiroAsync(a.Id, std::nullopt, {}, false);
  EXPECT_EQ(p->StatoAccount().Problema(a.Id.value_or("")),
            "Google ha rifiutato l'accesso: ripeti \"Accedi con Google\".");
  // One request means that the refused round did not refresh and try again by itself.
  EXPECT_EQ(Rinnovi(), 1);
  // The refused token is not offered again: the next connection refreshes.
  Validi({"accesso-buono"});
  Dici({Risposta("accesso-buono", "rinnovo-0", 3600)});
  p->Sincronizzazione().GiroAsync(a.Id, std::nullopt, {}, false);
  EXPECT_EQ(p->StatoAccount().Problema(a.Id.value_or("")), std::nullopt);
  EXPECT_EQ(Rinnovi(), 2);
}
