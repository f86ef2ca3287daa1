// The program started as a user starts it, each run in a private profile.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VelPercorsiProva.h"

namespace fs = std::filesystem;

namespace {

struct Profilo {
  Profilo() {
    char m[] = "/tmp/velprofilo-XXXXXX";
    dir = ::mkdtemp(m);
  }
  ~Profilo() { fs::remove_all(dir); }
  int Avvia(const std::string& argomenti = "") const {
    std::string cmd = "VELMARIS_PROFILO='" + dir.string() + "' HOME='" + dir.string() + "' XDG_RUNTIME_DIR= '" VELMARIS_ESEGUIBILE "' " +
                      argomenti + " > '" + (dir / "out.txt").string() + "' 2>&1";
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string Leggi(const fs::path& p) const {
    std::ifstream in(dir / p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir;
};

TEST(Avvio, ImpostazioniIllegibiliMesseDaParteEIlProgrammaParte) {
  Profilo p;
  fs::create_directories(p.dir / "config");
  std::ofstream(p.dir / "config" / "settings.json") << "{ \"Tema\": rotto";
  EXPECT_EQ(p.Avvia(), 2);  // starts, then says that the window is not built yet
  EXPECT_NE(p.Leggi("out.txt").find("finestra principale non è ancora disponibile"), std::string::npos);
  EXPECT_EQ(p.Leggi("config/settings.json.bak"), "{ \"Tema\": rotto");
  std::string log = p.Leggi("dati/log/velmaris.log");
  EXPECT_NE(log.find("===== START LOG THREAD ====="), std::string::npos);
  EXPECT_NE(log.find("avviato · ONLIB"), std::string::npos);
  EXPECT_NE(log.find("Velmaris chiuso"), std::string::npos);
  EXPECT_TRUE(fs::exists(p.dir / "dati" / "posta" / ".velmaris.lock"));
}

TEST(Avvio, ModalitaSoloComePrimoArgomento) {
  Profilo p;
  EXPECT_EQ(p.Avvia("--mcp"), 2);
  EXPECT_NE(p.Leggi("out.txt").find("modalità --mcp"), std::string::npos);
  EXPECT_FALSE(fs::exists(p.dir / "dati" / "log"));  // these modes never start the log
  EXPECT_EQ(p.Avvia("--installa 1 a b"), 2);
  EXPECT_EQ(p.Avvia("--accesso --mcp"), 2);
  EXPECT_NE(p.Leggi("out.txt").find("finestra principale"), std::string::npos);  // a normal run
  EXPECT_EQ(p.Avvia("--versione"), 0);
}

TEST(Avvio, AiutoEOpzioniSconosciuteNonToccanoNulla) {
  struct Caso {
    const char* argomenti;
    int codice;
    const char* testo;
  };
  for (const Caso& c : std::initializer_list<Caso>{
           {"--help", 0, "Uso: velmaris"},
           {"-h", 0, "Uso: velmaris"},
           {"--accesso --help", 0, "--versione"},
           {"--sconosciuta", 2, "opzione sconosciuta: --sconosciuta"},
           {"--accesso --riavvio --MCP", 2, "opzione sconosciuta: --MCP"},
           {"--dopo-aggiornamento conferma.txt --boh", 2, "opzione sconosciuta: --boh"},
       }) {
    Profilo p;
    EXPECT_EQ(p.Avvia(c.argomenti), c.codice) << c.argomenti;
    EXPECT_NE(p.Leggi("out.txt").find(c.testo), std::string::npos) << c.argomenti << ": " << p.Leggi("out.txt");
    // No log, no settings, no lock file: the profile holds only what the test redirected.
    std::vector<std::string> presenti;
    for (const auto& e : fs::directory_iterator(p.dir)) presenti.push_back(e.path().filename().string());
    EXPECT_EQ(presenti, std::vector<std::string>{"out.txt"}) << c.argomenti;
  }
}

TEST(Avvio, UnaPipeChiusaNonTerminaIlProgramma) {
  // stdout is a pipe whose reader has gone: writing there is an error for the program to handle,
  // not a SIGPIPE that ends it. The child starts with the signal's default disposition.
  int fd[2];
  ASSERT_EQ(::pipe(fd), 0);
  ::close(fd[0]);
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  posix_spawn_file_actions_adddup2(&azioni, fd[1], STDOUT_FILENO);
  posix_spawnattr_t attributi;
  posix_spawnattr_init(&attributi);
  sigset_t predefiniti;
  sigemptyset(&predefiniti);
  sigaddset(&predefiniti, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributi, &predefiniti);
  posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(VELMARIS_ESEGUIBILE), const_cast<char*>("--versione"), nullptr};
  pid_t pid = 0;
  int r = posix_spawn(&pid, VELMARIS_ESEGUIBILE, &azioni, &attributi, argv, environ);
  ::close(fd[1]);
  posix_spawn_file_actions_destroy(&azioni);
  posix_spawnattr_destroy(&attributi);
  ASSERT_EQ(r, 0);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  EXPECT_FALSE(WIFSIGNALED(st)) << "ended by signal " << WTERMSIG(st);
}

}  // namespace
