// The first synchronisation of a CalDAV calendar of 5,000 events from a loopback radicale
// (tests/peers/radicale.sh), in events per second, beside Debian's vdirsyncer on the same
// collection into a folder of .ics files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "calendar/VelCalendario.h"
#include "calendar/tests/SegretiInMemoria.h"
#include "core/tests/TestUtil.h"
#include "tests/peers/Peer.h"

namespace {

using namespace vel;
namespace fs = std::filesystem;

// Starts one server for the whole process, seeds it with this many events and has two clients pull
// the same collection into an empty destination. Preparing a run happens with the timer paused, so
// the clock covers the synchronisation itself. After each run the result is compared with this
// count, so a partial download ends in an error instead of a flattering rate. An empty url in
// Server is the signal that the collection is not usable, and both benchmarks check it first.
constexpr int kEventi = 5000;

struct Server {
  prova::Peer peer{"radicale.sh", {"DAV_PORT", "DAVS_PORT"}};
  std::string url;
  Server() {
    if (!peer.Pronto) return;
    url = "http://127.0.0.1:" + std::to_string(peer.Porta("DAV_PORT")) + "/testuser/bench/";
    net::ORichiestaHttp r;
    r.Metodo = "MKCALENDAR";
    r.Url = url;
    r.Intestazioni = {{"Authorization", OCalDavClient::Basic("testuser", "testpass")}};
    // 201 is the reply for a collection created. It has to exist before the loop below, because an
    // ofstream creates files but not their folders.
    if (net::OHttp::Esegui(r).Stato != 201) url.clear();
    // Written straight into the server's storage: 5,000 uploads would take longer than the runs.
    const fs::path d = peer.Cartella() + "/radicale/collections/collection-root/testuser/bench";
    for (int i = 0; i < kEventi; ++i) {
      const std::string n = std::to_string(i);
      // Days run from 10 to 27, always two digits, so the date stays well formed: i = 20 gives
      // 20260112. Each UID carries its own number, which keeps the events 5,000 separate series.
      std::ofstream(d / ("e" + n + ".ics"), std::ios::binary)
          << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Prova//IT\r\nBEGIN:VEVENT\r\nUID:e" << n
          << "@bench\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;TZID=Europe/Rome:202601" << (10 + i % 18)
          << "T090000\r\nDTEND;TZID=Europe/Rome:202601" << (10 + i % 18) << "T100000\r\nSUMMARY:Riunione " << n
          << "\r\nLOCATION:Sala " << (i % 40) << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    // The server parses new files once and keeps them in its cache: that first reading is not the
    // clients' cost, so one listing and one download of everything go before any run.
    net::ORichiestaHttp elenco;
    elenco.Metodo = "PROPFIND";
    elenco.Url = url;
    elenco.TempoLimite = std::chrono::minutes(10);
    elenco.Intestazioni = {{"Authorization", OCalDavClient::Basic("testuser", "testpass")},
                           {"Depth", "1"},
                           {"Content-Type", "application/xml"}};
    // Asks for the etag alone, which with Depth 1 covers the collection and its direct members.
    // Success is 207, the multi-status reply, not 200.
    elenco.Corpo = "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/></d:prop></d:propfind>";
    if (net::OHttp::Esegui(elenco).Stato != 207) url.clear();
  }
};

Server& Radicale() {
  static Server s;
  return s;
}

void BM_PrimaSincronizzazioneVelmaris(benchmark::State& state) {
  auto& s = Radicale();
  if (s.url.empty()) {
    state.SkipWithError("radicale non avviato");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // A new folder and a new service in each iteration keep this a first synchronisation; reusing
    // them would measure an update.
    auto tmp = std::make_unique<test::CartellaTemporanea>();
    auto cal = std::make_unique<VelCalendario>(tmp->Percorso());
    auto segreti = std::make_shared<prova::SegretiInMemoria>();
    segreti->Salva("caldav-bench", "testuser\ntestpass");
    cal->Segreti = segreti;
    auto c = cal->Store.CreaCalendario("Bench", "#7F77DD", OCalTipo::CalDav, s.url);
    // The account must equal the key the secret was saved under, and SalvaCalendario must follow,
    // because c is a local copy until then.
    c.Account = "caldav-bench";
    cal->Store.SalvaCalendario(c);
    state.ResumeTiming();
    const int32_t n = cal->SincronizzaCalDavAsync({});
    state.PauseTiming();
    if (n != kEventi) {
      state.SkipWithError(
          ("serie sincronizzate: " + std::to_string(n) + " " + cal->Problema(c.Id).value_or("")).c_str());
      break;
    }
    // The service goes before the folder that holds its files, both off the clock.
    cal.reset();
    tmp.reset();
    state.ResumeTiming();
  }
  // This kind of counter is multiplied by the iterations and divided by the time: 3 runs in 6
  // seconds in all give 5000 * 3 / 6 = 2,500 events per second.
  state.counters["eventi/s"] = benchmark::Counter(kEventi, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PrimaSincronizzazioneVelmaris)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PrimaSincronizzazioneVdirsyncer(benchmark::State& state) {
  auto& s = Radicale();
  if (s.url.empty() || std::system("command -v vdirsyncer >/dev/null 2>&1") != 0) {
    state.SkipWithError("radicale o vdirsyncer non disponibili");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    test::CartellaTemporanea tmp;
    const std::string d = tmp.Percorso();
    fs::create_directories(d + "/dati");
    std::ofstream(d + "/config") << "[general]\nstatus_path = \"" << d << "/stato/\"\n[pair bench]\na = \"remoto\"\n"
                                 << "b = \"locale\"\ncollections = null\nconflict_resolution = \"a wins\"\n"
                                 << "[storage remoto]\ntype = \"caldav\"\nurl = \"" << s.url << "\"\n"
                                 << "username = \"testuser\"\npassword = \"testpass\"\n[storage locale]\n"
                                 << "type = \"filesystem\"\npath = \"" << d << "/dati/\"\nfileext = \".ics\"\n";
    const std::string vds = "vdirsyncer -c '" + d + "/config' ";
    // vdirsyncer wants a discovery before the first sync of a pair. It runs off the clock, with
    // stdin from /dev/null so that a prompt cannot wait for input.
    if (std::system((vds + "discover </dev/null >/dev/null 2>&1").c_str()) != 0) {
      state.SkipWithError("discover");
      break;
    }
    state.ResumeTiming();
    const int r = std::system((vds + "sync >/dev/null 2>&1").c_str());
    state.PauseTiming();
    size_t n = 0;
    for ([[maybe_unused]] const auto& f : fs::directory_iterator(d + "/dati")) ++n;
    // One .ics file is expected per event, so the exit code and the file count must both agree.
    if (r != 0 || n != size_t(kEventi)) {
      state.SkipWithError(("file sincronizzati: " + std::to_string(n)).c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.counters["eventi/s"] = benchmark::Counter(kEventi, benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time is essential here: the work is done in a child process, whose CPU time is not counted
// in this one.
BENCHMARK(BM_PrimaSincronizzazioneVdirsyncer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
