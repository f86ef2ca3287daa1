// The newsgroup servers window through the real engine against INN on loopback: a wrong then the
// right password, searching "local.*", subscribing, unsubscribing and removing, each confirmed.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>

#include "core/VelWorker.h"
#include "engine/tests/Banco.h"
#include "tests/peers/Peer.h"
#include "ui/windows/NewsWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using namespace vel::ui;

namespace {

// The fixture starts the INN peer, opens a mail engine and lends its newsgroup part to NewsWindow,
// whose work runs through VelWorker. The one test takes a single server through its whole life,
// and each step builds on the state left by the one before: the saved id, the followed group, the
// count of folder changes. Clicks return while the work is still running, so results are awaited
// with prova::Finche and then checked in the window and, for what is stored, in the engine too.
struct NewsInn : ::testing::Test {
  prova::Peer inn{"inn.sh", {"NNTP_PORT", "NNTPS_PORT", "INND_PORT"}};
  prova::BancoPosta b;
  VelWorker worker;
  std::shared_ptr<VelGruppiNews> posta;
  void SetUp() override {
    ASSERT_TRUE(inn.Pronto) << inn.Log();
    // The check that accepts the peer's own certificate goes into the options before Apri opens
    // the engine; b.posta is used only after that.
    b.opzioni.Connessioni.ConvalidaServer = prova::SoloCertificato(inn.File("inn/etc/cert.pem"));
    b.Apri();
    // An aliasing shared_ptr with an empty owner: it points at the engine's object but deletes
    // nothing. The object belongs to b, which is declared earlier and so is destroyed after posta.
    posta = std::shared_ptr<VelGruppiNews>(std::shared_ptr<void>{}, &b.posta->GruppiNews());
  }
  void TearDown() override { worker.Dispose(); }
  // Exact match on the row's text, first hit wins. The -1 for a missing row lets callers use the
  // result both as a condition to wait for and as a row index.
  static int Riga(QListWidget* l, const std::string& nome) {
    for (int i = 0; i < l->count(); ++i)
      if (l->item(i)->text() == Q(nome)) return i;
    return -1;
  }
};

TEST_F(NewsInn, SalvaCercaIscriviDisiscriviTogli) {
  // Declared before the window because the callback holds it by reference. It must read 1 after
  // subscribing, 2 after unsubscribing and 3 after removing the server.
  int cambiate = 0;
  NewsWindow w(posta, worker);
  w.CartelleCambiate = [&] { ++cambiate; };
  w.show();
  w.Host()->setText("127.0.0.1");
  w.CampoPorta()->setText(QString::number(inn.Porta("NNTPS_PORT")));
  w.Utente()->setText("testuser");
  w.Password()->setText("sbagliata");
  w.Email()->setText("tester@example.org");

  // A wrong password: the engine's sentence, nothing saved; the button is off while it runs.
  QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
  EXPECT_EQ(w.StatoTesto(), "Provo a collegarmi…");
  EXPECT_FALSE(w.PulsanteSalva()->isEnabled());
  // A refused save leaves the server list at 0, so the button coming back is the sign that the
  // attempt has ended.
  ASSERT_TRUE(prova::Finche([&] { return w.PulsanteSalva()->isEnabled(); }));
  EXPECT_TRUE(w.StatoTesto().startsWith("Il server dei newsgroup 127.0.0.1 non risponde o rifiuta l'accesso"))
      << S(w.StatoTesto());
  EXPECT_TRUE(b.posta->GruppiNews().ServerDiNews().empty());
  EXPECT_EQ(w.Server()->count(), 0);

  w.Password()->setText("testpass");
  QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w.Server()->count() == 1; })) << S(w.StatoTesto());
  EXPECT_EQ(w.StatoTesto(), "Server salvato: ora cerca i gruppi e iscriviti.");
  ASSERT_TRUE(w.Mostrato());
  const std::string id = w.Mostrato()->Id.value_or("");
  // The stored password never comes back into the box.
  EXPECT_TRUE(w.Password()->text().isEmpty());
  EXPECT_EQ(w.Password()->placeholderText(), "(già salvata: scrivi solo per cambiarla)");

  // Saving again with an empty box keeps the stored password.
  w.Nome()->setText("Tester");
  QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
  // The list already holds one server, so its count cannot tell when this save ends. The click
  // replaces the old success line with the progress text, so the line checked next belongs to the
  // second save.
  ASSERT_TRUE(prova::Finche([&] { return w.PulsanteSalva()->isEnabled() && w.StatoTesto() != "Provo a collegarmi…"; }));
  EXPECT_EQ(w.StatoTesto(), "Server salvato: ora cerca i gruppi e iscriviti.");
  EXPECT_EQ(b.segreti->Leggi("news-" + id), "testpass");
  // Still one entry, now with the new name: the save updated the server instead of adding a
  // second.
  ASSERT_EQ(b.posta->GruppiNews().ServerDiNews().size(), 1u);
  EXPECT_EQ(b.posta->GruppiNews().ServerDiNews()[0].Nome, "Tester");

  // Searching: the local groups with their counts.
  w.Modello()->setText("local.*");
  QTest::mouseClick(w.PulsanteCerca(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w.Trovati()->count() > 0; })) << S(w.StatoTesto());
  EXPECT_EQ(w.StatoTesto(), QString("%1 gruppi trovati.").arg(w.Trovati()->count()));
  const int test = Riga(w.Trovati(), "local.test");
  ASSERT_GE(test, 0);
  EXPECT_TRUE(w.Trovati()->item(test)->data(Qt::UserRole + 1).toString().endsWith("articoli"));

  // Subscribing: the group is followed, its folder exists, the folder tree is told.
  w.Trovati()->setCurrentRow(test);
  QTest::mouseClick(w.PulsanteIscriviti(), Qt::LeftButton);
  EXPECT_EQ(w.StatoTesto(), "Scarico gli ultimi articoli di local.test…");
  ASSERT_TRUE(prova::Finche([&] { return Riga(w.Seguiti(), "local.test") >= 0; })) << S(w.StatoTesto());
  EXPECT_TRUE(w.StatoTesto().startsWith("Iscritto a local.test: "));
  EXPECT_EQ(w.Trovati()->count(), 0);
  EXPECT_EQ(cambiate, 1);
  // A round trip: the group's name gives its folder, and the folder must lead back to a group.
  EXPECT_TRUE(b.posta->GruppiNews().GruppoDi(b.posta->GruppiNews().CartellaGruppo("local.test")).has_value());

  // Unsubscribing is asked; declining changes nothing.
  w.Seguiti()->setCurrentRow(0);
  QTest::mouseClick(w.PulsanteDisiscriviti(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }));
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("Smettere di seguire local.test?"), std::string::npos);
  prova::DialogoAperto()->reject();
  // Nothing is expected to change here, so there is no condition to wait for: pending events are
  // run once, then the count is read.
  QApplication::processEvents();
  EXPECT_EQ(w.Seguiti()->count(), 1);
  QTest::mouseClick(w.PulsanteDisiscriviti(), Qt::LeftButton);
  ASSERT_TRUE(prova::Rispondi("Disiscriviti dal gruppo…"));
  ASSERT_TRUE(prova::Finche([&] { return w.Seguiti()->count() == 0; }));
  // Going from 1 to 2 also proves that the declined question raised no notice.
  EXPECT_EQ(cambiate, 2);

  // Removing the only server, asked: the empty form.
  QTest::mouseClick(w.PulsanteTogli(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }));
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("Togliere il server 127.0.0.1?"), std::string::npos);
  ASSERT_TRUE(prova::Rispondi("Togli il server"));
  ASSERT_TRUE(prova::Finche([&] { return w.Server()->count() == 0; }));
  EXPECT_FALSE(w.Mostrato());
  EXPECT_TRUE(w.Host()->text().isEmpty());
  // The form is back to its starting port, not the peer's port typed earlier.
  EXPECT_EQ(w.CampoPorta()->text(), "563");
  EXPECT_TRUE(b.posta->GruppiNews().ServerDiNews().empty());
  EXPECT_EQ(cambiate, 3);
}

}  // namespace
