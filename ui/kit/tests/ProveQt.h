#pragma once
// The main() of the window tests: an offscreen application with the program's font, theme, UI
// dispatcher and a UI state for the window placements.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QFont>
#include <filesystem>
#include <string>

#include "core/records/VelStatoUi.h"
#include "core/tests/TestUtil.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/kit/VelUi.h"

namespace vel::test {

inline int AvviaProveQt(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // A runtime folder of this test program's own: the temporary attachment copies and the local
  // sockets would otherwise be shared with (and cleaned by) the test programs running beside it.
  const CartellaTemporanea runtime;
  qputenv("XDG_RUNTIME_DIR", runtime.Percorso().c_str());
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QFont f("Open Sans");
  f.setPointSizeF(10);
  app.setFont(f);
  ui::VelPostaUi::Prepara();
  ui::VelTheme::Registra(&app);
  static VelStatoUi stato;
  ui::VelUi::ImpostaStato(&stato);
  return RUN_ALL_TESTS();
}

}  // namespace vel::test
