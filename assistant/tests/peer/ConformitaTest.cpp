// The protocol conformance suite (pinned) against the built bridge, through a small Streamable HTTP
// front; the scenarios that need no tools, resources or prompts of the suite's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <thread>

#include "VelPercorsiProva.h"
#include "core/tests/TestUtil.h"

// Starts a small Node front over the built program, waits for the port it leaves in a file, then
// runs the conformance command against that port for three scenarios in turn. The port file is the
// one signal between the two processes, so no scenario can start before it has content. A scenario
// passes on both its exit status and its summary line. The front is stopped and reaped at the end.
extern char** environ;

namespace vel {
namespace {

namespace fs = std::filesystem;

const std::string kModuli = VELMARIS_BINARY_DIR "/node-tools/mcp/node_modules";

TEST(Conformita, InitializePingAndToolsList) {
  if (!fs::exists(kModuli + "/@modelcontextprotocol/conformance"))
    GTEST_SKIP() << "conformance suite not installed (./x test installs it)";
  test::CartellaTemporanea dir;
  fs::create_directories(dir.Percorso() / "profilo");
  const std::string porta = (dir.Percorso() / "porta").string();
  std::string profilo = "VELMARIS_PROFILO=" + (dir.Percorso() / "profilo").string();
  std::string home = "HOME=" + (dir.Percorso() / "profilo").string();
  // Both variables are dropped from the inherited list before the private ones are appended, so
  // the child can't find an older value first. The entries are bare pointers into environ, profilo
  // and home, which must stay alive and unchanged until the spawn.
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("VELMARIS_PROFILO=") && !std::string_view(*e).starts_with("HOME="))
      env.push_back(*e);
  env.push_back(profilo.data());
  env.push_back(home.data());
  env.push_back(nullptr);
  std::string node = "/usr/bin/node", script = VELMARIS_SOURCE_DIR "/assistant/tests/peer/adattatore_http.mjs",
              programma = VELMARIS_ESEGUIBILE, moduli = kModuli;
  char* argv[] = {node.data(), script.data(), moduli.data(), programma.data(), const_cast<char*>(porta.c_str()),
                  nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (dir.Percorso() / "adattatore.log").c_str(), O_WRONLY | O_CREAT, 0600);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, node.c_str(), &fa, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  // Up to 300 waits of 50 ms, about 15 s, cut short once the file has content.
  for (int i = 0; i < 300 && test::LeggiFile(porta).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string p = test::LeggiFile(porta);
  // Not a fatal check: that would return here and skip the kill and waitpid below, leaving the
  // front running.
  EXPECT_FALSE(p.empty()) << test::LeggiFile(dir.Percorso() / "adattatore.log");
  for (std::string scenario : {"server-initialize", "ping", "tools-list"}) {
    if (p.empty()) break;
    const fs::path out = dir.Percorso() / (scenario + ".txt");
    std::string cmd = "cd '" + (dir.Percorso()).string() + "' && node '" + kModuli +
                      "/@modelcontextprotocol/conformance/dist/index.js' server --url http://127.0.0.1:" + p +
                      "/mcp --scenario " + scenario + " > '" + out.string() + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << test::LeggiFile(out);
    EXPECT_NE(test::LeggiFile(out).find("Passed: 1/1, 0 failed"), std::string::npos) << test::LeggiFile(out);
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace vel
