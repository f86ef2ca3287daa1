// The address-book linking window over a scripted engine (the linking operations are a seam of the
// window): what each button hands over, the waiting text and disabled buttons, the engine's text,
// a throwing operation, closing while a sign-in waits, and no engine yet.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_set>

#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "ui/windows/CollegaRubricaWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using ui::CollegaRubricaWindow;

namespace {

// Records each call; holds it until released (or stopped); then answers `risposta` or throws.
struct MotoreFinto : CollegaRubricaWindow::Motore {
  std::optional<std::string> CollegaRubricaOAuthAsync(bool google, const std::string& indirizzo,
                                                      std::stop_token t) override {
    return Rispondi(std::string(google ? "google|" : "microsoft|") + indirizzo, t);
  }
  std::optional<std::string> CollegaCardDavAsync(const std::string& s, const std::string& u, const std::string& p,
                                                 std::stop_token t) override {
    return Rispondi("carddav|" + s + "|" + u + "|" + p, t);
  }
  // Runs on a worker thread. The call is recorded before the wait, so a test can see that it has
  // started while it is still held. The wait ends when `via` is set or a stop is requested;
  // waiting on a stop token is what needs condition_variable_any.
  std::optional<std::string> Rispondi(const std::string& chiamata, std::stop_token t) {
    std::unique_lock lk(m);
    chiamate.push_back(chiamata);
    cv.wait(lk, t, [&] { return via; });
    // Checked before `lancia` and `risposta`, so a stop wins even when the call has been released
    // too. `fermato` is set before the throw and is atomic, because the test polls it without the
    // mutex.
    if (t.stop_requested()) {
      fermato = true;
      throw OperazioneAnnullata();
    }
    if (lancia) throw std::runtime_error("rotto");
    return risposta;
  }
  void Via() {
    {
      // The flag changes under the mutex, so a waiter cannot test it as false and then miss the
      // notification. The lock is dropped before waking it.
      std::lock_guard g(m);
      via = true;
    }
    cv.notify_all();
  }
  std::mutex m;
  std::condition_variable_any cv;
  // `via` is never reset: once true, later calls pass straight through. Tests that need no pause
  // set it before any call starts, which is why they may do so without the lock.
  bool via = false, lancia = false;
  std::atomic<bool> fermato{false};
  // Empty stands for success and closes the window; a text is shown in the window, which stays
  // open.
  std::optional<std::string> risposta;
  std::vector<std::string> chiamate;
};

}  // namespace

TEST(CollegaRubricaWindow, OgniBottoneConICampiComeScritti) {
  struct Caso {
    const char* bottone;
    std::string attesa;
  };
  // The expected calls keep the spaces typed around each field, the password's included: the
  // window hands over the raw text and leaves any trimming to the engine.
  for (const auto& c : std::vector<Caso>{{"google", "google| anna@gmail.com "},
                                         {"microsoft", "microsoft|anna@outlook.com"},
                                         {"carddav", "carddav| https://dav.esempio.test/ | anna | pass word "}}) {
    SCOPED_TRACE(c.bottone);
    VelWorker worker(2);
    auto m = std::make_shared<MotoreFinto>();
    m->risposta = "Nessuna rubrica trovata.";
    CollegaRubricaWindow w(m, worker);
    w.show();
    EXPECT_EQ(w.windowTitle(), "Collega una rubrica · Velmaris");
    EXPECT_EQ(w.width(), 560);
    EXPECT_EQ(w.CampoPassword()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(w.CampoGoogle(), " anna@gmail.com ");
    QTest::keyClicks(w.CampoMicrosoft(), "anna@outlook.com");
    QTest::keyClicks(w.CampoServer(), " https://dav.esempio.test/ ");
    QTest::keyClicks(w.CampoUtente(), " anna ");
    QTest::keyClicks(w.CampoPassword(), " pass word ");
    QPushButton* b = std::string(c.bottone) == "google"      ? w.BottoneGoogle()
                     : std::string(c.bottone) == "microsoft" ? w.BottoneMicrosoft()
                                                             : w.BottoneCardDav();
    QTest::mouseClick(b, Qt::LeftButton);
    // Checked straight after the click, with the operation still held, so the text and the
    // disabled buttons must be set before the click handler returns.
    EXPECT_EQ(w.NotaStato()->text(), "Completa l'accesso nella finestra del browser che si è aperta…");
    for (auto* x : {w.BottoneGoogle(), w.BottoneMicrosoft(), w.BottoneCardDav()}) EXPECT_FALSE(x->isEnabled());
    EXPECT_TRUE(w.CampoServer()->isEnabled());
    // Waits for the worker to enter the operation; the list is read under the mutex because that
    // thread writes it.
    ASSERT_TRUE(prova::Finche(
        [&] {
          std::lock_guard g(m->m);
          return !m->chiamate.empty();
        },
        5000));
    m->Via();
    ASSERT_TRUE(prova::Finche([&] { return !w.InCorso(); }, 5000));
    // Read without the mutex: the window is no longer busy, so its one call has already returned.
    EXPECT_EQ(m->chiamate, std::vector<std::string>{c.attesa});
    EXPECT_EQ(w.NotaStato()->text(), "Nessuna rubrica trovata.");
    EXPECT_TRUE(w.isVisible());
    for (auto* x : {w.BottoneGoogle(), w.BottoneMicrosoft(), w.BottoneCardDav()}) EXPECT_TRUE(x->isEnabled());
    EXPECT_EQ(w.CampoServer()->text(), " https://dav.esempio.test/ ");
  }
}

TEST(CollegaRubricaWindow, RiuscitaGuastoChiusuraESenzaMotore) {
  // Declared before the windows, so it outlives them. The blocks share it, so an operation left
  // blocked in one could hold up the next.
  VelWorker worker(1);
  {  // success closes the window
    auto m = std::make_shared<MotoreFinto>();
    m->via = true;
    CollegaRubricaWindow w(m, worker);
    w.show();
    QTest::mouseClick(w.BottoneCardDav(), Qt::LeftButton);
    EXPECT_TRUE(prova::Finche([&] { return !w.isVisible(); }, 5000));
  }
  {  // an operation that throws: a failure text, the buttons back
    auto m = std::make_shared<MotoreFinto>();
    m->via = true;
    m->lancia = true;
    CollegaRubricaWindow w(m, worker);
    w.show();
    QTest::mouseClick(w.BottoneGoogle(), Qt::LeftButton);
    ASSERT_TRUE(prova::Finche([&] { return !w.InCorso(); }, 5000));
    // The exception's own text, "rotto", follows the fixed failure phrase.
    EXPECT_EQ(w.NotaStato()->text(), "Operazione non riuscita: rotto");
    EXPECT_TRUE(w.BottoneGoogle()->isEnabled());
  }
  {  // closing while the browser sign-in waits stops it
    auto m = std::make_shared<MotoreFinto>();
    CollegaRubricaWindow w(m, worker);
    w.show();
    QTest::mouseClick(w.BottoneMicrosoft(), Qt::LeftButton);
    // Closing before the operation has started could cancel it without Rispondi ever running, and
    // then `fermato` would never be set.
    ASSERT_TRUE(prova::Finche(
        [&] {
          std::lock_guard g(m->m);
          return !m->chiamate.empty();
        },
        5000));
    // The stop has to travel from the closing window through the token into the waiting call, as
    // nothing here calls Via().
    w.reject();
    EXPECT_TRUE(prova::Finche([&] { return m->fermato.load(); }, 5000));
  }
  // No engine yet: every button is ignored.
  CollegaRubricaWindow w(nullptr, worker);
  w.show();
  QTest::mouseClick(w.BottoneGoogle(), Qt::LeftButton);
  EXPECT_FALSE(w.InCorso());
  EXPECT_FALSE(w.NotaStato()->isVisible());
}

TEST(CollegaRubricaWindow, LavoroComeValore) {
  using L = CollegaRubricaWindow::Lavoro;
  L a{2, "https://dav.esempio.test", "anna", "segreta"};
  // The password is masked in the text form; an empty one prints as empty, as the next case shows.
  EXPECT_EQ(a.ToString(), "Lavoro { Tipo = 2, A = https://dav.esempio.test, B = anna, C = *** }");
  EXPECT_EQ(a.ToString().find("segreta"), std::string::npos);
  EXPECT_EQ((L{0, "anna@gmail.com", "", ""}).ToString(), "Lavoro { Tipo = 0, A = anna@gmail.com, B = , C =  }");
  // The repeated `a` collapses, while the entry differing only in its password stays apart: 4
  // items give 3. Equality must therefore compare C, even though ToString hides it.
  std::unordered_set<L> insieme{a, a, L{2, "https://dav.esempio.test", "anna", "altra"}, L{1, "x", "", ""}};
  EXPECT_EQ(insieme.size(), 3u);
  EXPECT_EQ(a, (L{2, "https://dav.esempio.test", "anna", "segreta"}));
}

// The examples in the empty fields are written for the interface language, not in Italian for all.
TEST(CollegaRubricaWindow, EsempiNellaLinguaDellInterfaccia) {
  struct Caso {
    const char *lingua, *google, *server;
  } casi[] = {
      {"it", "mario.rossi@gmail.com", "https://cloud.esempio.it/remote.php/dav"},
      {"en", "john.smith@gmail.com", "https://cloud.example.com/remote.php/dav"},
      {"de", "max.mustermann@gmail.com", "https://cloud.beispiel.de/remote.php/dav"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.lingua);
    // Set before the window is built, so that its placeholders are made in this language.
    VelLingua::Imposta(c.lingua);
    VelWorker worker(1);
    CollegaRubricaWindow w(std::make_shared<MotoreFinto>(), worker);
    EXPECT_EQ(w.CampoGoogle()->placeholderText().toStdString(), c.google);
    EXPECT_EQ(w.CampoServer()->placeholderText().toStdString(), c.server);
  }
  // The language outlives this test, and others in the program compare Italian texts.
  VelLingua::Imposta("it");
}
