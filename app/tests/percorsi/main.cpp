// The journeys: each test its own process (ctest runs them apart and in parallel), each process a
// fresh private profile with nothing of the machine's own: no session bus, no mail of other
// programs to import, the offscreen platform.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/OLog.h"
#include "core/VelLog.h"
#include "core/VelPaths.h"
#include "tests/peers/SigpipeIgnorato.h"

int main(int argc, char** argv) {
  char modello[] = "/tmp/velpercorso-XXXXXX";
  const std::string profilo = ::mkdtemp(modello);
  ::setenv("VELMARIS_PROFILO", profilo.c_str(), 1);
  ::setenv("HOME", profilo.c_str(), 1);
  const std::string runtime = profilo + "/run";
  ::mkdir(runtime.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("VELMARIS_THUNDERBIRD", (profilo + "/thunderbird").c_str(), 1);
  ::setenv("VELMARIS_OUTLOOK", (profilo + "/outlook").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  vel::VelLog::Avvia((vel::VelPaths::CartellaDatiPredefinita() / "log" / "velmaris.log").string());
  const int codice = RUN_ALL_TESTS();
  vel::OLog::Quit();
  if (!std::getenv("VELMARIS_TIENI_PROFILO")) std::filesystem::remove_all(profilo);
  return codice;
}
