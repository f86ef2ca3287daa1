/*
 * Checks the OpenPGP packet layer in both directions: splitting octets into tagged bodies, and
 * writing headers, MPIs, fixed-width values and 32-bit numbers. Expected octets are spelled in
 * hex, so they do not depend on the writer being tested. Packet bodies point into a shared buffer,
 * which is why one test compares addresses as well as content. Refusals come as an OPgpException,
 * whose text MessaggioDi returns for comparison.
 */
#include <gtest/gtest.h>

#include "core/OHex.h"
#include "security/openpgp/OPgpException.h"
#include "security/openpgp/OPgpFlusso.h"
#include "security/openpgp/tests/MessaggioDi.h"

using namespace vel;
using prova::MessaggioDi;

namespace {

std::string H(std::string_view hex) { return *OHex::Byte(hex); }

}  // namespace

TEST(Flusso, LeggeEntrambiIFormati) {
  struct Caso {
    const char* nome;
    std::string in;
    std::vector<std::pair<int, std::string>> attesi;
  };
  // 300 falls in the two-octet range: C0 6C decodes as (0xC0 - 192) * 256 + 0x6C + 192 = 300.
  std::string lungo(300, 'x');
  // In the new format the low six bits of the first octet are the tag, so CB is 11. In the old one
  // the tag has four bits and the last two choose the size of the length: B5 is 10 1101 01, tag 13
  // with two length octets.
  std::vector<Caso> casi = {
      {"vuoto", "", {}},
      {"nuovo, un ottetto", H("CB03") + "abc", {{11, "abc"}}},
      {"nuovo, due ottetti", H("C2C06C") + lungo, {{2, lungo}}},
      {"nuovo, cinque ottetti", H("CDFF00000003") + "uid", {{13, "uid"}}},
      {"vecchio, un ottetto", H("8C02") + "ab" + H("CA00"), {{3, "ab"}, {10, ""}}},
      {"vecchio, due ottetti", H("B50003") + "xyz", {{13, "xyz"}}},
      {"vecchio, quattro ottetti", H("8A00000002") + "ok", {{2, "ok"}}},
      // Length type 3 takes the rest, even what looks like more packets.
      {"vecchio, fino alla fine", H("AF") + H("CB03") + "abc", {{11, H("CB03") + "abc"}}},
      {"tag senza membro", H("D403") + "aed", {{20, "aed"}}},
  };
  for (const auto& c : casi) {
    auto ps = OPgpFlusso::Leggi(c.in);
    ASSERT_EQ(ps.size(), c.attesi.size()) << c.nome;
    for (size_t i = 0; i < ps.size(); ++i) {
      EXPECT_EQ(static_cast<int>(ps[i].Tag), c.attesi[i].first) << c.nome;
      EXPECT_EQ(ps[i].Corpo, c.attesi[i].second) << c.nome;
    }
  }
}

TEST(Flusso, CorpoParzialeUnito) {
  std::string a(512, 'a'), b(256, 'b'), c(100, 'c');
  // E9 announces a partial chunk of 2^9 = 512 octets and E8 one of 2^8 = 256; 64 is an ordinary
  // length of 100 and ends the body. The packet after it shows that reading resumes at the right
  // place.
  std::string in = H("CB") + H("E9") + a + H("E8") + b + H("64") + c + H("C2") + H("01") + "z";
  auto ps = OPgpFlusso::Leggi(in);
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].Corpo, a + b + c);
  EXPECT_EQ(ps[0].Corpo.size(), 868u);
  EXPECT_EQ(ps[1].Corpo, "z");
}

TEST(Flusso, CorpiVistiNelBufferCondiviso) {
  auto buf = std::make_shared<const std::string>(H("CB03") + "abc" + H("CD01") + "u");
  auto ps = OPgpFlusso::Leggi(buf);
  ASSERT_EQ(ps.size(), 2u);
  // Nothing is copied: the body starts in buf itself, right after the two header octets.
  EXPECT_EQ(ps[0].Corpo.data(), buf->data() + 2);
  EXPECT_EQ(ps[0].Buffer, buf);
  // Packets nested in a body are views of the same buffer.
  auto buf2 = std::make_shared<const std::string>(H("C8") + H("03") + H("CB01") + "q");
  auto esterno = OPgpFlusso::Leggi(buf2);
  // The owning buffer is passed along with the view, so the inner packets refer to it too. Two
  // headers of two octets each put q at offset 4.
  auto annidati = OPgpFlusso::Leggi(esterno[0].Corpo, esterno[0].Buffer);
  ASSERT_EQ(annidati.size(), 1u);
  EXPECT_EQ(annidati[0].Corpo.data(), buf2->data() + 4);
  // Equality: same tag and the same octets of the same buffer, not equal content.
  auto copia = OPgpFlusso::Leggi(*buf);
  EXPECT_EQ(copia[0].Corpo, ps[0].Corpo);
  EXPECT_FALSE(copia[0] == ps[0]);
  EXPECT_TRUE(OPgpFlusso::Leggi(buf)[0] == ps[0]);
}

TEST(Flusso, IngressoOstileRifiutato) {
  struct Caso {
    const char* nome;
    std::string in;
    const char* errore;
  };
  // Declared sizes near 2^31 and 2^32 must be compared with what is left without overflowing. E0
  // is a partial length of one octet, so in the last case the 4000 octets pair up as 2000 chunks
  // with no closing length.
  std::vector<Caso> casi = {
      {"bit alto spento", H("4B00"), "pacchetto OpenPGP non valido"},
      {"intestazione buona poi cattiva", H("CB00") + H("00"), "pacchetto OpenPGP non valido"},
      {"corpo corto", H("CB05") + "ab", "pacchetto troncato"},
      {"senza lunghezza", H("CB"), "pacchetto troncato"},
      {"due ottetti a metà", H("CBC0"), "pacchetto troncato"},
      {"2^31", H("CBFF80000000") + "x", "pacchetto troncato"},
      {"2^32 - 1", H("CBFFFFFFFFFF"), "pacchetto troncato"},
      {"quattro ottetti troncati", H("CBFF0000"), "pacchetto troncato"},
      {"vecchio 2^31", H("AE80000000"), "pacchetto troncato"},
      {"vecchio troncato", H("AD01"), "pacchetto troncato"},
      {"parziale senza seguito", H("CBE1") + "ab", "pacchetto troncato"},
      {"parziale enorme", H("CBFE") + "abc", "pacchetto troncato"},
      {"parziali senza fine", H("CB") + std::string(4000, '\xE0'), "pacchetto troncato"},
  };
  for (const auto& c : casi) EXPECT_EQ(MessaggioDi([&] { OPgpFlusso::Leggi(c.in); }), c.errore) << c.nome;
}

TEST(Flusso, ScriveLunghezzeAiConfini) {
  struct Caso {
    size_t n;
    std::string intestazione;
  };
  // Sizes on both sides of each change of length form. 8383 is the last to fit two octets: (0xDF -
  // 192) * 256 + 0xFF + 192.
  std::vector<Caso> casi = {
      {0, H("CB00")},      {191, H("CBBF")},          {192, H("CBC000")},
      {8383, H("CBDFFF")}, {8384, H("CBFF000020C0")}, {100000, H("CBFF000186A0")},
  };
  for (const auto& c : casi) {
    std::string corpo(c.n, 'q');
    auto p = OPgpFlusso::Scrivi(11, corpo);
    EXPECT_EQ(p.substr(0, c.intestazione.size()), c.intestazione) << c.n;
    EXPECT_EQ(p.size(), c.intestazione.size() + c.n);
    auto letti = OPgpFlusso::Leggi(p);
    ASSERT_EQ(letti.size(), 1u);
    EXPECT_EQ(letti[0].Tag, OPgpTag::Letterale);
    EXPECT_EQ(letti[0].Corpo, corpo);
  }
}

TEST(Flusso, Mpi) {
  struct Scrittura {
    std::string magnitudine, atteso;
  };
  // The two leading octets count bits, not octets: 0100 has nine significant bits, hence 0009,
  // while 000001 loses its leading zeros and counts one.
  std::vector<Scrittura> scritture = {
      {H("000001"), H("000101")}, {H("FF"), H("0008FF")}, {H("0100"), H("00090100")},
      {H("7F00"), H("000F7F00")}, {H("00"), H("000000")}, {"", H("0000")},
  };
  for (const auto& s : scritture) {
    std::string out;
    OPgpFlusso::ScriviMpi(out, s.magnitudine);
    EXPECT_EQ(OHex::Testo(out), OHex::Testo(s.atteso));
  }
  // Nine bits take two octets; leading zero octets read back as stored.
  std::string in = H("00090155") + H("0010000A") + "tail";
  size_t pos = 0;
  EXPECT_EQ(OPgpFlusso::Mpi(in, pos), H("0155"));
  EXPECT_EQ(OPgpFlusso::Mpi(in, pos), H("000A"));
  EXPECT_EQ(pos, 8u);
  for (std::string cattivo : {H(""), H("00"), H("0009"), H("000901"), H("FFFF01")}) {
    size_t p = 0;
    EXPECT_EQ(MessaggioDi([&] { OPgpFlusso::Mpi(cattivo, p); }), "MPI troncato") << OHex::Testo(cattivo);
  }
  // This position is already past the 12 octets of input, where size minus position would wrap to
  // a huge number.
  size_t oltre = 110;
  EXPECT_EQ(MessaggioDi([&] { OPgpFlusso::Mpi(in, oltre); }), "MPI troncato");
}

TEST(Flusso, LungoEU32) {
  EXPECT_EQ(OPgpFlusso::Lungo(H("010203"), 3), H("010203"));
  EXPECT_EQ(OPgpFlusso::Lungo(H("010203"), 5), H("0000010203"));
  EXPECT_EQ(OPgpFlusso::Lungo(H("00000203"), 2), H("0203"));
  // A value that does not fit is refused rather than silently cut.
  EXPECT_EQ(MessaggioDi([] { OPgpFlusso::Lungo(H("010203"), 2); }), "valore troppo lungo");

  std::string out;
  OPgpFlusso::ScriviU32(out, 0xDEADBEEF);
  EXPECT_EQ(out, H("DEADBEEF"));
  EXPECT_EQ(OPgpFlusso::U32(H("00") + out, 1), 0xDEADBEEFu);
  // Only three octets remain from offset 1, one too few; offset 9 starts past the end.
  EXPECT_EQ(MessaggioDi([&] { OPgpFlusso::U32(out, 1); }), "pacchetto troncato");
  EXPECT_EQ(MessaggioDi([&] { OPgpFlusso::U32(out, 9); }), "pacchetto troncato");
}
