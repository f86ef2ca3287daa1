// IDLE, pipelined STATUS and LOGOUT against a scripted server.
#include <gtest/gtest.h>

#include <future>

#include "core/OAnnullamento.h"
#include "protocols/imap/OImap.h"
#include "protocols/net/tests/ServerFinto.h"

using namespace vel;
using namespace std::chrono_literals;
using prova::Canale;
using prova::ServerFinto;

namespace {

// IDLE is what lets IdleAsync start. CONDSTORE is the extension that defines HIGHESTMODSEQ, which
// the STATUS requests below ask for.
const char* kSaluto = "* OK [CAPABILITY IMAP4rev1 IDLE CONDSTORE] pronto\r\n";

// One wait and how it should end. The server can speak before DONE or between DONE and the tagged
// answer, and eventi must gather the news of both moments.
struct CasoIdle {
  const char* nome;
  std::string durante;   // sent after the "+" (empty: nothing)
  std::string dopoDone;  // sent after DONE, before the tagged OK
  std::chrono::milliseconds durata;
  bool annulla;
  OImapFineIdle atteso;
  std::set<std::string> eventi;
};

}  // namespace

TEST(ImapIdle, FineDellAttesa) {
  // EXPUNGE or FETCH ends a 10 s wait early, while the keep-alive "* OK" does not count as news
  // and the wait runs out. A zero duration still goes through IDLE and DONE. In the cancelled row
  // RECENT arrives after DONE: it is recorded, but the outcome stays Annullato.
  const std::vector<CasoIdle> casi = {
      {"expunge", "* 3 EXPUNGE\r\n", "", 10s, false, OImapFineIdle::Novita, {"EXPUNGE"}},
      {"fetch e exists",
       "* 4 FETCH (FLAGS (\\Seen))\r\n",
       "* 5 EXISTS\r\n",
       10s,
       false,
       OImapFineIdle::Novita,
       {"FETCH", "EXISTS"}},
      {"keep-alive", "* OK Still here\r\n", "", 400ms, false, OImapFineIdle::Scaduto, {}},
      {"durata zero", "", "", 0ms, false, OImapFineIdle::Scaduto, {}},
      {"annullato", "", "* 2 RECENT\r\n", 10s, true, OImapFineIdle::Annullato, {"RECENT"}},
  };
  for (const auto& caso : casi) {
    std::vector<std::string> ricevute;
    ServerFinto s([&](Canale& k) {
      k.Invia(kSaluto);
      ricevute.push_back(k.LeggiRiga());
      k.Invia("+ idling\r\n");
      if (!caso.durante.empty()) k.Invia(caso.durante);
      ricevute.push_back(k.LeggiRiga());
      // DONE has no tag of its own, so the final answer carries that of the IDLE command.
      k.Invia(caso.dopoDone + "A0001 OK IDLE terminated\r\n");
      k.AttendiChiusura(5);
    });
    OImapClient c;
    c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna, {});
    std::stop_source stop;
    // Stays empty unless the row cancels, hence the joinable() test: joining a thread that was not
    // started throws, and destroying a running one ends the program.
    std::thread annulla;
    if (caso.annulla)
      annulla = std::thread([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
      });
    auto fine = c.IdleAsync(caso.durata, stop.get_token());
    if (annulla.joinable()) annulla.join();
    EXPECT_EQ(fine, caso.atteso) << caso.nome;
    EXPECT_EQ(c.EventiIdle(), caso.eventi) << caso.nome;
    // Even the cancelled wait leaves the connection usable, because DONE and its answer completed
    // the exchange.
    EXPECT_TRUE(c.Connesso()) << caso.nome;
    c.Chiudi();
    s.Attendi();
    EXPECT_EQ(ricevute, (std::vector<std::string>{"A0001 IDLE", "DONE"})) << caso.nome;
  }
}

TEST(ImapIdle, AnnullamentoAMetaScambio) {
  // The caller cancels while a response begun in the wait is incomplete, or while the server lets
  // DONE go unanswered after news: the call ends as cancelled at once instead of after TempoLimite,
  // and the connection, its exchange cut, is closed.
  struct Caso {
    const char* nome;
    std::string dopoIdle;
    bool leggeDone;
  };
  // In the first row the line stops at "* 3 EXI", and the client sends no DONE in the middle of a
  // response. In the second the complete EXISTS ends the wait and DONE goes out, but no tagged
  // answer comes.
  const std::vector<Caso> casi = {
      {"risposta a meta'", "+ idling\r\n* 3 EXI", false},
      {"done senza risposta", "+ idling\r\n* 3 EXISTS\r\n", true},
  };
  for (const auto& caso : casi) {
    std::vector<std::string> ricevute;
    ServerFinto s([&](Canale& k) {
      k.Invia(kSaluto);
      ricevute.push_back(k.LeggiRiga());
      k.Invia(caso.dopoIdle);
      if (caso.leggeDone) ricevute.push_back(k.LeggiRiga());
      k.AttendiChiusura(10);
    });
    OImapClient c;
    // Far longer than the 300 ms before the stop request, so the cancellation comes well ahead of
    // the timeout.
    c.TempoLimite = 5s;
    c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna, {});
    std::stop_source stop;
    std::thread annulla([&] {
      std::this_thread::sleep_for(300ms);
      stop.request_stop();
    });
    // Starts from a value that is not the expected one, so the check below also fails if the call
    // throws. EXPECT_NO_THROW absorbs the exception, and the join is still reached.
    OImapFineIdle fine = OImapFineIdle::Novita;
    EXPECT_NO_THROW(fine = c.IdleAsync(10s, stop.get_token())) << caso.nome;
    annulla.join();
    EXPECT_EQ(fine, OImapFineIdle::Annullato) << caso.nome;
    EXPECT_FALSE(c.Connesso()) << caso.nome;
    s.Attendi();
    std::vector<std::string> attese{"A0001 IDLE"};
    if (caso.leggeDone) attese.push_back("DONE");
    EXPECT_EQ(ricevute, attese) << caso.nome;
  }
}

TEST(ImapIdle, Errori) {
  struct Caso {
    const char* nome;
    std::string dopoIdle;  // the server's answer to IDLE
    bool rispondeADone;
    std::string errore;
    bool chiusa;
  };
  // A refusal or a BAD ends the command with a tagged answer, so the connection stays open. After
  // a BYE or a silence there is no such answer, and the client closes.
  const std::vector<Caso> casi = {
      {"rifiutato", "A0001 NO non qui\r\n", false, "IDLE rifiutato", false},
      {"bye", "+ idling\r\n* BYE spegnimento\r\n", false, "il server ha chiuso la connessione", true},
      {"done ignorato", "+ idling\r\n", false, "il server IMAP non risponde da 0,3 s", true},
      {"done con errore", "+ idling\r\n", true, "IDLE terminato con errore", false},
  };
  for (const auto& caso : casi) {
    ServerFinto s([&](Canale& k) {
      k.Invia(kSaluto);
      k.LeggiRiga();
      k.Invia(caso.dopoIdle);
      if (caso.rispondeADone) {
        k.LeggiRiga();
        k.Invia("A0001 BAD che cosa\r\n");
      }
      k.AttendiChiusura(5);
    });
    OImapClient c;
    c.TempoLimite = 300ms;
    c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna, {});
    try {
      // With 0 ms the client sends DONE straight away, which the last two rows need. In the first
      // two the server's own line must end the call, well before the 10 s.
      c.IdleAsync(caso.nome == std::string("done ignorato") || caso.rispondeADone ? 0ms : 10s, {});
      ADD_FAILURE() << caso.nome;
    } catch (const std::exception& e) {
      // The rows are told apart by message alone, so the standard base class is enough here.
      EXPECT_EQ(e.what(), caso.errore) << caso.nome;
    }
    EXPECT_EQ(c.Connesso(), !caso.chiusa) << caso.nome;
    c.Chiudi();
  }
  // The greeting lacks IDLE and the script answers no command, so the error has to come from the
  // capability list.
  OImapClient senza;
  ServerFinto s([](Canale& k) {
    k.Invia("* OK [CAPABILITY IMAP4rev1] x\r\n");
    k.AttendiChiusura(2);
  });
  senza.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna, {});
  try {
    senza.IdleAsync(1s, {});
    FAIL();
  } catch (const OImapException& e) {
    EXPECT_STREQ(e.what(), "il server non offre IDLE");
  }
}

TEST(ImapStatus, PipelinedInUnaSolaScrittura) {
  std::vector<std::string> ricevute;
  ServerFinto s([&](Canale& k) {
    k.Invia(kSaluto);
    // Reads all three commands before answering any: a client that waited for each answer before
    // the next request would stall here.
    for (int i = 0; i < 3; ++i) ricevute.push_back(k.LeggiRiga());
    // Answers are matched by name and tag, not by position. "inbox" belongs to the requested
    // "INBOX" whatever its case, "Altra" was not asked for and is dropped, and the NO costs just
    // its own folder. The EXISTS in between is not part of any result.
    k.Invia(
        "* STATUS inbox (MESSAGES 3 UIDNEXT 4 UIDVALIDITY 5 HIGHESTMODSEQ 6)\r\n"
        "* STATUS Altra (MESSAGES 99)\r\n"
        "A0001 OK fatto\r\n"
        "A0002 NO [NONEXISTENT] non c'e'\r\n"
        "* 7 EXISTS\r\n"
        "* STATUS \"Pi&APk-\" (MESSAGES 1 UIDNEXT 2 UIDVALIDITY 3 HIGHESTMODSEQ 4)\r\n"
        "A0003 OK fatto\r\n");
    k.LeggiRiga();
    // A folder's data arrives, but a BYE takes the place of the tagged OK. The call throws rather
    // than return the part already received.
    k.Invia("* STATUS INBOX (MESSAGES 1)\r\n* BYE basta\r\n");
    k.AttendiChiusura(5);
  });
  OImapClient c;
  c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna, {});
  auto m = c.StatoCartelleAsync({"INBOX", "Rifiutata", "Più"}, {});
  ASSERT_EQ(m.size(), 2u);
  // The fields are not in wire order: after the name come HIGHESTMODSEQ 6, MESSAGES 3, UIDVALIDITY
  // 5 and UIDNEXT 4. The key is the name as the caller wrote it, not the server's "inbox".
  EXPECT_EQ(m["INBOX"], (OImapStatoCartella{"INBOX", 6, 3, 5, 4, true}));
  EXPECT_EQ(m["Più"], (OImapStatoCartella{"Più", 4, 1, 3, 2, true}));
  EXPECT_EQ(ricevute[0], "A0001 STATUS \"INBOX\" (MESSAGES UIDNEXT UIDVALIDITY HIGHESTMODSEQ)");
  EXPECT_EQ(ricevute[2], "A0003 STATUS \"Pi&APk-\" (MESSAGES UIDNEXT UIDVALIDITY HIGHESTMODSEQ)");
  try {
    c.StatoCartelleAsync({"INBOX"}, {});
    FAIL();
  } catch (const OImapException& e) {
    EXPECT_STREQ(e.what(), "il server ha chiuso la connessione");
  }
  EXPECT_FALSE(c.Connesso());
  EXPECT_TRUE(c.StatoCartelleAsync({}, {}).empty());  // nothing to ask: no connection needed
}

TEST(ImapLogout, ServerCheChiudeDopoIlBye) {
  ServerFinto s([](Canale& k) {
    k.Invia(kSaluto);
    k.LeggiRiga();
    // No tagged OK follows, and the socket closes at once. Elsewhere a BYE during a command is an
    // error, but after LOGOUT it is the expected end, so LogoutAsync returns normally.
    k.Invia("* BYE arrivederci\r\n");
    k.Chiudi();
  });
  OImapClient c;
  c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna, {});
  c.LogoutAsync({});
  EXPECT_FALSE(c.Connesso());
  c.LogoutAsync({});  // already closed: sends nothing
}
