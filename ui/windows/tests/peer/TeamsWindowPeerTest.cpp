// The Teams accounts window through the real engine against the scripted Graph chats and token
// endpoint on loopback (teams.py, oauth.py), the browser played by the test: a sign-in listed
// with its state, writing to a person, removal; a sign-in left waiting holds no job worker and
// ends with the window.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <atomic>
#include <fstream>
#include <thread>

#include "calendar/tests/BrowserDiRitorno.h"
#include "chat/tests/Banco.h"
#include "core/VelWorker.h"
#include "tests/peers/HttpFinto.h"
#include "ui/windows/TeamsWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using namespace vel::ui;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

struct TeamsFinestraPeer : ::testing::Test {
  prova::HttpFinto server{"teams:oauth"};
  prova::BancoChat b;
  VelWorker worker;
  std::thread browser;
  std::atomic<int> aperture = 0;
  bool rispondi = true;  // false: the user leaves the browser page open

  void SetUp() override {
    ASSERT_TRUE(server.Pronto()) << server.Log();
    Token(R"({"access_token":"tok-1","refresh_token":"r-1","expires_in":3600})");
  }
  // The token endpoint's next answers.
  void Token(const std::string& corpo) {
    std::ofstream(server.Cartella() + "/token-teams.txt", std::ios::binary) << "200\n" << corpo;
  }
  void TearDown() override {
    if (browser.joinable()) browser.join();
    worker.Dispose();
  }
  std::shared_ptr<VelTeams> Motore() {
    oauth2::OOAuth2Fornitore f = oauth2::OOAuth2Fornitore::Microsoft("id-prova", "common", "127.0.0.1:1");
    f.UrlToken = server.Url("/token/teams");
    auto t = std::make_shared<VelTeams>(b.dir / "teams", b.segreti, f);
    t->BaseGraph = server.Url("/v1.0");
    t->Intervallo = 100ms;
    // The browser: straight back to the loopback address with a code and the state, unless the
    // user is to leave the page open.
    t->ApriBrowser = [this, ritorno = prova::BrowserDiRitorno(browser)](const std::string& indirizzo) {
      ++aperture;
      return !rispondi || ritorno(indirizzo);
    };
    return t;
  }
};

TEST_F(TeamsFinestraPeer, AccessoScriviATogli) {
  auto teams = Motore();
  TeamsWindow w(teams, worker);
  w.show();
  w.Indirizzo()->setText(" utente@esempio.it ");
  // A sign-in without lasting access: the engine's sentence, no account.
  Token(R"({"access_token":"tok-0","expires_in":3600})");
  QTest::mouseClick(w.PulsanteAccedi(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w.PulsanteAccedi()->isEnabled(); }));
  EXPECT_EQ(w.StatoTesto(), "Microsoft non ha concesso l'accesso permanente: riprova.");
  EXPECT_EQ(w.Elenco()->count(), 0);

  Token(R"({"access_token":"tok-1","refresh_token":"r-1","expires_in":3600})");
  QTest::mouseClick(w.PulsanteAccedi(), Qt::LeftButton);
  EXPECT_FALSE(w.PulsanteAccedi()->isEnabled());  // no second sign-in meanwhile
  ASSERT_TRUE(prova::Finche([&] { return w.Elenco()->count() == 1; })) << S(w.StatoTesto());
  EXPECT_TRUE(w.StatoTesto().isEmpty()) << S(w.StatoTesto());
  EXPECT_TRUE(w.PulsanteAccedi()->isEnabled());
  // The list follows the engine: connected once the first poll went through.
  ASSERT_TRUE(prova::Finche([&] {
    return prova::SenzaIsolati(w.Elenco()->item(0)->text()) ==
           "utente@esempio.it  ·  Collegato come utente@esempio.it. Le conversazioni sono nella scheda Chat.";
  })) << S(w.Elenco()->item(0)->text());
  EXPECT_EQ(w.Elenco()->currentRow(), 0);

  // Writing to a person: the chat appears in the engine's list, the box is emptied.
  w.Persona()->setText("senza-chiocciola");
  QTest::mouseClick(w.PulsanteScrivi(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w.PulsanteScrivi()->isEnabled() && !w.StatoTesto().isEmpty(); }));
  EXPECT_EQ(w.StatoTesto(), "Inserisci il tuo indirizzo email.");
  w.Persona()->setText(" collega@esempio.it ");
  QTest::mouseClick(w.PulsanteScrivi(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w.Persona()->text().isEmpty(); })) << S(w.StatoTesto());
  EXPECT_TRUE(w.StatoTesto().isEmpty());
  bool trovata = false;
  for (const auto& c : teams->ComeChat()) trovata |= c.Nome == "collega@esempio.it";
  EXPECT_TRUE(trovata);

  // Removal is asked; no keeps the account, yes removes it with its token.
  const std::string id = teams->Account()[0].Id.value_or("");
  EXPECT_EQ(b.segreti->Leggi("teams-" + id), "r-1");
  QTest::mouseClick(w.PulsanteTogli(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }));
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("Togliere il server utente@esempio.it?"), std::string::npos);
  prova::DialogoAperto()->reject();
  QApplication::processEvents();
  EXPECT_EQ(teams->Account().size(), 1u);
  QTest::mouseClick(w.PulsanteTogli(), Qt::LeftButton);
  ASSERT_TRUE(prova::Rispondi("Togli l'account"));
  ASSERT_TRUE(prova::Finche([&] { return w.Elenco()->count() == 0; }));
  EXPECT_FALSE(b.segreti->Leggi("teams-" + id));
  EXPECT_EQ(w.Elenco()->currentRow(), -1);
  teams->Dispose();
  const std::string log = b.Log();
  for (const char* segreto : {"tok-0", "tok-1", "r-1"}) EXPECT_EQ(log.find(segreto), std::string::npos) << segreto;
}

TEST_F(TeamsFinestraPeer, AccessoInAttesaNonTieneIlLavoro) {
  rispondi = false;
  auto teams = Motore();
  auto w = std::make_unique<TeamsWindow>(teams, worker);
  w->show();
  w->Indirizzo()->setText("utente@esempio.it");
  QTest::mouseClick(w->PulsanteAccedi(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return aperture == 1; }));
  // The job queue still serves a user job while the browser page waits.
  std::atomic<bool> fatto = false;
  worker.Run(
      VelPriorita::Utente, [&](std::stop_token) { fatto = true; }, {}, "prova");
  ASSERT_TRUE(prova::Finche([&] { return fatto.load(); }));
  EXPECT_TRUE(w->AccessoInCorso());
  EXPECT_FALSE(w->PulsanteAccedi()->isEnabled());
  EXPECT_EQ(w->StatoTesto(), "Completa l'accesso nella finestra del browser che si è aperta…");

  // Closing cancels it: the engine's wait ends and no account is added.
  w->close();
  EXPECT_FALSE(w->AccessoInCorso());
  w.reset();
  QTest::qWait(300);
  EXPECT_TRUE(teams->Account().empty());
  teams->Dispose();
}

}  // namespace
