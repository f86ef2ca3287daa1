// The program started as a user starts it, each run in a private profile, on the offscreen platform.
#include <fstream>

#include "app/tests/ProgrammaProva.h"

using namespace prova_app;

namespace {

TEST(Avvio, FinestraPoiSegnaleEChiusuraInOrdine) {
  Profilo p;
  for (int volta = 1; volta <= 2; ++volta) {  // the second start finds the lock free again
    InEsecuzione v(p);
    ASSERT_TRUE(p.AttendiLog("finestra principale aperta", volta)) << p.Leggi("err.txt");
    EXPECT_EQ(v.Termina(SIGTERM), 0);
    EXPECT_TRUE(p.AttendiLog("Velmaris chiuso", volta, 1s));
  }
  EXPECT_TRUE(fs::exists(p.dir / "config" / "ui.json"));
  EXPECT_NE(p.Log().find("chiusura chiesta da un segnale"), std::string::npos);
  EXPECT_NE(p.Leggi("config/ui.json").find("\"principale\""), std::string::npos);  // its placement was kept
}

TEST(Avvio, ChiusaAppenaApertaFinisceInOrdine) {
  // Closed as soon as the window shows, while the reader still opens its fonts on its threads.
  Profilo p;
  for (int volta = 1; volta <= 3; ++volta) {
    InEsecuzione v(p);
    ASSERT_TRUE(p.AttendiLog("finestra principale aperta", volta)) << p.Leggi("err.txt");
    EXPECT_EQ(v.Termina(SIGTERM), 0) << p.Leggi("err.txt");
    EXPECT_TRUE(p.AttendiLog("Velmaris chiuso", volta, 1s));
  }
}

TEST(Avvio, IlCalendarioNasceUnaVolta) {
  // The first run makes the calendar folder with its one calendar; the next opens that one.
  Profilo p;
  for (int volta = 1; volta <= 2; ++volta) {
    InEsecuzione v(p);
    ASSERT_TRUE(p.AttendiLog("finestra principale aperta", volta)) << p.Leggi("err.txt");
    EXPECT_EQ(v.Termina(SIGTERM), 0);
  }
  int calendari = 0;
  for (const auto& e : fs::directory_iterator(p.dir / "dati" / "calendario"))
    calendari += e.is_directory() && !e.path().filename().string().starts_with(".");
  EXPECT_EQ(calendari, 1);
  EXPECT_EQ(p.Log().find("calendario non aperto"), std::string::npos);
}

TEST(Avvio, PrimeRigheDisegnateSoloConRighe) {
  // The inbox's message file has no record yet: the first list is empty, and its row comes with
  // the reconciliation after it. The line tells of the first paint that shows a row.
  Profilo p;
  auto scrivi = [&](const std::string& nome, const std::string& testo) {
    fs::create_directories((p.dir / nome).parent_path());
    std::ofstream(p.dir / nome, std::ios::binary) << testo;
  };
  scrivi("config/accounts.json",
         R"([{"Indirizzo": "io@prova.test", "ServerImap": "127.0.0.1", "PortaImap": 1, "Attivo": false}])");
  scrivi("dati/posta/io@prova.test/INBOX/1.eml",
         "From: anna@prova.test\r\nSubject: ciao\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\ntesto\r\n");
  InEsecuzione v(p);
  ASSERT_TRUE(p.AttendiLog("avvio: prime righe disegnate")) << p.Log();
  EXPECT_EQ(v.Termina(SIGTERM), 0);
  const std::string log = p.Log();
  const auto aggiunta = log.find("aggiunti 1");
  ASSERT_NE(aggiunta, std::string::npos) << log;
  EXPECT_LT(log.find("avvio: elenco pronto"), aggiunta) << "the empty first list came first";
  EXPECT_GT(log.find("avvio: prime righe disegnate"), aggiunta) << log;
  const auto prima = log.find("avvio: prime righe disegnate");
  EXPECT_EQ(log.find("avvio: prime righe disegnate", prima + 1), std::string::npos) << "once";
}

TEST(Avvio, SecondoAvvioPortaAvantiIlPrimo) {
  Profilo p;
  InEsecuzione primo(p, {"--accesso"});
  ASSERT_TRUE(p.AttendiLog("finestra principale aperta")) << p.Leggi("err.txt");
  // The second start exits at once (its log file is the first one's, held by it).
  EXPECT_EQ(p.Avvia(), 0);
  EXPECT_TRUE(p.AttendiLog("finestra portata in primo piano"));
  EXPECT_EQ(primo.Termina(SIGINT), 0);
}

TEST(Avvio, RiavvioAttendeCheIlPrimoLasciLArchivio) {
  Profilo p;
  InEsecuzione primo(p);
  ASSERT_TRUE(p.AttendiLog("finestra principale aperta"));
  InEsecuzione secondo(p, {"--riavvio"});
  // The second is under way while the first still holds the archive (and the log, which it notes).
  ASSERT_TRUE(p.Attendi("err.txt", "file in uso da un altro processo")) << p.Leggi("err.txt");
  EXPECT_EQ(primo.Termina(), 0);
  EXPECT_TRUE(p.AttendiLog("finestra principale aperta", 2)) << p.Log();
  EXPECT_EQ(secondo.Termina(), 0);
}

TEST(Avvio, ImpostazioniIllegibiliMesseDaParte) {
  Profilo p;
  fs::create_directories(p.dir / "config");
  std::ofstream(p.dir / "config" / "settings.json") << "{ \"Tema\": rotto";
  InEsecuzione v(p);
  ASSERT_TRUE(p.AttendiLog("finestra principale aperta"));
  EXPECT_EQ(v.Termina(), 0);
  EXPECT_EQ(p.Leggi("config/settings.json.bak"), "{ \"Tema\": rotto");
  std::string log = p.Log();
  EXPECT_NE(log.find("===== START LOG THREAD ====="), std::string::npos);
  EXPECT_NE(log.find("avviato · ONLIB"), std::string::npos);
  EXPECT_TRUE(fs::exists(p.dir / "dati" / "posta" / ".velmaris.lock"));
}

TEST(Avvio, SenzaSchermoUnaRigaChiaraECodiceUno) {
  Profilo p;
  EXPECT_EQ(p.Avvia("", false), 1);
  EXPECT_NE(p.Leggi("out.txt").find("nessuno schermo disponibile"), std::string::npos) << p.Leggi("out.txt");
  EXPECT_NE(p.Log().find("Velmaris chiuso"), std::string::npos);
}

TEST(Avvio, ModalitaSoloComePrimoArgomento) {
  Profilo p;
  // The assistant bridge answers on stdout and ends with its input, writing nothing else.
  EXPECT_EQ(p.Avvia("--mcp < /dev/null"), 0);
  EXPECT_EQ(p.Leggi("out.txt"), "");
  EXPECT_FALSE(fs::exists(p.dir / "dati" / "log"));  // these modes never start the log
  EXPECT_EQ(p.Avvia("--installa 1 a b"), 1);         // relative folders: refused, nothing touched
  EXPECT_EQ(p.Avvia("--versione"), 0);
  InEsecuzione normale(p, {"--accesso", "--mcp"});  // not first: a normal run
  EXPECT_TRUE(p.AttendiLog("finestra principale aperta"));
  EXPECT_EQ(normale.Termina(), 0);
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

// The assistant bridge of the built program: alone while assistants are off, then joined to the
// running program's channel once the settings allow them.
TEST(Avvio, PonteMcpVersoIlProgrammaInEsecuzione) {
  Profilo p;
  auto scrivi = [&](const std::string& nome, const std::string& testo) {
    std::ofstream(p.dir / nome, std::ios::binary) << testo;
  };
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"prova"}}})"
      "\n";
  const std::string chiama = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"velmaris_folders"}})"
                             "\n";
  const std::string elenca = R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})"
                             "\n";
  scrivi("in.txt", init + chiama + elenca);
  EXPECT_EQ(p.Avvia("--mcp < '" + (p.dir / "in.txt").string() + "'"), 0);
  std::string out = p.Leggi("out.txt");
  EXPECT_TRUE(out.starts_with(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18",)")) << out;
  EXPECT_NE(
      out.find(R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"Velmaris does not allow AI )"
               R"(assistants right now.)"),
      std::string::npos)
      << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
  EXPECT_FALSE(fs::exists(p.dir / "dati" / "log")) << "the bridge keeps no log and starts nothing";

  fs::create_directories(p.dir / "config");
  scrivi("config/settings.json", R"({"AssistentiAi":true})");
  InEsecuzione v(p);
  ASSERT_TRUE(p.AttendiLog("MCP: canale aperto per gli assistenti AI")) << p.Leggi("err.txt") << p.Log();
  EXPECT_EQ(p.Avvia("--mcp < '" + (p.dir / "in.txt").string() + "'"), 0);
  out = p.Leggi("out.txt");
  EXPECT_NE(
      out.find(R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"No accounts in Velmaris."}],)"
               R"("isError":false}})"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find(R"({"jsonrpc":"2.0","id":3,"result":{"tools":[)"), std::string::npos) << out;
  EXPECT_TRUE(p.AttendiLog("MCP prova: velmaris_folders ok")) << p.Log();
  EXPECT_EQ(v.Termina(SIGTERM), 0);
}
