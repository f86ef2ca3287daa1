// Content interpreter, colours, images, forms, text showing and extraction, through a sink that
// records what it receives.
#include <gtest/gtest.h>

#include <cmath>

#include "pdf/reader/OPdfLDisegno.h"
#include "pdf/reader/OPdfLTesto.h"
#include "pdf/reader/tests/Strumenti.h"

using namespace vel;

namespace {

// Keeps what the interpreter sends, in order within each list. Glyphs add no event, so event
// strings describe only paths, clips, saved states and images. `coordinate` holds just the last
// path received, and fills, strokes and glyphs share the one colour list.
struct Registro : IOPdfLTela {
  std::vector<std::string> eventi;
  std::vector<OPdfLRgba> colori;
  std::vector<double> spessori;
  std::vector<OPdfLImmagine> immagini;
  std::vector<OPdfLMatrice> glifi;
  std::string testo;
  std::vector<double> coordinate;
  void Riempi(const OPdfLPercorso& p, bool eo, double r, double g, double b, double a) override {
    eventi.push_back(eo ? "fill*" : "fill");
    colori.push_back({r, g, b, a});
    coordinate = p.Coordinate;
  }
  void Ritaglia(const OPdfLPercorso& p, bool eo) override {
    eventi.push_back(eo ? "clip*" : "clip");
    coordinate = p.Coordinate;
  }
  void Salva() override { eventi.push_back("save"); }
  void Ripristina() override { eventi.push_back("restore"); }
  void Traccia(const OPdfLPercorso& p, double w, double r, double g, double b, double a) override {
    eventi.push_back("stroke");
    spessori.push_back(w);
    colori.push_back({r, g, b, a});
    coordinate = p.Coordinate;
  }
  void Immagine(const OPdfLImmagine& img, const OPdfLMatrice&) override {
    eventi.push_back("image");
    immagini.push_back(img);
  }
  void Glifo(const std::string& t, uint32_t, const OPdfLMatrice& m, const OPdfLCarattere&, double, double r, double g,
             double b, double a) override {
    testo += t;
    glifi.push_back(m);
    colori.push_back({r, g, b, a});
  }
};

// No Widths are given, so advances come from Helvetica's built-in metrics: `A` is 667 thousandths,
// or 6.67 at size 10. The positions expected below rest on this.
const std::string kFont = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

struct Pagina {
  std::unique_ptr<OPdfLDocumento> doc;
  Registro r;
  // Interprets the whole page on construction, so a case only has to look at `r` afterwards. Extra
  // objects are numbered from 5.
  Pagina(const std::string& contenuto, const std::string& risorse = kFont, const std::vector<std::string>& altri = {}) {
    doc = std::make_unique<OPdfLDocumento>(provapdf::Pagina(contenuto, risorse, altri));
    OPdfLDisegno d(*doc, r);
    d.Pagina(*doc->PrimaPagina());
  }
  std::string Eventi() const {
    // Each event is followed by a blank, the last one too, which is why the expected strings end
    // with one.
    std::string s;
    for (auto& e : r.eventi) s += e + " ";
    return s;
  }
};

std::string Testo(const std::string& contenuto) {
  OPdfLDocumento doc(provapdf::Pagina(contenuto, kFont));
  return OPdfLTesto::Estrai(doc, *doc.PrimaPagina());
}

}  // namespace

TEST(Disegno, OperatoriDiPercorso) {
  // A `Q` with nothing saved sends no restore. `W` only marks the clip: it is applied by the
  // operator that ends the path, and not at all if the path is empty. Runaway nesting ends the
  // interpretation quietly, keeping what was already painted.
  struct Caso {
    const char* contenuto;
    const char* eventi;
  } casi[] = {
      {"Q 0 0 m 1 1 l S", "stroke "},
      {"q 0 0 10 10 re W n Q", "save clip restore "},
      {"W n 0 0 m 5 5 l f*", "fill* "},
      {"0 0 m 1 0 l 1 1 l b*", "fill* stroke "},
      {"0 0 m 1 0 l B W* 0 0 m 2 2 l n", "fill stroke clip* "},
      {"0 0 m 1 1 l S [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[ 0 0 m 1 1 l S",
       "stroke "},
  };
  for (auto& c : casi) EXPECT_EQ(Pagina(c.contenuto).Eventi(), c.eventi) << c.contenuto;
  // With seven operands the first six form the matrix, so the scale is 2; with five the operator
  // is ignored.
  Pagina cm7("2 0 0 2 0 0 9 cm 1 1 m 2 2 l S");
  EXPECT_EQ(cm7.r.coordinate, (std::vector<double>{2, 2, 4, 4}));
  Pagina cm5("2 0 0 2 0 cm 1 1 m 2 2 l S");
  EXPECT_EQ(cm5.r.coordinate, (std::vector<double>{1, 1, 2, 2}));
  // A curve without a current point starts at the origin.
  Pagina curva("3 4 5 6 7 8 c S");
  EXPECT_EQ(curva.r.coordinate, (std::vector<double>{0, 0, 3, 4, 5, 6, 7, 8}));
  // Line widths have a floor of 0.1: a zero width is raised to it, and so is 1 x 0.05 under the
  // scaled matrix.
  Pagina w0("0 w 0 0 m 1 1 l S 1 w 0.05 0 0 0.05 0 0 cm 0 0 m 1 1 l S");
  EXPECT_EQ(w0.r.spessori, (std::vector<double>{0.1, 0.1}));
}

TEST(Disegno, LimiteDegliOperatori) {
  std::string c;
  c.reserve(2000002 * 2 + 40);
  // Operators that paint nothing count too: two million of them use up the allowance, so the
  // stroke after them never reaches the sink.
  for (int i = 0; i < 2000000; ++i) c += "n\n";
  c += "0 0 m 1 1 l S\n";
  EXPECT_EQ(Pagina(c).Eventi(), "");
}

TEST(Disegno, Colori) {
  // The indexed palette has two entries, red at 0 and green at 1. Icc4 and Icc0 are streams 5 and
  // 6, of which only the first states its number of components.
  const std::string cs =
      kFont +
      " /ColorSpace << /Ix [/Indexed /DeviceRGB 1 <FF000000FF00>] /Sep [/Separation /Spot /DeviceCMYK 0 R] "
      "/L [/Lab << >>] /Icc4 [/ICCBased 5 0 R] /Icc0 [/ICCBased 6 0 R] >> /ExtGState << /A << /ca 0.5 /CA 2 >> >>";
  const std::vector<std::string> altri = {provapdf::Flusso("/N 4", ""), provapdf::Flusso("", "")};
  // Operands left out count as 0, so `1 sc` in RGB is red. An index past the palette gives black,
  // while a negative one leaves the colour as it was. Separation tints become grey, 1 - 0.25 =
  // 0.75. An unknown space starts black and is judged by its operand count. Patterns paint a fixed
  // light grey, and Lab keeps only its lightness, 50 / 100.
  struct Caso {
    const char* contenuto;
    OPdfLRgba atteso;
  } casi[] = {
      {"0.5 0 0 rg 1 sc", {1, 0, 0, 1}},
      {"/Pattern cs /P1 scn", {0.85, 0.85, 0.85, 1}},
      {"/Ix cs 1 sc", {0, 1, 0, 1}},
      {"/Ix cs 2 sc", {0, 0, 0, 1}},
      {"/Ix cs 1 sc -1 sc", {0, 1, 0, 1}},
      {"/Ix cs", {1, 0, 0, 1}},
      {"/Sep cs", {0, 0, 0, 1}},
      {"/Sep cs 0.25 sc", {0.75, 0.75, 0.75, 1}},
      {"/Missing cs", {0, 0, 0, 1}},
      {"/Missing cs 0 1 0 sc", {0, 1, 0, 1}},
      {"1 0 0 0 k", {0, 1, 1, 1}},
      {"2 0 0 0 k", {0, 1, 1, 1}},
      {"/L cs 50 20 30 sc", {0.5, 0.5, 0.5, 1}},
      {"/Icc4 cs 0 0 0 0.5 sc", {0.5, 0.5, 0.5, 1}},
      {"/Icc0 cs 0.25 sc", {0.25, 0.25, 0.25, 1}},
      {"/A gs 1 0 0 rg", {1, 0, 0, 0.5}},
  };
  for (auto& c : casi) {
    Pagina p(std::string(c.contenuto) + " 0 0 m 1 1 l f", cs, altri);
    ASSERT_EQ(p.r.colori.size(), 1u) << c.contenuto;
    EXPECT_EQ(p.r.colori[0], c.atteso) << c.contenuto;
  }
  Pagina tratto("/A gs 0 0 1 RG 0 0 m 1 1 l S", cs, altri);
  EXPECT_EQ(tratto.r.colori[0], (OPdfLRgba{0, 0, 1, 1}));  // CA 2 is clamped when used
}

TEST(Disegno, ImmaginiEForme) {
  // The numbers follow the order of `altri`, whose first entry is object 5. Object 13 has no name
  // here since it serves only as a soft mask; inserting an entry would shift the references after
  // it.
  const std::string ris =
      kFont +
      " /XObject << /G 5 0 R /M 6 0 R /Rgb 7 0 R /Fm 8 0 R /Self 9 0 R /Big 10 0 R /Jpx 11 0 R /Sm 12 0 R /J 14 0 R >>";
  const std::vector<std::string> altri = {
      provapdf::Flusso("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]",
                       std::string("\x40", 1)),
      provapdf::Flusso("/Subtype /Image /Width 2 /Height 1 /ImageMask true", std::string("\x40", 1)),
      provapdf::Flusso("/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                       std::string(30, '\x7f')),
      provapdf::Flusso("/Subtype /Form /Matrix [2 0 0 2 0 0] /BBox [0 0 10 10]", "0 0 m 1 1 l S"),
      provapdf::Flusso("/Subtype /Form", "0 0 m 1 1 l S /Self Do"),
      provapdf::Flusso("/Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceGray", ""),
      provapdf::Flusso("/Subtype /Image /Width 1 /Height 1 /Filter /JPXDecode", "xx"),
      provapdf::Flusso("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16 /SMask 13 0 R",
                       std::string("\x80\x01\x40\x01", 4)),
      provapdf::Flusso("/Width 2 /Height 1 /BitsPerComponent 8", std::string("\x10\x20", 2)),
      provapdf::Flusso("/Subtype /Image /Width 5 /Height 7 /Filter /DCTDecode /SMask 13 0 R", "jpegbytes"),
  };
  Pagina g("/G Do", ris, altri);
  ASSERT_EQ(g.r.immagini.size(), 1u);
  // The top bits of 0x40 are 0 and 1, and Decode [1 0] inverts them, so the first pixel is white
  // and the second black.
  EXPECT_EQ(*g.r.immagini[0].Rgba, std::string("\xff\xff\xff\xff\x00\x00\x00\xff", 8));
  Pagina m("1 0 0 rg /M Do", ris, altri);
  // In a stencil mask 0 paints and 1 leaves the page alone: the first pixel is opaque in the fill
  // colour, the second has alpha 0.
  EXPECT_EQ(*m.r.immagini[0].Rgba, std::string("\xff\x00\x00\xff\xff\x00\x00\x00", 8));
  Pagina rgb("/Rgb Do", ris, altri);
  // A row takes 4 x 3 = 12 bytes, so 30 bytes fill two whole rows, and the height drops from the
  // declared 4 to 2.
  EXPECT_EQ(rgb.r.immagini[0].Altezza, 2);
  Pagina sm("/Sm Do", ris, altri);
  // Of each 16-bit sample only the high byte is kept, 0x80 and 0x40; the mask's bytes 0x10 and
  // 0x20 become the alpha.
  EXPECT_EQ(*sm.r.immagini[0].Rgba, std::string("\x80\x80\x80\x10\x40\x40\x40\x20", 8));
  Pagina j("/J Do", ris, altri);
  // JPEG data is handed to the sink still encoded, with its size taken from the dictionary.
  EXPECT_EQ(*j.r.immagini[0].Codificata, "jpegbytes");
  EXPECT_EQ(j.r.immagini[0].Larghezza, 5);
  // An image too large to hold and one that cannot be decoded are both skipped without an
  // exception.
  EXPECT_EQ(Pagina("/Big Do /Jpx Do", ris, altri).r.immagini.size(), 0u);
  Pagina f("/Fm Do", ris, altri);
  EXPECT_EQ(f.Eventi(), "save clip stroke restore ");
  // The last path is the stroke, and the form's matrix has doubled its end from (1, 1) to (2, 2).
  EXPECT_EQ(f.r.coordinate, (std::vector<double>{0, 0, 2, 2}));
  Pagina self("/Self Do", ris, altri);
  // A form that draws itself is cut off by a nesting limit, which here lets its stroke through
  // twelve times.
  EXPECT_EQ(std::count(self.r.eventi.begin(), self.r.eventi.end(), "stroke"), 12);
  Pagina in("BI /W 2 /H 1 /CS /G /BPC 8 /D [1 0] ID \x10\x20 EI 0 0 m 1 1 l S", ris, altri);
  ASSERT_EQ(in.r.immagini.size(), 1u);
  // Decode [1 0] inverts the samples: 255 - 16 = 0xEF and 255 - 32 = 0xDF. The stroke after `EI`
  // shows that reading resumes in the right place.
  EXPECT_EQ(*in.r.immagini[0].Rgba, std::string("\xef\xef\xef\xff\xdf\xdf\xdf\xff", 8));
  EXPECT_EQ(in.Eventi(), "image stroke ");
}

TEST(Disegno, MostraTesto) {
  Pagina senza("BT 10 10 Td (A) Tj ET");
  EXPECT_EQ(senza.r.testo, "");
  Pagina tj("BT /F1 10 Tf [(A) -1000 (B)] TJ ET BT /F1 10 Tf (AB) Tj ET");
  ASSERT_EQ(tj.r.glifi.size(), 4u);
  // A second `BT` starts again at the origin, so both B glyphs differ only by the adjustment:
  // -1000 thousandths at size 10 move the first one 10 to the right.
  EXPECT_NEAR(tj.r.glifi[1].E - tj.r.glifi[3].E, 10, 1e-9);
  Pagina tz("BT /F1 10 Tf 50 Tz (AB) Tj ET");
  EXPECT_NEAR(tz.r.glifi[1].E, 6.67 / 2, 1e-9);
  EXPECT_NEAR(tz.r.glifi[0].A, 5, 1e-9);
  // The space sends no glyph but still advances: A takes 6.67 + 1, the space 2.78 + 1 + 2, with
  // word spacing added for the space alone.
  Pagina sp("BT /F1 10 Tf 1 Tc 2 Tw (A B) Tj ET");
  EXPECT_EQ(sp.r.testo, "AB");
  EXPECT_NEAR(sp.r.glifi[1].E, 6.67 + 1 + 2.78 + 1 + 2, 1e-9);
  EXPECT_EQ(Pagina("BT /F1 10 Tf 3 Tr (AB) Tj ET").r.testo, "");
  // The mode is truncated, not rounded: 2.7 is 2, which still paints, whereas 3 is invisible.
  EXPECT_EQ(Pagina("BT /F1 10 Tf 2.7 Tr (AB) Tj ET").r.testo, "AB");
  // Selecting an unknown font shows nothing until a known one is set; the previous font does not
  // stay in force.
  EXPECT_EQ(Pagina("BT /F1 10 Tf (A) Tj /Nope 12 Tf (B) Tj /F1 12 Tf (C) Tj ET").r.testo, "AC");
  // The `"` operator moves to the next line before showing, so the glyph sits one leading of 20
  // below the origin.
  Pagina q("BT /F1 10 Tf 20 TL 2 1 (X) \" ET");
  EXPECT_NEAR(q.r.glifi[0].F, -20, 1e-9);
  Pagina tm("BT /F1 10 Tf Tm (AB) Tj ET");
  EXPECT_EQ(tm.r.glifi[0].E, tm.r.glifi[1].E);
  Pagina col("BT /F1 10 Tf 0 0 1 rg (A) Tj ET");
  EXPECT_EQ(col.r.colori[0], (OPdfLRgba{0, 0, 1, 1}));
}

TEST(Testo, Estrazione) {
  // Lines come out from top to bottom and words from left to right, whatever the drawing order. At
  // size 12 `a` advances 6.67, so a move of 9.64 leaves 2.97, about 0.247 em, and makes a space;
  // 9.27 leaves 2.6, about 0.217 em, and does not. A rise of 2 stays on its line, while 5 makes a
  // line of its own. Blank lines vanish, and repeated or outer spaces are dropped.
  struct Caso {
    const char* contenuto;
    const char* atteso;
  } casi[] = {
      {"0 0 m 1 1 l S", ""},
      {"BT /F1 12 Tf 10 700 Td (Hello) Tj 100 0 Td (World) Tj ET", "Hello World"},
      {"BT /F1 12 Tf 10 700 Td (Hel) Tj 18.55 0 Td (lo) Tj ET", "Hello"},
      {"BT /F1 12 Tf 10 700 Td (x) Tj 2 Ts (2) Tj ET", "x2"},
      {"BT /F1 12 Tf 10 700 Td (x) Tj 5 Ts (2) Tj ET", "2\nx"},
      {"BT /F1 12 Tf 200 700 Td (B) Tj -100 0 Td (A) Tj ET", "A B"},
      {"BT /F1 12 Tf 3 Tr 10 700 Td (hidden) Tj ET", ""},
      {"BT /F1 12 Tf 10 700 Td (a) Tj 9.64 0 Td (b) Tj ET", "a b"},  // a gap a little under a quarter em
      {"BT /F1 12 Tf 10 700 Td (a) Tj 9.27 0 Td (b) Tj ET", "ab"},   // a fifth of an em
      {"BT /F1 12 Tf 10 700 Td (a) Tj 8 0 Td (b) Tj ET", "ab"},
      {"BT /F1 12 Tf 10 700 Td (top) Tj 0 -20 Td (   ) Tj 0 -20 Td (low) Tj ET", "top\nlow"},
      {"BT /F1 12 Tf 10 700 Td (L1) Tj 300 0 Td (R1) Tj -300 -20 Td (L2) Tj 300 0 Td (R2) Tj ET", "L1 R1\nL2 R2"},
      {"BT /F1 12 Tf 10 700 Td (one  two) Tj ET", "one two"},
      // A shown space is a word break whatever the kern after it; without one the gap decides.
      {"BT /F1 12 Tf 10 700 Td [(Permission ) 60.5 (is )] TJ ET", "Permission is"},
      {"BT /F1 12 Tf 10 700 Td [(a ) 278 (b)] TJ ET", "a b"},
      {"BT /F1 12 Tf 10 700 Td [(a) 60.5 (b)] TJ ET", "ab"},
      {"BT /F1 12 Tf 10 700 Td [(a) -300 (b)] TJ ET", "a b"},
      {"BT /F1 12 Tf 10 700 Td ( a ) Tj 0 -20 Td ( ) Tj ET", "a"},
  };
  for (auto& c : casi) EXPECT_EQ(Testo(c.contenuto), c.atteso) << c.contenuto;
}
