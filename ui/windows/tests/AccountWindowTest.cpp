// The account window on the real engine in a throwaway profile, driven with keys and clicks:
// sign-in modes, the protocol change, the account it builds, both prefills of an edit, the
// offline guess and the network proposals (the lookup itself replaced where its timing matters).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/VelWorker.h"
#include "core/tests/TestUtil.h"
#include "engine/VelPosta.h"
#include "import/VelSceltaTb.h"
#include "platform/VelSegreti.h"
#include "ui/kit/OControlli.h"
#include "ui/windows/AccountWindow.h"
#include "ui/windows/OEspansore.h"
#include "ui/windows/tests/BancoAccount.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using prova::Banco;
using ui::AccountWindow;

namespace {

// Builds the account that the editing tests start from. No SMTP host and no own signature are set,
// and the prefill test relies on both: it expects a guessed SMTP host, and a folded signature for
// an account without one.
VelAccount Salvato(const std::string& indirizzo, VelAutenticazione aut = VelAutenticazione::Password) {
  VelAccount a;
  a.Indirizzo = indirizzo;
  a.Nome = std::string("Anna");
  // A Gmail address gets Gmail's host, so an edited Google account has the matching server.
  a.ServerImap = std::string(indirizzo.ends_with("@gmail.com") ? "imap.gmail.com" : "mail.esempio.test");
  a.PortaImap = 143;
  a.Sicurezza = OImapSicurezza::StartTls;
  a.Utente = std::string("anna");
  a.Autenticazione = aut;
  a.Protocollo = VelProtocollo(1);
  a.LasciaSulServer = false;
  a.GiorniSulServer = 30;
  a.UtenteSmtp = std::string("anna-invio");
  a.CertificatiAccettati->Imposta("mail.esempio.test", std::string(64, 'A'));
  return a;
}

}  // namespace

// Checks which parts of the form show for a combination of address, protocol, registration and
// edit mode. The last six flags of a row are the expected visibilities, in the order of the six
// checks at the end of the loop.
TEST(AccountWindow, VisibilitaPerTipoSceltaRegistrazioneEModifica) {
  struct Caso {
    std::string nome;
    std::string indirizzo;
    int protocollo;  // set after the address
    bool passwordScelta, registrato;
    std::optional<VelAutenticazione> modifica;
    bool accedi, passwordApp, nonAttivo, blocco, guida, salva;
  };
  using A = VelAutenticazione;
  // Protocol indices are 0 IMAP, 1 POP3, 2 Graph and 3 JMAP; -1 leaves the choice untouched. Two
  // rows to compare: Gmail without registration offers only the app password button and the note,
  // and once that button is clicked the note gives way to the password block, the guide and the
  // save button.
  const std::vector<Caso> casi = {
      {"password", "anna@esempio.test", 0, false, true, {}, false, false, false, true, false, true},
      {"password, modifica", "anna@esempio.test", -1, false, true, A::Password, false, false, false, true, false, true},
      {"google", "anna@gmail.com", 0, false, true, {}, true, true, false, false, false, false},
      {"google non registrato", "anna@gmail.com", 0, false, false, {}, false, true, true, false, false, false},
      {"google con password", "anna@gmail.com", 0, true, true, {}, true, true, false, true, true, true},
      {"google con password, non registrato",
       "anna@gmail.com",
       0,
       true,
       false,
       {},
       false,
       true,
       false,
       true,
       true,
       true},
      {"google, modifica di un'app password", "anna@gmail.com", -1, false, true, A::Password, true, true, false, true,
       true, true},
      {"google, modifica OAuth", "anna@gmail.com", -1, false, true, A::Google, true, true, false, false, false, true},
      {"microsoft", "anna@outlook.com", 0, false, true, {}, true, false, false, false, false, false},
      {"microsoft non registrato", "anna@outlook.com", 0, false, false, {}, false, false, true, false, false, false},
      {"graph su un altro dominio", "anna@esempio.test", 2, true, false, {}, false, false, true, false, false, false},
      {"graph non registrato, modifica", "anna@esempio.test", 2, false, false, A::Password, false, false, true, false,
       false, true},
      {"jmap su gmail", "anna@gmail.com", 3, false, true, {}, false, false, false, true, false, true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Banco b;
    // Both flags get the same value, so a row runs with both registrations or with neither.
    b.Registra(c.registrato, c.registrato);
    auto w = c.modifica ? b.Nuova(Salvato(c.indirizzo, *c.modifica)) : b.Nuova();
    // Real key events, so the form reacts as it does to a person typing.
    if (!c.modifica) QTest::keyClicks(w->CampoIndirizzo(), ui::Q(c.indirizzo));
    if (c.protocollo >= 0) w->SceltaProtocollo()->setCurrentIndex(c.protocollo);
    // The button may be hidden, as in the Graph row that asks for the password choice; a click is
    // sent only when a user could make it.
    if (c.passwordScelta && w->BottonePasswordApp()->isVisible())
      QTest::mouseClick(w->BottonePasswordApp(), Qt::LeftButton);
    EXPECT_EQ(w->BottoneAccedi()->isVisible(), c.accedi);
    EXPECT_EQ(w->BottonePasswordApp()->isVisible(), c.passwordApp);
    EXPECT_EQ(w->NotaNonAttivo()->isVisible(), c.nonAttivo);
    EXPECT_EQ(w->BloccoPassword()->isVisible(), c.blocco);
    EXPECT_EQ(w->Guida()->isVisible(), c.guida);
    EXPECT_EQ(w->BottoneSalva()->isVisible(), c.salva);
  }
}

// Checks captions and notes as the sign-in mode changes. Captions are read from the velContenuto
// property, where these buttons keep them.
TEST(AccountWindow, TestiDeiModiDiAccesso) {
  Banco b;
  b.Registra(true, true);
  auto w = b.Nuova();
  QTest::keyClicks(w->CampoIndirizzo(), "anna@gmail.com");
  EXPECT_EQ(w->BottoneAccedi()->property("velContenuto").toString(), "Accedi con Google");
  EXPECT_EQ(w->BottonePasswordApp()->property("velContenuto").toString(), "Usa una password per le app");
  QTest::mouseClick(w->BottonePasswordApp(), Qt::LeftButton);
  EXPECT_EQ(w->BottonePasswordApp()->property("velContenuto").toString(), "✓ Usa una password per le app");
  EXPECT_EQ(w->EtichettaPassword()->text(), "Password per le app (16 lettere, non la password di Google)");
  // Choosing the app password also moves the focus to the field it needs.
  EXPECT_EQ(w->focusWidget(), w->CampoPassword());
  EXPECT_EQ(w->CampoPassword()->echoMode(), QLineEdit::Password);
  // The address is still a Gmail one: the provider named on the button follows the protocol, not
  // just the domain.
  w->SceltaProtocollo()->setCurrentIndex(2);
  EXPECT_EQ(w->BottoneAccedi()->property("velContenuto").toString(), "Accedi con Microsoft");
  EXPECT_TRUE(w->NotaNonAttivo()->text().isEmpty() || !w->NotaNonAttivo()->isVisible());

  // A second window, now without registrations, covers editing: other title, other captions, and a
  // note that names Microsoft once Graph is chosen.
  b.Registra(false, false);
  auto m = b.Nuova(Salvato("anna@gmail.com", VelAutenticazione::Google));
  EXPECT_EQ(m->windowTitle(), "Modifica account");
  EXPECT_EQ(m->BottoneSalva()->property("velContenuto").toString(), "Salva");
  EXPECT_EQ(m->BottoneAccedi()->property("velContenuto").toString(), "Accedi di nuovo con Google");
  m->SceltaProtocollo()->setCurrentIndex(2);
  EXPECT_NE(m->NotaNonAttivo()->text().indexOf("Microsoft"), -1);
}

// Checks that a standard port follows the change of protocol while a custom one is left alone.
TEST(AccountWindow, CambioDiProtocolloScambiaLePorte) {
  struct Caso {
    std::string porta;
    int verso;
    std::string attesa;
  };
  // Towards POP3, 993 becomes 995 and 143 becomes 110; away from it the pairs run backwards. A
  // port that is not standard for the protocol being left stays, so 993 survives a change from
  // POP3 to Graph. Blanks are ignored in the comparison, and " 1993 " comes back trimmed but
  // otherwise the same.
  for (const auto& c : std::vector<Caso>{{"993", 1, "995"},
                                         {"143", 1, "110"},
                                         {" 993 ", 1, "995"},
                                         {"995", 0, "993"},
                                         {"110", 0, "143"},
                                         {"995", 3, "993"},
                                         {"110", 2, "143"},
                                         {" 1993 ", 1, "1993"},
                                         {"abc", 0, "abc"},
                                         {"993", 2, "993"}}) {
    SCOPED_TRACE(c.porta + " -> " + std::to_string(c.verso));
    Banco b;
    auto w = b.Nuova();
    // The form has to start on the other side of the change: a combo box emits nothing when its
    // index stays the same. Signals are blocked so that reaching the starting point does not count
    // as a change of its own.
    w->SceltaProtocollo()->blockSignals(true);
    w->SceltaProtocollo()->setCurrentIndex(c.verso == 1 ? 0 : 1);
    w->SceltaProtocollo()->blockSignals(false);
    w->CampoPorta()->setText(ui::Q(c.porta));
    w->SceltaProtocollo()->setCurrentIndex(c.verso);
    EXPECT_EQ(ui::S(w->CampoPorta()->text()), c.attesa);
    // isHidden() reads the block's own flag, so the result does not depend on whether a parent is
    // folded.
    EXPECT_EQ(!w->BloccoPop3()->isHidden(), c.verso == 1);
  }
  // JMAP turns Fastmail's IMAP host into its JMAP host, and no other.
  for (const auto& [host, atteso] : std::vector<std::pair<std::string, std::string>>{
           {" IMAP.fastmail.com ", AccountWindow::JmapFastmail}, {"imap.esempio.test", "imap.esempio.test"}}) {
    Banco b;
    auto w = b.Nuova();
    w->CampoServer()->setText(ui::Q(host));
    w->SceltaProtocollo()->setCurrentIndex(3);
    EXPECT_EQ(ui::S(w->CampoServer()->text()), atteso);
  }
}

// Fills the form by hand and compares the account it builds, field by field, including trimming,
// fallback values and the signature.
TEST(AccountWindow, AccountDalModulo) {
  Banco b;
  auto w = b.Nuova();
  QTest::keyClicks(w->CampoIndirizzo(), "  anna@esempio.test ");
  QTest::keyClicks(w->CampoNome(), " Anna Rossi ");
  w->CampoServer()->setText(" imap.altro.test ");
  // The plus sign matters twice: "+143" parses as 143, yet it is not the text "143", so the later
  // change to POP3 does not swap it for 110.
  w->CampoPorta()->setText(" +143 ");
  w->SceltaSicurezza()->setCurrentIndex(1);
  w->CampoSmtp()->setText("smtp.altro.test");
  // Not a number, so the SMTP port is expected to fall back to 465.
  w->CampoPortaSmtp()->setText("tanti");
  w->SceltaSicurezzaSmtp()->setCurrentIndex(2);
  w->CampoUtenteSmtp()->setText(" invio ");
  w->SceltaProtocollo()->setCurrentIndex(1);
  // The number of days makes sense only while mail is left on the server, so its box is enabled
  // and disabled with this one.
  w->CasellaLascia()->setChecked(false);
  EXPECT_FALSE(w->CasellaGiorni()->isEnabled());
  w->CasellaLascia()->setChecked(true);
  EXPECT_TRUE(w->CasellaGiorni()->isEnabled());
  w->CasellaGiorni()->setValue(14);
  VelAccount a = w->Account();
  // The id is 32 characters long without hyphens. The last check of this test compares it again,
  // since building the account repeatedly must not produce a new one.
  EXPECT_EQ(a.Id->size(), 32u);
  EXPECT_EQ(a.Id->find('-'), std::string::npos);
  EXPECT_EQ(a.Indirizzo, "anna@esempio.test");
  EXPECT_EQ(a.Nome, "Anna Rossi");
  EXPECT_EQ(a.ServerImap, "imap.altro.test");
  EXPECT_EQ(a.PortaImap, 143);
  EXPECT_EQ(a.Sicurezza, OImapSicurezza::StartTls);
  EXPECT_EQ(a.Utente, "anna@esempio.test");  // the guess filled the field with the address
  EXPECT_EQ(a.ServerSmtp, "smtp.altro.test");
  EXPECT_EQ(a.PortaSmtp, 465);
  EXPECT_EQ(a.SicurezzaSmtp, OImapSicurezza::Nessuna);
  EXPECT_EQ(a.UtenteSmtp, "invio");
  EXPECT_EQ(a.Protocollo, VelProtocollo(1));
  EXPECT_TRUE(a.LasciaSulServer);
  EXPECT_EQ(a.GiorniSulServer, 14);
  EXPECT_TRUE(a.Attivo);
  EXPECT_EQ(a.FirmaPropria, std::nullopt);
  // Blank user: the trimmed address; an unparseable port: 993.
  w->CampoUtente()->setText("   ");
  // Larger than a 32-bit integer can hold (2147483647), so parsing fails. The fallback is 993
  // although POP3 is selected.
  w->CampoPorta()->setText("99999999999");
  EXPECT_EQ(w->Account().Utente, "anna@esempio.test");
  EXPECT_EQ(w->Account().PortaImap, 993);
  // The non-encrypted SMTP towards another host is warned about in orange.
  EXPECT_TRUE(w->NotaAvviso()->isVisible());
  EXPECT_TRUE(w->NotaAvviso()->text().startsWith("⚠ "));
  EXPECT_NE(w->NotaAvviso()->text().indexOf("smtp.altro.test"), -1);
  w->CampoSmtp()->setText("127.0.0.1");
  EXPECT_FALSE(w->NotaAvviso()->isVisible());

  // Own signature: unticked none, ticked and empty an empty one, CR LF stored as LF.
  w->EspansoreFirma()->Apri(true);
  EXPECT_FALSE(w->CampoFirma()->isEnabled());
  w->CasellaFirma()->setChecked(true);
  EXPECT_TRUE(w->CampoFirma()->isEnabled());
  EXPECT_EQ(w->Account().FirmaPropria, std::string());
  w->CampoFirma()->setPlainText("Anna\r\nRossi");
  EXPECT_EQ(w->Account().FirmaPropria, "Anna\nRossi");
  EXPECT_EQ(w->Account().Id, a.Id);
}

// Checks that incomplete input is answered with a message in the window and that no job starts.
TEST(AccountWindow, VerificaESalvaSenzaDatiNonChiamaIlMotore) {
  Banco b;
  auto w = b.Nuova();
  struct Caso {
    std::string indirizzo, server, password;
  };
  // The rows lack, in turn, the at-sign, the server and the password; a new account answers with
  // the same message in the three cases.
  for (const auto& c : std::vector<Caso>{{"anna.esempio.test", "imap.esempio.test", "x"},
                                         {"anna@esempio.test", "", "x"},
                                         {"anna@esempio.test", "imap.esempio.test", ""}}) {
    // The address goes in first because a change of address can rewrite the server, which the
    // second row needs to stay blank.
    w->CampoIndirizzo()->setText(ui::Q(c.indirizzo));
    w->CampoServer()->setText(ui::Q(c.server));
    w->CampoPassword()->setText(ui::Q(c.password));
    QTest::mouseClick(w->BottoneSalva(), Qt::LeftButton);
    EXPECT_TRUE(prova::Finche([&] { return w->NotaStato()->text() == "Inserisci indirizzo e password."; }, 2000));
    EXPECT_FALSE(w->InCorso());
  }
  // In an edit the password may stay blank, since a saved one can be kept; the missing server is
  // then what the message is about.
  auto m = b.Nuova(Salvato("anna@esempio.test"));
  m->CampoServer()->clear();
  QTest::mouseClick(m->BottoneSalva(), Qt::LeftButton);
  EXPECT_TRUE(prova::Finche([&] { return m->NotaStato()->text() == "Inserisci il server."; }, 2000));
  // Neither window has stored anything in the engine.
  EXPECT_TRUE(b.posta->Account().empty());
  // Browser sign-in without "@": asked for the address, the engine not called.
  b.Registra(true, false);
  auto g = b.Nuova();
  g->SceltaProtocollo()->setCurrentIndex(2);
  // Called directly, without going through the button, on a new window with no address typed.
  g->AccediConOAuth();
  EXPECT_TRUE(prova::Finche([&] { return g->NotaStato()->text() == "Inserisci il tuo indirizzo email."; }, 2000));
  EXPECT_FALSE(g->InCorso());
}

// Checks that editing shows what is stored, and that building the account again keeps what the
// form does not show.
TEST(AccountWindow, PrefillDellaModifica) {
  Banco b;
  VelAccount s = Salvato("anna@esempio.test");
  s.FirmaPropria = std::string("Ciao\nAnna");
  b.posta->GestioneAccount().Salva(s, std::string("segreta"));
  // Runs with and without a separate SMTP password. The password itself is not put in the field;
  // just the placeholder tells the two cases apart.
  for (bool conSmtp : {false, true}) {
    SCOPED_TRACE(conSmtp);
    b.posta->GestioneAccount().ImpostaPasswordSmtp(*s.Id, conSmtp ? std::optional<std::string>("invio") : std::nullopt);
    // The window gets the engine's copy of the account, so the values have gone through a save
    // first.
    auto w = b.Nuova(b.posta->GestioneAccount().CopiaAccount(*s.Id));
    EXPECT_FALSE(w->CampoIndirizzo()->isEnabled());
    EXPECT_EQ(w->CampoIndirizzo()->text(), "anna@esempio.test");
    EXPECT_EQ(w->CampoNome()->text(), "Anna");
    // The address is locked in an edit, so the focus starts on the name.
    EXPECT_EQ(w->focusWidget(), w->CampoNome());
    EXPECT_EQ(w->SceltaProtocollo()->currentIndex(), 1);
    EXPECT_TRUE(w->BloccoPop3()->isVisible());
    // This and the 30 days below are Salvato()'s values, carried through the engine to the form.
    EXPECT_FALSE(w->CasellaLascia()->isChecked());
    EXPECT_EQ(w->CasellaGiorni()->value(), 30);
    EXPECT_EQ(w->CampoServer()->text(), "mail.esempio.test");
    EXPECT_EQ(w->CampoPorta()->text(), "143");
    EXPECT_EQ(w->SceltaSicurezza()->currentIndex(), 1);
    EXPECT_EQ(w->CampoUtente()->text(), "anna");
    // No SMTP host stored: the guessed one for the address.
    EXPECT_EQ(w->CampoSmtp()->text(), "smtp.esempio.test");
    EXPECT_EQ(w->CampoPortaSmtp()->text(), "465");
    EXPECT_EQ(w->CampoUtenteSmtp()->text(), "anna-invio");
    EXPECT_EQ(w->CampoPassword()->placeholderText(), "Lascia vuoto per tenere la password salvata.");
    EXPECT_EQ(w->CampoPasswordSmtp()->placeholderText(),
              conSmtp ? "Lascia vuoto per tenere la password salvata." : "Vuota: la stessa della ricezione");
    EXPECT_TRUE(w->CasellaFirma()->isChecked());
    EXPECT_EQ(w->CampoFirma()->toPlainText(), "Ciao\nAnna");
    EXPECT_TRUE(w->EspansoreFirma()->Aperto());
    EXPECT_TRUE(w->EspansoreServer()->Aperto());
    EXPECT_FALSE(w->NotaRilevamento()->isVisible());
    EXPECT_TRUE(w->BloccoPassword()->isVisible());
    // The stored pin and the id are kept in what the window builds.
    VelAccount a = w->Account();
    EXPECT_EQ(a.Id, s.Id);
    ASSERT_TRUE(a.CertificatiAccettati->Trova("mail.esempio.test"));
    EXPECT_EQ(*a.CertificatiAccettati->Trova("mail.esempio.test"), std::string(64, 'A'));
    // Editing runs no detection.
    w->CampoUtente()->setText("altro");
    // Waits so that a lookup would have time to start; b.cercati collects the addresses looked up
    // and has to stay empty.
    QTest::qWait(900);
    EXPECT_TRUE(b.cercati.empty());
  }
  // An account without its own signature opens with the signature folded.
  VelAccount senza = Salvato("bruno@esempio.test");
  auto w = b.Nuova(senza);
  EXPECT_FALSE(w->EspansoreFirma()->Aperto());
  EXPECT_FALSE(w->CasellaFirma()->isChecked());
}

// Checks the form when it is filled from an imported account: values that can be used are taken,
// and the others are replaced or guessed.
TEST(AccountWindow, PrefillDallImportazione) {
  auto Tb = [](std::string indirizzo, std::string tipo, std::string server, int32_t porta, int32_t sicurezza,
               std::optional<std::string> smtp, int32_t portaSmtp, int32_t sicurezzaSmtp) {
    VelAccountTb a;
    a.Indirizzo = std::move(indirizzo);
    // The tags have to come out in the name field as literal characters.
    a.Nome = "Anna <b>Rossi</b>";
    a.Tipo = std::move(tipo);
    a.Server = std::move(server);
    a.Porta = porta;
    a.IndiceSicurezza = sicurezza;
    a.ServerSmtp = std::move(smtp);
    a.PortaSmtp = portaSmtp;
    a.IndiceSicurezzaSmtp = sicurezzaSmtp;
    return a;
  };
  struct Caso {
    const char* nome;
    VelAccountTb tb;
    int protocollo;
    std::string server, porta;
    int sicurezza;
    std::string smtp, portaSmtp;
    int sicurezzaSmtp;
  };
  // Without an SMTP host the guessed server, port and security stay together: in the last row port
  // 25 is dropped with its missing host, and 465 with security 0 is expected. The incoming
  // security 7 in that row lies outside the choices 0 to 2 and ends up as 2.
  const Caso casi[] = {
      {"IMAP with its SMTP server",
       Tb("anna@esempio.test", "imap", "imap.esempio.test", 1143, 1, "smtp.esempio.test", 587, 1), 0,
       "imap.esempio.test", "1143", 1, "smtp.esempio.test", "587", 1},
      {"POP3 without SMTP: the guess stays",
       Tb("anna@esempio.test", "pop3", "pop.esempio.test", 110, 2, std::nullopt, 0, 0), 1, "pop.esempio.test", "110", 2,
       "smtp.esempio.test", "465", 0},
      {"security out of range, blank SMTP", Tb("anna@esempio.test", "pop3", "pop.esempio.test", 995, 7, "", 25, -3), 1,
       "pop.esempio.test", "995", 2, "smtp.esempio.test", "465", 0},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Banco b;
    // Built directly because it starts from an imported account. Declared after the Banco, the
    // window is destroyed before the engine and the worker it uses.
    AccountWindow w(AccountWindow::Parti::Di(b.posta), b.worker, c.tb);
    w.show();
    EXPECT_EQ(w.windowTitle(), "Aggiungi account");
    EXPECT_TRUE(w.CampoIndirizzo()->isEnabled());
    EXPECT_EQ(w.CampoIndirizzo()->text(), "anna@esempio.test");
    EXPECT_EQ(w.CampoNome()->text(), "Anna <b>Rossi</b>");
    EXPECT_EQ(w.focusWidget(), w.CampoPassword());
    // The lookup answers with the account's own servers: nothing changes after it.
    ASSERT_TRUE(prova::Finche([&] { return w.Ricerche() == 1 && w.Risposte() == 1; }, 5000));
    QApplication::processEvents();
    EXPECT_EQ(w.SceltaProtocollo()->currentIndex(), c.protocollo);
    EXPECT_EQ(ui::S(w.CampoServer()->text()), c.server);
    EXPECT_EQ(ui::S(w.CampoPorta()->text()), c.porta);
    EXPECT_EQ(w.SceltaSicurezza()->currentIndex(), c.sicurezza);
    EXPECT_EQ(ui::S(w.CampoSmtp()->text()), c.smtp);
    EXPECT_EQ(ui::S(w.CampoPortaSmtp()->text()), c.portaSmtp);
    EXPECT_EQ(w.SceltaSicurezzaSmtp()->currentIndex(), c.sicurezzaSmtp);
    EXPECT_NE(ui::S(w.NotaRilevamento()->text()).find("Ricezione: " + c.server + ":" + c.porta), std::string::npos)
        << ui::S(w.NotaRilevamento()->text());
    const VelAccount a = w.Account();
    EXPECT_EQ(a.ServerImap, c.server);
    // The import sets no user name here, so the address is used.
    EXPECT_EQ(a.Utente, std::string("anna@esempio.test"));
  }
}

// Checks when typing an address leads to a guess and when to a network lookup.
TEST(AccountWindow, RilevamentoMentreSiScrive) {
  struct Caso {
    std::string indirizzo;
    bool nota;
    std::string inizioNota;
    bool cerca;
  };
  // "anna@es" is still too short for a guess, and one more letter brings it. "anna@esx" has no dot
  // in its domain and is not looked up. Gmail and Libero are recognised offline, so they need no
  // lookup either.
  for (const auto& c : std::vector<Caso>{
           {"anna@", false, "", false},
           {"anna@es", false, "", false},
           {"anna@esx", true, "Parametri ipotizzati", false},
           {"anna@esempio.test", true, "Parametri ipotizzati", true},
           {"anna@gmail.com", true, "Fornitore riconosciuto: Gmail. Accesso con il tuo account Google.", false},
           {"anna@libero.it", true, "Fornitore riconosciuto: Libero", false},
       }) {
    SCOPED_TRACE(c.indirizzo);
    Banco b;
    auto w = b.Nuova();
    QTest::keyClicks(w->CampoIndirizzo(), ui::Q(c.indirizzo));
    EXPECT_EQ(w->NotaRilevamento()->isVisible(), c.nota);
    if (c.nota) {
      EXPECT_TRUE(w->NotaRilevamento()->text().startsWith(ui::Q(c.inizioNota))) << ui::S(w->NotaRilevamento()->text());
    }
    // The lookup starts after a pause in the typing: wait for it where one is due, else give it the time.
    if (c.cerca) ASSERT_TRUE(prova::Finche([&] { return w->Ricerche() >= 1; }, 10000));
    else QTest::qWait(1000);
    // Holds at once where no lookup was made, as 0 equals 0.
    ASSERT_TRUE(prova::Finche([&] { return w->Risposte() == w->Ricerche(); }, 5000));
    // The full address takes 17 key strokes but leads to a single lookup, and for the whole
    // address: the pause in typing gathers them.
    EXPECT_EQ(b.cercati.size(), c.cerca ? 1u : 0u);
    if (c.cerca) {
      EXPECT_EQ(b.cercati[0], c.indirizzo);
    }
  }
  // The guess fills the servers at once; a typed user name stays through the address's changes.
  Banco b;
  auto w = b.Nuova();
  QTest::keyClicks(w->CampoIndirizzo(), "anna@gmail.com");
  EXPECT_EQ(w->CampoServer()->text(), "imap.gmail.com");
  EXPECT_EQ(w->CampoSmtp()->text(), "smtp.gmail.com");
  EXPECT_EQ(w->CampoUtente()->text(), "anna@gmail.com");
  // Emptied and then typed with keys, which is what marks the name as the person's own.
  w->CampoUtente()->clear();
  QTest::keyClicks(w->CampoUtente(), "mio");
  QTest::keyClicks(w->CampoIndirizzo(), "x");
  EXPECT_EQ(w->CampoUtente()->text(), "mio");
  // The server, which nobody typed, goes on following the domain: the added "x" turns up in the
  // host name.
  EXPECT_EQ(w->CampoServer()->text(), "imap.gmail.comx");
}

// Checks that a late lookup answer fills untouched fields and leaves what the person typed.
TEST(AccountWindow, QuelloCheSiScriveRestaQuandoIlModuloSiRifa) {
  // The lookup answers for a domain whose mail is at Google: the form turns to Google's sign-in.
  Banco b;
  auto w = b.Nuova();
  // Has to be set before the address is typed, so that the lookup uses this answer and not the
  // bench's.
  w->ImpostaRicerca([](const std::string&, std::stop_token) {
    VelParametriServer p;
    p.Fornitore = "Gmail";
    p.ServerImap = "imap.gmail.com";
    p.Porta = 993;
    p.ServerSmtp = "smtp.gmail.com";
    p.PortaSmtp = 465;
    p.Autenticazione = VelAutenticazione::Google;
    return std::optional<VelParametriServer>(p);
  });
  QTest::keyClicks(w->CampoIndirizzo(), "anna@esempio.test");
  // Straight on, before the lookup: the password and some server settings of the person's own.
  QTest::keyClicks(w->CampoPassword(), "segreta 1");
  w->CampoPortaSmtp()->clear();
  QTest::keyClicks(w->CampoPortaSmtp(), "2525");
  w->SceltaSicurezza()->setFocus();
  QTest::keyClick(w->SceltaSicurezza(), Qt::Key_Down);
  QTest::keyClick(w->SceltaSicurezza(), Qt::Key_Return);
  // The row reached with the keys is read back instead of assumed; what matters is that it does
  // not change afterwards.
  const int sicurezza = w->SceltaSicurezza()->currentIndex();
  ASSERT_TRUE(prova::Finche([&] { return w->Risposte() == 1; }, 10000));
  EXPECT_EQ(w->CampoSmtp()->text(), "smtp.gmail.com") << "what the person left alone takes the answer";
  EXPECT_EQ(w->CampoPassword()->text(), "segreta 1");
  // The answer switches the account to Google sign-in, which by itself would hide the password
  // block.
  EXPECT_TRUE(w->CampoPassword()->isVisible()) << "a typed password is never folded away";
  EXPECT_EQ(w->CampoPortaSmtp()->text(), "2525");
  EXPECT_EQ(w->SceltaSicurezza()->currentIndex(), sicurezza);

  // The guess made while the address changes leaves a typed server alone too.
  w->CampoSmtp()->clear();
  QTest::keyClicks(w->CampoSmtp(), "posta.mia.test");
  // Changing the domain triggers a new guess, the other way in which the fields could be
  // overwritten.
  QTest::keyClicks(w->CampoIndirizzo(), "x");
  EXPECT_EQ(w->CampoSmtp()->text(), "posta.mia.test");
  EXPECT_EQ(w->CampoPortaSmtp()->text(), "2525");
  EXPECT_EQ(w->CampoPassword()->text(), "segreta 1");
}

// Changes the form while a lookup is under way and checks how much of the late answer is still
// used.
TEST(AccountWindow, RisposteInRitardoNonCambianoNulla) {
  // A lookup held until the test lets it answer; its answer names the address it was asked for.
  struct Ferma {
    // The mutex guards via, which the lookup waits for; chiamate is atomic because the test reads
    // it without the lock.
    std::mutex m;
    std::condition_variable cv;
    bool via = false;
    std::atomic<int> chiamate{0};
  };
  // Shared with the lookup function, so the lock and the condition live as long as a job can still
  // use them.
  auto f = std::make_shared<Ferma>();
  auto risposta = [](const std::string& indirizzo) {
    VelParametriServer p;
    p.Fornitore = "Rete";
    p.ServerImap = "imap.rete.test";
    p.Porta = 994;
    p.ServerSmtp = "smtp.rete.test";
    p.PortaSmtp = 588;
    p.SicurezzaSmtp = OImapSicurezza::StartTls;
    p.Utente = "utente-" + indirizzo;
    p.Nota = "Parametri trovati in rete (prova).";
    return p;
  };
  enum Cambio { Nessuno, Indirizzo, Server, UtenteDigitato };
  for (Cambio cambio : {Nessuno, Indirizzo, Server, UtenteDigitato}) {
    SCOPED_TRACE(int(cambio));
    Banco b;
    // The state is shared by the rounds, so the gate has to be closed again before the next lookup
    // starts.
    f->via = false;
    f->chiamate = 0;
    auto w = b.Nuova();
    w->ImpostaRicerca([f, risposta](const std::string& indirizzo, std::stop_token) {
      ++f->chiamate;
      std::unique_lock lk(f->m);
      // Waits on the condition, so an early release or a spurious wake-up does no harm.
      f->cv.wait(lk, [&] { return f->via; });
      return std::optional<VelParametriServer>(risposta(indirizzo));
    });
    QTest::keyClicks(w->CampoIndirizzo(), "anna@esempio.test");
    // From here on the lookup is known to be running and held, so the changes below really happen
    // during it.
    ASSERT_TRUE(prova::Finche([&] { return f->chiamate == 1; }, 5000));
    EXPECT_EQ(w->NotaRilevamento()->text(), "Cerco i parametri del server in rete…");
    if (cambio == Indirizzo) QTest::keyClicks(w->CampoIndirizzo(), "@");  // no lookup for this one
    if (cambio == Server) QTest::keyClicks(w->CampoServer(), "2");
    if (cambio == UtenteDigitato) QTest::keyClicks(w->CampoUtente(), "2");
    {
      // The flag is set under the lock; otherwise the waiter could test it, miss the notification
      // and go on sleeping.
      std::lock_guard lk(f->m);
      f->via = true;
    }
    f->cv.notify_all();
    // Risposte() also counts an answer that the form then discards, so this wait works in the four
    // rounds.
    ASSERT_TRUE(prova::Finche([&] { return w->Risposte() == 1; }, 5000));
    switch (cambio) {
      case Nessuno:
        EXPECT_EQ(w->CampoServer()->text(), "imap.rete.test");
        EXPECT_EQ(w->CampoPorta()->text(), "994");
        EXPECT_EQ(w->CampoSmtp()->text(), "smtp.rete.test");
        EXPECT_EQ(w->CampoPortaSmtp()->text(), "588");
        EXPECT_EQ(w->SceltaSicurezzaSmtp()->currentIndex(), 1);
        EXPECT_EQ(w->CampoUtente()->text(), "utente-anna@esempio.test");
        EXPECT_EQ(ui::S(w->NotaRilevamento()->text()),
                  "Fornitore riconosciuto: Rete. Parametri trovati in rete (prova).\n"
                  "Ricezione: imap.rete.test:994 · Invio: smtp.rete.test:588");
        break;
      // The answer belongs to an earlier address, so none of it is used, and the user name keeps
      // following the address.
      case Indirizzo:
        EXPECT_NE(w->CampoServer()->text(), "imap.rete.test");
        EXPECT_EQ(w->CampoUtente()->text(), "anna@esempio.test@");
        break;
      // A server typed in the meantime rejects the answer's servers as a group: the SMTP host
      // stays the guessed one too.
      case Server:
        EXPECT_EQ(w->CampoServer()->text(), "imap.esempio.test2");
        EXPECT_EQ(w->CampoSmtp()->text(), "smtp.esempio.test");
        break;
      // A typed user name protects just itself; the servers still come from the answer.
      case UtenteDigitato:
        EXPECT_EQ(w->CampoServer()->text(), "imap.rete.test");
        EXPECT_EQ(w->CampoUtente()->text(), "anna@esempio.test2");
        break;
    }
  }
}

// Checks that very long input neither widens the window nor pushes it off the screen.
TEST(AccountWindow, IndirizzoLunghissimoEAltezzaMassima) {
  Banco b;
  auto w = b.Nuova();
  std::string lungo = std::string(5000, 'a') + "@esempio.test";
  w->CampoIndirizzo()->setText(ui::Q(lungo));
  // Both folds are open, which gives the form its greatest height.
  w->EspansoreServer()->Apri(true);
  w->EspansoreFirma()->Apri(true);
  QApplication::processEvents();
  EXPECT_EQ(w->width(), 520);
  EXPECT_LE(w->height(), w->screen()->availableGeometry().height() - 40);
  EXPECT_LE(w->NotaRilevamento()->width(), 460);
  // With no horizontal scroll bar, content wider than the window could not be reached, so the
  // width limits above matter.
  EXPECT_EQ(w->Scorrimento()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // The 5013 characters come back uncut; the limit is on the display, not on the value.
  EXPECT_EQ(w->Account().Indirizzo, lungo);
}

// Checks the warning and the question asked before a password would travel unencrypted to another
// host.
TEST(AccountWindow, SenzaCifraturaVersoUnAltroHostSiChiedePrima) {
  Banco b;
  auto w = b.Nuova();
  QTest::keyClicks(w->CampoIndirizzo(), "anna@esempio.test");
  // Index 2 is no encryption; the server is the one guessed from the address.
  w->SceltaSicurezza()->setCurrentIndex(2);
  EXPECT_TRUE(w->NotaAvviso()->isVisible());
  EXPECT_NE(w->NotaAvviso()->text().indexOf("imap.esempio.test"), -1);
  w->CampoPassword()->setText("segreta");
  QTest::mouseClick(w->BottoneSalva(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("in chiaro verso imap.esempio.test"), std::string::npos);
  // Declining has to leave the window as it was: no job running and no status text.
  ASSERT_TRUE(prova::Rispondi("Annulla"));
  QTest::qWait(100);
  EXPECT_FALSE(w->InCorso());
  EXPECT_TRUE(w->NotaStato()->text().isEmpty());
  // Loopback is not a trip over the network: no warning, no question.
  w->CampoServer()->setText("127.0.0.1");
  // One host is given as a number and the other by name. Both connections are now unencrypted, so
  // the missing warning is due to the hosts alone.
  w->CampoSmtp()->setText("localhost");
  w->SceltaSicurezzaSmtp()->setCurrentIndex(2);
  EXPECT_FALSE(w->NotaAvviso()->isVisible());
}

// Checks that the window survives a very long result and a job that fails.
TEST(AccountWindow, TestiLunghiEGuastiDelLavoro) {
  Banco b;
  auto w = b.Nuova();
  // A 10 KB answer of the engine: wrapped inside the window's width, the window scrolls.
  std::string lungo;
  while (lungo.size() < 10240) lungo += "parola" + std::to_string(lungo.size()) + " ";
  // The text a job returns becomes the status text, which makes it a direct way to put in a long
  // one.
  w->Esegui("Verifica…", [lungo](std::stop_token) { return std::optional<std::string>(lungo); });
  ASSERT_TRUE(prova::Finche([&] { return ui::S(w->NotaStato()->text()) == lungo; }, 5000));
  QApplication::processEvents();
  EXPECT_EQ(w->width(), 520);
  EXPECT_LE(w->height(), w->screen()->availableGeometry().height() - 40);
  EXPECT_LE(w->NotaStato()->width(), 460);
  EXPECT_TRUE(w->BottoneSalva()->isEnabled());
  // A job that throws: its failure is shown and the window is usable again.
  w->Esegui("Verifica…", [](std::stop_token) -> std::optional<std::string> { throw std::runtime_error("guasto"); });
  ASSERT_TRUE(prova::Finche([&] { return w->NotaStato()->text() == "Operazione non riuscita: guasto"; }, 5000));
  EXPECT_FALSE(w->InCorso());
  EXPECT_TRUE(w->BottoneSalva()->isEnabled());
  EXPECT_TRUE(w->CampoIndirizzo()->isEnabled());
}

// Checks that a lookup answer full of unusable values cannot upset the form or be shown as markup.
TEST(AccountWindow, RisposteOstiliDellaRicerca) {
  Banco b;
  auto w = b.Nuova();
  w->ImpostaRicerca([](const std::string&, std::stop_token) {
    VelParametriServer p;
    // Would be bold text and an image to load if the label read it as rich text.
    p.Fornitore = "<b>Banca</b><img src=\"http://127.0.0.1:1/x.png\">";
    p.ServerImap = std::string(10000, 'h') + ".esempio.test";
    // Out of range below, as 70000 is above the highest port number, 65535; the security value 7
    // matches none of the choices.
    p.Porta = -5;
    p.Sicurezza = OImapSicurezza(7);
    p.ServerSmtp = "smtp\n.esempio.test";
    p.PortaSmtp = 70000;
    p.Nota = std::string(3000, 'n');
    p.Utente = std::string(2000, 'u');
    return std::optional<VelParametriServer>(p);
  });
  QTest::keyClicks(w->CampoIndirizzo(), "anna@esempio.test");
  // Waits for the answer's own provider name, because the form already holds the offline guess for
  // this address.
  ASSERT_TRUE(prova::Finche([&] { return w->Parametri().Fornitore.starts_with("<b>"); }, 5000));
  QApplication::processEvents();
  EXPECT_EQ(w->NotaRilevamento()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(w->NotaRilevamento()->text().startsWith("Fornitore riconosciuto: <b>Banca</b>"));
  EXPECT_EQ(w->width(), 520);
  EXPECT_LE(w->NotaRilevamento()->width(), 460);
  // Nothing is stored by the lookup, and what a save would send is what the form now shows.
  EXPECT_TRUE(b.posta->Account().empty());
  VelAccount a = w->Account();
  // The 10013 characters are kept whole: the account shows the same host as the form.
  EXPECT_EQ(a.ServerImap->size(), 10000u + std::string(".esempio.test").size());
  // An unknown security leaves the choice empty, which builds TLS from the first byte.
  EXPECT_EQ(a.Sicurezza, OImapSicurezza::Tls);
}
