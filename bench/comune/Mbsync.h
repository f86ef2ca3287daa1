#pragma once
// mbsync (isync) pulling a dovecot INBOX into a fresh maildir: the outside reference of the IMAP
// benchmarks. One call is one full download, timed by the caller.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/comune/DovecotSeminato.h"

namespace vel::bench {

inline bool MbsyncDisponibile() { return std::filesystem::exists("/usr/bin/mbsync"); }

// Prepares a fresh maildir and configuration in the new folder `base`, with the timer paused.
// `cartelle`: the mbsync Patterns of the folders to pull.
inline std::string PreparaMbsync(const std::filesystem::path& base, int portaImaps, const std::string& certificato,
                                 const std::string& cartelle = "INBOX") {
  namespace fs = std::filesystem;
  fs::create_directories(base / "locale");
  std::ofstream(base / "mbsyncrc") << "IMAPAccount prova\nHost localhost\nPort " << portaImaps
                                   << "\nUser testuser\nPass testpass\nSSLType IMAPS\nCertificateFile " << certificato
                                   << "\n\nIMAPStore remoto\nAccount prova\n\nMaildirStore locale\nPath "
                                   << (base / "locale").string() << "/\nInbox " << (base / "locale/INBOX").string()
                                   << "\n\nChannel prova\nFar :remoto:\nNear :locale:\nPatterns " << cartelle << "\n"
                                   << "Create Near\nSync Pull\nSyncState *\n";
  return "/usr/bin/mbsync -q -c '" + (base / "mbsyncrc").string() + "' prova > '" + (base / "log").string() + "' 2>&1";
}

// Runs the iterations of a benchmark, each into a maildir of its own under `base` that is left for
// the caller's test folder to take away (as the archives of our own runs are); returns how many
// completed.
inline int64_t EseguiMbsync(benchmark::State& state, const std::filesystem::path& base, int portaImaps,
                            const std::string& certificato, const std::string& cartelle = "INBOX") {
  static int giro = 0;
  int64_t fatte = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string cmd = PreparaMbsync(base / std::to_string(++giro), portaImaps, certificato, cartelle);
    state.ResumeTiming();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("mbsync non riuscito");
      break;
    }
    ++fatte;
  }
  return fatte;
}

// The whole mbsync benchmark over the seeded dovecot: bytes and messages per second.
inline void MisuraMbsync(benchmark::State& state) {
  auto& env = Env();
  if (!MbsyncDisponibile()) {
    state.SkipWithError("mbsync (isync) non installato");
    return;
  }
  if (!env.errore.empty()) {
    state.SkipWithError(env.errore.c_str());
    return;
  }
  int64_t fatte = EseguiMbsync(state, std::filesystem::path(env.dovecot.Cartella()) / "mbsync", env.dovecot.Imaps,
                               env.dovecot.Cartella() + "/dovecot/cert.pem");
  state.SetBytesProcessed(int64_t(env.byte) * fatte);
  state.counters["messaggi/s"] = benchmark::Counter(double(kMessaggi) * double(fatte), benchmark::Counter::kIsRate);
}

}  // namespace vel::bench
