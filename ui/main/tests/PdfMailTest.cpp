// A message as page images and a PDF, read back by poppler and qpdf.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

#include "VelPercorsiProva.h"
#include "core/tests/TestUtil.h"
#include "render/OCss.h"
#include "render/OHtmlLayout.h"
#include "render/OHtmlParser.h"
#include "render/view/OMisuratoreQt.h"
#include "render/view/OPittore.h"
#include "ui/main/VelPdfMail.h"

namespace vel::ui {
namespace {

// Checks how VelPdfMail turns a message into page images, a PDF and a file for printing. Mail
// builds the message most tests start from, and Immagine decodes the returned PNG strings so that
// sizes and colours can be read by pixel. The drawing test works one level lower: Impaginata lays
// out bare HTML, TuttoDipinto paints all of it as the reference, and PixelDiversi compares the
// result with Disegna. The PDF tests write the bytes to a temporary folder and run command-line
// tools on them through Esegui, so those tools must be installed.
QImage Immagine(const std::string& png) {
  QImage i;
  i.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
  return i;
}

// The standard output of a command (its exit status in `rc`).
std::string Esegui(const std::string& comando, int* rc = nullptr) {
  std::string out;
  FILE* f = ::popen((comando + " 2>&1").c_str(), "r");
  char b[4096];
  // Testing f first makes a failed popen skip the loop, which leaves empty text and a status of
  // -1.
  for (size_t n; f && (n = std::fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
  int s = f ? ::pclose(f) : -1;
  // This is the raw status from pclose, where an exit code of 1 reads as 256 on Linux, so callers
  // compare it with 0 only.
  if (rc) *rc = s;
  return out;
}

// Passing nullopt as html makes the plain text the body. Date, copies and attachments stay unset,
// so a test that needs them fills them in afterwards.
VelMessaggioVista Mail(std::optional<std::string> html, std::string testo = "") {
  VelMessaggioVista v;
  v.Id = 3;
  v.Oggetto = "Verbale della riunione";
  v.Da = "Anna Rossi <anna@prova.test>";
  v.A = "Bruno <bruno@prova.test>";
  v.Testo = std::move(testo);
  v.Html = std::move(html);
  return v;
}

TEST(PdfMail, NomeFile) {
  // Forbidden characters become one underscore each, and dots and spaces at the start are dropped,
  // which leaves "mail" when nothing else remains. The limit is 80 characters, not bytes: 79 x's
  // and an "è" make 81 bytes in UTF-8, yet the "è" is kept whole and only "yy" goes.
  const std::vector<std::pair<std::string, std::string>> casi = {
      {"Fattura: 3/2024", "Fattura_ 3_2024.pdf"},
      {"", "mail.pdf"},
      {"  ...  ", "mail.pdf"},
      {std::string(100, 'a'), std::string(80, 'a') + ".pdf"},
      {"a\"b*c<d>e?f\\g|h", "a_b_c_d_e_f_g_h.pdf"},
      {"../../etc/passwd", "_.._etc_passwd.pdf"},
      {"riga\tdue", "riga_due.pdf"},
      {std::string(79, 'x') + "è" + "yy", std::string(79, 'x') + "è.pdf"},
  };
  for (const auto& [oggetto, nome] : casi) EXPECT_EQ(VelPdfMail::NomeFile(oggetto), nome) << oggetto;
}

TEST(PdfMail, PaginaDellIntestazione) {
  auto v = Mail(std::nullopt, "1 < 2 & <b>non grassetto</b>");
  v.Oggetto = "Prezzi <offerta>";
  v.Allegati = {{"a.pdf", "application/pdf", 1, 0}, {"b.png", "image/png", 1, 1}};
  std::string h = VelPdfMail::Html(v);
  EXPECT_NE(h.find(">Prezzi &lt;offerta&gt;</div>"), std::string::npos);
  EXPECT_NE(h.find(">Da:</td><td>Anna Rossi &lt;anna@prova.test&gt;</td>"), std::string::npos);
  EXPECT_EQ(h.find(">Cc:</td>"), std::string::npos) << "no Cc row without copies";
  EXPECT_EQ(h.find(">Data:</td>"), std::string::npos) << "no date row without a date";
  EXPECT_NE(h.find(">Allegati:</td><td>a.pdf, b.png</td>"), std::string::npos);
  // A plain text body is escaped, so its tags show as typed, and pre-wrap keeps its line breaks.
  EXPECT_NE(h.find("white-space:pre-wrap;color:#000\">1 &lt; 2 &amp; &lt;b&gt;non grassetto&lt;/b&gt;</div>"),
            std::string::npos);
  // Testo is still set here, so this also shows that an HTML body takes precedence and follows the
  // heading block unescaped.
  v.Html = "<p>corpo <b>html</b></p>";
  EXPECT_TRUE(VelPdfMail::Html(v).ends_with("</table><hr></div><p>corpo <b>html</b></p>"));
}

TEST(PdfMail, Pagine) {
  // Widths are in pixels with both bounds included. Equal bounds pin the page to 1063; content
  // that widens it gets a range, such as 1796 to 1968 for the wide table (1150 and 1260 layout
  // units times 1.5625, truncated).
  struct Caso {
    const char* nome;
    VelMessaggioVista v;
    size_t pagine;
    int larghezzaMin, larghezzaMax;
  };
  const std::vector<Caso> casi = {
      {"vuota", Mail(std::nullopt), 1, 1063, 1063},
      {"stretta", Mail("<p>Ciao, ci vediamo lunedì.</p>"), 1, 1063, 1063},
      // About three and a half full slices of content.
      {"lunga", Mail("<div style=\"height:3450px;border-left:4px solid #333\"></div>"), 4, 1063, 1063},
      // Viewport lengths are of the page: two pages of content below the heading.
      {"alta due pagine", Mail("<div style=\"height:200vh;border-left:4px solid #333\"></div>"), 3, 1063, 1063},
      {"tabella larga", Mail("<table width=\"1200\" style=\"background:#ccc\"><tr><td>larga</td></tr></table>"), 1,
       int(1150 * 1.5625), int(1260 * 1.5625)},
      // A word too long to wrap runs past the page, which widens to keep it.
      {"parola lunga", Mail("<p>" + std::string(150, 'M') + "</p>"), 1, int(1500 * 1.5625), int(2400 * 1.5625)},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto p = VelPdfMail::PagineDi(c.v);
    ASSERT_EQ(p.Png.size(), c.pagine);
    EXPECT_FALSE(p.Tagliate);
    for (size_t i = 0; i < p.Png.size(); ++i) {
      QImage img = Immagine(p.Png[i]);
      EXPECT_GE(img.width(), c.larghezzaMin);
      EXPECT_LE(img.width(), c.larghezzaMax);
      EXPECT_LE(img.height(), 1595);
      // The last page ends wherever the content does, so the lower bound of 1276 pixels applies
      // only to the pages before it.
      if (i + 1 < p.Png.size()) {
        EXPECT_GE(img.height(), 1595 * 4 / 5) << "a full page, or cut in its bottom fifth";
      }
    }
  }
}

// A message laid out at a page width, as the pages are.
struct Impaginata {
  OHtmlDocumento Documento;
  // Optional because the styles can only be computed once the constructor has parsed the document.
  std::optional<OMappaStili> Stili;
  OMisuratoreQt Misuratore;
  OHtmlImpaginato Impaginato;
  Impaginata(const std::string& html, double larghezza) {
    Documento = OHtmlParser::Analizza(html);
    auto base = std::make_shared<OStile>();
    base->Display = OTipoBox::Blocco;
    base->DimensioneFont = 14;
    base->Colore = 0xFF000000;
    Stili.emplace(OCss::Calcola(Documento, base, false));
    Impaginato = OHtmlLayout::Impagina(Documento, *Stili, Misuratore, true, larghezza, 12);
  }
};

// Every item of the list painted over the slice, none skipped.
QImage TuttoDipinto(const OHtmlImpaginato& imp, OMisuratoreQt& m, double top, double w, double h, double scala) {
  // The small subtraction absorbs floating-point noise: a product of 1063.0000000001 gives 1063
  // pixels, where a bare ceil would give 1064 and the size would no longer match. The height is
  // kept at 1 or more because a QImage with no rows is null.
  QImage img(int(std::ceil(w * scala - 1e-9)), std::max(int(std::ceil(h * scala - 1e-9)), 1), QImage::Format_RGB32);
  // The resolution the pages carry.
  img.setDotsPerMeterX(int(std::lround(96 * scala / 0.0254)));
  // A scale of 1.5625 means 150 dots per inch, which is 5906 per metre after rounding.
  img.setDotsPerMeterY(int(std::lround(96 * scala / 0.0254)));
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.scale(scala, scala);
  // The clip must be set before the translation. Set afterwards, the same rectangle would select
  // the first h units of the layout whatever top is, and a slice further down would come out
  // blank.
  p.setClipRect(QRectF(0, 0, w, h));
  p.translate(0, -top);
  OPittore::Dipingi(p, &imp, m, w, std::max(imp.Altezza, 1.0));
  return img;
}

// How many pixels differ, or -1 when the sizes do.
int64_t PixelDiversi(const QImage& a, const QImage& b) {
  // The loops run over the size of a, so unequal sizes have to leave here before b is read outside
  // its bounds. The -1 also fails a comparison with 0.
  if (a.size() != b.size()) return -1;
  int64_t n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
  return n;
}

// Returns how many rows to keep: up to and including the lowest blank row in the bottom fifth, or
// the full height if there is none. With 1594 rows it looks from row 1593 up to row 1276; a lowest
// blank row at 1500 gives 1501.
int RighePiene(const QImage& img) {
  for (int i = img.height() - 1; i > 4 * img.height() / 5; --i) {
    bool bianca = true;
    for (int x = 0; x < img.width() && bianca; ++x) {
      QRgb c = img.pixel(x, i);
      // Near-white counts as blank: a channel at 246 passes and one at 245 does not. The first
      // darker pixel ends the row.
      bianca = qRed(c) >= 246 && qGreen(c) >= 246 && qBlue(c) >= 246;
    }
    if (bianca) return i + 1;
  }
  return img.height();
}

// Pages paint only the items that can reach them, and their cut is searched in their bottom
// fifth only: both must give exactly what painting the whole list gives.
TEST(PdfMail, SoloCioCheTocaLaPagina) {
  std::ifstream in(VELMARIS_SOURCE_DIR "/render/tests/data/galleria/newsletter.html");
  const std::string newsletter((std::istreambuf_iterator<char>(in)), {});
  // A file that can't be opened reads as an empty string, so this stops the test before it
  // compares blank layouts.
  ASSERT_FALSE(newsletter.empty());
  std::string ombre, testo;
  for (int i = 0; i < 8; ++i)
    ombre +=
        "<h1 style=\"font-size:64px;font-style:italic\">Giù àÀ Ågy " + std::to_string(i) +
        "</h1><p><img src=\"cid:assente\" width=\"300\" height=\"120\" alt=\"foto\" style=\"box-shadow:0 12px 30px "
        "rgba(0,0,0,.6);border:3px solid #336\"></p><hr><ul><li>uno</li><li>due</li></ul><p "
        "style=\"text-decoration:underline\">sotto</p>";
  for (int i = 0; i < 200; ++i) testo += "Riga " + std::to_string(i) + " del testo, con qualche parola in più.\n";
  const std::vector<std::pair<const char*, std::string>> casi = {
      {"newsletter", newsletter + newsletter + newsletter + newsletter + newsletter + newsletter},
      {"titoli, ombre e linee", ombre},
      {"testo semplice", "<div style=\"white-space:pre-wrap\">" + testo + "</div>"},
  };
  // The slice height is in layout units and keeps the proportions of a 1063 by 1594 pixel page; s
  // converts units to pixels.
  const double w = VelPdfMail::kLarghezzaMinima, fetta = w * 1594 / 1063, s = VelPdfMail::kScala;
  for (const auto& [nome, html] : casi) {
    SCOPED_TRACE(nome);
    Impaginata x(html, w);
    ASSERT_GT(x.Impaginato.Altezza, 2 * fetta);
    // Slices starting just below an item's box or ending just above it, where what it paints
    // outside the box (shadow rings, glyphs, pen widths) shows, besides arbitrary ones.
    std::vector<double> tops = {0.0, 301.7, 777.77, x.Impaginato.Altezza - fetta};
    std::set<OTipoDisegno> visti;
    // The insert comes last in the condition, so a type is marked as seen only by an item with
    // more than a full slice of layout above and below it. With a slice of 1000, an item at 1500
    // that is 40 high adds the tops 1541 and 499, and the second slice ends at 1499.
    for (const auto& d : x.Impaginato.Disegni)
      if (d->Y > fetta && d->Y + d->A + fetta < x.Impaginato.Altezza && visti.insert(d->Tipo).second)
        tops.insert(tops.end(), {d->Y + d->A + 1, d->Y - 1 - fetta});
    for (double top : tops) {
      SCOPED_TRACE(top);
      // Each slice gets its own measurer, so no state held in the one used for the layout, or for
      // another slice, can affect the comparison.
      OMisuratoreQt m;
      const QImage atteso = TuttoDipinto(x.Impaginato, m, top, w, fetta, s);
      EXPECT_EQ(PixelDiversi(VelPdfMail::Disegna(x.Impaginato, m, top, w, fetta, s), atteso), 0);
      // The cut is returned in layout units, so the row count is divided by the scale: 1501 rows
      // at 1.5625 give 960.64. With nothing to cut the expected value is fetta itself, because the
      // image height was rounded up and would not divide back exactly.
      EXPECT_DOUBLE_EQ(VelPdfMail::TaglioSuRigaBianca(x.Impaginato, m, top, w, fetta, s),
                       RighePiene(atteso) == atteso.height() ? fetta : RighePiene(atteso) / s);
    }
  }
}

// Pages come out in reading order, however many are made at once.
TEST(PdfMail, PagineInOrdine) {
  const std::vector<QRgb> colori = {0xFFCC0000, 0xFF00AA00, 0xFF0000CC, 0xFFAA8800, 0xFF008888, 0xFF880088};
  std::string html;
  // Each band is about a page high (1020 units at 1.5625 are 1593.75 pixels), so the offset caused
  // by the heading hardly changes from page to page. The padding matters for colours with leading
  // zeros: 0x0000CC would otherwise be written as "cc".
  for (QRgb c : colori)
    html += "<div style=\"height:1020px;background:#" +
            QString::number(c & 0xFFFFFF, 16).rightJustified(6, '0').toStdString() + "\"></div>";
  auto p = VelPdfMail::PagineDi(Mail(html));
  // The heading pushes the bands down, so the last one may spill onto an extra page.
  ASSERT_GE(p.Png.size(), colori.size());
  // The header block above is shorter than half a page: each page's middle shows its own colour.
  for (size_t i = 0; i < colori.size(); ++i) {
    QImage img = Immagine(p.Png[i]);
    EXPECT_EQ(img.pixel(img.width() / 2, img.height() / 2) & 0xFFFFFF, colori[i] & 0xFFFFFF) << i;
  }
}

// A picture of the mail on several pages, each painted by its own thread, shows on each.
TEST(PdfMail, ImmaginiSuPiuPagine) {
  QImage verde(40, 30, QImage::Format_RGB32);
  verde.fill(QColor(0, 160, 0));
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  ASSERT_TRUE(verde.save(&buf, "PNG"));
  auto v = Mail("");
  // The key is made from the identifier in angle brackets while the HTML refers to it as cid:logo,
  // so the picture is found only if both lead to the same key.
  v.Incorporate[VelMessaggioVista::ChiaveCid("<logo>")] = VelMessaggioVista::Byte(b.begin(), b.end());
  std::string html;
  // A block takes at least 1050 units against roughly 1020 for a page, so consecutive pictures
  // fall on different pages.
  for (int i = 0; i < 4; ++i)
    html += "<p><img src=\"cid:logo\" width=\"200\" height=\"150\"></p><div style=\"height:900px\"></div>";
  v.Html = html;
  auto p = VelPdfMail::PagineDi(v);
  ASSERT_GE(p.Png.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    QImage img = Immagine(p.Png[i]);
    // Every fourth pixel is sampled both ways. A whole picture covers about 312 by 234 pixels, or
    // some 4,500 samples, so the threshold of 1000 still holds when a page break cuts part of it
    // off.
    int verdi = 0;
    for (int y = 0; y < img.height(); y += 4)
      for (int x = 0; x < img.width(); x += 4) verdi += (img.pixel(x, y) & 0xFFFFFF) == 0x00A000;
    EXPECT_GT(verdi, 1000) << "page " << i;
  }
}

TEST(PdfMail, DuecentoPagineAlPiu) {
  std::string lunga;
  // With a limit of 200 pages this is 35 paragraphs a page on average. A higher limit or tighter
  // spacing would need more paragraphs here, or nothing would be cut.
  for (int i = 0; i < 7000; ++i) lunga += "<p>Riga " + std::to_string(i) + " di una mail senza fine.</p>";
  auto p = VelPdfMail::PagineDi(Mail(lunga));
  EXPECT_EQ(p.Png.size(), size_t(VelPdfMail::kMassimoPagine));
  EXPECT_TRUE(p.Tagliate);
}

TEST(PdfMail, IlPdfSiLegge) {
  test::CartellaTemporanea dir;
  auto v = Mail("<p>Ciao Bruno,</p><div style=\"height:2500px\"></div><p>fine.</p>");
  std::string pdf;
  auto pagine = VelPdfMail::PdfDi(v, pdf);
  ASSERT_EQ(pagine.Png.size(), 3u);
  const std::string f = (dir.Percorso() / "m.pdf").string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tools open it.
  std::ofstream(f, std::ios::binary) << pdf;
  int rc = 0;
  std::string check = Esegui("qpdf --check '" + f + "'", &rc);
  EXPECT_EQ(rc, 0) << check;
  std::string info = Esegui("pdfinfo '" + f + "'");
  EXPECT_NE(info.find("Title:           Verbale della riunione"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  // The sender appears on the page but must not be written into the document's properties.
  EXPECT_EQ(info.find("Author:"), std::string::npos) << info;
  std::string immagini = Esegui("pdfimages -list '" + f + "'");
  int righe = 0;
  // p stands on the line break before each row, starting after the dashed line under the column
  // titles. If that line is missing, find returns npos, the loop never runs and the row count
  // below fails.
  for (size_t p = immagini.find("\n", immagini.find("-----")); p != std::string::npos && p + 1 < immagini.size();
       p = immagini.find('\n', p + 1)) {
    std::string r = immagini.substr(p + 1, immagini.find('\n', p + 1) - p - 1);
    if (r.empty()) continue;
    ++righe;
    // The surrounding spaces stop 1063 from matching inside a longer number.
    EXPECT_NE(r.find(" 1063 "), std::string::npos) << r;
  }
  EXPECT_EQ(righe, 3) << immagini;

  // No page at all still makes a one-page file.
  const std::string vuoto = (dir.Percorso() / "vuoto.pdf").string();
  std::ofstream(vuoto, std::ios::binary) << VelPdfMail::Componi({}, "x");
  EXPECT_NE(Esegui("pdfinfo '" + vuoto + "'").find("Pages:           1"), std::string::npos);
  // Bytes that don't decode as an image must raise an error instead of producing a PDF.
  EXPECT_THROW(VelPdfMail::Componi({"non un png"}, "x"), std::exception);
}

TEST(PdfMail, CartellaPrivataPerLaStampa) {
  test::CartellaTemporanea dir;
  const char* prima = std::getenv("XDG_RUNTIME_DIR");
  // The value is copied because setenv may invalidate the pointer from getenv; after that, prima
  // only tells whether the variable was set.
  std::string salvato = prima ? prima : "";
  ::setenv("XDG_RUNTIME_DIR", dir.Percorso().c_str(), 1);
  std::string f = VelPdfMail::SalvaPerStampa("%PDF-1.4 prova", "Oggetto: 1/2");
  EXPECT_EQ(f, (dir.Percorso() / "velmaris" / "stampa" / "Oggetto_ 1_2.pdf").string());
  namespace fs = std::filesystem;
  // The comparison is exact, 0700 for the folder and 0600 for the file, so any right for group or
  // others fails it.
  EXPECT_EQ(fs::status(fs::path(f).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  VelPdfMail::SalvaPerStampa("%PDF-1.4 di nuovo", "Oggetto: 1/2");
  std::ifstream in(f);
  std::string letto((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(letto, "%PDF-1.4 di nuovo") << "the same name is replaced";
  VelPdfMail::PulisciStampa();
  EXPECT_FALSE(fs::exists(f));

  // A folder that is a link to somewhere else is refused.
  fs::remove_all(dir.Percorso() / "velmaris" / "stampa");
  fs::create_directories(dir.Percorso() / "altrove");
  fs::create_directory_symlink(dir.Percorso() / "altrove", dir.Percorso() / "velmaris" / "stampa");
  EXPECT_THROW(VelPdfMail::SalvaPerStampa("%PDF", "x"), std::exception);
  // Throwing is not enough: the refusal has to come before anything is written through the link.
  EXPECT_TRUE(fs::is_empty(dir.Percorso() / "altrove"));
  // The environment belongs to the whole process, so later tests would see the change. The checks
  // above are EXPECT and not ASSERT, since a failed ASSERT would return before this line.
  if (prima) ::setenv("XDG_RUNTIME_DIR", salvato.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

// The pages are pictures: read back by OCR, they still say who wrote what.
TEST(PdfMail, LettoDaUnOcr) {
  test::CartellaTemporanea dir;
  auto v = Mail("<p>La riunione di lunedì è spostata alle dieci.</p>");
  std::string pdf;
  VelPdfMail::PdfDi(v, pdf);
  const std::string f = (dir.Percorso() / "m.pdf").string();
  std::ofstream(f, std::ios::binary) << pdf;
  int rc = 0;
  // The last argument is a prefix: pdftoppm adds the page number and .png, and the loop below
  // collects the images by extension.
  Esegui("pdftoppm -r 150 -png '" + f + "' '" + (dir.Percorso() / "p").string() + "'", &rc);
  ASSERT_EQ(rc, 0);
  std::string testo;
  for (const auto& e : std::filesystem::directory_iterator(dir.Percorso()))
    if (e.path().extension() == ".png") testo += Esegui("tesseract '" + e.path().string() + "' - -l ita");
  for (const char* atteso : {"Verbale della riunione", "Anna Rossi", "spostata alle dieci"})
    EXPECT_NE(testo.find(atteso), std::string::npos) << atteso << " in:\n" << testo;
}

}  // namespace
}  // namespace vel::ui
