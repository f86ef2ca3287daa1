// The command engine against a scripted server: cases no real server produces on demand.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "core/OAnnullamento.h"
#include "protocols/imap/OImap.h"
#include "protocols/net/OXOAuth2.h"
#include "protocols/net/tests/ServerFinto.h"

using namespace vel;
using namespace std::chrono_literals;
using prova::Canale;
using prova::ServerFinto;
using Bytes = std::vector<uint8_t>;

namespace {

// The capability list sits in the greeting itself, so the client has no reason to ask for it and
// the first command of a test is tagged A0001. SASL-IR is absent, which makes XOAUTH2 go out in
// two steps in the tests that use this greeting.
const char* kSaluto = "* OK [CAPABILITY IMAP4rev1 IDLE] pronto\r\n";

// Collects the client's trace lines for checking afterwards. The callback made by Registro
// captures this object by pointer, so it is valid just as long as the object lives.
struct Traccia {
  std::mutex m;
  std::vector<std::string> righe;
  net::ORegistro Registro() {
    return [this](const std::string& r) {
      std::lock_guard lk(m);
      righe.push_back(r);
    };
  }
  // Joins the lines with line feeds so that one find() can match several consecutive entries, and
  // so prove that nothing was logged between them.
  std::string Tutto() {
    std::string s;
    for (auto& r : righe) s += r + "\n";
    return s;
  }
};

void Connetti(OImapClient& c, const ServerFinto& s) {
  c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna, {});
}

}  // namespace

// One connection carries four commands, and the script answers in lockstep: a read blocks until
// the client has sent that piece. A client that sends too little stalls the exchange, and one that
// sends too much shifts the later entries of ricevute.
TEST(ImapMotore, TagLiteralEContinuazioni) {
  std::vector<std::string> ricevute;
  ServerFinto s([&](Canale& k) {
    k.Invia(kSaluto);
    ricevute.push_back(k.LeggiRiga());  // literal announced, refused
    k.Invia("A0001 NO niente literal\r\n");
    ricevute.push_back(k.LeggiRiga());
    // NOOP has nothing to continue, so this "+" is unexpected. The client answers with an empty
    // line, and the script sends the tagged NO after reading it.
    k.Invia("+ chi ti ha chiesto\r\n");
    ricevute.push_back(k.LeggiRiga());  // the empty answer
    k.Invia("A0002 NO basta\r\n");
    ricevute.push_back(k.LeggiRiga());  // APPEND with a final literal
    k.Invia("+ vai\r\n");
    // Read by count because the message holds a CR LF of its own: a line read would stop after "a"
    // and split the five bytes.
    ricevute.push_back(k.LeggiByte(5));
    ricevute.push_back(k.LeggiRiga());  // bare CR LF after the literal
    k.Invia("* 3 EXISTS\r\nA0003 OK [APPENDUID 7 42] fatto\r\n");
    ricevute.push_back(k.LeggiRiga());
    // A BYE in place of the tagged answer. The script then holds its end open, so the client has
    // to fail on the line itself rather than on a dropped socket.
    k.Invia("* BYE me ne vado\r\n");
    k.AttendiChiusura(2);
  });
  OImapClient c;
  Traccia t;
  c.Registro = t.Registro();
  Connetti(c, s);
  EXPECT_TRUE(c.Capacita().count("idle"));  // from the greeting, no CAPABILITY command

  // The byte part becomes a literal, announced by its length: two bytes give {2}. The client must
  // stop there until the server answers, and the refusal means that neither the bytes nor the
  // password part follow.
  auto e = c.InviaAsync({std::string("LOGIN"), Bytes{'u', 't'}, std::string("\"pw\"")}, {});
  EXPECT_EQ(e.Stato, OImapStato::No);
  // When a literal is refused the text is the whole tagged line. After an ordinary end it is what
  // follows the status, as "basta" shows below.
  EXPECT_EQ(e.Testo, "A0001 NO niente literal");
  EXPECT_FALSE(e.Codice);

  e = c.InviaAsync({std::string("NOOP")}, {});
  EXPECT_EQ(e.Stato, OImapStato::No);
  EXPECT_EQ(e.Testo, "basta");

  // The result is the second number of APPENDUID 7 42, the new message's UID; the first is the
  // mailbox's UIDVALIDITY.
  EXPECT_EQ(
      c.AggiungiMessaggioAsync("Bozze", Bytes{'a', '\r', '\n', 'b', 'c'}, OMailFlags::Letto | OMailFlags::Bozza, {}),
      42u);

  try {
    c.InviaAsync({std::string("NOOP")}, {});
    FAIL();
  } catch (const OImapException& ex) {
    EXPECT_STREQ(ex.what(), "il server ha chiuso la connessione");
    EXPECT_EQ(ex.Risposta(), "* BYE me ne vado");
  }
  // Closing first ends the script's wait for the close. Attendi then lets the script finish, so
  // ricevute is complete before it is read.
  c.Chiudi();
  s.Attendi();
  ASSERT_EQ(ricevute.size(), 7u);
  EXPECT_EQ(ricevute[0], "A0001 LOGIN {2}");
  EXPECT_EQ(ricevute[1], "A0002 NOOP");  // the literal bytes were never sent
  EXPECT_EQ(ricevute[2], "");
  EXPECT_EQ(ricevute[3], "A0003 APPEND \"Bozze\" (\\Seen \\Draft) {5}");
  EXPECT_EQ(ricevute[4], "a\r\nbc");
  EXPECT_EQ(ricevute[5], "");
  EXPECT_EQ(ricevute[6], "A0004 NOOP");
  // The answer to a stray "+" is traced; the bare line end after a final literal is not.
  EXPECT_NE(t.Tutto().find("S: + chi ti ha chiesto\nC: \nS: A0002 NO basta\n"), std::string::npos);
  // The match also spans the moment when the five literal bytes went out, so the message content
  // is not in the trace either.
  EXPECT_NE(t.Tutto().find("C: A0003 APPEND \"Bozze\" (\\Seen \\Draft) {5}\nS: + vai\nS: * 3 EXISTS\n"),
            std::string::npos);
}

// How a command ends, and what kind of failure it is when it had to end in OK.
TEST(ImapMotore, EsitoDelComandoEGenereDelRifiuto) {
  struct Caso {
    bool accesso;          // LOGIN rather than NOOP
    const char* risposta;  // after the tag, or a whole untagged line
    OImapStato stato;
    // What is left after the status word, with any bracketed code still in it.
    std::string testo;
    OGenereErrore genere;  // when not OK
  };
  // A bare NO is permanent, while [UNAVAILABLE] makes it temporary, even for LOGIN.
  // [AUTHENTICATIONFAILED] on a LOGIN is an access error, and BAD is a protocol error with or
  // without a login. The lower-case "bad" shows that the status is matched without regard to case.
  const Caso casi[] = {
      {false, "OK fatto", OImapStato::Ok, "fatto", {}},
      {false, "NO [UNAVAILABLE] occupato", OImapStato::No, "[UNAVAILABLE] occupato", OGenereErrore::Temporaneo},
      {false, "NO niente", OImapStato::No, "niente", OGenereErrore::Permanente},
      {false, "bad sintassi", OImapStato::Bad, "sintassi", OGenereErrore::Protocollo},
      // A status outside the protocol ends the command as a BAD, its word kept in the text.
      {false, "FOO strano", OImapStato::Bad, "FOO strano", OGenereErrore::Protocollo},
      {true, "NO [AUTHENTICATIONFAILED] credenziali", OImapStato::No, "[AUTHENTICATIONFAILED] credenziali",
       OGenereErrore::Accesso},
      {true, "NO [UNAVAILABLE] riprova", OImapStato::No, "[UNAVAILABLE] riprova", OGenereErrore::Temporaneo},
      {true, "BAD cosa?", OImapStato::Bad, "cosa?", OGenereErrore::Protocollo},
  };
  // Two passes over the same rows: InviaAsync hands back a NO or BAD as a value, while
  // ComandoAsync and LoginAsync turn it into an exception. The first pass sends NOOP even for the
  // login rows, and genere is compared in the second alone.
  for (bool comando : {false, true}) {
    for (const auto& k : casi) {
      SCOPED_TRACE(std::string(k.risposta) + (comando ? " (comando)" : " (invio)"));
      ServerFinto s([&](Canale& c) {
        c.Invia(kSaluto);
        std::string riga = c.LeggiRiga();
        // The answer must carry the client's own tag to end the command, so it is cut from the
        // line received: "A0001 NOOP" gives "A0001".
        c.Invia(riga.substr(0, riga.find(' ')) + " " + k.risposta + "\r\n");
        c.AttendiChiusura(2);
      });
      OImapClient c;
      Connetti(c, s);
      std::vector<OImapClient::Parte> parti = {std::string("NOOP")};
      if (!comando) {
        auto e = c.InviaAsync(parti, {});
        EXPECT_EQ(e.Stato, k.stato);
        EXPECT_EQ(e.Testo, k.testo);
      } else if (k.stato == OImapStato::Ok) {
        EXPECT_EQ(c.ComandoAsync({}, parti).Stato, OImapStato::Ok);
      } else {
        try {
          // LoginAsync returns nothing, so the other arm needs the cast to void for the
          // conditional to compile. The credentials are plain ASCII, so LOGIN fits in the single
          // line the script reads.
          k.accesso ? c.LoginAsync("io", "pw", {}) : (void)c.ComandoAsync({}, parti);
          ADD_FAILURE();
        } catch (const OImapException& e) {
          // The exception names the normalised status, not the word on the wire: "FOO strano" is
          // reported as "BAD: FOO strano".
          std::string parola = k.stato == OImapStato::No ? "NO" : "BAD";
          EXPECT_EQ(e.what(), "il server ha risposto " + parola + ": " + k.testo);
          EXPECT_EQ(e.Risposta(), parola + " " + k.testo);
          EXPECT_EQ(GenereDi(e), k.genere);
        }
      }
      c.Chiudi();
    }
  }

  // The server hanging up in the middle of a command.
  ServerFinto s([](Canale& c) {
    c.Invia(kSaluto);
    c.LeggiRiga();
    c.Invia("* BYE chiudo\r\n");
    c.AttendiChiusura(2);
  });
  OImapClient c;
  Connetti(c, s);
  try {
    c.ComandoAsync({}, {std::string("NOOP")});
    FAIL();
  } catch (const OImapException& e) {
    EXPECT_STREQ(e.what(), "il server ha chiuso la connessione");
    EXPECT_EQ(GenereDi(e), OGenereErrore::Chiusa);
  }
}

TEST(ImapMotore, SalutoEStartTls) {
  struct Caso {
    std::string saluto, risposta, errore;
  };
  // The second row puts an extra line in the same send as the OK to STARTTLS. That line arrived
  // before encryption, and accepting it would mix plain text into the protected session, so the
  // client stops. In the third the greeting has no capability list: the client asks for one and
  // finds no STARTTLS in it.
  const std::vector<Caso> casi = {
      {"* BYE troppi utenti\r\n", "", "il server ha rifiutato la connessione"},
      {"* OK [CAPABILITY IMAP4rev1 STARTTLS] x\r\n", "A0001 OK comincia\r\n* OK iniettata\r\n",
       "dati inattesi prima di STARTTLS: connessione non sicura, interrotta"},
      {"* OK ciao\r\n", "* CAPABILITY IMAP4rev1 IDLE\r\nA0001 OK fatto\r\n", "il server non offre STARTTLS"},
  };
  for (const auto& caso : casi) {
    std::string prima;
    ServerFinto s([&](Canale& k) {
      k.Invia(caso.saluto);
      // After a BYE greeting the client sends nothing, so there is no line to read.
      if (caso.risposta.empty()) return;
      prima = k.LeggiRiga();
      k.Invia(caso.risposta);
      k.AttendiChiusura(2);
    });
    OImapClient c;
    try {
      c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::StartTls, {});
      ADD_FAILURE() << caso.errore;
    } catch (const OImapException& e) {
      EXPECT_EQ(e.what(), caso.errore);
    }
    c.Chiudi();
    s.Attendi();
    if (!caso.risposta.empty()) {
      // The colon picks out the second row: its message contains "STARTTLS:", while the third ends
      // in "STARTTLS" without one.
      EXPECT_EQ(prima, caso.errore.find("STARTTLS:") != std::string::npos ? "A0001 STARTTLS" : "A0001 CAPABILITY");
    }
  }
}

TEST(ImapMotore, TempoLimiteDallUltimoDatoRicevuto) {
  // A FETCH that trickles in over more than twice the limit, never pausing as long as the limit.
  ServerFinto s([](Canale& k) {
    k.Invia(kSaluto);
    k.LeggiRiga();
    k.Invia("* 1 FETCH (UID 7 FLAGS (\\Seen) RFC822.SIZE 10 BODY[] {10}\r\n");
    // Ten bytes at 100 ms apart take about 1000 ms against a limit of 400 ms. The download
    // succeeds because the limit counts from the last data received, not from the start of the
    // command.
    for (char ch : std::string("0123456789")) {
      std::this_thread::sleep_for(100ms);
      k.Invia(std::string(1, ch));
    }
    k.Invia(")\r\nA0001 OK fatto\r\n");
    k.LeggiRiga();  // then silence
    k.AttendiChiusura(5);
  });
  OImapClient c;
  c.TempoLimite = 400ms;
  Connetti(c, s);
  auto m = c.ScaricaAsync({7}, true, {});
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].Uid, 7u);
  EXPECT_EQ(m[0].Dimensione, 10);
  EXPECT_EQ(m[0].Flag, OMailFlags::Letto);
  EXPECT_EQ(*m[0].Dati, (Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  try {
    c.InviaAsync({std::string("NOOP")}, {});
    FAIL();
  } catch (const ONetTempoScaduto& e) {
    // The limit is reported in seconds with a decimal comma: 400 ms becomes "0,4 s".
    EXPECT_STREQ(e.what(), "il server IMAP non risponde da 0,4 s");
  }
  // A timeout closes the connection, since a late answer could otherwise be taken for that of the
  // next command. Using the client after that is reported as a caller's mistake, a logic_error,
  // not as a network failure.
  EXPECT_FALSE(c.Connesso());
  EXPECT_THROW(c.InviaAsync({std::string("NOOP")}, {}), std::logic_error);
}

TEST(ImapMotore, AnnullamentoDuranteUnaLetturaBloccata) {
  ServerFinto s([](Canale& k) {
    k.Invia(kSaluto);
    k.LeggiRiga();
    k.AttendiChiusura(10);
  });
  OImapClient c;
  Connetti(c, s);
  std::stop_source stop;
  // Returns the moment the cancellation was caught. A default time_point means that the command
  // ended without one, and another kind of exception would come out of fut.get().
  auto fut = std::async(std::launch::async, [&] {
    try {
      c.InviaAsync({std::string("NOOP")}, stop.get_token());
    } catch (const OperazioneAnnullata&) {
      return std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::time_point{};
  });
  // Gives the command time to go out and block in its read, so that the stop request meets a
  // waiting client and not one yet to start.
  std::this_thread::sleep_for(200ms);
  auto chiesto = std::chrono::steady_clock::now();
  stop.request_stop();
  auto fine = fut.get();
  ASSERT_NE(fine, std::chrono::steady_clock::time_point{});
  EXPECT_LT(fine - chiesto, 1000ms);  // at once (loose: the machine may be busy)
  EXPECT_TRUE(c.Connesso());          // the caller's own cancellation leaves the connection open
  c.Chiudi();
}

TEST(ImapMotore, PartiConCaratteriDiControlloRifiutate) {
  std::string prossima;
  ServerFinto s([&](Canale& k) {
    k.Invia(kSaluto);
    // The first line to arrive is the valid search, still tagged A0001: the two refused calls sent
    // nothing and used up no tag.
    prossima = k.LeggiRiga();
    // The "x" is not a number and is skipped, so the result is 3 and 9.
    k.Invia("* SEARCH 3 x 9\r\nA0001 OK fatto\r\n");
  });
  OImapClient c;
  Connetti(c, s);
  // Let through, the CR LF would end the search and make the rest a second command.
  EXPECT_THROW(c.CercaUidAsync("ALL\r\nA0009 DELETE INBOX", {}), std::invalid_argument);
  // The bad text belongs to a part meant to follow a continuation, yet the call fails before "X"
  // is sent: the parts are checked before the first write.
  EXPECT_THROW(c.InviaAsync({std::string("X"), OImapClient::OImapDopoContinuazione{"a\nb"}}, {}),
               std::invalid_argument);
  EXPECT_EQ(c.CercaUidAsync("UNSEEN", {}), (std::vector<uint32_t>{3, 9}));
  c.Chiudi();
  s.Attendi();
  EXPECT_EQ(prossima, "A0001 UID SEARCH UNSEEN");
}

TEST(ImapAccesso, TracciaMascherataERisposteLunghe) {
  std::vector<std::string> ricevute;
  std::string ir = net::XOAuth2("utente@example.com", "tok-segreto");
  ServerFinto s([&](Canale& k) {
    k.Invia(kSaluto);
    ricevute.push_back(k.LeggiRiga());  // LOGIN {7}
    k.Invia("+ avanti\r\n");
    // Literal lengths count bytes, not characters: "ùtente" is six characters but seven bytes in
    // UTF-8, and the password is five characters but six bytes.
    ricevute.push_back(k.LeggiByte(7));
    ricevute.push_back(k.LeggiRiga());  // the password announced
    k.Invia("+ ok\r\n");
    ricevute.push_back(k.LeggiByte(6));
    ricevute.push_back(k.LeggiRiga());
    k.Invia("A0001 OK [CAPABILITY IMAP4rev1 IDLE MOVE] benvenuto\r\n");
    ricevute.push_back(k.LeggiRiga());  // AUTHENTICATE without SASL-IR
    k.Invia("+ \r\n");
    ricevute.push_back(k.LeggiRiga());  // the initial response alone
    // A second challenge instead of a tagged answer reports the failure. The client has to answer
    // it, here with an empty line, before the server can close the exchange with NO.
    k.Invia("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n");
    ricevute.push_back(k.LeggiRiga());  // the empty answer to the error
    k.Invia("A0002 NO [AUTHENTICATIONFAILED] token rifiutato\r\n");
    ricevute.push_back(k.LeggiRiga());
    k.Invia("* 1 FETCH (UID 1 FLAGS (" + std::string(2000, 'x') + "))\r\nA0003 OK fatto\r\n");
  });
  OImapClient c;
  Traccia t;
  c.Registro = t.Registro();
  Connetti(c, s);
  c.LoginAsync("ùtente", "pà\"ss", {});
  // MOVE was not in the greeting, so it can come only from the tagged OK to LOGIN.
  EXPECT_TRUE(c.Capacita().count("MOVE"));
  try {
    c.AutenticaXOAuth2Async("utente@example.com", "tok-segreto", {});
    FAIL();
  } catch (const OImapException& e) {
    EXPECT_STREQ(e.what(), "il server ha risposto NO: [AUTHENTICATIONFAILED] token rifiutato");
    EXPECT_EQ(e.Risposta(), "NO [AUTHENTICATIONFAILED] token rifiutato");
  }
  // Called for the long line it brings back, which the trace must shorten.
  c.StatoMessaggiAsync("1:*", 0, {});
  c.Chiudi();
  s.Attendi();
  ASSERT_EQ(ricevute.size(), 9u);
  EXPECT_EQ(ricevute[0], "A0001 LOGIN {7}");
  EXPECT_EQ(ricevute[1], "ùtente");
  EXPECT_EQ(ricevute[2], " {6}");  // not printable ASCII: a literal too
  EXPECT_EQ(ricevute[3], "pà\"ss");
  EXPECT_EQ(ricevute[4], "");
  EXPECT_EQ(ricevute[5], "A0002 AUTHENTICATE XOAUTH2");
  EXPECT_EQ(ricevute[6], ir);
  EXPECT_EQ(ricevute[7], "");

  auto traccia = t.Tutto();
  // Nor their lengths: the literals of a masked command are announced as "***".
  for (const char* segreto : {"ùtente", "pà", "tok-segreto", ir.c_str(), "{7}", "{6}"})
    EXPECT_EQ(traccia.find(segreto), std::string::npos) << segreto;
  // Gives an empty string past the end, so a trace that is too short fails the comparison instead
  // of reading outside the vector.
  auto riga = [&](size_t i) { return i < t.righe.size() ? t.righe[i] : std::string(); };
  EXPECT_EQ(riga(1), "C: A0001 LOGIN ***");
  EXPECT_EQ(riga(2), "S: + avanti");
  EXPECT_EQ(riga(3), "C:  ***");
  EXPECT_EQ(riga(4), "S: + ok");
  EXPECT_EQ(riga(5), "C: A0001 LOGIN ***");
  EXPECT_EQ(riga(7), "C: A0002 AUTHENTICATE XOAUTH2");
  EXPECT_EQ(riga(8), "S: + ");
  EXPECT_EQ(riga(9), "C: A0002 AUTHENTICATE XOAUTH2 ***");
  EXPECT_EQ(riga(10), "S: + eyJzdGF0dXMiOiI0MDEifQ==");
  EXPECT_EQ(riga(11), "C: ");
  std::string lunga = riga(14);
  EXPECT_EQ(lunga.size(), 3 + 300 + 3u);
  EXPECT_EQ(lunga.substr(lunga.size() - 3), "...");
}

TEST(ImapAccesso, SaslIrLoginDisabledEGmail) {
  std::vector<std::string> ricevute;
  std::string ir = net::XOAuth2("u@gmail.test", "tok");
  ServerFinto s([&](Canale& k) {
    k.Invia("* OK [CAPABILITY IMAP4rev1 SASL-IR LOGINDISABLED AUTH=XOAUTH2] pronto\r\n");
    ricevute.push_back(k.LeggiRiga());
    k.Invia("A0001 OK [CAPABILITY IMAP4rev1 IDLE X-GM-EXT-1] dentro\r\n");
    ricevute.push_back(k.LeggiRiga());
    k.Invia("A0002 OK fatto\r\n");
    k.AttendiChiusura(2);
  });
  OImapClient c;
  Traccia t;
  c.Registro = t.Registro();
  Connetti(c, s);
  try {
    // LOGINDISABLED makes the client refuse by itself. Nothing is sent, which is why AUTHENTICATE
    // below still gets tag A0001.
    c.LoginAsync("u", "p", {});
    FAIL();
  } catch (const OImapException& e) {
    EXPECT_STREQ(e.what(), "il server non accetta LOGIN su questa connessione (serve TLS)");
  }
  EXPECT_THROW(c.ImpostaEtichettaGmailAsync({1}, "x", true, {}), OImapException);  // not Gmail yet
  c.AutenticaXOAuth2Async("u@gmail.test", "tok", {});
  EXPECT_TRUE(c.Gmail());  // the tagged OK's capability list, with no CAPABILITY command
  // The new list replaces the greeting's instead of being added to it.
  EXPECT_FALSE(c.Capacita().count("SASL-IR"));
  // Consecutive UIDs shrink to a range, 4:6. The label is in modified UTF-7: "ù" is U+00F9, whose
  // 16 bits, padded to 18, split into 0, 15 and 36, which are A, P and k.
  c.ImpostaEtichettaGmailAsync({4, 5, 6}, "Più lavoro", true, {});
  // The script has no third answer, so a command sent for the empty list would be left waiting for
  // one.
  c.ImpostaEtichettaGmailAsync({}, "x", true, {});  // nothing to do
  c.Chiudi();
  s.Attendi();
  ASSERT_EQ(ricevute.size(), 2u);
  EXPECT_EQ(ricevute[0], "A0001 AUTHENTICATE XOAUTH2 " + ir);
  EXPECT_EQ(ricevute[1], "A0002 UID STORE 4:6 +X-GM-LABELS (\"Pi&APk- lavoro\")");
  std::vector<std::string> inviate;
  for (auto& r : t.righe)
    if (r.rfind("C: ", 0) == 0) inviate.push_back(r);
  EXPECT_EQ(inviate[0], "C: A0001 AUTHENTICATE XOAUTH2 ***");
  EXPECT_EQ(t.Tutto().find(ir), std::string::npos);
}
