// Writing PDF pages as a message saved as PDF does: one page image per A4 page.
#include <benchmark/benchmark.h>

#include "pdf/writer/OPdfDoc.h"
#include "pdf/writer/tests/ProvaPng.h"

using namespace vel;

namespace {

// An A4 page image at 100 dpi: mostly white with lines of "text", as a rendered message is.
std::vector<uint8_t> PaginaPng(int colorType, uint32_t seme) {
  prova::Png p;
  p.Width = 827;
  p.Height = 1169;
  p.ColorType = colorType;
  p.FilterOf = 4;
  const size_t rb = p.RowBytes(), ch = size_t(prova::Png::Channels(colorType));
  p.Rows.assign(rb * size_t(p.Height), 255);
  uint32_t x = seme;
  for (int y = 60; y < p.Height - 60; ++y) {
    if ((y / 14) % 2) continue;
    for (size_t i = 80 * ch; i < rb - 80 * ch; ++i) {
      x = x * 1103515245u + 12345u;
      if ((x >> 28) < 5) p.Rows[size_t(y) * rb + i] = uint8_t(x >> 20);
    }
  }
  return p.Encode();
}

void Pagine(benchmark::State& st, int colorType) {
  std::vector<std::vector<uint8_t>> immagini;
  for (uint32_t i = 0; i < 8; ++i) immagini.push_back(PaginaPng(colorType, i + 1));
  size_t byte = 0;
  for (auto _ : st) {
    OPdfDoc d(OPdfPageSize::A4);
    for (const auto& png : immagini) d.AddPage().DrawImage(d.AddImage(png), 0, 0, 210, 297);
    byte += d.ToBytes().size();
    benchmark::DoNotOptimize(d.Bytes);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(immagini.size()));
  st.counters["pagine/s"] = benchmark::Counter(double(st.iterations() * immagini.size()), benchmark::Counter::kIsRate);
  st.SetBytesProcessed(int64_t(byte));
}

// RGB page images keep their compressed rows; RGBA ones are inflated, split and compressed again.
void BM_PagineA4Rgb(benchmark::State& st) { Pagine(st, 2); }
void BM_PagineA4Rgba(benchmark::State& st) { Pagine(st, 6); }

void BM_PagineDiSoloTesto(benchmark::State& st) {
  for (auto _ : st) {
    OPdfDoc d(OPdfPageSize::A4);
    for (int i = 0; i < 100; ++i) {
      auto& p = d.AddPage();
      for (int k = 0; k < 40; ++k) p.SetLineWidth(0.1 * k), p.SetFillColor({uint8_t(k), 0, 0});
    }
    benchmark::DoNotOptimize(d.ToBytes().data());
  }
  st.counters["pagine/s"] = benchmark::Counter(double(st.iterations() * 100), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_PagineA4Rgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagineA4Rgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagineDiSoloTesto)->Unit(benchmark::kMillisecond);
