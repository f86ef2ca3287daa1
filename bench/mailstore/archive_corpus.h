/*
 * Builds mail text and query statistics for benchmarks from fixed seeds, so that runs can be
 * compared. A generator object owns its vocabulary, a cumulative table of word odds and one random
 * engine; words make up texts, and texts make up messages. Each word drawn advances that engine,
 * so a message's text depends on the calls made before it as well as on its index.
 */
#pragma once
// Generated mail for the archive benchmarks: Zipf-distributed words over a synthetic vocabulary,
// or the .eml files of VELMARIS_BENCH_CORPUS when set.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/OFile.h"

namespace velbench {

inline std::vector<std::string> Vocabolario(size_t n) {
  static const char* sillabe[] = {"ra", "mo", "ti", "ve", "lu", "ca", "se",  "no",
                                  "pa", "di", "fe", "go", "be", "zu", "qui", "str"};
  std::vector<std::string> v;
  std::mt19937 rng(1);
  for (size_t i = 0; i < n; ++i) {
    std::string w;
    size_t k = 2 + rng() % 3;
    for (size_t j = 0; j < k; ++j) w += sillabe[rng() % 16];
    w += std::to_string(i % 97);
    v.push_back(w);
  }
  return v;
}

class Generatore {
 public:
  // `seme` changes only the draws: the vocabulary has its own fixed seed.
  explicit Generatore(uint32_t seme = 7) : rng_(seme), voc_(Vocabolario(20000)) {
    double somma = 0;
    for (size_t i = 0; i < voc_.size(); ++i) somma += 1.0 / double(i + 1);
    double acc = 0;
    for (size_t i = 0; i < voc_.size(); ++i) {
      // Rank i+1 weighs 1/(i+1). Over 20,000 words the weights sum to about 10.48, so the first
      // word takes about 9.5 % of draws and the second half that.
      acc += 1.0 / double(i + 1) / somma;
      cdf_.push_back(acc);
    }
  }
  const std::string& Parola() {
    double u = std::uniform_real_distribution<double>(0, 1)(rng_);
    size_t k = size_t(std::lower_bound(cdf_.begin(), cdf_.end(), u) - cdf_.begin());
    // Rounding can leave the last sum just under 1; a draw above it gives k == size, hence the
    // clamp.
    return voc_[std::min(k, voc_.size() - 1)];
  }
  const std::vector<std::string>& Voc() const { return voc_; }
  std::string Testo(int parole) {
    std::string t;
    // A break precedes words 12, 24 and so on, counted from 0: the 6-word subject stays on one
    // header line, while the 180-word body gets 15 lines.
    for (int i = 0; i < parole; ++i) t += (i ? (i % 12 == 0 ? ".\r\n" : " ") : "") + Parola();
    return t;
  }
  std::string Messaggio(int i) {
    std::string da = "Persona " + std::to_string(i % 300) + " <utente" + std::to_string(i % 300) + "@dominio" +
                     std::to_string(i % 40) + ".it>";
    return "From: " + da + "\r\nTo: destinatario" + std::to_string(i % 50) + "@esempio.it\r\nSubject: " + Testo(6) +
           "\r\nDate: Fri, 01 Mar 2024 10:00:00 +0100\r\nMessage-ID: <" + std::to_string(i) +
           "@bench>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + Testo(180) + "\r\n";
  }

 private:
  std::mt19937 rng_;
  std::vector<std::string> voc_;
  std::vector<double> cdf_;
};

// Messages from VELMARIS_BENCH_CORPUS (a folder of .eml files), at most n; empty when unset.
inline std::vector<std::string> CorpusEsterno(size_t n) {
  std::vector<std::string> v;
  const char* c = getenv("VELMARIS_BENCH_CORPUS");
  if (!c) return v;
  std::error_code ec;
  // An unreadable folder sets `ec`, which ends the walk with what was gathered so far.
  for (auto it = std::filesystem::recursive_directory_iterator(c, ec);
       !ec && it != std::filesystem::recursive_directory_iterator() && v.size() < n; it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".eml") continue;
    v.push_back(vel::OFile::Leggi(it->path()));
  }
  return v;
}

struct CartellaTemporanea {
  std::string p;
  CartellaTemporanea() {
    // mkdtemp overwrites the X's in place, so it needs a writable buffer.
    std::string t = (std::filesystem::temp_directory_path() / "velbench-XXXXXX").string();
    p = ::mkdtemp(t.data());
  }
  ~CartellaTemporanea() {
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
  }
};

// p50 and p99 of the query times `ms` (milliseconds) and the mean count of results.
inline void Percentili(benchmark::State& st, std::vector<double>& ms, int64_t risultati) {
  // Reorders the caller's vector.
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  st.counters["p50_ms"] = ms[ms.size() / 2];
  // With 200 times this is index 198, the second slowest.
  st.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  st.counters["risultati_medi"] = double(risultati) / double(ms.size());
}

}  // namespace velbench
