// Linked address books through the engine: a CardDAV account on radicale, a Google book on the
// HTTP fake with its token endpoint; keys, counts, the periodic run and unlinking.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"
#include "protocols/net/OHttp.h"
#include "tests/peers/HttpFinto.h"
#include "tests/peers/Peer.h"

using namespace vel;
using vel::prova::BancoPosta;
using namespace std::chrono_literals;

namespace {

// Prepares or changes the server directly, without the engine, and returns the HTTP status.
long Chiedi(uint16_t porta, const std::string& metodo, const std::string& percorso, const std::string& corpo,
            const std::string& tipo) {
  net::ORichiestaHttp r;
  r.Metodo = metodo;
  r.Url = "http://127.0.0.1:" + std::to_string(porta) + percorso;
  r.Corpo = corpo;
  r.Intestazioni = {{"Authorization", ORubricheRemote::Basic("testuser", "testpass")}, {"Content-Type", tipo}};
  return net::OHttp::Esegui(r).Stato;
}

// Creates an address book with a display name; 201 means that it was created.
long Libro(uint16_t porta, const std::string& percorso, const std::string& nome) {
  return Chiedi(porta, "MKCOL", percorso,
                "<?xml version=\"1.0\"?><d:mkcol xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:set>"
                "<d:prop><d:resourcetype><d:collection/><c:addressbook/></d:resourcetype><d:displayname>" +
                    nome + "</d:displayname></d:prop></d:set></d:mkcol>",
                "application/xml");
}

// Counts the different secret keys among the books. Books without a key count together as one
// empty key, so 1 alone does not prove that a key exists.
size_t Chiavi(const ListVelRubricaCollegata& r) {
  std::set<std::string> k;
  for (const auto& x : r) k.insert(x.ChiaveSegreto.value_or(""));
  return k.size();
}

}  // namespace

TEST(Rubriche, CardDavSuRadicale) {
  prova::Peer s("radicale.sh", {"DAV_PORT", "DAVS_PORT"});
  ASSERT_TRUE(s.Pronto) << s.Log();
  const uint16_t porta = s.Porta("DAV_PORT");
  // Three books in one account, but only "uno" receives cards, so each contact seen later must
  // belong to it.
  for (const char* l : {"uno", "due", "tre"}) ASSERT_EQ(Libro(porta, std::string("/testuser/") + l + "/", l), 201);
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(Chiedi(porta, "PUT", "/testuser/uno/c" + std::to_string(i) + ".vcf",
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u" + std::to_string(i) + "\r\nFN:Persona " + std::to_string(i) +
                         "\r\n" + (i < 7 ? "EMAIL:p" + std::to_string(i) + "@x.example\r\n" : "") + "END:VCARD\r\n",
                     "text/vcard"),
              201);
  BancoPosta b;
  VelPosta& p = b.Apri();
  const std::string base = "http://127.0.0.1:" + std::to_string(porta) + "/";

  // Texts before any request: no credential is stored for them.
  EXPECT_EQ(p.RubricheCollegate().CollegaCardDavAsync("http://a b", "u", "p", {}), "Indirizzo del server non valido.");
  EXPECT_EQ(p.RubricheCollegate().CollegaCardDavAsync("   ", "u", "p", {}),
            "Indirizzo del server non valido.");  // "https://" alone
  // Without a scheme the address is tried as https: the TLS handshake with the plain radicale fails.
  EXPECT_EQ(p.RubricheCollegate().CollegaCardDavAsync("127.0.0.1:" + std::to_string(porta), "testuser", "testpass", {}),
            "Non riesco a raggiungere 127.0.0.1: controlla la connessione e l'indirizzo.");
  EXPECT_NE(
      p.RubricheCollegate().CollegaCardDavAsync("http://dav.example.org/", "u", "p", {}).value_or("").find("https"),
      std::string::npos);
  // The server is reached this time and refuses the login, which gives a different text from the
  // failed connection above.
  EXPECT_EQ(p.RubricheCollegate().CollegaCardDavAsync(base, "testuser", "sbagliata", {}),
            "127.0.0.1 ha rifiutato l'accesso: controlla utente e password.");
  EXPECT_TRUE(p.RubricheCollegate().Rubriche().empty());
  EXPECT_TRUE(std::filesystem::is_empty(b.dir / "segreti") || !std::filesystem::exists(b.dir / "segreti"))
      << "a failed link left a credential";

  EXPECT_EQ(p.RubricheCollegate().CollegaCardDavAsync(base, "testuser", "testpass", {}), std::nullopt);
  // One call links all the books found in the account.
  auto libri = p.RubricheCollegate().Rubriche();
  ASSERT_EQ(libri.size(), 3u);
  EXPECT_EQ(Chiavi(libri), 1u);  // one account, one key
  // Kept for later, when the test overwrites the stored password and checks when the key
  // disappears.
  const std::string chiave = libri[0].ChiaveSegreto.value_or("");
  // The engine joins the book's own name and the host, so the search needs the full text.
  const auto uno = std::find_if(libri.begin(), libri.end(), [](const auto& r) { return r.Nome == "uno · 127.0.0.1"; });
  ASSERT_NE(uno, libri.end());
  // Ten cards, of which c0 to c6 have an address: the engine keeps 7.
  EXPECT_EQ(uno->Contatti, 7);
  EXPECT_TRUE(uno->UltimaSincronizzazione);
  EXPECT_EQ(p.Contatti().Contatti().size(), 7u);
  for (const auto& c : p.Contatti().Contatti()) {
    EXPECT_EQ(c.Rubrica, uno->Id);
    EXPECT_EQ(c.Origine, uno->Nome);
  }
  // The search ignores case: "persona 3" finds "Persona 3" and no other contact.
  EXPECT_EQ(p.Contatti().Suggerimenti("persona 3", 5).size(), 1u);
  // Closes the engine before reading its log. From then on p refers to a destroyed object, so this
  // must be called after the last use of p.
  const auto righe = [&] {
    b.posta.reset();
    auto r = b.Righe();
    return r;
  };

  // A periodic run within 6 hours reads nothing and still counts; a forced one reads all.
  Chiedi(porta, "DELETE", "/testuser/uno/c0.vcf", "", "text/plain");
  // Card c0 is already gone from the server, yet the answer is still 7, the number of contacts
  // held from the last read.
  EXPECT_EQ(p.RubricheCollegate().SincronizzaRubricheAsync(false, {}), 7);
  EXPECT_EQ(p.Contatti().Contatti().size(), 7u);
  // The forced run reads again and notices the missing card: 7 - 1 = 6.
  EXPECT_EQ(p.RubricheCollegate().SincronizzaRubricheAsync(true, {}), 6);
  EXPECT_EQ(p.Contatti().Contatti().size(), 6u);

  // A wrong password later: the problem is kept, the contacts stay.
  b.segreti->Salva(chiave, "user\ntestuser\nsbagliata");
  // The result is the count of contacts kept, so it stays 6 even though no book could be read; the
  // failure shows in Problema alone.
  EXPECT_EQ(p.RubricheCollegate().SincronizzaRubricheAsync(true, {}), 6);
  // The three books share the changed key, so the problem appears on each of them.
  for (const auto& r : p.RubricheCollegate().Rubriche()) EXPECT_TRUE(r.Problema) << r.Nome.value_or("");
  EXPECT_EQ(p.Contatti().Contatti().size(), 6u);
  b.segreti->Salva(chiave, "user\ntestuser\ntestpass");
  EXPECT_EQ(p.RubricheCollegate().SincronizzaRubricheAsync(true, {}), 6);
  // A successful read clears the problem without linking the books again.
  for (const auto& r : p.RubricheCollegate().Rubriche()) EXPECT_FALSE(r.Problema);

  // Unlinking keeps the shared key until the last book goes.
  p.RubricheCollegate().ScollegaRubrica(*uno->Id);
  // The contacts all came from "uno" and leave with it.
  EXPECT_TRUE(p.Contatti().Contatti().empty());
  // The other two books still need this key; deleting it now would lock them out.
  EXPECT_TRUE(b.segreti->Leggi(chiave));
  for (const auto& r : p.RubricheCollegate().Rubriche()) p.RubricheCollegate().ScollegaRubrica(*r.Id);
  EXPECT_TRUE(p.RubricheCollegate().Rubriche().empty());
  // The last book has gone, and the key goes with it.
  EXPECT_FALSE(b.segreti->Leggi(chiave));
  const auto log = righe();
  EXPECT_NE(std::find(log.begin(), log.end(), "rubrica CardDav letta: 7 contatti con indirizzo"), log.end());
}

// Runs the engine against a fake People service and a fake token endpoint, under a clock the test
// moves by hand. Token prepares the next answer of the endpoint, Google opens the engine for a
// case and returns a book ready to be added, and Richieste counts what reached the fake. Since
// Google may reopen the engine, p should be read again after each call.
class RubricheOAuth : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(f.Pronto()) << f.Log();
    b.opzioni.Tempo.Adesso = [this] { return adesso; };
    b.opzioni.Connessioni.FornitoreGoogle = oauth2::OOAuth2Fornitore::Google("id-prova", std::nullopt, "accounts.test");
    // Sends token renewals to the fake instead of the provider's real endpoint.
    b.opzioni.Connessioni.FornitoreGoogle->UrlToken = f.Url("/token/rubrica");
  }
  // The first line of the file is the HTTP status and the rest the body. Opening it again replaces
  // the old answer, and the temporary stream closes at the end of the statement, so the text is
  // written before the next request.
  void Token(const std::string& corpo) { std::ofstream(f.Cartella() + "/token-rubrica.txt") << "200\n" << corpo; }
  // Counts requests whose path starts with inizio. The total covers the whole test and does not
  // restart between steps.
  int Richieste(const std::string& inizio) {
    int n = 0;
    for (const auto& r : f.Richieste())
      if (r["percorso"].get<std::string>().rfind(inizio, 0) == 0) ++n;
    return n;
  }
  // The service's address is fixed when the engine opens: another case opens it again over the same files.
  VelRubricaCollegata Google(const std::string& caso) {
    const std::string base = f.Url("/" + caso + "/v1");
    // Reopens only when the address changes; otherwise the engine and its cached access token stay
    // in use.
    if (!p || b.opzioni.RubricheCollegate.BaseGoogle != base) {
      // The old engine is closed before a new one opens over the same files.
      b.posta.reset();
      b.opzioni.RubricheCollegate.BaseGoogle = base;
      p = &b.Apri();
    }
    VelRubricaCollegata r;
    r.Tipo = VelTipoRubrica::Google;
    r.Nome = std::string("Google");
    r.ChiaveSegreto = "rubrica-" + r.Id.value_or("");
    // The first line gives the kind of credential and the second the refresh token. It is saved
    // before the book is added, so a failed addition has to remove it.
    b.segreti->Salva(*r.ChiaveSegreto, "google\nR1");
    return r;
  }
  prova::HttpFinto f{"oauth:rubriche"};
  BancoPosta b;
  VelPosta* p = nullptr;
  // A fixed start, so the steps in minutes do not depend on the real time.
  std::chrono::system_clock::time_point adesso{std::chrono::hours(500000)};
};

TEST_F(RubricheOAuth, GoogleUnRinnovoOgniCinquantaMinuti) {
  // 7200 seconds are 120 minutes, longer than the 50-minute limit, so the limit decides when to
  // renew.
  Token("{\"access_token\":\"tok\",\"expires_in\":7200,\"refresh_token\":\"R2\"}");
  auto r = Google("pagine");
  EXPECT_EQ(p->RubricheCollegate().AggiungiRubricaAsync(r, {}), std::nullopt);
  ASSERT_EQ(p->RubricheCollegate().Rubriche().size(), 1u);
  EXPECT_EQ(p->RubricheCollegate().Rubriche()[0].Contatti, 2);  // the person with a name and no address is not kept
  EXPECT_EQ(b.segreti->Leggi(*r.ChiaveSegreto), "google\nR2");  // the rotated refresh token
  EXPECT_EQ(Richieste("/token/"), 1);
  adesso += 49min;
  EXPECT_EQ(p->RubricheCollegate().SincronizzaRubricheAsync(true, {}), 2);
  EXPECT_EQ(Richieste("/token/"), 1);  // the cached access token
  // 49 + 2 = 51 minutes since the first token, just past the limit, so a second renewal is due.
  adesso += 2min;
  EXPECT_EQ(p->RubricheCollegate().SincronizzaRubricheAsync(true, {}), 2);
  EXPECT_EQ(Richieste("/token/"), 2);
  // An announced lifetime shorter than 50 minutes holds.
  Token("{\"access_token\":\"tok\",\"expires_in\":600}");
  // 51 minutes after the second renewal the token is renewed again: request 3, which brings the
  // lifetime of 600 seconds.
  adesso += 51min;
  p->RubricheCollegate().SincronizzaRubricheAsync(true, {});
  // 11 minutes are 660 seconds, more than the 600 announced though far below 50 minutes, so
  // request 4 follows.
  adesso += 11min;
  p->RubricheCollegate().SincronizzaRubricheAsync(true, {});
  EXPECT_EQ(Richieste("/token/"), 4);
}

TEST_F(RubricheOAuth, PrimaLetturaFallitaNonLasciaSegreti) {
  Token("{\"access_token\":\"tok\",\"expires_in\":3600}");
  struct Caso {
    const char* caso;
    std::string testo;
  };
  // The same HTTP cases as in the client's tests, now as texts for the user. In "tipi" the service
  // did answer, but unreadable JSON is reported with the text for a failed connection.
  for (const auto& c : std::vector<Caso>{
           {"e401", "Google ha rifiutato l'accesso: controlla utente e password."},
           {"e403",
            "Google ha negato il permesso di leggere i contatti (per Google: la People API deve essere attiva)."},
           {"e404", "Google: rubrica non trovata a questo indirizzo."},
           {"tipi", "Non riesco a raggiungere Google: controlla la connessione e l'indirizzo."}}) {
    SCOPED_TRACE(c.caso);
    auto r = Google(c.caso);
    EXPECT_EQ(p->RubricheCollegate().AggiungiRubricaAsync(r, {}), c.testo);
    // Google had stored this key before the attempt, so the failed addition must have deleted it.
    EXPECT_FALSE(b.segreti->Leggi(*r.ChiaveSegreto));
  }
  EXPECT_TRUE(p->RubricheCollegate().Rubriche().empty());
  // A refresh token the provider refuses.
  std::ofstream(f.Cartella() + "/token-rubrica.txt") << "400\n{\"error\":\"invalid_grant\"}";
  auto r = Google("pagine");
  EXPECT_EQ(p->RubricheCollegate().AggiungiRubricaAsync(r, {}),
            "Il permesso per la rubrica è scaduto o è stato revocato: scollegala e collegala di nuovo.");
  // A CardDAV credential without a password line sends no authorization.
  VelRubricheCollegate::TokenRubrica t{p->RubricheCollegate(), "rubrica-solo"};
  b.segreti->Salva("rubrica-solo", "user\nsolo-utente");
  // No password is not an error here: the result is empty and the request goes out without the
  // header.
  EXPECT_EQ(t.Intestazione({}), std::nullopt);
  // The credential is split at the first two line breaks only: "u" is the user, and all that
  // follows, with its colon and line break, is the password "p:q\nr".
  b.segreti->Salva("rubrica-solo", "user\nu\np:q\nr");
  EXPECT_EQ(t.Intestazione({}), ORubricheRemote::Basic("u", "p:q\nr"));
  VelRubricheCollegate::TokenRubrica manca{p->RubricheCollegate(), "rubrica-assente"};
  // A key with nothing stored under it throws, unlike the stored credential without a password
  // above.
  EXPECT_THROW(manca.Intestazione({}), ORubricaException);
}
