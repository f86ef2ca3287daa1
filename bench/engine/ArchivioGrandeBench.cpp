// The engine over a big real-looking archive (bench/comune/ArchivioReale.h: message files, record
// table and index, as batch saves grew it): its open in a fresh process, then its passes over the
// whole archive, with time and peak resident memory of each (MiB above what was resident before
// it). 100,000 messages, or 1,000,000 with VELMARIS_BENCH_1M=1; each run works on a fresh copy.
// BM_GrandeTuttiIRecord is what each of these passes once built first: every record at once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "bench/comune/ArchivioReale.h"
#include "bench/comune/MemoriaPicco.h"
#include "bench/engine/MotoreBench.h"
#include "engine/VelPosta.h"
#include "engine/elenchi/VelIndiceConversazioni.h"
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
