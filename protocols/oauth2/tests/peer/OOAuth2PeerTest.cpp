/*
 * Runs the complete sign-in and refresh against a scripted token server and a scripted browser
 * that connects to the real loopback listener. Token() stores an answer and returns its URL;
 * AutorizzaAsync then calls ApriBrowser, where BrowserProva reads the authorization URL and starts
 * a thread that plays the browser's return. UltimoModulo() afterwards shows which form reached the
 * server. One server is shared by all the tests here, so they keep apart by endpoint name. The
 * browser's thread has to be joined before its answers are read.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/OAnnullamento.h"
#include "core/OBase64.h"
#include "core/OTesto.h"
#include "core/OUrl.h"
#include "protocols/net/OConnessione.h"
#include "protocols/oauth2/OOAuth2.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using namespace vel::oauth2;
using namespace std::chrono_literals;

namespace {

// The form of a recorded token request, in order.
std::vector<std::pair<std::string, std::string>> Modulo(const std::string& corpo) {
  // A vector and not a map, because the tests also check the order of the fields.
  std::vector<std::pair<std::string, std::string>> out;
  for (auto pezzo : testo::Dividi(corpo, '&')) {
    auto u = pezzo.find('=');
    out.emplace_back(url::Decodifica(pezzo.substr(0, u), true), url::Decodifica(pezzo.substr(u + 1), true));
  }
  return out;
}

std::string Valore(const std::vector<std::pair<std::string, std::string>>& m, const std::string& k) {
  for (const auto& [a, b] : m)
    if (a == k) return b;
  // Distinguishes a field that was not sent from one sent empty.
  return "(assente)";
}

// A browser for the tests: checks nothing itself, records the authorization URL's parameters in
// order, then sends the scripted request lines (one connection each, in order) to the redirect
// URI and keeps each raw answer. "{S}" in a line is the state, "{s}" the state with its case turned.
struct BrowserProva {
  std::vector<std::string> Righe;
  std::string Host;  // where to connect; empty: the redirect URI's host
  std::vector<std::pair<std::string, std::string>> Parametri;
  std::vector<std::string> Risposte;
  std::thread filo;

  ~BrowserProva() {
    // Destroying a joinable std::thread ends the process, and the thread uses this object's
    // members, so it must finish first.
    if (filo.joinable()) filo.join();
  }
  std::string Parametro(const std::string& k) const { return Valore(Parametri, k); }

  // Called from inside AutorizzaAsync, which is blocked until this returns; that is why the
  // requests go out from a thread. False makes the sign-in fail.
  bool Apri(const std::string& indirizzo) {
    auto u = OUrl::Leggi(indirizzo);
    if (!u || !u->Query) return false;
    Parametri = Modulo(*u->Query);
    auto ritorno = OUrl::Leggi(Parametro("redirect_uri"));
    if (!ritorno || !ritorno->Porta) return false;
    std::string stato = Parametro("state"), rovescio = stato;
    // Gives a state that is wrong by letter case alone, to prove an exact comparison. Digits and
    // signs stay as they are, and the uint8_t casts keep negative char values away from the ctype
    // functions.
    for (char& c : rovescio)
      c = std::isupper(uint8_t(c)) ? char(std::tolower(uint8_t(c))) : char(std::toupper(uint8_t(c)));
    std::string host = Host.empty() ? ritorno->Host : Host;
    uint16_t porta = *ritorno->Porta;
    // The locals are captured by value because they are gone once Apri returns; Righe and Risposte
    // are reached through this.
    filo = std::thread([this, host, porta, stato, rovescio] {
      for (auto riga : Righe) {
        riga = testo::Sostituisci(testo::Sostituisci(riga, "{S}", stato), "{s}", rovescio);
        try {
          net::OConnessione c;
          // One limit covers connecting, writing and reading, so a listener that does not answer
          // cannot hang the test.
          auto limite = net::OLimite::Tra(5s);
          c.Connetti(host, porta, limite);
          c.Scrivi(riga.data(), riga.size(), limite);
          // Collected until the other side closes the connection, which is how the end of the
          // answer is known.
          std::string risposta;
          char buf[4096];
          while (size_t n = c.Leggi(buf, sizeof buf, limite)) risposta.append(buf, n);
          Risposte.push_back(risposta);
        } catch (const std::exception& e) {
          // An exception leaving a thread would end the process; stored as an answer, it also
          // keeps one entry per request line.
          Risposte.push_back(std::string("errore: ") + e.what());
        }
      }
    });
    return true;
  }
};

class OAuth2Peer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Started once for the suite and deleted in TearDownTestSuite.
    server_ = new prova::HttpFinto("oauth");
    ASSERT_TRUE(server_->Pronto()) << server_->Log();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Scripts the answer of /token/NAME and returns its URL.
  static std::string Token(const std::string& nome, int stato, const std::string& corpo) {
    // The status goes on the first line and the body after it. The temporary stream closes at the
    // end of this statement, so the file is complete before its URL is handed out.
    std::ofstream(server_->Cartella() + "/token-" + nome + ".txt", std::ios::binary) << stato << "\n" << corpo;
    return server_->Url("/token/" + nome);
  }
  // The form of the last request to /token/NAME.
  static std::vector<std::pair<std::string, std::string>> UltimoModulo(const std::string& nome) {
    std::vector<std::pair<std::string, std::string>> m;
    // Each match overwrites the one before, so the last request stays; with no request the result
    // is empty.
    for (const auto& r : server_->Richieste())
      if (r["percorso"] == "/token/" + nome) m = Modulo(r["corpo"].get<std::string>());
    return m;
  }
  static OOAuth2Fornitore Google(const std::string& urlToken) {
    // The account host is never contacted, since the tests replace the browser; the token URL is
    // the one that must lead to the server.
    auto f = OOAuth2Fornitore::Google("id-prova", "segreto-prova", "accounts.test");
    f.UrlToken = urlToken;
    return f;
  }
  static std::string Messaggio(const std::function<void()>& f) {
    try {
      f();
    } catch (const OOAuth2Exception& e) {
      return e.what();
    }
    return "(nessun errore)";
  }

  static inline prova::HttpFinto* server_ = nullptr;
};

const std::string kTokenBuono = R"({"access_token":"accesso-1","refresh_token":"rinnovo-1","expires_in":120})";

}  // namespace

TEST_F(OAuth2Peer, AccessoCompletoConPkce) {
  auto url = Token("completo", 200, kTokenBuono);
  OOAuth2 o(Google(url));
  // Holds the characters that HTML needs escaped, to check that the closing page escapes them.
  o.TestoCompletato = "Fatto <bene> & \"presto\"";
  BrowserProva b;
  // The first two requests must not end the sign-in: one has no parameters and the other has
  // "Code" instead of "code". Both get a 404 and the listener goes on to the third.
  b.Righe = {"GET /favicon.ico HTTP/1.1\r\n\r\n", "GET /?Code=x&state={S} HTTP/1.1\r\n\r\n",
             "GET /?code=c+1%2B2&state={S}&scope=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"};
  o.ApriBrowser = [&](const std::string& u) { return b.Apri(u); };
  // Taken before the sign-in, so the measured lifetime can exceed the 120 seconds by the time the
  // test itself takes.
  auto prima = ODataOraOffset::AdessoUtc();
  auto t = o.AutorizzaAsync("anna@example.org");
  // AutorizzaAsync can return while the thread is still storing the last answer.
  b.filo.join();

  std::vector<std::string> chiavi;
  for (const auto& [k, v] : b.Parametri) chiavi.push_back(k);
  // The provider's extra parameters come last, after the optional login_hint.
  EXPECT_EQ(chiavi,
            (std::vector<std::string>{"response_type", "client_id", "redirect_uri", "scope", "state", "code_challenge",
                                      "code_challenge_method", "login_hint", "access_type", "prompt"}));
  EXPECT_EQ(b.Parametro("response_type"), "code");
  EXPECT_EQ(b.Parametro("code_challenge_method"), "S256");
  EXPECT_EQ(b.Parametro("state").size(), 22u);
  EXPECT_EQ(b.Parametro("login_hint"), "anna@example.org");
  EXPECT_EQ(b.Parametro("redirect_uri").rfind("http://127.0.0.1:", 0), 0u);

  auto modulo = UltimoModulo("completo");
  std::vector<std::string> campi;
  for (const auto& [k, v] : modulo) campi.push_back(k);
  EXPECT_EQ(campi, (std::vector<std::string>{"grant_type", "code", "redirect_uri", "client_id", "code_verifier",
                                             "client_secret"}));
  EXPECT_EQ(Valore(modulo, "grant_type"), "authorization_code");
  EXPECT_EQ(Valore(modulo, "code"), "c 1+2");  // "+" is a blank, %2B a plus sign
  // The code is bound to its redirect URI, so the token request has to repeat it exactly, port
  // included.
  EXPECT_EQ(Valore(modulo, "redirect_uri"), b.Parametro("redirect_uri"));
  EXPECT_EQ(Valore(modulo, "client_secret"), "segreto-prova");
  auto verificatore = Valore(modulo, "code_verifier");
  // 43 characters are 32 bytes in base64url, and also the shortest verifier PKCE allows.
  ASSERT_EQ(verificatore.size(), 43u);
  unsigned char d[SHA256_DIGEST_LENGTH];
  // The hash is taken over the verifier's text as sent, not over the bytes it encodes; the server
  // does the same when it checks the challenge.
  SHA256(reinterpret_cast<const unsigned char*>(verificatore.data()), verificatore.size(), d);
  EXPECT_EQ(b.Parametro("code_challenge"), base64::CodificaUrl(std::string_view(reinterpret_cast<char*>(d), sizeof d)));

  // Fatal, because the answers are read by index below.
  ASSERT_EQ(b.Risposte.size(), 3u);
  for (int i : {0, 1})
    EXPECT_EQ(b.Risposte[size_t(i)],
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n");
  EXPECT_EQ(b.Risposte[2].rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(b.Risposte[2].find("<p>Fatto &lt;bene&gt; &amp; &quot;presto&quot;</p></body></html>"), std::string::npos);

  EXPECT_EQ(t.TokenAccesso, "accesso-1");
  EXPECT_EQ(t.TokenRinnovo, "rinnovo-1");
  EXPECT_FALSE(t.Identita);
  // Whole seconds; 119 to 125 around the 120 in the answer allows for rounding and a slow run, and
  // shows that no safety margin is subtracted.
  auto secondi = (t.Scadenza.UtcTicks() - prima.UtcTicks()) / kTicksPerSecondo;
  EXPECT_GE(secondi, 119);
  EXPECT_LE(secondi, 125);
}

// Each case ends the sign-in with an error of its own. An error return does so even without a
// state, and an empty description leaves out the parentheses. A code needs the exact state first,
// and then must not be empty.
TEST_F(OAuth2Peer, RitorniCheFalliscono) {
  struct Caso {
    std::vector<std::string> righe;
    const char* messaggio;
  } casi[] = {
      {{"GET /?error=access_denied HTTP/1.1\r\n"}, "accesso negato: access_denied"},
      {{"GET /?error=access_denied&error_description=Annullato HTTP/1.1\r\n"},
       "accesso negato: access_denied (Annullato)"},
      {{"GET /?error=access_denied&error_description= HTTP/1.1\r\n"}, "accesso negato: access_denied"},
      {{"GET /?code=abc&state={s} HTTP/1.1\r\n"},
       "il parametro state non corrisponde: accesso annullato per sicurezza"},
      {{"GET /?code=abc HTTP/1.1\r\n"}, "il parametro state non corrisponde: accesso annullato per sicurezza"},
      {{"GET /?code=&state={S} HTTP/1.1\r\n"}, "nessun codice di autorizzazione ricevuto"},
      // Junk first: a line without its end, bytes above 127, then the real return.
      {{"GET /?code=1&state={S}", "\xff\xfe\r\n", "GET /x?error=e HTTP/1.1\r\n"}, "accesso negato: e"},
  };
  auto url = Token("mai", 200, kTokenBuono);
  for (const auto& c : casi) {
    OOAuth2 o(Google(url));
    // The last case starts with a line that never ends. With the default 10 seconds for a line,
    // the browser's own 5-second limit would run out first.
    o.AccorciaAttesePerProva(20s, 300ms);
    BrowserProva b;
    b.Righe = c.righe;
    o.ApriBrowser = [&](const std::string& u) { return b.Apri(u); };
    EXPECT_EQ(Messaggio([&] { o.AutorizzaAsync(""); }), c.messaggio) << c.righe.back();
    b.filo.join();
    // An empty hint is treated like none: the parameter is left out.
    EXPECT_EQ(b.Parametro("login_hint"), "(assente)");
    ASSERT_FALSE(b.Risposte.empty());
    // The browser gets the closing page even when the sign-in failed, so it is not left waiting.
    EXPECT_EQ(b.Risposte.back().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << b.Risposte.back();
  }
  // All the cases share this endpoint, so one check covers them.
  EXPECT_TRUE(UltimoModulo("mai").empty());  // no code went to the token endpoint
}

TEST_F(OAuth2Peer, LocalhostAscoltaAncheSuIpv6) {
  auto f = Google(Token("ipv6", 200, kTokenBuono));
  f.HostRitorno = "localhost";
  OOAuth2 o(f);
  BrowserProva b;
  // Connects over IPv6 although the redirect URI says localhost, as a browser may do when the name
  // resolves to ::1.
  b.Host = "::1";
  b.Righe = {"GET /?code=c&state={S} HTTP/1.1\r\n"};
  o.ApriBrowser = [&](const std::string& u) { return b.Apri(u); };
  EXPECT_EQ(o.AutorizzaAsync(std::nullopt).TokenAccesso, "accesso-1");
  b.filo.join();
  EXPECT_EQ(b.Parametro("redirect_uri").rfind("http://localhost:", 0), 0u);

  // Any other host: IPv4 alone.
  OOAuth2 solo4(Google(Token("ipv4", 200, kTokenBuono)));
  BrowserProva b4;
  b4.Host = "::1";
  b4.Righe = {"GET /?code=c&state={S} HTTP/1.1\r\n"};
  solo4.ApriBrowser = [&](const std::string& u) { return b4.Apri(u); };
  // The browser's only attempt is going to fail, so the sign-in waits out the whole time; 1.5
  // seconds replace the five minutes.
  solo4.AccorciaAttesePerProva(1500ms, 1000ms);
  // The text is fixed and says five minutes even with the shortened wait.
  EXPECT_EQ(Messaggio([&] { solo4.AutorizzaAsync(std::nullopt); }), "accesso non completato entro 5 minuti");
  b4.filo.join();
  ASSERT_EQ(b4.Risposte.size(), 1u);
  // The entry is a recorded exception and not an answer: nothing accepted the connection on ::1.
  EXPECT_EQ(b4.Risposte[0].rfind("errore: ", 0), 0u);
}

// A connection that stays silent must cost one line time-out at most and not use up the whole
// sign-in; the real return behind it still has to get through.
TEST_F(OAuth2Peer, ConnessioneMutaNonBloccaIlRitorno) {
  OOAuth2 o(Google(Token("muta", 200, kTokenBuono)));
  // 300 ms for the silent connection leaves the second browser well within its own 5 seconds.
  o.AccorciaAttesePerProva(20s, 300ms);
  BrowserProva muto, vero;
  vero.Righe = {"GET /?code=c&state={S} HTTP/1.1\r\n"};
  std::promise<void> aperta;
  o.ApriBrowser = [&](const std::string& u) {
    // Reads the redirect URI by hand, because the port is needed before the real browser starts.
    auto ritorno = OUrl::Leggi(Valore(Modulo(*OUrl::Leggi(u)->Query), "redirect_uri"));
    // A local process connects first and says nothing; its connection is dropped after the limit.
    muto.filo = std::thread([porta = *ritorno->Porta, &aperta] {
      net::OConnessione c;
      auto l = net::OLimite::Tra(5s);
      c.Connetti("127.0.0.1", porta, l);
      // Signalled after connecting, so that the silent connection is certain to be ahead of the
      // real one.
      aperta.set_value();
      char buf[256];
      std::string r;
      while (size_t n = c.Leggi(buf, sizeof buf, l)) r.append(buf, n);
      EXPECT_EQ(r.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
    });
    // Without this wait the real browser could connect first, and the test would pass without
    // testing anything.
    aperta.get_future().wait();
    return vero.Apri(u);
  };
  EXPECT_EQ(o.AutorizzaAsync(std::nullopt).TokenAccesso, "accesso-1");
  muto.filo.join();
  vero.filo.join();
}

// Covers the two ways a wait ends without a browser: a stop request, which gives
// OperazioneAnnullata, and the time limit, which gives an OOAuth2Exception.
TEST_F(OAuth2Peer, AnnullamentoETempoScaduto) {
  OOAuth2 o(Google(Token("annulla", 200, kTokenBuono)));
  std::stop_source fonte;
  // Reports success but sends nothing, so the sign-in stays in its wait.
  o.ApriBrowser = [&](const std::string&) { return true; };
  std::thread annulla([&] {
    // The delay is meant to let the wait begin, so that the stop interrupts it instead of being
    // found at the start.
    std::this_thread::sleep_for(200ms);
    fonte.request_stop();
  });
  EXPECT_THROW(o.AutorizzaAsync(std::nullopt, fonte.get_token()), OperazioneAnnullata);
  annulla.join();

  OOAuth2 lento(Google(Token("lento", 200, kTokenBuono)));
  // Just the wait for the return is cut short; no connection arrives, so the 10 seconds for a line
  // do not come into play.
  lento.AccorciaAttesePerProva(300ms, 10s);
  lento.ApriBrowser = [&](const std::string&) { return true; };
  EXPECT_EQ(Messaggio([&] { lento.AutorizzaAsync(std::nullopt); }), "accesso non completato entro 5 minuti");
}

// The rows fix how an answer is read. A missing refresh_token keeps "rinnovo-0", while an explicit
// null gives none. expires_in may be a whole number or digits in quotes; 1.5, 99999999999 and "-5"
// fall back to 3600. An "error" field wins over an access token even with status 200, and a broken
// id_token costs the identity but not the sign-in.
TEST_F(OAuth2Peer, RisposteDelServerDeiToken) {
  struct Caso {
    int stato;
    std::string corpo;
    const char* messaggio;  // nullptr: success
    std::optional<std::string> rinnovo;
    int64_t secondi;
    std::optional<std::string> identita;
  } casi[] = {
      {200, R"({"access_token":"A","expires_in":60})", nullptr, "rinnovo-0", 60, std::nullopt},
      {200, R"({"access_token":"A","refresh_token":null})", nullptr, std::nullopt, 3600, std::nullopt},
      {200, R"({"access_token":"A","refresh_token":"R1","expires_in":"90"})", nullptr, "R1", 90, std::nullopt},
      {200, R"({"access_token":"A","expires_in":1.5})", nullptr, "rinnovo-0", 3600, std::nullopt},
      {200, R"({"access_token":"A","expires_in":99999999999})", nullptr, "rinnovo-0", 3600, std::nullopt},
      {200, R"({"access_token":"A","expires_in":"-5"})", nullptr, "rinnovo-0", 3600, std::nullopt},
      {201, R"({"access_token":"A","id_token":"h.)" + base64::CodificaUrl(R"({"upn":"u@contoso.example"})") + R"(.f"})",
       nullptr, "rinnovo-0", 3600, "u@contoso.example"},
      {200, R"({"access_token":"A","id_token":"spazzatura"})", nullptr, "rinnovo-0", 3600, std::nullopt},
      {502, "<html>Bad gateway</html>", "risposta del server dei token non valida (HTTP 502)", {}, 0, {}},
      {200, "[1,2]", "risposta del server dei token non valida (HTTP 200)", {}, 0, {}},
      {200, "", "risposta del server dei token non valida (HTTP 200)", {}, 0, {}},
      {400,
       R"({"error":"invalid_grant","error_description":"scaduto"})",
       "token rifiutato (invalid_grant: scaduto)",
       {},
       0,
       {}},
      {400, R"({"error":null})", "token rifiutato ()", {}, 0, {}},
      {401, R"({})", "token rifiutato ()", {}, 0, {}},
      {200, R"({"error":"x","access_token":"A"})", "token rifiutato (x)", {}, 0, {}},
      {200, R"({"token_type":"Bearer"})", "access_token mancante", {}, 0, {}},
      {200, R"({"access_token":null})", "access_token mancante", {}, 0, {}},
  };
  int i = 0;
  for (const auto& c : casi) {
    // A separate endpoint per case (r0, r1 and so on), so that UltimoModulo finds this case's
    // request.
    auto nome = "r" + std::to_string(i++);
    OOAuth2 o(Google(Token(nome, c.stato, c.corpo)));
    auto prima = ODataOraOffset::AdessoUtc();
    try {
      auto t = o.RinnovaAsync("rinnovo-0");
      // Reaching this point with a message expected means that an error went unnoticed.
      ASSERT_EQ(c.messaggio, nullptr) << c.corpo;
      EXPECT_EQ(t.TokenAccesso, "A");
      EXPECT_EQ(t.TokenRinnovo, c.rinnovo) << c.corpo;
      EXPECT_EQ(t.Identita, c.identita) << c.corpo;
      auto s = (t.Scadenza.UtcTicks() - prima.UtcTicks()) / kTicksPerSecondo;
      // One second below for rounding, five above for a slow run.
      EXPECT_TRUE(s >= c.secondi - 1 && s <= c.secondi + 5) << c.corpo << " " << s;
    } catch (const OOAuth2Exception& e) {
      ASSERT_NE(c.messaggio, nullptr) << c.corpo << ": " << e.what();
      EXPECT_STREQ(e.what(), c.messaggio);
      // Neither secret sent in the request may show up in the error text.
      EXPECT_EQ(std::string(e.what()).find("segreto-prova"), std::string::npos);
      EXPECT_EQ(std::string(e.what()).find("rinnovo-0"), std::string::npos);
    }
    // Checked after failures as well: the form does not depend on the answer. The exact comparison
    // also shows that a refresh sends no scope.
    EXPECT_EQ(UltimoModulo(nome),
              (std::vector<std::pair<std::string, std::string>>{{"grant_type", "refresh_token"},
                                                                {"refresh_token", "rinnovo-0"},
                                                                {"client_id", "id-prova"},
                                                                {"client_secret", "segreto-prova"}}));
  }
}

// The Microsoft preset has no secret, so the field must be missing altogether; sent empty, it
// would read as "" and not "(assente)".
TEST_F(OAuth2Peer, SenzaSegretoNessunClientSecret) {
  auto f = OOAuth2Fornitore::Microsoft("id-ms", "common");
  f.UrlToken = Token("ms", 200, kTokenBuono);
  OOAuth2 o(f);
  // The refresh token in the answer replaces the "r" that was sent.
  EXPECT_EQ(o.RinnovaAsync("r").TokenRinnovo, "rinnovo-1");
  EXPECT_EQ(Valore(UltimoModulo("ms"), "client_secret"), "(assente)");
}
