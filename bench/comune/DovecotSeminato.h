#pragma once
// A dovecot on loopback whose INBOX holds the IMAP benchmarks' 10,000 messages of mixed sizes,
// seeded straight into its maildir and indexed by one SELECT before anything is measured.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "protocols/imap/OImapClient.h"
#include "protocols/imap/tests/peer/Dovecot.h"

namespace vel::bench {

namespace fs = std::filesystem;

constexpr int kMessaggi = 10000;

struct Ambiente {
  prova::Dovecot dovecot;
  uint64_t byte = 0;
  std::string errore;

  Ambiente() {
    if (!dovecot.Pronto) {
      errore = "dovecot non parte: " + dovecot.Log();
      return;
    }
    // Seeded straight into the maildir (far faster than APPEND); dovecot indexes it on SELECT.
    fs::path md = fs::path(dovecot.Cartella()) / "dovecot/mail/u1/Maildir";
    for (auto d : {"cur", "new", "tmp"}) fs::create_directories(md / d);
    std::mt19937 rng(42);
    // Mail text draws on a vocabulary, skewed towards its common words (random letters would give
    // an index of tens of millions of one-off terms, which no mailbox has).
    std::vector<std::string> parole(20000);
    for (auto& p : parole)
      for (int c = 0, n = 3 + int(rng() % 8); c < n; ++c) p += char('a' + (rng() % 26));
    auto parola = [&]() -> const std::string& {
      double x = double(rng()) / double(rng.max());
      return parole[size_t(x * x * x * double(parole.size() - 1))];
    };
    for (int i = 0; i < kMessaggi; ++i) {
      int classe = int(rng() % 100);
      size_t dim = classe < 70 ? 2000 + rng() % 6000 : classe < 95 ? 20000 + rng() % 40000 : 100000 + rng() % 200000;
      std::string m = "From: mittente" + std::to_string(i) + "@example.test\r\nTo: b@example.test\r\nSubject: prova " +
                      std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) +
                      "@bench.test>\r\nDate: Mon, 21 Dec 2026 10:00:00 +0000\r\n\r\n";
      while (m.size() < dim) {
        for (int k = 0; k < 10; ++k) m += parola() + ' ';
        m += "\r\n";
      }
      std::string nome = std::to_string(1700000000 + i) + ".M" + std::to_string(i) + "P1.bench,S=" +
                         std::to_string(m.size()) + ":2," + (i % 3 ? "S" : "");
      std::ofstream(md / "cur" / nome, std::ios::binary) << m;
      byte += m.size();
    }
    std::string cmd = "chown -R 65534:65534 '" + (fs::path(dovecot.Cartella()) / "dovecot/mail").string() + "'";
    if (std::system(cmd.c_str()) != 0) errore = "chown non riuscito";
    OImapClient c;
    c.ConnettiAsync("127.0.0.1", dovecot.Imap, OImapSicurezza::Nessuna, {});
    c.LoginAsync("testuser", "testpass", {});
    if (c.SelezionaAsync("INBOX", true, {}).Esistenti != kMessaggi) errore = "INBOX incompleta";
    c.LogoutAsync({});
  }
};

inline Ambiente& Env() {
  static Ambiente a;
  return a;
}

}  // namespace vel::bench
