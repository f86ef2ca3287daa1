#pragma once
// A dovecot on loopback whose INBOX holds the IMAP benchmarks' messages: the .eml files of
// VELMARIS_BENCH_CORPUS when it is set (10,000 at most), else 10,000 generated ones shaped as real
// mail is (charsets, encoded words, HTML alternatives, attachments);
// seeded straight into its maildir and indexed by one SELECT before anything is measured.
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/comune/PostaBench.h"
#include "bench/mailstore/corpus.h"
#include "core/OFile.h"
#include "protocols/imap/OImapClient.h"
#include "protocols/imap/tests/peer/Dovecot.h"

namespace vel::bench {

namespace fs = std::filesystem;

struct Ambiente {
  prova::Dovecot dovecot;
  uint64_t byte = 0;
  int messaggi = 0;
  std::string errore;

  Ambiente() {
    if (!dovecot.Pronto) {
      errore = "dovecot non parte: " + dovecot.Log();
      return;
    }
    // Seeded straight into the maildir (far faster than APPEND); dovecot indexes it on SELECT.
    fs::path md = fs::path(dovecot.Cartella()) / "dovecot/mail/u1/Maildir";
    for (auto d : {"cur", "new", "tmp"}) fs::create_directories(md / d);
    auto semina = [&](int i, const std::string& m) {
      std::string nome = std::to_string(1700000000 + i) + ".M" + std::to_string(i) +
                         "P1.bench,S=" + std::to_string(m.size()) + ":2," + (i % 3 ? "S" : "");
      std::ofstream(md / "cur" / nome, std::ios::binary) << m;
      byte += m.size();
      ++messaggi;
    };
    if (const char* corpus = std::getenv("VELMARIS_BENCH_CORPUS"); corpus && *corpus) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(corpus, ec);
           !ec && it != fs::recursive_directory_iterator() && messaggi < kMessaggi; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".eml") semina(messaggi, OFile::Leggi(it->path()));
    }
    if (messaggi == 0) {
      benchcorpus::Generatore g(42);
      for (int i = 0; i < kMessaggi; ++i) semina(i, g.Messaggio(i));
    }
    std::string cmd = "chown -R 65534:65534 '" + (fs::path(dovecot.Cartella()) / "dovecot/mail").string() + "'";
    if (std::system(cmd.c_str()) != 0) errore = "chown non riuscito";
    OImapClient c;
    c.ConnettiAsync("127.0.0.1", dovecot.Imap, OImapSicurezza::Nessuna, {});
    c.LoginAsync("testuser", "testpass", {});
    if (c.SelezionaAsync("INBOX", true, {}).Esistenti != messaggi) errore = "INBOX incompleta";
    c.LogoutAsync({});
  }
};

inline Ambiente& Env() {
  static Ambiente a;
  return a;
}

}  // namespace vel::bench
