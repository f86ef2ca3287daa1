// A cycle killed with SIGKILL in the middle of its download, then a new cycle on the same
// profile: nothing twice, nothing lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/tests/Banco.h"
#include "protocols/imap/sync/tests/peer/Banco.h"
#include "protocols/imap/tests/peer/Dovecot.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {
// Checks that a receive cycle killed halfway can be completed by the next one. The test fills two
// dovecot folders with 300 messages each, forks a child that runs the cycle, and kills it once 100
// message files are on disk, counted by the helper here. The parent then reopens the same profile,
// reconciles the archive, runs a full cycle and compares records with files.
int FileEml(const fs::path& dir) {
  int n = 0;
  std::error_code ec;
  // The error code keeps the walk from throwing while the child is changing the folders; an error
  // ends the count early, and the next poll counts again.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().extension() == ".eml") ++n;
  return n;
}
}  // namespace

TEST(InterruzioneDovecot, KillNelMezzoDelGiro) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer cannot follow a child forked from a threaded program";
#endif
  prova::Dovecot server;
  ASSERT_TRUE(server.Pronto) << server.Log();
  {
    OImapClient c;
    c.ConnettiAsync("127.0.0.1", server.Imap, OImapSicurezza::Nessuna, {});
    c.LoginAsync("testuser", "testpass", {});
    c.CreaCartellaAsync("B", {});
    for (int i = 0; i < 300; ++i) {
      c.AggiungiMessaggioAsync("INBOX", prova::Byte(prova::Messaggio(std::to_string(i), 20'000)), OMailFlags::Nessuno,
                               {});
      // Numbers 1000 to 1299 keep these messages apart from the 0 to 299 of INBOX.
      c.AggiungiMessaggioAsync("B", prova::Byte(prova::Messaggio(std::to_string(1000 + i), 20'000)),
                               OMailFlags::Nessuno, {});
    }
    c.LogoutAsync({});
  }
  BancoPosta b;
  VelAccount a = BancoPosta::Account("testuser@prova.test", server.Imap);
  a.Utente = std::string("testuser");
  b.Apri().GestioneAccount().Salva(a, std::string("testpass"));
  // Closed before the fork, so the child opens the profile itself instead of inheriting a running
  // engine.
  b.posta.reset();

  pid_t figlio = ::fork();
  ASSERT_GE(figlio, 0);
  if (figlio == 0) {
    {
      VelPosta p(b.FileAccount(), (b.dir / "archivio").string(), b.segreti);
      // If this cycle ends on its own, the child exits normally and the WIFSIGNALED check below
      // fails the test.
      p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
    }
    ::_exit(0);
  }
  // Bounds the wait, so a stuck child cannot hang the test.
  auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (FileEml(b.dir / "archivio") < 100 && std::chrono::steady_clock::now() < fine)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(figlio, SIGKILL);
  int stato = 0;
  ::waitpid(figlio, &stato, 0);
  ASSERT_TRUE(WIFSIGNALED(stato)) << "the cycle ended before it could be killed";

  // Opened only after waitpid has reaped the child, so two processes never work on the profile
  // together.
  VelPosta& p = b.Apri();
  // Message files the killed run wrote without their records are taken in, as at every start.
  p.Archivio().Riconcilia();
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  EXPECT_FALSE(p.StatoAccount().Problema(*a.Id));
  std::map<std::string, int> n;
  std::set<std::string> id;
  for (const auto& r : p.Archivio().Tabella().Tutti()) {
    ++n[r.Cartella];
    // insert() reports false for a Message-ID already seen, in either folder.
    EXPECT_TRUE(id.insert(r.MessageId).second) << "twice: " << r.MessageId;
  }
  EXPECT_EQ(n["testuser@prova.test/INBOX"], 300);
  EXPECT_EQ(n["testuser@prova.test/B"], 300);
  EXPECT_EQ(FileEml(b.dir / "archivio"), 600) << "no message file without its record";
}
