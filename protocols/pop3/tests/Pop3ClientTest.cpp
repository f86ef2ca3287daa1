// The client against scripted servers.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "protocols/net/ONetException.h"
#include "protocols/net/tests/ServerFinto.h"
#include "protocols/pop3/OPop3Client.h"

using namespace vel;
using prova::Canale;
using prova::ServerFinto;

namespace {

// Greets with `saluto`, then answers each line with the next reply of the script.
struct Copione {
  std::string saluto = "+OK pronto";
  // One entry answers one line from the client. Entries carry their own line ends, so a single
  // entry can hold a whole multi-line answer.
  std::vector<std::string> risposte;
  std::vector<std::string> ricevute;
  // Guards `ricevute`, which the server function fills and the test reads.
  std::mutex m;
  ServerFinto::Copione Funzione() {
    // The function keeps a pointer to this object, so the Copione must outlive the server; the
    // tests declare it first for that reason.
    return [this](Canale& c) {
      c.Invia(saluto + "\r\n");
      for (auto& r : risposte) {
        std::string l = c.LeggiRiga();
        // The client may leave before the script is used up; the remaining replies are then
        // dropped.
        if (c.Chiuso()) return;
        {
          std::lock_guard lk(m);
          ricevute.push_back(l);
        }
        c.Invia(r);
      }
      // The connection is held after the last reply, so the client is the one that ends it.
      c.AttendiChiusura(3);
    };
  }
  std::vector<std::string> Ricevute() {
    std::lock_guard lk(m);
    return ricevute;
  }
};

// Four capabilities, one of them with an argument, and no STLS among them.
const std::string kCapa = "+OK\r\nTOP\r\nUIDL\r\nSASL XOAUTH2\r\nUSER\r\n.\r\n";

// Every script used with this helper must begin with a reply to CAPA, because connecting already
// sends it.
std::unique_ptr<OPop3Client> Connesso(ServerFinto& s, std::vector<std::string>* tr = nullptr,
                                      OImapSicurezza sic = OImapSicurezza::Nessuna) {
  auto c = std::make_unique<OPop3Client>();
  c->TempoLimite = std::chrono::seconds(5);
  // Set before connecting so that the greeting and CAPA are recorded too. The vector is held by
  // pointer and must outlive the client.
  if (tr) c->Registro = [tr](const std::string& r) { tr->push_back(r); };
  c->ConnettiAsync("127.0.0.1", s.Porta(), sic);
  return c;
}

TEST(OPop3Client, SalutoCapacitaEStls) {
  {
    Copione k;
    // Positiva compares case, so a lower-case "+ok" is not a positive greeting. It has no "-ERR"
    // to strip either, hence the full line in the message.
    k.saluto = "+ok pronto";
    ServerFinto s(k.Funzione());
    OPop3Client c;
    try {
      c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna);
      FAIL();
    } catch (const OPop3Exception& e) {
      EXPECT_STREQ(e.what(), "il server non è pronto: +ok pronto");
    }
  }
  {
    Copione k;
    // CAPA succeeds without listing STLS, so the client gives up before sending the command and
    // the script needs no second reply.
    k.risposte = {kCapa};
    ServerFinto s(k.Funzione());
    OPop3Client c;
    try {
      c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::StartTls);
      FAIL();
    } catch (const OPop3Exception& e) {
      EXPECT_STREQ(e.what(), "il server non offre STLS");
    }
    // The lookup ignores case, and the name is found without its "XOAUTH2" argument.
    EXPECT_TRUE(c.Capacita.count("sasl"));
    EXPECT_EQ(c.Capacita.size(), 4u);
  }
  {
    // CAPA refused: STLS is tried anyway (and refused here).
    Copione k;
    k.risposte = {"-ERR non so\r\n", "-ERR niente TLS\r\n"};
    ServerFinto s(k.Funzione());
    OPop3Client c;
    try {
      c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::StartTls);
      FAIL();
    } catch (const OPop3Exception& e) {
      EXPECT_STREQ(e.what(), "STLS: niente TLS");
    }
    EXPECT_TRUE(c.Capacita.empty());
  }
}

TEST(OPop3Client, AccessoStatoUidlERetr) {
  Copione k;
  // The replies answer, in order, CAPA, USER, PASS, two STAT, UIDL, RETR and DELE. Adding a call
  // below means adding its reply at the same place here.
  k.risposte = {kCapa,
                "+OK utente\r\n",
                "+OK dentro\r\n",
                "+OK 2 320\r\n",
                "+OK\r\n",
                "+OK lista\r\n1 abc\r\nsenzaspazio\r\nx1 def\r\n2  ghi  \r\n..3 jkl\r\n.\r\n",
                "+OK messaggio\r\nSubject: a\r\n\r\n..\r\n.x\r\nriga nuda\n..doppio\r\n.\r\n",
                "-ERR no such message\r\n"};
  ServerFinto s(k.Funzione());
  std::vector<std::string> tr;
  auto c = Connesso(s, &tr);
  c->LoginAsync("utente", "segreta");
  EXPECT_EQ(c->StatoAsync(), (std::pair<int32_t, int64_t>{2, 320}));
  // The second STAT is answered with a bare "+OK": both missing numbers become 0 and nothing is
  // thrown.
  EXPECT_EQ(c->StatoAsync(), (std::pair<int32_t, int64_t>{0, 0}));
  auto u = c->UidAsync();
  // Of five lines two survive. "senzaspazio" has no space, "x1" is not a number, and "..3 jkl"
  // loses one dot but still starts with the other.
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0], (std::pair<int32_t, std::string>{1, "abc"}));
  EXPECT_EQ(u[1], (std::pair<int32_t, std::string>{2, "ghi"}));
  // The lone ".." becomes "." without ending the message, ".x" becomes "x", and the bare LF after
  // "riga nuda" ends a line just as CRLF does, so it comes back as CRLF.
  EXPECT_EQ(c->ScaricaAsync(1), "Subject: a\r\n\r\n.\r\nx\r\nriga nuda\r\n.doppio\r\n");
  try {
    c->OkAsync("DELE 9");
    FAIL();
  } catch (const OPop3Exception& e) {
    EXPECT_STREQ(e.what(), "DELE: no such message");
  }
  c->Dispose();
  EXPECT_NE(std::find(tr.begin(), tr.end(), "C: PASS ***"), tr.end());
  EXPECT_NE(std::find(tr.begin(), tr.end(), "C: USER utente"), tr.end());
  // The message as returned, with dots removed and CRLF restored: 12 + 2 + 3 + 3 + 11 + 9 = 40
  // bytes.
  EXPECT_NE(std::find(tr.begin(), tr.end(), "S: <40 byte>"), tr.end());
  // Neither the password nor the message text may show up in any recorded line.
  for (auto& r : tr) EXPECT_EQ(r.find("segreta"), std::string::npos);
  for (auto& r : tr) EXPECT_EQ(r.find("riga nuda"), std::string::npos);
}

TEST(OPop3Client, RifiutiDiAccesso) {
  // The kind of a refusal: the response code decides when there is one.
  const struct {
    // A row needs replies just up to the refusal it tests, since the client throws there and sends
    // nothing more.
    std::vector<std::string> risposte;
    const char* errore;
    OGenereErrore genere;
  } casi[] = {
      {{kCapa, "-ERR utente sconosciuto\r\n"}, "USER: utente sconosciuto", OGenereErrore::Accesso},
      {{kCapa, "+OK\r\n", "-ERR [AUTH] password errata\r\n"},
       "accesso rifiutato: [AUTH] password errata",
       OGenereErrore::Accesso},
      {{kCapa, "+OK\r\n", "-ERR password errata\r\n"}, "accesso rifiutato: password errata", OGenereErrore::Accesso},
      {{kCapa, "+OK\r\n", "-ERR [IN-USE] aperta altrove\r\n"},
       "accesso rifiutato: [IN-USE] aperta altrove",
       OGenereErrore::Temporaneo},
      {{kCapa, "+OK\r\n", "-ERR [SYS/TEMP] riprova\r\n"},
       "accesso rifiutato: [SYS/TEMP] riprova",
       OGenereErrore::Temporaneo},
      // After the sign-in, a refused command.
      {{kCapa, "+OK\r\n", "+OK\r\n", "-ERR boh\r\n"}, "STAT: boh", OGenereErrore::Permanente},
      {{kCapa, "+OK\r\n", "+OK\r\n", "-ERR [SYS/TEMP] dopo\r\n"}, "STAT: [SYS/TEMP] dopo", OGenereErrore::Temporaneo},
  };
  for (const auto& caso : casi) {
    Copione k;
    k.risposte = caso.risposte;
    ServerFinto s(k.Funzione());
    auto c = Connesso(s);
    try {
      c->LoginAsync("x", "y");
      c->StatoAsync();
      // ADD_FAILURE records the miss and lets the loop go on; FAIL would return and skip the
      // remaining rows.
      ADD_FAILURE() << caso.errore;
    } catch (const OPop3Exception& e) {
      EXPECT_STREQ(e.what(), caso.errore);
      // Without a code the fallback depends on the step: Accesso while signing in, Permanente for
      // STAT. [IN-USE] and [SYS/TEMP] override it with Temporaneo.
      EXPECT_EQ(GenereDi(e), caso.genere) << caso.errore;
    }
  }
  {
    Copione k;
    // The reply starting with "+ " makes the client send one more line, and the refusal after that
    // is the one reported.
    k.risposte = {kCapa, "+ eyJzdGF0dXMiOiI0MDAifQ==\r\n", "-ERR token scaduto\r\n"};
    ServerFinto s(k.Funzione());
    std::vector<std::string> tr;
    auto c = Connesso(s, &tr);
    try {
      c->AutenticaXOAuth2Async("u@x", "tok");
      FAIL();
    } catch (const OPop3Exception& e) {
      EXPECT_STREQ(e.what(), "accesso rifiutato: token scaduto");
    }
    c->Dispose();
    // The server has to finish before its list is read, otherwise the last line might not be in it
    // yet.
    s.Attendi();
    auto r = k.Ricevute();
    ASSERT_EQ(r.size(), 3u);
    // The three lines are CAPA, AUTH and the empty answer to the challenge.
    EXPECT_EQ(r[2], "");
    EXPECT_NE(std::find(tr.begin(), tr.end(), "C: AUTH XOAUTH2 ***"), tr.end());
  }
  {
    Copione k;
    // CAPA is the only reply, because the sign-in below must throw before it writes anything.
    k.risposte = {kCapa};
    ServerFinto s(k.Funzione());
    auto c = Connesso(s);
    EXPECT_THROW(c->LoginAsync("a\r\nDELE 1", "x"), OPop3Exception);  // no second command smuggled in
    c->Dispose();
    try {
      // After Dispose a command fails at the connection check with the kind Chiusa, without trying
      // to write.
      c->StatoAsync();
      FAIL();
    } catch (const OPop3Exception& e) {
      EXPECT_STREQ(e.what(), "non connesso");
      EXPECT_EQ(GenereDi(e), OGenereErrore::Chiusa);
    }
  }
}

// A large message that trickles in keeps arriving; silence ends the step.
TEST(OPop3Client, LimiteDiInattivita) {
  ServerFinto s([](Canale& c) {
    c.Invia("+OK pronto\r\n");
    c.LeggiRiga();
    c.Invia("-ERR\r\n");
    c.LeggiRiga();
    c.Invia("+OK segue\r\n");
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      c.Invia("riga " + std::to_string(i) + "\r\n");
    }
    c.Invia(".\r\n");
    c.LeggiRiga();
    c.Invia("+OK segue\r\n");
    c.Invia("inizio\r\n");
    c.AttendiChiusura(5);
  });
  OPop3Client c;
  c.TempoLimite = std::chrono::milliseconds(400);  // less than the whole message takes, more than any pause
  c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna);
  // The pauses add up to about 800 ms, twice the limit, yet all eight lines of 8 bytes arrive: 64
  // bytes.
  EXPECT_EQ(c.ScaricaAsync(1).size(), std::string("riga 0\r\n").size() * 8);
  // The line "inizio" arrives, then nothing for longer than 400 ms, and no closing dot: the wait
  // ends with the timeout exception, not with a partial message.
  EXPECT_THROW(c.ScaricaAsync(2), ONetTempoScaduto);
}

}  // namespace
