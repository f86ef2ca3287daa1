/*
 * Checks the lowest layer of the reader: header, block encodings, the two B-trees, data trees and
 * subnode trees. Files are built by GeneraPst or piece by piece with PstScrittore, written with
 * ScriviIn and opened as OPstFile. Damaged files are made by patching finished bytes or by writing
 * hand-made internal blocks. Errors are compared by their exact text through Messaggio, so a
 * change of wording in the reader shows up here.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <stdexcept>

#include "import/formati/pst/OPstCrypt.h"
#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/OPstFile.h"
#include "import/formati/pst/OPstNodoDati.h"
#include "import/formati/pst/tests/PstProva.h"

using namespace vel;
using namespace vel::prova;

namespace {

// Catches OPstException alone: another exception type leaves the function and fails the test. The
// fixed text returned when nothing is thrown makes a missing error readable in the comparison.
std::string Messaggio(const std::function<void()>& f) {
  try {
    f();
  } catch (const OPstException& e) {
    return e.what();
  }
  return "(nessun errore)";
}

// Little-endian, as the format stores its numbers: 37 becomes the bytes 25 00. Overwrites in
// place, so pos + 1 must lie inside the string.
void Put16(std::string& b, size_t pos, uint16_t v) {
  b[pos] = char(v & 0xFF);
  b[pos + 1] = char(v >> 8);
}

// A linear congruential generator on wrapping 32-bit arithmetic: one seed gives the same bytes on
// each run, so a failure can be repeated. The byte is taken from bits 16 to 23 because the low
// bits repeat after short periods.
std::string Casuali(size_t n, uint32_t seme) {
  std::string s(n, '\0');
  for (auto& c : s) {
    seme = seme * 1103515245u + 12345u;
    c = char(seme >> 16);
  }
  return s;
}

// A file with one node (nid 0x24) holding `dati`, and the subnodes given.
std::string UnNodo(const PstOpzioni& o, const std::string& dati, size_t sottonodi = 0) {
  PstScrittore w(o);
  PstNodoGen n;
  n.Dati = dati;
  for (size_t i = 0; i < sottonodi; ++i) {
    auto s = std::make_shared<PstNodoGen>();
    s->Dati = "sotto " + std::to_string(i);
    // The low five bits of a node id are its type, the rest its index. Indexes start at 1, so
    // "sotto 0" has id 0x3F and "sotto 4" has 0xBF.
    n.Sotto.push_back({uint32_t((i + 1) << 5 | 0x1F), s});
  }
  // The data and the subnodes are written first, because the node's entry has to name the block
  // ids they received.
  auto [d, s] = w.Scrivi(n);
  w.Nodo(0x24, d, s, 0);
  return w.Costruisci();
}

}  // namespace

TEST(PstNdb, TabellaDiCodificaPermutazioniInverseEPassoCiclicoInvolutivo) {
  const auto& t = OPstCrypt::Tabella;
  // 256 distinct values out of 256 prove that a table is a permutation. The third table undoes the
  // first and the second undoes itself, which is what lets the cyclic encoding decode with the
  // same function.
  std::set<int> primi, secondi;
  for (int i = 0; i < 256; ++i) {
    primi.insert(t[i]);
    secondi.insert(t[256 + i]);
    EXPECT_EQ(t[512 + t[i]], i) << i;
    EXPECT_EQ(t[256 + t[256 + i]], i) << i;
  }
  EXPECT_EQ(primi.size(), 256u);
  EXPECT_EQ(secondi.size(), 256u);
}

namespace {

// The cyclic encoding byte by byte, as the published format states it: three substitutions with
// the running key's low and high bytes.
std::string CiclicaPassoPasso(std::string d, uint32_t chiave) {
  const auto& t = OPstCrypt::Tabella;
  // Folds the two halves of the key into 16 bits: 0x12345678 gives 0x5678 ^ 0x1234 = 0x444C. The
  // type also matters for the increment below, where 0xFFFF has to wrap to 0.
  uint16_t w = uint16_t(chiave ^ (chiave >> 16));
  for (char& c : d) {
    // The casts keep each step modulo 256, so just the low byte of w counts here. The later
    // subtractions mirror the additions in reverse order; with the inverse tables, a second pass
    // therefore restores the input.
    uint8_t b = uint8_t(uint8_t(c) + w);
    b = uint8_t(t[b] + (w >> 8));
    b = uint8_t(t[256 + b] - (w >> 8));
    b = uint8_t(t[512 + b] - w);
    c = char(b);
    ++w;
  }
  return d;
}

}  // namespace

TEST(PstNdb, CodificaCiclicaComeIlPassoPassoAncheOltreIlGiroDellaChiave) {
  std::string dati(9000, '\0');
  // i * 131 alone would repeat every 256 bytes; the slow i / 7 term breaks that period, so a run
  // encoded at the wrong offset does not match by chance.
  for (size_t i = 0; i < dati.size(); ++i) dati[i] = char(i * 131 + i / 7);
  // Keys whose running value crosses a high byte, wraps past 0xFFFF, or starts on a boundary.
  const uint32_t chiavi[] = {0, 1, 0xFF, 0x100, 0xFFF0, 0xFFFF, 0x12345678, 0xFFFF0000, 0xABCD00FE, 0xFFFFFFFF};
  // The lengths sit around 256, where the low byte of the running key comes full circle, and
  // include none, one, a full Unicode block and more than a block.
  const size_t lunghezze[] = {0, 1, 255, 256, 257, 8176, 9000};
  for (uint32_t k : chiavi)
    for (size_t n : lunghezze) {
      std::string d = dati.substr(0, n);
      OPstCrypt::Ciclica(d, k);
      EXPECT_EQ(d, CiclicaPassoPasso(dati.substr(0, n), k)) << std::hex << k << " " << std::dec << n;
      // Encoding and decoding are the same operation, so a second call with the same key must give
      // back the plain bytes.
      OPstCrypt::Ciclica(d, k);
      EXPECT_EQ(d, dati.substr(0, n)) << std::hex << k << " " << std::dec << n;
    }
}

TEST(PstNdb, IntestazioneVersioniECodifiche) {
  test::CartellaTemporanea t;
  const std::string uni = GeneraPst({}, {});
  PstOpzioni ansi;
  ansi.Unicode = false;
  const std::string ans = GeneraPst(ansi, {});
  struct Caso {
    std::string base;
    size_t pos;
    int valore;  // -1: leave as is
    bool byte;
    std::string atteso;  // empty: opens; "ANSI"/"Unicode" checks the format
  };
  // The version is the two bytes at 10. The encoding is a single byte whose place depends on the
  // format, 513 in Unicode files and 461 in ANSI ones, so the version has to be judged first.
  const Caso casi[] = {
      {ans, 10, 14, false, "ANSI"},
      {ans, 10, 15, false, "ANSI"},
      {uni, 10, 23, false, "Unicode"},
      {uni, 10, 37, false, "Unicode"},
      {uni, 10, 36, false,
       "questo .ost usa il formato a pagine da 4 KB di Outlook 2013 e successivi, non ancora gestito"},
      {uni, 10, 16, false, "versione del file non riconosciuta: 16"},
      {uni, 513, 16, true, "il file è protetto con Windows Information Protection"},
      {uni, 513, 3, true, "codifica dei dati non riconosciuta: 3"},
      {ans, 461, 16, true, "il file è protetto con Windows Information Protection"},
      {uni, 0, 'X', true, "non è un file di dati di Outlook (.pst/.ost)"},
  };
  int n = 0;
  for (const auto& c : casi) {
    std::string f = c.base;
    if (c.byte) f[c.pos] = char(c.valore);
    else Put16(f, c.pos, uint16_t(c.valore));
    auto p = ScriviIn(t, "h" + std::to_string(n++) + ".pst", f);
    if (c.atteso == "ANSI" || c.atteso == "Unicode") {
      OPstFile file(p);
      EXPECT_EQ(file.Unicode(), c.atteso == "Unicode") << c.pos << " " << c.valore;
      // Finding a node proves more than the format flag: the B-tree was really read with the
      // layout the version selected.
      EXPECT_TRUE(file.Nodo(0x122).has_value());
    } else {
      EXPECT_EQ(Messaggio([&] { OPstFile file(p); }), c.atteso);
    }
  }
}

TEST(PstNdb, FileCortiVuotiEChenonSonoFileNormali) {
  test::CartellaTemporanea t;
  const std::string uni = GeneraPst({}, {});
  // One byte short of the 564 that opening reads from the start of the file. The message gives the
  // offset and the length asked for.
  EXPECT_EQ(Messaggio([&] { OPstFile f(ScriviIn(t, "corto.pst", uni.substr(0, 563))); }),
            "lettura fuori dal file (0, 564)");
  EXPECT_EQ(Messaggio([&] { OPstFile f(ScriviIn(t, "vuoto.pst", "")); }), "lettura fuori dal file (0, 564)");
  std::filesystem::create_directory(t.Percorso() / "cartella.pst");
  EXPECT_EQ(Messaggio([&] { OPstFile f(t.Percorso() / "cartella.pst"); }),
            "non è un file di dati di Outlook (.pst/.ost)");
  // A FIFO must not block the open.
  auto fifo = t.Percorso() / "tubo.pst";
  // Nobody opens the other end of the pipe, so an ordinary blocking open for reading would hang
  // the whole run here and not just fail.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Messaggio([&] { OPstFile f(fifo); }), "non è un file di dati di Outlook (.pst/.ost)");
  // A truncated file: the B-tree pages lie past its end.
  EXPECT_NE(Messaggio([&] {
              // The offset in the message depends on where the generator put the page, so only its
              // beginning is looked for.
              OPstFile f(ScriviIn(t, "tronco.pst", uni.substr(0, uni.size() - 600)));
            }).find("lettura fuori dal file ("),
            std::string::npos);
}

TEST(PstNdb, DatiDiUnNodoInOgniFormatoECodifica) {
  test::CartellaTemporanea t;
  struct Caso {
    bool unicode;
    uint8_t codifica;
    size_t dimensione;
    size_t figliPerInterno;
  };
  // One block, an XBLOCK and an XXBLOCK, in both formats and with each encoding.
  const Caso casi[] = {
      {true, 0, 100, 0},    {true, 1, 100, 0},   {true, 2, 100, 0},    {false, 0, 100, 0},
      {false, 1, 100, 0},   {false, 2, 100, 0},  {true, 1, 30000, 0},  {true, 2, 30000, 0},
      {false, 2, 30000, 0}, {true, 2, 40000, 2}, {false, 1, 40000, 2}, {true, 0, 0, 0},
  };
  int n = 0;
  for (const auto& c : casi) {
    PstOpzioni o;
    o.Unicode = c.unicode;
    o.Codifica = c.codifica;
    o.FigliPerInterno = c.figliPerInterno;
    std::string dati = Casuali(c.dimensione, uint32_t(n + 7));
    auto p = ScriviIn(t, "d" + std::to_string(n++) + ".pst", UnNodo(o, dati));
    OPstFile f(p);
    EXPECT_EQ(f.Codifica(), c.codifica);
    auto nodo = f.Nodo(0x24);
    ASSERT_TRUE(nodo);
    // n has already been incremented by the file name above, so a failure prints the index of the
    // case plus one.
    EXPECT_EQ(f.Dati(nodo->BidDati), dati) << n;
    // Rounds up to whole blocks: 30000 bytes need 4 and 40000 need 5, which at two children per
    // internal block no longer fit under one and call for a second level. Empty data still takes
    // one block.
    size_t attesi = c.dimensione ? (c.dimensione + (c.unicode ? 8175 : 8179)) / (c.unicode ? 8176 : 8180) : 1;
    EXPECT_EQ(f.BlocchiDati(nodo->BidDati).size(), attesi) << n;
  }
}

TEST(PstNdb, XxblockDiCinqueBlocchiInOrdineEBloccoInternoNonDecodificato) {
  test::CartellaTemporanea t;
  PstOpzioni o;
  o.Codifica = 1;
  o.BloccoMax = 100;
  o.FigliPerInterno = 2;
  std::string dati = Casuali(500, 3);
  auto p = ScriviIn(t, "xx.pst", UnNodo(o, dati));
  OPstFile f(p);
  auto nodo = f.Nodo(0x24);
  ASSERT_TRUE(nodo);
  // Bit 1 of a block id marks an internal block, so the node points at a tree and not directly at
  // data.
  ASSERT_EQ(nodo->BidDati & 2, 2u);
  auto blocchi = f.BlocchiDati(nodo->BidDati);
  ASSERT_EQ(blocchi.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(blocchi[i], dati.substr(i * 100, 100)) << i;
  // The XXBLOCK itself comes back as stored: btype 1, cLevel 2.
  std::string xx = f.Blocco(nodo->BidDati);
  EXPECT_EQ(xx[0], 1);
  EXPECT_EQ(xx[1], 2);
}

TEST(PstNdb, Bit0DelBidIgnoratoEBloccoMancante) {
  test::CartellaTemporanea t;
  PstOpzioni o;
  PstScrittore w(o);
  // This writer supplies nothing but a block id, which w2 then stores explicitly; no file is built
  // from it.
  uint64_t bid = w.Blocco("dati del blocco", false);
  // A second entry stored with bit 0 set, pointing at the same bytes as the first.
  std::string base;
  {
    PstScrittore w2(o);
    w2.Nodo(0x24, bid, 0, 0);
    w2.Blocco("dati del blocco", false, bid);
    base = w2.Costruisci();
  }
  OPstFile f(ScriviIn(t, "b.pst", base));
  EXPECT_EQ(f.Blocco(bid), "dati del blocco");
  EXPECT_EQ(f.Blocco(bid | 1), "dati del blocco");
  // The error names the id in hexadecimal without a prefix.
  EXPECT_EQ(Messaggio([&] { f.Blocco(0x1A4); }), "blocco 1A4 non trovato: file danneggiato");
  // Block id 0 means that there is no data or no subnode tree. All three calls answer with an
  // empty result, whereas an unknown id other than 0 is an error.
  EXPECT_TRUE(f.BlocchiDati(0).empty());
  EXPECT_TRUE(f.Sottonodi(0).empty());
  EXPECT_EQ(f.Dati(0), "");

  PstScrittore w3(o);
  // 15 is the length of "dati del blocco". 0x40 and 0x41 differ in bit 0 alone, so for a lookup
  // they are the same block.
  w3.VoceBlocco(0x41, 0x4600, 15);  // the stored bid has bit 0 set
  w3.Blocco("dati del blocco", false, 0x40);
  // The explicit entry is applied later in key order and wins over 0x40's own.
  OPstFile g(ScriviIn(t, "b1.pst", w3.Costruisci()));
  EXPECT_EQ(g.Blocco(0x40).size(), 15u);
}

TEST(PstNdb, ProfonditaDelBtree) {
  test::CartellaTemporanea t;
  // The two values stand on either side of the depth limit: 16 extra levels still open, one more
  // is refused while the file is being opened.
  for (int extra : {16, 17}) {
    PstOpzioni o;
    o.LivelliExtra = extra;
    auto p = ScriviIn(t, "p" + std::to_string(extra) + ".pst", GeneraPst(o, {}));
    if (extra == 16) {
      OPstFile f(p);
      EXPECT_TRUE(f.Nodo(0x122));
    } else {
      EXPECT_EQ(Messaggio([&] { OPstFile f(p); }), "B-tree troppo profondo: file danneggiato");
    }
  }
  // Many small pages in both trees.
  PstOpzioni o;
  o.VociPerPagina = 2;
  PstCartellaGen c;
  c.Nome = "x";
  for (int i = 0; i < 30; ++i) c.Messaggi.push_back(Posta("m" + std::to_string(i), "a", "b"));
  OPstFile f(ScriviIn(t, "molte.pst", GeneraPst(o, {c})));
  size_t messaggi = 0;
  // The low five bits of a node id give its type, and 4 is a message. Losing a page anywhere in
  // the tree would make the count fall short of 30.
  for (const auto& [nid, n] : f.Nodi()) messaggi += (nid & 0x1F) == 4;
  EXPECT_EQ(messaggi, 30u);
}

TEST(PstNdb, SottonodiSuPiuBlocchiENodoDati) {
  test::CartellaTemporanea t;
  for (bool unicode : {true, false}) {
    PstOpzioni o;
    o.Unicode = unicode;
    // 800 entries of 24 bytes in Unicode files, or of 12 in ANSI ones, exceed one block, so the
    // reader has to go through an index block to reach the leaves.
    auto p = ScriviIn(t, unicode ? "su.pst" : "sa.pst", UnNodo(o, "padre", 800));
    OPstFile f(p);
    auto nodo = OPstNodoDati::Di(f, 0x24);
    ASSERT_TRUE(nodo);
    ASSERT_EQ(nodo->Blocchi().size(), 1u);
    EXPECT_EQ(nodo->Blocchi()[0], "padre");
    EXPECT_EQ(nodo->Sottonodi().size(), 800u);
    EXPECT_EQ(nodo->DatiSotto((1 << 5) | 0x1F), "sotto 0");
    EXPECT_EQ(nodo->DatiSotto((800 << 5) | 0x1F), "sotto 799");
    EXPECT_FALSE(nodo->DatiSotto(0x7777));
    // A subnode comes back as node data of its own, with its own blocks and subnodes; a missing
    // one gives an empty result, as does a missing top node.
    auto s = nodo->Sotto((5 << 5) | 0x1F);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Blocchi()[0], "sotto 4");
    EXPECT_EQ(s->Sottonodi().size(), 0u);
    EXPECT_FALSE(OPstNodoDati::Di(f, 0x9999));
    // The subnode entries' parent is 0.
    EXPECT_EQ(nodo->Sottonodi().at((1 << 5) | 0x1F).Padre, 0u);
  }
}

TEST(PstNdb, FileDanneggiatiSenzaCicliNeEsplosioni) {
  test::CartellaTemporanea t;
  PstOpzioni o;
  // A B-tree page that names itself as its child.
  {
    PstOpzioni d;
    // The extra level makes the root an index page, whose entries point to other pages; the
    // entries of a leaf page have no child to redirect.
    d.LivelliExtra = 1;
    PstScrittore w(d);
    w.Nodo(0x24, w.Blocco("x", false), 0, 0);
    std::string f = w.Costruisci();
    // An index entry holds a key, a block id and a file offset of eight bytes each, so the first
    // child's offset is at 16. OffsetNbt is read after Costruisci has laid out the file.
    for (int i = 0; i < 8; ++i) f[w.OffsetNbt + 16 + i] = char((w.OffsetNbt >> (8 * i)) & 0xFF);
    EXPECT_EQ(Messaggio([&] { OPstFile g(ScriviIn(t, "ciclo.pst", f)); }),
              "pagina del B-tree ripetuta: file danneggiato");
  }
  // The count is a separate argument so that it can disagree with the children really present. The
  // level byte is always 1, even where blocks are nested deeper.
  auto xblock = [](const std::vector<uint64_t>& figli, uint16_t cEnt) {
    std::string x(8, '\0');
    x[0] = 1;
    x[1] = 1;
    Put16(x, 2, cEnt);
    for (uint64_t b : figli)
      for (int i = 0; i < 8; ++i) x += char((b >> (8 * i)) & 0xFF);
    return x;
  };
  // One data tree naming the same block twice.
  {
    PstScrittore w(o);
    uint64_t a = w.Blocco("aaaa", false);
    w.Nodo(0x24, w.Blocco(xblock({a, a}, 2), true), 0, 0);
    OPstFile f(ScriviIn(t, "doppio.pst", w.Costruisci()));
    EXPECT_EQ(Messaggio([&] { f.Dati(f.Nodo(0x24)->BidDati); }), "blocco ripetuto: file danneggiato");
  }
  // A thousand block entries over the same 8000 bytes: more data than the file holds.
  {
    PstScrittore w(o);
    uint64_t a = w.Blocco(std::string(8000, 'z'), false);
    // The thousand ids all differ, so the check for repeated blocks does not apply; it is the sum
    // that must stop the reading, 1000 × 8000 = 8,000,000 bytes claimed. The list itself takes
    // 8008 bytes and still fits one block.
    std::vector<uint64_t> figli{a};
    for (int i = 0; i < 999; ++i) {
      uint64_t b = w.NuovoBid(false);
      w.VoceBlocco(b, 0x4600, 8000);
      figli.push_back(b);
    }
    w.Nodo(0x24, w.Blocco(xblock(figli, uint16_t(figli.size())), true), 0, 0);
    OPstFile f(ScriviIn(t, "grande.pst", w.Costruisci()));
    EXPECT_EQ(Messaggio([&] { f.BlocchiDati(f.Nodo(0x24)->BidDati); }),
              "dati del nodo più grandi del file: file danneggiato");
  }
  // An internal block announcing more children than it holds.
  {
    PstScrittore w(o);
    // 255 children would take 2040 bytes after the header and none are there; any OPstException
    // will do, since its text is not compared.
    w.Nodo(0x24, w.Blocco(xblock({}, 255), true), 0, 0);
    OPstFile f(ScriviIn(t, "conto.pst", w.Costruisci()));
    EXPECT_THROW(f.BlocchiDati(f.Nodo(0x24)->BidDati), OPstException);
  }
  // A subnode index block that names itself, and a fourth level of internal blocks.
  {
    PstScrittore w(o);
    // The id is reserved before the block is written, because the block has to contain its own id
    // as the child of its single entry.
    uint64_t si = w.NuovoBid(true);
    std::string b(8, '\0');
    b[0] = 2;
    b[1] = 1;
    Put16(b, 2, 1);
    for (int i = 0; i < 8; ++i) b += char(i == 0 ? 0x3F : 0);
    for (int i = 0; i < 8; ++i) b += char((si >> (8 * i)) & 0xFF);
    w.Blocco(b, true, si);
    uint64_t foglia = w.Blocco("d", false);
    uint64_t x1 = w.Blocco(xblock({foglia}, 1), true);
    uint64_t x2 = w.Blocco(xblock({x1}, 1), true);
    uint64_t x3 = w.Blocco(xblock({x2}, 1), true);
    uint64_t x4 = w.Blocco(xblock({x3}, 1), true);
    // x3 has three internal levels above the data and must be read; x4 adds a fourth and must be
    // refused. Both say level 1, so the limit has to come from the nesting that was actually
    // followed.
    w.Nodo(0x24, x3, si, 0);
    w.Nodo(0x44, x4, 0, 0);
    // Opening succeeds although two trees are damaged: data and subnode trees are walked on
    // request, unlike the B-trees, whose faults show at once.
    OPstFile f(ScriviIn(t, "si.pst", w.Costruisci()));
    EXPECT_EQ(Messaggio([&] { f.Sottonodi(si); }), "blocco ripetuto: file danneggiato");
    EXPECT_EQ(f.Dati(x3), "d");
    EXPECT_EQ(Messaggio([&] { f.Dati(x4); }), "blocco interno non valido: file danneggiato");
  }
}
