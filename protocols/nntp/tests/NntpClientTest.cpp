// The client against scripted servers.
#include <gtest/gtest.h>

#include <mutex>

#include "protocols/net/ONetException.h"
#include "protocols/net/tests/ServerFinto.h"
#include "protocols/nntp/ONntpClient.h"

using namespace vel;
using prova::Canale;
using prova::ServerFinto;

namespace {

// A server script: it sends the greeting, then one entry of risposte for each command read. The
// returned function captures this, so the Copione has to outlive the ServerFinto that runs it,
// which is why the tests declare it first. The mutex covers what the script writes while the test
// runs.
struct Copione {
  std::string saluto = "201 sola lettura";
  std::vector<std::string> risposte;
  std::vector<std::string> ricevute;
  std::string dati;
  std::mutex m;
  ServerFinto::Copione Funzione() {
    return [this](Canale& c) {
      c.Invia(saluto + "\r\n");
      bool dopoDati = false;
      for (auto& r : risposte) {
        if (!dopoDati) {  // the reply to the data follows the data, not another command
          std::string l = c.LeggiRiga();
          if (c.Chiuso()) return;
          std::lock_guard lk(m);
          ricevute.push_back(l);
        }
        // Sent exactly as written, so each entry brings its own line ends and may hold a whole
        // block, such as a group list.
        c.Invia(r);
        // After a 340 the client sends an article instead of a command. It is read here up to the
        // "." line, and the next entry then answers it without waiting for another line.
        dopoDati = r.rfind("340", 0) == 0;
        if (dopoDati) {
          std::string d;
          for (;;) {
            std::string x = c.LeggiRiga();
            if (c.Chiuso() || x == ".") break;
            // Lines are joined with "|" exactly as received, so the dots doubled by the client
            // stay visible.
            d += x + "|";
          }
          std::lock_guard lk(m);
          // Each post replaces the one before, so only the last is left to check.
          dati = d;
        }
      }
      c.AttendiChiusura(3);
    };
  }
};

// Registro is set before connecting so that the greeting is traced too. The limit of five seconds
// makes a script that does not match the client's commands fail instead of hanging.
std::unique_ptr<ONntpClient> Connesso(ServerFinto& s, std::vector<std::string>* tr = nullptr) {
  auto c = std::make_unique<ONntpClient>();
  c->TempoLimite = std::chrono::seconds(5);
  if (tr) c->Registro = [tr](const std::string& r) { tr->push_back(r); };
  c->ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna);
  return c;
}

TEST(ONntpClient, RisposteDaRiga) {
  struct Caso {
    const char* riga;
    int codice;
    const char* testo;
  };
  // Covers the edges of the parser: no text, a letter among the digits, fewer than three
  // characters, and a fourth digit, which is skipped as if it were the separator.
  const Caso casi[] = {{"211 3 1 3 g", 211, "3 1 3 g"},
                       {"200", 200, ""},
                       {"2x0 ciao", 0, "2x0 ciao"},
                       {"20", 0, "20"},
                       {"2001", 200, ""}};
  for (auto& c : casi) {
    auto r = ONntpRisposta::Da(c.riga);
    EXPECT_EQ(r.Codice, c.codice) << c.riga;
    EXPECT_EQ(r.Testo, c.testo) << c.riga;
  }
}

TEST(ONntpClient, AccessoGruppiEArticoli) {
  Copione k;
  // The order of the replies is the order of the calls below. The 281 answers AUTHINFO USER
  // directly, so no PASS is sent and the next entry answers MODE READER.
  k.risposte = {"281 dentro senza password\r\n",
                "200 ora si scrive\r\n",
                "215 elenco\r\nit.test 0000000012 0000000003 y\r\nit.mod 5 1 m\r\nit.no 5 1 n\r\nit.alias 5 1 =it.x\r\n"
                "corta 1 2\r\nit.male 1x 2 y\r\n..it.punto 9 8 y\r\n.\r\n",
                "211 10 3 12 it.test\r\n",
                "411 no such group\r\n",
                "220 1 <a@b> articolo\r\nSubject: x\r\n\r\n..\r\n.y\r\nfine\r\n.\r\n",
                "423 nessun articolo\r\n",
                "430 no\r\n",
                "502 vietato\r\n"};
  ServerFinto s(k.Funzione());
  std::vector<std::string> tr;
  auto c = Connesso(s, &tr);
  EXPECT_FALSE(c->PubblicazioneConsentita());
  c->AccediAsync("lettore", "segreto");
  // The greeting said 201; the 200 to MODE READER turned the flag on.
  EXPECT_TRUE(c->PubblicazioneConsentita());
  auto g = c->GruppiAsync("it.*");
  // Seven lines were sent: "corta" has only three fields and "it.male" a number that is not one,
  // so both are skipped.
  ASSERT_EQ(g.size(), 5u);
  EXPECT_EQ(g[0], (ONntpGruppo{"it.test", 3, 12, true}));
  EXPECT_TRUE(g[1].Scrivibile);
  EXPECT_FALSE(g[2].Scrivibile);
  EXPECT_FALSE(g[3].Scrivibile);
  EXPECT_EQ(g[4].Nome, ".it.punto");
  // Here the low number comes first, unlike in the list, yet the result is the same.
  EXPECT_EQ(c->GruppoAsync("it.test"), (ONntpGruppo{"it.test", 3, 12, true}));
  try {
    c->GruppoAsync("it.sparito");
    FAIL();
  } catch (const ONntpException& e) {
    EXPECT_EQ(e.Codice(), 411);
    EXPECT_STREQ(e.what(), "GROUP it.sparito: no such group");
  }
  // ".." comes back as "." and ".y" as "y": one leading dot is removed, and only a lone "." ends
  // the article.
  EXPECT_EQ(*c->ArticoloAsync(1), "Subject: x\r\n\r\n.\r\ny\r\nfine\r\n");
  // 423 and 430 both mean that there is no such article and give an empty result, while the 502
  // below throws.
  EXPECT_FALSE(c->ArticoloAsync(2));
  EXPECT_FALSE(c->ArticoloAsync(3));
  try {
    c->ArticoloAsync(4);
    FAIL();
  } catch (const ONntpException& e) {
    EXPECT_STREQ(e.what(), "ARTICLE: vietato");
  }
  c->Dispose();
  EXPECT_NE(std::find(tr.begin(), tr.end(), "C: AUTHINFO USER lettore"), tr.end());
  // No trace line may hold the password, whichever path the sign-in took.
  for (auto& r : tr) EXPECT_EQ(r.find("segreto"), std::string::npos);
  EXPECT_THROW(c->GruppoAsync("x"), ONntpException);  // "non connesso"
}

TEST(ONntpClient, PasswordMascherataEAccessoRifiutato) {
  Copione k;
  k.risposte = {"381 password\r\n", "481 no\r\n"};
  ServerFinto s(k.Funzione());
  std::vector<std::string> tr;
  auto c = Connesso(s, &tr);
  try {
    c->AccediAsync("u", "pw");
    FAIL();
  } catch (const ONntpException& e) {
    EXPECT_STREQ(e.what(), "accesso rifiutato: no");
    EXPECT_EQ(e.Codice(), 481);
  }
  // The 381 makes the client send the password, and the trace shows the mask in its place.
  EXPECT_NE(std::find(tr.begin(), tr.end(), "C: AUTHINFO PASS ***"), tr.end());
}

TEST(ONntpClient, Pubblicazione) {
  // The input mixes bare LF, CR LF and a last line without an end; each comes out ended by CR LF,
  // with leading dots doubled.
  EXPECT_EQ(ONntpClient::DatiArticolo("a\n.b\r\n.\nfine"), "a\r\n..b\r\n..\r\nfine\r\n.\r\n");
  EXPECT_EQ(ONntpClient::DatiArticolo("a\r\n"), "a\r\n.\r\n");
  Copione k;
  k.saluto = "200 benvenuto";
  k.risposte = {"340 manda\r\n", "240 ricevuto\r\n", "340 manda\r\n", "441 rifiutato\r\n", "440 no\r\n"};
  ServerFinto s(k.Funzione());
  auto c = Connesso(s);
  EXPECT_TRUE(c->PubblicazioneConsentita());
  c->ScriviAsync("Subject: s\n\n.riga\n");
  // Fails after the article was sent: 340 invites it and 441 refuses it.
  EXPECT_THROW(c->ScriviAsync("x"), ONntpException);
  try {
    c->ScriviAsync("x");
    FAIL();
  } catch (const ONntpException& e) {
    // Fails at POST itself, so no data is sent and the message comes from Atteso, with the code in
    // it.
    EXPECT_EQ(std::string(e.what()), "POST: 440 no");
  }
  c->Dispose();
  // Waits for the script to end, since dati is read below without the lock.
  s.Attendi();
  // The second post replaced the first, and the refused third sent nothing.
  EXPECT_EQ(k.dati, "x|");
}

TEST(ONntpClient, SalutoRifiutatoEQuitDopoRottura) {
  {
    ServerFinto s([](Canale& c) {
      c.Invia("502 niente per te\r\n");
      c.AttendiChiusura(2);
    });
    ONntpClient c;
    try {
      c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna);
      FAIL();
    } catch (const ONntpException& e) {
      EXPECT_STREQ(e.what(), "il server non e' pronto: niente per te");
      EXPECT_EQ(e.Codice(), 502);
    }
  }
  {
    ServerFinto s([](Canale& c) {
      c.Invia("200 ok\r\n");
      c.Chiudi();
    });
    ONntpClient c;
    c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna);
    s.Attendi();
    // The server has already closed, so QUIT gets no answer; leaving must succeed all the same.
    EXPECT_NO_THROW(c.QuitAsync());
    // QuitAsync has closed the client's side as well, so the command is refused before anything is
    // sent.
    EXPECT_THROW(c.GruppoAsync("x"), ONntpException);
  }
}

}  // namespace

// What kind of failure each reply code is, as a caller that knows no exception type sees it.
TEST(ONntpClient, GenereDeiCodici) {
  // The same code can differ by step: 502 is Permanente by its number but Accesso during sign-in.
  // The 215 is a success code out of place, hence Protocollo.
  const struct {
    const char* risposta;  // to GROUP, or to AUTHINFO USER
    bool accesso;
    OGenereErrore atteso;
  } casi[] = {
      {"411 gruppo inesistente\r\n", false, OGenereErrore::Permanente},
      {"400 servizio sospeso\r\n", false, OGenereErrore::Temporaneo},
      {"480 serve l'accesso\r\n", false, OGenereErrore::Accesso},
      {"500 comando sconosciuto\r\n", false, OGenereErrore::Protocollo},
      {"215 fuori luogo\r\n", false, OGenereErrore::Protocollo},
      {"481 no\r\n", true, OGenereErrore::Accesso},
      {"502 non per te\r\n", true, OGenereErrore::Accesso},
      {"400 riprova\r\n", true, OGenereErrore::Temporaneo},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.risposta);
    Copione k;
    k.risposte = {caso.risposta};
    ServerFinto s(k.Funzione());
    auto c = Connesso(s);
    try {
      // The cast gives both branches the type void, which the conditional operator needs here.
      caso.accesso ? c->AccediAsync("u", "pw") : (void)c->GruppoAsync("it.prova");
      ADD_FAILURE();
    } catch (const ONntpException& e) {
      EXPECT_EQ(GenereDi(e), caso.atteso);
    }
    c->Dispose();
  }
}
