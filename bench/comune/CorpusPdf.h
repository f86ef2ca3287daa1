#pragma once
// The PDF benchmarks' input: the PDFs in $VELMARIS_BENCH_CORPUS, else a generated 20-page text
// document in two producers' versions (ghostscript and cairo).
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "pdf/reader/tests/Strumenti.h"

namespace vel::bench {

namespace fs = std::filesystem;

inline const std::vector<fs::path>& Corpus() {
  static std::vector<fs::path> files = [] {
    std::vector<fs::path> v;
    if (const char* c = std::getenv("VELMARIS_BENCH_CORPUS")) {
      for (auto& e : fs::directory_iterator(c))
        if (e.path().extension() == ".pdf") v.push_back(e.path());
    }
    if (v.empty()) {
      static const test::CartellaTemporanea cartella;
      const fs::path& d = cartella.Percorso();
      provapdf::Scrivi(d / "t.ps", provapdf::PostScript(20, 45));
      provapdf::Esegui("ps2pdf " + (d / "t.ps").string() + " " + (d / "gs.pdf").string());
      provapdf::Esegui("pdftocairo -pdf " + (d / "gs.pdf").string() + " " + (d / "cairo.pdf").string());
      for (const char* n : {"gs.pdf", "cairo.pdf"})
        if (fs::exists(d / n)) v.push_back(d / n);
    }
    return v;
  }();
  return files;
}

}  // namespace vel::bench
