#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/comune/MemoriaPicco.h"
#include "bench/comune/Obiettivo.h"
#include "core/OAtomicFile.h"
#include "core/tests/TestUtil.h"
#include "platform/VelSegreti.h"
#include "security/VelChiaviPgp.h"
#include "security/openpgp/OPgp.h"
#include "security/openpgp/OPgpMime.h"

using namespace vel;

namespace {

const std::vector<OPgpChiave>& Chiavi() {
  static const std::vector<OPgpChiave> k{OPgpChiave::Crea("Bench", "bench@example.test", std::nullopt, 1700000000)};
  return k;
}

std::string Documento(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 2654435761u >> 24);
  return s;
}

// A 4 KiB mail and a 100 MiB file, signed, verified, encrypted and decrypted whole in memory.
void BM_Firma(benchmark::State& st) {
  auto doc = Documento(static_cast<size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(OPgp::FirmaStaccata(doc, Chiavi()[0], 1700000100));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_Firma)->Arg(4096)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

void BM_Verifica(benchmark::State& st) {
  auto doc = Documento(static_cast<size_t>(st.range(0)));
  auto firma = OPgp::FirmaStaccata(doc, Chiavi()[0], 1700000100);
  for (auto _ : st) benchmark::DoNotOptimize(OPgp::Verifica(doc, firma, Chiavi()));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_Verifica)->Arg(4096)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

void BM_Cifra(benchmark::State& st) {
  auto doc = Documento(static_cast<size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(OPgp::Cifra(doc, Chiavi(), nullptr, 1700000100));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_Cifra)->Arg(4096)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

void BM_Apri(benchmark::State& st) {
  auto m = OPgp::Cifra(Documento(static_cast<size_t>(st.range(0))), Chiavi(), nullptr, 1700000100);
  double picco = 0;
  for (auto _ : st) {
    bench::MemoriaPicco misura;
    benchmark::DoNotOptimize(OPgp::Apri(m, Chiavi(), {}));
    picco = std::max(picco, misura.MiB());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
  // Beside the result itself (the size of the document), what decryption needs at its peak.
  st.counters["picco_MiB"] = picco;
}
BENCHMARK(BM_Apri)->Arg(4096)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

std::string ChiaveRsa() {
  std::ifstream f(VELMARIS_DATI_PGP "/bob_segreta.asc", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

// bob's RSA-3072 key as read back from the secret store: the unlock (its S2K, then the check that
// the secret values make the public ones). The store keeps an unlocked key while the program runs,
// so this is paid once; the platform's whole check (the primes too, ~100 ms) only at import.
void BM_SbloccaRsa(benchmark::State& st) {
  const std::string a = ChiaveRsa();
  for (auto _ : st) {
    auto k = OPgpChiave::Leggi(a);
    if (k.size() != 1 || !k[0].Sblocca("bob-segreto")) st.SkipWithError("chiave di prova non sbloccata");
  }
}
BENCHMARK(BM_SbloccaRsa)->Unit(benchmark::kMillisecond);

void BM_VerificaCompletaRsa(benchmark::State& st) {
  auto k = OPgpChiave::Leggi(ChiaveRsa());
  if (k.size() != 1 || !k[0].Sblocca("bob-segreto")) return st.SkipWithError("chiave di prova non sbloccata");
  for (auto _ : st) benchmark::DoNotOptimize(k[0].VerificaCompleta());
}
BENCHMARK(BM_VerificaCompletaRsa)->Unit(benchmark::kMillisecond);

// Signing a 4 KiB mail with one's own key as sending does (the store's key for the sender's
// address, then the PGP/MIME signature), after the first use has unlocked it, while correspondents'
// keys come in between sends (an import, as an Autocrypt header makes one; not timed). Goal: < 5 ms.
void BM_ChiaveDopoIlPrimoUso(benchmark::State& st) {
  test::CartellaTemporanea t;
  const std::filesystem::path dir = t.Percorso();
  VelSegretiDpapi segreti(dir / "segreti");
  VelChiaviPgp chiavi(dir / "openpgp", segreti);
  OAtomicFile::ScriviTesto(dir / "bob.asc", ChiaveRsa(), false);
  if (chiavi.Importa(dir / "bob.asc", std::string("bob-segreto"))) return st.SkipWithError("importazione fallita");
  std::filesystem::remove(dir / "bob.asc");
  OAtomicFile::ScriviTesto(dir / "x.asc", Chiavi()[0].EsportaPubblica(), false);
  std::string mail =
      "From: Bob <bob@example.test>\r\nTo: bench@example.test\r\nSubject: prova\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\n";
  while (mail.size() < 4096) mail += "Una riga di testo come nelle mail vere, senza nulla di speciale.\r\n";
  double chiave = 0;  // of the time, finding the key in the store
  auto firma = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    auto mia = chiavi.MiaPer("bob@example.test");
    chiave += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!mia) return false;
    benchmark::DoNotOptimize(OPgpMime::Proteggi(mail, &*mia, nullptr, nullptr));
    return true;
  };
  if (!firma()) return st.SkipWithError("chiave propria non trovata");  // the first use unlocks it
  std::vector<double> ms;
  for (auto _ : st) {
    st.PauseTiming();
    chiavi.Importa(dir / "x.asc", std::nullopt);
    st.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    firma();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  const double p50 = ms[ms.size() / 2], p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  st.counters["chiave_ms"] = chiave / double(ms.size() + 1);
  st.counters["p50_ms"] = p50;
  st.counters["p95_ms"] = p95;
  st.counters["obiettivo_ms"] = 5;
  st.SetLabel(std::string("p95 ") + bench::Esito(p95, 5));
}
BENCHMARK(BM_ChiaveDopoIlPrimoUso)->Unit(benchmark::kMillisecond);
