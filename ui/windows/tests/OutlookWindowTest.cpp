// The Outlook import window driven like a person, over the real engine and archive, on data files
// the reader's generator writes: the listed and the picked file, folders that cannot be ticked, a
// damaged file, a FIFO, an import stopped and resumed, and closing while it runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/VelWorker.h"
#include "engine/tests/Banco.h"
#include "import/formati/pst/tests/PstGeneratore.h"
#include "import/formati/pst/tests/PstProva.h"
#include "ui/kit/OControlli.h"
#include "ui/windows/OutlookWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using vel::prova::BancoPosta;
using vel::prova::Finche;
using namespace vel::prova;
namespace fs = std::filesystem;

namespace {

// Generates Outlook data files in memory, writes them under a temporary folder and drives the
// import window over them with a real engine, from the list of files to the messages in the
// archive. An environment variable tells the window where to look, so the fixture sets it before a
// test builds one. Reading a file and importing it both take time: tests wait on Pronta after
// opening a window or picking a file, and on InCorso for an import. The progress bar and its text
// are checked apart, as plain functions without a window.
std::string Pst(int messaggi, bool conAltre = false) {
  PstCartellaGen in("Posta in arrivo");
  for (int i = 0; i < messaggi; ++i) {
    auto m = prova::Posta("Messaggio " + std::to_string(i), "m" + std::to_string(i), "corpo " + std::to_string(i));
    m.Props[0x1035] = prova::Testo("<w" + std::to_string(i) + "@example.org>");
    in.Messaggi.push_back(std::move(m));
  }
  std::vector<PstCartellaGen> cartelle{in};
  // Adds a folder of appointments, whose name holds markup and an ampersand, and an empty one.
  // Both are listed by the window but cannot be ticked.
  if (conAltre) {
    PstCartellaGen cal("Calendario & <b>Eventi</b>");
    cal.Classe = "IPF.Appointment";
    cal.Messaggi.push_back(prova::Posta("riunione", "r", "x"));
    cartelle.push_back(cal);
    cartelle.push_back(PstCartellaGen("Vuota"));
  }
  return GeneraPst(PstOpzioni{}, cartelle);
}

// Creates the missing parent folders and writes the bytes unchanged. The temporary stream closes
// within the statement, so the file is complete when the function returns.
void Scrivi(const fs::path& p, const std::string& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << b;
}

// The order of the members matters: p needs banco, posta wraps p, and cartella lies under tmp.
// Destroyed in reverse, the worker goes before the engine it works on.
class OutlookWindowTest : public ::testing::Test {
 protected:
  BancoPosta banco;
  VelPosta& p = banco.Apri();
  std::shared_ptr<VelPosta> posta{&p, [](VelPosta*) {}};  // the bench owns the engine
  VelWorker worker{2};
  test::CartellaTemporanea tmp;
  // Only the path is made here; the folder exists once Scrivi puts a file in it.
  fs::path cartella = tmp.Percorso() / "Outlook Files";

  void SetUp() override { ::setenv("VELMARIS_OUTLOOK", cartella.c_str(), 1); }
  void TearDown() override { ::unsetenv("VELMARIS_OUTLOOK"); }

  // Waits up to 20 seconds for the window to stop being busy. The list, the boxes and the note can
  // be relied on only after that.
  static bool Pronta(ui::OutlookWindow& w) {
    return Finche([&] { return !w.Occupata(); }, 20000);
  }
  static std::string Voce(ui::OutlookWindow& w, int i) { return ui::S(w.ListaFile()->itemText(i)); }
};

TEST_F(OutlookWindowTest, ListedAndUnlistedFiles) {
  Scrivi(cartella / "a.pst", Pst(3));
  Scrivi(cartella / "b.pst", Pst(5));
  {
    ui::OutlookWindow w(ui::OutlookWindow::Parti::Di(posta), worker, (cartella / "a.pst").string());
    w.show();
    ASSERT_TRUE(Pronta(w));
    EXPECT_EQ(w.windowTitle(), "Importa da Outlook · Velmaris");
    // The file passed to the constructor also lies in the searched folder, and must appear once.
    ASSERT_EQ(w.FileElencati().size(), 2u);  // selected, not listed twice
    ASSERT_GE(w.ListaFile()->currentIndex(), 0);
    EXPECT_EQ(w.FileElencati()[size_t(w.ListaFile()->currentIndex())].Percorso, (cartella / "a.pst").string());
    ASSERT_EQ(w.Caselle().size(), 1u);
    EXPECT_TRUE(w.Caselle()[0]->isVisible());
    EXPECT_TRUE(w.Caselle()[0]->isChecked());
    EXPECT_TRUE(w.Cornice().Importa->isEnabled());
    // Picking a listed file moves it to the top.
    w.Scelto((cartella / "b.pst").string());
    ASSERT_TRUE(Pronta(w));
    EXPECT_EQ(w.FileElencati().size(), 2u);
    EXPECT_EQ(w.FileElencati()[0].Percorso, (cartella / "b.pst").string());
    EXPECT_EQ(w.ListaFile()->currentIndex(), 0);
    // The count comes from the file just picked, which holds five messages where the first held
    // three.
    EXPECT_NE(w.Caselle()[0]->text().toStdString().find("5 elementi"), std::string::npos);
  }
  const fs::path fuori = tmp.Percorso() / "altrove" / "vecchio.pst";
  Scrivi(fuori, Pst(1));
  ui::OutlookWindow w(ui::OutlookWindow::Parti::Di(posta), worker, fuori.string());
  w.show();
  ASSERT_TRUE(Pronta(w));
  // Two files from the folder plus the one outside it, which is put first and selected.
  ASSERT_EQ(w.FileElencati().size(), 3u);
  EXPECT_EQ(w.FileElencati()[0].Percorso, fuori.string());
  EXPECT_EQ(w.ListaFile()->currentIndex(), 0);
  EXPECT_NE(Voce(w, 0).find("vecchio"), std::string::npos);
  EXPECT_NE(w.Caselle()[0]->text().toStdString().find("1 elemento"), std::string::npos);
}

TEST_F(OutlookWindowTest, FoldersThatCannotBeTickedAndBadFiles) {
  Scrivi(cartella / "misto.pst", Pst(2, true));
  ui::OutlookWindow w(ui::OutlookWindow::Parti::Di(posta), worker);
  w.show();
  ASSERT_TRUE(Pronta(w));
  // The boxes follow the order of the folders in the file: mail, appointments, the empty one.
  ASSERT_EQ(w.Caselle().size(), 3u);
  EXPECT_TRUE(w.Caselle()[0]->isEnabled());
  EXPECT_FALSE(w.Caselle()[1]->isEnabled());
  EXPECT_FALSE(w.Caselle()[2]->isEnabled());
  // Markup and "&" are shown as text.
  EXPECT_NE(w.Caselle()[1]->text().toStdString().find("Calendario && <b>Eventi</b>"), std::string::npos);
  // Nothing ticked: Importa does nothing.
  w.Caselle()[0]->setChecked(false);
  QTest::mouseClick(w.Cornice().Importa, Qt::LeftButton);
  EXPECT_FALSE(w.InCorso());
  // isHidden tells whether the button itself was hidden, whatever the state of its parents.
  EXPECT_TRUE(w.Cornice().Interrompi->isHidden());

  // A damaged header: the reader's message, Importa disabled.
  const fs::path rotto = tmp.Percorso() / "rotto.pst";
  Scrivi(rotto, std::string(600, 'x'));
  w.Scelto(rotto.string());
  ASSERT_TRUE(Pronta(w));
  // Finding the text at position 0 makes this a test of how the note begins; the reader's own
  // words follow and are left open.
  EXPECT_EQ(w.NotaFile()->text().toStdString().rfind("⚠ Il file non si può leggere: ", 0), 0u)
      << w.NotaFile()->text().toStdString();
  EXPECT_FALSE(w.Cornice().Importa->isEnabled());
  // The boxes of the file shown before must go, or folders of another file could still be ticked.
  EXPECT_TRUE(w.Caselle().empty());
  // A FIFO is never opened (it would block the reader).
  const fs::path fifo = tmp.Percorso() / "fifo.pst";
  // Opening a FIFO for reading normally blocks until someone writes to it, and nobody does here,
  // so an attempt would keep the window busy past the wait in Pronta.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  w.Scelto(fifo.string());
  ASSERT_TRUE(Pronta(w));
  EXPECT_EQ(w.NotaFile()->text().toStdString().rfind("⚠ Il file non si può leggere: ", 0), 0u);
  EXPECT_FALSE(w.Cornice().Importa->isEnabled());
}

// No file is written, so the folder named by the variable does not even exist. The window must
// treat that as nothing found.
TEST_F(OutlookWindowTest, NoFileFound) {
  ui::OutlookWindow w(ui::OutlookWindow::Parti::Di(posta), worker);
  w.show();
  ASSERT_TRUE(Pronta(w));
  EXPECT_EQ(w.ListaFile()->count(), 0);
  EXPECT_NE(w.NotaFile()->text().toStdString().find("Nessun file di Outlook trovato"), std::string::npos);
  EXPECT_FALSE(w.Cornice().Importa->isEnabled());
}

TEST_F(OutlookWindowTest, StoppedThenResumedAndClosingDuringTheImport) {
  // The file must be large enough for the import to be still running when the window is closed
  // below.
  Scrivi(cartella / "grande.pst", Pst(3000));
  ui::OutlookWindow w(ui::OutlookWindow::Parti::Di(posta), worker);
  w.show();
  ASSERT_TRUE(Pronta(w));
  ASSERT_TRUE(w.Cornice().Importa->isEnabled());
  QTest::mouseClick(w.Cornice().Importa, Qt::LeftButton);
  ASSERT_TRUE(w.InCorso());
  EXPECT_FALSE(w.Cornice().Interrompi->isHidden());
  // The choice of folders is locked for as long as the import runs.
  EXPECT_FALSE(w.Caselle()[0]->isEnabled());
  // The bar moves and the note tells the folder, the count and the time left.
  ASSERT_TRUE(Finche([&] { return w.Cornice().Stato->text().contains("messaggi"); }, 60000));
  EXPECT_NE(w.Cornice().Stato->text().toStdString().find("Posta in arrivo · "), std::string::npos);
  // Closing while it runs stops it and keeps the window.
  w.close();
  EXPECT_TRUE(w.isVisible());
  // Stopping is not immediate: the import has to end first, and then the window may still be busy,
  // hence the two waits.
  ASSERT_TRUE(Finche([&] { return !w.InCorso(); }, 60000));
  ASSERT_TRUE(Pronta(w));
  const std::string esito = w.Cornice().Stato->text().toStdString();
  EXPECT_NE(esito.find("(interrotta: la prossima volta riparte da qui)"), std::string::npos) << esito;
  EXPECT_TRUE(w.Cornice().Interrompi->isHidden());
  EXPECT_TRUE(w.Cornice().Importa->isEnabled());
  EXPECT_NE(w.Caselle()[0]->text().toStdString().find("importata in parte"), std::string::npos);
  const size_t prima = p.Archivio().Tabella().Tutti().size();
  // Fewer than all 3,000 proves that the import was really cut short, which gives the second run
  // something to resume.
  EXPECT_LT(prima, 3000u);
  // Importa again resumes; every message is there once.
  QTest::mouseClick(w.Cornice().Importa, Qt::LeftButton);
  ASSERT_TRUE(Finche([&] { return !w.InCorso(); }, 120000));
  ASSERT_TRUE(Pronta(w));
  EXPECT_EQ(p.Archivio().Tabella().Tutti().size(), 3000u);
  // The bar counts in thousandths, so 1000 is full even though this run began partway.
  EXPECT_EQ(w.Cornice().Barra->value(), 1000);
  EXPECT_NE(w.Caselle()[0]->text().toStdString().find("già importata"), std::string::npos);
  // A folder that is fully imported comes back unticked, so it is not selected for another import.
  EXPECT_FALSE(w.Caselle()[0]->isChecked());
  // With no import running, the same call that was held back above now closes the window.
  w.close();
  EXPECT_FALSE(w.isVisible());
}

// The bar is the share done in thousandths, held between 0 and 1000: 50 of 100 gives 500, 150 of
// 100 gives 1000, -5 gives 0, and a total of 0 gives 0. Time left is shown in whole seconds, at
// least 1, so 30.4 becomes 30 and 0.2 becomes 1; 185 seconds become 3 minutes. Without an estimate
// the text ends after the last separator.
TEST(ImportaCornice, ProgressTextAndBar) {
  const struct {
    int64_t fatti, totali;
    std::optional<double> restante;
    int barra;
    std::string testo;
  } casi[] = {
      {0, 0, std::nullopt, 0, "Inbox · 7 messaggi · "},
      {50, 100, 30.4, 500, "Inbox · 7 messaggi · restano circa 30 s"},
      {10, 100, 0.2, 100, "Inbox · 7 messaggi · restano circa 1 s"},
      {150, 100, 185, 1000, "Inbox · 7 messaggi · restano circa 3 min"},
      {-5, 100, std::nullopt, 0, "Inbox · 7 messaggi · "},
  };
  for (const auto& c : casi) {
    VelAvanzamentoTb a{"Inbox", c.fatti, c.totali, 7, std::nullopt};
    if (c.restante) a.Restante = std::chrono::duration<double>(*c.restante);
    EXPECT_EQ(ui::ImportaCornice::PosizioneBarra(a), c.barra);
    EXPECT_EQ(ui::ImportaCornice::TestoAvanzamento(a), c.testo);
  }
}

}  // namespace
