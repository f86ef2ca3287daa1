// Screenshots of the archive-move window of the start, light, dark and right to left, into build/galleria/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <filesystem>

#include "VelPercorsiProva.h"
#include "core/records/VelEnumerazioni.h"
#include "ui/kit/VelTheme.h"
#include "ui/windows/SpostaArchivioWindow.h"

namespace fs = std::filesystem;
using namespace vel;
using namespace vel::ui;

// Loops over three hand-written variants instead of using the parameterised fixture of the other
// galleries. Theme and layout direction are set before the window is built, the progress bar is
// given a fixed value, and the image is saved under the variant's name. The settings object sits
// outside the loop because each window gets a pointer to it.
TEST(GalleriaSpostaArchivio, Finestra) {
  fs::path cartella = fs::path(VELMARIS_BINARY_DIR) / "galleria";
  fs::create_directories(cartella);
  VelSettings imp;
  for (auto [tema, nome, direzione] :
       {std::tuple{VelTema::Chiaro, "chiaro", Qt::LeftToRight}, std::tuple{VelTema::Scuro, "scuro", Qt::LeftToRight},
        std::tuple{VelTema::Chiaro, "rtl", Qt::RightToLeft}}) {
    VelTheme::Applica(tema);
    QApplication::setLayoutDirection(direzione);
    SpostaArchivioWindow::Ambiente amb;
    amb.Impostazioni = &imp;
    // Grabbed without being shown: the move never starts.
    SpostaArchivioWindow w({"/home/io/.local/share/Velmaris/posta", "/media/disco/Posta di Velmaris"}, amb);
    w.Barra()->setValue(420);
    QImage img = w.grab().toImage();
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(
        img.save(QString::fromStdString((cartella / (std::string("sposta-archivio-") + nome + ".png")).string())));
  }
  // The direction belongs to the whole application, so the last variant's right-to-left setting
  // would carry over into later tests.
  QApplication::setLayoutDirection(Qt::LeftToRight);
}
