// The XMPP accounts window through the real engine against prosody on loopback (server
// 127.0.0.1, no name lookup): save, the state, a room joined and left, an address refused by the
// window, saving again with an empty password.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "chat/tests/Banco.h"
#include "core/VelWorker.h"
#include "tests/peers/Peer.h"
#include "ui/windows/XmppWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using namespace vel::ui;

namespace {

struct XmppFinestra : ::testing::Test {
  prova::BancoChat b;
  prova::Peer peer{"prosody.sh", {"XMPP_PORT", "XMPPS_PORT"}};
  VelWorker worker;
  void SetUp() override { ASSERT_TRUE(peer.Pronto) << peer.Log(); }
  void TearDown() override { worker.Dispose(); }
};

TEST_F(XmppFinestra, SalvaStanzaEIndirizzi) {
  auto xmpp = std::make_shared<VelXmpp>(b.dir / "xmpp", b.segreti);
  xmpp->ConvalidaCertificato = prova::SoloCertificato(test::LeggiFile(peer.Cartella() + "/prosody/cert.pem"));
  XmppWindow w(xmpp, worker);
  w.show();
  w.Jid()->setText("testuser@localhost");
  w.Server()->setText("127.0.0.1");
  w.CampoPorta()->setText(QString::number(peer.Porta("XMPP_PORT")));
  w.Nick()->setText("tester");
  w.Password()->setText("testpass");
  QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
  EXPECT_FALSE(w.PulsanteSalva()->isEnabled());
  ASSERT_TRUE(prova::Finche([&] { return w.Elenco()->count() == 1; })) << S(w.StatoTesto());
  const std::string id = w.IdMostrato().value_or("");
  EXPECT_EQ(w.Password()->placeholderText(), "(già salvata: scrivi solo per cambiarla)");
  ASSERT_TRUE(prova::Finche([&] { return w.StatoTesto().startsWith("Collegato come testuser@localhost"); }))
      << S(w.StatoTesto());

  // The window refuses an address without a name before the at-sign, and asks nobody.
  w.Bersaglio()->setText("@conference.localhost");
  QTest::mouseClick(w.PulsanteEntra(), Qt::LeftButton);
  EXPECT_EQ(w.StatoTesto(), "Scrivi l'indirizzo completo, per esempio stanza@conference.example.org.");
  EXPECT_EQ(w.Bersaglio()->text(), "@conference.localhost");

  w.Bersaglio()->setText("salotto@conference.localhost");
  QTest::mouseClick(w.PulsanteEntra(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w.Uniti()->count() == 1; })) << S(w.StatoTesto());
  EXPECT_TRUE(w.Bersaglio()->text().isEmpty());

  // Saving again with an empty password keeps it, the id and the room.
  w.Nick()->setText("tester2");
  QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w.PulsanteSalva()->isEnabled() && w.StatoTesto() != "Provo a collegarmi…"; }));
  ASSERT_EQ(xmpp->Account().size(), 1u);
  EXPECT_EQ(xmpp->Account()[0].Id, id);
  EXPECT_EQ(xmpp->Account()[0].Nick, "tester2") << S(w.StatoTesto());
  EXPECT_EQ(xmpp->Account()[0].Stanze.value_or(std::vector<std::string>{}).size(), 1u);
  EXPECT_EQ(b.segreti->Leggi("xmpp-" + id), "testpass");
  EXPECT_EQ(prova::BancoChat::Leggi(b.dir / "xmpp" / "xmpp.json").find("testpass"), std::string::npos);

  // Leaving the room.
  ASSERT_TRUE(prova::Finche([&] { return w.Uniti()->count() == 1; }));
  w.Uniti()->setCurrentRow(0);
  QTest::mouseClick(w.PulsanteEsci(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w.Uniti()->count() == 0; }));
  xmpp->Dispose();
}

}  // namespace
