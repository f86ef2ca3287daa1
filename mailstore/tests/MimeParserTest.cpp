/*
 * Checks how OMimeParser cuts a raw message into a tree of parts: where headers end, which lines
 * delimit, and what type, encoding and name each part gets. Analizza does not copy the text: the
 * Grezzo of a part is a slice of the input, so the input must outlive the tree. Problems never
 * stop the parsing; they are added to the list of warnings passed in, and the tests compare that
 * list along with the tree. Several inputs leave out a close or a boundary on purpose, to fix what
 * the parser makes of them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "mailstore/mime/OMimeParser.h"

using namespace vel;

namespace {

// Makes the LF twin of a CRLF message, so one set of expectations covers both.
std::string Lf(std::string s) {
  std::string r;
  for (char c : s)
    if (c != '\r') r += c;
  return r;
}

}  // namespace

// Lunghezza includes the line break of the last field, and InizioCorpo also skips the empty line:
// for "A: 1\r\n\r\nbody" they are 6 and 8. They are equal when no empty line ends the block. A
// leading mbox From line counts as part of the headers: its 9 bytes and the 5 of "A: 1" make 14.
TEST(MimeParser, FineIntestazioni) {
  struct Caso {
    std::string in;
    size_t lunghezza, corpo;
  } casi[] = {
      {"\nbody", 0, 1},
      {"\r\nbody", 0, 2},
      {"A: 1\n\nbody", 5, 6},
      {"A: 1\r\n\r\nbody", 6, 8},
      {"A: 1\n\r\nbody", 5, 7},
      {"A: 1\r\nB: 2", 10, 10},
      {"", 0, 0},
      // a line that cannot be a field starts the body: no empty line to skip
      {"A: 1\nCiao Mario,\nB: 2\n", 5, 5},
      {"A: 1\r\n x\r\nniente\r\n", 10, 10},
      {"A: 1\nfine", 5, 5},
      {"Ciao,\nA: 1\n\nx", 0, 0},
      {"From a@b\nA: 1\n\nx", 14, 15},
  };
  for (const auto& c : casi) {
    auto f = OMimeParser::FineIntestazioni(c.in);
    EXPECT_EQ(f.Lunghezza, c.lunghezza) << c.in;
    EXPECT_EQ(f.InizioCorpo, c.corpo) << c.in;
  }
}

// Blanks after a delimiter are allowed, any other text makes the line content. Preamble and
// epilogue end up in no part.
TEST(MimeParser, MultipartConPreamboloEdEpilogo) {
  const std::string msg =
      "Content-Type: multipart/mixed; boundary=\"XX\"\r\n"
      "\r\n"
      "preambolo\r\n"
      "--XX\r\n"
      "Content-Type: TEXT/HTML; charset=\"ISO-8859-1\"\r\n"
      "\r\n"
      "<p>caf\xE9</p>\r\n"
      "--XX \t\r\n"
      "--XXnon e' un delimitatore\r\n"
      "--XX\r\n"
      "--XX\r\n"
      "Content-Type: text\r\n"
      "Content-ID:  <part1.xyz> \r\n"
      "Content-Transfer-Encoding: Base64\r\n"
      "\r\n"
      "QUJD\r\nREVG!\r\n"
      "--XX--\r\n"
      "epilogo\r\n";
  for (const std::string& m : {msg, Lf(msg)}) {
    std::vector<std::string> avvisi;
    auto p = OMimeParser::Analizza(m, avvisi);
    // The part that holds a near-delimiter line has no header block of its own: all of it is body.
    EXPECT_EQ(avvisi, std::vector<std::string>{});
    EXPECT_TRUE(p.Multipart());
    // Same address, not just same text: the root is a view of m.
    EXPECT_EQ(p.Grezzo.data(), m.data());
    ASSERT_EQ(p.Parti.size(), 4u);
    EXPECT_EQ(p.Parti[0].Tipo, "text/html");
    EXPECT_EQ(*p.Parti[0].Charset(), "ISO-8859-1");
    EXPECT_EQ(p.Parti[0].Testo(), "<p>caf\xC3\xA9</p>");
    // The slice is the exact bytes, without the line break before the next delimiter.
    EXPECT_EQ(p.Parti[0].Grezzo, m == msg ? "Content-Type: TEXT/HTML; charset=\"ISO-8859-1\"\r\n\r\n<p>caf\xE9</p>"
                                          : "Content-Type: TEXT/HTML; charset=\"ISO-8859-1\"\n\n<p>caf\xE9</p>");
    EXPECT_GE(p.Parti[0].Grezzo.data(), m.data());
    EXPECT_LT(p.Parti[0].Grezzo.data(), m.data() + m.size());
    EXPECT_EQ(Lf(std::string(p.Parti[1].Grezzo)), "--XXnon e' un delimitatore");
    EXPECT_EQ(p.Parti[1].Corpo, p.Parti[1].Grezzo);
    // Two delimiters in a row still enclose a part, an empty one, with the default type. Dropping
    // it would shift the index of the parts that follow.
    EXPECT_EQ(p.Parti[2].Grezzo, "");
    EXPECT_EQ(p.Parti[2].Tipo, "text/plain");
    EXPECT_EQ(p.Parti[3].Tipo, "text/plain");
    EXPECT_EQ(*p.Parti[3].ContentId(), "part1.xyz");
    EXPECT_EQ(p.Parti[3].Codifica, "base64");
    EXPECT_EQ(p.Parti[3].CorpoDecodificato(), "ABCDEF");
  }
}

// An empty boundary counts as missing, or each line starting with -- could delimit. A close alone
// opens no part, and case matters: b does not match B. When only the close is missing the parts
// are kept, and the last runs to the end of the input, final line break included.
TEST(MimeParser, BoundaryMancanti) {
  struct Caso {
    std::string msg;
    size_t parti;
    std::vector<std::string> avvisi;
    std::string ultima;
  } casi[] = {
      {"Content-Type: multipart/mixed\n\n--a\nx\n", 0, {"multipart senza boundary"}, ""},
      {"Content-Type: multipart/mixed; boundary=\"\"\n\n--\nx\n", 0, {"multipart senza boundary"}, ""},
      {"Content-Type: multipart/mixed; boundary=b\n\ntesto\n", 0, {"boundary \"b\" mai trovato nel corpo"}, ""},
      {"Content-Type: multipart/mixed; boundary=b\n\n--b--\n", 0, {"boundary \"b\" mai trovato nel corpo"}, ""},
      {"Content-Type: multipart/mixed; boundary=b\n\n--b\n\nuno\n--b\n\ndue\n",
       2,
       {"manca il boundary di chiusura \"b--\""},
       "\ndue\n"},
      {"Content-Type: multipart/mixed; boundary=B\n\n--b\n\nuno\n--b--\n",
       0,
       {"boundary \"B\" mai trovato nel corpo"},
       ""},
  };
  for (const auto& c : casi) {
    std::vector<std::string> avvisi;
    auto p = OMimeParser::Analizza(c.msg, avvisi);
    EXPECT_EQ(p.Parti.size(), c.parti) << c.msg;
    EXPECT_EQ(avvisi, c.avvisi) << c.msg;
    // back() on an empty vector is undefined, and four of the cases have no parts.
    if (!p.Parti.empty()) {
      EXPECT_EQ(p.Parti.back().Grezzo, c.ultima);
    }
  }
}

// Nests 41 multiparts, b0 to b40, to reach the depth limit. The walk goes down 40 times and stops
// at the one with b40, which keeps its multipart type but has no parts.
TEST(MimeParser, QuarantunoLivelli) {
  std::string m;
  for (int i = 0; i < 41; ++i)
    m += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
  m += "Content-Type: text/plain\n\nfondo\n";
  std::vector<std::string> avvisi;
  auto p = OMimeParser::Analizza(m, avvisi);
  const OMimePart* q = &p;
  int livelli = 0;
  while (!q->Parti.empty()) {
    q = &q->Parti[0];
    ++livelli;
  }
  EXPECT_EQ(livelli, 40);
  EXPECT_TRUE(q->Multipart());
  // Counted rather than compared with the whole list, because the closes that are missing here
  // give warnings too.
  EXPECT_EQ(std::count(avvisi.begin(), avvisi.end(), "multipart annidati oltre 40 livelli: il resto resta grezzo"), 1);
}

// None of these cases may warn, which the last check verifies on the shared list. An unknown
// transfer encoding leaves the body as it is. In the quoted-printable body the _ stays, since it
// means a space only in headers, and the final = swallows one of the two line breaks.
TEST(MimeParser, CasiDiUnaParte) {
  std::vector<std::string> avvisi;
  auto senzaVuota = OMimeParser::Analizza("Subject: x\r\nFrom: y\r\n", avvisi);
  EXPECT_EQ(senzaVuota.Intestazioni.Voci.size(), 2u);
  EXPECT_TRUE(senzaVuota.Corpo.empty());
  auto vuotaPrima = OMimeParser::Analizza("\r\nSubject: x\r\n", avvisi);
  EXPECT_TRUE(vuotaPrima.Intestazioni.Voci.empty());
  EXPECT_EQ(vuotaPrima.Tipo, "text/plain");
  EXPECT_EQ(vuotaPrima.Corpo, "Subject: x\r\n");
  auto ignota = OMimeParser::Analizza("Content-Transfer-Encoding: x-uuencode\n\n=41 QUJD\n", avvisi);
  EXPECT_EQ(ignota.CorpoDecodificato(), "=41 QUJD\n");
  auto qp = OMimeParser::Analizza("Content-Transfer-Encoding: quoted-printable\n\na_=41=\n\n", avvisi);
  EXPECT_EQ(qp.CorpoDecodificato(), "a_A\n");
  // An attached message is not opened.
  auto rfc = OMimeParser::Analizza(
      "Content-Type: message/rfc822\n\nContent-Type: multipart/mixed; boundary=z\n\n--z\n\nx\n--z--\n", avvisi);
  EXPECT_TRUE(rfc.Parti.empty());
  EXPECT_TRUE(avvisi.empty());
}

// The first part starts with an empty line, so its own header block is empty and From and Subject
// already belong to its body. They must not be taken as headers of the part, or the enclosed
// message would lose them.
TEST(MimeParser, PartiDiUnDigest) {
  const std::string msg =
      "Content-Type: multipart/digest; boundary=D\r\n"
      "\r\n"
      "--D\r\n"
      "\r\n"
      "From: a@example.org\r\nSubject: uno\r\n\r\nprimo\r\n"
      "--D\r\n"
      "Content-Type: text/plain\r\n\r\nnota\r\n"
      "--D\r\n"
      "Content-Type: multipart/mixed; boundary=M\r\n\r\n--M\r\n\r\ndentro\r\n--M--\r\n"
      "--D--\r\n";
  std::vector<std::string> avvisi;
  auto p = OMimeParser::Analizza(msg, avvisi);
  EXPECT_EQ(avvisi, std::vector<std::string>{});
  ASSERT_EQ(p.Parti.size(), 3u);
  // Without Content-Type a part of a digest is a whole message, its header lines included.
  EXPECT_EQ(p.Parti[0].Tipo, "message/rfc822");
  EXPECT_EQ(p.Parti[0].Corpo, "From: a@example.org\r\nSubject: uno\r\n\r\nprimo");
  EXPECT_EQ(p.Parti[1].Tipo, "text/plain");
  // The rule is the digest's own: the parts of a multipart inside it default to text.
  ASSERT_EQ(p.Parti[2].Parti.size(), 1u);
  EXPECT_EQ(p.Parti[2].Parti[0].Tipo, "text/plain");
  // A Content-Type without "/" is text/plain, digest or not.
  auto storto =
      OMimeParser::Analizza("Content-Type: multipart/digest; boundary=D\n\n--D\nContent-Type: x\n\ny\n--D--\n", avvisi);
  ASSERT_EQ(storto.Parti.size(), 1u);
  EXPECT_EQ(storto.Parti[0].Tipo, "text/plain");
}

// A blank filename does not count, so the name comes from Content-Type instead. An empty
// Content-ID or disposition is reported as absent rather than as an empty string. Of two
// Content-Disposition fields the first decides.
TEST(MimeParser, NomeFileEContentId) {
  std::vector<std::string> a;
  auto p = OMimeParser::Analizza(
      "Content-Type: application/pdf; name=tipo.pdf\nContent-Disposition: ATTACHMENT; filename=\"  \"\n"
      "Content-ID: <>\n\n",
      a);
  EXPECT_EQ(*p.Disposizione, "attachment");
  EXPECT_EQ(*p.NomeFile(), "tipo.pdf");
  EXPECT_FALSE(p.ContentId());
  auto q =
      OMimeParser::Analizza("Content-Disposition: inline; filename= d.txt \nContent-Disposition: attachment\n\n", a);
  EXPECT_EQ(*q.Disposizione, "inline");
  EXPECT_EQ(*q.NomeFile(), "d.txt");
  EXPECT_FALSE(OMimeParser::Analizza("Content-Disposition:  \n\n", a).Disposizione);
}

// An inner multipart that reuses its parent's boundary: each delimiter line belongs to the
// innermost multipart that declared it, so the inner close ends the inner part only.
TEST(MimeParser, BoundaryRipresoDaUnFiglio) {
  // The first --X-- closes the alternative, so the --X before the image belongs to the outer
  // multipart. Were that close given to the outer one, the image and all after it would be lost as
  // epilogue. In the related part the open boundary is Y, so the next --X can only be the parent's
  // and ends both levels.
  const std::string m =
      "Content-Type: multipart/mixed; boundary=\"X\"\n\n"
      "--X\n"
      "Content-Type: multipart/alternative; boundary=\"X\"\n\n"
      "--X\nContent-Type: text/plain\n\ntesto\n"
      "--X\nContent-Type: text/html\n\n<p>html</p>\n"
      "--X--\n"
      "--X\nContent-Type: image/png\nContent-Disposition: attachment; filename=a.png\n\nPNG\n"
      "--X\nContent-Type: multipart/related; boundary=Y\n\n"
      "--Y\nContent-Type: text/plain\n\nsenza chiusura\n"
      "--X\nContent-Type: text/plain\n\nultima\n"
      "--X--\n";
  std::vector<std::string> avvisi;
  auto p = OMimeParser::Analizza(m, avvisi);
  ASSERT_EQ(p.Parti.size(), 4u);
  ASSERT_EQ(p.Parti[0].Tipo, "multipart/alternative");
  ASSERT_EQ(p.Parti[0].Parti.size(), 2u);
  EXPECT_EQ(p.Parti[0].Parti[0].Corpo, "testo");
  EXPECT_EQ(p.Parti[0].Parti[1].Corpo, "<p>html</p>");
  EXPECT_EQ(p.Parti[1].NomeFile(), "a.png");
  EXPECT_EQ(p.Parti[1].Corpo, "PNG");
  // An inner multipart whose close is missing still ends at its parent's next delimiter.
  ASSERT_EQ(p.Parti[2].Parti.size(), 1u);
  EXPECT_EQ(p.Parti[2].Parti[0].Corpo, "senza chiusura");
  EXPECT_EQ(p.Parti[3].Corpo, "ultima");
}
