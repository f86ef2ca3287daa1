// The engine's passes over the whole archive at 1,000,000 messages: time and peak resident memory
// of each (MiB above what was resident before it). The archive (records only: these passes read
// the record table, not the message files) is generated once into VELMARIS_BENCH_ARCHIVI (or
// "archivi_motore" beside this program) and opened again on later runs.
// BM_GrandeTuttiIRecord is what each of these passes once built first: every record at once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "bench/comune/MemoriaPicco.h"
#include "bench/engine/MotoreBench.h"
#include "core/OAtomicFile.h"
#include "engine/VelIndiceConversazioni.h"
#include "engine/VelPosta.h"
#include "platform/VelSegreti.h"
#include "protocols/imap/sync/OImapSync.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

constexpr int kMessaggi = 1'000'000;
constexpr int kInviate = 100'000;  // the first ids, in the Sent folder
constexpr int kNonLette = 200;     // the last ids: unread, of the last hours

std::string CartellaArchivi() {
  if (const char* c = getenv("VELMARIS_BENCH_ARCHIVI")) return c;
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::temp_directory_path() : exe.parent_path()).string() + "/archivi_motore";
}

struct Grande {
  fs::path dir = fs::path(CartellaArchivi()) / ("motore-" + std::to_string(kMessaggi));
  std::unique_ptr<VelPosta> posta;
  std::string inbox, inviata, archivio;
  double aperturaMs = 0;

  Grande() {
    ::setenv("VELMARIS_PROFILO", (dir / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool pronto = fs::exists(dir / "completo");
    if (!pronto) {
      std::error_code ec;
      fs::remove_all(dir, ec);
      fs::create_directories(dir);
    }
    auto t0 = std::chrono::steady_clock::now();
    posta = std::make_unique<VelPosta>((dir / "accounts.json").string(), (dir / "archivio").string(),
                                       std::make_shared<VelSegretiDpapi>(dir / "segreti"));
    aperturaMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    inbox = posta->Archivio().Cartella("io@prova.test", {"INBOX"});
    inviata = posta->Archivio().Cartella("io@prova.test", {"Inviata"});
    archivio = posta->Archivio().Cartella("io@prova.test", {"Archivio"});
    if (!pronto) Genera();
  }

  void Genera() {
    bench::SalvaAccount(*posta);
    OImapSync::Stato s;
    s.Nome = "Inviata";
    s.Uso = "\\Sent";
    OImapSync::ScriviStato(posta->Archivio().PercorsoAssoluto(inviata) + "/.omailimap", s);
    const int64_t adesso = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    auto& t = posta->Archivio().Tabella();
    for (int i = 1; i <= kMessaggi; ++i) {
      OMailRecord r;
      r.Id = i;
      r.Uid = uint32_t(i);
      const std::string persona = "Persona " + std::to_string(i % 5000) + " <p" + std::to_string(i % 20000) + "@x.example>";
      if (i <= kInviate) {
        r.Cartella = inviata;
        r.Da = "io@prova.test";
        r.A = persona;
      } else {
        r.Cartella = i % 5 == 0 ? archivio : inbox;
        r.Da = persona;
        r.A = "io@prova.test";
      }
      const bool nuova = i > kMessaggi - kNonLette;
      r.Data = ODataOraOffset::DaUnixMs(nuova ? adesso - int64_t(kMessaggi - i + 1) * 60'000
                                              : 1'420'000'000'000LL + int64_t(i) * 300'000);
      r.Oggetto = "Re: Argomento " + std::to_string(i / 4);  // threads of four
      r.MessageId = "m" + std::to_string(i) + "@prova.test";
      r.Flag = nuova ? OMailFlags::Nessuno : OMailFlags::Letto;
      if (i % 20 == 0) r.Etichette = {"$label1"};
      if (i % 1000 == 0) r.Etichette.push_back("progetto-" + std::to_string(i % 7));
      r.Dimensione = 2000 + i % 3000;
      r.ModificaTick = i;
      t.Scrivi(r);
    }
    OAtomicFile::ScriviTesto((dir / "completo").string(), "1", true);
  }
};

Grande& G() {
  static Grande g;
  return g;
}

// Times `f` and reports its peak memory above what was resident before; `prima` runs untimed
// before each run.
template <class F, class P = void (*)(Grande&)>
void Misura(benchmark::State& st, F&& f, P prima = [](Grande&) {}) {
  auto& g = G();
  double picco = 0;
  for (auto _ : st) {
    st.PauseTiming();
    prima(g);
    st.ResumeTiming();
    bench::MemoriaPicco m;
    f(g);
    picco = std::max(picco, m.MiB());
  }
  st.counters["picco_MiB"] = picco;
  st.counters["rss_MiB"] = double(bench::KibDiStato("VmRSS")) / 1024.0;
  st.counters["apertura_ms"] = g.aperturaMs;
}

// The walks themselves: every record built in turn, and the fixed fields only.
void BM_GrandeGiroRecord(benchmark::State& st) {
  Misura(st, [](Grande& g) {
    int64_t n = 0;
    g.posta->Archivio().Tabella().PerOgni([&](const OMailRecord& r) { n += r.Dimensione; });
    benchmark::DoNotOptimize(n);
  });
}
BENCHMARK(BM_GrandeGiroRecord)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GrandeGiroFissi(benchmark::State& st) {
  Misura(st, [](Grande& g) {
    int64_t n = 0;
    g.posta->Archivio().Tabella().PerOgniFissi([&](const OMailFissi& r) { n += r.Dimensione; });
    benchmark::DoNotOptimize(n);
  });
}
BENCHMARK(BM_GrandeGiroFissi)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GrandeNotifica(benchmark::State& st) {
  G().posta->NotificaPostaNuova();  // the first pass only sets the mark
  Misura(st, [](Grande& g) { benchmark::DoNotOptimize(g.posta->NotificaPostaNuova()); });
}
BENCHMARK(BM_GrandeNotifica)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GrandeMailDellAccount(benchmark::State& st) {
  Misura(st, [](Grande& g) { benchmark::DoNotOptimize(g.posta->MailInArchivio("acc1")); });
}
BENCHMARK(BM_GrandeMailDellAccount)->Unit(benchmark::kMillisecond)->Iterations(10);

// All read already: the walk, no change.
void BM_GrandeSegnaCartellaLetta(benchmark::State& st) {
  Misura(st, [](Grande& g) { benchmark::DoNotOptimize(g.posta->SegnaCartellaLetta(g.archivio)); });
}
BENCHMARK(BM_GrandeSegnaCartellaLetta)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GrandeEtichetteSenzaDefinizione(benchmark::State& st) {
  const auto definizioni = VelEtichette::Predefinite();
  Misura(st, [&](Grande& g) { benchmark::DoNotOptimize(g.posta->EtichetteSenzaDefinizione(definizioni)); });
}
BENCHMARK(BM_GrandeEtichetteSenzaDefinizione)->Unit(benchmark::kMillisecond)->Iterations(5);

// A label no message has: the walk, no change.
void BM_GrandeTogliEtichettaOvunque(benchmark::State& st) {
  Misura(st, [](Grande& g) { benchmark::DoNotOptimize(g.posta->TogliEtichettaOvunque("nessuna-etichetta")); });
}
BENCHMARK(BM_GrandeTogliEtichettaOvunque)->Unit(benchmark::kMillisecond)->Iterations(5);

// The conversation lookup's index built from the whole table (what the first conversation asked
// for after the start pays), and its size.
void BM_GrandeIndiceConversazioni(benchmark::State& st) {
  size_t voci = 0, byte = 0;
  Misura(st, [&](Grande& g) {
    VelIndiceConversazioni indice(g.posta->Archivio().Tabella());
    benchmark::DoNotOptimize(indice.Candidati("argomento 1", {}));
    voci = indice.Voci();
    byte = indice.Byte();
  });
  st.counters["voci"] = double(voci);
  st.counters["indice_MiB"] = double(byte) / (1024.0 * 1024.0);
}
BENCHMARK(BM_GrandeIndiceConversazioni)->Unit(benchmark::kMillisecond)->Iterations(3);

// One conversation once the index is built: the same thread, and one in the middle of the archive
// after a change of the table (the index catches up first).
void BM_GrandeConversazione(benchmark::State& st) {
  G().posta->Conversazione(kMessaggi / 2, {});
  Misura(st, [](Grande& g) { benchmark::DoNotOptimize(g.posta->Conversazione(kMessaggi / 2, {})); });
}
BENCHMARK(BM_GrandeConversazione)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_GrandeConversazioneDopoUnCambio(benchmark::State& st) {
  G().posta->Conversazione(kMessaggi / 3, {});
  Misura(
      st, [](Grande& g) { benchmark::DoNotOptimize(g.posta->Conversazione(kMessaggi / 3, {})); },
      [](Grande& g) {
        auto r = g.posta->Archivio().Tabella().Trova(kMessaggi / 3 + 1);
        g.posta->Archivio().Tabella().Scrivi(*r);
      });
}
BENCHMARK(BM_GrandeConversazioneDopoUnCambio)->Unit(benchmark::kMillisecond)->Iterations(20);

// The people written to, from the Sent folder: built again after every change of the table.
void BM_GrandeNoti(benchmark::State& st) {
  Misura(
      st, [](Grande& g) { benchmark::DoNotOptimize(g.posta->Noti()); },
      [](Grande& g) {
        auto r = g.posta->Archivio().Tabella().Trova(kMessaggi);
        g.posta->Archivio().Tabella().Scrivi(*r);
      });
}
BENCHMARK(BM_GrandeNoti)->Unit(benchmark::kMillisecond)->Iterations(5);

// The JMAP and Graph synchronisations' uid map of the account (its 1,000,000 messages).
void BM_GrandeMailPerUid(benchmark::State& st) {
  size_t n = 0;
  Misura(st, [&](Grande& g) {
    VelAccount a;
    a.Indirizzo = std::string("io@prova.test");
    auto m = g.posta->MailPerUid(a);
    n = m.size();
    benchmark::DoNotOptimize(m);
  });
  st.counters["mail"] = double(n);
}
BENCHMARK(BM_GrandeMailPerUid)->Unit(benchmark::kMillisecond)->Iterations(3);

// What that map held before (its peak would hide later ones: after them): the account's whole records by uid.
void BM_GrandeRecordPerUid(benchmark::State& st) {
  Misura(st, [](Grande& g) {
    std::unordered_map<uint32_t, OMailRecord> m;
    g.posta->Archivio().Tabella().PerOgni([](const OMailFissi& r) { return r.Uid != 0; },
                                          [&](const OMailRecord& r) { m.emplace(r.Uid, r); });
    benchmark::DoNotOptimize(m);
  });
}
BENCHMARK(BM_GrandeRecordPerUid)->Unit(benchmark::kMillisecond)->Iterations(3);

// Last: the memory it frees stays with the allocator and would hide the peaks measured after it.
void BM_GrandeTuttiIRecord(benchmark::State& st) {
  Misura(st, [](Grande& g) { benchmark::DoNotOptimize(g.posta->Archivio().Tabella().Tutti()); });
}
BENCHMARK(BM_GrandeTuttiIRecord)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
