// The Outlook reader on a large generated Unicode file (cyclic encoding, messages of 5 KB to 2 MB
// with attachments), built once under the build folder: (a) reading and converting every message
// without storing it, beside readpst on the same file; (b) the whole import into a fresh archive,
// beside the archive's own plain save of the same messages.
// VELMARIS_BENCH_PST_MB sets the file's size (default 256; 2200 for the run past 2 GB, offsets
// beyond 31 bits). The generator writes one message at a time; each run reports the process's peak
// memory (run one benchmark per process for its own figure).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "VelPercorsiProva.h"
#include "engine/VelPosta.h"
#include "import/VelImportaOutlook.h"
#include "import/formati/pst/OPstEml.h"
#include "import/formati/pst/OPstReader.h"
#include "import/formati/pst/tests/PstGeneratore.h"

namespace fs = std::filesystem;
using namespace vel;
using namespace vel::prova;

namespace {

size_t Megabyte() {
  const char* e = std::getenv("VELMARIS_BENCH_PST_MB");
  size_t mb = e && *e ? size_t(std::atoll(e)) : 256;
  return mb ? mb : 256;
}

// One message of the generated file, the same for its index on every run: most small, some with
// attachments up to 2 MB.
struct Pezzo {
  uint32_t Seme;
  size_t Corpo, Allegato;
};

uint32_t Caso(uint32_t& seme) {
  seme = seme * 1103515245u + 12345u;
  return seme >> 8;
}

Pezzo PezzoDi(int n) {
  uint32_t seme = uint32_t(n) * 2654435761u + 7u;
  Pezzo p{seme, 2000 + Caso(seme) % 3000, 0};
  p.Allegato = Caso(seme) % 100 < 85 ? Caso(seme) % 8000 : Caso(seme) % (2 * 1024 * 1024);
  if (p.Allegato <= 1000) p.Allegato = 0;
  p.Seme = seme;
  return p;
}

PstMessaggioGen MessaggioDi(int n, const Pezzo& p) {
  PstMessaggioGen m;
  m.Props[0x001A] = Testo("IPM.Note");
  m.Props[0x0037] = Testo("Messaggio " + std::to_string(n));
  m.Props[0x0C1A] = Testo("Mittente");
  m.Props[0x5D01] = Testo("mittente@example.org");
  m.Props[0x1035] = Testo("<b" + std::to_string(n) + "@example.org>");
  m.Props[0x0E06] = Tempo(1700000000 + n);
  m.Props[0x1000] = Testo(std::string(p.Corpo, char('a' + n % 26)));
  if (p.Allegato) {
    PstAllegatoGen a;
    a.Props[0x3707] = Testo("allegato" + std::to_string(n) + ".bin");
    std::string dati(p.Allegato, '\0');
    uint32_t seme = p.Seme;
    for (size_t i = 0; i < dati.size(); i += 64) dati[i] = char(Caso(seme));
    a.Props[0x3701] = Binario(dati);
    m.Allegati.push_back(std::move(a));
  }
  return m;
}

// Built once, written straight to disk one message at a time; later runs reuse it.
const fs::path& FileGrande() {
  static const fs::path p = [] {
    const size_t mb = Megabyte();
    fs::path dir = fs::path(VELMARIS_BINARY_DIR) / "bench-dati";
    fs::create_directories(dir);
    fs::path f = dir / ("pst-" + std::to_string(mb) + "mb.pst");
    if (fs::exists(f)) return f;
    std::vector<PstCartellaGen> cartelle;
    size_t totale = 0;
    int n = 0;
    while (totale < mb * 1024 * 1024) {
      if (cartelle.empty() || cartelle.back().Generati >= 2000) {
        cartelle.emplace_back("Cartella " + std::to_string(cartelle.size()));
        const int primo = n;
        cartelle.back().Genera = [primo](size_t i) {
          const int k = primo + int(i);
          return MessaggioDi(k, PezzoDi(k));
        };
      }
      totale += 4000 + PezzoDi(n).Allegato;
      ++cartelle.back().Generati;
      ++n;
    }
    PstOpzioni o;
    o.Codifica = 2;
    const fs::path parziale = f.string() + ".parziale";
    GeneraPstSuFile(parziale.string(), o, cartelle);
    fs::rename(parziale, f);
    return f;
  }();
  return p;
}

// The process's peak resident memory so far.
double PiccoMb() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

void LetturaEConversione(benchmark::State& s) {
  const fs::path& f = FileGrande();
  int64_t messaggi = 0;
  for (auto _ : s) {
    OPstReader r(std::make_unique<OPstFile>(f));
    auto radice = r.Cartelle();
    for (const auto* c : radice->Tutte())
      for (uint32_t nid : r.Messaggi(*c)) {
        auto m = r.Messaggio(nid);
        benchmark::DoNotOptimize(OPstEml::Eml(std::move(*m)));
        ++messaggi;
      }
  }
  s.counters["messaggi/s"] = benchmark::Counter(double(messaggi), benchmark::Counter::kIsRate);
  s.counters["picco_MB"] = PiccoMb();
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(fs::file_size(f)));
}
BENCHMARK(LetturaEConversione)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The children's CPU seconds so far (readpst runs as one).
double CpuFigli() {
  struct rusage u {};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The independent reader on the same file, writing its messages to a scratch folder.
void Readpst(benchmark::State& s) {
  const fs::path& f = FileGrande();
  if (!fs::exists("/usr/bin/readpst")) {
    s.SkipWithError("readpst is not installed");
    return;
  }
  fs::path out = f.parent_path() / "readpst-uscita";
  double cpu = 0;
  for (auto _ : s) {
    s.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    const double prima = CpuFigli();
    s.ResumeTiming();
    std::string cmd = "/usr/bin/readpst -e -o '" + out.string() + "' '" + f.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) s.SkipWithError("readpst failed");
    cpu += CpuFigli() - prima;
  }
  fs::remove_all(out);
  s.counters["cpu_readpst_s"] = cpu;
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(fs::file_size(f)));
}
BENCHMARK(Readpst)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

using Secondi = std::chrono::duration<double>;

// Each run removes what it wrote once timed, so every run starts alike: just after a removal of
// gigabytes, whatever ran before it.
void Togli(const fs::path& dir) {
  fs::remove_all(dir);
  ::sync();
}

// A fresh folder, with what earlier runs wrote already on disk, and the data file read once into
// the page cache: the gigabytes a run leaves to write-back, and the data file pushed out of the
// cache by them, would otherwise slow whichever run comes next.
void Pulisci(const fs::path& dir) {
  Togli(dir);
  std::ifstream in(FileGrande(), std::ios::binary);
  std::vector<char> b(8 << 20);
  while (in.read(b.data(), std::streamsize(b.size())) || in.gcount() > 0) {
  }
}

// The process's CPU seconds so far.
double CpuProcesso() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Messages stored, and the wall and CPU seconds spent storing them.
struct Giro {
  int64_t Messaggi = 0;
  double Secondi = 0, Cpu = 0;
};

// The archive's own plain save of the same converted messages, converted a few hundred at a time
// outside the timing so memory stays bounded.
Giro SalvaDiretto(const fs::path& dir) {
  const fs::path& f = FileGrande();
  Pulisci(dir);
  OMailStore archivio((dir / "archivio").string());
  OPstReader r(std::make_unique<OPstFile>(f));
  auto radice = r.Cartelle();
  const OPstCartella* top = r.CartellaUtente(*radice);
  std::vector<std::pair<std::vector<std::string>, std::string>> messaggi;
  int64_t salvati = 0;
  Secondi tempo{0};
  double cpu = 0;
  auto salva = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuProcesso();
    for (const auto& [livelli, eml] : messaggi) {
      archivio.Salva("Outlook", livelli, eml, 0, OMailFlags::Nessuno, false, std::nullopt);
      ++salvati;
    }
    tempo += std::chrono::steady_clock::now() - t0;
    cpu += CpuProcesso() - c0;
    messaggi.clear();
  };
  for (const auto* c : top->Tutte())
    for (uint32_t nid : r.Messaggi(*c)) {
      messaggi.push_back({{f.stem().string(), c->Nome}, OPstEml::Eml(std::move(*r.Messaggio(nid)))});
      if (messaggi.size() == 500) salva();
    }
  salva();
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = CpuProcesso();
  archivio.Indice().Salva();
  tempo += std::chrono::steady_clock::now() - t0;
  cpu += CpuProcesso() - c0;
  Togli(dir);
  return {salvati, tempo.count(), cpu};
}

// The whole import into a fresh archive: messages imported and the seconds of Importa.
Giro ImportaTutto(const fs::path& dir) {
  const fs::path& f = FileGrande();
  ::setenv("VELMARIS_PROFILO", (f.parent_path() / "profilo-bench").c_str(), 1);
  Pulisci(dir);
  auto posta = std::make_unique<VelPosta>((dir / "accounts.json").string(), (dir / "archivio").string(),
                                          std::make_shared<VelSegretiDpapi>(dir / "segreti"));
  VelImportaOutlook j(VelPartiImporta::Di(*posta));
  auto c = j.Contenuto(f);
  std::vector<uint32_t> tutte;
  for (const auto& k : c.Cartelle) tutte.push_back(k.Nid);
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = CpuProcesso();
  const int64_t importati = j.Importa(f, tutte, nullptr, {}).Importati;
  const Secondi tempo = std::chrono::steady_clock::now() - t0;
  const double cpu = CpuProcesso() - c0;
  posta.reset();
  Togli(dir);
  return {importati, tempo.count(), cpu};
}

void SalvataggioDiretto(benchmark::State& s) {
  fs::path dir = FileGrande().parent_path() / "archivio-diretto";
  int64_t salvati = 0;
  for (auto _ : s) {
    const Giro g = SalvaDiretto(dir);
    salvati += g.Messaggi;
    s.SetIterationTime(g.Secondi);
    s.counters["cpu_s"] = g.Cpu;
  }
  fs::remove_all(dir);
  s.counters["messaggi/s"] = benchmark::Counter(double(salvati), benchmark::Counter::kIsRate);
  s.counters["picco_MB"] = PiccoMb();
}
BENCHMARK(SalvataggioDiretto)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// At least 90 % of SalvataggioDiretto's rate is the goal. CPU is the whole process's: the import
// reads, converts and stores on three threads.
void ImportazioneCompleta(benchmark::State& s) {
  fs::path dir = FileGrande().parent_path() / "archivio-bench";
  int64_t importati = 0;
  for (auto _ : s) {
    const Giro g = ImportaTutto(dir);
    importati += g.Messaggi;
    s.SetIterationTime(g.Secondi);
  }
  fs::remove_all(dir);
  s.counters["messaggi/s"] = benchmark::Counter(double(importati), benchmark::Counter::kIsRate);
  s.counters["picco_MB"] = PiccoMb();
}
BENCHMARK(ImportazioneCompleta)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime()->MeasureProcessCPUTime();

// The two side by side in one process, in alternating order (save, import, import, save, ...), so
// the machine's load weighs on both alike. VELMARIS_BENCH_PST_COPPIE sets the pairs (default 4, an
// even count puts each first as often); each rate and each pair's ratio is a counter.
void ImportazioneControSalvataggio(benchmark::State& s) {
  const char* e = std::getenv("VELMARIS_BENCH_PST_COPPIE");
  const int coppie = e && *e ? std::max(1, std::atoi(e)) : 4;
  const fs::path base = FileGrande().parent_path();
  for (auto _ : s) {
    double sommaSalva = 0, sommaImporta = 0;
    for (int i = 0; i < coppie; ++i) {
      Giro d, imp;
      if (i % 2 == 0) {
        d = SalvaDiretto(base / "archivio-diretto");
        imp = ImportaTutto(base / "archivio-bench");
      } else {
        imp = ImportaTutto(base / "archivio-bench");
        d = SalvaDiretto(base / "archivio-diretto");
      }
      const double rd = double(d.Messaggi) / d.Secondi, ri = double(imp.Messaggi) / imp.Secondi;
      const std::string n = std::to_string(i + 1);
      s.counters["salva" + n + "/s"] = rd;
      s.counters["importa" + n + "/s"] = ri;
      // Wall and CPU seconds of each; the import's CPU is its three threads'.
      s.counters["salva" + n + "_s"] = d.Secondi;
      s.counters["salva" + n + "_cpu_s"] = d.Cpu;
      s.counters["importa" + n + "_s"] = imp.Secondi;
      s.counters["importa" + n + "_cpu_s"] = imp.Cpu;
      s.counters["rapporto" + n] = ri / rd;
      sommaSalva += rd;
      sommaImporta += ri;
    }
    // The ratio of the mean rates, over runs in both orders.
    s.counters["rapporto_complessivo"] = sommaImporta / sommaSalva;
  }
  fs::remove_all(base / "archivio-diretto");
  fs::remove_all(base / "archivio-bench");
}
BENCHMARK(ImportazioneControSalvataggio)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
