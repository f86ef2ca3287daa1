// Address completion, the attachment catalogue and the mail-chat scan over a generated archive of
// 100,000 messages (10,000 sent, 30,000 with an attachment, 6,000 chat mail) and 50,000 contacts:
// a suggestion per keystroke, the completion list rebuilt, the catalogue built cold (every message
// parsed) and warm (none), the chat list cold (every header read) and warm (its cache written).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "bench/engine/MotoreBench.h"
#include "core/OBase64.h"
#include "protocols/imap/sync/OImapSync.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// Fills one engine's archive on the first call of A() and runs all the benchmarks here on it.
// Setup writes every message both as a file and as a table record, then adds the contacts. A cold
// benchmark deletes the cache file with the timer paused and asks the engine again, while a warm
// one makes an untimed call first. State carries over between benchmarks: the cache files, and the
// clock offset, which only grows.
constexpr int kMessaggi = 100'000;
constexpr int kInviate = 10'000;
constexpr int kConAllegato = 30'000;
constexpr int kContatti = 50'000;
const char* const kNomi[] = {"Anna", "Bruno", "Carla", "Dario", "Elena", "Fabio", "Giulia", "Luca", "Marta", "Nicola"};
const char* const kCognomi[] = {"Rossi", "Bianchi", "Verdi", "Ferrari", "Esposito", "Romano", "Colombo", "Ricci"};

// Days the engine's clock is ahead: the completion list is kept a day, and the benchmark that
// rebuilds it moves the clock on a day each time.
std::atomic<int64_t> giorniAvanti{0};

VelPosta::Opzioni Opzioni() {
  VelPosta::Opzioni o;
  o.Contatti.DurataRubrica = std::chrono::hours(24);
  // Captures nothing and reads the offset at each call, so raising giorniAvanti moves the clock of
  // an engine already running.
  o.Tempo.Adesso = [] { return std::chrono::system_clock::now() + std::chrono::hours(24) * giorniAvanti.load(); };
  return o;
}

struct Archivio : bench::MotoreBench {
  std::string inviata;
  Archivio() {
    // The base constructor has already opened an engine with default options; it must be gone
    // before another opens the same files.
    posta.reset();
    posta = Motore(Opzioni());
    bench::SalvaAccount(*posta);
    inviata = posta->Archivio().Cartella("io@prova.test", {"Inviata"});
    OImapSync::Stato s;
    s.Nome = "Inviata";
    s.Uso = "\\Sent";
    OImapSync::ScriviStato(posta->Archivio().PercorsoAssoluto(inviata) + "/.omailimap", s);
    const std::string allegato = base64::Codifica(std::string(2000, 'x'));
    for (int i = 1; i <= kMessaggi; ++i) {
      const bool spedita = i <= kInviate;
      const std::string persona = std::string(kNomi[i % 10]) + " " + kCognomi[i % 8];
      // Repeats every 20,000 ids, a multiple of both 10 and 8, so an address keeps one name: ids 1
      // and 20,001 both give "Bruno Bianchi" at p1.
      const std::string indirizzo = "p" + std::to_string(i % 20000) + "@x.example";
      std::string t = spedita ? "From: io@prova.test\r\nTo: " + persona + " <" + indirizzo + ">\r\n"
                              : "From: " + persona + " <" + indirizzo + ">\r\nTo: io@prova.test\r\n";
      t += "Subject: Messaggio " + std::to_string(i) + "\r\n";
      // Ids 10,010 to 70,000 in steps of ten give the 6,000 chat messages; ids above 70,000 carry
      // the attachments, so no message is both.
      if (!spedita && i % 10 == 0 && i <= kMessaggi - kConAllegato) t += "Chat-Version: 1.0\r\n";
      OMailRecord r;
      r.Id = i;
      r.Cartella = spedita ? inviata : cartella;
      r.Data = ODataOraOffset::DaUnixMs(1'600'000'000'000LL + int64_t(i) * 60'000);
      // A sent record gets no recipient; that address stands only in the file's To header.
      r.Da = spedita ? "io@prova.test" : persona + " <" + indirizzo + ">";
      r.Oggetto = "Messaggio " + std::to_string(i);
      r.ModificaTick = i;
      if (i > kMessaggi - kConAllegato) {
        t += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: "
             "text/plain\r\n\r\nTesto.\r\n--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
             "filename=\"doc" +
             std::to_string(i % 1000) + ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + allegato +
             "\r\n--b--\r\n";
        r.Flag = OMailFlags::Allegati;
      } else {
        t += "\r\nTesto del messaggio.\r\n";
      }
      // Taken once the text is complete, and the binary stream below writes the CRLFs unchanged,
      // so size and file agree.
      r.Dimensione = int64_t(t.size());
      std::ofstream(fs::path(posta->Archivio().PercorsoAssoluto(r.Cartella)) / r.NomeFile(), std::ios::binary) << t;
      posta->Archivio().Tabella().Scrivi(r);
    }
    ListVelContattoRubrica contatti;
    for (int i = 0; i < kContatti; ++i) {
      VelContattoRubrica c;
      // Dividing by ten before picking the surname pairs each first name with all eight; i % 8
      // would reach only four, since 10 and 8 are both even. Contact 14 is "Elena Bianchi 14".
      c.Nome = std::string(kNomi[i % 10]) + " " + kCognomi[(i / 10) % 8] + " " + std::to_string(i);
      c.Email = std::vector<std::string>{"c" + std::to_string(i) + "@rubrica.example"};
      contatti.push_back(std::move(c));
    }
    posta->Contatti().AggiungiContatti(contatti);
  }
};

Archivio& A() {
  static Archivio a;
  return a;
}

// "c4999" begins 11 contact addresses, c4999 and c49990 to c49999, while "c4" begins 11,111; "zz"
// and "q" occur in no generated name or address.
const char* const kBattute[] = {"a", "an", "ann", "anna", "anna r", "anna ro", "c4", "c4999", "p1", "zz", "q"};

void BM_SuggerimentiPerTasto(benchmark::State& s) {
  auto& a = A();
  a.posta->Contatti().Rubrica();
  const std::string battuta = kBattute[s.range(0)];
  s.SetLabel(battuta);
  for (auto _ : s) benchmark::DoNotOptimize(a.posta->Contatti().Suggerimenti(battuta, 10));
}
// The range is inclusive and indexes kBattute unchecked, so its end must stay at the last entry.
BENCHMARK(BM_SuggerimentiPerTasto)->DenseRange(0, 10)->Unit(benchmark::kMicrosecond);

void BM_RubricaRicostruita(benchmark::State& s) {
  auto& a = A();
  for (auto _ : s) {
    // One step equals DurataRubrica, so the list from the previous pass has reached its full day
    // of age.
    ++giorniAvanti;
    benchmark::DoNotOptimize(a.posta->Contatti().Rubrica());
  }
}
BENCHMARK(BM_RubricaRicostruita)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CatalogoAllegatiFreddo(benchmark::State& s) {
  auto& a = A();
  for (auto _ : s) {
    s.PauseTiming();
    fs::remove(a.posta->CatalogoAllegati().FileCatalogo());
    s.ResumeTiming();
    benchmark::DoNotOptimize(a.posta->CatalogoAllegati().CatalogoAllegati({}));
  }
  s.SetItemsProcessed(s.iterations() * kConAllegato);
}
BENCHMARK(BM_CatalogoAllegatiFreddo)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CatalogoAllegatiCaldo(benchmark::State& s) {
  auto& a = A();
  a.posta->CatalogoAllegati().CatalogoAllegati({});
  for (auto _ : s) benchmark::DoNotOptimize(a.posta->CatalogoAllegati().CatalogoAllegati({}));
}
BENCHMARK(BM_CatalogoAllegatiCaldo)->Unit(benchmark::kMillisecond)->Iterations(3);

// The cache removed under the engine: it is read again, empty, and every message looked at.
void BM_ChatFredda(benchmark::State& s) {
  auto& a = A();
  for (auto _ : s) {
    s.PauseTiming();
    fs::remove(a.posta->Chat().FileChat());
    s.ResumeTiming();
    benchmark::DoNotOptimize(a.posta->Chat().Chat({}));
  }
  // Counts all the messages of the archive, not just the 6,000 chats: two passes make 200,000
  // items.
  s.SetItemsProcessed(s.iterations() * kMessaggi);
}
BENCHMARK(BM_ChatFredda)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ChatCalda(benchmark::State& s) {
  auto& a = A();
  a.posta->Chat().Chat({});
  for (auto _ : s) benchmark::DoNotOptimize(a.posta->Chat().Chat({}));
}
BENCHMARK(BM_ChatCalda)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
