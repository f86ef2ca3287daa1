// The "Account" page's enable box against a real dovecot: ticking a disabled account starts its
// synchronisation at once, seen as a login in dovecot's log.
#include <gtest/gtest.h>

#include <QCheckBox>

#include "protocols/imap/tests/peer/Dovecot.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/BancoAccount.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;

// The account is stored with Attivo false, and the page's box is then ticked to see the change
// reach both the stored account and the server. The dovecot log is read before and after the
// click, so the login can be tied to it.
TEST(SezioneAccountPeer, LaCasellaAttivoAvviaUnGiro) {
  prova::Dovecot d;
  ASSERT_TRUE(d.Pronto) << d.Log();
  prova::Banco b;
  VelAccount a;
  a.Indirizzo = std::string("testuser@localhost");
  a.ServerImap = std::string("127.0.0.1");
  a.PortaImap = d.Imap;
  a.Sicurezza = OImapSicurezza::Nessuna;
  a.Utente = std::string("testuser");
  a.Attivo = false;
  b.posta->GestioneAccount().Salva(a, std::string("testpass"));
  ui::SettingsWindow s(ui::SettingsWindow::Parti::Di(b.posta), b.worker);
  s.resize(760, 500);
  s.show();
  s.Mostra("Account");
  auto* box = s.findChild<QCheckBox*>("attivo");
  ASSERT_TRUE(box);
  EXPECT_FALSE(box->isChecked());
  // The pause gives an unwanted login time to reach the log; without it the next check could pass
  // merely by being early.
  QTest::qWait(300);
  EXPECT_EQ(d.Log().find("user=<testuser>"), std::string::npos);
  // A click in the corner lands on the box itself, where the default centre may fall beside the
  // text of a wide widget.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_TRUE(prova::Finche([&] { return b.posta->Account()[0].Attivo; }));
  EXPECT_TRUE(prova::Finche([&] { return d.Log().find("Login: user=<testuser>") != std::string::npos; })) << d.Log();
  b.posta->Sincronizzazione().InterrompiSincronizzazione();
}
