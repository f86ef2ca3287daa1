// The three looks every gallery shot is taken in (light, dark, Arabic right to left), the fixture
// that switches to one and back, and where the shots go (build/galleria/).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <filesystem>
#include <string>

#include "core/OTraduzioniMancate.h"
#include "core/OTranslate.h"
#include "ui/kit/VelTheme.h"

namespace vel::prova {

struct Variante {
  const char* nome;
  VelTema tema;
  Qt::LayoutDirection direzione;
};

inline const Variante kVariantiGalleria[] = {
    {"chiaro", VelTema::Chiaro, Qt::LeftToRight},
    {"scuro", VelTema::Scuro, Qt::LeftToRight},
    {"arabo", VelTema::Chiaro, Qt::RightToLeft},
};

inline std::string NomeVariante(const ::testing::TestParamInfo<Variante>& i) { return i.param.nome; }

class GalleriaVarianti : public ::testing::TestWithParam<Variante> {
 protected:
  void SetUp() override {
    ui::VelTheme::Applica(GetParam().tema);
    QApplication::setLayoutDirection(GetParam().direzione);
    if (GetParam().direzione == Qt::RightToLeft) VelLingua::Imposta("ar");
    traduzioni::AzzeraMancate();
  }
  // Windows left open would carry this look into the next variant's shots.
  void TearDown() override {
    // Every text the scene showed went through the tables: none fell back to the Italian default.
    if (GetParam().direzione == Qt::RightToLeft)
      for (const auto& [chiave, predefinito] : traduzioni::Mancate())
        ADD_FAILURE() << "untranslated: " << chiave << " (\"" << predefinito << "\")";
    for (auto* w : QApplication::topLevelWidgets()) w->close();
    QApplication::processEvents();
    QApplication::setLayoutDirection(Qt::LeftToRight);
    VelLingua::Imposta("it");
    ui::VelTheme::Applica(VelTema::Chiaro);
  }
  // A scene's file name in this variant: "scena-chiaro".
  std::string N(const std::string& scena) const { return scena + "-" + GetParam().nome; }
};

// Writes img as build/galleria/<nome>.png.
inline void SalvaInGalleria(const QImage& img, const std::string& nome) {
  const std::filesystem::path cartella = std::filesystem::path(VELMARIS_BINARY_DIR) / "galleria";
  std::filesystem::create_directories(cartella);
  ASSERT_FALSE(img.isNull()) << nome;
  ASSERT_TRUE(img.save(QString::fromStdString((cartella / (nome + ".png")).string()))) << nome;
}

}  // namespace vel::prova

#define VEL_GALLERIA_IN_OGNI_VARIANTE(prefisso, fixture)                                            \
  INSTANTIATE_TEST_SUITE_P(prefisso, fixture, ::testing::ValuesIn(::vel::prova::kVariantiGalleria), \
                           ::vel::prova::NomeVariante)
