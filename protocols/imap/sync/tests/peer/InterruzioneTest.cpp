// A syncing process killed at random points: the next pass still converges with the server.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "protocols/imap/sync/tests/peer/Banco.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

TEST(SyncInterrotta, KillNoveInPuntiACasoPoiConverge) {
  prova::Banco b;
  b.SetUp();
  b.Appendi("INBOX", 1, 300, 3000);
  b.Altro().CreaCartellaAsync("Lavoro", {});
  b.Appendi("Lavoro", 1000, 40, 3000);
  const std::string radice = b.dir.Percorso().string() + "/archivio";
  // The seed differs at each run and is printed with a failure, so the same delays and uids can be
  // drawn again.
  unsigned seme = std::random_device{}();
  SCOPED_TRACE("seme " + std::to_string(seme));
  std::mt19937 rng(seme);
  int prossimo = 2000;

  for (int giro = 0; giro < 5; ++giro) {
    b.archivio.reset();  // the child owns the archive while it runs
    pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
      try {
        b.archivio = std::make_unique<OMailStore>(radice);
        // The child passes without end, so only the signal or an exception stops it. _exit then
        // skips the destructors and test reporting inherited from the parent.
        for (;;) b.Sincronizza(10);
      } catch (...) {
      }
      ::_exit(3);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 400));
    ::kill(figlio, SIGKILL);
    int stato = 0;
    ::waitpid(figlio, &stato, 0);
    // An exception in the child ends in _exit(3), which is not a signal, so a pass that fails by
    // itself fails the test here.
    ASSERT_TRUE(WIFSIGNALED(stato)) << "the child stopped by itself: " << stato;
    b.archivio = std::make_unique<OMailStore>(radice);

    // Meanwhile the server moves on.
    auto& a = b.Altro();
    b.Appendi("INBOX", prossimo, 5, 3000);
    prossimo += 5;
    a.SelezionaAsync("INBOX", false, {});
    // The uid may be one deleted in an earlier round; IMAP ignores unknown uids in UID commands,
    // so the draw needs no check.
    a.ImpostaFlagAsync({uint32_t(1 + rng() % 300)}, OMailFlags::Contrassegnato, true, {});
    a.CancellaDefinitivoAsync({uint32_t(1 + rng() % 300)}, {});
    a.SelezionaAsync("Trash", true, {});
  }

  b.Sincronizza();
  for (const char* nome : {"INBOX", "Lavoro"}) {
    SCOPED_TRACE(nome);
    auto& a = b.Altro();
    a.SelezionaAsync(nome, true, {});
    auto server = a.StatoMessaggiAsync("1:*", 0, {});
    auto locali = b.Di(b.Locale({nome}));
    std::set<std::string> messageId;
    std::map<uint32_t, OMailFlags> flag;
    for (const auto& r : locali) {
      EXPECT_TRUE(messageId.insert(r.MessageId).second) << "doppione " << r.MessageId;
      EXPECT_TRUE(fs::exists(b.archivio->PercorsoAssoluto(r.PercorsoRelativo()))) << r.Id;
      flag[r.Uid] = r.Flag & OMailFlags(0x3F);
    }
    std::map<uint32_t, OMailFlags> attesi;
    for (const auto& [uid, s] : server) attesi[uid] = s.Flag;
    // Comparing whole maps checks the uids as well as the flags: a message missing here, or one
    // the server has deleted, also makes them differ.
    EXPECT_EQ(flag, attesi);
  }
}

}  // namespace
}  // namespace vel
