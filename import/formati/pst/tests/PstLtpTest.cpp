/*
 * Checks how the reader decodes heaps, property contexts and table contexts, from single values up
 * to whole nodes. Most tests build a node with the synthetic writer or from hand-made heap blocks,
 * store it as node 0x24 of a temporary file, open that file with the reader and compare what comes
 * back. Damaged input is checked by the exact text of the exception, or by the value being absent
 * when the reader is expected to carry on. The value tests need no file and pass raw bytes
 * straight to the decoder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/OPstHeap.h"
#include "import/formati/pst/OPstProprieta.h"
#include "import/formati/pst/OPstTabella.h"
#include "import/formati/pst/OPstTipo.h"
#include "import/formati/pst/tests/PstProva.h"

using namespace vel;
using namespace vel::prova;

namespace {

// Only OPstException is turned into text; another exception type leaves the helper and fails the
// test. When nothing is thrown the fixed text comes back, so a comparison with an expected message
// fails readably.
std::string Messaggio(const std::function<void()>& f) {
  try {
    f();
  } catch (const OPstException& e) {
    return e.what();
  }
  return "(nessun errore)";
}

// The braces build the string from four chars, so zero bytes are kept: Le32(0x40) is 40 00 00 00,
// always four bytes long.
std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le64(uint64_t v) { return Le32(uint32_t(v)) + Le32(uint32_t(v >> 32)); }

// A file whose node 0x24 is the given node; the file stays open while the fixture lives.
struct UnNodo {
  // Members are destroyed in reverse order: the node goes first, then the open file, then the
  // folder that holds it. Keep this order, or the folder would be removed while its file is still
  // open.
  test::CartellaTemporanea T;
  std::unique_ptr<OPstFile> F;
  std::optional<OPstNodoDati> N;
  explicit UnNodo(const PstNodoGen& n, const PstOpzioni& o = {}) {
    PstScrittore w(o);
    // Scrivi has to come first because it yields the data and subnode block ids that Nodo records;
    // Costruisci comes last, since it writes the B-trees from what was registered.
    auto [d, s] = w.Scrivi(n);
    w.Nodo(0x24, d, s, 0);
    F = std::make_unique<OPstFile>(ScriviIn(T, "n.pst", w.Costruisci()));
    N = OPstNodoDati::Di(*F, 0x24);
  }
};

PstNodoGen Pc(const PstProps& p, bool unicode = true) {
  PstNodoGen n;
  // The writer takes this counter by reference and numbers new subnodes from it; every call starts
  // again at 0x100, so a test can name a subnode that is surely absent.
  uint32_t prossimo = 0x100;
  ScriviPc(n, p, unicode, prossimo);
  return n;
}

}  // namespace

TEST(PstLtp, DimensioniDeiTipi) {
  // Variable-length types give -1, and so does the multi-valued 0x1003, although its elements have
  // a fixed size of 4.
  const std::pair<uint16_t, int> casi[] = {{0x0002, 2},  {0x0003, 4},  {0x0004, 4},  {0x000A, 4}, {0x0005, 8},
                                           {0x0006, 8},  {0x0007, 8},  {0x0014, 8},  {0x0040, 8}, {0x000B, 1},
                                           {0x0048, 16}, {0x001F, -1}, {0x0102, -1}, {0x1003, -1}};
  for (auto [t, d] : casi) EXPECT_EQ(OPstTipo::Dimensione(t), d) << t;
}

TEST(PstLtp, ValoriDecodificati) {
  auto v = [](uint16_t t, const std::string& b, std::optional<int> cp = std::nullopt) {
    return OPstHeap::Valore(t, b, cp);
  };
  EXPECT_EQ(std::get<int16_t>(v(0x0002, "\xFF\xFF").V), -1);
  // A fixed-size number with too few bytes reads as zero, not as a partial value: the single byte
  // FF gives 0, not 255 or -1.
  EXPECT_EQ(std::get<int16_t>(v(0x0002, "\xFF").V), 0);
  EXPECT_EQ(std::get<int32_t>(v(0x0003, "\x01\x00\x00").V), 0);
  EXPECT_EQ(std::get<int32_t>(v(0x000A, Le32(0x80004005)).V), int32_t(0x80004005));
  EXPECT_EQ(std::get<int64_t>(v(0x0014, Le64(uint64_t(-2))).V), -2);
  EXPECT_EQ(std::get<double>(v(0x0005, "").V), 0.0);
  EXPECT_TRUE(std::get<bool>(v(0x000B, "\x01").V));
  EXPECT_FALSE(std::get<bool>(v(0x000B, "").V));
  // Times: 0 and the largest signed value are none; the Unix epoch is itself.
  EXPECT_TRUE(v(0x0040, Le64(0)).Nessuno());
  EXPECT_TRUE(v(0x0040, Le64(uint64_t(std::numeric_limits<int64_t>::max()))).Nessuno());
  // Seven bytes are one short of a time. Unlike a short integer, which becomes 0, a short time is
  // none.
  EXPECT_TRUE(v(0x0040, "1234567").Nessuno());
  // Stored times count 100 ns steps from 1601, and this is the count at the start of 1970.
  EXPECT_EQ(std::get<ODataOra>(v(0x0040, Le64(116444736000000000ULL)).V), ODataOra::DaUnixSecondi(0));
  // 8-bit text: code page 1252 by default, trailing NUL removed; another code page when given.
  EXPECT_EQ(*v(0x001E, std::string("\x80 x\0", 4)).Testo(), "€ x");
  EXPECT_EQ(*v(0x001E, "\xCF\xF0\xE8", 1251).Testo(), "При");
  EXPECT_EQ(*v(0x001F, Utf16("città") + std::string(2, '\0')).Testo(), "città");
  // GUIDs are stored with their first three fields little-endian.
  std::string g("\x28\x03\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
  // The first four bytes 28 03 02 00 read as 00020328, while the last eight keep their stored
  // order.
  EXPECT_EQ(std::get<OGuid>(v(0x0048, g).V).D(), "00020328-0000-0000-c000-000000000046");
  EXPECT_TRUE(v(0x0048, g.substr(0, 15)).Nessuno());
  EXPECT_EQ(v(0x0102, "abc").Byte()->Dati, "abc");
  EXPECT_EQ(v(0x000D, "abc").Byte()->Dati, "abc");
}

TEST(PstLtp, ValoriMultipli) {
  // Two strings of two characters: offsets 12 and 16 in 20 bytes.
  std::string m = Le32(2) + Le32(12) + Le32(16) + Utf16("ab") + Utf16("cd");
  // Multi takes the element type 0x001F, while Valore below takes the multi-valued 0x101F; both
  // must give the same list. The last string has no following offset, so it ends with the data, at
  // 20.
  auto l = OPstHeap::Multi(0x001F, m, std::nullopt);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(*l[0].Testo(), "ab");
  EXPECT_EQ(*l[1].Testo(), "cd");
  auto viaValore = OPstHeap::Valore(0x101F, m, std::nullopt);
  EXPECT_EQ(std::get<OPstLista>(viaValore.V), l);
  // Integers: the short tail is dropped.
  auto i = OPstHeap::Multi(0x0003, Le32(7) + Le32(9) + "\x01\x02", std::nullopt);
  ASSERT_EQ(i.size(), 2u);
  EXPECT_EQ(std::get<int32_t>(i[1].V), 9);
  // Counts that do not fit give nothing; a value that runs backwards or out is none.
  EXPECT_TRUE(OPstHeap::Multi(0x001F, Le32(65535) + Le32(8), std::nullopt).empty());
  // Four bytes for each of 0x80000000 offsets wraps to 0 in 32 bits, so a size check done in
  // 32-bit arithmetic would accept this count.
  EXPECT_TRUE(OPstHeap::Multi(0x001F, Le32(0x80000000u) + Le32(8), std::nullopt).empty());
  EXPECT_TRUE(OPstHeap::Multi(0x001F, "\x01\x00", std::nullopt).empty());
  // The first value would run from 14 back to 12 and is none; the second runs from 12 to the end
  // at 18. The bad one keeps its place, so the list still has two entries.
  auto rotti = OPstHeap::Multi(0x0102, Le32(2) + Le32(14) + Le32(12) + "abcdef", std::nullopt);
  ASSERT_EQ(rotti.size(), 2u);
  EXPECT_TRUE(rotti[0].Nessuno());
  EXPECT_EQ(rotti[1].Byte()->Dati, "abcdef");  // offsets count from the start of the value
}

TEST(PstLtp, CodePage) {
  EXPECT_EQ(OPstHeap::CodePagesWindows(), 1252);
  EXPECT_EQ(OPstHeap::CodePage(0), 1252);
  // Zero, negative and unknown code pages all fall back to 1252 instead of failing.
  EXPECT_EQ(OPstHeap::CodePage(-5), 1252);
  EXPECT_EQ(OPstHeap::CodePage(1251), 1251);
  EXPECT_EQ(OPstHeap::CodePage(99999), 1252);
}

TEST(PstLtp, ContestoDiProprieta) {
  for (bool unicode : {true, false}) {
    PstProps p;
    p[0x0E07] = I32(17);
    p[0x0E1F] = Bool(true);
    p[0x0017] = I16(-1);
    p[0x0E06] = Tempo(86400);
    p[0x0037] = Testo("Oggetto");
    p[0x1000] = Testo(std::string(5000, 'x'));  // in a subnode
    // Each of these fits in the heap, but together they take 9000 bytes, more than one block can
    // hold.
    p[0x3701] = Binario(std::string(3000, 'b'));
    p[0x3702] = Binario(std::string(3000, 'c'));
    p[0x3703] = Binario(std::string(3000, 'd'));  // the heap takes a second block
    p[0x0FFF] = Binario("");
    // The low five bits tell the two kinds of reference apart: 5 << 16 has them at zero, so it is
    // a heap id in block 5, while 0x3FF ends in 1F and names a subnode.
    p[0x0E20] = PstValore{kI64, "", 5u << 16};  // an HID beyond the heap
    p[0x0E21] = PstValore{kBin, "", 0x3FFu};    // a subnode that does not exist
    PstOpzioni o;
    o.Unicode = unicode;
    UnNodo n(Pc(p, unicode), o);
    ASSERT_TRUE(n.N);
    EXPECT_GE(n.N->Blocchi().size(), 2u);
    auto m = OPstProprieta::Leggi(*n.N, std::nullopt);
    EXPECT_EQ(std::get<int32_t>(m.at(0x0E07).Valore.V), 17);
    EXPECT_EQ(m.at(0x0E07).Tipo, 0x0003);
    EXPECT_TRUE(std::get<bool>(m.at(0x0E1F).Valore.V));
    EXPECT_EQ(std::get<int16_t>(m.at(0x0017).Valore.V), -1);
    EXPECT_EQ(std::get<ODataOra>(m.at(0x0E06).Valore.V), ODataOra::DaUnixSecondi(86400));
    EXPECT_EQ(*m.at(0x0037).Valore.Testo(), "Oggetto");
    EXPECT_EQ(*m.at(0x1000).Valore.Testo(), std::string(5000, 'x'));
    EXPECT_EQ(m.at(0x3701).Valore.Byte()->Dati, std::string(3000, 'b'));
    EXPECT_EQ(m.at(0x3702).Valore.Byte()->Dati, std::string(3000, 'c'));
    // An empty value is still present, unlike the two unresolved references below, which drop only
    // their own property and leave the rest readable.
    EXPECT_EQ(m.at(0x0FFF).Valore.Byte()->Dati, "");
    EXPECT_FALSE(m.count(0x0E20));
    EXPECT_FALSE(m.count(0x0E21));
    EXPECT_EQ(Messaggio([&] { OPstTabella t(*n.N, std::nullopt); }), "non è una tabella");
  }
}

TEST(PstLtp, BthConLivelliDiIndice) {
  PstProps p;
  // 700 entries of 8 bytes (key, type, value) make 5600 bytes, more than the 3580 the format
  // allows in one heap item, so the leaves are split and need an index above them.
  for (uint16_t i = 0; i < 700; ++i) p[uint16_t(0x8000 + i)] = I32(i);
  UnNodo n(Pc(p));
  OPstHeap heap(*n.N);
  // The root item is the tree's header: a type byte, the key size, the value size, the number of
  // index levels and then the root's id.
  std::string intest = heap.Leggi(heap.Radice());
  EXPECT_EQ(intest[3], 1);  // one index level
  auto m = OPstProprieta::Leggi(*n.N, std::nullopt);
  ASSERT_EQ(m.size(), 700u);
  EXPECT_EQ(std::get<int32_t>(m.at(0x8000 + 699).Valore.V), 699);
}

TEST(PstLtp, HeapDanneggiati) {
  // An item named twice by a BTH index (here: itself).
  {
    PstHeapGen h(0xBC, 8176);
    // Added first, so this header becomes item 0x20 and the index record below becomes 0x40. The
    // header announces one index level rooted at 0x40, and that record's child is 0x40 again.
    h.Radice(h.Aggiungi(std::string("\xB5\x02\x06\x01", 4) + Le32(0x40)));
    h.Aggiungi(std::string("\x01\x00", 2) + Le32(0x40));
    PstNodoGen g;
    g.Blocchi = h.Blocchi();
    UnNodo n(g);
    EXPECT_EQ(Messaggio([&] { OPstProprieta::Leggi(*n.N, std::nullopt); }), "BTH ripetuto: file danneggiato");
    OPstHeap heap(*n.N);
    // A heap id holds the block in its upper 16 bits, the item number from bit 5 and zero in the
    // low five bits. So 0x21 is malformed, 0x10020 asks for block 1 of a one-block heap, and 0x60
    // asks for item 3 of two. 0x3F ends in 1F and is looked up as a subnode, and 0 means an empty
    // value.
    EXPECT_EQ(Messaggio([&] { heap.Leggi(0x21); }), "HID non valido: 21");
    EXPECT_EQ(Messaggio([&] { heap.Leggi(0x10020); }), "HID fuori dallo heap: 10020");
    EXPECT_EQ(Messaggio([&] { heap.Leggi(0x60); }), "HID fuori dallo heap: 60");
    EXPECT_EQ(Messaggio([&] { heap.LeggiHnid(0x3F); }), "sottonodo 3F non trovato");
    EXPECT_EQ(heap.Leggi(0), "");
    EXPECT_EQ(Messaggio([&] { heap.Bth(0x40); }), "BTH non valido");
  }
  // HID 0x20 in a heap without items.
  {
    PstHeapGen h(0xBC, 8176);
    h.Radice(0x20);
    PstNodoGen g;
    g.Blocchi = h.Blocchi();
    UnNodo n(g);
    OPstHeap heap(*n.N);
    EXPECT_EQ(Messaggio([&] { heap.Leggi(0x20); }), "HID fuori dallo heap: 20");
  }
  // Wrong signatures, a short block 0, an item that ends past its block, a page map past its block.
  struct Caso {
    std::string blocco;
    std::string atteso;
  };
  // A block starts with the page map's offset, the signature EC, the client type, the root id and
  // four fill bytes, 12 bytes in all. The third case has an item from 12 to 112 in a 20-byte
  // block; the fourth has offsets 16 then 12, so its item ends before it starts.
  const Caso casi[] = {
      {std::string("\x0C\x00\xEB\xBC", 4) + Le32(0x20) + Le32(0) + std::string(6, '\0'),
       "heap non valido: file danneggiato"},
      {std::string("\x0C\x00\xEC\xBC", 4) + Le32(0x20), "heap non valido: file danneggiato"},
      {std::string("\x0C\x00\xEC\xBC", 4) + Le32(0x20) + Le32(0) + std::string("\x01\x00\x00\x00\x0C\x00\x70\x00", 8),
       "heap danneggiato"},
      {std::string("\x0C\x00\xEC\xBC", 4) + Le32(0x20) + Le32(0) + std::string("\x01\x00\x00\x00\x10\x00\x0C\x00", 8),
       "heap danneggiato"},
  };
  for (const auto& c : casi) {
    PstNodoGen g;
    g.Blocchi = {c.blocco};
    UnNodo n(g);
    EXPECT_EQ(Messaggio([&] { OPstProprieta::Leggi(*n.N, std::nullopt); }), c.atteso);
  }
  PstNodoGen g;
  g.Blocchi = {std::string("\xF0\x00\xEC\xBC", 4) + Le32(0x20) + Le32(0)};
  UnNodo n(g);
  // The page map is announced at 240 in a 12-byte block. Construction is outside the check and
  // must succeed; the error is due only when an item is read.
  OPstHeap heap(*n.N);
  EXPECT_THROW(heap.Leggi(0x20), OPstException);
}

TEST(PstLtp, TabelleDiContesto) {
  std::vector<std::pair<uint32_t, PstProps>> righe;
  for (uint32_t i = 0; i < 40; ++i) {
    PstProps p;
    p[0x0037] = Testo("riga " + std::to_string(i));
    p[0x0E07] = I32(int32_t(i * 3));
    p[0x0E1F] = Bool(i % 2);
    if (i == 5) p[0x1000] = Testo(std::string(4000, 'g'));  // in a subnode
    // Row ids step by 32, so the low five bits, which hold the node type, stay 4.
    righe.push_back({0x200000u + i * 32 + 4, p});
  }
  const std::vector<uint32_t> colonne = {0x00370000u | kStr, 0x0E070003u, 0x0E1F000Bu, 0x10000000u | kStr};
  struct Caso {
    PstTcOpzioni opz;
    size_t blocchiRighe;  // 0: rows in the heap
  };
  PstTcOpzioni treBlocchi;
  treBlocchi.RigheNelSottonodo = true;
  // 40 rows at 14 per block fill blocks of 14, 14 and 12, hence the 3 expected below.
  treBlocchi.RighePerBlocco = 14;
  const Caso casi[] = {{{}, 0}, {treBlocchi, 3}};
  for (const auto& c : casi) {
    PstNodoGen g;
    uint32_t prossimo = 0x100;
    ScriviTc(g, colonne, righe, true, prossimo, c.opz);
    UnNodo n(g);
    OPstTabella t(*n.N, std::nullopt);
    ASSERT_EQ(t.Righe.size(), 40u);
    // Four columns were asked for; the writer adds two of its own.
    EXPECT_EQ(t.Colonne.size(), 6u);
    for (uint32_t i = 0; i < 40; ++i) {
      const auto& r = t.Righe[i];
      EXPECT_EQ(r.Id, int32_t(0x200000u + i * 32 + 4));
      EXPECT_EQ(*r.Valori.at(0x0037).Testo(), "riga " + std::to_string(i));
      EXPECT_EQ(std::get<int32_t>(r.Valori.at(0x0E07).V), int32_t(i * 3));
      EXPECT_EQ(std::get<bool>(r.Valori.at(0x0E1F).V), bool(i % 2));
      // A cell without a value is missing from the row's map, not stored as empty.
      EXPECT_EQ(r.Valori.count(0x1000), i == 5 ? 1u : 0u);
    }
    EXPECT_EQ(*t.Righe[5].Valori.at(0x1000).Testo(), std::string(4000, 'g'));
    if (c.blocchiRighe) {
      auto sotto = n.N->Sottonodi();
      size_t visti = 0;
      // The rows' subnode is recognised by its block count, as its id is not known here. Row 5's
      // long text is also in a subnode, but its 8000 bytes fit in one block, so exactly one
      // subnode matches.
      for (const auto& [nid, nodo] : sotto) visti += n.F->BlocchiDati(nodo.BidDati).size() == c.blocchiRighe;
      EXPECT_EQ(visti, 1u);
    }
  }
  // 12 columns announced, 10 present; a cleared existence bit hides non-zero bytes.
  {
    // Eight columns are listed here and the writer's two make ten; ColonneInPiu then raises only
    // the announced count to 12.
    std::vector<uint32_t> dieci;
    for (uint16_t i = 0; i < 8; ++i) dieci.push_back(uint32_t(0x6000 + i) << 16 | 0x0003);
    std::vector<std::pair<uint32_t, PstProps>> r1 = {{1, {{0x6000, I32(5)}, {0x6001, I32(6)}}}};
    PstNodoGen g;
    uint32_t prossimo = 0x100;
    PstTcOpzioni opz;
    opz.ColonneInPiu = 2;
    opz.BitSpento = 0x6001;
    ScriviTc(g, dieci, r1, true, prossimo, opz);
    UnNodo n(g);
    OPstTabella t(*n.N, std::nullopt);
    EXPECT_EQ(t.Colonne.size(), 10u);
    ASSERT_EQ(t.Righe.size(), 1u);
    EXPECT_EQ(std::get<int32_t>(t.Righe[0].Valori.at(0x6000).V), 5);
    // 0x6001 was written with the value 6 but its existence bit is off, so it must look the same
    // as 0x6002, which the row never had.
    EXPECT_FALSE(t.Righe[0].Valori.count(0x6001));
    EXPECT_FALSE(t.Righe[0].Valori.count(0x6002));
    EXPECT_EQ(Messaggio([&] { OPstProprieta::Leggi(*n.N, std::nullopt); }), "non è un contesto di proprietà");
  }
}
