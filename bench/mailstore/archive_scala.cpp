// The archive at scale, measured as a user meets it: archives of 10,000 and 100,000 real-looking
// messages (and 1,000,000 with VELMARIS_BENCH_1M=1), each opened in fresh processes. Every figure
// is printed beside its goal (the goals are those of the archive at a million messages; the
// smaller archives must meet them too). Runs that write do so on a fresh copy of the built archive.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <thread>
#include <unordered_set>

#include "bench/comune/ArchivioReale.h"

using namespace vel;
using namespace vel::bench::reale;

namespace {

constexpr int kRicevute = 20;      // one receive
constexpr int kPerRitmo = 10'000;  // messages saved for the saving rate
constexpr double kObiettivoApertura = 500, kObiettivoApertaDopoKill = 1000, kObiettivoRss = 300,
                 kObiettivoRicezione = 100, kObiettivoMese = 3, kObiettivoFrase = 50, kObiettivoAltre = 5;

// The messages of receive `numero`.
std::vector<std::string> DaRicevere(int numero) {
  const int da = kPrimoDaRicevere + numero * kRicevute;
  return Genera(Generatore(), da, da + kRicevute);
}
// One receive: 20 new messages saved into INBOX, then the index saved as the engine's receive
// cycle ends (the delta is in the log already; a merge starts in the background when it is due).
std::vector<OMailRecord> Ricevi(OMailStore& s, const std::vector<std::string>& testi, int numero) {
  auto r = SalvaLotto(s, testi, kPrimoDaRicevere + numero * kRicevute, 0, {"INBOX"}, OMailFlags::Nessuno);
  s.Indice().SalvaSeServe();
  return r;
}

// --- child modes ----------------------------------------------------------------------------

// Open, the seven kinds of query (the kind PRIMO first: the first query of the process), then
// with RICEVI five receives and the close.
int FiglioInterroga() {
  const int primo = std::stoi(Parametro("PRIMO")), volte = std::stoi(Parametro("VOLTE"));
  const bool ricevi = Parametro("RICEVI") == "1";
  auto t0 = std::chrono::steady_clock::now();
  auto s = std::make_unique<OMailStore>(Parametro("ARCHIVIO"));
  benchmark::DoNotOptimize(s->Indice().Conteggio());
  Riporta("apertura_ms", Ms(t0));
  Riporta("rss_apertura", MiBResidenti());
  for (int j = 0; j < kTipi; ++j) {
    const int tipo = (primo + j) % kTipi;
    const int n = tipo == 5 ? std::max(10, volte / 3) : volte;
    size_t risultati = 0;
    for (int k = 0; k < n; ++k) {
      const std::string q = Query(tipo, size_t(k + primo * 1000));
      auto t = std::chrono::steady_clock::now();
      risultati += Esegui(*s, q, Limite(tipo));
      const double ms = Ms(t);
      if (j == 0 && k == 0) Riporta("primo_ms", ms);
      else printf("t %d %.6f\n", tipo, ms);
    }
    Riporta(("risultati_" + std::to_string(tipo)).c_str(), double(risultati) / n);
  }
  Riporta("rss_query", MiBResidenti());
  if (ricevi) {
    std::vector<double> tempi;
    for (int k = 0; k < 5; ++k) {
      const auto testi = DaRicevere(k);
      auto t = std::chrono::steady_clock::now();
      Ricevi(*s, testi, k);
      tempi.push_back(Ms(t));
    }
    Riporta("ricevi_primo_ms", tempi[0]);
    Riporta("ricevi_mediana_ms", Mediana({tempi.begin() + 1, tempi.end()}));
    Riporta("rss_salvataggio", MiBResidenti());
    t0 = std::chrono::steady_clock::now();
    s.reset();
    Riporta("chiusura_ms", Ms(t0));
  }
  return 0;
}

// 10,000 new messages in batches of 500 (as a first synchronisation of a folder saves them) and
// the close: the snapshot of the index is left to the close.
int FiglioRitmo() {
  auto s = std::make_unique<OMailStore>(Parametro("ARCHIVIO"));
  const Generatore g;
  std::vector<std::vector<std::string>> lotti;
  for (int i = 0; i < kPerRitmo; i += kLotto)
    lotti.push_back(Genera(g, kPrimoDaRicevere + i, kPrimoDaRicevere + i + kLotto));
  auto t0 = std::chrono::steady_clock::now();
  for (size_t k = 0; k < lotti.size(); ++k)
    SalvaLotto(*s, lotti[k], kPrimoDaRicevere + int(k) * kLotto, 0, {"Archivio"}, OMailFlags::Letto);
  Riporta("ritmo", kPerRitmo / (Ms(t0) / 1000));
  lotti.clear();
  Riporta("chiusura_inizio_ns", double(OraNs()));
  t0 = std::chrono::steady_clock::now();
  s.reset();
  Riporta("chiusura_ms", Ms(t0));
  return 0;
}

// Receives one after another, each acknowledged by a line of its ids, until killed.
int FiglioScrivi() {
  OMailStore s(Parametro("ARCHIVIO"));
  for (int k = 0;; ++k) {
    auto r = Ricevi(s, DaRicevere(k), k);
    std::string riga = "ok";
    for (const auto& m : r) riga += " " + std::to_string(m.Id);
    puts(riga.c_str());
    fflush(stdout);
  }
}

// Open and memory; with VERIFICA, the acknowledged ids listed in that file looked for in the
// record table and the index.
int FiglioApri() {
  auto t0 = std::chrono::steady_clock::now();
  OMailStore s(Parametro("ARCHIVIO"));
  benchmark::DoNotOptimize(s.Indice().Conteggio());
  Riporta("apertura_ms", Ms(t0));
  Riporta("rss_apertura", MiBResidenti());
  if (const std::string f = Parametro("VERIFICA"); !f.empty()) {
    const auto nellIndice = s.Indice().Id();
    const std::unordered_set<int32_t> indice(nellIndice.begin(), nellIndice.end());
    std::ifstream in(f);
    int64_t controllati = 0, persi = 0;
    for (int32_t id; in >> id; ++controllati)
      if (!s.Tabella().Trova(id) || !indice.count(id)) ++persi;
    Riporta("controllati", double(controllati));
    Riporta("persi", double(persi));
  }
  return 0;
}

// The index's delta: bytes of its log past what the snapshot covers.
int64_t DeltaIndice(const fs::path& archivio) {
  const fs::path d = archivio / ".omail" / "indice";
  int64_t coperto = 8;
  std::ifstream f(d / "inverso.dat", std::ios::binary);
  char testa[16];
  if (f.read(testa, 16)) std::memcpy(&coperto, testa + 8, 8);
  std::error_code ec;
  return int64_t(fs::file_size(d / "diretto.log", ec)) - coperto;
}

// NUMERO messages from PRIMO saved in batches of 500 (a first synchronisation), each batch
// acknowledged by a line of its ids; with SOTTO, only as many batches as keep the delta under the
// size at which a merge becomes due. Then, with CHIUDI, the close; else it waits to be killed.
int FiglioLotti() {
  const fs::path archivio = Parametro("ARCHIVIO");
  const int primo = std::stoi(Parametro("PRIMO")), numero = std::stoi(Parametro("NUMERO"));
  const bool sotto = Parametro("SOTTO") == "1";
  const Generatore g;
  auto s = std::make_unique<OMailStore>(archivio.string());
  std::error_code ec;
  const auto foto = fs::file_size(archivio / ".omail" / "indice" / "inverso.dat", ec);
  const int64_t soglia = int64_t(OMailIndex::DeltaDovuto(ec ? 0 : foto));
  int64_t perLotto = 0, salvati = 0;
  // Each batch made just before it is saved: the messages of all of them held at once would push
  // the archive's files out of the page cache the next open reads them from.
  for (int k = 0; k < numero; k += kLotto) {
    const int64_t prima = DeltaIndice(archivio);
    if (sotto && prima + perLotto * 3 / 2 >= soglia) break;
    auto r = SalvaLotto(*s, Genera(g, primo + k, primo + std::min(numero, k + kLotto)), primo + k, 0, {"Archivio"},
                        OMailFlags::Letto);
    s->Indice().SalvaSeServe();
    perLotto = std::max(perLotto, DeltaIndice(archivio) - prima);
    salvati += int64_t(r.size());
    std::string riga = "ok";
    for (const auto& m : r) riga += " " + std::to_string(m.Id);
    puts(riga.c_str());
    fflush(stdout);
  }
  Riporta("salvati", double(salvati));
  Riporta("delta", double(DeltaIndice(archivio)));
  Riporta("soglia", double(soglia));
  if (Parametro("CHIUDI") != "1") {
    puts("fatto");
    fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const auto t0 = std::chrono::steady_clock::now();
  s.reset();
  Riporta("chiusura_ms", Ms(t0));
  return 0;
}

// The index alone opened (no merge started, none waited for at the close): what its snapshot and
// the replay of its delta cost, apart from the record table it is opened beside.
int FiglioIndice() {
  OMailIndex::SogliaFusione = SIZE_MAX / 2;
  OMailIndex::AttesaChiusura = std::chrono::milliseconds(0);
  const auto t0 = std::chrono::steady_clock::now();
  OMailIndex i((fs::path(Parametro("ARCHIVIO")) / ".omail" / "indice").string());
  benchmark::DoNotOptimize(i.Conteggio());
  Riporta("indice_ms", Ms(t0));
  return 0;
}

// The index alone opened and left to merge its delta (the merge due, or taken up, at open): how
// long until the new snapshot covers the whole log.
int FiglioFondi() {
  const fs::path d = fs::path(Parametro("ARCHIVIO")) / ".omail" / "indice";
  const auto t0 = std::chrono::steady_clock::now();
  OMailIndex i(d.string());
  const bool finita = i.AttendiFusione(std::chrono::minutes(5));
  Riporta("fusione_ms", Ms(t0));
  Riporta("rinnovata", finita && DeltaIndice(Parametro("ARCHIVIO")) == 0 ? 1 : 0);
  return 0;
}

// The pieces of the store's open one after another, each timed: which one bounds the open (the
// store reads them side by side). Run by hand on an archive a kill left, as it opens it once:
// VELBENCH_FIGLIO=passi VELBENCH_ARCHIVIO=<archive> bench_mailstore; BM_Riapertura runs it after
// each kill round's open.
int FiglioPassi() {
  const std::string c = (fs::path(Parametro("ARCHIVIO")) / ".omail").string();
  auto t = std::chrono::steady_clock::now();
  auto passo = [&t](const char* nome) {
    Riporta(nome, Ms(t));
    t = std::chrono::steady_clock::now();
  };
  OGiornaleLotti giornale(c + "/lotti", Parametro("ARCHIVIO"));
  passo("giornale_ms");
  OMailTable tabella(c + "/tabella.log");
  passo("tabella_ms");
  Riporta("tabella_dalla_copia_mib", double(tabella.DallaCopia()) / 1048576);
  OMailIdCounter contatore(c + "/next.id");
  contatore.AlmenoDa(tabella.IdMassimo() + 1);
  passo("contatore_ms");
  OFrasi frasi(c + "/frasi");
  passo("frasi_ms");
  OMailIndex indice(c + "/indice");
  benchmark::DoNotOptimize(indice.Conteggio());
  passo("indice_ms");
  OMailAzioni azioni(c + "/azioni.log");
  passo("azioni_ms");
  return 0;
}

int ModoFiglio(const std::string& modo) {
  try {
    if (modo == "interroga") return FiglioInterroga();
    if (modo == "ritmo") return FiglioRitmo();
    if (modo == "scrivi") return FiglioScrivi();
    if (modo == "apri") return FiglioApri();
    if (modo == "lotti") return FiglioLotti();
    if (modo == "indice") return FiglioIndice();
    if (modo == "fondi") return FiglioFondi();
    if (modo == "passi") return FiglioPassi();
  } catch (const std::exception& e) {
    fprintf(stderr, "figlio %s: %s\n", modo.c_str(), e.what());
    return 1;
  }
  return 2;
}

// --- the runs -------------------------------------------------------------------------------

struct Ritmo {
  double msgs = NAN, chiusuraMs = NAN, rinnovoMs = NAN, riaperturaMs = NAN, riaperturaRss = NAN;
};
Ritmo MisuraRitmo(const fs::path& archivio, const std::string& nome) {
  const fs::path w = CopiaFresca(archivio, nome);
  Ritmo r;
  auto v = Figlio("ritmo", {{"ARCHIVIO", w.string()}}).Tutto();
  r.msgs = v["ritmo"];
  r.chiusuraMs = v["chiusura_ms"];
  // Whether the close left a snapshot written after it began (its writer may outlive the close).
  const int64_t foto = Mtime(w / ".omail" / "indice" / "inverso.dat");
  if (foto > int64_t(v["chiusura_inizio_ns"])) r.rinnovoMs = double(foto - int64_t(v["chiusura_inizio_ns"])) / 1e6;
  auto a = Figlio("apri", {{"ARCHIVIO", w.string()}}).Tutto();
  r.riaperturaMs = a["apertura_ms"];
  r.riaperturaRss = a["rss_apertura"];
  Rimuovi(w);
  return r;
}

void BM_Scala(benchmark::State& st) {
  const int n = int(st.range(0));
  const fs::path archivio = Archivio(n);
  for (auto _ : st) {
    const int64_t byte = Byte(archivio / "archivio") - Byte(archivio / "archivio" / ".omail");
    printf(
        "\narchive of %d messages (seed %llu): %.0f MiB of messages, %.1f KiB each on average, %.0f MiB of "
        "control files\n",
        n, static_cast<unsigned long long>(Seme()), double(byte) / 1048576, double(byte) / n / 1024,
        double(Byte(archivio / "archivio" / ".omail")) / 1048576);

    // Open and queries: seven processes, each starting with another kind of query.
    const fs::path q = CopiaFresca(archivio, "interroga-" + std::to_string(n));
    std::vector<std::vector<double>> tempi(kTipi);
    std::vector<double> aperture, primi(kTipi, NAN);
    double rssAperta = 0, rssQuery = 0;
    std::map<std::string, double> conRicezione;
    for (int primo : {1, 2, 3, 4, 5, 6, 0}) {
      auto v = Figlio("interroga", {{"ARCHIVIO", q.string()},
                                    {"PRIMO", std::to_string(primo)},
                                    {"VOLTE", "60"},
                                    {"RICEVI", primo == 0 ? "1" : "0"}})
                   .Tutto(&tempi);
      aperture.push_back(v["apertura_ms"]);
      primi[size_t(primo)] = v["primo_ms"];
      rssAperta = std::max(rssAperta, v["rss_apertura"]);
      rssQuery = std::max(rssQuery, v["rss_query"]);
      if (primo == 0) conRicezione = v;
    }
    Rimuovi(q);
    const std::string obR = "< " + std::to_string(int(kObiettivoRss)) + " MiB";
    Cifra("open in a fresh process (median of 7)", Mediana(aperture), "ms", kObiettivoApertura, "< 500 ms");
    Cifra("RSS after open", rssAperta, "MiB", kObiettivoRss, obR);
    Cifra("RSS after the 7 queries", rssQuery, "MiB", kObiettivoRss, obR);
    for (int t = 0; t < kTipi; ++t) {
      const double obiettivo = t == 3 ? kObiettivoMese : t == 5 ? kObiettivoFrase : kObiettivoAltre;
      const std::string goal = "< " + std::to_string(int(obiettivo)) + " ms";
      const std::string nome = std::string(kNomiTipi[t]) + " (" +
                               std::to_string(int64_t(conRicezione["risultati_" + std::to_string(t)])) + " hits)";
      Informa(nome + ": p50", Percentile(tempi[size_t(t)], 0.5), "ms");
      Cifra(nome + ": p99", Percentile(tempi[size_t(t)], 0.99), "ms", obiettivo, goal);
      // The month range's goal holds for its first query too; for the others the first is told.
      if (t == 3 || t == 5) Cifra(nome + ": first query of a process", primi[size_t(t)], "ms", obiettivo, goal);
      else Informa(nome + ": first query of a process", primi[size_t(t)], "ms");
    }
    Cifra("20-message receive with its index save: first", conRicezione["ricevi_primo_ms"], "ms", kObiettivoRicezione,
          "< 100 ms");
    Cifra("20-message receive with its index save: median of 4 more", conRicezione["ricevi_mediana_ms"], "ms",
          kObiettivoRicezione, "< 100 ms");
    Cifra("RSS after open, queries and 5 receives", conRicezione["rss_salvataggio"], "MiB", kObiettivoRss, obR);
    Informa("close after the receives", conRicezione["chiusura_ms"], "ms");

    // Saving rate, close and the snapshot.
    // Durable saves wait on a disk other programs share: the rates into this archive and into the
    // 10,000-message one are taken in turn, twice, and the best of each compared.
    Ritmo r;
    std::vector<double> qui, riferimento;
    for (int volta = 0; volta < 2; ++volta) {
      if (n != 10'000) riferimento.push_back(MisuraRitmo(Archivio(10'000), "ritmo-10000").msgs);
      const Ritmo x = MisuraRitmo(archivio, "ritmo-" + std::to_string(n));
      if (volta == 0) r = x;
      qui.push_back(x.msgs);
    }
    const double ritmo = *std::max_element(qui.begin(), qui.end());
    if (n == 10'000) {
      Informa("saving rate, 10,000 in batches of 500 (best of 2)", ritmo, "msgs/s");
    } else {
      const double rif = *std::max_element(riferimento.begin(), riferimento.end());
      Cifra("saving rate, 10,000 in batches of 500 (best of 2; 10k archive: " + std::to_string(int(rif)) + ")", ritmo,
            "msgs/s", 0.8 * rif, ">= " + std::to_string(int(0.8 * rif)) + " (-20 %)", true);
    }
    Informa("close after the 10,000 saves", r.chiusuraMs, "ms");
    if (std::isnan(r.rinnovoMs)) printf("  %-64s %10s\n", "snapshot renewed after the close began", "never");
    else Informa("snapshot renewed after the close began", r.rinnovoMs, "ms");
    Cifra("open after that quit", r.riaperturaMs, "ms", kObiettivoApertura, "< 500 ms (no replay past a delta)");

    // A kill in the middle of a receive.
    const fs::path k = CopiaFresca(archivio, "uccidi-" + std::to_string(n));
    std::vector<std::string> confermati;
    {
      Figlio f("scrivi", {{"ARCHIVIO", k.string()}});
      std::string riga;
      int ricevute = 0;
      const auto t0 = std::chrono::steady_clock::now();
      std::mt19937 caso{uint32_t(n)};
      while (f.Riga(riga)) {
        if (riga.rfind("ok", 0) == 0) confermati.push_back(riga.substr(2)), ++ricevute;
        if (ricevute >= 10 && Ms(t0) > 1500) {
          // Somewhere inside the next receive.
          const double unaRicezione = Ms(t0) / ricevute;
          std::this_thread::sleep_for(
              std::chrono::microseconds(int64_t(1000 * unaRicezione * (caso() % 1000) / 1000.0)));
          f.Uccidi();
          break;
        }
      }
      while (f.Riga(riga))  // acknowledged before the kill
        if (riga.rfind("ok", 0) == 0) confermati.push_back(riga.substr(2));
      f.Attendi();
    }
    const fs::path lista = k.string() + "-confermati";
    {
      std::ofstream o(lista);
      for (const auto& c : confermati) o << c << "\n";
    }
    auto u = Figlio("apri", {{"ARCHIVIO", k.string()}, {"VERIFICA", lista.string()}}).Tutto();
    Rimuovi(k);
    Rimuovi(lista);
    Cifra("open after a SIGKILL in a receive", u["apertura_ms"], "ms", kObiettivoApertaDopoKill, "< 1000 ms");
    Cifra("RSS after that open", u["rss_apertura"], "MiB", kObiettivoRss, obR);
    Cifra("acknowledged messages lost (of " + std::to_string(int64_t(u["controllati"])) + " checked)", u["persi"], "",
          0.5, "0");

    st.counters["apertura_ms"] = Mediana(aperture);
    st.counters["rss_query_MiB"] = rssQuery;
    st.counters["ricezione_ms"] = conRicezione["ricevi_mediana_ms"];
    st.counters["ritmo_msgs"] = ritmo;
    st.counters["mese_p99_ms"] = Percentile(tempi[3], 0.99);
    st.counters["dopo_kill_ms"] = u["apertura_ms"];
  }
}
// Reopens after runs that leave a delta in the index: four processes in turn, each saving 10,000
// messages in batches of 500 and then killed (whatever merge it had under way cut short), and a
// process that saves until just under the delta at which a merge becomes due and quits.
void BM_Riapertura(benchmark::State& st) {
  const int n = int(st.range(0));
  const fs::path archivio = Archivio(n);
  for (auto _ : st) {
    printf("\nreopens of the archive of %d messages\n", n);
    const fs::path k = CopiaFresca(archivio, "riapri-" + std::to_string(n));
    const fs::path lista = k.string() + "-confermati";
    std::ofstream confermati(lista);
    std::mt19937 caso{uint32_t(n)};
    double peggiore = 0;
    for (int giro = 0; giro < 4; ++giro) {
      {
        Figlio f("lotti", {{"ARCHIVIO", k.string()},
                           {"PRIMO", std::to_string(kPrimoDaRicevere + 200'000 + giro * kPerRitmo)},
                           {"NUMERO", std::to_string(kPerRitmo)}});
        std::string riga;
        while (f.Riga(riga) && riga != "fatto")
          if (riga.rfind("ok", 0) == 0) confermati << riga.substr(2) << "\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(caso() % 300));
        f.Uccidi();
        f.Attendi();
      }
      confermati.flush();
      const int64_t delta = DeltaIndice(k);
      const double indice = Figlio("indice", {{"ARCHIVIO", k.string()}}).Tutto()["indice_ms"];
      auto a = Figlio("apri", {{"ARCHIVIO", k.string()}, {"VERIFICA", lista.string()}}).Tutto();
      peggiore = std::max(peggiore, a["apertura_ms"]);
      const std::string giri = "kill round " + std::to_string(giro + 1);
      Informa("open of the index alone after " + giri + " (delta " + std::to_string(delta >> 20) + " MiB)", indice,
              "ms");
      Cifra("open after " + giri, a["apertura_ms"], "ms", kObiettivoApertura, "< 500 ms");
      auto p = Figlio("passi", {{"ARCHIVIO", k.string()}}).Tutto();
      printf("  %-64s journal %.0f, table %.0f (%.0f MiB of log from its saved columns), index %.0f ms\n",
             "the open's pieces one after another", p["giornale_ms"], p["tabella_ms"], p["tabella_dalla_copia_mib"],
             p["indice_ms"]);
      if (giro == 3)
        Cifra("acknowledged messages lost (of " + std::to_string(int64_t(a["controllati"])) + " checked)", a["persi"],
              "", 0.5, "0");
    }
    auto m = Figlio("fondi", {{"ARCHIVIO", k.string()}}).Tutto();
    Informa(std::string("then the merge at open, left to end (") +
                (m["rinnovata"] ? "snapshot renewed" : "NOT renewed") + ")",
            m["fusione_ms"], "ms");
    Rimuovi(k);
    Rimuovi(lista);

    const fs::path q = CopiaFresca(archivio, "riapri-sotto-" + std::to_string(n));
    auto v = Figlio("lotti", {{"ARCHIVIO", q.string()},
                              {"PRIMO", std::to_string(kPrimoDaRicevere + 300'000)},
                              {"NUMERO", std::to_string(std::max(kPerRitmo, n / 8))},
                              {"SOTTO", "1"},
                              {"CHIUDI", "1"}})
                 .Tutto();
    Informa("saved just under the merge's delta (" + std::to_string(int64_t(v["delta"]) >> 20) + " of " +
                std::to_string(int64_t(v["soglia"]) >> 20) + " MiB)",
            v["salvati"], "msgs");
    Informa("close after them", v["chiusura_ms"], "ms");
    Informa("open of the index alone after that quit",
            Figlio("indice", {{"ARCHIVIO", q.string()}}).Tutto()["indice_ms"], "ms");
    auto a = Figlio("apri", {{"ARCHIVIO", q.string()}}).Tutto();
    Rimuovi(q);
    Cifra("open after that quit", a["apertura_ms"], "ms", kObiettivoApertura, "< 500 ms");
    st.counters["dopo_uccisioni_ms"] = peggiore;
    st.counters["sotto_soglia_ms"] = a["apertura_ms"];
  }
}
// Each archive size once, in seconds.
void Taglie(benchmark::internal::Benchmark* b) {
  b->Arg(10'000)->Arg(100'000);
  if (ConMilione()) b->Arg(1'000'000);
  b->Iterations(1)->Unit(benchmark::kSecond);
}
BENCHMARK(BM_Riapertura)->Apply(Taglie);
BENCHMARK(BM_Scala)->Apply(Taglie);

}  // namespace

int main(int argc, char** argv) { return Principale(argc, argv, ModoFiglio); }
