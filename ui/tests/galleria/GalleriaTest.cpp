// Screenshots of the windows in the light and dark themes and right to left, into build/galleria/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <filesystem>

#include "VelPercorsiProva.h"
#include "core/OTranslate.h"
#include "ui/AboutWindow.h"
#include "ui/MainWindow.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelTheme.h"

namespace fs = std::filesystem;
using namespace vel;
using namespace vel::ui;

namespace {

fs::path Cartella() {
  fs::path p = fs::path(VELMARIS_BINARY_DIR) / "galleria";
  fs::create_directories(p);
  return p;
}

void Scatta(QWidget* w, const std::string& nome) {
  w->show();
  QApplication::processEvents();
  QTest::qWait(30);
  QImage img = w->grab().toImage();
  ASSERT_FALSE(img.isNull());
  ASSERT_TRUE(img.save(QString::fromStdString((Cartella() / (nome + ".png")).string())));
}

QDialog* UltimoDialogo() {
  QDialog* d = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* x = qobject_cast<QDialog*>(w); x && x->isVisible()) d = x;
  return d;
}

struct Variante {
  const char* nome;
  VelTema tema;
  Qt::LayoutDirection direzione;
};

class Galleria : public ::testing::TestWithParam<Variante> {
 protected:
  void SetUp() override {
    VelTheme::Applica(GetParam().tema);
    QApplication::setLayoutDirection(GetParam().direzione);
    if (GetParam().direzione == Qt::RightToLeft) VelLingua::Imposta("ar");
  }
  void TearDown() override {
    for (auto* w : QApplication::topLevelWidgets()) w->close();
    QApplication::processEvents();
    QApplication::setLayoutDirection(Qt::LeftToRight);
    VelLingua::Imposta("it");
    VelTheme::Applica(VelTema::Chiaro);
  }
  std::string N(const std::string& finestra) const { return finestra + "-" + GetParam().nome; }
};

TEST_P(Galleria, FinestrePrincipaliEDialoghi) {
  MainWindow principale;
  principale.resize(1100, 700);
  Scatta(&principale, N("principale"));

  AboutWindow info(&principale);
  Scatta(&info, N("informazioni"));
  QDialog* tasti = AboutWindow::MostraTasti(&info);
  Scatta(tasti, N("tasti-rapidi"));
  tasti->close();
  info.close();

  VelConferma::Mostra(&principale, "Elimina cartella", "La cartella «Progetti» e le sue 124 mail andranno nel Cestino.",
                      std::string("Elimina"));
  Scatta(UltimoDialogo(), N("conferma"));
  UltimoDialogo()->close();
  VelConferma::Scegli(&principale, "Allegato dimenticato", "Il testo parla di un allegato, ma non ce n'è nessuno.",
                      {"Invia comunque", "Aggiungi allegato", "Annulla"});
  Scatta(UltimoDialogo(), N("scelta"));
  UltimoDialogo()->close();
  VelDomanda::Chiedi(&principale, "Nuova cartella", "Nome della cartella", "Progetti 2027", "Crea");
  Scatta(UltimoDialogo(), N("domanda"));
  UltimoDialogo()->close();
}

INSTANTIATE_TEST_SUITE_P(Varianti, Galleria,
                         ::testing::Values(Variante{"chiaro", VelTema::Chiaro, Qt::LeftToRight},
                                           Variante{"scuro", VelTema::Scuro, Qt::LeftToRight},
                                           Variante{"arabo", VelTema::Chiaro, Qt::RightToLeft}),
                         [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
