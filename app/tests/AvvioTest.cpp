// The program started as a user starts it, each run in a private profile.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

}  // namespace
