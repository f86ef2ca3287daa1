// Where the file dialogs open: the desktop's folders through a home and user-dirs.dirs of the
// test's own, and the folders remembered in between.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/tests/TestUtil.h"
#include "ui/kit/VelCartelleDialoghi.h"

namespace vel::ui {
namespace {

namespace fs = std::filesystem;
using Tipo = VelCartelleDialoghi::Tipo;

class Variabile {
 public:
  Variabile(const char* nome, const std::string& valore) : nome_(nome) {
    if (const char* v = std::getenv(nome)) prima_ = v;
    ::setenv(nome, valore.c_str(), 1);
  }
  ~Variabile() {
    if (prima_) ::setenv(nome_, prima_->c_str(), 1);
    else ::unsetenv(nome_);
  }

 private:
  const char* nome_;
  std::optional<std::string> prima_;
};

// A home whose Documents and Downloads are renamed, as a desktop in another language has them.
class CartelleDialoghi : public ::testing::Test {
 protected:
  CartelleDialoghi() {
    fs::create_directories(casa / ".config");
    fs::create_directories(Documenti());
    fs::create_directories(Scaricati());
    test::ScriviFile(casa / ".config" / "user-dirs.dirs",
                     "# written by xdg-user-dirs-update\n"
                     "XDG_DOCUMENTS_DIR=\"$HOME/Documenti\"\n"
                     "XDG_DOWNLOAD_DIR=\"$HOME/Scaricati\"\n");
    VelCartelleDialoghi::Dimentica();
  }
  ~CartelleDialoghi() override { VelCartelleDialoghi::Dimentica(); }
  std::string Documenti() const { return (casa / "Documenti").string(); }
  std::string Scaricati() const { return (casa / "Scaricati").string(); }

  test::CartellaTemporanea tmp;
  fs::path casa = tmp / "casa";
  Variabile home{"HOME", casa.string()};
  Variabile config{"XDG_CONFIG_HOME", (casa / ".config").string()};
};

TEST_F(CartelleDialoghi, OgniTipoHaLaSuaCartellaDelDesktop) {
  const struct {
    Tipo tipo;
    std::string attesa;
  } casi[] = {
      {Tipo::Pdf, Documenti()},
      {Tipo::Eml, Documenti()},
      {Tipo::Backup, Documenti()},
      {Tipo::Esportazione, Documenti()},
      {Tipo::Allegato, Scaricati()},
      {Tipo::Allega, casa.string()},
      {Tipo::Importazione, casa.string()},
      {Tipo::Altro, casa.string()},
  };
  for (const auto& c : casi) EXPECT_EQ(VelCartelleDialoghi::Inizio(c.tipo), c.attesa) << int(c.tipo);
  EXPECT_EQ(VelCartelleDialoghi::Proposta(Tipo::Pdf, "verbale.pdf"), Documenti() + "/verbale.pdf");
  EXPECT_EQ(VelCartelleDialoghi::Proposta(Tipo::Allegato, ""), Scaricati());
}

TEST_F(CartelleDialoghi, SenzaLaCartellaDelDesktopLaHome) {
  fs::remove(Documenti());
  EXPECT_EQ(VelCartelleDialoghi::Inizio(Tipo::Backup), casa.string());
  // No user-dirs.dirs at all: the usual ~/Downloads when there is one.
  fs::remove(casa / ".config" / "user-dirs.dirs");
  EXPECT_EQ(VelCartelleDialoghi::Inizio(Tipo::Allegato), casa.string());
  fs::create_directories(casa / "Downloads");
  EXPECT_EQ(VelCartelleDialoghi::Inizio(Tipo::Allegato), (casa / "Downloads").string());
}

TEST_F(CartelleDialoghi, RicordaLUltimaCartellaPerTipo) {
  const fs::path progetti = tmp / "progetti", uscita = tmp / "uscita";
  fs::create_directories(progetti / "relazioni");
  fs::create_directories(uscita);
  VelCartelleDialoghi::UsatoFile(Tipo::Pdf, (progetti / "relazioni" / "nuovo.pdf").string());
  VelCartelleDialoghi::UsataCartella(Tipo::Eml, uscita.string());
  EXPECT_EQ(VelCartelleDialoghi::Inizio(Tipo::Pdf), (progetti / "relazioni").string());
  EXPECT_EQ(VelCartelleDialoghi::Proposta(Tipo::Pdf, "a.pdf"), (progetti / "relazioni" / "a.pdf").string());
  EXPECT_EQ(VelCartelleDialoghi::Inizio(Tipo::Eml), uscita.string());
  EXPECT_EQ(VelCartelleDialoghi::Inizio(Tipo::Backup), Documenti()) << "other kinds keep their own folder";
  EXPECT_EQ(VelCartelleDialoghi::Inizio(Tipo::Allegato), Scaricati());

  // A later choice replaces it; a cancelled dialog (no path) and a path in no folder do not.
  VelCartelleDialoghi::UsatoFile(Tipo::Pdf, (progetti / "altro.pdf").string());
  VelCartelleDialoghi::UsatoFile(Tipo::Pdf, "");
  VelCartelleDialoghi::UsatoFile(Tipo::Pdf, (tmp / "mai-creata" / "x.pdf").string());
  VelCartelleDialoghi::UsataCartella(Tipo::Eml, (tmp / "mai-creata").string());
  EXPECT_EQ(VelCartelleDialoghi::Inizio(Tipo::Pdf), progetti.string());
  EXPECT_EQ(VelCartelleDialoghi::Inizio(Tipo::Eml), uscita.string());
}

TEST_F(CartelleDialoghi, UnaCartellaSparitaTornaAlDesktop) {
  const fs::path chiavetta = tmp / "chiavetta";
  fs::create_directories(chiavetta);
  VelCartelleDialoghi::UsatoFile(Tipo::Backup, (chiavetta / "backup.zip").string());
  VelCartelleDialoghi::UsatoFile(Tipo::Allegato, (chiavetta / "foto.jpg").string());
  ASSERT_EQ(VelCartelleDialoghi::Inizio(Tipo::Backup), chiavetta.string());
  fs::remove_all(chiavetta);
  EXPECT_EQ(VelCartelleDialoghi::Inizio(Tipo::Backup), Documenti());
  EXPECT_EQ(VelCartelleDialoghi::Inizio(Tipo::Allegato), Scaricati());
  // The same path back again is offered again.
  fs::create_directories(chiavetta);
  EXPECT_EQ(VelCartelleDialoghi::Inizio(Tipo::Backup), chiavetta.string());
}

}  // namespace
}  // namespace vel::ui
