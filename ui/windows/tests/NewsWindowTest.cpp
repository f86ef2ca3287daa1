// The newsgroup servers window: its rules as tables, the form on a real engine, and a search
// against a scripted NNTP server that lists 6,000 groups.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <fstream>

#include "core/VelWorker.h"
#include "core/records/VelJson.h"
#include "engine/tests/Banco.h"
#include "protocols/net/tests/ServerFinto.h"
#include "ui/windows/NewsWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using namespace vel::ui;

namespace {

// Checks the newsgroup window on three levels: its static rules as tables, the form over a real
// engine, and a search that talks to a scripted server. The tables need no window or engine. For
// the rest, NewsFinestra opens the engine, lends its newsgroup object to the window without owning
// it and disposes of the worker at the end. A test that reopens the engine must take that pointer
// again before building a window. The form test works on a single window, so each step starts from
// the fields the previous one left.
TEST(NewsWindow, PorteSicurezzaERighe) {
  // Security 0 goes with port 563, while 1 and 2 go with 119. PortaPer swaps one of these two for
  // the other, or fills in an empty field: 1 with "563" gives "119". Anything else the person
  // typed, such as "8563" or even "abc", is kept.
  struct {
    int sicurezza;
    const char* porta;
    const char* dopo;
  } porte[] = {{0, "563", "563"}, {1, "563", "119"}, {2, "119", "119"},   {0, "119", "563"},
               {1, "", "119"},    {0, "", "563"},    {1, "8563", "8563"}, {0, "abc", "abc"}};
  for (const auto& c : porte) EXPECT_EQ(NewsWindow::PortaPer(c.sicurezza, c.porta), c.dopo) << c.sicurezza << c.porta;

  // Porta accepts whole numbers from 1 to 65535, with spaces around them or a plus sign in front.
  // The rest gives no value, so 65535 passes and 65536 does not.
  struct {
    const char* testo;
    std::optional<int32_t> porta;
  } letture[] = {{"563", 563},  {" 119 ", 119}, {"+119", 119}, {"1", 1},   {"65535", 65535}, {"0", {}},
                 {"65536", {}}, {"abc", {}},    {"", {}},      {"-5", {}}, {"1.5", {}}};
  for (const auto& c : letture) EXPECT_EQ(NewsWindow::Porta(c.testo), c.porta) << c.testo;

  // The password would go in the clear to another machine only with no encryption and a user.
  EXPECT_EQ(NewsWindow::InChiaro(2, " news.example.org ", "mario"), "news.example.org");
  // A returned value is the host to name in the warning, trimmed; no value means no warning.
  // Without a user there is no login to protect.
  EXPECT_EQ(NewsWindow::InChiaro(2, "news.example.org", ""), std::nullopt);
  EXPECT_EQ(NewsWindow::InChiaro(1, "news.example.org", "mario"), std::nullopt);
  // These names stay on the same machine, so no warning is due. Case does not matter, and a name
  // ending in ".localhost" counts too.
  for (const char* locale : {"127.0.0.1", "localhost", "LocalHost", "::1", "news.localhost"})
    EXPECT_EQ(NewsWindow::InChiaro(2, locale, "mario"), std::nullopt) << locale;

  // The count comes from the first and last article numbers: 19 - 10 + 1 = 10. A last number one
  // below the first means an empty group, and 5 with 1, which would give -3, is held at 0.
  EXPECT_EQ(NewsWindow::RigaTrovato({"it.test", 10, 19, true}), (RigaGruppo{"it.test", "10 articoli"}));
  EXPECT_EQ(NewsWindow::RigaTrovato({"it.vuoto", 20, 19, true}), (RigaGruppo{"it.vuoto", "0 articoli"}));
  EXPECT_EQ(NewsWindow::RigaTrovato({"it.annunci", 5, 1, false}),
            (RigaGruppo{"it.annunci", "0 articoli · solo lettura"}));
}

struct NewsFinestra : ::testing::Test {
  prova::BancoPosta b;
  VelWorker worker;
  std::shared_ptr<VelGruppiNews> posta;
  void SetUp() override {
    b.Apri();
    // The shared pointer is built on an empty owner, so it never deletes the object, which belongs
    // to the engine. It is valid only as long as that engine stays open.
    posta = std::shared_ptr<VelGruppiNews>(std::shared_ptr<void>{}, &b.posta->GruppiNews());
  }
  // Runs while the engine and posta still exist, since the fixture's members are destroyed only
  // after TearDown.
  void TearDown() override { worker.Dispose(); }
};

TEST_F(NewsFinestra, ModuloNuovoEControlli) {
  VelAccount a = prova::BancoPosta::Account("mario@example.org");
  a.Nome = "Mario Rossi";
  // The account is saved before the window is built, because a new server's form takes its name
  // from there. The address is not copied: the mail field stays empty.
  b.posta->GestioneAccount().Salva(a, std::string("x"));
  NewsWindow w(posta, worker);
  w.show();
  // A new server: 563, SSL/TLS and the first account's name.
  EXPECT_EQ(w.CampoPorta()->text(), "563");
  EXPECT_EQ(w.Sicurezza()->currentIndex(), 0);
  EXPECT_EQ(w.Nome()->text(), "Mario Rossi");
  EXPECT_TRUE(w.Email()->text().isEmpty());
  EXPECT_EQ(w.Password()->echoMode(), QLineEdit::Password);
  w.Sicurezza()->setCurrentIndex(1);
  EXPECT_EQ(w.CampoPorta()->text(), "119");
  w.Sicurezza()->setCurrentIndex(2);
  EXPECT_EQ(w.CampoPorta()->text(), "119");
  // A port typed by hand survives a change of security; once the field is cleared, the next change
  // fills it again.
  w.CampoPorta()->setText("8563");
  w.Sicurezza()->setCurrentIndex(0);
  EXPECT_EQ(w.CampoPorta()->text(), "8563");
  w.CampoPorta()->clear();
  w.Sicurezza()->setCurrentIndex(1);
  EXPECT_EQ(w.CampoPorta()->text(), "119");

  // No encryption with a user towards another machine: the warning shows.
  w.Host()->setText("news.example.org");
  w.Sicurezza()->setCurrentIndex(2);
  EXPECT_FALSE(w.Avviso()->isVisible());
  w.Utente()->setText("mario");
  EXPECT_TRUE(w.Avviso()->isVisible());
  EXPECT_TRUE(w.Avviso()->text().startsWith(QString::fromUtf8("⚠ ")));
  EXPECT_TRUE(w.Avviso()->text().contains("news.example.org"));
  // Saving asks before the password goes in the clear; declined, nothing is tried.
  w.Password()->setText("segreta");
  QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("news.example.org"), std::string::npos);
  prova::DialogoAperto()->reject();
  QApplication::processEvents();
  // An empty status and an enabled button show that the declined save never started.
  EXPECT_TRUE(w.StatoTesto().isEmpty());
  EXPECT_TRUE(w.PulsanteSalva()->isEnabled());
  w.Password()->clear();
  // User and security are unchanged, so the host alone makes the warning go. The password plays no
  // part: the warning showed before one was typed.
  w.Host()->setText("127.0.0.1");
  EXPECT_FALSE(w.Avviso()->isVisible());

  // Bad ports or no host: the sentence, and nobody is contacted.
  for (const char* porta : {"0", "65536", "abc", ""}) {
    w.Host()->setText("127.0.0.1");
    w.CampoPorta()->setText(porta);
    QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
    EXPECT_EQ(w.StatoTesto(), "Scrivi l'indirizzo del server e una porta valida.") << porta;
    EXPECT_TRUE(w.PulsanteSalva()->isEnabled());
  }
  // A host made of spaces counts as missing, here with a valid port beside it.
  w.Host()->setText("  ");
  w.CampoPorta()->setText("119");
  QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
  EXPECT_EQ(w.StatoTesto(), "Scrivi l'indirizzo del server e una porta valida.");
  // None of the refused saves may leave a server in the engine's list.
  EXPECT_TRUE(b.posta->GruppiNews().ServerDiNews().empty());
  QTest::mouseClick(w.PulsanteCerca(), Qt::LeftButton);
  EXPECT_EQ(w.StatoTesto(), "Salva prima il server.");
}

TEST_F(NewsFinestra, SeimilaGruppiDannoCinquemilaRighe) {
  prova::ServerFinto finto([](prova::Canale& c) {
    c.Invia("200 pronto\r\n");
    for (;;) {
      const std::string l = c.LeggiRiga();
      if (c.Chiuso()) return;
      if (l.starts_with("LIST ACTIVE")) {
        std::string r = "215 gruppi\r\n";
        // Each line gives the last article number, then the first, then the posting flag. Counting
        // from 10000 keeps the names the same length, so alphabetical and numeric order agree and
        // "local.g10000" comes first.
        for (int i = 0; i < 6000; ++i) r += "local.g" + std::to_string(10000 + i) + " 20 11 y\r\n";
        // A line with a single dot closes a multi-line NNTP reply; without it the client would
        // keep waiting for more.
        c.Invia(r + ".\r\n");
      } else if (l == "QUIT") {
        c.Invia("205 ciao\r\n");
        return;
      } else if (l.starts_with("CAPABILITIES")) {
        c.Invia("101 capacità\r\nVERSION 2\r\nREADER\r\n.\r\n");
      } else {
        c.Invia("200 ok\r\n");
      }
    }
  });
  VelServerNews s;
  s.Host = std::string("127.0.0.1");
  s.Porta = finto.Porta();
  s.Sicurezza = VelSicurezzaNews::Nessuna;
  s.Gruppi = std::vector<VelGruppoNews>{VelGruppoNews{std::string("local.seguito"), 0, std::string("<b>guasto</b>")}};
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the engine is opened again and reads it.
  std::ofstream(b.posta->GruppiNews().FileNews()) << VelJson::Scrivi(std::vector<VelServerNews>{s});
  b.Apri();
  // The pointer from SetUp belongs to the engine as it was before the reopening, so it is taken
  // anew.
  posta = std::shared_ptr<VelGruppiNews>(std::shared_ptr<void>{}, &b.posta->GruppiNews());
  NewsWindow w(posta, worker);
  w.show();
  ASSERT_EQ(w.Server()->count(), 1);
  EXPECT_EQ(w.Host()->text(), "127.0.0.1");
  EXPECT_EQ(w.Sicurezza()->currentIndex(), 2);
  ASSERT_EQ(w.Seguiti()->count(), 1);
  EXPECT_EQ(w.Seguiti()->item(0)->text(), "local.seguito");
  EXPECT_TRUE(w.Password()->placeholderText().isEmpty());  // no user, no stored password to mention
  w.Modello()->setText("local.*");
  QTest::mouseClick(w.PulsanteCerca(), Qt::LeftButton);
  EXPECT_FALSE(w.PulsanteCerca()->isEnabled());  // no double search while one runs
  ASSERT_TRUE(prova::Finche([&] { return w.Trovati()->count() > 0; })) << ui::S(w.StatoTesto());
  // The list stops at 5,000 of the 6,000 groups sent, and the status gives the number shown, not
  // the number received.
  EXPECT_EQ(w.Trovati()->count(), 5000);
  EXPECT_EQ(w.StatoTesto(), "5000 gruppi trovati.");
  EXPECT_EQ(w.Trovati()->item(0)->text(), "local.g10000");
  EXPECT_TRUE(w.PulsanteCerca()->isEnabled());
}

}  // namespace
