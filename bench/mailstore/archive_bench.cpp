// Archive benchmarks: opening a large record table, saving and indexing messages, and query
// latency over a large index.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "archive_corpus.h"
#include "bench/comune/Obiettivo.h"
#include "bench/comune/PostaBench.h"
#include "core/VelFili.h"
#include "corpus.h"
#include "mailstore/archive/OMailStore.h"
#include "mailstore/archive/OTokenizer.h"

using namespace vel;

namespace {

// (a) Opening an archive of 100,000 records.
void BM_ApriArchivio100k(benchmark::State& st) {
  velbench::CartellaTemporanea c;
  {
    OMailTable t(c.p + "/.omail/tabella.log");
    for (int i = 1; i <= 100000; ++i) {
      OMailRecord r;
      r.Id = i;
      r.Uid = uint32_t(i);
      r.Cartella = "Account/Posta in arrivo";
      r.Da = "Persona " + std::to_string(i % 300) + " <utente@dominio.it>";
      r.Oggetto = "Oggetto del messaggio numero " + std::to_string(i);
      r.MessageId = std::to_string(i) + "@bench";
      r.A = "destinatario@esempio.it";
      r.Data = ODataOraOffset{ODataOra::Da(2024, 3, 1)->Ticks + int64_t(i) * kTicksPerMinuto, 60};
      r.Dimensione = 4000;
      r.ModificaTick = 638000000000000000 + i;
      t.Scrivi(r);
    }
  }
  for (auto _ : st) {
    OMailStore s(c.p);
    benchmark::DoNotOptimize(s.Tabella().Conteggio());
  }
  st.counters["record"] = 100000;
}
BENCHMARK(BM_ApriArchivio100k)->Unit(benchmark::kMillisecond)->Iterations(5);

// Heap bytes in use (allocated and not freed), mapped blocks included: unlike the resident size,
// it falls when memory is freed, so a build's share is what it adds, whatever ran before it.
double HeapMiB() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// The heap a build holds beyond the batch of messages in hand: its peak over the batches, and at
// the end.
struct Memoria {
  double inizio = HeapMiB(), picco = 0, fine = 0;
  void Misura(const std::vector<std::string>& lotto) {
    double messaggi = 0;
    for (const auto& m : lotto) messaggi += double(m.capacity()) / (1024.0 * 1024.0);
    fine = HeapMiB() - inizio - messaggi;
    picco = std::max(picco, fine);
  }
  void Scrivi(benchmark::State& st) const {
    st.counters["picco_MiB"] = picco;
    st.counters["indice_MiB"] = fine;
  }
};

// Messages per second of notmuch new over the same mail (0 until measured): registered first, it
// is the reference the builds below are held to.
double notmuchAlSecondo = 0;

// The label of a build: its rate beside notmuch's, and whether it reaches 30 times it.
std::string ControNotmuch(double alSecondo) {
  if (notmuchAlSecondo <= 0) return benchcorpus::Esito("notmuch new 113-134 msgs/s", alSecondo, 30 * 134, "msgs/s");
  char b[96];
  std::snprintf(b, sizeof b, "notmuch new %.0f msgs/s measured here, %.1fx", notmuchAlSecondo,
                alSecondo / notmuchAlSecondo);
  return benchcorpus::Esito(b, alSecondo, 30 * notmuchAlSecondo, "msgs/s");
}

// An index build over `n` messages of real-looking mail into a fresh store, by the wall clock:
// `lavora(store, lotto, primo)` takes each batch (`primo`: how many came before it), and the index
// is written after the last; `etichetta` opens the label. The mail comes a batch at a time,
// generated outside the timing, so the memory figures are the store's own heap: "picco_MiB" its
// peak over the batches, "indice_MiB" what it holds at the end.
template <typename F>
void Costruzione(benchmark::State& st, size_t n, F&& lavora, const std::string& etichetta = "") {
  double secondi = 0;
  Memoria memoria;
  size_t fatti = 0;
  std::vector<std::string> lotto;
  for (auto _ : st) {
    st.PauseTiming();
    auto c = std::make_unique<velbench::CartellaTemporanea>();
    benchcorpus::Lotti lotti(n);
    memoria = Memoria{};
    auto s = std::make_unique<OMailStore>(c->p);
    size_t primo = 0;
    while (lotti.Prossimo(lotto)) {
      st.ResumeTiming();
      const auto t0 = std::chrono::steady_clock::now();
      lavora(*s, lotto, primo);
      primo += lotto.size();
      if (primo == lotti.Totale()) s->Indice().Salva();
      secondi += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      st.PauseTiming();
      memoria.Misura(lotto);
    }
    fatti += primo;
    s.reset();
    c.reset();
    st.ResumeTiming();
  }
  st.SetItemsProcessed(int64_t(fatti));
  memoria.Scrivi(st);
  if (secondi > 0) st.SetLabel(etichetta + ControNotmuch(double(fatti) / secondi));
}

// (b0) notmuch new reading and indexing the same messages written as a maildir (their files are
// in the page cache, as ours are in memory), when notmuch is installed.
void BM_NotmuchNew(benchmark::State& st) {
  if (!std::filesystem::exists("/usr/bin/notmuch")) {
    st.SkipWithError("notmuch non installato");
    return;
  }
  velbench::CartellaTemporanea c;
  double migliore = 0;
  size_t giro = 0, n = 0;
  for (auto _ : st) {
    st.PauseTiming();
    const std::string base = c.p + "/" + std::to_string(++giro), posta = base + "/posta";
    for (const char* sotto : {"/cur", "/new", "/tmp"}) std::filesystem::create_directories(posta + sotto);
    benchcorpus::Lotti lotti(size_t(st.range(0)));
    std::vector<std::string> lotto;
    n = 0;
    while (lotti.Prossimo(lotto))
      for (const auto& m : lotto) std::ofstream(posta + "/cur/" + std::to_string(++n) + ":2,S", std::ios::binary) << m;
    std::ofstream(base + "/config") << "[database]\npath=" << posta << "\n[new]\ntags=unread;inbox;\n";
    const std::string cmd =
        "NOTMUCH_CONFIG='" + base + "/config' /usr/bin/notmuch new --quiet > '" + base + "/log' 2>&1";
    st.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      st.SkipWithError("notmuch new non riuscito");
      return;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    migliore = giro == 1 ? s : std::min(migliore, s);
  }
  notmuchAlSecondo = double(n) / migliore;
  st.SetItemsProcessed(int64_t(n) * int64_t(giro));
  char b[64];
  std::snprintf(b, sizeof b, "migliore %.0f msgs/s", notmuchAlSecondo);
  st.SetLabel(b);
}
BENCHMARK(BM_NotmuchNew)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// (b) Each message saved on one thread (file, parse, record, index frame), as notmuch new reads
// and indexes a maildir.
void BM_IndicizzaMessaggi(benchmark::State& st) {
  Costruzione(st, size_t(st.range(0)), [](OMailStore& s, const std::vector<std::string>& lotto, size_t primo) {
    for (size_t i = 0; i < lotto.size(); ++i)
      s.Salva("Account", {(primo + i) % 2 ? "Posta in arrivo" : "Archivio"}, lotto[i], 0, OMailFlags::Nessuno, false,
              std::nullopt);
  });
}
BENCHMARK(BM_IndicizzaMessaggi)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// (b1) The same messages saved as a first sync saves them: batches of 50 through SalvaLotto, durable
// when it returns (file, parse, record, index, phrase words). The second argument is how many
// batches are saved at once, each from a thread of its own: a sync keeps four under way (the first
// batch of a folder alone, before the others); 1 is the one-at-a-time figure beside it. With
// VELBENCH_SENZA_POSTI=1 the words' places are never made beside the saves, as before they were kept.
void BM_SalvaLotti(benchmark::State& st) {
  const char* senza = getenv("VELBENCH_SENZA_POSTI");
  OFrasi::Spente = senza && std::string_view(senza) == "1";
  const size_t inVolo = size_t(st.range(1));
  Costruzione(
      st, size_t(st.range(0)),
      [inVolo](OMailStore& s, const std::vector<std::string>& lotto, size_t primo) {
        constexpr size_t kPerLotto = 50;  // a sync's batch
        auto salva = [&](size_t da) {
          std::vector<OMailStore::DaSalvare> d;
          for (size_t i = da; i < std::min(lotto.size(), da + kPerLotto); ++i)
            d.push_back({lotto[i], uint32_t(primo + i + 1), OMailFlags::Nessuno, std::nullopt});
          s.SalvaLotto("Account", {"Posta in arrivo"}, d);
        };
        size_t da = 0;
        if (primo == 0 || inVolo == 1) {
          salva(0);
          da = kPerLotto;
        }
        std::atomic<size_t> prossimo{da};
        VelFili::Parallelo(inVolo, [&] {
          for (size_t k; (k = prossimo.fetch_add(kPerLotto)) < lotto.size();) salva(k);
        });
      },
      inVolo == 1 ? "uno alla volta, " : std::to_string(inVolo) + " alla volta, ");
}
BENCHMARK(BM_SalvaLotti)
    ->Args({10000, 4})
    ->Args({10000, 1})
    ->Args({100000, 4})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// (b2) The index's own part of that build, without the message files and records: each message
// parsed into its keys and phrase words (OMailStore::Analizza) on `fili` threads, as a batch save
// does, and the batch's keys added under one lock.
void BM_IndicizzaSoloIndice(benchmark::State& st) {
  const size_t fili = size_t(st.range(1));
  Costruzione(st, size_t(st.range(0)), [fili](OMailStore& s, const std::vector<std::string>& lotto, size_t primo) {
    std::vector<std::pair<int32_t, std::vector<uint32_t>>> voci(lotto.size());
    std::atomic<size_t> prossimo{0};
    VelFili::Parallelo(fili, [&] {
      for (size_t i; (i = prossimo++) < lotto.size();) voci[i] = {int32_t(primo + i + 1), s.Analizza(lotto[i]).Chiavi};
    });
    s.Indice().AggiungiLotto(voci);
  });
}
BENCHMARK(BM_IndicizzaSoloIndice)
    ->Args({10000, 1})
    ->Args({10000, 4})
    ->Args({100000, 1})
    ->Args({100000, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// (c) Query latency over 100,000 indexed messages.
struct IndiceGrande {
  velbench::CartellaTemporanea c;
  std::unique_ptr<OMailIndex> indice;
  std::vector<std::string> voc;
  IndiceGrande() {
    indice = std::make_unique<OMailIndex>(c.p + "/indice");
    velbench::Generatore g(3);
    voc = g.Voc();
    for (int i = 1; i <= 100000; ++i) {
      OMessaggioArchivio m;
      m.Da =
          OIndirizzoArchivio{"Persona " + std::to_string(i % 300), "utente" + std::to_string(i % 300) + "@dominio.it"};
      m.A = {OIndirizzoArchivio{"", "destinatario" + std::to_string(i % 50) + "@esempio.it"}};
      m.Oggetto = g.Testo(6);
      m.TestoPerIndice = g.Testo(180);
      indice->Aggiungi(i, indice->Vettore(m));
    }
  }
  static IndiceGrande& Uno() {
    static IndiceGrande i;
    return i;
  }
};

void Latenza(benchmark::State& st, const std::function<std::string(size_t)>& query) {
  auto& ig = IndiceGrande::Uno();
  std::vector<double> ms;
  size_t k = 0;
  int64_t risultati = 0;
  for (auto _ : st) {
    auto q = OMailQuery::Analizza(query(k++));
    auto t0 = std::chrono::steady_clock::now();
    auto r = ig.indice->Cerca(q, 50000);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    risultati += int64_t(r.size());
  }
  velbench::Percentili(st, ms, risultati);
}

// Words of every frequency: rank k picked over the whole vocabulary.
const std::string& Parola(size_t k) {
  auto& v = IndiceGrande::Uno().voc;
  return v[(k * 7919) % v.size()];
}

void BM_QueryTermine(benchmark::State& st) {
  Latenza(st, [](size_t k) { return Parola(k); });
}
void BM_QueryTermineFrequente(benchmark::State& st) {
  Latenza(st, [](size_t k) { return IndiceGrande::Uno().voc[k % 10]; });
}
void BM_QueryCongiunzione(benchmark::State& st) {
  Latenza(st, [](size_t k) { return IndiceGrande::Uno().voc[k % 20] + " " + Parola(k); });
}
// The words of a phrase as a conjunction, without the phrase check (the index alone).
void BM_QueryParoleDiFrase(benchmark::State& st) {
  Latenza(st, [](size_t k) {
    return "\"" + IndiceGrande::Uno().voc[k % 30] + " " + IndiceGrande::Uno().voc[(k + 1) % 30] + "\"";
  });
}
void BM_QueryPrefisso(benchmark::State& st) {
  Latenza(st, [](size_t k) { return Parola(k).substr(0, 3) + "*"; });
}

// (d) Phrases checked for real, through the store: 100,000 saved messages, about half of which hold
// "of the" (two stop words: every message is a candidate). The store's kept words against reading
// and parsing each candidate's file.
struct ArchivioFrasi {
  velbench::CartellaTemporanea c;
  std::unique_ptr<OMailStore> s;
  ArchivioFrasi() {
    s = std::make_unique<OMailStore>(c.p);
    velbench::Generatore g(5);
    for (int i = 0; i < 100000; ++i) {
      std::string corpo = g.Testo(90) + (i % 2 ? " of the " : " the of ") + g.Testo(90);
      std::string m =
          "From: a@b.it\r\nSubject: " + g.Testo(6) + "\r\nDate: Fri, 01 Mar 2024 10:00:00 +0100\r\n\r\n" + corpo;
      s->Salva("Account", {"Posta in arrivo"}, m, 0, OMailFlags::Nessuno, false, std::nullopt);
    }
    s->Indice().Salva();
  }
  static ArchivioFrasi& Uno() {
    static ArchivioFrasi a;
    return a;
  }
};

void Frase(benchmark::State& st, int32_t limite, bool parole) {
  auto& a = ArchivioFrasi::Uno();
  auto q = OMailQuery::Analizza("\"of the\"");
  size_t n = 0;
  for (auto _ : st) {
    auto r = parole ? a.s->Cerca(q, limite)
                    : a.s->Indice().Cerca(q, limite, nullptr, [&](int32_t id) { return a.s->TestoPerFrase(id); });
    n = r.size();
  }
  st.counters["risultati"] = double(n);
}
void BM_FrasePrimi200(benchmark::State& st) { Frase(st, 200, true); }
void BM_FraseTutte(benchmark::State& st) { Frase(st, INT32_MAX, true); }
void BM_FrasePrimi200DaiFile(benchmark::State& st) { Frase(st, 200, false); }
void BM_FraseTutteDaiFile(benchmark::State& st) { Frase(st, INT32_MAX, false); }
BENCHMARK(BM_FrasePrimi200)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FraseTutte)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrasePrimi200DaiFile)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FraseTutteDaiFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// (f) The first date question after many saves, at a million records: the saves keep the date
// order saved as they go, so the question never sorts the table (goal 3 ms). Also the slowest
// single save of each round, where the order is saved again.
void BM_PrimaDataDopoSalvataggi(benchmark::State& st) {
  constexpr int32_t kRecord = 1'000'000, kPerGiro = 20'000;
  velbench::CartellaTemporanea c;
  OMailTable t(c.p + "/.omail/tabella.log");
  const int64_t base = ODataOra::Da(2015, 1, 1)->Ticks;
  OMailRecord r;
  r.Cartella = "Account/Posta in arrivo";
  r.Da = "Persona <utente@dominio.it>";
  r.Oggetto = "Oggetto del messaggio";
  r.A = "destinatario@esempio.it";
  r.Dimensione = 4000;
  auto scrivi = [&](int32_t id) {
    r.Id = id;
    r.Uid = uint32_t(id);
    // Dates out of id order, as mail arrives from several folders and imports.
    r.Data = ODataOraOffset{base + int64_t((uint64_t(id) * 2654435761u) % 5'000'000) * kTicksPerMinuto, 60};
    t.Scrivi(r);
  };
  for (int32_t id = 1; id <= kRecord; ++id) scrivi(id);
  t.IdTraDate(std::nullopt, std::nullopt);
  const int64_t mese = 30 * kTicksPerGiorno;
  int32_t prossimo = kRecord + 1;
  double peggiore = 0, salvataggi = 0;
  std::vector<double> prime;
  for (auto _ : st) {
    st.PauseTiming();
    for (int k = 0; k < kPerGiro; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      scrivi(prossimo++);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      peggiore = std::max(peggiore, ms);
      salvataggi += ms;
    }
    st.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t da = base + int64_t(prime.size() % 100) * mese;
    benchmark::DoNotOptimize(t.IdTraDate(da, da + mese));
    prime.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(prime.begin(), prime.end());
  const double massimo = prime.back();
  st.counters["prima_max_ms"] = massimo;
  st.counters["salvataggio_max_ms"] = peggiore;
  st.counters["salvataggio_medio_us"] = 1000 * salvataggi / (double(prime.size()) * kPerGiro);
  st.SetLabel(std::string("first date question after 20k saves, goal 3 ms: ") + bench::Esito(massimo, 3));
}
BENCHMARK(BM_PrimaDataDopoSalvataggi)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// (e) Parsing and index keys per message of the two kinds of benchmark mail: the IMAP benchmarks'
// generated text (about 2,900 words a message) and the realistic MIME corpus (about 460 words a
// message, the rest attachments the index never reads). Why the same sync runs at different rates.
void ChiaviPerMessaggio(benchmark::State& st, const std::vector<std::string>& posta) {
  velbench::CartellaTemporanea c;
  OMailIndex indice(c.p + "/indice");
  size_t i = 0, parole = 0;
  for (auto _ : st) {
    auto m = OMessaggioArchivio::Analizza(posta[i % posta.size()]);
    benchmark::DoNotOptimize(indice.Vettore(m));
    parole += OTokenizer::Parole(m.TestoPerIndice, false).size();
    ++i;
  }
  st.counters["parole_per_messaggio"] = double(parole) / double(std::max<size_t>(i, 1));
  st.SetItemsProcessed(int64_t(i));
}
void BM_ChiaviPostaImap(benchmark::State& st) {
  static const std::vector<std::string> posta = [] {
    std::vector<std::string> v;
    bench::GeneraPosta(2000, [&](int, const std::string& m) { v.push_back(m); });
    return v;
  }();
  ChiaviPerMessaggio(st, posta);
}
void BM_ChiaviCorpusMime(benchmark::State& st) {
  static const std::vector<std::string> posta = benchcorpus::Genera(2000).Messaggi;
  ChiaviPerMessaggio(st, posta);
}
BENCHMARK(BM_ChiaviPostaImap)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_ChiaviCorpusMime)->Iterations(2000)->UseRealTime();

BENCHMARK(BM_QueryTermine)->Iterations(2000);
BENCHMARK(BM_QueryTermineFrequente)->Iterations(500);
BENCHMARK(BM_QueryCongiunzione)->Iterations(1000);
BENCHMARK(BM_QueryParoleDiFrase)->Iterations(500);
BENCHMARK(BM_QueryPrefisso)->Iterations(500);

}  // namespace
