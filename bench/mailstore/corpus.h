#pragma once
// A reusable corpus of Internet messages for benchmarks: read from the folder named by
// VELMARIS_BENCH_CORPUS (every .eml file below it) or generated, deterministically, by the
// real-looking generator every benchmark shares.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/comune/ArchivioReale.h"
#include "core/OFile.h"

namespace vel::benchcorpus {

struct Corpus {
  std::vector<std::string> Messaggi;
  size_t Byte = 0;
};

// The messages come from the one real-looking generator (bench/comune/ArchivioReale.h: sizes with
// a long tail, real word frequencies, attachments, charsets, threads); this adds the corpus shapes
// and a plain random source for benchmarks that damage or cut messages.
class Generatore {
 public:
  explicit Generatore(uint64_t seme) : reale_(seme), caso_(seme, 0x636f72) {}

  uint32_t Numero(uint32_t n) { return caso_.Numero(n); }  // 0 .. n-1
  std::string Messaggio(int i) const { return reale_.Messaggio(i); }

 private:
  bench::reale::Generatore reale_;
  bench::reale::Casuale caso_;
};

inline Corpus Genera(size_t n = 10000, uint64_t seme = 42) {
  Corpus c;
  Generatore g(seme);
  c.Messaggi.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Exactly sized: a message grown by appends keeps spare capacity that would count as memory.
    std::string m = g.Messaggio(int(i));
    c.Messaggi.emplace_back(m.data(), m.size());
    c.Byte += c.Messaggi.back().size();
  }
  return c;
}

// The folder of VELMARIS_BENCH_CORPUS when set, else a generated corpus of `n` messages.
inline Corpus Carica(size_t n = 10000) {
  if (const char* dir = std::getenv("VELMARIS_BENCH_CORPUS"); dir && *dir) {
    Corpus c;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file() || e.path().extension() != ".eml") continue;
      c.Messaggi.push_back(OFile::Leggi(e.path()));
      c.Byte += c.Messaggi.back().size();
    }
    if (!c.Messaggi.empty()) return c;
  }
  return Genera(n);
}

// The messages of Carica(n) a batch at a time, so that a run over 100,000 messages (3.7 GB of
// generated mail) holds only one batch: the memory measured is then the work's, not the corpus's.
class Lotti {
 public:
  explicit Lotti(size_t n, uint64_t seme = 42) : g_(seme), n_(n) {
    if (const char* dir = std::getenv("VELMARIS_BENCH_CORPUS"); dir && *dir) {
      esterno_ = Carica(n).Messaggi;
      n_ = std::min(n_, esterno_.size());
    }
  }
  // The next batch of at most `quanti` messages in `lotto`; false when none is left.
  bool Prossimo(std::vector<std::string>& lotto, size_t quanti = 1000) {
    lotto.clear();
    for (; fatti_ < n_ && lotto.size() < quanti; ++fatti_) {
      if (!esterno_.empty()) {
        lotto.push_back(esterno_[fatti_]);
        continue;
      }
      std::string m = g_.Messaggio(int(fatti_));
      lotto.emplace_back(m.data(), m.size());
    }
    return !lotto.empty();
  }
  size_t Totale() const { return n_; }

 private:
  Generatore g_;
  size_t n_, fatti_ = 0;
  std::vector<std::string> esterno_;
};

// "met" or "MISSED" beside the reference a figure is held to, for a benchmark's label.
inline std::string Esito(std::string_view riferimento, double valore, double obiettivo, std::string_view unita) {
  char b[64];
  snprintf(b, sizeof b, "%.0f", obiettivo);
  return std::string(riferimento) + "; goal >= " + b + " " + std::string(unita) + ": " +
         (valore >= obiettivo ? "met" : "MISSED");
}

}  // namespace vel::benchcorpus
