// The compose window's attachments: drops and the picker's items, chips, and thumbnails from
// small fixtures that show each edge (capital extensions, a tiny PDF, too big, too many pixels).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <fstream>

#include "core/VelWorker.h"
#include "core/tests/TestUtil.h"
#include "pdf/reader/tests/Strumenti.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/windows/ComposeWindow.h"

namespace vel::ui {
namespace {

using M = ComposeWindow::MiniaturaAllegato;

// Encodes a solid red picture in memory, as PNG or in the named format. The string carries raw
// bytes, zeros included, so callers can cut it short or pad it to make broken and oversized files.
std::string Png(int l, int a, const char* formato = "PNG") {
  QImage img(l, a, QImage::Format_RGB32);
  img.fill(Qt::red);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, formato);
  return b.toStdString();
}

void Scrivi(const std::filesystem::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// A valid 1-bit PNG of l×a pixels, all black: a few kilobytes that would decode to l×a×4 bytes.
std::string PngEnorme(uint32_t l, uint32_t a) {
  // PNG stores its integers with the high byte first: 20000 is 0x4E20 and comes out as 00 00 4E
  // 20.
  auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // In a PNG chunk the CRC covers the type and the data, while the length counts the data alone.
  // With either one wrong, a decoder could reject the file as corrupt before its dimensions
  // mattered.
  auto pezzo = [&](const std::string& tipo, const std::string& dati) {
    std::string c = tipo + dati;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.data()), uInt(c.size()));
    return be(uint32_t(dati.size())) + c + be(uint32_t(crc));
  };
  // After width and height come bit depth 1, greyscale, then the standard compression and filter
  // methods and no interlacing.
  std::string ihdr = be(l) + be(a) + std::string{1, 0, 0, 0, 0};
  z_stream z{};
  deflateInit(&z, 9);
  // One row is a filter byte plus eight pixels per byte, rounded up: 20000 pixels take 1 + 2500
  // bytes. All zeros means no filter and black pixels, so the same buffer serves every row.
  std::string riga(1 + (l + 7) / 8, '\0'), out;
  char buf[65536];
  for (uint32_t y = 0; y < a; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(riga.data());
    z.avail_in = uInt(riga.size());
    // Only the last row ends the stream, so the height must be at least 1 or the data would never
    // be finished.
    int flush = y + 1 == a ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled output buffer may mean zlib has more to give, so it is called again
    // until some room is left over.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return "\x89PNG\r\n\x1a\n" + pezzo("IHDR", ihdr) + pezzo("IDAT", out) + pezzo("IEND", "");
}

std::string PdfMinimo() {
  // A red square on a 200 by 200 page. The page being square is what makes its expected thumbnail
  // 300 by 300.
  std::string contenuto = "1 0 0 rg 10 10 100 100 re f";
  return provapdf::Costruisci(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
       "<< /Length " + std::to_string(contenuto.size()) + " >>\nstream\n" + contenuto + "\nendstream"});
}

// Per-test bench. It installs the shared environment before any window exists and clears it only
// after the window is gone, so tests don't inherit each other's worker.
struct Banco {
  Banco() {
    ComposeWindow::Ambiente a;
    a.Worker = &worker;
    ComposeWindow::ImpostaAmbiente(a);
  }
  ~Banco() {
    // The window goes first because its callback reads datiMail through this bench. The pointer is
    // already null if the window was deleted during the test.
    if (w) delete w.data();
    QApplication::processEvents();
    ComposeWindow::ImpostaAmbiente({});
  }
  ComposeWindow* Apri(VelBozza b = {}) {
    ComposeWindow::Motore m;
    // A pair that was never registered yields an empty string, not an error.
    m.DatiAllegato = [this](int32_t id, int32_t indice) { return datiMail[{id, indice}]; };
    w = new ComposeWindow(m, b);
    w->show();
    return w;
  }
  // Plays a whole drag by hand: enter, then drop, both delivered synchronously, so the mime data
  // on the stack outlives them. Without a target it goes to the body's viewport, the widget that
  // receives drag events in a scroll area.
  void Rilascia(const QList<QUrl>& u, QWidget* dove = nullptr) {
    QMimeData dati;
    dati.setUrls(u);
    QWidget* bersaglio = dove ? dove : w->Corpo()->viewport();
    QDragEnterEvent entra(QPoint(5, 5), Qt::CopyAction, &dati, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bersaglio, &entra);
    EXPECT_TRUE(entra.isAccepted());
    EXPECT_EQ(entra.dropAction(), Qt::CopyAction);
    QDropEvent cade(QPointF(5, 5), Qt::CopyAction, &dati, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bersaglio, &cade);
  }
  // Looks the chips up afresh on each call. Removing an attachment rebuilds them, so earlier
  // pointers must not be kept.
  std::vector<QWidget*> Chip() const {
    std::vector<QWidget*> v;
    for (auto* c : w->PannelloAllegati()->findChildren<QWidget*>("chip", Qt::FindDirectChildrenOnly)) v.push_back(c);
    return v;
  }
  // Runs the event loop until no thumbnail is loading, for at least 2000 × 5 ms, about ten
  // seconds, before giving up and returning false.
  bool Quieto() {
    for (int i = 0; i < 2000 && w->MiniatureInCorso() > 0; ++i) QTest::qWait(5);
    QApplication::processEvents();
    return w->MiniatureInCorso() == 0;
  }
  VelWorker worker{2};
  test::CartellaTemporanea dir;
  std::map<std::pair<int32_t, int32_t>, std::string> datiMail;
  QPointer<ComposeWindow> w;
};

QUrl File(const std::filesystem::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }

TEST(Allegati, CosaSiAggiunge) {
  Banco b;
  auto* w = b.Apri();
  Scrivi(b.dir / "a.txt", "a");
  // Differs from the first file only in case, so the test needs a case-sensitive file system.
  Scrivi(b.dir / "A.txt", "A");
  std::filesystem::create_directory(b.dir / "cartella");
  ::mkfifo((b.dir / "tubo").c_str(), 0600);
  EXPECT_FALSE(w->PannelloAllegati()->isVisible());
  // The same path twice in one drop, and again in the next one, must end up as a single entry.
  b.Rilascia({File(b.dir / "a.txt"), File(b.dir / "a.txt")});
  b.Rilascia({File(b.dir / "a.txt"), File(b.dir / "A.txt")}, w->CasellaA());
  b.Rilascia({QUrl("https://x.test/f.txt"), QUrl()}, w);
  b.Rilascia({File(b.dir / "cartella"), File(b.dir / "tubo")}, w->CasellaOggetto());
  EXPECT_EQ(w->Bozza().FileAllegati,
            (std::vector<std::string>{(b.dir / "a.txt").string(), (b.dir / "A.txt").string()}));
  // The message names the first refused path and counts the rest: the folder is named and the pipe
  // is the +1. The web address and empty URL of the previous drop are not in the count.
  EXPECT_EQ(w->TestoStato()->text().toStdString(),
            "Non allegato, non è un file: " + (b.dir / "cartella").string() + " (+1)");
  EXPECT_TRUE(w->Corpo()->toPlainText().isEmpty()) << "a drop on the body adds no text";
  ASSERT_EQ(b.Chip().size(), 2u);
  EXPECT_TRUE(w->PannelloAllegati()->isVisible());
  // Removing both hides the panel.
  for (int i = 0; i < 2; ++i) {
    // Always the first chip, fetched again, since the click replaces the whole row.
    QTest::mouseClick(b.Chip()[0]->findChild<QAbstractButton*>("togliAllegato"), Qt::LeftButton);
    QApplication::processEvents();
  }
  EXPECT_TRUE(b.Chip().empty());
  EXPECT_FALSE(w->PannelloAllegati()->isVisible());
  EXPECT_TRUE(w->Bozza().FileAllegati->empty());
}

TEST(Allegati, UnAllegatoAggiuntoFaChiedereAllaChiusura) {
  Banco b;
  QPointer<ComposeWindow> w = b.Apri();
  Scrivi(b.dir / "a.txt", "a");
  b.Rilascia({File(b.dir / "a.txt")});
  w->close();
  QApplication::processEvents();
  // The window must survive close() while the question is open; the QPointer would be null had it
  // been deleted.
  ASSERT_TRUE(w);
  VelDialogo* d = nullptr;
  for (int i = 0; i < 200 && !d; ++i) {
    for (auto* x : QApplication::topLevelWidgets())
      if (auto* y = dynamic_cast<VelDialogo*>(x); y && y->isVisible()) d = y;
    QTest::qWait(5);
  }
  ASSERT_NE(d, nullptr);
  d->close();
}

TEST(Allegati, Miniature) {
  Banco b;
  Scrivi(b.dir / "FOTO.PNG", Png(600, 400));
  Scrivi(b.dir / "foto.jpg", Png(100, 1000, "JPEG"));
  Scrivi(b.dir / "doc.pdf", PdfMinimo());
  // Sixty bytes keep the signature and the header with the dimensions, but not the complete pixel
  // data.
  Scrivi(b.dir / "rotto.png", Png(600, 400).substr(0, 60));
  Scrivi(b.dir / "rotto.pdf", PdfMinimo().substr(0, 40));
  // The picture at the front is small and valid; only the 30 MB of trailing zeros makes the file
  // too big.
  Scrivi(b.dir / "grande.png", Png(50, 50) + std::string(30 * 1024 * 1024, '\0'));
  Scrivi(b.dir / "enorme.png", PngEnorme(20000, 20000));
  // Keeps the fixture honest: with so small a file, the refusal must come from its 400 million
  // pixels, not from its size on disk.
  ASSERT_LT(std::filesystem::file_size(b.dir / "enorme.png"), 200u * 1024);
  Scrivi(b.dir / "testo.txt", "x");
  // The key matches the message id and index of the forwarded attachment below, whose bytes come
  // through the callback instead of from disk.
  b.datiMail[{5, 1}] = Png(300, 300);
  VelBozza d;
  d.FileAllegati = std::vector<std::string>{};
  for (const char* n : {"FOTO.PNG", "foto.jpg", "doc.pdf", "rotto.png", "rotto.pdf", "grande.png", "enorme.png",
                        "testo.txt", "manca.png"})
    d.FileAllegati->push_back((b.dir / n).string());
  d.AllegatiDaMessaggio = std::vector<VelAllegatoDaMessaggio>{{5, 1, std::string("inoltrata.png"), 2048}};
  auto* w = b.Apri(d);
  ASSERT_TRUE(b.Quieto());
  struct Atteso {
    const char* nome;
    // Width follows the aspect ratio: 600×400 gives 600 × 300 / 400 = 450, and 100×1000 gives 30.
    int larghezza;  // of the 300-high picture; 0: none
  } attesi[] = {
      {"FOTO.PNG", 450}, {"foto.jpg", 30},  {"doc.pdf", 300}, {"rotto.png", 0}, {"rotto.pdf", 0},
      {"grande.png", 0}, {"enorme.png", 0}, {"testo.txt", 0}, {"manca.png", 0}, {"inoltrata.png  ·  2 KB", 300}};
  auto chip = b.Chip();
  // Chips follow the draft's order, files first and the forwarded attachment last.
  ASSERT_EQ(chip.size(), std::size(attesi));
  for (size_t i = 0; i < chip.size(); ++i) {
    auto* nome = chip[i]->findChild<QLabel*>("nomeAllegato");
    EXPECT_EQ(nome->text().toStdString(), attesi[i].nome);
    auto* m = chip[i]->findChild<QLabel*>("miniatura");
    if (!attesi[i].larghezza) {
      // A refused or unreadable picture leaves no label at all, not an empty one.
      EXPECT_EQ(m, nullptr) << attesi[i].nome;
      continue;
    }
    ASSERT_NE(m, nullptr) << attesi[i].nome;
    QPixmap pm = m->pixmap();
    EXPECT_EQ(pm.height(), 300) << attesi[i].nome;
    EXPECT_EQ(pm.width(), attesi[i].larghezza) << attesi[i].nome;
    // Shown 150 high, before the name.
    EXPECT_EQ(int(pm.deviceIndependentSize().height()), 150);
    // Both positions are mapped to the chip, so the comparison holds even if the labels have
    // different parents.
    EXPECT_LT(m->mapTo(chip[i], QPoint()).x(), nome->mapTo(chip[i], QPoint()).x()) << attesi[i].nome;
  }
  EXPECT_EQ(w->Bozza().FileAllegati->size(), 9u) << "a missing file stays listed";
}

TEST(Allegati, MiniaturaTardivaSuUnChipRifatto) {
  Banco b;
  const std::string png = Png(800, 800);
  for (int i = 0; i < 20; ++i) Scrivi(b.dir / ("f" + std::to_string(i) + ".png"), png);
  auto* w = b.Apri();
  QList<QUrl> u;
  for (int i = 0; i < 20; ++i) u << File(b.dir / ("f" + std::to_string(i) + ".png"));
  b.Rilascia(u);
  // Every removal rebuilds the chips while the loads are still running.
  while (!b.Chip().empty()) {
    QTest::mouseClick(b.Chip()[0]->findChild<QAbstractButton*>("togliAllegato"), Qt::LeftButton);
    QApplication::processEvents();
  }
  // The count of running loads must fall to zero even though the chips that asked for them are
  // gone.
  ASSERT_TRUE(b.Quieto());
  EXPECT_TRUE(b.Chip().empty());
  // This search goes through all levels, so a late thumbnail attached anywhere in the panel would
  // be found.
  EXPECT_TRUE(w->PannelloAllegati()->findChildren<QLabel*>("miniatura").empty());
}

TEST(Allegati, MilleFile) {
  Banco b;
  auto* w = b.Apri();
  QList<QUrl> u;
  for (int i = 0; i < 1000; ++i) {
    auto p = b.dir / ("n" + std::to_string(i) + ".txt");
    Scrivi(p, "x");
    u << File(p);
  }
  b.Rilascia(u);
  EXPECT_EQ(b.Chip().size(), 1000u);
  // Checked without waiting: text files must not start a load at all.
  EXPECT_EQ(w->MiniatureInCorso(), 0);
}

TEST(Allegati, NomiDiImmaginiEPdf) {
  for (const char* n : {"a.png", "B.PNG", "c.Jpeg", "d.jfif", "e.webp", "f.gif", "g.bmp", "h.jpg"})
    EXPECT_TRUE(M::Immagine(n)) << n;
  // Only the last extension counts, and a bare "png" without a dot is not one.
  for (const char* n : {"a.pdf.txt", "png", "a.svg", "a.tiff", "a.pdf"}) EXPECT_FALSE(M::Immagine(n)) << n;
  EXPECT_TRUE(M::Pdf("X.PDF"));
  EXPECT_FALSE(M::Pdf("x.pdfx"));
  // WebP decodes when the image plugins are there.
  QImage img(40, 20, QImage::Format_RGB32);
  img.fill(Qt::blue);
  QByteArray webp;
  QBuffer buf(&webp);
  buf.open(QIODevice::WriteOnly);
  ASSERT_TRUE(img.save(&buf, "WEBP")) << "qt6-image-formats-plugins";
  auto r = M::Decodifica(webp.toStdString(), false);
  ASSERT_TRUE(r);
  // Small pictures are enlarged too: 40×20 scaled to 300 high becomes 600 wide.
  EXPECT_EQ(r->size(), QSize(600, 300));
}

}  // namespace
}  // namespace vel::ui
