// The task-list linking window against radicale (CalDAV task lists) and the loopback To Do stand-in
// with its token endpoint (tests/peers/http/todo.py, oauth.py): the whole window waiting, the
// service's text in red with the fields kept, the link stored and the window closed, the sign-in
// hint trimmed, and closing cancelling a sign-in that waits in the browser.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <fstream>
#include <thread>

#include "calendar/VelCalendario.h"
#include "calendar/remote/OCalDavClient.h"
#include "calendar/tests/BrowserDiRitorno.h"
#include "calendar/tests/SegretiInMemoria.h"
#include "core/VelWorker.h"
#include "core/tests/TestUtil.h"
#include "tests/peers/HttpFinto.h"
#include "tests/peers/Peer.h"
#include "ui/windows/CollegaAttivitaWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

class CollegaAttivita : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    radicale_ =
        std::make_unique<prova::Peer>("radicale.sh", std::initializer_list<const char*>{"DAV_PORT", "DAVS_PORT"});
    http_ = std::make_unique<prova::HttpFinto>("todo:oauth");
  }
  static void TearDownTestSuite() {
    radicale_.reset();
    http_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(radicale_->Pronto) << radicale_->Log();
    ASSERT_TRUE(http_->Pronto()) << http_->Log();
    cal_.Segreti = std::make_shared<prova::SegretiInMemoria>();
    cal_.BaseGraph = http_->Url("/v1.0");
    oauth2::OOAuth2Fornitore m = oauth2::OOAuth2Fornitore::Microsoft("id-prova", "common", "login.test");
    m.UrlToken = http_->Url("/token/todo");
    cal_.ClientMicrosoft = m;
    cal_.ApriBrowser = prova::BrowserDiRitorno(browser_, &pagina_);
  }
  void TearDown() override {
    worker_.Dispose();
    if (browser_.joinable()) browser_.join();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(radicale_->Porta("DAV_PORT")); }
  static void Token(const std::string& corpo) {
    std::ofstream(http_->Cartella() + "/token-todo.txt", std::ios::binary) << 200 << "\n" << corpo;
  }
  static void Scrivi(QWidget* w, const char* nome, const std::string& testo) {
    auto* c = w->findChild<QLineEdit*>(nome);
    ASSERT_TRUE(c) << nome;
    c->setText(QString::fromStdString(testo));
  }
  std::vector<std::string> Nomi() {
    std::vector<std::string> r;
    for (const auto& e : cal_.ElenchiAttivita()) r.push_back(e.Nome.value_or(""));
    return r;
  }
  // The red status note after a job, the window enabled again.
  static std::string Esito(CollegaAttivitaWindow* w) {
    if (!prova::Finche([&] { return w->InCorso() == 0; }, 30000)) return "<in corso>";
    EXPECT_TRUE(w->findChild<QPushButton*>("bCalDav")->isEnabled());
    EXPECT_EQ(w->NotaStato()->palette().color(QPalette::WindowText), QColor("#E5484D"));
    return w->NotaStato()->text().toStdString();
  }

  static inline std::unique_ptr<prova::Peer> radicale_;
  static inline std::unique_ptr<prova::HttpFinto> http_;
  test::CartellaTemporanea tmp_;
  VelCalendario cal_{tmp_.Percorso()};
  VelWorker worker_{2};
  QWidget proprietario_;
  std::thread browser_;
  std::map<std::string, std::string> pagina_;
};

TEST_F(CollegaAttivita, CalDav) {
  // A task collection of the user's for the link to find.
  net::ORichiestaHttp r;
  r.Metodo = "MKCALENDAR";
  r.Url = Base() + "/testuser/compiti-finestra/";
  r.Intestazioni = {{"Authorization", OCalDavClient::Basic("testuser", "testpass")}};
  r.Corpo =
      "<?xml version=\"1.0\"?><c:mkcalendar xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:set>"
      "<d:prop><d:displayname>Compiti</d:displayname><c:supported-calendar-component-set><c:comp name=\"VTODO\"/>"
      "</c:supported-calendar-component-set></d:prop></d:set></c:mkcalendar>";
  const int stato = net::OClienteHttp().Esegui(r).Stato;
  ASSERT_TRUE(stato == 201 || stato == 405 || stato == 409) << stato;

  QPointer<CollegaAttivitaWindow> w = new CollegaAttivitaWindow(cal_, worker_, &proprietario_);
  w->show();
  EXPECT_EQ(w->windowTitle().toStdString(), "Collega un elenco… · Velmaris");
  EXPECT_EQ(w->findChild<QLineEdit*>("password")->echoMode(), QLineEdit::Password);
  // A wrong password: the whole window waits with the sign-in text, then shows the service's text.
  Scrivi(w, "server", Base() + "/testuser/");
  Scrivi(w, "utente", "testuser");
  Scrivi(w, "password", "sbagliata");
  QTest::mouseClick(w->findChild<QPushButton*>("bCalDav"), Qt::LeftButton);
  EXPECT_EQ(w->NotaStato()->text().toStdString(), "Completa l'accesso nella finestra del browser che si è aperta…");
  EXPECT_FALSE(w->findChild<QLineEdit*>("server")->isEnabled());
  const std::string errore = Esito(w);
  EXPECT_FALSE(errore.empty());
  EXPECT_NE(errore.find("password"), std::string::npos) << errore;
  EXPECT_EQ(w->findChild<QLineEdit*>("password")->text().toStdString(), "sbagliata");
  EXPECT_EQ(Nomi().size(), 1u);

  // The right one: linked, the window closes.
  Scrivi(w, "password", "testpass");
  QTest::mouseClick(w->findChild<QPushButton*>("bCalDav"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return !w || !w->isVisible(); }, 30000))
      << (w ? w->NotaStato()->text().toStdString() : "");
  const auto nomi = Nomi();
  EXPECT_NE(std::find(nomi.begin(), nomi.end(), "Compiti"), nomi.end());
}

TEST_F(CollegaAttivita, ToDo) {
  QPointer<CollegaAttivitaWindow> w = new CollegaAttivitaWindow(cal_, worker_, &proprietario_);
  w->show();
  // No lasting access granted: the service's text, nothing stored.
  Token(R"({"access_token":"accesso-1","expires_in":3600})");
  QTest::mouseClick(w->findChild<QPushButton*>("bToDo"), Qt::LeftButton);
  EXPECT_EQ(Esito(w), "Microsoft non ha concesso l'accesso permanente: riprova.");
  EXPECT_EQ(pagina_.count("login_hint"), 0u);
  EXPECT_EQ(Nomi().size(), 1u);

  // The hint goes to the sign-in page trimmed; the lists are linked and the window closes.
  Token(R"({"access_token":"accesso-1","refresh_token":"rinnovo-1","expires_in":3600})");
  Scrivi(w, "indirizzo", "  utente@esempio.it ");
  QTest::mouseClick(w->findChild<QPushButton*>("bToDo"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return !w || !w->isVisible(); }, 30000))
      << (w ? w->NotaStato()->text().toStdString() : "");
  EXPECT_EQ(pagina_["login_hint"], "utente@esempio.it");
  EXPECT_EQ(Nomi().size(), 4u);
}

TEST_F(CollegaAttivita, ChiuderlaAnnullaLAccesso) {
  // A browser that never comes back: the sign-in waits until the window closes.
  auto aperto = std::make_shared<std::atomic<bool>>(false);
  cal_.ApriBrowser = [aperto](const std::string&) { return *aperto = true; };
  QPointer<CollegaAttivitaWindow> w = new CollegaAttivitaWindow(cal_, worker_, &proprietario_);
  w->show();
  QTest::mouseClick(w->findChild<QPushButton*>("bToDo"), Qt::LeftButton);
  // The engine waits for the browser only once it has opened it.
  ASSERT_TRUE(prova::Finche([&] { return aperto->load(); }, 10000));
  QTest::qWait(300);
  EXPECT_EQ(w->InCorso(), 1);
  w->close();
  ASSERT_TRUE(prova::Finche([&] { return w->InCorso() == 0; }, 10000));
  EXPECT_EQ(Nomi().size(), 1u);
  delete w;
}

}  // namespace
}  // namespace vel::ui
