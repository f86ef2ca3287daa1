// The Thunderbird import on a generated profile (one mbox folder of messages of 2 to 12 KB,
// written once under the build folder): the whole import into a fresh archive, beside the
// archive's own plain save of the same messages read by the same mbox reader.
// VELMARIS_BENCH_TB_MB sets the folder's size (default 64; 1024 for the 1 GB run).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "VelPercorsiProva.h"
#include "engine/VelPosta.h"
#include "import/VelImportaThunderbird.h"
#include "import/formati/thunderbird/OThunderbird.h"
#include "mailstore/archive/OMailStore.h"
#include "mailstore/formati/OMboxReader.h"
#include "platform/VelSegreti.h"

namespace fs = std::filesystem;
using namespace vel;

namespace {

// Times two ways of filling an empty archive from one generated mbox and reports messages and
// megabytes per second for both. Megabyte picks the size, and Profilo writes the folder on first
// use under a name that carries that size, so another size gets its own data. Both benchmarks take
// the path from Inbox and wipe their own archive folder with the clock paused before the timed
// work. A size that is unset, empty or parses to zero becomes 64.
size_t Megabyte() {
  const char* e = std::getenv("VELMARIS_BENCH_TB_MB");
  const size_t mb = e && *e ? size_t(std::atoll(e)) : 64;
  return mb ? mb : 64;
}

// The profile, built once; later runs reuse it.
const fs::path& Profilo() {
  static const fs::path p = [] {
    const size_t mb = Megabyte();
    const fs::path dir = fs::path(VELMARIS_BINARY_DIR) / "bench-dati" / ("tb-" + std::to_string(mb) + "mb");
    const fs::path inbox = dir / "Mail" / "Local Folders" / "Inbox";
    if (fs::exists(inbox)) return dir;
    fs::create_directories(inbox.parent_path());
    std::ofstream out(inbox, std::ios::binary);
    // The fixed seed repeats the same sequence of body sizes, so figures from separate builds stay
    // comparable.
    uint32_t seme = 11;
    size_t totale = 0;
    // The total is tested before each message, so the file ends slightly past the target instead
    // of cutting a message short.
    for (int n = 0; totale < mb * 1024 * 1024; ++n) {
      seme = seme * 1103515245u + 12345u;
      std::string m =
          "From - Sat Mar  2 10:00:00 2024\nX-Mozilla-Status: 0001\nX-Mozilla-Status2: 00000000\n"
          "Message-ID: <tb" +
          std::to_string(n) +
          "@example.org>\nDate: Sat, 02 Mar 2024 10:00:00 +0100\n"
          "From: Mittente <mittente@example.org>\nTo: a@example.org\nSubject: Messaggio " +
          std::to_string(n) + "\nContent-Type: text/plain; charset=utf-8\n\n";
      // Dropping the low eight bits avoids the short cycles that the low bits of such a generator
      // have; the result lies between 2000 and 11999.
      const size_t corpo = 2000 + (seme >> 8) % 10000;
      // Each line is 71 equal letters and a newline, so the body rounds up to a multiple of 72:
      // 2000 gives 28 lines, 2016 bytes. No line can start with "From ", which would look like a
      // new message in an mbox.
      for (size_t k = 0; k < corpo; k += 72) m += std::string(71, char('a' + (n + k) % 26)) + "\n";
      m += "\n";
      out << m;
      totale += m.size();
    }
    return dir;
  }();
  return p;
}

std::string Inbox() { return (Profilo() / "Mail" / "Local Folders" / "Inbox").string(); }

void TbSalvataggioDiretto(benchmark::State& s) {
  const fs::path dir = Profilo().parent_path() / "archivio-tb-diretto";
  int64_t salvati = 0, byte = 0;
  for (auto _ : s) {
    s.PauseTiming();
    fs::remove_all(dir);
    OMailStore archivio((dir / "archivio").string());
    s.ResumeTiming();
    OMboxReader r(std::make_unique<std::ifstream>(Inbox(), std::ios::binary));
    while (auto m = r.Prossimo()) {
      const std::string dati = OThunderbird::SenzaIntestazioniMozilla(m->Dati);
      archivio.Salva("Thunderbird", {"Cartelle locali", "Inbox"}, dati, 0, OMailFlags::Letto, false, std::nullopt);
      ++salvati;
      byte += int64_t(m->Dati.size());
    }
    // Writing the index is part of the timed work, so its cost counts in the rates.
    archivio.Indice().Salva();
  }
  fs::remove_all(dir);
  s.counters["messaggi/s"] = benchmark::Counter(double(salvati), benchmark::Counter::kIsRate);
  s.counters["MB/s"] = benchmark::Counter(double(byte) / 1048576.0, benchmark::Counter::kIsRate);
}
BENCHMARK(TbSalvataggioDiretto)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void TbImportazioneCompleta(benchmark::State& s) {
  const fs::path dir = Profilo().parent_path() / "archivio-tb";
  ::setenv("VELMARIS_PROFILO", (dir.parent_path() / "profilo-tb-bench").c_str(), 1);
  int64_t importati = 0;
  const auto byte = int64_t(fs::file_size(Inbox()));
  int64_t letti = 0;
  for (auto _ : s) {
    s.PauseTiming();
    fs::remove_all(dir);
    auto posta = std::make_unique<VelPosta>((dir / "accounts.json").string(), (dir / "archivio").string(),
                                            std::make_shared<VelSegretiDpapi>(dir / "segreti"));
    VelImportaThunderbird j(VelPartiImporta::Di(*posta));
    s.ResumeTiming();
    importati += j.Importa(Profilo().string(), {Inbox()}, nullptr, {}).Importati;
    // Counts the whole file, separator lines included, while the direct save adds up the data of
    // each message it reads.
    letti += byte;
    s.PauseTiming();
    // Tearing down the account object is kept off the clock, which must run again before the loop
    // ends its iteration.
    posta.reset();
    s.ResumeTiming();
  }
  fs::remove_all(dir);
  s.counters["messaggi/s"] = benchmark::Counter(double(importati), benchmark::Counter::kIsRate);
  s.counters["MB/s"] = benchmark::Counter(double(letti) / 1048576.0, benchmark::Counter::kIsRate);
}
BENCHMARK(TbImportazioneCompleta)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
