// The IRC and XMPP account windows: their rules as tables and the new-account forms over real
// engines on a throwaway folder (no server is contacted).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "chat/tests/Banco.h"
#include "core/VelWorker.h"
#include "engine/tests/Banco.h"
#include "ui/windows/IrcWindow.h"
#include "ui/windows/MatrixWindow.h"
#include "ui/windows/XmppWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using namespace vel::ui;

namespace {

TEST(ChatAccountWindow, PorteIndirizziEStati) {
  // PortaPer moves the port only between the two defaults: turning TLS off changes "6697" to
  // "6667", an empty field takes the default of the chosen mode, and a port typed by hand such as
  // "7000" stays. Spaces are trimmed, so " 6697 " comes back as "6697".
  struct {
    bool tls;
    const char* porta;
    const char* dopo;
  } porte[] = {{false, "6697", "6667"}, {true, "6667", "6697"},  {false, "", "6667"},
               {true, "", "6697"},      {false, "7000", "7000"}, {true, " 6697 ", "6697"}};
  for (const auto& c : porte) EXPECT_EQ(IrcWindow::PortaPer(c.tls, c.porta), c.dopo) << c.tls << c.porta;
  // Text that is not a number, or is too large for 32 bits, reads as 0. A negative number is
  // passed through as it is, so callers cannot test for 0 alone to find a bad port.
  struct {
    const char* testo;
    int32_t porta;
  } letture[] = {{"6697", 6697}, {" +6667 ", 6667}, {"abc", 0}, {"", 0}, {"-1", -1}, {"99999999999", 0}};
  for (const auto& c : letture) EXPECT_EQ(IrcWindow::Porta(c.testo), c.porta) << c.testo;
  for (const char* no : {"@example.org", "example.org", ""}) EXPECT_FALSE(XmppWindow::IndirizzoValido(no)) << no;
  for (const char* si : {"a@example.org", "stanza@conference.example.org"})
    EXPECT_TRUE(XmppWindow::IndirizzoValido(si));
  // The connected flag is looked at together with the error: connected names the user, not
  // connected with an error quotes it, and neither means the first attempt is still running.
  EXPECT_EQ(ChatAccountWindow::TestoStato({true, "velmaris", std::nullopt}),
            "Collegato come velmaris. Le conversazioni sono nella scheda Chat.");
  EXPECT_EQ(ChatAccountWindow::TestoStato({false, "", std::string("rifiutato")}),
            "Non collegato: rifiutato. Velmaris riprova da solo.");
  EXPECT_EQ(ChatAccountWindow::TestoStato({}), "Collegamento in corso…");
  for (const char* si : {"#stanza:example.org", "!abc:example.org"}) EXPECT_TRUE(MatrixWindow::StanzaValida(si)) << si;
  for (const char* no : {"stanza:example.org", "#stanza", "@persona:example.org", ""})
    EXPECT_FALSE(MatrixWindow::StanzaValida(no)) << no;
}

// Members are built in this order because `segreti` takes its folder from `posta.dir`. The worker
// is disposed in TearDown, after the windows local to each test are gone.
struct ChatAccountFinestre : ::testing::Test {
  prova::BancoPosta posta;
  VelWorker worker;
  std::shared_ptr<IVelSegreti> segreti = std::make_shared<VelSegretiDpapi>(posta.dir / "segreti-chat");
  void SetUp() override { posta.Apri(); }
  void TearDown() override { worker.Dispose(); }
  // Aliasing an empty shared_ptr gives a pointer that owns nothing: its use count is 0, so the
  // fixture must outlive it, and a weak_ptr made from it counts as expired at once.
  std::shared_ptr<VelPosta> Posta() { return std::shared_ptr<VelPosta>(std::shared_ptr<void>{}, posta.posta.get()); }
};

TEST_F(ChatAccountFinestre, IrcNuovoServer) {
  VelAccount a = prova::BancoPosta::Account("mario@example.org");
  a.Nome = "Mario Rossi";
  // Saved before the window is built, because the real name field is expected to be filled from
  // this account.
  posta.posta->GestioneAccount().Salva(a, std::string("x"));
  auto irc = std::make_shared<VelIrc>(posta.dir / "irc", segreti);
  IrcWindow w(irc, worker, Posta());
  w.show();
  EXPECT_EQ(w.Elenco()->count(), 0);
  EXPECT_EQ(w.CampoPorta()->text(), "6697");
  EXPECT_TRUE(w.Tls()->isChecked());
  EXPECT_EQ(w.NomeReale()->text(), "Mario Rossi");
  EXPECT_TRUE(w.StatoTesto().isEmpty());
  EXPECT_EQ(w.Password()->echoMode(), QLineEdit::Password);
  w.Tls()->setChecked(false);
  EXPECT_EQ(w.CampoPorta()->text(), "6667");
  w.Tls()->setChecked(true);
  EXPECT_EQ(w.CampoPorta()->text(), "6697");
  w.CampoPorta()->setText("7000");
  w.Tls()->setChecked(false);
  EXPECT_EQ(w.CampoPorta()->text(), "7000");
  // Without TLS a password or SASL account towards another machine is warned about.
  w.Host()->setText("irc.example.org");
  EXPECT_FALSE(w.Avviso()->isVisible());
  // An unencrypted host alone raises no warning; the account name added here does, and the
  // loopback address below takes it away again.
  w.Sasl()->setText("mario");
  EXPECT_TRUE(w.Avviso()->isVisible());
  EXPECT_TRUE(w.Avviso()->text().contains("irc.example.org"));
  w.Host()->setText("127.0.0.1");
  EXPECT_FALSE(w.Avviso()->isVisible());
  // Nothing shown: join, leave and remove do nothing and say nothing.
  w.Bersaglio()->setText("#test");
  QTest::mouseClick(w.PulsanteEntra(), Qt::LeftButton);
  QTest::mouseClick(w.PulsanteEsci(), Qt::LeftButton);
  QTest::mouseClick(w.PulsanteTogli(), Qt::LeftButton);
  EXPECT_TRUE(w.StatoTesto().isEmpty());
  EXPECT_EQ(prova::DialogoAperto(), nullptr);
  irc->Dispose();
}

TEST_F(ChatAccountFinestre, XmppNuovoAccountEIndirizzi) {
  auto xmpp = std::make_shared<VelXmpp>(posta.dir / "xmpp", segreti);
  XmppWindow w(xmpp, worker);
  w.show();
  // Unlike the IRC form, which fills in its port, this field stays empty and shows 5222 as a
  // placeholder.
  EXPECT_TRUE(w.CampoPorta()->text().isEmpty());
  EXPECT_EQ(w.CampoPorta()->placeholderText(), "5222");
  EXPECT_FALSE(w.TlsDiretto()->isChecked());
  EXPECT_NE(w.PulsanteScrivi(), nullptr);
  EXPECT_TRUE(w.Password()->placeholderText().isEmpty());
  xmpp->Dispose();
}

}  // namespace
