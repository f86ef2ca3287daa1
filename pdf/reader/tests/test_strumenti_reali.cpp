// Real files made by independent tools: page count and text against pdftotext.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "pdf/reader/OPdfLDocumento.h"
#include "pdf/reader/OPdfLTesto.h"
#include "pdf/reader/tests/Strumenti.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

struct Varianti : ::testing::Test {
  static inline std::unique_ptr<test::CartellaTemporanea> cartella;
  static fs::path dir;
  static fs::path base;
  static void SetUpTestSuite() {
    cartella = std::make_unique<test::CartellaTemporanea>();
    dir = cartella->Percorso();
    provapdf::Scrivi(dir / "t.ps", provapdf::PostScript(3, 30));
    base = dir / "gs.pdf";
    ASSERT_TRUE(provapdf::Esegui("ps2pdf " + (dir / "t.ps").string() + " " + base.string()));
  }
  static void TearDownTestSuite() { cartella.reset(); }
};
fs::path Varianti::dir;
fs::path Varianti::base;

std::string PdfToText(const fs::path& f, int pagina) {
  // Into a folder of its own: beside a system file it would be shared by every run at once.
  const test::CartellaTemporanea cartella;
  const fs::path out = cartella / "testo.txt";
  std::string p = std::to_string(pagina);
  if (!provapdf::Esegui("pdftotext -f " + p + " -l " + p + " " + f.string() + " " + out.string())) return {};
  return provapdf::Leggi(out);
}

}  // namespace

// Each variant is a real file of a tool that no one here wrote; the words of every page must
// agree with poppler's extraction to at least 95 %.
TEST_F(Varianti, PagineETestoComePoppler) {
  struct Caso {
    const char* nome;
    std::string comando;  // makes dir/<nome>.pdf from base
  };
  std::string b = base.string();
  auto out = [&](const char* n) { return (dir / (std::string(n) + ".pdf")).string(); };
  const Caso casi[] = {
      {"ghostscript", "cp " + b + " " + out("ghostscript")},
      {"cairo", "pdftocairo -pdf " + b + " " + out("cairo")},
      {"objstm", "qpdf --object-streams=generate " + b + " " + out("objstm")},
      {"rc4_40", "qpdf --allow-weak-crypto --encrypt '' owner 40 -- " + b + " " + out("rc4_40")},
      {"rc4_128", "qpdf --allow-weak-crypto --encrypt '' owner 128 --use-aes=n -- " + b + " " + out("rc4_128")},
      {"aes_128", "qpdf --encrypt '' owner 128 --use-aes=y -- " + b + " " + out("aes_128")},
      {"aes_256", "qpdf --encrypt '' owner 256 -- " + b + " " + out("aes_256")},
      {"aes_objstm", "qpdf --object-streams=generate --encrypt '' owner 256 -- " + b + " " + out("aes_objstm")},
      {"qdf", "qpdf --qdf --object-streams=disable " + b + " " + out("qdf")},
      {"linearised", "qpdf --linearize --object-streams=generate " + b + " " + out("linearised")},
      {"cairo_aes", "qpdf --encrypt '' owner 128 --use-aes=y -- " + out("cairo") + " " + out("cairo_aes")},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    ASSERT_TRUE(provapdf::Esegui(c.comando));
    OPdfLDocumento doc(provapdf::Leggi(out(c.nome)));
    auto pagine = doc.Pagine();
    ASSERT_EQ(pagine.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      std::string nostro = OPdfLTesto::Estrai(doc, pagine[static_cast<size_t>(i)]);
      std::string loro = PdfToText(out(c.nome), i + 1);
      ASSERT_FALSE(loro.empty());
      EXPECT_GE(provapdf::Sovrapposizione(loro, nostro), 0.95) << "page " << i + 1 << "\n" << nostro;
      EXPECT_GE(provapdf::Sovrapposizione(nostro, loro), 0.95) << "page " << i + 1;
    }
  }
}

TEST_F(Varianti, PasswordUtenteRifiutata) {
  fs::path f = dir / "user.pdf";
  ASSERT_TRUE(provapdf::Esegui("qpdf --encrypt secret owner 256 -- " + base.string() + " " + f.string()));
  try {
    OPdfLDocumento doc(provapdf::Leggi(f));
    FAIL() << "opened";
  } catch (const OPdfLException& e) {
    EXPECT_STREQ(e.what(), "PDF protetto da password");
  }
  fs::path g = dir / "user_rc4.pdf";
  ASSERT_TRUE(
      provapdf::Esegui("qpdf --allow-weak-crypto --encrypt secret owner 40 -- " + base.string() + " " + g.string()));
  EXPECT_THROW(OPdfLDocumento(provapdf::Leggi(g)), OPdfLException);
}

// A broken startxref offset and a file cut in half both open through the repair scan.
TEST_F(Varianti, Riparazione) {
  std::string dati = provapdf::Leggi(base);
  std::string rotto = dati;
  size_t p = rotto.rfind("startxref");
  ASSERT_NE(p, std::string::npos);
  rotto = rotto.substr(0, p) + "startxref\n999999\n%%EOF\n";
  {
    OPdfLDocumento doc(rotto);
    auto pagine = doc.Pagine();
    ASSERT_EQ(pagine.size(), 3u);
    EXPECT_NE(OPdfLTesto::Estrai(doc, pagine[0]).find("alpha"), std::string::npos);
  }
  // Truncated: cut off the cross-reference section and the trailer.
  size_t x = dati.rfind("xref");
  ASSERT_NE(x, std::string::npos);
  OPdfLDocumento doc(dati.substr(0, x));
  EXPECT_EQ(doc.Pagine().size(), 3u);
  EXPECT_TRUE(doc.PrimaPagina().has_value());
}

// A Type 3 font of ghostscript: text from the glyph names of its encoding, as poppler reads it.
TEST_F(Varianti, FontType3) {
  provapdf::Scrivi(
      dir / "t3.ps",
      "%!PS\n/T3 << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000]\n"
      "/Encoding 256 array dup 0 1 255 { /.notdef put dup } for pop dup 97 /a put dup 98 /b put dup 99 /c put "
      "dup 32 /space put\n/BuildChar { 1000 0 0 0 800 800 setcachedevice pop 100 100 600 600 rectfill } >> "
      "definefont pop\n/T3 findfont 20 scalefont setfont 72 700 moveto (abc cab bac) show showpage\n");
  fs::path f = dir / "t3.pdf";
  ASSERT_TRUE(provapdf::Esegui("ps2pdf " + (dir / "t3.ps").string() + " " + f.string()));
  OPdfLDocumento doc(provapdf::Leggi(f));
  EXPECT_EQ(OPdfLTesto::Estrai(doc, *doc.PrimaPagina()), "abc cab bac");
  EXPECT_GE(provapdf::Sovrapposizione(PdfToText(f, 1), OPdfLTesto::Estrai(doc, *doc.PrimaPagina())), 0.99);
}

// LibreOffice's export: embedded TrueType subsets in several styles, text as poppler reads it.
TEST_F(Varianti, LibreOffice) {
  fs::path f = provapdf::LibreOffice(dir);
  ASSERT_FALSE(f.empty());
  OPdfLDocumento doc(provapdf::Leggi(f));
  auto pagine = doc.Pagine();
  ASSERT_FALSE(pagine.empty());
  std::string nostro, loro;
  for (size_t i = 0; i < pagine.size(); ++i) {
    nostro += OPdfLTesto::Estrai(doc, pagine[i]) + "\n";
    loro += PdfToText(f, static_cast<int>(i) + 1);
  }
  EXPECT_GE(provapdf::Sovrapposizione(loro, nostro), 0.95) << nostro;
  EXPECT_GE(provapdf::Sovrapposizione(nostro, loro), 0.95) << nostro;
  EXPECT_NE(nostro.find("\u041a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430"), std::string::npos);
}

// Pages whose word breaks and symbols come from what a font says, not from the gaps: every space
// is followed by a TJ kern that takes part of it back, and a manual typeset by TeX whose bullets
// live in a Type 1 program's built-in encoding.
TEST_F(Varianti, SpaziKernETeX) {
  std::string righe;
  const char* frasi[] = {"Permission is granted to copy and distribute", "verbatim copies of this manual provided the",
                         "copyright notice and this permission notice", "are preserved on all copies of the work"};
  for (int r = 0; r < 4; ++r) {
    std::string tj = "[";
    std::string_view f = frasi[r];
    for (size_t a = 0, b; a < f.size(); a = b + 1) {
      b = std::min(f.find(' ', a), f.size());
      tj += "(" + std::string(f.substr(a, b - a)) + (b < f.size() ? " " : "") + ") " + std::to_string(40 + 15 * r) +
            ".5 ";
    }
    righe += "BT /F1 12 Tf 72 " + std::to_string(700 - 20 * r) + " Td " + tj + "] TJ ET\n";
  }
  fs::path kern = dir / "kern.pdf";
  provapdf::Scrivi(kern,
                   provapdf::Pagina(righe, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"));
  // Debian's documentation of libtasn1, made by pdfTeX; page 5 holds a list of bullets.
  const fs::path tex = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
  ASSERT_TRUE(fs::exists(tex)) << "libtasn1-doc is not installed";
  for (auto [f, pagina] : {std::pair{kern, 1}, std::pair{tex, 5}}) {
    SCOPED_TRACE(f.string());
    OPdfLDocumento doc(provapdf::Leggi(f));
    std::string nostro = OPdfLTesto::Estrai(doc, doc.Pagine().at(static_cast<size_t>(pagina - 1)));
    std::string loro = PdfToText(f, pagina);
    ASSERT_FALSE(loro.empty());
    EXPECT_GE(provapdf::Sovrapposizione(loro, nostro), 0.99) << nostro;
    EXPECT_GE(provapdf::Sovrapposizione(nostro, loro), 0.99) << nostro;
  }
}

namespace {

// Our words that are two of poppler's run together (a word break we missed), over every page.
int ParoleFuse(const fs::path& f) {
  OPdfLDocumento doc(provapdf::Leggi(f));
  const auto pagine = doc.Pagine();
  int fuse = 0;
  for (size_t i = 0; i < pagine.size(); ++i) {
    std::set<std::string> loro, coppie;
    std::istringstream righe(PdfToText(f, int(i) + 1));
    for (std::string riga; std::getline(righe, riga);) {
      std::istringstream is(riga);
      std::string prima, w;
      while (is >> w) {
        loro.insert(w);
        if (!prima.empty()) coppie.insert(prima + w);
        prima = w;
      }
    }
    std::istringstream nostro(OPdfLTesto::Estrai(doc, pagine[i]));
    for (std::string w; nostro >> w;)
      if (coppie.count(w) && !loro.count(w)) ++fuse;
  }
  return fuse;
}

}  // namespace

// Tightly justified TeX lines: word gaps well under a quarter em still break words, as poppler
// reads them.
TEST(TestoReale, NessunaParolaFusaNeiManualiTeX) {
  ASSERT_TRUE(fs::exists("/usr/share/doc/libtasn1-doc/libtasn1.pdf")) << "libtasn1-doc is not installed";
  for (const char* f :
       {"/usr/share/doc/libtasn1-doc/libtasn1.pdf", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"})
    if (fs::exists(f)) {
      EXPECT_EQ(ParoleFuse(f), 0) << f;
    }
}

// A line justified tight: word gaps of 0.20-0.23 em between kerned letters still break words, and
// poppler reads the same words.
TEST(TestoReale, GiustificazioneStretta) {
  test::CartellaTemporanea dir;
  const fs::path f = dir / "stretta.pdf";
  provapdf::Scrivi(f,
                   provapdf::Pagina("BT /F1 12 Tf 72 700 Td [(A) -230 (s) 20 (et) -205 (of) -215 (di) 15 (stinct) -200 "
                                    "(inherited) -222 (signatures)] TJ ET\n"
                                    "BT /F1 12 Tf 72 680 Td [(Permission) -210 (is) -210 (granted)] TJ ET\n",
                                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >>"));
  OPdfLDocumento doc(provapdf::Leggi(f));
  const std::string nostro = OPdfLTesto::Estrai(doc, doc.Pagine().at(0));
  EXPECT_EQ(nostro, "A set of distinct inherited signatures\nPermission is granted");
  EXPECT_GE(provapdf::Sovrapposizione(PdfToText(f, 1), nostro), 0.99) << PdfToText(f, 1);
}
