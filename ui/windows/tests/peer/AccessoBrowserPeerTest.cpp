// Browser sign-in from the account window against the scripted token endpoint and a dovecot that
// checks XOAUTH2 tokens through its oauth2 passdb: the help panel with the page reported by the
// engine, the link on the clipboard, another identity in the browser, success, and closing.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/OBase64.h"
#include "core/OTesto.h"
#include "core/OUrl.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "protocols/net/OConnessione.h"
#include "tests/peers/HttpFinto.h"
#include "ui/windows/tests/BancoAccount.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using namespace std::chrono_literals;
using prova::Banco;

namespace {

// A browser that signs in at once: it sends the code back to the loopback address it was given.
bool BrowserCheRitorna(const std::string& indirizzo, std::thread& filo) {
  auto u = OUrl::Leggi(indirizzo);
  // False tells the engine that no browser could be opened. It is returned for an address that
  // cannot be read or has no query.
  if (!u || !u->Query) return false;
  std::string ritorno, stato;
  // Splitting comes before decoding, so an encoded '&' inside a value does not cut it in two.
  for (auto pezzo : testo::Dividi(*u->Query, '&')) {
    auto i = pezzo.find('=');
    // A piece without '=' gives npos: the name is then the whole piece, and npos + 1 wraps to 0,
    // so the value is the whole piece too.
    std::string k(pezzo.substr(0, i)), v = url::Decodifica(pezzo.substr(i + 1), true);
    if (k == "redirect_uri") ritorno = v;
    if (k == "state") stato = v;
  }
  auto r = OUrl::Leggi(ritorno);
  // The engine listens on a port of its own choice, so a return address without a port cannot be
  // answered.
  if (!r || !r->Porta) return false;
  // The reply goes out from another thread so that this callback can return to the engine at once.
  // Host, port and state are captured by value because the locals end here. The thread passed in
  // must not be joinable, as assigning over a running one ends the program; each test signs in
  // once.
  filo = std::thread([host = r->Host, porta = *r->Porta, stato] {
    net::OConnessione c;
    // One 5 second limit covers connecting, writing and reading together, so the join in TearDown
    // cannot hang for long.
    auto limite = net::OLimite::Tra(5s);
    c.Connetti(host, porta, limite);
    std::string riga = "GET /?code=codice&state=" + stato + " HTTP/1.1\r\n\r\n";
    c.Scrivi(riga.data(), riga.size(), limite);
    char buf[4096];
    // Reads the answer to its end before the connection closes, so the engine is not cut off while
    // it is still writing.
    while (c.Leggi(buf, sizeof buf, limite)) {
    }
  });
  return true;
}

// Three parts joined by dots, as in a JWT, with the email claim in the middle one. The last part
// is plain text, not a real signature. The address goes into the JSON unescaped, so it must
// contain no quotes.
std::string IdToken(const std::string& email) {
  return "e30." + base64::CodificaUrl("{\"email\":\"" + email + "\"}") + ".firma";
}

// The two servers are started once for the suite, while the engine and the browser thread are new
// for each test. Tests therefore use different token names, so that their scripted answers stay
// apart.
class AccessoBrowser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    http_ = new prova::HttpFinto("oauth:tokeninfo");
    ASSERT_TRUE(http_->Pronto()) << http_->Log();
    // Dovecot is given the address of the HTTP fake in its settings, so the fake must already be
    // running.
    dovecot_ = new prova::Dovecot("OAUTH2_TOKENINFO='" + http_->Url("/tokeninfo?access_token=") + "'");
    ASSERT_TRUE(dovecot_->Pronto) << dovecot_->Log();
  }
  static void TearDownTestSuite() {
    // Taken down in reverse order, because dovecot sends its token checks to the HTTP fake.
    delete dovecot_;
    delete http_;
  }
  void TearDown() override {
    // Destroying a std::thread that is still joinable ends the program, so it is joined before the
    // members go.
    if (browser.joinable()) browser.join();
  }
  // A window over an engine registered with Google at the fake (the browser as the test set it in
  // b.opzioni); the lookup names the dovecot.
  std::unique_ptr<ui::AccountWindow> Finestra(const std::string& nome, const std::string& risposta) {
    // The first line is the HTTP status and the rest is the body. The name ties the file to the
    // /token/ address set below: "altra" is served at /token/altra.
    std::ofstream(http_->Cartella() + "/token-" + nome + ".txt", std::ios::binary) << "200\n" << risposta;
    b.opzioni.Connessioni.FornitoreGoogle = oauth2::OOAuth2Fornitore::Google("id-prova", std::nullopt, "accounts.test");
    b.opzioni.Connessioni.FornitoreGoogle->UrlToken = http_->Url("/token/" + nome);
    // The engine is reopened so that it starts with the options just set. A test must therefore
    // set ApriPagina before it calls this method.
    b.Riapri();
    auto w = b.Nuova();
    // Replaces the network lookup. The answer asks for Google sign-in without encryption on
    // dovecot's plain port, with "testuser" as the mailbox user.
    w->ImpostaRicerca([](const std::string&, std::stop_token) {
      VelParametriServer p;
      p.Fornitore = "Prova";
      p.ServerImap = "127.0.0.1";
      p.Porta = dovecot_->Imap;
      p.Sicurezza = OImapSicurezza::Nessuna;
      p.Autenticazione = VelAutenticazione::Google;
      p.Utente = "testuser";
      return std::optional<VelParametriServer>(p);
    });
    QTest::keyClicks(w->CampoIndirizzo(), "testuser@prova.test");
    // The lookup answers in the background, so the filled server field is the sign that its result
    // has reached the window.
    EXPECT_TRUE(prova::Finche([&] { return w->CampoServer()->text() == "127.0.0.1"; }, 5000));
    EXPECT_TRUE(w->ModoGoogle());
    EXPECT_TRUE(w->BottoneAccedi()->isVisible());
    EXPECT_FALSE(w->BloccoPassword()->isVisible());
    return w;
  }

  static inline prova::HttpFinto* http_ = nullptr;
  static inline prova::Dovecot* dovecot_ = nullptr;
  // A single worker thread: the first test relies on it, because a sign-in that kept waiting would
  // block the next job.
  Banco b{1};
  std::thread browser;
};

}  // namespace

TEST_F(AccessoBrowser, PannelloLinkCopiatoEChiusuraCheAnnulla) {
  std::string aperta;
  // The engine calls ApriPagina away from the test's thread, so the address is written and read
  // under a lock.
  std::mutex m;
  b.opzioni.Connessioni.ApriPagina = [&](const std::string& u) {
    std::lock_guard g(m);
    aperta = u;
    return true;  // a browser that never comes back
  };
  auto w = Finestra("mai", "{}");
  QGuiApplication::clipboard()->setText("prima");
  QTest::mouseClick(w->BottoneCopia(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "prima");  // no page yet: nothing
  EXPECT_FALSE(w->PannelloBrowser()->isVisible());

  QTest::mouseClick(w->BottoneAccedi(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w->PannelloBrowser()->isVisible(); }));
  EXPECT_EQ(ui::S(w->NotaStato()->text()), "Completa l'accesso nella finestra del browser che si è aperta…");
  // While the sign-in waits, neither a second one nor a change of address is possible.
  EXPECT_FALSE(w->BottoneAccedi()->isEnabled());
  EXPECT_FALSE(w->CampoIndirizzo()->isEnabled());
  std::string pagina;
  {
    std::lock_guard g(m);
    pagina = aperta;
  }
  ASSERT_TRUE(w->Pagina());
  // The window must show the very address handed to the browser, since that is what the copy
  // button puts on the clipboard.
  EXPECT_EQ(*w->Pagina(), pagina);
  EXPECT_TRUE(pagina.starts_with("https://accounts.test/")) << pagina;
  EXPECT_TRUE(w->NotaBrowser()->text().isEmpty());
  QTest::mouseClick(w->BottoneCopia(), Qt::LeftButton);
  EXPECT_EQ(ui::S(QGuiApplication::clipboard()->text()), pagina);
  EXPECT_TRUE(w->NotaBrowser()->text().startsWith("Link copiato: "));

  // Closing ends the waiting sign-in: the one worker is free for the next job at once.
  w->reject();
  auto dopo = b.worker.Run(VelPriorita::Utente, [] { return 1; });
  EXPECT_TRUE(dopo.Attendi(20s));
  EXPECT_TRUE(b.posta->Account().empty());
}

TEST_F(AccessoBrowser, UnAltroAccountNelBrowserDaIlTestoDelMotore) {
  b.opzioni.Connessioni.ApriPagina = [this](const std::string& u) { return BrowserCheRitorna(u, browser); };
  auto w = Finestra("altra", "{\"access_token\":\"x-2\",\"expires_in\":3600,\"refresh_token\":\"r-2\",\"id_token\":\"" +
                                 IdToken("altro@example.org") + "\"}");
  QTest::mouseClick(w->BottoneAccedi(), Qt::LeftButton);
  // The end of the job is not enough: the text must also have moved on from "Completa…", so that
  // the final sentence is the one compared.
  ASSERT_TRUE(prova::Finche([&] { return !w->InCorso() && !w->NotaStato()->text().startsWith("Completa"); }, 30000));
  std::string testo = ui::S(w->NotaStato()->text());
  EXPECT_TRUE(testo.starts_with("Nel browser sei entrato con l'account altro@example.org, non con testuser@prova.test"))
      << testo;
  EXPECT_FALSE(w->PannelloBrowser()->isVisible());
  EXPECT_FALSE(w->Pagina());
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->BottoneAccedi()->isEnabled());
  // A sign-in with the wrong identity leaves no account behind.
  EXPECT_TRUE(b.posta->Account().empty());
}

TEST_F(AccessoBrowser, AccessoRiuscitoChiudeLaFinestra) {
  // Adds the token to the list the tokeninfo endpoint answers from, so that dovecot's check maps
  // x-5 to testuser. Append mode keeps the entries already there.
  std::ofstream(http_->Cartella() + "/tokeninfo.txt", std::ios::app) << "x-5 testuser\n";
  b.opzioni.Connessioni.ApriPagina = [this](const std::string& u) { return BrowserCheRitorna(u, browser); };
  auto w =
      Finestra("riuscito", "{\"access_token\":\"x-5\",\"expires_in\":3600,\"refresh_token\":\"r-5\",\"id_token\":\"" +
                               IdToken("testuser@prova.test") + "\"}");
  QTest::mouseClick(w->BottoneAccedi(), Qt::LeftButton);
  // The window closes by itself on success, so if the wait runs out its status text is printed as
  // the reason.
  ASSERT_TRUE(prova::Finche([&] { return !w->isVisible(); }, 30000)) << ui::S(w->NotaStato()->text());
  auto salvati = b.posta->Account();
  ASSERT_EQ(salvati.size(), 1u);
  EXPECT_EQ(salvati[0].Autenticazione, VelAutenticazione::Google);
  EXPECT_EQ(salvati[0].Indirizzo, "testuser@prova.test");
}
