// The profile is the person's alone: what the program makes in it is user-only whatever the umask,
// and an older profile's modes come down on its first start.
#include <sys/stat.h>

#include "app/tests/ProgrammaProva.h"

using namespace prova_app;

namespace {

// Runs the built program on a temporary profile and lists what group or others can reach under
// config and dati. Umask sets the test process's mask for a scope and restores it at the end; the
// spawned program inherits it, so under 022 any private mode has to come from the program itself.
// Each test waits for the log line of the open main window, ends the run with SIGTERM, and only
// then lets Aperti walk the folders. The second test first lays out a profile with open modes,
// then runs twice to tell a single tightening from one at every start.
struct Umask {
  explicit Umask(mode_t m) : prima(::umask(m)) {}
  ~Umask() { ::umask(prima); }
  mode_t prima;
};

std::string Ottale(mode_t m) {
  char b[8];
  std::snprintf(b, sizeof b, "%03o", unsigned(m & 0777));
  return b;
}

// Every file and folder under the profile's own folders that a group or others can reach.
std::vector<std::string> Aperti(const Profilo& p) {
  std::vector<std::string> aperti;
  for (const char* radice : {"config", "dati"}) {
    const fs::path r = p.dir / radice;
    std::error_code ec;
    // With the error_code overloads a missing folder yields no entries instead of throwing.
    for (fs::recursive_directory_iterator it(r, ec), fine; !ec && it != fine; it.increment(ec)) {
      struct stat st {};
      // lstat judges the entry itself; a link's own mode is 0777 on Linux and would be listed for
      // nothing.
      if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode) || S_ISSOCK(st.st_mode)) continue;
      // 0644 & 077 leaves 044, so the file is listed; 0600 leaves 0.
      if (st.st_mode & 077) aperti.push_back(fs::relative(it->path(), p.dir).string() + " " + Ottale(st.st_mode));
    }
    // The iterator never yields its starting folder, so that one is checked apart.
    struct stat st {};
    if (::stat(r.c_str(), &st) == 0 && (st.st_mode & 077))
      aperti.push_back(std::string(radice) + " " + Ottale(st.st_mode));
  }
  return aperti;
}

size_t Voci(const Profilo& p) {
  size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(p.dir / "dati", ec), fine; !ec && it != fine; it.increment(ec)) ++n;
  return n;
}

TEST(ProfiloPrivato, UnProfiloNuovoNasceSoloPerLUtente) {
  Umask u(022);
  Profilo p;
  {
    InEsecuzione v(p);
    ASSERT_TRUE(p.AttendiLog("finestra principale aperta")) << p.Leggi("err.txt");
    EXPECT_EQ(v.Termina(SIGTERM), 0);
  }
  // An empty profile would pass the next check too; this shows there was something to look at.
  EXPECT_GT(Voci(p), 3u) << "the run made its folders";
  EXPECT_EQ(Aperti(p), std::vector<std::string>{});
}

TEST(ProfiloPrivato, UnProfiloVecchioScendeASoloUtenteUnaVolta) {
  Umask u(022);
  Profilo p;
  auto scrivi = [&](const std::string& nome, const std::string& testo) {
    fs::create_directories((p.dir / nome).parent_path());
    std::ofstream(p.dir / nome, std::ios::binary) << testo;
    ::chmod((p.dir / nome).c_str(), 0644);
  };
  scrivi("config/settings.json", "{}");
  scrivi("config/accounts.json", "[]");
  scrivi("dati/posta/io@prova.test/INBOX/.omailfolder", "INBOX");
  scrivi("dati/posta/io@prova.test/INBOX/1.eml", "Subject: vecchia\r\n\r\nciao\r\n");
  scrivi("dati/log/velmaris.log", "");
  for (const char* d :
       {"config", "dati", "dati/posta", "dati/posta/io@prova.test", "dati/posta/io@prova.test/INBOX", "dati/log"})
    ::chmod((p.dir / d).c_str(), 0755);
  // Proves the starting point is open, or the check after the run would mean nothing.
  ASSERT_FALSE(Aperti(p).empty());
  {
    InEsecuzione v(p);
    ASSERT_TRUE(p.AttendiLog("finestra principale aperta")) << p.Leggi("err.txt");
    EXPECT_EQ(v.Termina(SIGTERM), 0);
  }
  EXPECT_EQ(Aperti(p), std::vector<std::string>{});
  EXPECT_EQ(p.Leggi("dati/posta/io@prova.test/INBOX/1.eml"), "Subject: vecchia\r\n\r\nciao\r\n");
  EXPECT_NE(p.Log().find("profilo reso privato"), std::string::npos);

  // Once only: a mode the person opens again later is theirs.
  ::chmod((p.dir / "dati/posta/io@prova.test/INBOX/1.eml").c_str(), 0644);
  {
    InEsecuzione v(p);
    // The first run's line is still in the log, so waiting for one would return before this run
    // has opened its window.
    ASSERT_TRUE(p.AttendiLog("finestra principale aperta", 2)) << p.Leggi("err.txt");
    EXPECT_EQ(v.Termina(SIGTERM), 0);
  }
  EXPECT_EQ(Aperti(p), std::vector<std::string>{"dati/posta/io@prova.test/INBOX/1.eml 644"});
}

}  // namespace
