// One application object for the whole binary, in a private profile, offscreen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/App.h"
#include "core/VelPaths.h"
#include "core/tests/TestUtil.h"

int main(int argc, char** argv) {
  const vel::test::CartellaTemporanea profilo;
  ::setenv("VELMARIS_PROFILO", profilo.Percorso().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  int codice;
  {
    vel::App app(argc, argv);
    codice = RUN_ALL_TESTS();
  }
  return codice;
}
