// The notification tests: a private session bus and a display for dunst, the real notification
// service; the application itself runs offscreen.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ui/kit/VelPostaUi.h"
#include "ui/kit/tests/peer/Dunst.h"

extern char** environ;

vel::test::Sessione* vel::test::gSessione = nullptr;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vel::test::Sessione sessione;
  vel::test::gSessione = &sessione;
  if (!sessione.Pronta()) {
    std::fprintf(stderr, "dbus-daemon or Xvfb could not start\n");
    return 1;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  vel::ui::VelPostaUi::Prepara();
  return RUN_ALL_TESTS();
}
