// Files we write, checked by independent PDF tools: qpdf for the syntax and streams, mupdf for
// painting, poppler's pdfinfo, pdfimages and pdftotext for what a reader makes of pages, images
// and metadata.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/tests/TestUtil.h"
#include "pdf/writer/OPdfDoc.h"
#include "pdf/writer/OPdfException.h"
#include "pdf/writer/tests/ProvaPng.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// The exit code and printed text of a command; rc is -1 if it could not be started or did not exit
// normally.
struct Esito {
  int rc;
  std::string out;
};

// Runs the command through the shell with stderr merged into the output, so that a tool's
// complaints can be searched and shown. The pipe is read to its end before pclose collects the
// exit status.
Esito Esegui(const std::string& cmd) {
  Esito e{-1, {}};
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return e;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) e.out.append(buf, n);
  const int st = pclose(p);
  e.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return e;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> Leggi(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<uint8_t> Jpeg(const QImage& img) {
  QByteArray ba;
  QBuffer buf(&ba);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG", 85);
  return {ba.begin(), ba.end()};
}

// A netpbm file as written by pdfimages: P4 (1-bit rows as stored), P5 or P6 (8-bit samples).
struct Pnm {
  std::string Magia;
  int W = 0, H = 0;
  std::vector<uint8_t> Dati;
};

// Reads the header word by word and takes the rest of the file as samples. A missing file ends in
// an exception from stoi, since the width word is empty.
Pnm LeggiPnm(const fs::path& p) {
  const auto b = Leggi(p);
  Pnm r;
  size_t i = 0;
  // Returns the next header word, stepping over blanks and a comment that runs from # to the end
  // of its line.
  auto parola = [&] {
    std::string s;
    while (i < b.size() && std::isspace(b[i])) ++i;
    while (i < b.size() && b[i] == '#')
      while (i < b.size() && b[i++] != '\n') {
      }
    while (i < b.size() && std::isspace(b[i])) ++i;
    while (i < b.size() && !std::isspace(b[i])) s.push_back(char(b[i++]));
    return s;
  };
  r.Magia = parola();
  r.W = std::stoi(parola());
  r.H = std::stoi(parola());
  if (r.Magia != "P4") parola();  // maximum value
  // Exactly one blank separates header and samples. Skipping more would swallow samples whose
  // value happens to be that of a blank.
  ++i;
  r.Dati.assign(b.begin() + long(i), b.end());
  return r;
}

// Googletest builds a new fixture for each test, so every test writes into a folder of its own.
class StrumentiEsterni : public ::testing::Test {
 protected:
  // Skipping here keeps the test body from running at all. mutool is not in the list, because Qpdf
  // does without it when it is absent.
  void SetUp() override {
    for (const char* t : {"/usr/bin/qpdf", "/usr/bin/pdfinfo", "/usr/bin/pdfimages", "/usr/bin/pdftotext"})
      if (access(t, X_OK) != 0) GTEST_SKIP() << t << " manca";
  }

  std::string Scrivi(OPdfDoc& d, const std::string& nome) {
    const fs::path p = dir_ / nome;
    const auto& b = d.ToBytes();
    // The stream is a temporary and is flushed and closed at the end of this statement, before a
    // tool opens the file.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return p.string();
  }

  // Asks for both a zero exit code and qpdf's closing sentence.
  void Qpdf(const std::string& file) {
    const auto e = Esegui("qpdf --check '" + file + "'");
    EXPECT_EQ(e.rc, 0) << e.out;
    EXPECT_NE(e.out.find("No syntax or stream encoding errors found"), std::string::npos) << e.out;
    // A second, unrelated renderer paints every page without a complaint.
    if (access("/usr/bin/mutool", X_OK) == 0) {
      // The picture is thrown away and just the messages matter, so a low resolution is enough.
      const auto m = Esegui("mutool draw -r 20 -F pnm -o /dev/null '" + file + "'");
      EXPECT_EQ(m.rc, 0) << m.out;
      EXPECT_EQ(m.out.find("error"), std::string::npos) << m.out;
    }
  }

  // The rows of `pdfimages -list`, header lines left out, each split at blanks.
  std::vector<std::vector<std::string>> Elenco(const std::string& file) {
    const auto e = Esegui("pdfimages -list '" + file + "'");
    EXPECT_EQ(e.rc, 0) << e.out;
    std::vector<std::vector<std::string>> righe;
    std::istringstream in(e.out);
    std::string riga;
    int n = 0;
    while (std::getline(in, riga)) {
      // The first two lines are the column titles and a rule of dashes.
      if (n++ < 2) continue;
      std::istringstream r(riga);
      std::vector<std::string> campi;
      // Columns used by the tests: 1 image number, 2 type, 3 width, 4 height, 5 colour, 6
      // components, 7 bits per component, 8 encoding, 10 object number.
      for (std::string c; r >> c;) campi.push_back(c);
      if (!campi.empty()) righe.push_back(campi);
    }
    return righe;
  }

  test::CartellaTemporanea dir_;
};

// One PNG shape to try, with what pdfimages should report for it.
struct Tipo {
  int ct, depth;
  // Adds a tRNS chunk; Immagine honours it for palette images alone.
  bool trns = false;
  const char* colore;  // as pdfimages names the colour space
  int comp;
};

prova::Png Immagine(const Tipo& t, int w, int h) {
  prova::Png p;
  p.Width = w;
  p.Height = h;
  p.ColorType = t.ct;
  p.Depth = t.depth;
  p.IdatParts = 2;
  // Motivo sizes its result from width, height, colour type and depth, so these must be set
  // before. The seed differs from type to type, which gives each image its own noise.
  p.Rows = prova::Motivo(p, uint32_t(t.ct * 100 + t.depth));
  if (t.ct == 3) {
    // A full palette: at depth 2 it has 4 entries, so whatever index the pattern holds, 0 to 3,
    // has a colour.
    const int voci = 1 << t.depth;
    p.ConPlte = true;
    // Values wrap at 256: entry 100 is 188, 155, 45.
    for (int k = 0; k < voci; ++k) p.Plte.insert(p.Plte.end(), {uint8_t(k * 7), uint8_t(255 - k), uint8_t(k * 3 + 1)});
    if (t.trns) {
      p.ConTrns = true;
      // Covers just the first half of the palette, so that both listed alphas and the implied
      // opaque ones occur. At depth 8 these are 128 entries, from 0 to 254.
      for (int k = 0; k < voci / 2; ++k) p.Trns.push_back(uint8_t(k * 2));
    }
  }
  return p;
}

// Reads channel c of a pixel straight from the unfiltered rows, at its stored depth and without
// scaling.
int Campione(const prova::Png& p, int x, int y, int c) {
  const int ch = prova::Png::Channels(p.ColorType);
  const uint8_t* r = p.Rows.data() + size_t(y) * p.RowBytes();
  const size_t i = size_t(x) * ch + c;
  // PNG stores 16-bit samples with the high byte first.
  if (p.Depth == 16) return (r[2 * i] << 8) | r[2 * i + 1];
  if (p.Depth == 8) return r[i];
  const size_t bit = i * size_t(p.Depth);
  // Packed samples fill a byte from its high end. At depth 2, sample 5 starts at bit 10: byte 1,
  // shifted right by 8 - 2 - 2 = 4, masked with 3.
  return (r[bit / 8] >> (8 - p.Depth - bit % 8)) & ((1 << p.Depth) - 1);
}

// The 8-bit RGB colour a reader shows for a pixel (before any soft mask), and its alpha.
std::array<int, 4> Atteso(const prova::Png& p, int x, int y) {
  const int max = (1 << p.Depth) - 1;
  // Maps the full range of a depth onto 0 to 255: at depth 4, 7 becomes 119; at depth 16, 65535 /
  // 257 is 255.
  auto scala = [&](int v) { return p.Depth == 16 ? v / 257.0 : v * 255.0 / max; };
  switch (p.ColorType) {
    case 0: {
      const double g = scala(Campione(p, x, y, 0));
      return {int(g + .5), int(g + .5), int(g + .5), 255};
    }
    case 2:
      return {int(scala(Campione(p, x, y, 0)) + .5), int(scala(Campione(p, x, y, 1)) + .5),
              int(scala(Campione(p, x, y, 2)) + .5), 255};
    case 3: {
      const int k = Campione(p, x, y, 0);
      // A tRNS chunk may be shorter than the palette; indices past its end are opaque.
      const int a = size_t(k) < p.Trns.size() ? p.Trns[size_t(k)] : 255;
      return {p.Plte[size_t(3 * k)], p.Plte[size_t(3 * k + 1)], p.Plte[size_t(3 * k + 2)], a};
    }
    case 4: {
      // Taken unscaled, here and for type 6 below, which holds because the table of types has both
      // at 8 bits only.
      const int g = Campione(p, x, y, 0);
      return {g, g, g, Campione(p, x, y, 1)};
    }
    default: return {Campione(p, x, y, 0), Campione(p, x, y, 1), Campione(p, x, y, 2), Campione(p, x, y, 3)};
  }
}

}  // namespace

// Puts one image of each type into a single document, then compares the list of pdfimages and its
// extracted pixels with the source rows.
TEST_F(StrumentiEsterni, PngDiOgniTipoLettiComeLiScriviamo) {
  const std::vector<Tipo> tipi = {{0, 1, false, "gray", 1},  {0, 2, false, "gray", 1},  {0, 4, false, "gray", 1},
                                  {0, 8, false, "gray", 1},  {0, 16, false, "gray", 1}, {2, 8, false, "rgb", 3},
                                  {2, 16, false, "rgb", 3},  {3, 1, false, "index", 1}, {3, 2, false, "index", 1},
                                  {3, 4, false, "index", 1}, {3, 8, false, "index", 1}, {3, 8, true, "rgb", 3},
                                  {4, 8, false, "gray", 1},  {6, 8, false, "rgb", 3}};
  OPdfDoc d(210, 297);
  std::vector<prova::Png> png;
  auto& pag = d.AddPage();
  for (size_t i = 0; i < tipi.size(); ++i) {
    // Odd widths so rows of packed samples end inside a byte.
    png.push_back(Immagine(tipi[i], 7 + int(i) * 3, 5 + int(i)));
    // Ten images to a row; i / 10 is an integer division, so image 12 lands at 34, 30.
    pag.DrawImage(d.AddImage(png.back().Encode()), 10 + 12 * double(i % 10), 10 + 20 * double(i / 10), 10, 10);
  }
  const std::string file = Scrivi(d, "tipi.pdf");
  Qpdf(file);

  const auto righe = Elenco(file);
  // One row per image, plus one per soft mask right after it.
  std::vector<size_t> riga;  // the list row of each image
  // Soft masks have rows of their own, so image i is not simply row i.
  for (size_t r = 0, i = 0; r < righe.size() && i < tipi.size(); ++r)
    if (righe[r][2] == "image") riga.push_back(r), ++i;
  ASSERT_EQ(riga.size(), tipi.size());
  // Without a format option the images come out as PBM or PPM files, numbered as in the list.
  const auto e = Esegui("pdfimages '" + file + "' '" + (dir_ / "x").string() + "'");
  ASSERT_EQ(e.rc, 0) << e.out;

  for (size_t i = 0; i < tipi.size(); ++i) {
    const auto& t = tipi[i];
    const auto& p = png[i];
    const auto& c = righe[riga[i]];
    SCOPED_TRACE("tipo " + std::to_string(t.ct) + " a " + std::to_string(t.depth) + (t.trns ? " con tRNS" : ""));
    EXPECT_EQ(c[3], std::to_string(p.Width));
    EXPECT_EQ(c[4], std::to_string(p.Height));
    EXPECT_EQ(c[5], t.colore);
    EXPECT_EQ(c[6], std::to_string(t.comp));
    const bool alfa = t.ct == 4 || t.ct == 6 || t.trns;
    // A palette with tRNS is listed as 8-bit rgb with a mask, no longer as index.
    EXPECT_EQ(c[7], std::to_string(alfa ? 8 : t.depth));
    EXPECT_EQ(c[8], "image");
    const size_t num = size_t(std::stoi(c[1]));
    if (alfa) {
      // at throws if the list ends before the expected mask row.
      const auto& m = righe.at(riga[i] + 1);
      EXPECT_EQ(m[2], "smask");
      EXPECT_EQ(m[5], "gray");
      EXPECT_EQ(m[3], std::to_string(p.Width));
    }

    // The pixels as poppler decodes them: predictors, packing, palettes and masks all undone.
    char nome[32];
    // Only 1-bit images come out as PBM; grey of greater depth is a PPM with three equal samples
    // per pixel.
    std::snprintf(nome, sizeof nome, "x-%03zu.%s", num, t.depth == 1 ? "pbm" : "ppm");
    const auto img = LeggiPnm(dir_ / nome);
    ASSERT_EQ(img.W, p.Width);
    ASSERT_EQ(img.H, p.Height);
    int sbagliati = 0;
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) {
        const auto a = Atteso(p, x, y);
        // PBM rows fill whole bytes: a width of 28 takes 4, and pixel 9 is bit 6 of the second
        // byte.
        if (t.depth == 1) {
          // Stored bits; for grey turned round so that 1 is the dark sample, as PBM has it.
          const int bit = (img.Dati[size_t(y) * size_t((p.Width + 7) / 8) + size_t(x / 8)] >> (7 - x % 8)) & 1;
          sbagliati += bit != (t.ct == 0 ? 1 - Campione(p, x, y, 0) : Campione(p, x, y, 0));
          continue;
        }
        const uint8_t* px = &img.Dati[(size_t(y) * size_t(p.Width) + size_t(x)) * 3];
        // One step of difference is allowed, as a reader may round scaled samples differently.
        for (int k = 0; k < 3; ++k) sbagliati += std::abs(px[k] - a[size_t(k)]) > 1;
      }
    EXPECT_EQ(sbagliati, 0);
    if (alfa) {
      // The mask is the image after its owner, hence num + 1. It is grey, so the first of its
      // three samples is enough, and alpha must match exactly.
      std::snprintf(nome, sizeof nome, "x-%03zu.ppm", num + 1);
      const auto m = LeggiPnm(dir_ / nome);
      int diversi = 0;
      for (int y = 0; y < p.Height; ++y)
        for (int x = 0; x < p.Width; ++x)
          diversi += m.Dati[(size_t(y) * size_t(p.Width) + size_t(x)) * 3] != Atteso(p, x, y)[3];
      EXPECT_EQ(diversi, 0);
    }
  }
}

// The JPEG data must travel through the document unchanged, so that the extracted files equal the
// inputs byte for byte.
TEST_F(StrumentiEsterni, JpegIncorporatiBytePerByte) {
  QImage rgb(64, 40, QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) rgb.setPixel(x, y, qRgb(x * 4, 255 - y * 6, (x * y) % 256));
  const auto jr = Jpeg(rgb);
  // Another colour space and an upright format, so that swapped sides or a wrong colour count
  // would show.
  const auto jg = Jpeg(rgb.convertToFormat(QImage::Format_Grayscale8).scaled(30, 50));
  ASSERT_FALSE(jr.empty());
  OPdfDoc d(210, 297);
  auto a = d.AddImage(jr);
  auto b = d.AddImage(jg);
  d.AddPage().DrawImage(a, 10, 10, 64, 40);
  d.AddPage(100, 100).DrawImage(b, 0, 0, 30, 50);
  d.Pages[1]->DrawImage(a, 40, 40, 20, 20);  // drawn again: one image object
  const std::string file = Scrivi(d, "jpeg.pdf");
  Qpdf(file);

  const auto righe = Elenco(file);
  // One row for page 1 and two for page 2, where the grey image is drawn first.
  ASSERT_EQ(righe.size(), 3u);
  EXPECT_EQ(righe[0][5], "rgb");
  EXPECT_EQ(righe[0][8], "jpeg");
  EXPECT_EQ(righe[1][3], "30");
  EXPECT_EQ(righe[1][4], "50");
  EXPECT_EQ(righe[1][5], "gray");
  EXPECT_EQ(righe[2][10], righe[0][10]);  // same object on page 2

  // With -j a JPEG stream is saved as it stands instead of being decoded. Numbering starts again
  // at 000 in each run, so each page gets its own prefix.
  const auto e = Esegui("pdfimages -j -f 1 -l 1 '" + file + "' '" + (dir_ / "j").string() + "'");
  ASSERT_EQ(e.rc, 0) << e.out;
  EXPECT_EQ(Leggi(dir_ / "j-000.jpg"), jr);
  const auto e2 = Esegui("pdfimages -j -f 2 -l 2 '" + file + "' '" + (dir_ / "k").string() + "'");
  ASSERT_EQ(e2.rc, 0) << e2.out;
  EXPECT_EQ(Leggi(dir_ / "k-000.jpg"), jg);
}

TEST_F(StrumentiEsterni, PagineEInformazioni) {
  // Metadata and page sizes must read the same whether or not streams are compressed.
  for (bool comprimi : {true, false}) {
    OPdfDoc d(210, 297);
    d.Compress = comprimi;
    // The accented letter is given in UTF-8, and the parentheses are the delimiters of PDF
    // strings, so both encoding and escaping are put to the test.
    d.Title = "Riunione di luned\xc3\xac (ordine del giorno)";
    d.Author = "Anna Rossi";
    d.Subject = "Resoconto \xe2\x80\x94 marzo";
    d.Keywords = "verbale, progetto";
    d.AddPage().SetLineWidth(0.5);
    d.AddPage(100, 50).SetDrawColor({200, 10, 10});
    d.AddPage(215.9, 279.4);
    const std::string file = Scrivi(d, comprimi ? "pagine.pdf" : "pagine-piane.pdf");
    Qpdf(file);

    const auto info = Esegui("pdfinfo -f 1 -l 3 '" + file + "'");
    ASSERT_EQ(info.rc, 0) << info.out;
    // Sizes are given in millimetres and reported in points, × 72 / 25.4: 210 becomes 595.276 and
    // 215.9 becomes 612.
    for (const char* atteso :
         {"Pages:           3", "Page    1 size:  595.276 x 841.89 pts (A4)", "Page    2 size:  283.465 x 141.732 pts",
          "Page    3 size:  612 x 792 pts (letter)", "Title:           Riunione di luned\xc3\xac (ordine del giorno)",
          "Author:          Anna Rossi", "Subject:         Resoconto \xe2\x80\x94 marzo",
          "Keywords:        verbale, progetto", "Producer:        ONLIB_PDFN_NET_10 - Folvane", "PDF version:     1.4"})
      EXPECT_NE(info.out.find(atteso), std::string::npos) << atteso << "\n" << info.out;

    // The metadata comes back through the text extractor too; the pages hold no text.
    const auto testo = Esegui("pdftotext -htmlmeta '" + file + "' -");
    ASSERT_EQ(testo.rc, 0) << testo.out;
    EXPECT_NE(testo.out.find("<title>Riunione di luned\xc3\xac (ordine del giorno)</title>"), std::string::npos)
        << testo.out;
    EXPECT_NE(testo.out.find("content=\"Anna Rossi\""), std::string::npos) << testo.out;
    const auto solo = Esegui("pdftotext '" + file + "' -");
    EXPECT_EQ(solo.rc, 0);
    // Form feeds between pages and blanks may remain, nothing else.
    EXPECT_EQ(solo.out.find_first_not_of("\f\n "), std::string::npos) << solo.out;
  }
}

TEST_F(StrumentiEsterni, InputRottiNonEntranoNelFile) {
  prova::Png p;
  p.Width = 40;
  p.Height = 30;
  p.Rows = prova::Motivo(p);
  const auto png = p.Encode();
  // Two thirds of the file keep signature and header whole but break off inside the image data.
  const std::vector<uint8_t> troncato(png.begin(), png.begin() + long(png.size() * 2 / 3));
  // Start marker, an APP0 segment of length 4 and end marker: well-formed JPEG markers without a
  // frame header, so no size can be read.
  const std::vector<uint8_t> senzaSof = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9};
  OPdfDoc d(210, 297);
  auto buona = d.AddImage(png);
  // The failures fall between adding the good image and drawing it, so the document has to stay
  // usable after them.
  EXPECT_THROW(d.AddImage(troncato), OPdfException);
  EXPECT_THROW(d.AddImage(senzaSof), OPdfException);
  d.AddPage().DrawImage(buona, 0, 0, 40, 30);
  const std::string file = Scrivi(d, "rotti.pdf");
  Qpdf(file);
  const auto righe = Elenco(file);
  // The good image alone is listed; the rejected inputs left no object behind.
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0][3], "40");
}
