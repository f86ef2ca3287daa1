// The XMPP transport's pieces without a connection: splitting the stream into units however
// its bytes arrive, the element tree and its limits, the SCRAM computations.
#include <gtest/gtest.h>

#include <random>

#include "chat/xmpp/OXmppException.h"
#include "chat/xmpp/OXmppNodo.h"
#include "chat/xmpp/OXmppSasl.h"
#include "chat/xmpp/OXmppScansione.h"
#include "core/OBase64.h"

using namespace vel;

namespace {

// The defaulted equality compares the text and both flags, so whole vectors can be checked with
// one EXPECT_EQ.
struct Unita {
  std::string testo;
  bool ignorabile, fine;
  bool operator==(const Unita&) const = default;
};
// GoogleTest finds this function by argument lookup and uses it to print units when a comparison
// fails.
void PrintTo(const Unita& u, std::ostream* os) {
  *os << "{" << u.testo << (u.ignorabile ? ", ign" : "") << (u.fine ? ", fine" : "") << "}";
}

// Feeds the stream in pieces of the given sizes (0: all at once) and collects the units.
std::vector<Unita> Dividi(const std::string& flusso, const std::function<size_t()>& pezzo) {
  std::vector<Unita> out;
  std::string buf;
  size_t dato = 0;
  // One scanner serves the whole stream and is asked again each time buf grows. Its progress
  // refers to the start of buf, so after a unit is erased Riparti must run before the next call.
  OXmppScansione s;
  for (;;) {
    auto u = s.FineStanza(buf);
    if (u) {
      out.push_back({buf.substr(0, u->Fine), u->Ignorabile, u->FineFlusso});
      buf.erase(0, u->Fine);
      s.Riparti();
      continue;
    }
    // Reached when buf holds no complete unit; with no input left either, the loop ends and the
    // rest is handled below.
    if (dato == flusso.size()) break;
    // At least one byte and at most those left, so each pass advances and never reads beyond the
    // stream.
    size_t n = std::min(std::max<size_t>(pezzo(), 1), flusso.size() - dato);
    buf.append(flusso, dato, n);
    dato += n;
  }
  if (!buf.empty()) out.push_back({buf, false, false});  // what stayed incomplete
  // White space ends where the bytes received end: runs of it are one unit however they came.
  std::vector<Unita> uniti;
  // Being ignorable is not enough: a comment or a stream header is ignorable too and must remain a
  // unit of its own.
  auto bianco = [](const Unita& u) {
    return u.ignorabile && u.testo.find_first_not_of(" \t\r\n") == std::string::npos;
  };
  // Fed byte by byte, "  \n" arrives as three units and is joined into one, which lets the same
  // expected list serve for all piece sizes.
  for (auto& u : out) {
    if (!uniti.empty() && bianco(u) && bianco(uniti.back())) uniti.back().testo += u.testo;
    else uniti.push_back(u);
  }
  return uniti;
}

TEST(OXmppScansione, UnitaComunqueArrivino) {
  const std::string flusso =
      "<?xml version='1.0'?><stream:stream xmlns='jabber:client' id='a>b'>  \n"
      "<message to=\"a'b\" x='1>2'><body>ciao <![CDATA[</message> dentro]]> è</body></message>"
      "<!-- nota --><presence/>\t<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>"
      "</orfano>x<a><b/><c></c></a></stream:stream><resto";
  // A ">" inside quotes does not end a tag, and a "</message>" inside CDATA does not end the
  // stanza. The closing tag without an opening is ignorable, while the bare "x" is not. Just the
  // real end of the stream sets fine. The last entry is the incomplete remainder that Dividi adds
  // itself, not a unit from the scanner.
  const std::vector<Unita> attese = {
      {"<?xml version='1.0'?>", true, false},
      {"<stream:stream xmlns='jabber:client' id='a>b'>", true, false},
      {"  \n", true, false},
      {"<message to=\"a'b\" x='1>2'><body>ciao <![CDATA[</message> dentro]]> è</body></message>", false, false},
      {"<!-- nota -->", true, false},
      {"<presence/>", false, false},
      {"\t", true, false},
      {"<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>", false, false},
      {"</orfano>", true, false},
      {"x", false, false},
      {"<a><b/><c></c></a>", false, false},
      {"</stream:stream>", true, true},
      {"<resto", false, false},
  };
  EXPECT_EQ(Dividi(flusso, [&] { return flusso.size(); }), attese);
  EXPECT_EQ(Dividi(flusso, [] { return 1; }), attese);
  // A fixed seed makes a failing round repeatable, and the round number is printed with the
  // failure.
  std::mt19937 g(7);
  for (int giro = 0; giro < 50; ++giro) {
    std::uniform_int_distribution<size_t> d(1, 40);
    EXPECT_EQ(Dividi(flusso, [&] { return d(g); }), attese) << giro;
  }
}

TEST(OXmppScansione, CostruttiNonAmmessi) {
  // Each of these can no longer become a comment or CDATA, so the scanner throws.
  for (std::string s : {"<!DOCTYPE x>", "<!ENTITY a 'b'>", "<!x>"}) {
    OXmppScansione sc;
    EXPECT_THROW(sc.FineStanza(s), OXmppException) << s;
  }
  // These may still grow into "<!--" or "<![CDATA[", so the answer is "no unit yet".
  for (std::string s : {"<!", "<!-", "<![CDA"}) {
    OXmppScansione sc;
    EXPECT_FALSE(sc.FineStanza(s)) << "incomplete, not refused: " << s;
  }
  // The result is the index of the closing ">", not the length. The ones at 6 and 12 are inside
  // quotes, the second pair holding a single quote as well, so 15 is the first that counts.
  EXPECT_EQ(OXmppScansione::FineTag("<a b='>' c=\">'\">", 0), 15u);
  // The quote never closes, so the ">" at 6 belongs to the value and no end is found.
  EXPECT_EQ(OXmppScansione::FineTag("<a b='>", 0), std::string_view::npos);
}

TEST(OXmppNodo, AnalisiEScrittura) {
  // The fragment declares no default namespace, as when a stanza is cut out of its stream; its
  // elements are then taken to be in jabber:client.
  auto n = OXmppNodo::Analizza(
      "<message from='a@b/c' type='chat'><body>x &amp; &lt;y&gt; &#233;</body>"
      "<sent xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'/></sent></message>");
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->E("jabber:client", "message"));
  EXPECT_EQ(n->Attributo("from"), "a@b/c");
  EXPECT_EQ(n->Figlio("body")->Testo, "x & <y> é");
  // With two arguments the child must match namespace and name; with the name alone, as on the
  // next line, its namespace does not matter.
  ASSERT_TRUE(n->Figlio("urn:xmpp:carbons:2", "sent"));
  EXPECT_TRUE(n->Figlio("sent")->Figlio("urn:xmpp:forward:0", "forwarded"));
  EXPECT_FALSE(n->Figlio("jabber:client", "sent"));
  auto f =
      OXmppNodo::Analizza("<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/></stream:features>");
  // The "stream" prefix is not declared in the fragment either, yet it resolves to the stream
  // namespace.
  EXPECT_TRUE(f->E(OXmppNodo::kFlusso, "features"));
  EXPECT_FALSE(OXmppNodo::Analizza("solo testo"));

  OXmppNodo m("jabber:client", "message");
  m.Attributo("to", "a\"b'<&>").Attributo("type", "chat");
  // Length 11 takes in the literal's final NUL. That byte, 0x01, 0x0B and U+FFFE cannot appear in
  // XML 1.0 and are dropped on writing, while the line feed stays.
  m.Aggiungi(OXmppNodo("jabber:client", "body")).Testo = std::string("a<b & c\x01\x0b\n", 11) + "\xEF\xBF\xBE!";
  m.Aggiungi(OXmppNodo("urn:x", "vuoto"));
  // A namespace is written where it changes: "body" shares that of its parent and gets none,
  // "vuoto" needs its own.
  EXPECT_EQ(m.Xml(),
            "<message to=\"a&quot;b&apos;&lt;&amp;&gt;\" type=\"chat\"><body>a&lt;b &amp; c\n!</body>"
            "<vuoto xmlns=\"urn:x\"/></message>");
  auto indietro = OXmppNodo::Analizza(m.Xml());
  EXPECT_EQ(indietro->Attributo("to"), "a\"b'<&>");
}

TEST(OXmppNodo, InputOstili) {
  // Nesting this deep must end in an exception and not exhaust the stack; 31 levels, built below,
  // still parse.
  std::string profondo;
  for (int i = 0; i < 10000; ++i) profondo += "<a>";
  for (int i = 0; i < 10000; ++i) profondo += "</a>";
  std::string trentadue;
  for (int i = 0; i < 31; ++i) trentadue += "<a>";
  for (int i = 0; i < 31; ++i) trentadue += "</a>";
  EXPECT_TRUE(OXmppNodo::Analizza(trentadue));
  // Besides depth: an unknown entity, a DTD that defines one, an element left open, a repeated
  // attribute, and a UTF-8 lead byte with no continuation byte after it.
  const std::string casi[] = {profondo,
                              "<message><body>&ignota;</body></message>",
                              "<!DOCTYPE m [<!ENTITY x 'y'>]><m>&x;</m>",
                              "<m><body>aperto</m>",
                              "<m a='1' a='2'/>",
                              "<m>\xC3</m>"};
  for (const auto& c : casi) EXPECT_THROW(OXmppNodo::Analizza(c), OXmppException) << c.substr(0, 40);
}

TEST(OXmppSasl, VettoriPubblicati) {
  struct Caso {
    std::string hash, nonce, server, finale, firma;
  };
  const Caso casi[] = {
      {"SHA1", "fyko+d2lbbFgONRv9qkxdawL", "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096",
       "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=",
       "rmF9pqV8S7suAoZWja4dJRkFsKQ="},
      {"SHA256", "rOprNGfwEbeRWgbNEkqO",
       "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
       "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
       "6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
  };
  for (const auto& k : casi) {
    // The client nonce is passed in instead of drawn, which makes the whole exchange reproducible.
    // The same first message goes into Calcola, because the SCRAM signature covers it.
    const std::string primo = OXmppSasl::PrimoNudo("user", k.nonce);
    auto f = OXmppSasl::Calcola(k.hash, "pencil", primo, k.server, k.nonce);
    EXPECT_EQ(f.Messaggio, k.finale) << k.hash;
    EXPECT_EQ(f.FirmaServer, k.firma) << k.hash;
  }
  // "=" and "," separate fields in SCRAM, so inside a user name they are written =3D and =2C.
  EXPECT_EQ(OXmppSasl::PrimoNudo("a=b,c", "N"), "n=a=3Db=2Cc,r=N");
  EXPECT_EQ(OXmppSasl::Nonce().size(), 24u);
  EXPECT_NE(OXmppSasl::Nonce(), OXmppSasl::Nonce());
  // A field is one letter, "=" and everything up to the next comma, so "ab=c" would be a whole
  // value. The later r replaces the earlier one, and the empty piece, "z" and "ss=3" are skipped.
  auto c = OXmppSasl::Campi("x=1,r=ab=c,,z,r=2,ss=3");
  EXPECT_EQ(c, (std::map<char, std::string>{{'x', "1"}, {'r', "2"}}));
}

TEST(OXmppSasl, RisposteDelServerRifiutate) {
  const std::string n = "fyko+d2lbbFgONRv9qkxdawL";
  const std::string primo = OXmppSasl::PrimoNudo("user", n);
  // In order: a nonce that does not begin with ours, no salt, no nonce, no iteration count, then
  // counts with a sign, a trailing space or a value out of range, and a salt that is not base64.
  // 4096 is accepted elsewhere in these tests, so 4095 marks the lower edge; the last count does
  // not even fit in 32 bits.
  const std::string casi[] = {"r=altro,s=QSXCR+Q6sek8bf92,i=4096",
                              "r=" + n + "x,i=4096",
                              "s=QSXCR+Q6sek8bf92,i=4096",
                              "r=" + n + "x,s=QSXCR+Q6sek8bf92",
                              "r=" + n + "x,s=QSXCR+Q6sek8bf92,i=+4096",
                              "r=" + n + "x,s=QSXCR+Q6sek8bf92,i=4096 ",
                              "r=" + n + "x,s=QSXCR+Q6sek8bf92,i=0",
                              "r=" + n + "x,s=QSXCR+Q6sek8bf92,i=4095",
                              "r=" + n + "x,s=QSXCR+Q6sek8bf92,i=10000001",
                              "r=" + n + "x,s=QSXCR+Q6sek8bf92,i=99999999999",
                              "r=" + n + "x,s=non*base64,i=4096"};
  for (const auto& s : casi) {
    try {
      OXmppSasl::Calcola("SHA1", "pencil", primo, s, n);
      ADD_FAILURE() << s;
    } catch (const OXmppException& e) {
      // One message for all the cases: the caller is not told which field was wrong.
      EXPECT_STREQ(e.what(), "risposta SCRAM del server non valida") << s;
    }
  }
  // An extra attribute before "r" is accepted and stays in the signed message.
  auto f = OXmppSasl::Calcola("SHA1", "pencil", primo, "x=y,r=" + n + "Z,s=QSXCR+Q6sek8bf92,i=4096", n);
  EXPECT_TRUE(f.Messaggio.starts_with("c=biws,r=" + n + "Z,p="));
}

}  // namespace
