#pragma once
// The renderer benchmarks' input: the HTML files of $VELMARIS_BENCH_CORPUS when set, else the
// renderer's gallery mails.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "VelPercorsiProva.h"
#include "core/OFile.h"

namespace vel::bench {

struct PostaHtml {
  std::string nome, html;
};

inline const std::vector<PostaHtml>& CorpusHtml() {
  namespace fs = std::filesystem;
  static const std::vector<PostaHtml> c = [] {
    std::vector<PostaHtml> r;
    fs::path cartella = std::getenv("VELMARIS_BENCH_CORPUS")
                            ? fs::path(std::getenv("VELMARIS_BENCH_CORPUS"))
                            : fs::path(VELMARIS_SOURCE_DIR) / "render/tests/data/galleria";
    std::vector<fs::path> file;
    for (const auto& e : fs::directory_iterator(cartella))
      if (e.path().extension() == ".html" || e.path().extension() == ".htm") file.push_back(e.path());
    std::sort(file.begin(), file.end());
    for (const auto& f : file) r.push_back({f.stem().string(), OFile::Leggi(f)});
    return r;
  }();
  return c;
}

}  // namespace vel::bench
