// The application object's auto-save, theme switch and fonts.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/App.h"
#include "core/VelPaths.h"
#include "ui/main/MainWindow.h"
#include "ui/views/CalendarioVista.h"
#include "ui/kit/VelTheme.h"
#include "ui/windows/SettingsWindow.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

App& Applicazione() { return *dynamic_cast<App*>(QCoreApplication::instance()); }

// Counts the times "settings.json" is moved into place.
class Salvataggi {
 public:
  Salvataggi() {
    fs::create_directories(VelPaths::CartellaConfig());
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(fd_, VelPaths::CartellaConfig().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~Salvataggi() { ::close(fd_); }
  int Conta() {
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if ((e->mask & IN_MOVED_TO) && e->len && std::string(e->name) == "settings.json") ++conta_;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return conta_;
  }

 private:
  int fd_ = -1;
  int conta_ = 0;
};

class AppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool avviato = false;
    if (!avviato) Applicazione().Avviato();
    avviato = true;
  }
  void Aspetta(std::chrono::milliseconds d) { QTest::qWait(int(d.count())); }
};

TEST_F(AppTest, DieciCambiamentiUnSalvataggio) {
  Salvataggi s;
  auto& imp = App::Impostazioni();
  for (int i = 0; i < 10; ++i) {
    imp.IntervalloControlloMinuti(10 + i);
    Aspetta(40ms);
  }
  Aspetta(200ms);
  EXPECT_EQ(s.Conta(), 0);  // 500 ms after the last change, not before
  for (int i = 0; i < 100 && s.Conta() == 0; ++i) Aspetta(30ms);
  EXPECT_EQ(s.Conta(), 1);
  Aspetta(700ms);
  EXPECT_EQ(s.Conta(), 1);
  EXPECT_EQ(VelSettings::Carica(VelPaths::CartellaConfig() / "settings.json").IntervalloControlloMinuti(), 19);
}

TEST_F(AppTest, UnaChiusuraSubitoDopoSalvaLoStesso) {
  Salvataggi s;
  App::Impostazioni().IntervalloControlloMinuti(42);
  Aspetta(100ms);
  Applicazione().SalvaSeInAttesa();  // what the end of the run does
  EXPECT_EQ(s.Conta(), 1);
  EXPECT_EQ(VelSettings::Carica(VelPaths::CartellaConfig() / "settings.json").IntervalloControlloMinuti(), 42);
  Aspetta(700ms);
  EXPECT_EQ(s.Conta(), 1);  // the timer was stopped: no second save
}

TEST_F(AppTest, IlTemaCambiaSubito) {
  App::Impostazioni().Tema(VelTema::Scuro);
  QCoreApplication::processEvents();
  EXPECT_TRUE(ui::VelTheme::Scuro());
  App::Impostazioni().Tema(VelTema::Chiaro);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ui::VelTheme::Scuro());
  EXPECT_NE(ui::MainWindow::Corrente(), nullptr);
  EXPECT_EQ(ui::MainWindow::Corrente()->windowTitle().left(9), "Velmaris ");
}

TEST_F(AppTest, ControllaOraDelleImpostazioni) {
  // This build has no feed address: the settings window's check says so in words, with no address
  // error, and the time of the check is noted.
  ASSERT_TRUE(ui::SettingsWindow::ControllaAggiornamenti);
  App::Impostazioni().UltimoControlloAggiornamenti(std::nullopt);
  auto t = ui::SettingsWindow::ControllaAggiornamenti();
  for (int i = 0; i < 300 && !t.Finito(); ++i) Aspetta(10ms);
  ASSERT_TRUE(t.Finito());
  ASSERT_FALSE(t.Fallito());
  auto e = t.Risultato();
  EXPECT_EQ(e.Esito, 4);
  EXPECT_EQ(e.Messaggio, "");
  EXPECT_EQ(ui::SettingsWindow::TestoControllo(e).rfind("Questa versione di Velmaris non ha un elenco degli aggiornamenti", 0),
            0u);
  EXPECT_TRUE(App::Impostazioni().UltimoControlloAggiornamenti());
  EXPECT_EQ(App::Aggiornamenti()->Pronto(), std::nullopt);
}

TEST_F(AppTest, LaFinestraHaIlCalendarioDelProgramma) {
  // The run's calendar lives in the data folder, made with its first calendar; the main window's
  // calendar tab shows its view over it.
  auto* w = ui::MainWindow::Corrente();
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 500 && !w->Calendario(); ++i) Aspetta(10ms);
  ASSERT_NE(w->Calendario(), nullptr);
  EXPECT_EQ(w->Calendario()->Calendari().size(), 1u);
  EXPECT_TRUE(fs::is_directory(VelPaths::CartellaDatiPredefinita() / "calendario"));
  w->MostraCalendario();
  ASSERT_NE(w->VistaCalendario(), nullptr);
  EXPECT_TRUE(w->VistaCalendario()->isVisible());
  w->MostraPosta();
  EXPECT_FALSE(w->VistaCalendario()->isVisible());
}

TEST(Riserva, OrdineDeiCaratteriPerLingua) {
  EXPECT_EQ(App::Riserva("ja").front(), "Yu Gothic UI");
  EXPECT_EQ(App::Riserva("ar").front(), "Segoe UI");
  EXPECT_EQ(App::Riserva("it").front(), "Microsoft YaHei UI");
  EXPECT_EQ(App::Riserva("ar")[5], "Microsoft YaHei UI");
  EXPECT_EQ(App::Riserva("de").size(), 15u);
}

}  // namespace
}  // namespace vel
