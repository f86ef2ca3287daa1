// The Thunderbird import window driven like a person, over the real engine and archive, on a
// profile laid out by the test: accounts in the four states, local folders, the account windows
// opened prefilled and cancelled, the copy with its outcome, stopping by closing, a picked folder
// without a profile list, quick profile switches and no profile at all.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/VelWorker.h"
#include "engine/tests/Banco.h"
#include "import/VelImportaThunderbird.h"
#include "ui/kit/OControlli.h"
#include "ui/windows/AccountWindow.h"
#include "ui/windows/ImportWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using vel::prova::BancoPosta;
using vel::prova::Finche;
namespace fs = std::filesystem;

namespace {

// Creates the missing parent folders and replaces a file that exists, which tests use to empty the
// prefs.js written by SetUp. Binary mode keeps the bytes as given. The stream is a temporary, so
// the file is closed before the call returns.
void Scrivi(const fs::path& p, const std::string& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << b;
}

// Builds a mailbox with messages numbered from da up to but not including a, so Mbox(0, 20) holds
// 20. The number goes into the Message-ID, so mailboxes made from separate ranges share no
// message, and the import can't take one for a duplicate of another.
std::string Mbox(int da, int a) {
  std::string s;
  for (int i = da; i < a; ++i)
    s += "From - Sat Mar  2 10:00:00 2024\nMessage-ID: <t" + std::to_string(i) +
         "@example.org>\nFrom: a@example.org\nSubject: tb " + std::to_string(i) + "\n\ncorpo\n\n";
  return s;
}

// Two accounts on "nuovo" hosts, unknown to the engine, and two on "presente" hosts, whose
// addresses SetUp saves beforehand; each pair has one IMAP and one POP3. Only the first server
// gives a port, so the others must get a default. The first name carries markup and an ampersand
// to show that labels treat it as text.
const char* kPrefs = R"(
user_pref("mail.accountmanager.accounts", "account1,account2,account3,account4");
user_pref("mail.account.account1.server", "server1");
user_pref("mail.account.account1.identities", "id1");
user_pref("mail.server.server1.type", "imap");
user_pref("mail.server.server1.hostname", "imap.nuovo.example");
user_pref("mail.server.server1.port", 1143);
user_pref("mail.server.server1.socketType", 2);
user_pref("mail.identity.id1.useremail", "imap@nuovo.example");
user_pref("mail.identity.id1.fullName", "Nuovo <b>IMAP</b> & co");
user_pref("mail.account.account2.server", "server2");
user_pref("mail.account.account2.identities", "id2");
user_pref("mail.server.server2.type", "pop3");
user_pref("mail.server.server2.hostname", "pop.nuovo.example");
user_pref("mail.identity.id2.useremail", "pop@nuovo.example");
user_pref("mail.account.account3.server", "server3");
user_pref("mail.account.account3.identities", "id3");
user_pref("mail.server.server3.type", "imap");
user_pref("mail.server.server3.hostname", "imap.presente.example");
user_pref("mail.identity.id3.useremail", "imap@presente.example");
user_pref("mail.account.account4.server", "server4");
user_pref("mail.account.account4.identities", "id4");
user_pref("mail.server.server4.type", "pop3");
user_pref("mail.server.server4.hostname", "pop.presente.example");
user_pref("mail.identity.id4.useremail", "pop@presente.example");
)";

// Each test gets its own engine, worker and profile folder. Member order matters: banco comes
// first so that it outlives the reference p, the pointer handed to the windows and the worker that
// runs their jobs.
class ImportWindowTest : public ::testing::Test {
 protected:
  BancoPosta banco;
  VelPosta& p = banco.Apri();
  std::shared_ptr<VelPosta> posta{&p, [](VelPosta*) {}};  // the bench owns the engine
  VelWorker worker{2};
  test::CartellaTemporanea tmp;
  // Base is the folder the environment variable points to, and prof is the default profile inside
  // it. The path below must agree with the one in profiles.ini.
  fs::path base = tmp.Percorso() / "tb";
  fs::path prof = base / "Profiles" / "uno.default";

  void SetUp() override {
    // Gives the ids acc1 and acc2 to the two accounts that must count as already present.
    int n = 0;
    for (const char* a : {"imap@presente.example", "pop@presente.example"}) {
      VelAccount x = BancoPosta::Account(a);
      x.Id = "acc" + std::to_string(++n);
      p.GestioneAccount().Salva(x, std::string("x"));
    }
    // Both paths are relative to the folder of profiles.ini. The first profile is the default, so
    // it is the one loaded when a window opens.
    Scrivi(base / "profiles.ini",
           "[Profile0]\nName=uno\nPath=Profiles/uno.default\nDefault=1\n"
           "[Profile1]\nName=due\nPath=Profiles/due\n");
    Scrivi(prof / "prefs.js", kPrefs);
    // The three mailboxes hold 20, 5 and 3 messages with ids that do not overlap, which gives the
    // 28 messages in 3 folders expected after a full import.
    Scrivi(prof / "Mail/Local Folders/Inbox", Mbox(0, 20));
    Scrivi(prof / "Mail/pop.nuovo.example/Inbox", Mbox(100, 105));
    Scrivi(prof / "Mail/pop.presente.example/Inbox", Mbox(200, 203));
    // The second profile has an empty prefs.js and no mail, so switching to it must clear the
    // accounts and the local folders.
    Scrivi(base / "Profiles/due/prefs.js", "");
    ::setenv("VELMARIS_THUNDERBIRD", base.c_str(), 1);
  }
  // The variable belongs to the whole process, so it is removed to keep it from reaching tests
  // that run later.
  void TearDown() override { ::unsetenv("VELMARIS_THUNDERBIRD"); }
  // Runs the event loop until the window is neither loading a profile nor importing. It must be
  // awaited after opening, after a switch of profile and after an import, because these finish
  // later. It returns false after 60 seconds.
  static bool Pronta(ui::ImportWindow& w) {
    return Finche([&] { return !w.Occupata() && !w.Importando(); }, 60000);
  }
};

TEST_F(ImportWindowTest, AccountsInTheirFourStatesAndTheImport) {
  ui::ImportWindow w(ui::ImportWindow::Parti::Di(posta), worker);
  w.show();
  ASSERT_TRUE(Pronta(w));
  EXPECT_EQ(w.windowTitle(), "Importa da Thunderbird · Velmaris");
  ASSERT_EQ(w.Profili().size(), 2u);
  EXPECT_NE(w.ListaProfili()->itemText(0).toStdString().find("(predefinito)"), std::string::npos);
  const auto c = w.CaselleAccount();
  ASSERT_EQ(c.size(), 4u);
  // new IMAP, new POP3: ticked; present IMAP: unticked, disabled; present POP3: unticked, enabled.
  const bool attese[4][2] = {{true, true}, {true, true}, {false, false}, {false, true}};
  // The boxes follow the order of the account list in prefs.js, so the index ties each one to its
  // account.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(c[i]->isChecked(), attese[i][0]) << i;
    EXPECT_EQ(c[i]->isEnabled(), attese[i][1]) << i;
  }
  // A box that can't be ticked must say why.
  EXPECT_FALSE(c[2]->toolTip().isEmpty());
  // Markup and "&" in a name stay text.
  EXPECT_NE(c[0]->text().toStdString().find("Nuovo <b>IMAP</b> && co <imap@nuovo.example>"), std::string::npos);
  const std::string testi = prova::Testi(&w);
  EXPECT_NE(testi.find("IMAP: la posta resta sul server, non si copia"), std::string::npos) << testi;
  EXPECT_NE(testi.find("già in Velmaris: spunta per importare da Thunderbird le mail che mancano"), std::string::npos);
  // Local folders: shown, ticked, enabled only with the mail.
  EXPECT_FALSE(w.CasellaCartelleLocali()->isHidden());
  // The tick and the enabled state are independent. The box starts ticked but disabled, and going
  // back to the configuration alone disables it again without losing the tick.
  EXPECT_TRUE(w.CasellaCartelleLocali()->isChecked());
  EXPECT_FALSE(w.CasellaCartelleLocali()->isEnabled());
  EXPECT_TRUE(w.CasellaRubrica()->isHidden());
  QTest::mouseClick(w.ConPosta(), Qt::LeftButton);
  EXPECT_TRUE(w.CasellaCartelleLocali()->isEnabled());
  w.SoloConfigurazione()->setChecked(true);
  EXPECT_FALSE(w.CasellaCartelleLocali()->isEnabled());
  EXPECT_TRUE(w.CasellaCartelleLocali()->isChecked());
  // Mail is chosen again because the copy checked below needs it.
  w.ConPosta()->setChecked(true);
  c[3]->setChecked(true);  // the present POP3 account's missing mail

  // Importa: an account window for each new account, prefilled; both cancelled.
  std::vector<std::string> finestre;
  // Called for each account window that the import opens. It records address, server, port,
  // security index and protocol index, joined by bars, before anything is edited.
  w.FinestraAccountAperta = [&](ui::AccountWindow& a) {
    finestre.push_back(a.CampoIndirizzo()->text().toStdString() + "|" + a.CampoServer()->text().toStdString() + "|" +
                       a.CampoPorta()->text().toStdString() + "|" +
                       std::to_string(a.SceltaSicurezza()->currentIndex()) + "|" +
                       std::to_string(a.SceltaProtocollo()->currentIndex()));
    // The rejection is put off so that the hook returns first and the window is cancelled from the
    // event loop. With the window as context, the timer is dropped if the window goes away
    // earlier.
    QTimer::singleShot(50, &a, [&a] { a.reject(); });
  };
  QTest::mouseClick(w.Cornice().Importa, Qt::LeftButton);
  // The flag must be up as soon as the click returns. Otherwise Pronta could see an idle window
  // and return before the import had begun.
  EXPECT_TRUE(w.Importando());
  ASSERT_TRUE(Pronta(w));
  // Port 1143 comes from the profile, while 995 is filled in for the POP3 server that names none.
  // The last figure is the protocol: 0 for IMAP, 1 for POP3.
  EXPECT_EQ(finestre, (std::vector<std::string>{"imap@nuovo.example|imap.nuovo.example|1143|1|0",
                                                "pop@nuovo.example|pop.nuovo.example|995|0|1"}));
  const std::string esito = w.Cornice().Stato->text().toStdString();
  // Both windows were cancelled, so no account is added. The mail is copied all the same: 28 is 20
  // local messages, 5 of the cancelled new POP3 account and 3 of the present one.
  EXPECT_NE(esito.find("Account aggiunti: 0."), std::string::npos) << esito;
  EXPECT_NE(esito.find("Messaggi importati: 28 da 3 cartelle"), std::string::npos) << esito;
  EXPECT_EQ(w.Cornice().Barra->value(), 1000);
  const auto tutti = p.Archivio().Tabella().Tutti();
  EXPECT_EQ(tutti.size(), 28u);
  // Finding the prefix at position 0 means that the folder name starts with it, so imported mail
  // stays apart from other folders.
  for (const auto& r : tutti) EXPECT_EQ(r.Cartella.rfind("Thunderbird/", 0), 0u) << r.Cartella;
  EXPECT_TRUE(w.Cornice().Importa->isEnabled());
  // A second run adds nothing.
  QTest::mouseClick(w.Cornice().Importa, Qt::LeftButton);
  // The hook is still set, so an account window opened by this run is cancelled as well. The total
  // stays at 28 because messages already in the archive are recognised.
  ASSERT_TRUE(Pronta(w));
  EXPECT_EQ(p.Archivio().Tabella().Tutti().size(), 28u);
}

TEST_F(ImportWindowTest, AddressBookOfferedAndMergedIntoTheContacts) {
  // The address book is built with the command line tool, so without it the test is skipped and
  // not failed.
  if (!fs::exists("/usr/bin/sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  // With no accounts in the profile, no account window interrupts the import.
  Scrivi(prof / "prefs.js", "");
  // One row per property, tied together by the card: four rows make two contacts.
  Scrivi(tmp.Percorso() / "abook.sql",
         "CREATE TABLE properties (card TEXT, name TEXT, value TEXT);"
         "INSERT INTO properties VALUES ('c1','DisplayName','Anna Verdi'),('c1','PrimaryEmail','anna@example.org'),"
         "('c2','DisplayName','Bruno Neri'),('c2','PrimaryEmail','bruno@example.org');");
  // The statements come from a file, so their quotes do not have to be escaped for the shell.
  const std::string comando =
      "/usr/bin/sqlite3 '" + (prof / "abook.sqlite").string() + "' < '" + (tmp.Percorso() / "abook.sql").string() + "'";
  ASSERT_EQ(std::system(comando.c_str()), 0);
  // This contact has an address and no name, so the import can match it by address and fill the
  // name in.
  VelContattoRubrica bruno;
  bruno.Email = std::vector<std::string>{"bruno@example.org"};
  p.Contatti().AggiungiContatti({bruno});

  ui::ImportWindow w(ui::ImportWindow::Parti::Di(posta), worker);
  w.show();
  ASSERT_TRUE(Pronta(w));
  EXPECT_FALSE(w.CasellaRubrica()->isHidden());
  EXPECT_TRUE(w.CasellaRubrica()->isChecked());
  // The label counts what the book holds, including the contact already known; the outcome below
  // splits it into one new and one merged.
  EXPECT_EQ(w.CasellaRubrica()->text().toStdString(), "La rubrica (2 contatti)");
  // The address book does not depend on the mail choice: it is imported here while the archive
  // stays empty.
  w.SoloConfigurazione()->setChecked(true);
  QTest::mouseClick(w.Cornice().Importa, Qt::LeftButton);
  ASSERT_TRUE(Pronta(w));
  const std::string esito = w.Cornice().Stato->text().toStdString();
  EXPECT_NE(esito.find("Contatti importati: 1 nuovi, 1 uniti a contatti già presenti."), std::string::npos) << esito;
  std::vector<std::string> nomi;
  for (const auto& c : p.Contatti().Contatti()) nomi.push_back(c.Nome.value_or(""));
  // The contact already there keeps its place and gains the name, and the new one follows it.
  EXPECT_EQ(nomi, (std::vector<std::string>{"Bruno Neri", "Anna Verdi"}));
  EXPECT_EQ(p.Archivio().Tabella().Tutti().size(), 0u);
  // The reload finds nothing new in the book.
  EXPECT_TRUE(w.CasellaRubrica()->isHidden());
}

TEST_F(ImportWindowTest, ClosingDuringTheCopyStopsIt) {
  // 39,000 messages, enough for the copy to be still running when the test closes the window.
  Scrivi(prof / "Mail/Local Folders/Grande", Mbox(1000, 40000));
  Scrivi(prof / "prefs.js", "");
  ui::ImportWindow w(ui::ImportWindow::Parti::Di(posta), worker);
  w.show();
  ASSERT_TRUE(Pronta(w));
  w.ConPosta()->setChecked(true);
  QTest::mouseClick(w.Cornice().Importa, Qt::LeftButton);
  // Closing must hit the copy itself, so the test waits for it to begin and not just for the
  // import to start.
  ASSERT_TRUE(Finche([&] { return w.Copiando(); }, 20000));
  EXPECT_FALSE(w.Cornice().Interrompi->isHidden());
  // While the copy runs, a close request only asks it to stop. The window stays so that it can
  // show the outcome, and a second close, once idle, really closes it.
  w.close();
  EXPECT_TRUE(w.isVisible());
  ASSERT_TRUE(Pronta(w));
  EXPECT_TRUE(w.isVisible());
  const std::string esito = w.Cornice().Stato->text().toStdString();
  // The outcome must tell the person that the copy was cut short and that the next run goes on
  // from there.
  EXPECT_NE(esito.find("(interrotta: la prossima volta riparte da qui)"), std::string::npos) << esito;
  EXPECT_TRUE(w.Cornice().Interrompi->isHidden());
  w.close();
  EXPECT_FALSE(w.isVisible());
}

TEST_F(ImportWindowTest, PickedFolderSwitchesAndNoProfile) {
  ui::ImportWindow w(ui::ImportWindow::Parti::Di(posta), worker);
  w.show();
  ASSERT_TRUE(Pronta(w));
  // Quick switches: only the last shows.
  w.ListaProfili()->setCurrentIndex(1);
  // The event loop does not run between these calls, so earlier loads can still be pending when
  // the last one starts. A late result from the first profile would show its four accounts instead
  // of none.
  w.ListaProfili()->setCurrentIndex(0);
  w.ListaProfili()->setCurrentIndex(1);
  ASSERT_TRUE(Pronta(w));
  EXPECT_EQ(w.CaselleAccount().size(), 0u);
  EXPECT_TRUE(w.CasellaCartelleLocali()->isHidden());
  // A folder without profiles.ini is loaded as a profile named after it.
  w.CartellaScelta(prof.string());
  // The folder is the default profile itself, so its four accounts come back, now under a single
  // profile.
  ASSERT_TRUE(Pronta(w));
  ASSERT_EQ(w.Profili().size(), 1u);
  EXPECT_EQ(w.Profili()[0].Nome, "uno.default");
  EXPECT_EQ(w.CaselleAccount().size(), 4u);
  // No profile at all.
  ::setenv("VELMARIS_THUNDERBIRD", (tmp.Percorso() / "vuota").c_str(), 1);
  // A second window is opened because the variable has just changed. It points to a folder that
  // was not created, so nothing can be found there.
  ui::ImportWindow v(ui::ImportWindow::Parti::Di(posta), worker);
  v.show();
  ASSERT_TRUE(Pronta(v));
  EXPECT_NE(v.NotaProfilo()->text().toStdString().find("Nessun profilo di Thunderbird"), std::string::npos);
  // With no profile there is nothing to import, so the button must be off and not fail when
  // pressed.
  EXPECT_FALSE(v.Cornice().Importa->isEnabled());
}

}  // namespace
