// Screenshots of the two import windows (empty, loaded, a profile in use, an unreadable file, the
// outcome of an import), light, dark and right to left, into build/galleria/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "VelPercorsiProva.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "engine/tests/Banco.h"
#include "import/formati/pst/tests/PstGeneratore.h"
#include "import/formati/pst/tests/PstProva.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/VelTheme.h"
#include "ui/tests/galleria/GalleriaVarianti.h"
#include "ui/windows/ImportWindow.h"
#include "ui/windows/OutlookWindow.h"

namespace fs = std::filesystem;
using namespace vel;
using namespace vel::ui;
using namespace vel::prova;

namespace {

// Puts real input on disk, points the environment variables at it and drives each import window
// through its worker jobs, grabbing an image whenever the window has settled. Scrivi lays down the
// files, Pronta waits until a window has stopped reading, and Scatta takes the picture. The two
// tests share the fixture's engine, worker and temporary folder. The environment variable and the
// files have to be in place before the window meant to find them is built.
void Scrivi(const fs::path& p, const std::string& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << b;
}

// Pending events and a 50 ms wait come before the grab so that layout and painting have caught up
// with the last change.
void Scatta(QWidget* w, const std::string& nome) {
  QApplication::processEvents();
  QTest::qWait(50);
  prova::SalvaInGalleria(w->grab().toImage(), nome);
}

// Members are destroyed in reverse order, so the worker goes before the engine its jobs use. Keep
// banco declared first.
class GalleriaImporta : public prova::GalleriaVarianti {
 protected:
  BancoPosta banco;
  VelPosta& p = banco.Apri();
  // The deleter does nothing because banco keeps ownership; this pointer just gives the windows
  // the shared_ptr they expect.
  std::shared_ptr<VelPosta> posta{&p, [](VelPosta*) {}};
  VelWorker worker{2};
  test::CartellaTemporanea tmp;

  // The environment belongs to the whole process, so variables left set would still be there for
  // the tests that follow.
  void TearDown() override {
    GalleriaVarianti::TearDown();
    ::unsetenv("VELMARIS_OUTLOOK");
    ::unsetenv("VELMARIS_THUNDERBIRD");
  }
  template <class W>
  static bool Pronta(W& w) {
    // qWaitFor keeps the event loop turning, which a plain sleep would not do. It returns false
    // after 20 seconds, hence the ASSERT_TRUE around the calls.
    return QTest::qWaitFor([&] { return !w.Occupata(); }, 20000);
  }
};

TEST_P(GalleriaImporta, Outlook) {
  const fs::path dir = tmp.Percorso() / "pst";
  ::setenv("VELMARIS_OUTLOOK", dir.c_str(), 1);
  {
    // The folder has been named but not created yet, so this window finds nothing to list.
    OutlookWindow w(OutlookWindow::Parti::Di(posta), worker);
    w.show();
    ASSERT_TRUE(Pronta(w));
    Scatta(&w, N("outlook-vuota"));
  }
  PstCartellaGen in("Posta in arrivo");
  for (int i = 0; i < 12; ++i) {
    auto m = Posta("Messaggio " + std::to_string(i), "m", "corpo");
    m.Props[0x1035] = Testo("<g" + std::to_string(i) + "@example.org>");
    in.Messaggi.push_back(m);
  }
  PstCartellaGen cal("Calendario");
  // A folder of another class beside the mail folder, plus an empty one below, gives the loaded
  // window three different cases to draw.
  cal.Classe = "IPF.Appointment";
  cal.Messaggi.push_back(Posta("riunione", "r", "x"));
  Scrivi(dir / "archivio 2019.pst", GeneraPst(PstOpzioni{}, {in, cal, PstCartellaGen("Vuota")}));
  OutlookWindow w(OutlookWindow::Parti::Di(posta), worker);
  w.show();
  ASSERT_TRUE(Pronta(w));
  Scatta(&w, N("outlook-caricata"));
  QTest::mouseClick(w.Cornice().Importa, Qt::LeftButton);
  // Both flags must drop: the import has to end, and so does any reading the window does around
  // it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.InCorso() && !w.Occupata(); }, 60000));
  Scatta(&w, N("outlook-esito"));
  // 700 equal bytes carry no PST header. The file lies outside the searched folder and reaches the
  // window through Scelto.
  Scrivi(tmp.Percorso() / "rotto.pst", std::string(700, 'x'));
  w.Scelto((tmp.Percorso() / "rotto.pst").string());
  ASSERT_TRUE(Pronta(w));
  Scatta(&w, N("outlook-illeggibile"));
}

TEST_P(GalleriaImporta, Thunderbird) {
  ::setenv("VELMARIS_THUNDERBIRD", (tmp.Percorso() / "nessuno").c_str(), 1);
  {
    ImportWindow w(ImportWindow::Parti::Di(posta), worker);
    w.show();
    ASSERT_TRUE(Pronta(w));
    Scatta(&w, N("thunderbird-vuota"));
  }
  int n = 0;
  // These two addresses return in the profile below as a3 and a4, so the window meets accounts the
  // engine already has beside two new ones.
  for (const char* a : {"anna@presente.example", "bruno@presente.example"}) {
    VelAccount x = BancoPosta::Account(a);
    x.Id = "acc" + std::to_string(++n);
    p.GestioneAccount().Salva(x, std::string("x"));
  }
  const fs::path base = tmp.Percorso() / "tb";
  const fs::path prof = base / "Profiles" / "x.default";
  // Path is relative to the folder of profiles.ini and has to match prof, where prefs.js is
  // written.
  Scrivi(base / "profiles.ini", "[Profile0]\nName=default\nPath=Profiles/x.default\nDefault=1\n");
  std::string prefs = "user_pref(\"mail.accountmanager.accounts\", \"a1,a2,a3,a4\");\n";
  const char* righe[][4] = {{"a1", "imap", "mario@esempio.it", "Mario Rossi"},
                            {"a2", "pop3", "posta@casa.example", "Casa"},
                            {"a3", "imap", "anna@presente.example", "Anna Verdi"},
                            {"a4", "pop3", "bruno@presente.example", "Bruno Neri"}};
  // The lines are linked by name alone: account a1 points to server sa1 and identity ia1, and its
  // host becomes imap.esempio.it.
  for (const auto& r : righe) {
    const std::string a = r[0];
    prefs += "user_pref(\"mail.account." + a + ".server\", \"s" + a + "\");\n";
    prefs += "user_pref(\"mail.account." + a + ".identities\", \"i" + a + "\");\n";
    prefs += "user_pref(\"mail.server.s" + a + ".type\", \"" + r[1] + "\");\n";
    prefs += "user_pref(\"mail.server.s" + a + ".hostname\", \"" + std::string(r[1]) + ".esempio.it\");\n";
    prefs += "user_pref(\"mail.identity.i" + a + ".useremail\", \"" + r[2] + "\");\n";
    prefs += "user_pref(\"mail.identity.i" + a + ".fullName\", \"" + r[3] + "\");\n";
  }
  Scrivi(prof / "prefs.js", prefs);
  std::string mbox;
  for (int i = 0; i < 30; ++i)
    mbox += "From - Sat Mar  2 10:00:00 2024\nMessage-ID: <g" + std::to_string(i) + "@tb>\nSubject: x\n\ncorpo\n\n";
  Scrivi(prof / "Mail/Local Folders/Inbox", mbox);
  // The client is running on this profile.
  fs::create_symlink("127.0.0.1:+" + std::to_string(::getpid()), prof / "lock");
  ::setenv("VELMARIS_THUNDERBIRD", base.c_str(), 1);
  ImportWindow w(ImportWindow::Parti::Di(posta), worker);
  w.show();
  ASSERT_TRUE(Pronta(w));
  Scatta(&w, N("thunderbird-caricata-in-uso"));
  w.ConPosta()->setChecked(true);
  // With the mail ticked and the account boxes cleared, the import is asked for messages without
  // accounts.
  for (auto* c : w.CaselleAccount()) c->setChecked(false);
  QTest::mouseClick(w.Cornice().Importa, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Importando() && !w.Occupata(); }, 60000));
  Scatta(&w, N("thunderbird-esito"));
}

VEL_GALLERIA_IN_OGNI_VARIANTE(Temi, GalleriaImporta);

}  // namespace
