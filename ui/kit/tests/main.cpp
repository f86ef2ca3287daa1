// Window tests run on an offscreen Qt application.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include "core/records/VelStatoUi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/kit/VelUi.h"

int main(int argc, char** argv) {
  // Qt reads the platform name while QApplication is built, so it must be set first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QFont f("Open Sans");
  f.setPointSizeF(10);
  app.setFont(f);
  vel::ui::VelPostaUi::Prepara();
  vel::ui::VelTheme::Registra(&app);
  // VelUi receives only a pointer, so the state must outlast the tests.
  static vel::VelStatoUi stato;
  vel::ui::VelUi::ImpostaStato(&stato);
  return RUN_ALL_TESTS();
}
