// A long newsletter (the renderer gallery's, repeated to about ten pages) into page images and
// an A4 PDF, as "Salva come PDF…" makes it; beside it Debian's wkhtmltopdf on the same HTML.
// CPU time is the whole process's (pages are painted on several threads), and for wkhtmltopdf
// its child's, in the counter cpu_ms.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VelPercorsiProva.h"
#include "ui/main/VelPdfMail.h"

extern char** environ;

namespace {

void AppQt() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char nome[] = "bench_ui";
  static char* argv[] = {nome, nullptr};
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

vel::VelMessaggioVista Newsletter() {
  std::ifstream in(std::filesystem::path(VELMARIS_SOURCE_DIR) / "render/tests/data/galleria/newsletter.html");
  std::string una((std::istreambuf_iterator<char>(in)), {});
  vel::VelMessaggioVista v;
  v.Oggetto = "The Weekly Digest";
  v.Da = "Acme News <news@acme.example>";
  std::string html;
  for (int i = 0; i < 14; ++i) html += una;
  v.Html = html;
  return v;
}

void BM_NewsletterInPdf(benchmark::State& s) {
  AppQt();
  const auto v = Newsletter();
  size_t pagine = 0, byte = 0;
  for (auto _ : s) {
    std::string pdf;
    pagine = vel::ui::VelPdfMail::PdfDi(v, pdf).Png.size();
    byte = pdf.size();
    benchmark::DoNotOptimize(pdf);
  }
  s.counters["pagine"] = double(pagine);
  s.counters["byte"] = double(byte);
}
BENCHMARK(BM_NewsletterInPdf)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

// The same HTML through wkhtmltopdf (A4, quiet), the whole process each time.
void BM_NewsletterWkhtmltopdf(benchmark::State& s) {
  const auto cartella = std::filesystem::temp_directory_path() / ("velmaris-bench-wk-" + std::to_string(::getpid()));
  std::filesystem::create_directories(cartella);
  const auto html = cartella / "newsletter.html", pdf = cartella / "newsletter.pdf";
  // Remote addresses lose their host, so nothing is fetched or looked up (the reader fetches none
  // either); "cid:" pictures fail to load as they would for any converter, which only changes the
  // exit code.
  std::string testo = *Newsletter().Html;
  for (const std::string schema : {"https://", "http://"})
    for (size_t p = testo.find(schema); p != std::string::npos; p = testo.find(schema, p)) {
      size_t fine = testo.find_first_of("/\"') ", p + schema.size());
      testo.erase(p, (fine == std::string::npos ? testo.size() : fine) - p);
    }
  std::ofstream(html, std::ios::binary) << "<html><head><meta charset=\"utf-8\"></head><body>" << testo
                                        << "</body></html>";
  std::vector<std::string> a = {"wkhtmltopdf",
                                "-q",
                                "--page-size",
                                "A4",
                                "--load-error-handling",
                                "ignore",
                                "--load-media-error-handling",
                                "ignore",
                                html.string(),
                                pdf.string()};
  std::vector<char*> argv;
  for (auto& x : a) argv.push_back(x.data());
  argv.push_back(nullptr);
  double cpu = 0;
  for (auto _ : s) {
    pid_t pid = -1;
    int stato = -1;
    std::error_code ec;
    std::filesystem::remove(pdf, ec);
    struct rusage uso {};
    const bool finito = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 &&
                        ::wait4(pid, &stato, 0, &uso) == pid && WIFEXITED(stato) && WEXITSTATUS(stato) <= 1;
    cpu += (uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) * 1e3 + (uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e3;
    if (!finito || !std::filesystem::is_regular_file(pdf, ec) || std::filesystem::file_size(pdf, ec) == 0) {
      s.SkipWithError("wkhtmltopdf non riuscito (installato?)");
      break;
    }
  }
  std::error_code ec;
  s.counters["byte"] = double(std::filesystem::file_size(pdf, ec));
  s.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  std::filesystem::remove_all(cartella, ec);
}
BENCHMARK(BM_NewsletterWkhtmltopdf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
