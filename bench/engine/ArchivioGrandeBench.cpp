// The engine over a big real-looking archive (bench/comune/ArchivioReale.h: message files, record
// table and index, as batch saves grew it): its open in a fresh process, then its passes over the
// whole archive, with time and peak resident memory of each (MiB above what was resident before
// it). 100,000 messages, or 1,000,000 with VELMARIS_BENCH_1M=1; each run works on a fresh copy.
// BM_GrandeTuttiIRecord is what each of these passes once built first: every record at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "bench/comune/ArchivioReale.h"
#include "bench/comune/MemoriaPicco.h"
#include "bench/engine/MotoreBench.h"
#include "engine/VelPosta.h"
#include "engine/elenchi/VelIndiceConversazioni.h"
#include "mailstore/archive/OFrasi.h"
#include "platform/VelSegreti.h"
#include "protocols/imap/sync/OImapSync.h"

using namespace vel;
namespace fs = std::filesystem;
namespace reale = vel::bench::reale;

namespace {

const int kMessaggi = reale::ConMilione() ? 1'000'000 : 100'000;

// A fresh copy of the archive and a profile beside it; the engine opens them.
struct Copia {
  fs::path archivio, profilo;
  explicit Copia(const std::string& nome)
      : archivio(reale::CopiaFresca(reale::Archivio(kMessaggi), nome)), profilo(archivio.string() + "-profilo") {
    reale::Rimuovi(profilo);
    fs::create_directories(profilo);
    ::setenv("VELMARIS_PROFILO", (profilo / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  std::unique_ptr<VelPosta> Apri() const {
    return std::make_unique<VelPosta>((profilo / "accounts.json").string(), archivio.string(),
                                      std::make_shared<VelSegretiDpapi>(profilo / "segreti"));
  }
  // The IMAP account the archive's folders belong to, its Sent folder marked as such.
  void Prepara(VelPosta& posta) const {
    bench::SalvaAccount(posta);
    OImapSync::Stato s;
    s.Nome = "Inviata";
    s.Uso = "\\Sent";
    OImapSync::ScriviStato(
        posta.Archivio().PercorsoAssoluto(posta.Archivio().Cartella(reale::kAccount, {"Inviata"})) + "/.omailimap", s);
  }
  ~Copia() {
    reale::Rimuovi(archivio);
    reale::Rimuovi(profilo);
  }
};

// Child mode: the engine opened over the copy named by VELBENCH_ARCHIVIO and closed again.
int ModoFiglio(const std::string& modo) {
  if (modo != "motore") return 2;
  try {
    const fs::path a = reale::Parametro("ARCHIVIO"), p = reale::Parametro("PROFILO");
    auto t0 = std::chrono::steady_clock::now();
    auto posta = std::make_unique<VelPosta>((p / "accounts.json").string(), a.string(),
                                            std::make_shared<VelSegretiDpapi>(p / "segreti"));
    benchmark::DoNotOptimize(posta->Archivio().Indice().Conteggio());
    reale::Riporta("apertura_ms", reale::Ms(t0));
    reale::Riporta("rss_apertura", reale::MiBResidenti());
    t0 = std::chrono::steady_clock::now();
    posta.reset();
    reale::Riporta("chiusura_ms", reale::Ms(t0));
    return 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "motore: %s\n", e.what());
    return 1;
  }
}

// The engine's open as at a start: a fresh process over the prepared copy.
void BM_GrandeApertura(benchmark::State& st) {
  Copia c("motore-apertura");
  c.Prepara(*c.Apri());
  std::vector<double> aperture, chiusure;
  double rss = 0;
  for (auto _ : st) {
    auto v = reale::Figlio("motore", {{"ARCHIVIO", c.archivio.string()}, {"PROFILO", c.profilo.string()}}).Tutto();
    if (v.count("guasto")) st.SkipWithError("the child failed");
    st.SetIterationTime(v["apertura_ms"] / 1000);
    aperture.push_back(v["apertura_ms"]);
    chiusure.push_back(v["chiusura_ms"]);
    rss = std::max(rss, v["rss_apertura"]);
  }
  printf("engine over %d messages:\n", kMessaggi);
  reale::Cifra("engine open in a fresh process (median)", reale::Mediana(aperture), "ms", 500, "< 500 ms");
  reale::Cifra("RSS after the engine's open", rss, "MiB", 300, "< 300 MiB");
  st.counters["apertura_ms"] = reale::Mediana(aperture);
  st.counters["chiusura_ms"] = reale::Mediana(chiusure);
  st.counters["rss_MiB"] = rss;
  st.counters["messaggi"] = kMessaggi;
}
BENCHMARK(BM_GrandeApertura)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The bytes of the texts' log the words' places cover, from the pieces' names (span in hex).
int64_t Coperti(const fs::path& frasi) {
  int64_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(frasi / "pezzi", ec)) {
    unsigned long long da = 0, a = 0;
    if (e.path().extension() == ".pz" && sscanf(e.path().filename().c_str(), "%llx-%llx", &da, &a) == 2)
      n += int64_t(a - da);
  }
  return n;
}

// Phrases of two common words through the search box (its first 200, newest first) and through
// the store (every hit), over the words' places made in pieces from the first open on (the time
// they take, the memory they add at their peak and their size are told); with
// VELBENCH_SENZA_POSTI=1 over the texts instead, as before the places were kept.
void BM_GrandeFrase(benchmark::State& st) {
  const bool senza = getenv("VELBENCH_SENZA_POSTI") && std::string(getenv("VELBENCH_SENZA_POSTI")) == "1";
  OFrasi::Spente = senza;
  Copia c("motore-frase");
  const fs::path frasi = c.archivio / ".omail" / "frasi";
  for (auto _ : st) {
    auto posta = c.Apri();
    c.Prepara(*posta);
    bench::MemoriaPicco picco;
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(posta->Archivio().Cerca(OMailQuery::Analizza(reale::Query(5, 0)), 1));
    // Made beside the program: covered once what is left is under a new piece's bound.
    const int64_t testi = int64_t(fs::file_size(frasi / "testi.log"));
    while (!senza && testi - Coperti(frasi) >= OFrasi::SogliaCoda)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double copertura = reale::Ms(t0);
    // And merged: the searches are measured over the pieces as they stay.
    posta->Archivio().Frasi().AttendiPezzi();
    const double costruzione = reale::Ms(t0), memoria = picco.MiB();
    int64_t byte = 0;
    size_t pezzi = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(frasi / "pezzi", ec)) byte += int64_t(e.file_size()), ++pezzi;
    std::vector<double> primi, tutte, cpuTutte;
    size_t nPrimi = 0, nTutte = 0;
    // The work of a search on every thread, beside its time on a machine others share.
    auto cpu = [] {
      timespec t{};
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
      return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
    };
    for (int k = 0; k < 60; ++k) {
      const std::string q = reale::Query(5, size_t(k));
      auto t = std::chrono::steady_clock::now();
      nPrimi += posta->Elenchi().Cerca(q, 200, {}).Righe.size();
      primi.push_back(reale::Ms(t));
      t = std::chrono::steady_clock::now();
      const double c0 = cpu();
      nTutte += posta->Archivio().Cerca(OMailQuery::Analizza(q), INT32_MAX).size();
      tutte.push_back(reale::Ms(t));
      cpuTutte.push_back(cpu() - c0);
    }
    printf("phrases over %d messages (%s):\n", kMessaggi, senza ? "texts" : "words' places");
    // Beside the first phrase search's own (the texts read back): told without the places too.
    reale::Informa("memory added at the peak, from the first search on", memoria, "MiB");
    if (!senza) {
      reale::Informa("texts covered from the first open", copertura, "ms");
      reale::Informa("pieces made and merged from the first open", costruzione, "ms");
      reale::Informa("pieces (" + std::to_string(pezzi) + ")", double(byte) / 1048576, "MiB");
    }
    auto lenti = [](std::vector<double> v) {
      std::sort(v.rbegin(), v.rend());
      return std::to_string(int(v[0])) + ", " + std::to_string(int(v[1])) + ", " + std::to_string(int(v[2]));
    };
    printf("  slowest (ms): search box %s; store %s\n", lenti(primi).c_str(), lenti(tutte).c_str());
    reale::Informa("search box, first 200: p50", reale::Percentile(primi, 0.5), "ms");
    reale::Cifra("search box, first 200: p99", reale::Percentile(primi, 0.99), "ms", 50, "< 50 ms");
    reale::Informa("store, every hit: p50", reale::Percentile(tutte, 0.5), "ms");
    reale::Cifra("store, every hit: p99", reale::Percentile(tutte, 0.99), "ms", 100, "< 100 ms");
    reale::Informa("store, every hit: processor time on all threads, p50", reale::Percentile(cpuTutte, 0.5), "ms");
    st.counters["righe"] = double(nPrimi) / 60;
    st.counters["risultati"] = double(nTutte) / 60;
    st.counters["p99_primi_ms"] = reale::Percentile(primi, 0.99);
    st.counters["p99_tutte_ms"] = reale::Percentile(tutte, 0.99);
  }
}
BENCHMARK(BM_GrandeFrase)->Unit(benchmark::kMillisecond)->Iterations(1);

struct Grande {
  Copia copia{"motore-passi"};
  std::unique_ptr<VelPosta> posta;
  std::string archivio;

  Grande() {
    copia.Prepara(*copia.Apri());
    posta = copia.Apri();
    archivio = posta->Archivio().Cartella(reale::kAccount, {"Archivio"});
  }
};

Grande& G() {
  static Grande g;
  return g;
}

// Times `f` and reports its peak memory above what was resident before; `prima` runs untimed
// before each run.
template <class F, class P = void (*)(Grande&)>
void Misura(
    benchmark::State& st, F&& f, P prima = [](Grande&) {}) {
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
  G().posta->Notifiche().NotificaPostaNuova();  // the first pass only sets the mark
  Misura(st, [](Grande& g) { benchmark::DoNotOptimize(g.posta->Notifiche().NotificaPostaNuova()); });
}
BENCHMARK(BM_GrandeNotifica)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GrandeMailDellAccount(benchmark::State& st) {
  Misura(st, [](Grande& g) { benchmark::DoNotOptimize(g.posta->GestioneAccount().MailInArchivio("acc1")); });
}
BENCHMARK(BM_GrandeMailDellAccount)->Unit(benchmark::kMillisecond)->Iterations(10);

// All read already: the walk, no change.
void BM_GrandeSegnaCartellaLetta(benchmark::State& st) {
  Misura(st, [](Grande& g) { benchmark::DoNotOptimize(g.posta->Operazioni().SegnaCartellaLetta(g.archivio)); });
}
BENCHMARK(BM_GrandeSegnaCartellaLetta)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GrandeEtichetteSenzaDefinizione(benchmark::State& st) {
  const auto definizioni = VelEtichette::Predefinite();
  Misura(st, [&](Grande& g) {
    benchmark::DoNotOptimize(g.posta->EtichettePosta().EtichetteSenzaDefinizione(definizioni));
  });
}
BENCHMARK(BM_GrandeEtichetteSenzaDefinizione)->Unit(benchmark::kMillisecond)->Iterations(5);

// A label no message has: the walk, no change.
void BM_GrandeTogliEtichettaOvunque(benchmark::State& st) {
  Misura(st, [](Grande& g) {
    benchmark::DoNotOptimize(g.posta->EtichettePosta().TogliEtichettaOvunque("nessuna-etichetta"));
  });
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
  G().posta->Conversazioni().Conversazione(kMessaggi / 2, {});
  Misura(st, [](Grande& g) { benchmark::DoNotOptimize(g.posta->Conversazioni().Conversazione(kMessaggi / 2, {})); });
}
BENCHMARK(BM_GrandeConversazione)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_GrandeConversazioneDopoUnCambio(benchmark::State& st) {
  G().posta->Conversazioni().Conversazione(kMessaggi / 3, {});
  Misura(
      st, [](Grande& g) { benchmark::DoNotOptimize(g.posta->Conversazioni().Conversazione(kMessaggi / 3, {})); },
      [](Grande& g) {
        auto r = g.posta->Archivio().Tabella().Trova(kMessaggi / 3 + 1);
        g.posta->Archivio().Tabella().Scrivi(*r);
      });
}
BENCHMARK(BM_GrandeConversazioneDopoUnCambio)->Unit(benchmark::kMillisecond)->Iterations(20);

// The people written to, from the Sent folder: built again after every change of the table.
void BM_GrandeNoti(benchmark::State& st) {
  Misura(
      st, [](Grande& g) { benchmark::DoNotOptimize(g.posta->Cautele().Noti()); },
      [](Grande& g) {
        auto r = g.posta->Archivio().Tabella().Trova(kMessaggi);
        g.posta->Archivio().Tabella().Scrivi(*r);
      });
}
BENCHMARK(BM_GrandeNoti)->Unit(benchmark::kMillisecond)->Iterations(5);

// The JMAP and Graph synchronisations' uid map of the account (all its messages).
void BM_GrandeMailPerUid(benchmark::State& st) {
  size_t n = 0;
  Misura(st, [&](Grande& g) {
    VelAccount a;
    a.Indirizzo = std::string(reale::kAccount);
    auto m = g.posta->MappeRemote().MailPerUid(a);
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

int main(int argc, char** argv) { return reale::Principale(argc, argv, ModoFiglio); }
