/*
 * Checks how raw IMAP bytes become responses, tokens and folder names. Leggi pushes a byte string
 * through a local socket pair and gathers what OImapLettore cuts from it until the reader throws;
 * a response is a run of OImapPezzo, with literal bytes kept apart from the text around them. The
 * token tests need no socket: they build pieces by hand and give them to OImapRisposta, which
 * splits a status line, or to OImapToken::Analizza, which builds a tree of lists. The UTF-7 cases
 * take folder names in both directions.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "protocols/imap/OImap.h"
#include "protocols/net/ONetException.h"

using namespace vel;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<uint8_t>;
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Every response that `dati` holds, read through a real socket.
std::vector<std::vector<OImapPezzo>> Leggi(const std::string& dati, std::string* errore = nullptr) {
  int sp[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sp);
  // Writing needs its own thread: a socket buffer holds far less than the line of over 4 MB used
  // below, so writing it all before reading would block for good.
  std::thread scrittore([&] {
    size_t k = 0;
    while (k < dati.size()) {
      ssize_t r = write(sp[1], dati.data() + k, dati.size() - k);
      if (r <= 0) break;
      k += size_t(r);
    }
    // Closing the write end gives the reader its end of stream; without it the loop below would
    // wait out its 5 second limit instead of failing at once.
    close(sp[1]);
  });
  net::OConnessione c;
  c.Adotta(sp[0]);
  OImapLettore l(c);
  std::vector<std::vector<OImapPezzo>> out;
  // The loop has no exit but an exception, so even a clean input ends in the catch and sets
  // `errore`. Callers that care only about the responses leave the pointer null.
  try {
    for (;;) out.push_back(l.LeggiConLiteralAsync(net::OLimite::Tra(5s)));
  } catch (const ONetException& e) {
    if (errore) *errore = e.what();
  }
  // Closed before the join: after a refused input the writer may still be blocked on a full
  // socket, and the join would then never return.
  c.Chiudi();
  scrittore.join();
  return out;
}

}  // namespace

TEST(ImapLettore, TabellaDiByte) {
  struct Caso {
    std::string dati;
    // Text and literals are separate pieces, and text follows a literal even when it is empty: "*
    // X {12+}" yields "* X ", twelve bytes and "".
    std::vector<OImapPezzo> pezzi;  // of the first response
    // The text rejoined, with each literal shown as its size alone: "{12+}" comes back as "{12}"
    // and "{ 2 }" as "{2}".
    std::string riga;
  };
  // In the {5} case the count covers a, b, CR, LF and c, so the line break inside the literal does
  // not end the response. Markers that are not a usable count, such as {abc}, {-1} or
  // {9999999999}, stay in the text and no bytes are taken after them.
  const std::vector<Caso> casi = {
      {"* OK pronto\r\n", {std::string("* OK pronto")}, "* OK pronto"},
      {"* OK nudo\n", {std::string("* OK nudo")}, "* OK nudo"},
      {"* OK due\r\r\n", {std::string("* OK due\r")}, "* OK due\r"},
      {"* 3 FETCH (UID 7 BODY[] {0}\r\n)\r\n",
       {std::string("* 3 FETCH (UID 7 BODY[] "), Bytes{}, std::string(")")},
       "* 3 FETCH (UID 7 BODY[] {0})"},
      {"* 1 FETCH (BODY[] {5}\r\nab\r\nc FLAGS (\\Seen))\r\n",
       {std::string("* 1 FETCH (BODY[] "), B("ab\r\nc"), std::string(" FLAGS (\\Seen))")},
       "* 1 FETCH (BODY[] {5} FLAGS (\\Seen))"},
      {"* X {12+}\r\n0123456789ab\r\n", {std::string("* X "), B("0123456789ab"), std::string("")}, "* X {12}"},
      {"* X {abc}\r\n", {std::string("* X {abc}")}, "* X {abc}"},
      {"* X { 2 }\r\nhi\r\n", {std::string("* X "), B("hi"), std::string("")}, "* X {2}"},
      {"* X {-1}\r\n", {std::string("* X {-1}")}, "* X {-1}"},
      {"* X {9999999999}\r\n", {std::string("* X {9999999999}")}, "* X {9999999999}"},
      {"* A {1}\r\nx B {2}\r\nyz\r\n",
       {std::string("* A "), B("x"), std::string(" B "), B("yz"), std::string("")},
       "* A {1} B {2}"},
  };
  for (const auto& c : casi) {
    auto r = Leggi(c.dati);
    ASSERT_FALSE(r.empty()) << c.dati;
    EXPECT_EQ(r[0], c.pezzi) << c.dati;
    EXPECT_EQ(OImapRisposta(r[0]).Riga, c.riga) << c.dati;
  }
}

TEST(ImapLettore, LimitiEFineFlusso) {
  std::string errore;
  // The second response stops after 2 of its 5 literal bytes. The first is still delivered; the
  // half one is dropped and not returned short.
  auto r = Leggi("* OK\r\n* 1 FETCH (BODY[] {5}\r\nab", &errore);
  EXPECT_EQ(r.size(), 1u);
  EXPECT_EQ(errore, "connessione chiusa dall'altra parte");

  Leggi(std::string(OImapLettore::kRigaMassima + 200000, 'x') + "\r\n", &errore);
  EXPECT_EQ(errore, "riga IMAP oltre 4194304 byte");

  // A literal announcing more than the cap is refused before anything is allocated for it.
  Leggi("* 1 FETCH (BODY[] {2000000000}\r\nabc", &errore);
  EXPECT_EQ(errore, "literal IMAP oltre 536870912 byte");
}

TEST(ImapToken, RisposteETokens) {
  OImapRisposta a({std::string("a0001 ok done")});
  EXPECT_EQ(a.Tag, "a0001");
  EXPECT_EQ(a.Stato(), "OK");
  EXPECT_EQ(a.Condizione(), OImapStato::Ok);
  EXPECT_EQ(OImapRisposta({std::string("* PreAuth benvenuto")}).Condizione(), OImapStato::Preauth);
  EXPECT_EQ(OImapRisposta({std::string("* BYE")}).Condizione(), OImapStato::Bye);
  // The whole word has to match: OKAY begins with OK but is no condition.
  EXPECT_EQ(OImapRisposta({std::string("* OKAY")}).Condizione(), OImapStato::Nessuno);
  EXPECT_EQ(a.Testo(), "done");

  OImapRisposta sel({std::string("A0003 OK [READ-WRITE] SELECT completed")});
  EXPECT_EQ(sel.Testo(), "[READ-WRITE] SELECT completed");
  EXPECT_EQ(sel.Codice(), "READ-WRITE");

  OImapRisposta uv({std::string("* OK [UIDVALIDITY 42] UIDs valid")});
  EXPECT_EQ(uv.Codice(), "UIDVALIDITY 42");
  OImapRisposta pf({std::string("* OK [PERMANENTFLAGS (\\Seen \\Deleted)] Limited")});
  EXPECT_EQ(pf.Codice(), "PERMANENTFLAGS (\\Seen \\Deleted)");
  OImapRisposta cap({std::string("* OK [CAPABILITY IMAP4rev1 IDLE] ready")});
  EXPECT_EQ(cap.Codice(), "CAPABILITY IMAP4rev1 IDLE");

  OImapRisposta ex({std::string("* 5 EXISTS")});
  EXPECT_EQ(ex.Stato(), "5");
  EXPECT_EQ(ex.Condizione(), OImapStato::Nessuno);
  EXPECT_EQ(ex.Testo(), "EXISTS");
  // With no bracketed code after the status there is no value at all, rather than an empty string.
  EXPECT_FALSE(ex.Codice());
  OImapRisposta vuota({std::string("")});
  EXPECT_EQ(vuota.Tag, "");
  EXPECT_EQ(vuota.Stato(), "");

  // Four tokens are expected at the top: *, 1, FETCH and the list. The list spans all three
  // pieces, so the literal has to land inside it as an element. The blank and the parentheses
  // within BODY[...] belong to one atom and open no list.
  auto t = OImapToken::Analizza(std::vector<OImapPezzo>{
      std::string("* 1 FETCH (BODY[HEADER.FIELDS (SUBJECT DATE)] "),
      B("abc"),
      std::string(" FLAGS (\\Seen $X) X-GM-LABELS (\"a \\\"b\\\" c\" nil) [UNCLOSED (x y"),
  });
  ASSERT_EQ(t.size(), 4u);
  const auto& lista = t[3].Elementi;
  ASSERT_EQ(t[3].Tipo, OImapToken::kLista);
  ASSERT_EQ(lista.size(), 7u);
  EXPECT_EQ(lista[0].Testo, "BODY[HEADER.FIELDS (SUBJECT DATE)]");
  EXPECT_EQ(lista[1].Tipo, OImapToken::kLiteral);
  EXPECT_EQ(lista[1].Valore(), "abc");
  EXPECT_EQ(lista[3].ToString(), "(\\Seen $X)");
  ASSERT_EQ(lista[5].Elementi.size(), 2u);
  EXPECT_EQ(lista[5].Elementi[0].Testo, "a \"b\" c");
  // ToString wraps the unescaped text in quotes and does not put the backslashes back.
  EXPECT_EQ(lista[5].Elementi[0].ToString(), "\"a \"b\" c\"");
  EXPECT_EQ(lista[5].Elementi[1].Tipo, OImapToken::kNil);
  EXPECT_EQ(lista[5].Elementi[1].Testo, "nil");
  EXPECT_FALSE(lista[5].Elementi[1].Byte());
  EXPECT_EQ(lista[6].Testo, "[UNCLOSED (x y");  // an open bracket swallows the rest, blanks too
  EXPECT_EQ(
      t[3].ToString(),
      "(BODY[HEADER.FIELDS (SUBJECT DATE)] {3} FLAGS (\\Seen $X) X-GM-LABELS (\"a \"b\" c\" NIL) [UNCLOSED (x y)");

  // Unbalanced input and a backslash at the very end are tolerated.
  auto u = OImapToken::Analizza(std::vector<OImapPezzo>{std::string(") ((a \"x\\")});
  // The stray ")" yields no token. The two open lists are closed by the end of input, giving one
  // outer list whose first element holds a and the unfinished string.
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].Elementi[0].Elementi[1].Testo, "x\\");
}

TEST(ImapToken, AnnidamentoLimitato) {
  std::string s = "* X " + std::string(100000, '(') + "a" + std::string(100000, ')') + " FINE";
  auto t = OImapToken::Analizza(std::vector<OImapPezzo>{s});
  // FINE still comes out as the fourth top-level token, so parentheses beyond the depth cap are
  // paired off even though they add no further list.
  ASSERT_EQ(t.size(), 4u);
  int profondita = 0;
  const OImapToken* p = &t[2];
  while (p->Tipo == OImapToken::kLista && !p->Elementi.empty()) {
    ++profondita;
    p = &p->Elementi[0];
  }
  EXPECT_EQ(profondita, OImapToken::kProfonditaMassima);
  EXPECT_EQ(p->Testo, "a");
  EXPECT_EQ(t[3].Testo, "FINE");
}

TEST(ImapUtf7, AndataERitorno) {
  struct Caso {
    const char* testo;
    const char* codificato;
  };
  // An ampersand becomes "&-", and characters outside printable ASCII are base64 of their UTF-16
  // units: ù is 00F9, hence APk. The emoji takes a surrogate pair, and a comma stands where base64
  // would use a slash, as in "&U,BTFw-".
  for (auto c : {Caso{"Posta in arrivo", "Posta in arrivo"}, Caso{"Bozze & note", "Bozze &- note"},
                 Caso{"Più", "Pi&APk-"}, Caso{"\xF0\x9F\x98\x80", "&2D3eAA-"}, Caso{"日本語", "&ZeVnLIqe-"},
                 Caso{"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"}, Caso{"a\tb", "a&AAk-b"}}) {
    EXPECT_EQ(OImapUtf7::Codifica(c.testo), c.codificato) << c.testo;
    EXPECT_EQ(OImapUtf7::Decodifica(c.codificato), c.testo) << c.codificato;
  }
  // Names that are not valid in this encoding come back untouched: bad digits, an ampersand or
  // shift that is not closed, or "&Z-", whose 6 bits cannot fill a 16-bit unit.
  for (auto s : {"&!!!-", "a&b", "x&ZeVnLIqe", "&Z-"}) EXPECT_EQ(OImapUtf7::Decodifica(s), s) << s;
}
