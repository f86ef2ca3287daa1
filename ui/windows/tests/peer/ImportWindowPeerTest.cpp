// The Thunderbird import window adding a found account for real: the account window it opens
// prefilled is verified against dovecot (its untrusted certificate accepted), a second one is
// cancelled, the local mail is copied, and the reload shows the new account as present.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>
#include <filesystem>

#include "core/VelWorker.h"
#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "ui/kit/OControlli.h"
#include "ui/windows/AccountWindow.h"
#include "ui/windows/ImportWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using vel::prova::BancoPosta;
using vel::prova::Finche;
namespace fs = std::filesystem;

namespace {

// Builds a prefs.js with two IMAP accounts. The first has a port, socket type and full name and
// points at localhost on the port passed in, so it can be verified for real. The second has a host
// and an address but no port, because the test cancels its window before any connection is needed.
// Their order in the accounts list matters: the test expects checkbox 0 and the first window to be
// testuser, and checkbox 1 and the second window to be altro.
std::string Preferenze(uint16_t imaps) {
  return "user_pref(\"mail.accountmanager.accounts\", \"account1,account2\");\n"
         "user_pref(\"mail.account.account1.server\", \"server1\");\n"
         "user_pref(\"mail.account.account1.identities\", \"id1\");\n"
         "user_pref(\"mail.server.server1.type\", \"imap\");\n"
         "user_pref(\"mail.server.server1.hostname\", \"localhost\");\n"
         "user_pref(\"mail.server.server1.port\", " +
         std::to_string(imaps) +
         ");\n"
         "user_pref(\"mail.server.server1.socketType\", 3);\n"
         "user_pref(\"mail.identity.id1.useremail\", \"testuser@prova.test\");\n"
         "user_pref(\"mail.identity.id1.fullName\", \"Prova\");\n"
         "user_pref(\"mail.account.account2.server\", \"server2\");\n"
         "user_pref(\"mail.account.account2.identities\", \"id2\");\n"
         "user_pref(\"mail.server.server2.type\", \"imap\");\n"
         "user_pref(\"mail.server.server2.hostname\", \"imap.altro.example\");\n"
         "user_pref(\"mail.identity.id2.useremail\", \"altro@altro.example\");\n";
}

}  // namespace

TEST(ImportWindowPeer, AccountVerificatoSuDovecotPoiLaCopia) {
  prova::Dovecot d;
  ASSERT_TRUE(d.Pronto) << d.Log();
  BancoPosta banco;
  VelPosta& p = banco.Apri();
  // The empty deleter keeps this pointer from deleting an engine that the bench will destroy
  // itself.
  std::shared_ptr<VelPosta> posta{&p, [](VelPosta*) {}};  // the bench owns the engine
  VelWorker worker{2};
  test::CartellaTemporanea tmp;
  const fs::path base = tmp.Percorso() / "tb";
  const fs::path prof = base / "Profiles" / "uno.default";
  fs::create_directories(prof / "Mail" / "Local Folders");
  // Path is relative to the folder holding profiles.ini, so it must keep matching prof.
  test::ScriviFile(base / "profiles.ini", "[Profile0]\nName=uno\nPath=Profiles/uno.default\nDefault=1\n");
  test::ScriviFile(prof / "prefs.js", Preferenze(d.Imaps));
  std::string mbox;
  // Three messages, each with its own Message-ID and starting at a "From - " separator after a
  // blank line; the count of 3 is checked in the final status text.
  for (int i = 0; i < 3; ++i)
    mbox += "From - Sat Mar  2 10:00:00 2024\nMessage-ID: <p" + std::to_string(i) +
            "@example.org>\nFrom: a@example.org\nSubject: locale " + std::to_string(i) + "\n\ncorpo\n\n";
  test::ScriviFile(prof / "Mail/Local Folders/Inbox", mbox);
  ::setenv("VELMARIS_THUNDERBIRD", base.c_str(), 1);

  // Built only after the environment variable is set, since the window is given no profile path
  // here.
  ui::ImportWindow w(ui::ImportWindow::Parti::Di(posta), worker);
  w.show();
  // Waits until the window is neither busy nor importing. It serves both for the first load and
  // for the end of the import with its reload.
  auto pronta = [&] { return Finche([&] { return !w.Occupata() && !w.Importando(); }, 60000); };
  ASSERT_TRUE(pronta());
  ASSERT_EQ(w.CaselleAccount().size(), 2u);
  w.ConPosta()->setChecked(true);
  // QPointer turns null when a window is destroyed, so the waits below test the pointer before
  // calling isVisible. The hook must be in place before the click that starts the import.
  std::vector<QPointer<ui::AccountWindow>> aperte;
  w.FinestraAccountAperta = [&](ui::AccountWindow& a) { aperte.emplace_back(&a); };
  QTest::mouseClick(w.Cornice().Importa, Qt::LeftButton);

  // The first window: prefilled from the profile, its lookup answered by the profile.
  ASSERT_TRUE(Finche([&] { return aperte.size() == 1 && aperte[0] && aperte[0]->isVisible(); }, 20000));
  ui::AccountWindow& a = *aperte[0];
  EXPECT_EQ(a.CampoIndirizzo()->text(), "testuser@prova.test");
  EXPECT_EQ(a.CampoServer()->text(), "localhost");
  EXPECT_EQ(a.CampoPorta()->text(), QString::number(d.Imaps));
  EXPECT_EQ(a.SceltaSicurezza()->currentIndex(), 0);
  ASSERT_TRUE(Finche([&] { return a.Ricerche() == 1 && a.NotaRilevamento()->text().contains("localhost"); }, 5000));
  // Cleared first because keyClicks types into whatever text the field already holds.
  a.CampoUtente()->clear();
  QTest::keyClicks(a.CampoUtente(), "testuser");
  QTest::keyClicks(a.CampoPassword(), "testpass");
  QTest::mouseClick(a.BottoneSalva(), Qt::LeftButton);
  // localhost is outside the address's domain: asked once before the password leaves.
  ASSERT_TRUE(prova::Rispondi("Continua"));
  ASSERT_TRUE(Finche([&] { return a.SchedaCertificato()->isVisible(); }, 20000)) << ui::S(a.NotaStato()->text());
  // Nothing is stored while the certificate still awaits an answer.
  EXPECT_TRUE(p.Account().empty());
  QTest::mouseClick(a.BottoneAccetta(), Qt::LeftButton);

  // The second window is cancelled.
  ASSERT_TRUE(Finche([&] { return aperte.size() == 2 && aperte[1] && aperte[1]->isVisible(); }, 20000));
  EXPECT_EQ(aperte[1]->CampoIndirizzo()->text(), "altro@altro.example");
  // Rejecting one account doesn't stop the import: the local mail is still copied, and the status
  // counts one account added out of the two found.
  aperte[1]->reject();

  ASSERT_TRUE(pronta());
  const std::string esito = w.Cornice().Stato->text().toStdString();
  EXPECT_NE(esito.find("Account aggiunti: 1."), std::string::npos) << esito;
  EXPECT_NE(esito.find("Messaggi importati: 3"), std::string::npos) << esito;
  const auto account = p.Account();
  ASSERT_EQ(account.size(), 1u);
  EXPECT_EQ(account[0].Indirizzo, "testuser@prova.test");
  EXPECT_EQ(account[0].Utente, "testuser");
  ASSERT_TRUE(account[0].CertificatiAccettati && account[0].CertificatiAccettati->Trova("localhost"));
  // The server's own log proves that the login reached dovecot with the user name typed above.
  EXPECT_NE(d.Log().find("Login: user=<testuser>"), std::string::npos) << d.Log();
  // The reload shows the new account as present: unticked, disabled.
  ASSERT_EQ(w.CaselleAccount().size(), 2u);
  EXPECT_FALSE(w.CaselleAccount()[0]->isChecked());
  EXPECT_FALSE(w.CaselleAccount()[0]->isEnabled());
  // The cancelled account was never stored, so its box can still be ticked.
  EXPECT_TRUE(w.CaselleAccount()[1]->isEnabled());
  ::unsetenv("VELMARIS_THUNDERBIRD");
}
