#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/OAnnullamento.h"
#include "core/tests/TestUtil.h"
#include "protocols/dns/ODns.h"
#include "protocols/dns/tests/FixtureUdp.h"

using namespace vel;
using namespace vel::dns;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Big-endian, as DNS sends its numbers: 993 (0x03e1) gives 03 e1.
std::string B16(uint16_t v) { return {char(v >> 8), char(v & 0xff)}; }

// Writes a length byte before each label and a zero byte at the end: "prova.test" gives 05 prova
// 04 test 00, 12 bytes. Nothing is validated, so cases can send names that NomeHost refuses.
std::string NomeWire(const std::string& nome) {
  std::string out;
  for (size_t i = 0; i < nome.size();) {
    auto j = nome.find('.', i);
    if (j == std::string::npos) j = nome.size();
    out += char(j - i);
    out += nome.substr(i, j - i);
    // With no dot left j is the size, so i passes the end and the loop stops; a final dot adds no
    // empty label.
    i = j + 1;
  }
  return out + '\0';
}

// An answer record named by a pointer to the question (offset 12).
std::string Rr(uint16_t tipo, const std::string& dati) {
  // The TTL literal (60 seconds) needs its explicit length, as a plain C string would end at its
  // first zero byte.
  return "\xc0\x0c" + B16(tipo) + B16(1) + std::string("\0\0\0\x3c", 4) + B16(uint16_t(dati.size())) + dati;
}
std::string Mx(uint16_t pref, const std::string& nome) { return Rr(ODns::kMx, B16(pref) + NomeWire(nome)); }

// Offset just past the question. For "prova.test" the labels start at 12 and the zero byte is at
// 23; that byte, the type and the class add 5, giving 28.
size_t FineDomanda(const std::string& q) {
  size_t p = 12;
  while (p < q.size() && q[p] != 0) p += 1 + uint8_t(q[p]);
  return p + 5;
}

// A reply to `q`: its id and question, the response bit, `codice`, and the records.
std::string Risposta(const std::string& q, int codice, const std::vector<std::string>& record) {
  std::string r =
      q.substr(0, 2) + "\x81" + char(0x80 | codice) + B16(1) + B16(uint16_t(record.size())) + B16(0) + B16(0);
  // Copying stops where the question ends, so the additional record of a TXT query is left out, in
  // step with the additional count of zero.
  r += q.substr(12, FineDomanda(q) - 12);
  for (const auto& x : record) r += x;
  return r;
}

// The order of the ports is the order in which the lookups try the servers.
std::vector<ODnsServer> Su(std::initializer_list<uint16_t> porte) {
  std::vector<ODnsServer> v;
  for (auto p : porte) v.push_back({"127.0.0.1", p});
  return v;
}

}  // namespace

TEST(Dns, Domanda) {
  auto mx = ODns::Domanda(0x1234, "prova.test", ODns::kMx);
  EXPECT_EQ(mx, std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) + NomeWire("prova.test") + B16(15) +
                    B16(1));
  // A final dot changes nothing on the wire.
  EXPECT_EQ(ODns::Domanda(0x1234, "prova.test.", ODns::kMx), mx);
  auto txt = ODns::Domanda(0x1234, "prova.test", ODns::kTxt);
  // The TXT query carries one additional record of 11 bytes, the size of an EDNS OPT record
  // without options: 1 + 2 + 2 + 4 + 2.
  EXPECT_EQ(txt.size(), mx.size() + 11);
  EXPECT_EQ(txt.substr(10, 2), B16(1));
  // The one letter takes two bytes in UTF-8 and each becomes "?", hence a label length of 2.
  EXPECT_EQ(ODns::Domanda(1, "\xc3\xa8.test", ODns::kMx).substr(12, 4), "\x02??\x04");

  EXPECT_NO_THROW(ODns::Domanda(1, std::string(63, 'a') + ".test", ODns::kMx));
  // The last name has no label over 63, yet its wire form takes 4 * 64 + 3 + 1 = 260 octets, so it
  // can fail only on the total limit of 255.
  for (std::string nome :
       {std::string(64, 'a') + ".test", std::string(""), std::string("."), std::string("a..b"), std::string(".a"),
        std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd') +
            ".xy"}) {
    try {
      ODns::Domanda(1, nome, ODns::kMx);
      // Reached only when Domanda accepted the name.
      ADD_FAILURE() << nome;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), "nome DNS non valido: " + nome);
    }
  }
}

TEST(Dns, NomiNellaRisposta) {
  // `da` is where reading starts and `dopo` where it must leave the position. After a pointer that
  // is the byte behind the pointer, not the end of the target; after a label that overruns the
  // data it is the label's length byte. The looping case must end far below 255 octets, so the
  // length limit alone would not satisfy it.
  struct Caso {
    std::string byte;
    size_t da;
    std::string nome;
    size_t dopo;
  } casi[] = {
      {NomeWire("mx.prova.test"), 0, "mx.prova.test", 15},
      {std::string("\0", 1), 0, "", 1},
      {"\x02mx\xc0\x05\x04test\0"s, 0, "mx.test", 5},  // a pointer: the position stops after it
      {"\x02mx\xc0\x00"s, 0, "mx.mx.mx.mx.mx.mx.mx.mx.mx.mx.mx.mx.mx.mx.mx.mx.mx.mx.mx.mx.mx", 5},  // a loop ends
      {"\x02mx\x09tro", 0, "mx", 3},  // a label past the end
      {"\x02mx\xc0", 0, "mx", 4},     // a pointer as the last byte
      {"\x03\xe8\xff"
       "a\0"s,
       0, "??a", 5},
  };
  for (const auto& c : casi) {
    size_t p = c.da;
    EXPECT_EQ(ODns::Nome(c.byte, p), c.nome);
    EXPECT_EQ(p, c.dopo) << c.nome;
  }
  // Names stop at 255 octets, however the labels point.
  std::string lungo;
  // Eight labels take 8 * 64 = 512 octets without any pointer, so only the length limit can stop
  // the reading before the final zero.
  for (int i = 0; i < 8; ++i) lungo += char(63) + std::string(63, 'a' + char(i));
  lungo += '\0';
  size_t p = 0;
  EXPECT_LE(ODns::Nome(lungo, p).size(), 255u);
}

TEST(Dns, RisposteRifiutateOUsate) {
  auto q = ODns::Domanda(0x4242, "prova.test", ODns::kMx);
  auto buona = Risposta(q, 0, {Mx(10, "a.prova.test"), Mx(20, "b.prova.test")});
  auto altra = ODns::Domanda(0x4242, "altro.test", ODns::kMx);
  auto maiuscola = ODns::Domanda(0x4242, "PROVA.test", ODns::kMx);
  std::string nonRisposta = buona;
  // Clears the response bit (0x81 becomes 0x01) and leaves the rest of the reply good.
  nonRisposta[2] = 0x01;
  struct Caso {
    std::string byte;
    // No value means the reply is unusable; 0 means it was accepted and holds no records. The
    // lookups depend on the difference: after the first they ask the next server, after the second
    // they stop.
    std::optional<size_t> record;
  } casi[] = {
      {buona, 2},
      {Risposta(maiuscola, 0, {Mx(10, "a.prova.test")}), 1},  // a server may change the letter case
      {buona.substr(0, buona.size() - 3), 1},                 // the cut record is left out
      {Risposta(q, 3, {}), 0},                                // no such name: final
      {Risposta(q, 2, {}), std::nullopt},
      {Risposta(q, 5, {}), std::nullopt},
      {Risposta(altra, 0, {Mx(10, "a.prova.test")}), std::nullopt},  // not our question
      {Risposta(ODns::Domanda(0x4242, "prova.test", ODns::kTxt), 0, {}), std::nullopt},
      {Risposta(ODns::Domanda(0x4343, "prova.test", ODns::kMx), 0, {}), std::nullopt},  // another id
      {nonRisposta, std::nullopt},
      {buona.substr(0, 11), std::nullopt},
  };
  for (const auto& c : casi) {
    auto r = ODns::Risposte(c.byte, 0x4242, q);
    // Must be an ASSERT: the dereference of c.record below relies on both sides having a value.
    ASSERT_EQ(r.has_value(), c.record.has_value());
    if (r) {
      EXPECT_EQ(r->size(), *c.record);
    }
  }
}

// A final dot is refused here although Domanda accepts one, and underscores pass because service
// names need them.
TEST(Dns, NomeHost) {
  for (const char* si : {"mx.prova.test", "_imaps._tcp.x", "a-b.c1"}) EXPECT_TRUE(ODns::NomeHost(si)) << si;
  for (const char* no : {"", "a/b.test", "a b.test", "x@y.test", "a?.test", "a..b", "a.b.", "ev\\il.test"})
    EXPECT_FALSE(ODns::NomeHost(no)) << no;
}

TEST(Dns, ServerDaResolvConf) {
  test::CartellaTemporanea dir;
  auto file = dir.Percorso().string() + "/resolv.conf";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before ServerDiSistema reads it.
  std::ofstream(file) << "# commento\nsearch example.org\nnameserver 2001:db8::1\nnameserver 127.0.0.53\n"
                         "nameserver fec0:0:0:ffff::1\nnameserver 192.0.2.1 # fine\n nameserver 127.0.0.53\n"
                         "nameserver FEC0::2\nnameserver nonunindirizzo\nnameserver 2001:db8::1\nnameserverx 1.2.3.4\n";
  // IPv4 servers come first although the file starts with an IPv6 one; otherwise file order holds.
  // Repeated addresses, the fec0 ones in either case, the invalid address and the unknown keyword
  // drop out.
  EXPECT_EQ(ODns::ServerDiSistema(file),
            (std::vector<ODnsServer>{{"127.0.0.53", 53}, {"192.0.2.1", 53}, {"2001:db8::1", 53}}));
  EXPECT_TRUE(ODns::ServerDiSistema(dir.Percorso().string() + "/assente").empty());
}

TEST(Dns, ServerCheNonServono) {
  // Each bad server is passed over and the good one after it answers.
  prova::FixtureUdp buono([](const std::string& q) { return Risposta(q, 0, {Mx(5, "buono.prova.test")}); });
  struct Caso {
    const char* cosa;
    prova::FixtureUdp::Risposta risposta;
    bool altraPorta;
  } casi[] = {
      {"codice 2", [](const std::string& q) { return Risposta(q, 2, {}); }, false},
      {"silenzio", [](const std::string&) { return std::optional<std::string>(); }, false},
      {"altra porta", [](const std::string& q) { return Risposta(q, 0, {Mx(1, "falso.test")}); }, true},
      {"altro id",
       [](const std::string& q) {
         auto r = Risposta(q, 0, {Mx(1, "falso.test")});
         // Inverting the high byte guarantees a different id, whatever the query used.
         r[0] = char(~r[0]);
         return r;
       },
       false},
      {"altra domanda",
       [](const std::string& q) {
         // Keeps the query's id and changes only the name, so nothing but the question check can
         // reject it.
         return Risposta(ODns::Domanda(uint16_t(uint8_t(q[0]) << 8 | uint8_t(q[1])), "falso.test", 15), 0,
                         {Mx(1, "falso.test")});
       },
       false},
  };
  for (auto& c : casi) {
    // A new server for each case starts its count at zero, so the check for exactly 1 also shows
    // that a bad server is not asked twice.
    prova::FixtureUdp cattivo(c.risposta, c.altraPorta);
    auto mx = ODns::MxAsync("prova.test", Su({cattivo.Porta(), buono.Porta()}), {}, 300ms);
    EXPECT_EQ(mx, (std::vector<ODnsMx>{{5, "buono.prova.test"}})) << c.cosa;
    EXPECT_EQ(cattivo.Ricevute(), 1) << c.cosa;
  }
  // No such name is final: the next server is not asked.
  prova::FixtureUdp nessuno([](const std::string& q) { return Risposta(q, 3, {}); });
  // `buono` has already served the cases above, so its count is compared with this value and not
  // with zero.
  int prima = buono.Ricevute();
  EXPECT_TRUE(ODns::MxAsync("prova.test", Su({nessuno.Porta(), buono.Porta()}), {}, 300ms).empty());
  EXPECT_EQ(buono.Ricevute(), prima);
  // Nobody: empty.
  prova::FixtureUdp muto([](const std::string&) { return std::optional<std::string>(); });
  EXPECT_TRUE(ODns::TxtAsync("prova.test", Su({muto.Porta()}), {}, 200ms).empty());
  EXPECT_FALSE(ODns::CnameAsync("prova.test", std::vector<ODnsServer>{}, {}, 200ms));
}

TEST(Dns, RecordOstiliERotti) {
  prova::FixtureUdp f([](const std::string& q) -> std::optional<std::string> {
    // The question ends with type and class, two bytes each, so the type starts four bytes before
    // its end: at 24 for "prova.test".
    uint16_t tipo = uint16_t(uint8_t(q[FineDomanda(q) - 4]) << 8 | uint8_t(q[FineDomanda(q) - 3]));
    // Only the two records with preference 7 are usable. The others have names that are no host
    // names, data without a name, or another type; those with preference 1 and 2 would sort first
    // if they got through.
    if (tipo == ODns::kMx)
      return Risposta(q, 0,
                      {Mx(10, "a/b.test"), Rr(ODns::kMx, "\x00\x01"s), Rr(ODns::kCname, NomeWire("x.test")),
                       Mx(7, "ok.test"), Mx(7, "ok-2.test"), Mx(1, "x@y.test"),
                       Rr(ODns::kMx, B16(2) + "\x03"
                                              "a b\0"s)});
    if (tipo == ODns::kSrv)
      return Risposta(q, 0,
                      {Rr(ODns::kSrv, B16(0) + B16(1) + B16(993) + NomeWire("imap?.test")),
                       Rr(ODns::kSrv, B16(0) + B16(1) + B16(993) + NomeWire("imap.test"))});
    // The first literal is split because \x03 followed by "d" would read as one longer hex escape.
    // In the second record the length 9 exceeds the 5 bytes left, so just "tre" remains.
    if (tipo == ODns::kTxt)
      return Risposta(q, 0,
                      {Rr(ODns::kTxt,
                          "\x03uno\x03"
                          "due"),
                       Rr(ODns::kTxt, "\x03tre\x09oltre"), Rr(ODns::kTxt, "\x02\xc3\x28")});
    return Risposta(
        q, 0,
        {Rr(ODns::kCname, "\0"s), Rr(ODns::kCname, NomeWire("evil.test/x?")), Rr(ODns::kCname, NomeWire("vero.test"))});
  });
  auto s = Su({f.Porta()});
  // Equal preferences keep the order of the reply.
  EXPECT_EQ(ODns::MxAsync("prova.test", s, {}, 500ms), (std::vector<ODnsMx>{{7, "ok.test"}, {7, "ok-2.test"}}));
  EXPECT_EQ(ODns::SrvAsync("_imaps._tcp.prova.test", s, {}, 500ms), (std::vector<ODnsSrv>{{0, 1, 993, "imap.test"}}));
  // The strings of one record are joined without a separator, and the invalid byte c3 becomes
  // U+FFFD while the "(" after it survives.
  EXPECT_EQ(ODns::TxtAsync("prova.test", s, {}, 500ms), (std::vector<std::string>{"unodue", "tre", "\xef\xbf\xbd("}));
  EXPECT_EQ(ODns::CnameAsync("prova.test", s, {}, 500ms), "vero.test");
}

TEST(Dns, AnnullamentoImmediato) {
  prova::FixtureUdp muto([](const std::string&) { return std::optional<std::string>(); });
  std::stop_source fonte;
  std::thread annulla([&] {
    std::this_thread::sleep_for(100ms);
    fonte.request_stop();
  });
  auto inizio = std::chrono::steady_clock::now();
  // EXPECT and not ASSERT: an early return would destroy a thread still joinable, which ends the
  // whole program.
  EXPECT_THROW(ODns::MxAsync("prova.test", Su({muto.Porta(), muto.Porta()}), fonte.get_token(), 10s),
               OperazioneAnnullata);
  annulla.join();
  // Each server is allowed 10 s, so finishing below 5 s proves that the stop interrupts the wait
  // itself.
  EXPECT_LT(std::chrono::steady_clock::now() - inizio, 5s);
}
