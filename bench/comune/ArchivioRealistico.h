#pragma once
// A profile whose account's INBOX holds 100,000 real-looking messages (the corpus generator of the
// archive benchmarks, seed 42: encoded words, charsets, HTML alternatives, attachments), indexed
// for search, its account switched off so that no receive runs. Built once, in about two minutes,
// into VELMARIS_BENCH_ARCHIVI (or "archivi_posta" beside the program) and used again by later runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/comune/Obiettivo.h"
#include "bench/mailstore/corpus.h"
#include "core/OAtomicFile.h"
#include "engine/account/VelAccounts.h"
#include "mailstore/archive/OFolderName.h"
#include "mailstore/archive/OMailStore.h"

namespace vel::bench {

constexpr int kMessaggiRealistici = 100'000;
constexpr uint64_t kSemeRealistico = 42;
inline const std::string kIndirizzoRealistico = "io@prova.test";

inline std::filesystem::path CartellaArchiviBench() {
  namespace fs = std::filesystem;
  if (const char* c = std::getenv("VELMARIS_BENCH_ARCHIVI"); c && *c) return c;
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::temp_directory_path() : exe.parent_path()) / "archivi_posta";
}

struct ProfiloRealistico {
  std::filesystem::path Profilo;  // VELMARIS_PROFILO: config/ and dati/
  std::filesystem::path Config() const { return Profilo / "config"; }
  std::string Archivio() const { return (Profilo / "dati" / "posta").string(); }
  std::string Radice() const { return OFolderName::ToFs(kIndirizzoRealistico); }
  std::string errore;
};

inline ProfiloRealistico CreaProfiloRealistico() {
  namespace fs = std::filesystem;
  ProfiloRealistico p;
  p.Profilo = CartellaArchiviBench() /
              ("realistico-" + std::to_string(kMessaggiRealistici) + "-" + std::to_string(kSemeRealistico));
  if (fs::exists(p.Profilo / "completo")) return p;
  std::error_code ec;
  fs::remove_all(p.Profilo, ec);
  fs::create_directories(p.Config());
  std::fprintf(stderr, "archivio di %d mail realistiche in %s...\n", kMessaggiRealistici, p.Profilo.c_str());
  const auto t0 = std::chrono::steady_clock::now();
  VelAccount a;
  a.Indirizzo = kIndirizzoRealistico;
  a.ServerImap = std::string("127.0.0.1");
  a.PortaImap = 1;
  a.Attivo = false;
  VelAccounts::Salva((p.Config() / "accounts.json").string(), {a});
  try {
    OMailStore s(p.Archivio());
    benchcorpus::Generatore g(kSemeRealistico);
    constexpr int kLotto = 2000;  // a batch at a time: the whole corpus is gigabytes
    for (int da = 0; da < kMessaggiRealistici; da += kLotto) {
      std::vector<std::string> testi;
      for (int i = da; i < std::min(kMessaggiRealistici, da + kLotto); ++i) testi.push_back(g.Messaggio(i));
      std::vector<OMailStore::DaSalvare> lotto;
      for (size_t k = 0; k < testi.size(); ++k) {
        const int i = da + int(k);
        lotto.push_back({testi[k], uint32_t(i + 1), i % 3 ? OMailFlags::Letto : OMailFlags::Nessuno, std::nullopt});
      }
      s.SalvaLotto(p.Radice(), {"INBOX"}, lotto);
    }
  } catch (const std::exception& e) {
    p.errore = std::string("archivio non creato: ") + e.what();
    return p;
  }
  OAtomicFile::ScriviTesto((p.Profilo / "completo").string(), "1", true);
  std::fprintf(stderr, "archivio pronto in %.0f s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return p;
}

// The one profile of the run.
inline const ProfiloRealistico& Realistico() {
  static const ProfiloRealistico p = CreaProfiloRealistico();
  return p;
}

}  // namespace vel::bench
