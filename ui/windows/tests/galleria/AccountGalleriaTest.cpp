// Screenshots of the account window and the accounts page, light, dark and right to left, into
// build/galleria/: a new account, Google's guide, Microsoft without a registration, an edit, the
// refused certificate of a real dovecot, the browser panel; the page empty and filled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "VelPercorsiProva.h"
#include "core/OTranslate.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "ui/kit/VelTheme.h"
#include "ui/tests/galleria/GalleriaVarianti.h"
#include "ui/windows/CollegaRubricaWindow.h"
#include "ui/windows/OEspansore.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/BancoAccount.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace fs = std::filesystem;
using namespace vel;
using namespace vel::ui;

namespace {

// The tests bring the account window, the settings pages and the address book linking window into
// a chosen state and save a picture of each. Scatta shows the widget, lets the pending events and
// a short pause pass, then grabs it; only a few steps are asserted, so the pictures are for the
// eye. Each test runs once per variant, and N turns the plain name into the one to save under. The
// accounts come from a Banco, the address books from small doubles declared inside the tests, and
// the refused certificate from a dovecot started for the test.
void Scatta(QWidget* w, const std::string& nome) {
  w->show();
  QApplication::processEvents();
  QTest::qWait(30);
  prova::SalvaInGalleria(w->grab().toImage(), nome);
}

class GalleriaAccount : public prova::GalleriaVarianti {
 protected:
};

}  // namespace

TEST_P(GalleriaAccount, FinestraAccount) {
  prova::Banco b;
  {
    auto w = b.Nuova();
    // Typing key by key makes the field send textEdited, which setText does not, so the window
    // reacts as it would to a person.
    QTest::keyClicks(w->CampoIndirizzo(), "anna.rossi@esempio.it");
    w->CampoPassword()->setText("segreta");
    Scatta(w.get(), N("account-nuovo"));
    w->EspansoreServer()->Apri(true);
    w->SceltaSicurezzaSmtp()->setCurrentIndex(2);
    Scatta(w.get(), N("account-nuovo-server"));
  }
  {
    // The bench is shared by all the blocks, so each one that depends on the registrations sets
    // them again, and does so before Nuova creates its window.
    b.Registra(true, false);
    auto w = b.Nuova();
    QTest::keyClicks(w->CampoIndirizzo(), "anna.rossi@gmail.com");
    Scatta(w.get(), N("account-google"));
    QTest::mouseClick(w->BottonePasswordApp(), Qt::LeftButton);
    Scatta(w.get(), N("account-google-guida"));
  }
  {
    b.Registra(false, false);
    auto w = b.Nuova();
    QTest::keyClicks(w->CampoIndirizzo(), "anna.rossi@outlook.com");
    Scatta(w.get(), N("account-microsoft-non-registrato"));
  }
  {
    b.Registra(true, false);
    auto w = b.Nuova();
    QTest::keyClicks(w->CampoIndirizzo(), "anna.rossi@gmail.com");
    // The page is opened by a direct call with a ready-made address, without pressing a login
    // button. The message is set by hand too, so the picture does not depend on the progress of a
    // login.
    w->PaginaAccesso(
        "https://accounts.google.com/o/oauth2/v2/auth?client_id=velmaris&redirect_uri=http%3A%2F%2F127.0.0.1%3A40123");
    w->Mostra(OTranslate::T("AttesaGoogle", "Completa l'accesso nella finestra del browser che si è aperta…"));
    Scatta(w.get(), N("account-pannello-browser"));
  }
  VelAccount a;
  a.Indirizzo = std::string("anna.rossi@esempio.it");
  a.Nome = std::string("Anna Rossi");
  a.ServerImap = std::string("mail.esempio.it");
  a.PortaImap = 993;
  a.Utente = std::string("anna.rossi");
  a.ServerSmtp = std::string("smtp.esempio.it");
  a.FirmaPropria = std::string("Anna Rossi\nUfficio acquisti");
  b.posta->GestioneAccount().Salva(a, std::string("segreta"));
  // The edit window starts from the stored account, so Salva has to come first and the copy is
  // then fetched by Id.
  auto m = b.Nuova(b.posta->GestioneAccount().CopiaAccount(*a.Id));
  Scatta(m.get(), N("account-modifica"));
}

TEST_P(GalleriaAccount, CertificatoRifiutato) {
  prova::Dovecot d;
  // The server's log is printed when it does not start, since nothing else would tell why.
  ASSERT_TRUE(d.Pronto) << d.Log();
  prova::Banco b;
  auto w = b.Nuova();
  QTest::keyClicks(w->CampoIndirizzo(), "testuser@localhost");
  // The server fields are filled after the address, so these values stand whatever typing the
  // address may have put there. The port is the one this dovecot listens on.
  w->CampoServer()->setText("localhost");
  w->CampoPorta()->setText(QString::number(d.Imaps));
  w->CampoUtente()->setText("testuser");
  w->CampoPassword()->setText("testpass");
  QTest::mouseClick(w->BottoneSalva(), Qt::LeftButton);
  // Saving goes on after the click returns, so the picture has to wait for the certificate card.
  // If it never appears, the state line is printed to show what happened instead.
  ASSERT_TRUE(prova::Finche([&] { return w->SchedaCertificato()->isVisible(); })) << S(w->NotaStato()->text());
  QApplication::processEvents();
  Scatta(w.get(), N("account-certificato"));
}

TEST_P(GalleriaAccount, PaginaAccount) {
  prova::Banco b;
  {
    SettingsWindow s(SettingsWindow::Parti::Di(b.posta), b.worker);
    s.resize(760, 420);
    s.Mostra("Account");
    Scatta(&s, N("impostazioni-account-vuota"));
  }
  {
    // With empty parts the page has no mail engine behind it, which gives the loading picture; the
    // block above has an engine but no accounts yet.
    SettingsWindow s({}, b.worker);
    s.resize(760, 300);
    s.Mostra("Account");
    Scatta(&s, N("impostazioni-account-caricamento"));
  }
  // Three accounts make the list varied: one with a server of its own, one signing in with Google,
  // and a Microsoft one that is switched off. No password is stored for them.
  VelAccount a;
  a.Indirizzo = std::string("anna.rossi@esempio.it");
  a.Nome = std::string("Anna Rossi");
  a.ServerImap = std::string("mail.esempio.it");
  b.posta->GestioneAccount().Salva(a, std::nullopt);
  VelAccount g;
  g.Indirizzo = std::string("anna.rossi@gmail.com");
  g.ServerImap = std::string("imap.gmail.com");
  g.Autenticazione = VelAutenticazione::Google;
  b.posta->GestioneAccount().Salva(g, std::nullopt);
  VelAccount o;
  o.Indirizzo = std::string("ufficio@outlook.com");
  o.Nome = std::string("Ufficio");
  o.ServerImap = std::string("outlook.office365.com");
  o.Autenticazione = VelAutenticazione::Microsoft;
  o.Attivo = false;
  b.posta->GestioneAccount().Salva(o, std::nullopt);
  SettingsWindow s(SettingsWindow::Parti::Di(b.posta), b.worker);
  s.resize(760, 520);
  s.Mostra("Account");
  Scatta(&s, N("impostazioni-account"));
}

TEST_P(GalleriaAccount, CollegaRubrica) {
  // The worker is declared before the window, so it is destroyed after it.
  VelWorker worker(1);
  // Both ways of linking answer at once with a text, which the window takes as the problem to
  // show; the double in the next test returns nullopt instead.
  struct Fermo : CollegaRubricaWindow::Motore {
    std::optional<std::string> CollegaRubricaOAuthAsync(bool, const std::string&, std::stop_token) override {
      return std::string("Nessuna rubrica trovata su questo server.");
    }
    std::optional<std::string> CollegaCardDavAsync(const std::string&, const std::string&, const std::string&,
                                                   std::stop_token) override {
      return std::string("Nessuna rubrica trovata su questo server.");
    }
  };
  CollegaRubricaWindow w(std::make_shared<Fermo>(), worker);
  Scatta(&w, N("collega-rubrica"));
  w.CampoServer()->setText("https://cloud.esempio.it/remote.php/dav");
  w.CampoUtente()->setText("anna");
  w.CardDavClic();
  // The answer comes back through the worker, so the picture waits until the window is no longer
  // busy.
  ASSERT_TRUE(prova::Finche([&] { return !w.InCorso(); }, 5000));
  Scatta(&w, N("collega-rubrica-problema"));
}

TEST_P(GalleriaAccount, PaginaRubrica) {
  struct Elenco : CollegaRubricaWindow::Motore {
    std::optional<std::string> CollegaRubricaOAuthAsync(bool, const std::string&, std::stop_token) override {
      return std::nullopt;
    }
    std::optional<std::string> CollegaCardDavAsync(const std::string&, const std::string&, const std::string&,
                                                   std::stop_token) override {
      return std::nullopt;
    }
    // Only the list is replaced here; refresh and unlink stay those of the base class, and this
    // test never presses their buttons.
    std::vector<Rubrica> RubricheCollegate() override { return elenco; }
    std::vector<Rubrica> elenco;
  };
  prova::Banco b;
  auto r = std::make_shared<Elenco>();
  {
    SettingsWindow s(SettingsWindow::Parti::Di(b.posta), b.worker);
    s.ImpostaRubriche(r);
    s.resize(760, 360);
    s.Mostra("Rubrica");
    Scatta(&s, N("impostazioni-rubrica-vuota"));
  }
  // The list is filled after the window of the empty picture is gone. The cards show a read book,
  // one never read with 0 contacts, and one with both a time and a problem.
  r->elenco = {{"g", "Google · anna.rossi@gmail.com", 214, ODataOra::Da(2024, 3, 1, 9, 30, 0, 0, ODataOraTipo::Utc),
                std::nullopt},
               {"c", "Radicale · Famiglia", 0, std::nullopt, std::nullopt},
               {"m", "Microsoft · ufficio@outlook.com", 37, ODataOra::Da(2024, 2, 28, 18, 0, 0, 0, ODataOraTipo::Utc),
                std::string("Microsoft ha rifiutato l'accesso: collega di nuovo la rubrica.")}};
  SettingsWindow s(SettingsWindow::Parti::Di(b.posta), b.worker);
  s.ImpostaRubriche(r);
  s.resize(760, 460);
  s.Mostra("Rubrica");
  Scatta(&s, N("impostazioni-rubrica"));
}

// A TEST_P does not run until its suite is instantiated, so without this line no picture would be
// made.
VEL_GALLERIA_IN_OGNI_VARIANTE(Varianti, GalleriaAccount);
