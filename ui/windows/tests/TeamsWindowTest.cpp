// The Teams accounts window over the real engine on a throwaway folder (no server is contacted):
// the state without a registration, the commands with no account, and the selection kept by
// position across engine changes and removals.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "chat/tests/Banco.h"
#include "core/VelWorker.h"
#include "core/records/VelJson.h"
#include "ui/windows/TeamsWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using namespace vel::ui;

namespace {

struct TeamsFinestra : ::testing::Test {
  prova::BancoChat b;
  VelWorker worker;
  void TearDown() override { worker.Dispose(); }
  // An engine whose "teams.json" holds these addresses (never started: no polls).
  std::shared_ptr<VelTeams> Motore(const std::vector<std::string>& indirizzi, bool registrato = false) {
    std::vector<VelAccountTeams> v;
    for (const auto& i : indirizzi) {
      VelAccountTeams a;
      a.Indirizzo = i;
      v.push_back(a);
    }
    prova::BancoChat::Scrivi(b.dir / "teams" / "teams.json", VelJson::Scrivi(v));
    std::optional<oauth2::OOAuth2Fornitore> f;
    if (registrato) f = oauth2::OOAuth2Fornitore::Microsoft("id-prova", "common", "127.0.0.1:1");
    return std::make_shared<VelTeams>(b.dir / "teams", b.segreti, f);
  }
  static std::vector<std::string> Righe(const QListWidget* l) {
    std::vector<std::string> r;
    for (int i = 0; i < l->count(); ++i) r.push_back(S(prova::SenzaIsolati(l->item(i)->text())));
    return r;
  }
};

TEST_F(TeamsFinestra, SenzaRegistrazioneESenzaAccount) {
  auto teams = Motore({});
  TeamsWindow w(teams, worker);
  w.show();
  EXPECT_EQ(w.windowTitle(), "Microsoft Teams · Velmaris");
  EXPECT_EQ(w.StatoTesto(), "\"Accedi con Microsoft\" non è attivo in questa versione di Velmaris");
  EXPECT_EQ(w.Elenco()->count(), 0);
  EXPECT_EQ(w.Elenco()->currentRow(), -1);
  EXPECT_FALSE(w.Corrente());
  EXPECT_TRUE(w.Indirizzo()->placeholderText().endsWith("example.org"));
  EXPECT_TRUE(w.Persona()->placeholderText().endsWith("example.org"));

  // No account: removing and writing do nothing and say nothing.
  w.Persona()->setText("collega@example.org");
  QTest::mouseClick(w.PulsanteTogli(), Qt::LeftButton);
  QTest::mouseClick(w.PulsanteScrivi(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(prova::DialogoAperto(), nullptr);
  EXPECT_TRUE(w.PulsanteScrivi()->isEnabled());
  EXPECT_EQ(w.Persona()->text(), "collega@example.org");

  // An address without an at-sign starts nothing; a real one gets the engine's refusal.
  for (const char* no : {"", "  ", "utente.example.org"}) {
    w.Indirizzo()->setText(no);
    QTest::mouseClick(w.PulsanteAccedi(), Qt::LeftButton);
    EXPECT_EQ(w.StatoTesto(), "Inserisci il tuo indirizzo email.") << no;
    EXPECT_FALSE(w.AccessoInCorso());
  }
  w.Indirizzo()->setText(" utente@example.org ");
  QTest::mouseClick(w.PulsanteAccedi(), Qt::LeftButton);
  EXPECT_EQ(w.StatoTesto(), "Completa l'accesso nella finestra del browser che si è aperta…");
  ASSERT_TRUE(prova::Finche([&] { return !w.AccessoInCorso(); }));
  EXPECT_EQ(w.StatoTesto(), "\"Accedi con Microsoft\" non è attivo in questa versione di Velmaris");
  EXPECT_TRUE(w.PulsanteAccedi()->isEnabled());
  teams->Dispose();
}

TEST_F(TeamsFinestra, SceltaPerPosizione) {
  auto teams = Motore({"a@example.org", "b@example.org", "c@example.org"}, true);
  TeamsWindow w(teams, worker);
  w.show();
  EXPECT_TRUE(w.StatoTesto().isEmpty());  // registered: no warning
  EXPECT_EQ(Righe(w.Elenco()), (std::vector<std::string>{"a@example.org  ·  Collegamento in corso…",
                                                         "b@example.org  ·  Collegamento in corso…",
                                                         "c@example.org  ·  Collegamento in corso…"}));
  // The address in an isolate of its own: a right-to-left window cannot move its "@" or dots.
  EXPECT_TRUE(w.Elenco()->item(0)->text().startsWith(QChar(0x2068) + QString("a@example.org") + QChar(0x2069)));
  EXPECT_EQ(w.Elenco()->currentRow(), 0);  // nothing was selected: the first
  EXPECT_EQ(w.Indirizzo()->text(), "a@example.org");

  // The second selected stays selected across an engine change; an address being typed stays.
  w.Elenco()->setCurrentRow(1);
  EXPECT_EQ(w.Indirizzo()->text(), "b@example.org");
  w.Indirizzo()->setText("nuovo@example.org");
  teams->TogliAccount("nessuno");  // changes nothing but raises the change event
  QTest::qWait(50);
  EXPECT_EQ(w.Elenco()->currentRow(), 1);
  EXPECT_EQ(w.Corrente()->Indirizzo, "b@example.org");
  EXPECT_EQ(w.Indirizzo()->text(), "nuovo@example.org");

  // Removing the selected third, asked first: the new last entry is selected.
  w.Elenco()->setCurrentRow(2);
  QTest::mouseClick(w.PulsanteTogli(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }));
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("Togliere il server c@example.org?"), std::string::npos);
  ASSERT_TRUE(prova::Rispondi("Togli l'account"));
  ASSERT_TRUE(prova::Finche([&] { return w.Elenco()->count() == 2; }));
  EXPECT_EQ(w.Elenco()->currentRow(), 1);
  EXPECT_EQ(w.Corrente()->Indirizzo, "b@example.org");
  EXPECT_EQ(teams->Account().size(), 2u);
  EXPECT_NE(prova::BancoChat::Leggi(b.dir / "teams" / "teams.json").find("b@example.org"), std::string::npos);
  EXPECT_EQ(prova::BancoChat::Leggi(b.dir / "teams" / "teams.json").find("c@example.org"), std::string::npos);

  // One account and nothing selected: the commands act on it (no token stored: the engine says so).
  teams->TogliAccount(teams->Account()[0].Id.value_or(""));
  ASSERT_TRUE(prova::Finche([&] { return w.Elenco()->count() == 1; }));
  w.Elenco()->setCurrentRow(-1);
  ASSERT_TRUE(w.Corrente());
  EXPECT_EQ(w.Corrente()->Indirizzo, "b@example.org");
  w.Persona()->setText("collega@example.org");
  QTest::mouseClick(w.PulsanteScrivi(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return !w.StatoTesto().isEmpty(); }));
  EXPECT_TRUE(w.StatoTesto().startsWith("L'accesso a Teams è scaduto")) << S(w.StatoTesto());
  EXPECT_EQ(w.Persona()->text(), "collega@example.org");  // kept for another try
  teams->Dispose();
}

TEST_F(TeamsFinestra, SenzaMotore) {
  TeamsWindow w(nullptr, worker);
  w.show();
  w.Indirizzo()->setText("utente@example.org");
  QTest::mouseClick(w.PulsanteAccedi(), Qt::LeftButton);
  QTest::mouseClick(w.PulsanteTogli(), Qt::LeftButton);
  QTest::mouseClick(w.PulsanteScrivi(), Qt::LeftButton);
  EXPECT_TRUE(w.StatoTesto().isEmpty());
  EXPECT_EQ(w.Elenco()->count(), 0);
  EXPECT_FALSE(w.AccessoInCorso());
}

}  // namespace
