// The application object's auto-save, theme switch and fonts.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/App.h"
#include "core/VelPaths.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/VelTheme.h"
#include "ui/main/MainWindow.h"
#include "ui/views/CalendarioVista.h"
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

// The mean lightness (0-255) of a rectangle of a grab, and the lightest pixel in it.
std::pair<double, int> Luce(const QImage& img, QRect r) {
  r &= img.rect();
  double somma = 0;
  int massimo = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      int l = img.pixelColor(x, y).lightness();
      somma += l;
      massimo = std::max(massimo, l);
    }
  return {r.isEmpty() ? 0 : somma / (r.width() * r.height()), massimo};
}

// Controls the style paints from the palette: push buttons without a ground of their own and
// line edits, as they sit in the window.
std::vector<QWidget*> ControlliDelloStile(QWidget* finestra) {
  std::vector<QWidget*> v;
  for (auto* w : finestra->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(finestra) || w->width() < 12 || w->height() < 12) continue;
    auto* b = dynamic_cast<ui::OBottone*>(w);
    if ((qobject_cast<QPushButton*>(w) && !(b && b->Proprio())) || qobject_cast<QLineEdit*>(w)) v.push_back(w);
  }
  return v;
}

// The theme picked on the settings' appearance page while the windows are open reaches every
// control the style paints, the search box's icon included, in both directions.
TEST_F(AppTest, IlTemaSceltoInImpostazioniRaggiungeOgniControllo) {
  auto& imp = App::Impostazioni();
  imp.Tema(VelTema::Chiaro);
  QCoreApplication::processEvents();
  auto* w = ui::MainWindow::Corrente();
  ASSERT_NE(w, nullptr);
  w->resize(1600, 1000);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  // The profile has no account: the folder pane offers the imports once the archive is open.
  auto statoVuoto = [w] {
    auto* v = w->findChild<QWidget*>("statoVuoto");
    return v && v->isVisibleTo(w);
  };
  for (int i = 0; i < 500 && !statoVuoto(); ++i) Aspetta(10ms);
  ASSERT_TRUE(statoVuoto());
  auto* gear = w->findChild<QPushButton*>("impostazioni");
  ASSERT_NE(gear, nullptr);
  gear->click();
  ui::SettingsWindow* s = nullptr;
  for (int i = 0; i < 200 && !s; ++i) {
    for (auto* t : QApplication::topLevelWidgets())
      if (auto* x = dynamic_cast<ui::SettingsWindow*>(t); x && x->isVisible()) s = x;
    if (!s) Aspetta(10ms);
  }
  ASSERT_NE(s, nullptr);
  s->Mostra(std::string("Aspetto"));
  auto* cerca = w->findChild<QLineEdit*>("casellaCerca");
  ASSERT_NE(cerca, nullptr);

  for (VelTema tema : {VelTema::Scuro, VelTema::Chiaro}) {
    const bool scuro = tema == VelTema::Scuro;
    SCOPED_TRACE(scuro ? "scuro" : "chiaro");
    auto* r = s->findChild<QRadioButton*>("tema" + QString::number(int(tema)));
    ASSERT_NE(r, nullptr);
    r->click();
    for (int i = 0; i < 200 && ui::VelTheme::Scuro() != scuro; ++i) Aspetta(10ms);
    ASSERT_EQ(ui::VelTheme::Scuro(), scuro);
    QCoreApplication::processEvents();

    for (QWidget* finestra : {static_cast<QWidget*>(w), static_cast<QWidget*>(s)}) {
      const QImage img = finestra->grab().toImage();
      const auto controlli = ControlliDelloStile(finestra);
      EXPECT_GE(controlli.size(), finestra == w ? 5u : 1u);  // box, two imports, two switches
      for (QWidget* c : controlli) {
        // Inside the frame, where the ground shows around the text.
        QRect dove = QRect(c->mapTo(finestra, QPoint(0, 0)), c->size()).adjusted(3, 3, -3, -3);
        double media = Luce(img, dove).first;
        SCOPED_TRACE(std::string(c->metaObject()->className()) + " " + qPrintable(c->objectName()) + " " +
                     qPrintable(c->property("text").toString()));
        if (scuro) EXPECT_LT(media, 110);
        else EXPECT_GT(media, 170);
      }
    }
    // The lens at the box's start: grey strokes on the box's own ground, no lighter square.
    const QImage img = w->grab().toImage();
    QRect lente = QRect(cerca->mapTo(w, QPoint(0, 0)), QSize(30, cerca->height())).adjusted(3, 4, 0, -4);
    auto [media, massimo] = Luce(img, lente);
    if (scuro) {
      EXPECT_LT(massimo, 180);
      EXPECT_LT(media, 80);
    } else {
      EXPECT_GT(media, 200);
    }
  }
  s->close();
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
  EXPECT_EQ(ui::SettingsWindow::TestoControllo(e).rfind(
                "Questa versione di Velmaris non ha un elenco degli aggiornamenti", 0),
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
