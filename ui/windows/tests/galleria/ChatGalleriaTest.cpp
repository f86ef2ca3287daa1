// Screenshots of the newsgroup, IRC, XMPP, Matrix and Teams windows, with accounts and with a
// refusal in their state lines, light, dark and right to left, into build/galleria/. The
// accounts come from the engines' files; nothing is contacted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "VelPercorsiProva.h"
#include "chat/tests/Banco.h"
#include "core/VelWorker.h"
#include "core/records/VelJson.h"
#include "engine/tests/Banco.h"
#include "ui/tests/galleria/GalleriaVarianti.h"
#include "ui/windows/IrcWindow.h"
#include "ui/windows/MatrixWindow.h"
#include "ui/windows/NewsWindow.h"
#include "ui/windows/TeamsWindow.h"
#include "ui/windows/XmppWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace fs = std::filesystem;
using namespace vel;
using namespace vel::ui;

namespace {

// The tests photograph each chat window twice or more: filled with accounts, and after a form or
// command it refuses. The accounts are written to the engine's own file, the engine is created on
// that folder, and the window on the engine, so the order matters. Premi presses a button and
// waits for the answer in the state line, while Scatta saves the picture under the name of the
// running variant. The fixture owns the bench and the worker; every test makes its own engine.
class GalleriaChat : public prova::GalleriaVarianti {
 protected:
  void TearDown() override {
    // The worker is disposed before the base class cleans up, so it is stopped by the time that
    // runs.
    worker.Dispose();
    GalleriaVarianti::TearDown();
  }
  void Scatta(QWidget* w, const std::string& nome) {
    QTest::qWait(50);
    prova::SalvaInGalleria(w->grab().toImage(), N(nome));
  }
  // Clicks and waits until the button is back and the state line says something.
  static void Premi(QPushButton* p, const std::function<QString()>& stato) {
    // The state line must be empty before the click: with an old text in it and the button
    // enabled, the wait would end at once.
    QTest::mouseClick(p, Qt::LeftButton);
    EXPECT_TRUE(prova::Finche([&] { return p->isEnabled() && !stato().isEmpty(); }, 10000));
  }
  template <class R>
  static void Scrivi(const fs::path& file, const std::vector<R>& v) {
    // The records go through the same JSON writer for every engine, so a test only gives the file
    // and a vector of accounts.
    prova::BancoChat::Scrivi(file, VelJson::Scrivi(v));
  }

  prova::BancoChat b;
  VelWorker worker{2};
};

TEST_P(GalleriaChat, Newsgroup) {
  prova::BancoPosta p;
  p.Apri();
  // The shared_ptr is built on an empty owner, so it points to the news engine without keeping it
  // alive or ever deleting it. The engine belongs to p, which is declared before the window and so
  // outlives it.
  auto posta = std::shared_ptr<VelGruppiNews>(std::shared_ptr<void>{}, &p.posta->GruppiNews());
  VelServerNews s;
  s.Host = std::string("news.example.org");
  s.Nome = std::string("Mario Rossi");
  s.Email = std::string("mario@example.org");
  // The second group carries a problem text, so the picture shows a healthy group beside a failing
  // one.
  s.Gruppi = std::vector<VelGruppoNews>{{std::string("it.comp.linux"), 120, std::nullopt},
                                        {std::string("it.cultura.libri"), 40, std::string("gruppo non trovato")}};
  VelServerNews locale;
  locale.Host = std::string("127.0.0.1");
  locale.Porta = 119;
  locale.Sicurezza = VelSicurezzaNews::Nessuna;
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the window is created.
  std::ofstream(p.posta->GruppiNews().FileNews()) << VelJson::Scrivi(std::vector<VelServerNews>{s, locale});
  NewsWindow w(posta, worker);
  w.show();
  ASSERT_TRUE(prova::Finche([&] { return w.Server()->count() == 2; }, 5000));
  w.Server()->setCurrentRow(0);
  Scatta(&w, "chat-newsgroup-dati");
  // The clear-text warning and its question, then a form refused before anyone is contacted.
  QTest::mouseClick(w.PulsanteNuovo(), Qt::LeftButton);
  w.Host()->setText("news.example.org");
  w.Sicurezza()->setCurrentIndex(2);
  w.Utente()->setText("mario");
  w.Password()->setText("segreta");
  QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
  Scatta(prova::DialogoAperto(), "chat-newsgroup-domanda");
  prova::DialogoAperto()->reject();
  QApplication::processEvents();
  // User and password are emptied so that the question about sending them in clear does not come
  // back. Port 0 is then what makes the form invalid.
  w.Utente()->clear();
  w.Password()->clear();
  w.CampoPorta()->setText("0");
  QTest::mouseClick(w.PulsanteSalva(), Qt::LeftButton);
  prova::Finche([&] { return !w.StatoTesto().isEmpty(); }, 5000);
  Scatta(&w, "chat-newsgroup-errore");
}

TEST_P(GalleriaChat, Irc) {
  VelServerIrc a;
  a.Nome = std::string("Libera");
  a.Host = std::string("irc.example.org");
  a.Nick = std::string("mario");
  // The third channel starts with U+202E, the right-to-left override, to see how the window draws
  // a name that tries to reverse the text around it.
  a.Canali = std::vector<std::string>{"#velmaris", "#linux-it", "#\u202Eovertito"};
  a.Attivo = false;
  VelServerIrc c = a;
  // The copy takes the Id along with the rest, so it needs a new one or the two servers would
  // share it. Its empty name leaves the host to tell it apart.
  c.Id = json::IdNuovo(10);
  c.Nome = std::string();
  c.Host = std::string("irc.example.net");
  Scrivi(b.dir / "irc" / "irc.json", std::vector<VelServerIrc>{a, c});
  auto irc = std::make_shared<VelIrc>(b.dir / "irc", b.segreti);
  IrcWindow w(irc, worker);
  w.show();
  Scatta(&w, "chat-irc-dati");
  w.NuovoClic();
  w.Host()->setText("irc.example.org");
  // TLS is off while a SASL user is given, and no password is typed: this is the form that the
  // next click submits.
  w.Tls()->setChecked(false);
  w.Sasl()->setText("mario");
  Premi(w.PulsanteSalva(), [&] { return w.StatoTesto(); });
  Scatta(&w, "chat-irc-errore");
  irc->Dispose();
}

TEST_P(GalleriaChat, Xmpp) {
  VelAccountXmpp a;
  a.Jid = std::string("mario@example.org");
  a.Nick = std::string("Mario");
  a.Stanze = std::vector<std::string>{"salotto@conference.example.org", "lavoro@conference.example.org"};
  a.Attivo = false;
  Scrivi(b.dir / "xmpp" / "xmpp.json", std::vector<VelAccountXmpp>{a});
  auto xmpp = std::make_shared<VelXmpp>(b.dir / "xmpp", b.segreti);
  XmppWindow w(xmpp, worker);
  w.show();
  Scatta(&w, "chat-xmpp-dati");
  w.NuovoClic();
  w.Jid()->setText("mario@example.org");
  Premi(w.PulsanteSalva(), [&] { return w.StatoTesto(); });
  Scatta(&w, "chat-xmpp-errore");
  xmpp->Dispose();
}

TEST_P(GalleriaChat, Matrix) {
  VelAccountMatrix a;
  a.Utente = std::string("@mario:example.org");
  a.Server = std::string("https://matrix.example.org");
  a.Stanze->Imposta("!abc:example.org", "Progetto");
  // The second room has an empty name, so the window has only its identifier to go by.
  a.Stanze->Imposta("!def:example.org", "");
  a.Attivo = false;
  Scrivi(b.dir / "matrix" / "matrix.json", std::vector<VelAccountMatrix>{a});
  auto matrix = std::make_shared<VelMatrix>(b.dir / "matrix", b.segreti);
  MatrixWindow w(matrix, worker);
  w.show();
  Scatta(&w, "chat-matrix-dati");
  // Unlike the rooms above, this target has neither a leading sign nor a server part. Nothing
  // waits for the answer except the short pause in Scatta.
  w.Bersaglio()->setText("stanza");
  QTest::mouseClick(w.PulsanteEntra(), Qt::LeftButton);
  Scatta(&w, "chat-matrix-errore");
  matrix->Dispose();
}

TEST_P(GalleriaChat, Teams) {
  std::vector<VelAccountTeams> v;
  for (const char* i : {"mario@azienda.example.org", "mario.rossi@scuola.example.org"}) {
    VelAccountTeams a;
    a.Indirizzo = std::string(i);
    v.push_back(a);
  }
  Scrivi(b.dir / "teams" / "teams.json", v);
  // No provider is passed, which means no registration for signing in with Microsoft.
  auto teams = std::make_shared<VelTeams>(b.dir / "teams", b.segreti, std::nullopt);
  TeamsWindow w(teams, worker);
  w.show();
  Scatta(&w, "chat-teams-dati");
  w.Indirizzo()->setText("mario");
  // Premi would not help here: without a registration the state line already has text before the
  // click. An address without an at-sign is refused during the click itself, so no wait is needed.
  QTest::mouseClick(w.PulsanteAccedi(), Qt::LeftButton);
  Scatta(&w, "chat-teams-errore");
  teams->Dispose();
}

VEL_GALLERIA_IN_OGNI_VARIANTE(Varianti, GalleriaChat);

}  // namespace
