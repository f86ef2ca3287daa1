// The history store: appending beside a bare open-append-close loop, and reading the tail of a
// large history (the duplicate test, the last 500 messages) beside `tail -n 500` on that file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "chat/VelCronologiaChat.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// Gives each benchmark an emptied folder named after its label and the process id, so leftovers
// cannot change a result. The append tests write one line per iteration; the reading tests use
// Storia, which puts a whole history on disk in one write. The listing tests at the end build
// 1,000 conversations through the normal append path before their loop starts, so only the listing
// is timed.
fs::path Cartella(const char* nome) {
  fs::path p = fs::temp_directory_path() / (std::string("velbench-chat-") + nome + "-" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

const ODataOra kOra = *ODataOra::Da(2024, 5, 1, 10, 0, 0, 0, ODataOraTipo::Utc);

void BM_AggiungiGrezzo(benchmark::State& s) {
  fs::path d = Cartella("grezzo");
  fs::path f = d / "c.log";
  const std::string riga = "2024-05-01T10:00:00Z\tbob\t0\tun messaggio di prova di lunghezza media\n";
  for (auto _ : s) {
    // Opening and closing inside the loop is the point of the baseline: it pays for both on each
    // line, and its message text is the one BM_Aggiungi stores.
    int fd = ::open(f.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    benchmark::DoNotOptimize(::write(fd, riga.data(), riga.size()));
    ::close(fd);
  }
  s.SetItemsProcessed(s.iterations());
  fs::remove_all(d);
}
BENCHMARK(BM_AggiungiGrezzo);

void BM_Aggiungi(benchmark::State& s) {
  fs::path d = Cartella("aggiungi");
  VelCronologiaChat c(d);
  for (auto _ : s) c.Aggiungi("acc", "#canale", kOra, "bob", false, "un messaggio di prova di lunghezza media", true);
  s.SetItemsProcessed(s.iterations());
  fs::remove_all(d);
}
BENCHMARK(BM_Aggiungi);

// A history of `righe` lines, made once per size.
struct Storia {
  fs::path dir;
  std::unique_ptr<VelCronologiaChat> c;
  // dir is declared before c, so the folder exists when the service is built on it.
  explicit Storia(int righe) : dir(Cartella(("storia" + std::to_string(righe)).c_str())) {
    c = std::make_unique<VelCronologiaChat>(dir);
    std::string tutto;
    // Line i is i seconds after kOra, so the file is in time order, with seven senders taking
    // turns.
    for (int i = 0; i < righe; ++i)
      tutto += VelCronologiaChat::Riga(kOra.Aggiungi(ODurata::Secondi(i)), "utente" + std::to_string(i % 7), false,
                                       "messaggio numero " + std::to_string(i));
    // fopen creates the file but not its folders. The path comes from the service itself, so the
    // reads below find this very file.
    fs::create_directories(c->File("acc", "c").parent_path());
    FILE* f = std::fopen(c->File("acc", "c").c_str(), "wb");
    std::fwrite(tutto.data(), 1, tutto.size(), f);
    std::fclose(f);
  }
  ~Storia() { fs::remove_all(dir); }
};

void BM_Messaggi500(benchmark::State& s) {
  Storia st(int(s.range(0)));
  for (auto _ : s) benchmark::DoNotOptimize(st.c->Messaggi("acc", "c", 500));
}
// The two sizes show whether the cost follows the length of the file or only the 500 messages
// asked for.
BENCHMARK(BM_Messaggi500)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_Contiene(benchmark::State& s) {
  Storia st(int(s.range(0)));
  // No line has this sender or text, since the senders are utente0 to utente6, so the search
  // cannot end early on a match. kOra is the time of the oldest line.
  for (auto _ : s) benchmark::DoNotOptimize(st.c->Contiene("acc", "c", kOra, "nessuno", "assente"));
}
BENCHMARK(BM_Contiene)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_TailGnu(benchmark::State& s) {
  Storia st(int(s.range(0)));
  const std::string cmd = "tail -n 500 '" + st.c->File("acc", "c").string() + "' > /dev/null";
  // The time includes starting a shell and tail, not just reading the file.
  for (auto _ : s) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}
BENCHMARK(BM_TailGnu)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_Conversazioni1000(benchmark::State& s) {
  fs::path d = Cartella("conversazioni");
  VelCronologiaChat c(d);
  for (int i = 0; i < 1000; ++i)
    for (int k = 0; k < 20; ++k) c.Aggiungi("acc", "conv" + std::to_string(i), kOra, "bob", false, "testo", false);
  for (auto _ : s) benchmark::DoNotOptimize(c.Conversazioni("acc"));
  fs::remove_all(d);
}
BENCHMARK(BM_Conversazioni1000)->Unit(benchmark::kMillisecond);

}  // namespace

#include "chat/irc/VelIrc.h"
#include "core/OAtomicFile.h"

namespace {

void BM_ComeChat1000(benchmark::State& s) {
  fs::path d = Cartella("comechat");
  VelServerIrc server;
  server.Host = std::string("irc.esempio.org");
  server.Nick = std::string("io");
  // Written before VelIrc is built on the same folder, so the server is already there when it
  // starts.
  OAtomicFile::ScriviTesto(d / "irc.json", VelJson::Scrivi(std::vector<VelServerIrc>{server}), false);
  VelIrc irc(d, nullptr);  // never started: no connection, no secrets
  // Messages go under the id of the server saved above. Each channel gets 20 of them, at seconds 0
  // to 19, so the list is drawn from 20,000 lines.
  for (int i = 0; i < 1000; ++i)
    for (int k = 0; k < 20; ++k)
      irc.Cronologia().Aggiungi(server.Id.value_or(""), "#canale" + std::to_string(i),
                                kOra.Aggiungi(ODurata::Secondi(k)), "bob", false, "testo del messaggio", true);
  for (auto _ : s) benchmark::DoNotOptimize(irc.ComeChat());
  fs::remove_all(d);
}
BENCHMARK(BM_ComeChat1000)->Unit(benchmark::kMillisecond);

}  // namespace
