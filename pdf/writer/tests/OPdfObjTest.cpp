/*
 * Checks the PDF object layer from single tokens up to a whole file. Objects are emitted into an
 * OPdfBuffer and compared as exact text, and streams are also inflated back to their input. The
 * OPdfWriter tests read numbers, offsets and trailer out of the built bytes, so a change of one
 * byte in the output format shows up here. References tie the two halves together: they print the
 * number that registration gives their target, so registration has to come before Emit.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdf/writer/OPdfException.h"
#include "pdf/writer/OPdfFmt.h"
#include "pdf/writer/OPdfObj.h"
#include "pdf/writer/OPdfWriter.h"

using namespace vel;

namespace {

std::string Testo(OPdfObj& o) {
  OPdfBuffer b;
  o.Emit(b);
  auto v = b.ToArray();
  return {v.begin(), v.end()};
}

std::string S(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// The bytes run 0, 7, 1, 8, 2 and so on and repeat after 13, which compresses well. Byte i does
// not depend on n, so a shorter result is a prefix of a longer one.
std::vector<uint8_t> Ripetuto(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7) % 13);
  return v;
}

}  // namespace

TEST(OPdfObj, ArrayEDizionari) {
  OPdfArr a;
  a.AddNum(1)
      .Add(std::make_shared<OPdfName>("X"))
      .Add(std::make_shared<OPdfStr>("t"))
      .Add(std::make_shared<OPdfRaw>("null"));
  EXPECT_EQ(Testo(a), "[1 /X (t) null]");
  OPdfArr vuoto;
  EXPECT_EQ(Testo(vuoto), "[]");

  OPdfDict d;
  EXPECT_EQ(Testo(d), "<<>>");
  d.SetName("Type", "Page").SetNum("Length", 5).SetNum("Count", 2);
  d.SetNum("Length", 7);  // replaced where it stands
  EXPECT_EQ(Testo(d), "<</Type /Page /Length 7 /Count 2>>");
  ASSERT_EQ(d.Keys.size(), 3u);
  d.Set("length", std::make_shared<OPdfNum>(1));  // keys compare by ordinal
  EXPECT_EQ(d.Keys.size(), 4u);
}

TEST(OPdfObj, RiferimentoNonRegistratoFermaIlBuild) {
  auto target = std::make_shared<OPdfDict>();
  OPdfRef r(target);
  try {
    Testo(r);
    // Reached when Emit did not throw; FAIL also leaves the test at once.
    FAIL();
  } catch (const OPdfException& e) {
    EXPECT_EQ(e.Tipo(), OPdfErrore::OperazioneNonValida);
    EXPECT_EQ(GenereDi(e), OGenereErrore::Imprevisto);  // a fault of the caller, not of the data
    EXPECT_STREQ(e.what(), "OPdfRef: oggetto non registrato nel writer");
  }
  auto root = std::make_shared<OPdfDict>();
  root->Set("Figlio", std::make_shared<OPdfRef>(target));
  OPdfWriter w;
  // Build does not register the targets of references by itself, so a target that is merely
  // referred to stops it.
  EXPECT_THROW(w.Build(root, nullptr), OPdfException);
  w.Register(target);
  // The same reference now prints, because it reads the target's number when emitted, not when
  // constructed.
  EXPECT_EQ(Testo(r), std::to_string(target->Number) + " 0 R");
  EXPECT_GT(target->Number, 0);
}

TEST(OPdfStream, CompressioneUnaVoltaSola) {
  OPdfStream s;
  const auto dati = Ripetuto(5000);
  s.SetData(dati);
  const std::string prima = Testo(s);
  // Emit compresses in place, so the compressed size can be read from Data only after the first
  // Testo.
  const size_t compressi = s.Data.size();
  EXPECT_LT(compressi, dati.size());
  EXPECT_EQ(OPdfStream::Inflate(s.Data), dati);
  EXPECT_EQ(Testo(s), prima);  // a second Emit neither compresses again nor changes /Length
  // rfind with position 0 matches at the start alone, which makes this a prefix test.
  EXPECT_EQ(prima.rfind("<</Filter /FlateDecode /Length " + std::to_string(compressi) + ">>\nstream\n", 0), 0u);
  EXPECT_EQ(prima.substr(prima.size() - 10), "\nendstream");
  // Filter and Length, each entered once despite the two emits.
  ASSERT_EQ(s.Dict.Keys.size(), 2u);
}

TEST(OPdfStream, DatiSenzaCompressioneEGiaCodificati) {
  OPdfStream piano;
  piano.Compress = false;
  piano.SetText("0 0 m\n");
  // Length counts the 6 bytes of data; the line break before endstream is not part of them.
  EXPECT_EQ(Testo(piano), "<</Length 6>>\nstream\n0 0 m\n\nendstream");

  OPdfStream vuoto;
  // Empty data gets no Filter although Compress was left at its default.
  EXPECT_EQ(Testo(vuoto), "<</Length 0>>\nstream\n\nendstream");

  OPdfStream codificato;
  codificato.SetEncodedData({1, 2, 3}, "DCTDecode");
  // Data that arrives encoded keeps the filter it names and is not deflated on top.
  EXPECT_EQ(Testo(codificato), "<</Filter /DCTDecode /Length 3>>\nstream\n\x01\x02\x03\nendstream");
  OPdfStream senzaFiltro;
  senzaFiltro.SetEncodedData({9}, "");
  EXPECT_EQ(Testo(senzaFiltro), "<</Length 1>>\nstream\n\x09\nendstream");

  // New data after an Emit is compressed again on the next one.
  OPdfStream s;
  s.SetData(Ripetuto(100));
  Testo(s);
  s.SetData(Ripetuto(300));
  Testo(s);
  EXPECT_EQ(OPdfStream::Inflate(s.Data), Ripetuto(300));
}

TEST(OPdfStream, InflateRifiutaDatiRottiOTroncati) {
  const auto buoni = OPdfStream::Deflate(Ripetuto(100000));
  EXPECT_EQ(buoni[0], 0x78);  // zlib header, 32 KiB window
  EXPECT_EQ(OPdfStream::Inflate(buoni), Ripetuto(100000));
  // Deflating nothing still gives a complete zlib stream; zero bytes of input, tried below, are an
  // error instead.
  EXPECT_EQ(OPdfStream::Inflate(OPdfStream::Deflate({})), std::vector<uint8_t>{});
  EXPECT_EQ(OPdfStream::InflatedLength(buoni), 100000u);
  // The second argument caps the output: 10 of the 100000 bytes come back, without an error.
  EXPECT_EQ(OPdfStream::Inflate(buoni, 10), std::vector<uint8_t>(Ripetuto(10)));

  auto corrotti = buoni;
  // The damage sits in the middle, so the header is accepted and the error has to come from the
  // body or its checksum.
  corrotti[buoni.size() / 2] ^= 0xFF;
  corrotti[buoni.size() / 2 + 1] ^= 0x55;
  std::vector<uint8_t> troncati(buoni.begin(), buoni.begin() + static_cast<long>(buoni.size() / 2));
  std::vector<uint8_t> testataRotta = buoni;
  // The low four bits name the method; zlib knows 8 for deflate, and 0x12 gives 2.
  testataRotta[0] = 0x12;
  for (const auto& dati : {corrotti, troncati, testataRotta, std::vector<uint8_t>{}}) {
    try {
      OPdfStream::Inflate(dati);
      ADD_FAILURE() << "nessun errore su " << dati.size() << " byte";
    } catch (const OPdfException& e) {
      EXPECT_EQ(e.Tipo(), OPdfErrore::Compressione);
      EXPECT_EQ(std::string(e.what()).rfind("OPdfStream: ", 0), 0u);
    }
  }
  // Trailing bytes after the stream end are ignored.
  auto coda = buoni;
  coda.push_back(0);
  EXPECT_EQ(OPdfStream::InflatedLength(coda), 100000u);
}

TEST(OPdfWriter, NumeraInOrdineDiRegistrazione) {
  OPdfWriter w;
  auto a = std::make_shared<OPdfNum>(1);
  auto b = std::make_shared<OPdfNum>(2);
  EXPECT_EQ(w.Register(a)->Number, 1);
  // Ref registers its target as Register does, and holds it weakly, hence the lock.
  EXPECT_EQ(w.Ref(b)->Target.lock()->Number, 2);
  EXPECT_EQ(w.Register(a)->Number, 1);  // a number is kept for good
  EXPECT_EQ(w.Objects.size(), 2u);
}

TEST(OPdfWriter, FileConLaSolaRadice) {
  OPdfWriter w;
  auto root = std::make_shared<OPdfDict>();
  root->SetName("Type", "Catalog");
  // The root was never registered by hand; Build gives it number 1.
  const std::string f = S(w.Build(root, nullptr));
  // The object starts at 15: 9 bytes of version line plus 6 of binary marker. It takes 8 + 19 + 7
  // = 34 bytes, so xref stands at 49, the value startxref must repeat.
  const std::string atteso_inizio =
      "%PDF-1.4\n\x25\xE2\xE3\xCF\xD3\n1 0 obj\n<</Type /Catalog>>\nendobj\nxref\n0 2\n"
      "0000000000 65535 f \n0000000015 00000 n \ntrailer\n<< /Size 2 /Root 1 0 R /ID [<";
  EXPECT_EQ(f.substr(0, atteso_inizio.size()), atteso_inizio);
  const size_t id = atteso_inizio.size();
  const std::string h = f.substr(id, 32);
  EXPECT_EQ(h.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // Both halves of the ID are the same 32 hex digits in a new file.
  EXPECT_EQ(f.substr(id + 32), "> <" + h + ">] >>\nstartxref\n49\n%%EOF\n");
  EXPECT_EQ(f.find("xref\n"), 49u);

  // A fresh identifier per file.
  OPdfWriter w2;
  auto root2 = std::make_shared<OPdfDict>();
  root2->SetName("Type", "Catalog");
  EXPECT_NE(S(w2.Build(root2, nullptr)).substr(id, 32), h);
}

TEST(OPdfWriter, LaTabellaPuntaAllInizioDiOgniOggetto) {
  OPdfWriter w;
  auto s = std::make_shared<OPdfStream>();
  s->SetData(Ripetuto(3000));
  w.Register(s);
  auto root = std::make_shared<OPdfDict>();
  root->Set("S", std::make_shared<OPdfRef>(s));
  auto info = std::make_shared<OPdfDict>();
  info->Set("Title", std::make_shared<OPdfStr>("x"));
  const std::string f = S(w.Build(root, info));
  // Size is one more than the three objects, since entry 0 of the table counts too.
  EXPECT_NE(f.find("/Size 4 /Root 2 0 R /Info 3 0 R /ID"), std::string::npos);
  const size_t sx = f.rfind("startxref\n");
  const size_t xref = std::stoul(f.substr(sx + 10));
  ASSERT_EQ(f.compare(xref, 5, "xref\n"), 0);
  // A table entry is exactly 20 bytes, line end included, so entry n lies 20 × (n - 1) bytes after
  // the first object's.
  const size_t voci = f.find("0000000000 65535 f \n", xref) + 20;
  for (int n = 1; n <= 3; ++n) {
    const std::string voce = f.substr(voci + 20 * size_t(n - 1), 20);
    ASSERT_EQ(voce.substr(10), " 00000 n \n");
    const size_t off = std::stoul(voce.substr(0, 10));
    EXPECT_EQ(f.compare(off, std::to_string(n).size() + 7, std::to_string(n) + " 0 obj\n"), 0) << n;
    EXPECT_EQ(w.Objects[size_t(n - 1)]->Offset, static_cast<int64_t>(off));
  }
}

TEST(OPdfWriter, IRiferimentiCicliciNonTrattengonoIlGrafo) {
  // Weak pointers watch the two objects without keeping them alive.
  std::weak_ptr<OPdfDict> padre, figlio;
  {
    // The writer must go out of scope as well, because its Objects list shares ownership of what
    // was registered.
    OPdfWriter w;
    auto p = std::make_shared<OPdfDict>();
    auto f = std::make_shared<OPdfDict>();
    p->Set("Kids", w.Ref(f));
    f->Set("Parent", w.Ref(p));
    padre = p;
    figlio = f;
    const std::string out = S(w.Build(p, nullptr));
    // The child was registered first and is 1; the parent keeps 2 even as the root.
    EXPECT_NE(out.find("<</Parent 2 0 R>>"), std::string::npos);
  }
  EXPECT_TRUE(padre.expired());
  EXPECT_TRUE(figlio.expired());
}
