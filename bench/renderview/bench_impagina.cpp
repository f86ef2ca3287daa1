// Parse + style + layout time of realistic mails at 800 px with the real fonts (median and p99
// over repetitions). Input: the HTML files of $VELMARIS_BENCH_CORPUS when set, else the
// renderer's gallery mails.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <algorithm>
#include <string>
#include <vector>

#include "bench/comune/CorpusHtml.h"
#include "core/OBase64.h"
#include "render/OCss.h"
#include "render/OHtmlLayout.h"
#include "render/OHtmlParser.h"
#include "render/view/OMisuratoreQt.h"

namespace vel {
namespace {

using bench::PostaHtml;

const std::vector<PostaHtml>& Corpus() { return bench::CorpusHtml(); }

void Qt() {
  static int argc = 1;
  static char nome[] = "bench_render";
  static char* argv[] = {nome, nullptr};
  static QGuiApplication* app = [] {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

double P99(const std::vector<double>& v) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  return s.empty() ? 0 : s[std::min(s.size() - 1, static_cast<size_t>(0.99 * double(s.size())))];
}

void Impagina(benchmark::State& st, const PostaHtml* p) {
  Qt();
  vel::OMisuratoreQt m;
  for (auto _ : st) {
    m.Svuota();  // a new mail in the view starts with empty caches
    auto doc = vel::OHtmlParser::Analizza(p->html);
    auto base = std::make_shared<vel::OStile>();
    base->Display = vel::OTipoBox::Blocco;
    auto stili = vel::OCss::Calcola(doc, base, false);
    auto imp = vel::OHtmlLayout::Impagina(doc, stili, m, true, 800, 12);
    benchmark::DoNotOptimize(imp.Altezza);
  }
}

// A signature that is one picture carried inline: a 512 KB PNG of noise as a data URL of about
// 700 KB, parsed, styled and laid out as the signature preview does.
std::string FirmaConImmagine() {
  QImage img(420, 320, QImage::Format_ARGB32);
  auto* g = QRandomGenerator::global();
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, g->generate());
  QByteArray png;
  QBuffer b(&png);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "PNG");
  return "<p>Anna Rossi</p><p><img src=\"data:image/png;base64," +
         base64::Codifica(std::string_view(png.constData(), size_t(png.size()))) + "\"></p>";
}

void ImpaginaFirmaConImmagine(benchmark::State& st) {
  Qt();
  static const std::string html = FirmaConImmagine();
  vel::OMisuratoreQt m;
  for (auto _ : st) {
    m.Svuota();
    auto doc = vel::OHtmlParser::Analizza(html);
    auto base = std::make_shared<vel::OStile>();
    base->Display = vel::OTipoBox::Blocco;
    auto stili = vel::OCss::Calcola(doc, base, false);
    auto imp = vel::OHtmlLayout::Impagina(doc, stili, m, true, 800, 12);
    benchmark::DoNotOptimize(imp.Altezza);
  }
  st.counters["byte_html"] = double(html.size());
}
BENCHMARK(ImpaginaFirmaConImmagine)->Unit(benchmark::kMillisecond)->Iterations(3);

const bool registrati = [] {
  for (const auto& p : Corpus())
    benchmark::RegisterBenchmark(("Impagina800/" + p.nome).c_str(), Impagina, &p)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(20)
        ->ComputeStatistics("p99", P99)
        ->ReportAggregatesOnly(true);
  return true;
}();

}  // namespace
}  // namespace vel
