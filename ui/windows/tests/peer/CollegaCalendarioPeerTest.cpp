// The calendar linking window against radicale (tests/peers/radicale.sh), driven by its fields and
// buttons: a CalDAV link found and stored, a wrong password shown as the service's text, a bad
// subscription address, the fields trimmed (the password as typed), and closing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "calendar/VelCalendario.h"
#include "calendar/remote/OCalDavClient.h"
#include "calendar/remote/OCalHttp.h"
#include "calendar/tests/SegretiInMemoria.h"
#include "core/VelWorker.h"
#include "core/tests/TestUtil.h"
#include "tests/peers/Peer.h"
#include "ui/windows/CollegaCalendarioWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

class CollegaCalendario : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer_ = std::make_unique<prova::Peer>("radicale.sh", std::initializer_list<const char*>{"DAV_PORT", "DAVS_PORT"});
  }
  static void TearDownTestSuite() { peer_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(peer_->Pronto) << peer_->Log();
    cal_.Segreti = std::make_shared<prova::SegretiInMemoria>();
    // One calendar on the server for the link to find (the storage is shared: it may be there).
    net::ORichiestaHttp r;
    r.Metodo = "MKCALENDAR";
    r.Url = Base() + "/testuser/finestra/";
    r.Intestazioni = {{"Authorization", OCalDavClient::Basic("testuser", "testpass")}};
    net::OClienteHttp rete;
    const int stato = rete.Esegui(r).Stato;
    ASSERT_TRUE(stato == 201 || stato == 405 || stato == 409) << stato;
  }
  void TearDown() override { worker_.Dispose(); }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(peer_->Porta("DAV_PORT")); }
  static void Scrivi(QWidget* w, const char* nome, const std::string& testo) {
    auto* c = w->findChild<QLineEdit*>(nome);
    ASSERT_TRUE(c) << nome;
    c->setText(QString::fromStdString(testo));
  }
  static inline std::unique_ptr<prova::Peer> peer_;
  test::CartellaTemporanea tmp_;
  VelCalendario cal_{tmp_.Percorso()};
  VelWorker worker_{2};
  QWidget proprietario_;
};

TEST_F(CollegaCalendario, CalDavPasswordErrataEAbbonamento) {
  const size_t prima = cal_.Calendari().size();
  QPointer<CollegaCalendarioWindow> w = new CollegaCalendarioWindow(cal_, worker_, &proprietario_);
  w->show();
  // A wrong password: the service's text in the note, the window stays with what was typed.
  Scrivi(w, "server", "  " + Base() + "/testuser/  ");
  Scrivi(w, "utente", " testuser ");
  Scrivi(w, "password", "sbagliata");
  QTest::mouseClick(w->findChild<QPushButton*>("bCalDav"), Qt::LeftButton);
  EXPECT_EQ(w->NotaStato()->text().toStdString(), "Verifica della connessione…");
  ASSERT_TRUE(prova::Finche([&] { return w->InCorso() == 0; }, 30000));
  ASSERT_TRUE(w);
  const std::string errore = w->NotaStato()->text().toStdString();
  EXPECT_FALSE(errore.empty());
  EXPECT_NE(errore, "Verifica della connessione…");
  EXPECT_EQ(w->findChild<QLineEdit*>("password")->text().toStdString(), "sbagliata");
  EXPECT_EQ(cal_.Calendari().size(), prima);

  // A subscription address that is not one: the text again, nothing stored.
  Scrivi(w, "indirizzoIcs", "non è un indirizzo");
  Scrivi(w, "nomeIcs", "Festivi");
  QTest::mouseClick(w->findChild<QPushButton*>("bAbbonati"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w->InCorso() == 0; }, 30000));
  EXPECT_NE(w->NotaStato()->text().toStdString(), "Verifica della connessione…");
  EXPECT_EQ(cal_.Calendari().size(), prima);

  // The right password (the server address and user trimmed): linked, and the window closes.
  Scrivi(w, "password", "testpass");
  QTest::mouseClick(w->findChild<QPushButton*>("bCalDav"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return !w || !w->isVisible(); }, 30000))
      << (w ? w->NotaStato()->text().toStdString() : "");
  bool collegato = false;
  for (const auto& c : cal_.Calendari()) collegato |= c.Tipo == VelTipoCalendario::CalDav;
  EXPECT_TRUE(collegato);
  EXPECT_GT(cal_.Calendari().size(), prima);
}

TEST_F(CollegaCalendario, ChiudiSempre) {
  QPointer<CollegaCalendarioWindow> w = new CollegaCalendarioWindow(cal_, worker_, &proprietario_);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->show();
  EXPECT_EQ(w->windowTitle().toStdString(), "Collega un calendario · Velmaris");
  EXPECT_EQ(w->findChild<QLineEdit*>("password")->echoMode(), QLineEdit::Password);
  QTest::mouseClick(w->findChild<QPushButton*>("chiudi"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return !w; }, 5000));
}

}  // namespace
}  // namespace vel::ui
