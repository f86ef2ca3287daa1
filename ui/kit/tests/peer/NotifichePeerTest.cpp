// System notifications through dunst on a private session bus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "ui/kit/VelNotifiche.h"
#include "ui/kit/tests/peer/Dunst.h"

namespace vel::ui {
namespace {

using test::Uscita;

// Closes what dunst shows, so that its history holds every notification, newest first.
std::string Cronologia() {
  Uscita({"dunstctl", "close-all"});
  auto conta = [](const char* quali) { return std::atoi(Uscita({"dunstctl", "count", quali}).c_str()); };
  EXPECT_TRUE(QTest::qWaitFor([&] { return conta("displayed") == 0 && conta("waiting") == 0; }, 10000));
  return Uscita({"dunstctl", "history"});
}

TEST(Notifiche, PulituraEDimensioni) {
  EXPECT_EQ(VelNotifiche::Pulisci(std::string(100, 'a'), 63), std::string(62, 'a') + "…");
  EXPECT_EQ(VelNotifiche::Pulisci(std::string(63, 'a'), 63), std::string(63, 'a'));
  EXPECT_EQ(VelNotifiche::Pulisci("  a\tb\nc\x01 ", 255), "a b\nc");
  EXPECT_EQ(VelNotifiche::Pulisci("\xC2\x85x", 255), "x");  // a C1 control, then trimmed
  EXPECT_EQ(VelNotifiche::Escape("<a href=x>&</a>"), "&lt;a href=x&gt;&amp;&lt;/a&gt;");
}

// Runs first (gtest keeps the file's order): no service on the bus yet, no tray offscreen.
TEST(Notifiche, ASenzaServizioFalso) {
  EXPECT_FALSE(VelNotifiche::Mostra("Titolo", "Testo", std::string("posta:INBOX")));
}

TEST(Notifiche, BConDunstTestiPulitiEClicDiOgnuna) {
  ASSERT_TRUE(test::gSessione->AvviaDunst());
  std::vector<std::string> cliccate;
  auto iscrizione = VelNotifiche::Cliccata([&](const std::string& t) { cliccate.push_back(t); });
  ASSERT_TRUE(VelNotifiche::Mostra("Nuova\tposta " + std::string(80, 'x'), "<img src=x> Rossi & <b>figli</b>",
                                   std::string("posta:Lavoro/INBOX")));
  // One at a time, each answered (its number known) before the next.
  auto attendiRisposte = [] { ASSERT_TRUE(QTest::qWaitFor([] { return VelNotifiche::SenzaRisposta() == 0; }, 10000)); };
  attendiRisposte();
  ASSERT_TRUE(VelNotifiche::Mostra("Senza clic", "x", std::nullopt));
  attendiRisposte();
  ASSERT_TRUE(VelNotifiche::Mostra("Promemoria", "Riunione alle 10", std::string("evento:42")));
  attendiRisposte();
  // All three on screen at once (a loaded machine shows them late: wait for dunst, up to 10 s).
  auto mostrate = [] { return std::atoi(Uscita({"dunstctl", "count", "displayed"}).c_str()); };
  for (int i = 0; i < 200 && mostrate() < 3; ++i) QTest::qWait(50);
  ASSERT_EQ(mostrate(), 3);
  // Each click reports the text of the notification clicked.
  Uscita({"dunstctl", "action", "0"});
  for (int i = 0; i < 200 && cliccate.size() < 1; ++i) QTest::qWait(50);
  Uscita({"dunstctl", "close"});
  Uscita({"dunstctl", "close"});
  for (int i = 0; i < 200 && mostrate() > 1; ++i) QTest::qWait(50);
  Uscita({"dunstctl", "action", "0"});
  for (int i = 0; i < 200 && cliccate.size() < 2; ++i) QTest::qWait(50);
  ASSERT_EQ(cliccate.size(), 2u);
  std::sort(cliccate.begin(), cliccate.end());
  EXPECT_EQ(cliccate, (std::vector<std::string>{"evento:42", "posta:Lavoro/INBOX"}));

  std::string storia = Cronologia();
  EXPECT_NE(storia.find("Nuova posta " + std::string(50, 'x')), std::string::npos) << storia;
  EXPECT_NE(storia.find("…"), std::string::npos);
  // dunst reads hyperlinks in bodies: the subject's markup arrives as text.
  EXPECT_NE(storia.find("&lt;img src=x&gt; Rossi &amp; &lt;b&gt;figli&lt;/b&gt;"), std::string::npos) << storia;
  EXPECT_EQ(storia.find("<img"), std::string::npos);
  test::gSessione->FermaDunst();
}

}  // namespace
}  // namespace vel::ui
