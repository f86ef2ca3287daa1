#pragma once
// mbsync (isync) pulling a dovecot INBOX into a fresh maildir: the outside reference of the IMAP
// benchmarks, with its fsync of every message (its default) or without, over TLS or in plain text
// (each of our runs is set beside the reference that speaks as it does). One call is one full
// download, timed by the caller.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/comune/DovecotSeminato.h"

namespace vel::bench {

// The seconds of each run, for a label: a swing between runs shows beside the best.
inline std::string Giri(const std::vector<double>& secondi) {
  std::string s = "giri";
  char n[32];
  for (double x : secondi) {
    std::snprintf(n, sizeof n, " %.3f", x);
    s += n;
  }
  return s + " s";
}

inline bool MbsyncDisponibile() { return std::filesystem::exists("/usr/bin/mbsync"); }

// Prepares a fresh maildir and configuration in the new folder `base`, with the timer paused.
// `cartelle`: the mbsync Patterns of the folders to pull; `porta` the IMAPS port, or with `tls`
// false the plain one.
inline std::string PreparaMbsync(const std::filesystem::path& base, int porta, const std::string& certificato,
                                 const std::string& cartelle = "INBOX", bool fsync = true, bool tls = true) {
  namespace fs = std::filesystem;
  fs::create_directories(base / "locale");
  // FSync is a global option: it stands before the first section.
  // In plain text mbsync sends the password only when told that LOGIN may go in the clear.
  const std::string sicurezza = tls ? "SSLType IMAPS\nCertificateFile " + certificato : "SSLType None\nAuthMechs LOGIN";
  std::ofstream(base / "mbsyncrc") << (fsync ? "" : "FSync no\n\n") << "IMAPAccount prova\nHost localhost\nPort "
                                   << porta << "\nUser testuser\nPass testpass\n"
                                   << sicurezza << "\n\nIMAPStore remoto\nAccount prova\n\nMaildirStore locale\nPath "
                                   << (base / "locale").string() << "/\nInbox " << (base / "locale/INBOX").string()
                                   << "\n\nChannel prova\nFar :remoto:\nNear :locale:\nPatterns " << cartelle << "\n"
                                   << "Create Near\nSync Pull\nSyncState *\n";
  return "/usr/bin/mbsync -q -c '" + (base / "mbsyncrc").string() + "' prova > '" + (base / "log").string() + "' 2>&1";
}

// Runs the iterations of a benchmark, each into a maildir of its own under `base` that is left for
// the caller's test folder to take away (as the archives of our own runs are); returns how many
// completed. `migliore`, when given, receives the seconds of the fastest run, `giri` those of each.
inline int64_t EseguiMbsync(benchmark::State& state, const std::filesystem::path& base, int porta,
                            const std::string& certificato, const std::string& cartelle = "INBOX", bool fsync = true,
                            double* migliore = nullptr, bool tls = true, std::vector<double>* giri = nullptr) {
  static int giro = 0;
  int64_t fatte = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string cmd = PreparaMbsync(base / std::to_string(++giro), porta, certificato, cartelle, fsync, tls);
    state.ResumeTiming();
    auto inizio = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("mbsync non riuscito");
      break;
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    if (migliore) *migliore = fatte == 0 ? s : std::min(*migliore, s);
    if (giri) giri->push_back(s);
    ++fatte;
  }
  return fatte;
}

// The whole mbsync benchmark over the seeded dovecot: bytes and messages per second. Returns the
// messages per second of its fastest run (0 when it could not run), the reference others print.
inline double MisuraMbsync(benchmark::State& state, bool fsync = true, bool tls = true) {
  auto& env = Env();
  if (!MbsyncDisponibile()) {
    state.SkipWithError("mbsync (isync) non installato");
    return 0;
  }
  if (!env.errore.empty()) {
    state.SkipWithError(env.errore.c_str());
    return 0;
  }
  double migliore = 0;
  std::vector<double> giri;
  int64_t fatte = EseguiMbsync(state, std::filesystem::path(env.dovecot.Cartella()) / "mbsync",
                               tls ? env.dovecot.Imaps : env.dovecot.Imap, env.dovecot.Cartella() + "/dovecot/cert.pem",
                               "INBOX", fsync, &migliore, tls, &giri);
  state.SetLabel(Giri(giri));
  state.SetBytesProcessed(int64_t(env.byte) * fatte);
  state.counters["messaggi/s"] = benchmark::Counter(double(env.messaggi) * double(fatte), benchmark::Counter::kIsRate);
  return fatte > 0 && migliore > 0 ? double(env.messaggi) / migliore : 0;
}

}  // namespace vel::bench
