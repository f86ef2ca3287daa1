// The tools menu and the import windows over the real engine: the menu's entries and what each
// opens, the empty state's import buttons, and the proposals made at start-up without an account
// from a generated Thunderbird profile or Outlook data file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <fstream>

#include "import/formati/pst/tests/PstGeneratore.h"
#include "import/formati/pst/tests/PstProva.h"
#include "ui/main/AllegatiWindow.h"
#include "ui/main/SpazioWindow.h"
#include "ui/main/UscitaWindow.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/windows/ImportWindow.h"
#include "ui/windows/IrcWindow.h"
#include "ui/windows/MatrixWindow.h"
#include "ui/windows/NewsWindow.h"
#include "ui/windows/OutlookWindow.h"
#include "ui/windows/TeamsWindow.h"
#include "ui/windows/XmppWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

namespace fs = std::filesystem;
using prova::BancoFinestra;
using prova::Finche;

// Collects the visible top-level windows of type W, classes derived from it included. Hidden ones
// are left out, and the order is the one Qt gives, so `[0]` is meaningful only when a single
// window is expected or any of them will do.
template <class W>
std::vector<W*> Aperte() {
  std::vector<W*> out;
  for (auto* x : QApplication::topLevelWidgets())
    if (auto* w = dynamic_cast<W*>(x); w && w->isVisible()) out.push_back(w);
  return out;
}

template <class W>
void ChiudiTutte() {
  // The loop runs over the vector Aperte() has built, not over Qt's live list, so deleting windows
  // on the way doesn't disturb it. Deleting rather than closing makes them disappear at once, and
  // the next count starts from zero.
  for (auto* w : Aperte<W>()) delete w;
}

void Scrivi(const fs::path& p, const std::string& b) {
  // Missing parent directories are created first, since a stream can't create them. Binary mode
  // keeps the bytes as given, which the generated data file needs.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << b;
}

// A Thunderbird profile with one IMAP account and a local Inbox of three messages.
void ProfiloThunderbird(const fs::path& base) {
  // `Path` is relative to the directory of this file, so it has to agree with `prof` below.
  Scrivi(base / "profiles.ini", "[Profile0]\nName=uno\nPath=Profiles/uno.default\nDefault=1\n");
  const fs::path prof = base / "Profiles" / "uno.default";
  // The preferences form a chain: the account list names account1, which points to server1 and
  // id1, and those carry the type, the host and the address. Break a link and the proposal checked
  // later would no longer count one account.
  Scrivi(prof / "prefs.js",
         "user_pref(\"mail.accountmanager.accounts\", \"account1\");\n"
         "user_pref(\"mail.account.account1.server\", \"server1\");\n"
         "user_pref(\"mail.account.account1.identities\", \"id1\");\n"
         "user_pref(\"mail.server.server1.type\", \"imap\");\n"
         "user_pref(\"mail.server.server1.hostname\", \"imap.nuovo.example\");\n"
         "user_pref(\"mail.identity.id1.useremail\", \"imap@nuovo.example\");\n");
  std::string mbox;
  // In an mbox file each message starts at a line beginning with `From ` after an empty one, hence
  // the two newlines at the end of each body. The identifiers t0, t1 and t2 keep the three
  // messages distinct.
  for (int i = 0; i < 3; ++i)
    mbox += "From - Sat Mar  2 10:00:00 2024\nMessage-ID: <t" + std::to_string(i) +
            "@example.org>\nFrom: a@example.org\nSubject: tb " + std::to_string(i) + "\n\ncorpo\n\n";
  Scrivi(prof / "Mail/Local Folders/Inbox", mbox);
}

TEST(Strumenti, MenuVociEFinestre) {
  BancoFinestra b;
  auto& w = b.Apri();
  OBottone* p = w.Strumenti();
  EXPECT_EQ(p, w.Strumenti()) << "built once";
  EXPECT_EQ(p->accessibleName().toStdString(), "Strumenti");
  QMenu* m = p->menu();
  ASSERT_TRUE(m);
  std::vector<std::string> testi;
  // Separators are turned into "-", so one comparison checks the texts, their order and the place
  // of the dividing line.
  for (auto* a : m->actions()) testi.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ(testi, (std::vector<std::string>{"Tutti gli allegati…", "Fare spazio…", "Posta in uscita", "-",
                                             "Aggiungi un feed RSS…", "Newsgroup…", "IRC…", "XMPP…", "Matrix…",
                                             "Microsoft Teams…"}));
  // Entries are looked up by object name, which doesn't depend on their wording. A missing name is
  // recorded as a failure and the first action is returned, so the test can go on without a null
  // pointer.
  auto voce = [&](const char* nome) {
    for (auto* a : m->actions())
      if (a->objectName() == nome) return a;
    ADD_FAILURE() << nome;
    return m->actions().front();
  };

  // Each click opens a new window, not modal.
  voce("inUscita")->trigger();
  // The entry is triggered twice on purpose: two windows must result, not the first one brought
  // forward again.
  voce("inUscita")->trigger();
  ASSERT_TRUE(Finche([] { return Aperte<UscitaWindow>().size() == 2; }));
  EXPECT_EQ(Aperte<UscitaWindow>()[0]->windowModality(), Qt::NonModal);
  ChiudiTutte<UscitaWindow>();
  voce("tuttiGliAllegati")->trigger();
  voce("tuttiGliAllegati")->trigger();
  voce("fareSpazio")->trigger();
  // All three windows are awaited together, because the triggers return without waiting for them.
  ASSERT_TRUE(Finche([] { return Aperte<AllegatiWindow>().size() == 2 && Aperte<SpazioWindow>().size() == 1; }));
  EXPECT_EQ(Aperte<SpazioWindow>()[0]->parentWidget(), &w);
  b.Quieta();
  ChiudiTutte<AllegatiWindow>();
  ChiudiTutte<SpazioWindow>();

  voce("aggiungiFeed")->trigger();
  ASSERT_TRUE(Finche([] { return prova::DialogoAperto() != nullptr; }));
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("Indirizzo del feed"), std::string::npos);
  // This dialog has to go before the entries that follow, or it would stay over the main window
  // they use.
  prova::DialogoAperto()->reject();
  b.Quieta();

  // The newsgroup servers window: non-modal, over the main window.
  voce("newsgroup")->trigger();
  ASSERT_TRUE(Finche([] { return Aperte<NewsWindow>().size() == 1; }));
  EXPECT_EQ(Aperte<NewsWindow>()[0]->parentWidget(), &w);
  EXPECT_FALSE(Aperte<NewsWindow>()[0]->isModal());
  ChiudiTutte<NewsWindow>();
  b.Quieta();

  // IRC, XMPP, Matrix and Teams: a window each time, non-modal; without the engines they stay empty.
  voce("irc")->trigger();
  voce("xmpp")->trigger();
  voce("matrix")->trigger();
  voce("teams")->trigger();
  ASSERT_TRUE(Finche([] {
    return Aperte<IrcWindow>().size() == 1 && Aperte<XmppWindow>().size() == 1 && Aperte<MatrixWindow>().size() == 1 &&
           Aperte<TeamsWindow>().size() == 1;
  }));
  EXPECT_EQ(Aperte<TeamsWindow>()[0]->parentWidget(), &w);
  EXPECT_FALSE(Aperte<TeamsWindow>()[0]->isModal());
  EXPECT_EQ(Aperte<TeamsWindow>()[0]->Elenco()->count(), 0);
  EXPECT_TRUE(Aperte<TeamsWindow>()[0]->StatoTesto().isEmpty());
  EXPECT_EQ(Aperte<IrcWindow>()[0]->parentWidget(), &w);
  EXPECT_FALSE(Aperte<XmppWindow>()[0]->isModal());
  EXPECT_EQ(Aperte<IrcWindow>()[0]->Elenco()->count(), 0);
  ChiudiTutte<IrcWindow>();
  ChiudiTutte<XmppWindow>();
  ChiudiTutte<MatrixWindow>();
  ChiudiTutte<TeamsWindow>();
  b.Quieta();
}

TEST(Strumenti, StatoVuotoApreLeFinestreDiImportazione) {
  // No account is added to the bench: that is what makes the main window show its empty state.
  BancoFinestra b;
  auto& w = b.Apri();
  auto* vuoto = w.findChild<QWidget*>("statoVuoto");
  ASSERT_TRUE(vuoto && vuoto->isVisible());
  auto* tb = prova::Bottone(vuoto, "Importa da Thunderbird…");
  auto* ol = prova::Bottone(vuoto, "Importa da Outlook…");
  ASSERT_TRUE(tb && ol);
  QTest::mouseClick(tb, Qt::LeftButton);
  ASSERT_TRUE(Finche([] { return Aperte<ImportWindow>().size() == 1; }));
  // Unlike the tool windows, which are non-modal, the import windows block their parent for as
  // long as they are open.
  EXPECT_EQ(Aperte<ImportWindow>()[0]->windowModality(), Qt::WindowModal);
  EXPECT_EQ(Aperte<ImportWindow>()[0]->parentWidget(), &w);
  // The first import window is deleted before the second button is clicked, because a window-modal
  // child keeps user input away from the main window.
  ChiudiTutte<ImportWindow>();
  b.Quieta();
  QTest::mouseClick(ol, Qt::LeftButton);
  ASSERT_TRUE(Finche([] { return Aperte<OutlookWindow>().size() == 1; }));
  EXPECT_EQ(Aperte<OutlookWindow>()[0]->windowModality(), Qt::WindowModal);
  ChiudiTutte<OutlookWindow>();
}

// The texts are built by static functions from plain figures, so no window, profile or data file
// is needed here.
TEST(Strumenti, TestiDelleProposte) {
  VelTrovatoTb t;
  t.Account = 1;
  t.Contatti = 2500;
  t.Cartelle = 12;
  t.Byte = 3 * 1024 * 1024;
  // The figures are written the Italian way: 2500 becomes 2.500, and 3 * 1024 * 1024 bytes become
  // 3,0 MB.
  EXPECT_EQ(MainWindow::TestoTrovatoThunderbird(t),
            "Su questo computer c'è Thunderbird: 1 account di posta, 2.500 contatti, 12 cartelle di posta (3,0 MB).\n\n"
            "Vuoi importarli in Velmaris? Thunderbird non viene modificato.");
  // The reset brings folders and bytes back to zero, and the expected sentence leaves those parts
  // out altogether. A single contact takes the singular.
  t = {};
  t.Account = 3;
  t.Contatti = 1;
  std::string testo = MainWindow::TestoTrovatoThunderbird(t);
  EXPECT_EQ(testo.substr(0, testo.find("\n\n")), "Su questo computer c'è Thunderbird: 3 account di posta, 1 contatto.");
  VelFilePst f;
  f.Nome = "archivio";
  f.Byte = 2048;
  VelContenutoPst c;
  c.Mail = 1200;
  testo = MainWindow::TestoTrovatoOutlook(f, c);
  // 2048 bytes read as 2 KB, without decimals, and 1200 mails as 1.200. The counts left at zero
  // are not mentioned. Only the text before the first empty line is compared.
  EXPECT_EQ(testo.substr(0, testo.find("\n\n")),
            "Su questo computer c'è un file di dati di Outlook (archivio, 2 KB): 1.200 mail.");
}

TEST(Strumenti, ProposteAllAvvioSenzaAccount) {
  // Thunderbird found: the choice, then the import window.
  {
    BancoFinestra b;
    // The profile is written before the main window opens, since the search for something to
    // import belongs to the start-up.
    ProfiloThunderbird(b.dir / "thunderbird");
    b.Apri();
    ASSERT_TRUE(Finche([] { return prova::DialogoAperto() != nullptr; }));
    auto* d = prova::DialogoAperto();
    EXPECT_EQ(d->windowTitle().toStdString().find("Importa da Thunderbird"), 0u) << d->windowTitle().toStdString();
    // The one folder is the local Inbox written by the helper. The contacts, none here, are left
    // out of the sentence.
    EXPECT_NE(prova::Testi(d).find("Thunderbird: 1 account di posta, 1 cartella di posta"), std::string::npos)
        << prova::Testi(d);
    ASSERT_TRUE(prova::Rispondi("Importa…"));
    ASSERT_TRUE(Finche([] { return Aperte<ImportWindow>().size() == 1; }));
    ChiudiTutte<ImportWindow>();
    b.Quieta();
  }
  // No Thunderbird, an Outlook file: its proposal; "Non ora" opens nothing.
  for (bool importa : {false, true}) {
    // Each answer gets a bench of its own, so declining in the first pass can't influence what the
    // second one is offered.
    BancoFinestra b;
    prova::PstCartellaGen in("Posta in arrivo");
    for (int i = 0; i < 4; ++i) in.Messaggi.push_back(prova::Posta("Messaggio " + std::to_string(i), "m", "corpo"));
    Scrivi(b.dir / "outlook" / "archivio.pst", prova::GeneraPst(prova::PstOpzioni{}, {in}));
    b.Apri();
    ASSERT_TRUE(Finche([] { return prova::DialogoAperto() != nullptr; }));
    std::string testo = prova::Testi(prova::DialogoAperto());
    EXPECT_NE(testo.find("file di dati di Outlook (archivio, "), std::string::npos) << testo;
    // The bracket before the count and the full stop after it are part of the check: the four
    // generated messages must be the only content listed.
    EXPECT_NE(testo.find("): 4 mail."), std::string::npos) << testo;
    ASSERT_TRUE(prova::Rispondi(importa ? "Importa…" : "Non ora"));
    b.Quieta();
    EXPECT_EQ(Aperte<OutlookWindow>().size(), importa ? 1u : 0u);
    ChiudiTutte<OutlookWindow>();
  }
  // With an account, nothing is proposed.
  BancoFinestra b;
  ProfiloThunderbird(b.dir / "thunderbird");
  // The profile is there as in the first case and the account is the only difference, so the
  // silence that follows is due to the account.
  b.Account("io@prova.test", "Io");
  b.Apri();
  // A proposal that must not come can't be awaited, so the start-up gets 200 ms in which it could
  // appear.
  QTest::qWait(200);
  EXPECT_EQ(prova::DialogoAperto(), nullptr);
}

}  // namespace
}  // namespace vel::ui
