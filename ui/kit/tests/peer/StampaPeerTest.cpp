// Printing through Qt's printer into a private CUPS server whose one queue keeps each job's file
// and options.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/VelWorker.h"
#include "core/tests/TestUtil.h"
#include "tests/peers/Peer.h"
#include "ui/kit/OPrint.h"

namespace vel::ui {
namespace {

// Runs a shell command and returns its output with the error output mixed in, so that a failed
// check can print both.
std::string Esegui(const std::string& comando) {
  std::string out;
  FILE* f = ::popen((comando + " 2>&1").c_str(), "r");
  char b[4096];
  for (size_t n; f && (n = std::fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
  if (f) ::pclose(f);
  return out;
}

QImage Pagina(int n) {
  QImage i(1063, 1595, QImage::Format_RGB32);
  i.fill(Qt::white);
  QPainter p(&i);
  // The band moves down 200 pixels per page, starting at 100, 300 and 500, so the pages differ.
  p.fillRect(100, 100 + 200 * n, 800, 120, QColor(30, 90, 200));
  return i;
}

// Waits up to 60 s for the print task. Job and settings are taken by value, so the caller can
// change and reuse its own.
OPrintResult Stampa(VelWorker& coda, OPrintJob job, OPrintSettings s) {
  auto t = OPrint::PrintAsync(coda, std::move(job), std::move(s));
  EXPECT_TRUE(t.Attendi(std::chrono::seconds(60)));
  return t.Risultato();
}

TEST(StampaCups, UnaMailArrivaComePdfConLeSueOpzioni) {
  prova::Peer cups("cups.sh", {"CUPS_PORT"});
  ASSERT_TRUE(cups.Pronto) << cups.Log();
  // Before the first use of the printing system in this process.
  ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(cups.Porta("CUPS_PORT"))).c_str(), 1);
  VelWorker coda{2};

  auto stampanti = OPrint::Printers();
  ASSERT_EQ(stampanti.size(), 1u);
  EXPECT_EQ(stampanti[0].Name, "prova");
  EXPECT_TRUE(stampanti[0].IsDefault);
  EXPECT_TRUE(stampanti[0].DuplexKnown && stampanti[0].Duplex);
  EXPECT_TRUE(stampanti[0].ColorKnown && stampanti[0].Color);

  OPrintJob job;
  job.Title = "Verbale della riunione";
  job.Pages = {Pagina(0), Pagina(1), Pagina(2)};
  OPrintSettings s;
  s.Printer = "prova";
  s.Copies = 2;
  // Two of the three pages are chosen. The result counts these 2 pages and does not multiply them
  // by the 2 copies.
  s.Pages = "1-2";
  s.Duplex = true;
  OPrintResult r = Stampa(coda, job, s);
  ASSERT_TRUE(r.Ok) << r.Message;
  EXPECT_EQ(r.Pages, 2);

  namespace fs = std::filesystem;
  const fs::path uscita = fs::path(cups.Cartella()) / "cups" / "out";
  fs::path pdf, opzioni;
  // Polls for up to about 15 s until both the PDF and the options file are there and not empty.
  for (int i = 0; i < 300 && (pdf.empty() || opzioni.empty()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::error_code ec;
    // The error code keeps a folder that does not exist yet from throwing; the next round tries
    // again.
    for (fs::directory_iterator it(uscita, ec), fine; !ec && it != fine; it.increment(ec)) {
      if (it->path().extension() == ".pdf" && fs::file_size(it->path(), ec) > 0) pdf = it->path();
      if (it->path().extension() == ".opzioni" && fs::file_size(it->path(), ec) > 0) opzioni = it->path();
    }
  }
  ASSERT_FALSE(pdf.empty()) << Esegui("tail -20 '" + cups.Cartella() + "/cups/log/error_log'");
  // The backend copies the file while the test reads the folder: wait for the PDF's last line.
  auto intero = [&] {
    const std::string d = test::LeggiFile(pdf);
    // The end mark is searched only in the last 32 bytes, and the size test keeps the subtraction
    // from wrapping around on a short file.
    return d.size() > 32 && d.find("%%EOF", d.size() - 32) != std::string::npos;
  };
  for (int i = 0; i < 200 && !intero(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(intero()) << test::LeggiFile(pdf).size();
  const std::string info = Esegui("pdfinfo '" + pdf.string() + "'");
  // The PDF holds the chosen pages once; the copies travel as a print option, checked below.
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  const std::string o = Esegui("cat '" + opzioni.string() + "'");
  EXPECT_EQ(o.substr(0, 2), "2\n") << "the copies: " << o;
  EXPECT_NE(o.find("Collate"), std::string::npos) << o;
  EXPECT_NE(o.find("sides=two-sided-long-edge"), std::string::npos) << o;

  // What cannot be printed says why.
  s.Printer = "nessuna";
  EXPECT_EQ(Stampa(coda, job, s).Message, "The printer «nessuna» cannot be opened (not installed).");
  s.Printer = "prova";
  // The missing pages are reported although the range "1-2" would not fit an empty job either.
  EXPECT_EQ(Stampa(coda, OPrintJob{}, s).Message, "There are no pages to print.");
  // The job has pages 1 to 3, so 4 is out of range.
  s.Pages = "4";
  EXPECT_EQ(Stampa(coda, job, s).Message, "Pages not valid: 4");
  // A blank name counts as no printer, and this is reported before the page range, which is still
  // the wrong "4".
  s.Printer = " ";
  EXPECT_EQ(Stampa(coda, job, s).Message, "No printer chosen.");
}

}  // namespace
}  // namespace vel::ui
