// The archive as it grows: archives of 10,000, 100,000 and 1,000,000 small messages, generated once
// into the benchmark's own folder (VELMARIS_BENCH_ARCHIVI, or "archivi_mailstore" beside this
// program) and kept between runs. Open time and resident memory are measured in a fresh child
// process (as at a start); query latency in this one, over an archive opened once.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "archive_corpus.h"
#include "bench/comune/MemoriaPicco.h"
#include "core/OAtomicFile.h"
#include "mailstore/archive/OMailStore.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

std::string CartellaArchivi() {
  if (const char* c = getenv("VELMARIS_BENCH_ARCHIVI")) return c;
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::temp_directory_path() : exe.parent_path()).string() + "/archivi_mailstore";
}

// Dates spread over ten years from 2015, so a month holds about 1/120 of the archive.
int64_t TickData(int i, int n) {
  const int64_t inizio = ODataOra::Da(2015, 1, 1)->Ticks;
  const int64_t fine = ODataOra::Da(2025, 1, 1)->Ticks;
  return inizio + (fine - inizio) / n * i;
}

std::string Messaggio(velbench::Generatore& g, int i, int n) {
  ODataOraOffset d{TickData(i, n), 60};
  int giorno = 0, mese = 0, anno = 0;
  dataora::DataDaGiorni(d.Ticks / TicksPerGiorno, anno, mese, giorno);
  static const char* mesi[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string da = "Persona " + std::to_string(i % 300) + " <utente" + std::to_string(i % 300) + "@dominio" +
                   std::to_string(i % 40) + ".it>";
  return "From: " + da + "\r\nTo: destinatario" + std::to_string(i % 50) + "@esempio.it\r\nSubject: " + g.Testo(6) +
         "\r\nDate: " + std::to_string(giorno) + " " + mesi[mese - 1] + " " + std::to_string(anno) +
         " 10:00:00 +0100\r\nMessage-ID: <" + std::to_string(i) +
         "@scala>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + g.Testo(40) + "\r\n";
}

// The archive of n messages, generated when it is missing or was left unfinished.
std::string Archivio(int n) {
  std::string p = CartellaArchivi() + "/" + std::to_string(n);
  if (fs::exists(p + "/completo")) return p;
  // Generated in a child process, so that this one's memory (which the open children inherit)
  // stays that of a program that did not write a million messages.
  pid_t pid = fork();
  if (pid != 0) {
    int stato = 0;
    if (pid > 0) waitpid(pid, &stato, 0);
    if (pid < 0 || !WIFEXITED(stato) || WEXITSTATUS(stato) != 0 || !fs::exists(p + "/completo")) {
      fprintf(stderr, "archivio di %d messaggi non generato\n", n);
      std::exit(1);
    }
    return p;
  }
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p);
  {
    OMailStore s(p + "/archivio");
    velbench::Generatore g(11);
    constexpr int kLotto = 2000;
    for (int i = 0; i < n; i += kLotto) {
      std::vector<std::string> testi;
      for (int k = i; k < std::min(n, i + kLotto); ++k) testi.push_back(Messaggio(g, k, n));
      std::vector<OMailStore::DaSalvare> lotto;
      for (const auto& t : testi) lotto.push_back({t, 0, OMailFlags::Nessuno, std::nullopt});
      s.SalvaLotto("Account", {(i / kLotto) % 2 ? "Posta in arrivo" : "Archivio"}, lotto);
    }
    s.Indice().Salva();
  }
  OAtomicFile::ScriviTesto(p + "/completo", "1", true);
  _exit(0);
}

// Opens the archive in a child process: milliseconds to records and index ready, MiB resident
// after the open and at its peak.
struct Apertura {
  double ms = 0, rss = 0, picco = 0;
};
Apertura ApriInFiglio(const std::string& p) {
  int fd[2];
  if (pipe(fd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    Apertura a;
    auto t0 = std::chrono::steady_clock::now();
    {
      OMailStore s(p + "/archivio");
      benchmark::DoNotOptimize(s.Indice().Conteggio());
      a.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      a.rss = double(vel::bench::KibDiStato("VmRSS")) / 1024.0;
      a.picco = double(vel::bench::KibDiStato("VmHWM")) / 1024.0;
      (void)!write(fd[1], &a, sizeof a);
      _exit(0);  // the close is not part of the open
    }
  }
  close(fd[1]);
  Apertura a;
  (void)!read(fd[0], &a, sizeof a);
  close(fd[0]);
  int stato = 0;
  waitpid(pid, &stato, 0);
  return a;
}

void BM_ScalaApertura(benchmark::State& st) {
  const std::string p = Archivio(int(st.range(0)));
  Apertura somma;
  int volte = 0;
  for (auto _ : st) {
    auto a = ApriInFiglio(p);
    st.SetIterationTime(a.ms / 1000.0);
    somma.ms += a.ms;
    somma.rss = std::max(somma.rss, a.rss);
    somma.picco = std::max(somma.picco, a.picco);
    ++volte;
  }
  st.counters["apertura_ms"] = somma.ms / std::max(volte, 1);
  st.counters["rss_MiB"] = somma.rss;
  st.counters["picco_MiB"] = somma.picco;
}

// One archive open at a time for the queries (opening the next closes the last).
OMailStore& Aperto(int n) {
  static int aperto = 0;
  static std::unique_ptr<OMailStore> s;
  if (aperto != n) {
    s.reset();
    s = std::make_unique<OMailStore>(Archivio(n) + "/archivio");
    aperto = n;
  }
  return *s;
}

std::string Mese(int k) {
  int anno = 2015 + (k / 12) % 10, mese = 1 + k % 12;
  char b[64];
  snprintf(b, sizeof b, "dopo:%04d-%02d-01 prima:%04d-%02d-%02d", anno, mese, anno, mese,
           dataora::GiorniNelMese(anno, mese));
  return b;
}

// Query p50/p99 as the program runs them: the store's search with the record filter of the
// caller, which visits each hit's record as the engine's lists do.
void Latenza(benchmark::State& st, const std::function<std::string(size_t)>& query) {
  auto& s = Aperto(int(st.range(0)));
  std::vector<double> ms;
  size_t k = 0;
  int64_t risultati = 0;
  for (auto _ : st) {
    auto q = OMailQuery::Analizza(query(k++));
    OMailIndex::Filtro filtro;
    if (q.HaFiltri())
      filtro = [&](int32_t id) {
        bool vale = false;
        s.Tabella().Con(id, [&](const OMailRecord& r) { vale = q.Accetta(r); });
        return vale;
      };
    auto t0 = std::chrono::steady_clock::now();
    auto r = s.Cerca(q, 50000, filtro);
    double d = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    st.SetIterationTime(d / 1000.0);
    ms.push_back(d);
    risultati += int64_t(r.size());
  }
  velbench::Percentili(st, ms, risultati);
}

const std::vector<std::string>& Voc() {
  static const std::vector<std::string> v = velbench::Generatore(11).Voc();
  return v;
}
// Rare words: from the tail of the Zipf ranks; common ones: the first ten.
const std::string& Rara(size_t k) { return Voc()[5000 + (k * 7919) % 15000]; }
const std::string& Comune(size_t k) { return Voc()[k % 10]; }

void BM_ScalaRara(benchmark::State& st) { Latenza(st, Rara); }
void BM_ScalaComune(benchmark::State& st) { Latenza(st, Comune); }
void BM_ScalaMittente(benchmark::State& st) {
  Latenza(st, [](size_t k) { return "da:utente" + std::to_string(k % 300); });
}
void BM_ScalaMese(benchmark::State& st) { Latenza(st, Mese); }
void BM_ScalaMeseETermine(benchmark::State& st) {
  Latenza(st, [](size_t k) { return Mese(int(k)) + " " + Comune(k); });
}
void BM_ScalaCongiunzione(benchmark::State& st) {
  Latenza(st, [](size_t k) { return Voc()[k % 20] + " " + Voc()[100 + (k * 31) % 900]; });
}
void BM_ScalaPrefisso(benchmark::State& st) {
  Latenza(st, [](size_t k) { return Voc()[(k * 7919) % Voc().size()].substr(0, 3) + "*"; });
}
void BM_ScalaFrase(benchmark::State& st) {
  Latenza(st, [](size_t k) { return "\"" + Voc()[k % 10] + " " + Voc()[(k + 1) % 10] + "\""; });
}

#define SCALA(nome, volte) \
  BENCHMARK(nome)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(volte)->UseManualTime()->Unit(benchmark::kMillisecond)

SCALA(BM_ScalaApertura, 3);
SCALA(BM_ScalaRara, 500);
SCALA(BM_ScalaComune, 200);
SCALA(BM_ScalaMittente, 200);
SCALA(BM_ScalaMese, 200);
SCALA(BM_ScalaMeseETermine, 200);
SCALA(BM_ScalaCongiunzione, 200);
SCALA(BM_ScalaPrefisso, 200);
SCALA(BM_ScalaFrase, 50);

}  // namespace
