#pragma once
// The mail of the IMAP and archive-store benchmarks: 10,000 messages of mixed sizes (most of a
// few KB, some of tens, a few of hundreds) whose text draws on one vocabulary.
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vel::bench {

constexpr int kMessaggi = 10000;

// Calls `messaggio` with the index and bytes of each message in turn; always the same messages.
inline void GeneraPosta(int quanti, const std::function<void(int, const std::string&)>& messaggio) {
  std::mt19937 rng(42);
  // Skewed towards its common words: random letters would give an index of tens of millions of
  // one-off terms, which no mailbox has.
  std::vector<std::string> parole(20000);
  for (auto& p : parole)
    for (int c = 0, n = 3 + int(rng() % 8); c < n; ++c) p += char('a' + (rng() % 26));
  auto parola = [&]() -> const std::string& {
    double x = double(rng()) / double(rng.max());
    return parole[size_t(x * x * x * double(parole.size() - 1))];
  };
  for (int i = 0; i < quanti; ++i) {
    int classe = int(rng() % 100);
    size_t dim = classe < 70 ? 2000 + rng() % 6000 : classe < 95 ? 20000 + rng() % 40000 : 100000 + rng() % 200000;
    std::string m = "From: mittente" + std::to_string(i) + "@example.test\r\nTo: b@example.test\r\nSubject: prova " +
                    std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) +
                    "@bench.test>\r\nDate: Mon, 21 Dec 2026 10:00:00 +0000\r\n\r\n";
    while (m.size() < dim) {
      for (int k = 0; k < 10; ++k) m += parola() + ' ';
      m += "\r\n";
    }
    messaggio(i, m);
  }
}

}  // namespace vel::bench
