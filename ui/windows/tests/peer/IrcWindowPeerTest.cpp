// The IRC servers window through the real engine against ngircd on loopback: a refused then an
// accepted save, joining and leaving a channel, saving again with an empty password,
// and the removal asked; and against inspircd with anope's accounts: SASL PLAIN over TLS.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "chat/tests/Banco.h"
#include "core/VelWorker.h"
#include "tests/peers/Peer.h"
#include "ui/windows/IrcWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using namespace vel::ui;

namespace {

struct IrcFinestra : ::testing::Test {
  static constexpr const char* kPassword = "segreto-irc-42";
  prova::BancoChat b;
  prova::Peer peer{"ngircd.sh", {"IRC_PORT", "IRCS_PORT"}, std::string("IRC_PASSWORD=") + kPassword};
  VelWorker worker;
  void SetUp() override { ASSERT_TRUE(peer.Pronto) << peer.Log(); }
  void TearDown() override { worker.Dispose(); }
  static int Riga(QListWidget* l, const std::string& testo) {
    for (int i = 0; i < l->count(); ++i)
      if (prova::SenzaIsolati(l->item(i)->text()) == Q(testo)) return i;
    return -1;
  }
};

TEST_F(IrcFinestra, SalvaEntraEsciTogli) {
  auto irc = std::make_shared<VelIrc>(b.dir / "irc", b.segreti);
  IrcWindow w(irc, worker);
  w.show();
  w.Host()->setText("127.0.0.1");
  w.Tls()->setChecked(false);
  w.CampoPorta()->setText(QString::number(peer.Porta("IRC_PORT")));
  w.Nick()->setText("velmaris");
  w.Password()->setText("sbagliata");

  // Refused: the engine's sentence, not "trying"; the button is off while the save runs.
  QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
  EXPECT_FALSE(w.PulsanteSalva()->isEnabled());
  ASSERT_TRUE(prova::Finche([&] { return w.PulsanteSalva()->isEnabled(); }));
  EXPECT_TRUE(w.StatoTesto().startsWith("Il server IRC 127.0.0.1 non risponde o rifiuta l'accesso"))
      << S(w.StatoTesto());
  EXPECT_EQ(w.Elenco()->count(), 0);

  w.Password()->setText(kPassword);
  QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w.Elenco()->count() == 1; })) << S(w.StatoTesto());
  ASSERT_TRUE(w.IdMostrato());
  const std::string id = *w.IdMostrato();
  EXPECT_EQ(w.Password()->placeholderText(), "(già salvata: scrivi solo per cambiarla)");
  EXPECT_TRUE(w.Password()->text().isEmpty());
  ASSERT_TRUE(prova::Finche([&] { return w.StatoTesto().startsWith("Collegato come velmaris"); })) << S(w.StatoTesto());

  // Joining a channel: in the joined list, the box emptied.
  w.Bersaglio()->setText(" #prova ");
  QTest::mouseClick(w.PulsanteEntra(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return Riga(w.Uniti(), "#prova") >= 0; })) << S(w.StatoTesto());
  EXPECT_TRUE(w.Bersaglio()->text().isEmpty());

  // Saving again with an empty password keeps the password, the id and the joined list.
  w.Nick()->setText("velmaris2");
  QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w.PulsanteSalva()->isEnabled() && w.StatoTesto() != "Provo a collegarmi…"; }));
  // The engine's session comes back under the new nick; the line says so once it has.
  EXPECT_TRUE(prova::Finche([&] { return w.StatoTesto().startsWith("Collegato come velmaris2"); }))
      << S(w.StatoTesto());
  ASSERT_EQ(irc->Server().size(), 1u);
  EXPECT_EQ(irc->Server()[0].Id, id);
  EXPECT_EQ(b.segreti->Leggi("irc-" + id), kPassword);
  const std::string file = prova::BancoChat::Leggi(b.dir / "irc" / "irc.json");
  EXPECT_NE(file.find("#prova"), std::string::npos);
  EXPECT_NE(file.find("velmaris2"), std::string::npos);
  EXPECT_EQ(file.find(kPassword), std::string::npos);

  // Leaving the selected channel.
  ASSERT_TRUE(prova::Finche([&] { return Riga(w.Uniti(), "#prova") >= 0; }));
  QTest::mouseClick(w.PulsanteEsci(), Qt::LeftButton);  // nothing selected: nothing
  EXPECT_GE(Riga(w.Uniti(), "#prova"), 0);
  w.Uniti()->setCurrentRow(Riga(w.Uniti(), "#prova"));
  QTest::mouseClick(w.PulsanteEsci(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return Riga(w.Uniti(), "#prova") < 0; }));

  // Removing is asked; no keeps it, yes removes it.
  QTest::mouseClick(w.PulsanteTogli(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }));
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("Togliere il server 127.0.0.1?"), std::string::npos);
  prova::DialogoAperto()->reject();
  QApplication::processEvents();
  EXPECT_EQ(irc->Server().size(), 1u);
  QTest::mouseClick(w.PulsanteTogli(), Qt::LeftButton);
  ASSERT_TRUE(prova::Rispondi("Togli il server"));
  ASSERT_TRUE(prova::Finche([&] { return w.Elenco()->count() == 0; }));
  EXPECT_TRUE(irc->Server().empty());
  EXPECT_FALSE(w.IdMostrato());
  EXPECT_EQ(w.CampoPorta()->text(), "6697");
  irc->Dispose();
}

TEST(IrcFinestraSasl, SaslRifiutatoPoiAccettato) {
  prova::BancoChat b;
  prova::Peer peer{"inspircd-anope.sh", {"IRC_PORT", "IRCS_PORT", "LINK_PORT"}};
  ASSERT_TRUE(peer.Pronto) << peer.Log();
  VelWorker worker;
  auto irc = std::make_shared<VelIrc>(b.dir / "irc", b.segreti);
  irc->ConvalidaCertificato = prova::SoloCertificato(test::LeggiFile(peer.Cartella() + "/inspircd/cert.pem"));
  {
    IrcWindow w(irc, worker);
    w.show();
    w.Host()->setText("127.0.0.1");
    EXPECT_TRUE(w.Tls()->isChecked());
    w.CampoPorta()->setText(QString::number(peer.Porta("IRCS_PORT")));
    w.Nick()->setText("velmaris");
    w.Sasl()->setText("testuser");
    EXPECT_FALSE(w.Avviso()->isVisible());  // TLS: nothing goes in clear
    w.Password()->setText("sbagliata");
    QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
    ASSERT_TRUE(prova::Finche([&] { return w.PulsanteSalva()->isEnabled(); }));
    EXPECT_EQ(w.StatoTesto(),
              "Il server IRC 127.0.0.1 non risponde o rifiuta l'accesso: accesso SASL rifiutato: SASL authentication "
              "failed");
    EXPECT_EQ(w.Elenco()->count(), 0);

    w.Password()->setText("testpass");
    QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
    ASSERT_TRUE(prova::Finche([&] { return w.Elenco()->count() == 1; })) << S(w.StatoTesto());
    ASSERT_TRUE(prova::Finche([&] { return w.StatoTesto().startsWith("Collegato come velmaris"); }))
        << S(w.StatoTesto());
    const std::string id = w.IdMostrato().value_or("");
    EXPECT_EQ(b.segreti->Leggi("irc-" + id), "testpass");
    EXPECT_EQ(irc->Server()[0].UtenteSasl, "testuser");
    EXPECT_EQ(prova::BancoChat::Leggi(b.dir / "irc" / "irc.json").find("testpass"), std::string::npos);
  }
  irc->Dispose();
  worker.Dispose();
  EXPECT_EQ(b.Log().find("testpass"), std::string::npos);
}

}  // namespace
