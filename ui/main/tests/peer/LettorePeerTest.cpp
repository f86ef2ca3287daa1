// The reader's answers leave through the real sending path: dovecot holds the account's mail,
// aiosmtpd takes what is sent. An invitation accepted from the card, an unsubscribe mail, and a
// message taken back from the outbox into a compose window and sent again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "engine/tests/peer/Spedizione.h"
#include "protocols/imap/OImapClient.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/main/UscitaWindow.h"
#include "ui/main/VelLettore.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/windows/ComposeWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

using prova::Finche;

// Checks the reader, outbox and compose window by what reaches the SMTP spool, not only by what
// the widgets say. SetUp puts two mails in the INBOX with a separate IMAP client, opens the
// window, saves an account for both servers and waits until the engine's table lists both
// subjects. The tests find messages by subject, press real buttons, then poll the spool until a
// matching text turns up. Sending and window changes finish later than the click that starts them,
// so such results are awaited with Finche. The lookup here suits that polling: it gives the first
// visible top-level window of the wanted type, or null.
template <class W>
W* Aperta() {
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* c = dynamic_cast<W*>(w); c && c->isVisible()) return c;
  return nullptr;
}

// The attendee is the test account's own address, still at NEEDS-ACTION, so the invitation is one
// this account can answer. The organizer's address and the Message-ID come back in the first test
// as the reply's recipient and its In-Reply-To.
const std::string kInvito =
    "From: Olga <olga@prova.test>\r\nTo: testuser@prova.test\r\nSubject: Riunione di marzo\r\n"
    "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <invito@prova.test>\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"E\"\r\n\r\n--E\r\nContent-Type: text/plain\r\n\r\nVieni?\r\n"
    "--E\r\nContent-Type: text/calendar; method=REQUEST\r\n\r\nBEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
    "PRODID:-//prova//prova//IT\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:ev1@prova.test\r\n"
    "DTSTAMP:20240301T100000Z\r\nDTSTART:20240305T090000Z\r\nDTEND:20240305T103000Z\r\nSUMMARY:Riunione di marzo\r\n"
    "ORGANIZER;CN=Olga:mailto:olga@prova.test\r\nATTENDEE;CN=Test;PARTSTAT=NEEDS-ACTION:mailto:testuser@prova.test\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n\r\n--E--\r\n";

// The header offers a mailto address and no web link, so unsubscribing has to go out as a mail.
// Its subject=basta is what the sent message must carry as Subject.
const std::string kLista =
    "From: Negozio <offerte@negozio.test>\r\nTo: testuser@prova.test\r\nSubject: Offerte della settimana\r\n"
    "Date: Mon, 1 Jan 2024 11:00:00 +0000\r\nMessage-ID: <lista@negozio.test>\r\n"
    "List-Unsubscribe: <mailto:via@negozio.test?subject=basta>\r\n\r\nLe offerte.\r\n";

class LettorePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(imap.Pronto) << imap.Log();
    ASSERT_TRUE(smtp.Pronto) << smtp.Log();
    // A second client stands in for the outside world: the mails are on the server before the
    // window has an account, so the engine has to fetch them itself.
    OImapClient altro;
    altro.ConnettiAsync("127.0.0.1", imap.Imap, OImapSicurezza::Nessuna, {});
    altro.LoginAsync("testuser", "testpass", {});
    for (const auto* m : {&kInvito, &kLista})
      altro.AggiungiMessaggioAsync("INBOX", std::vector<uint8_t>(m->begin(), m->end()), OMailFlags::Nessuno, {});
    altro.LogoutAsync({});
    // Undo-send off: an answer leaves at once instead of waiting out the delay in the outbox.
    b.impostazioni.RitardoInvioSecondi(0);
    w = &b.Apri();
    ASSERT_TRUE(b.posta);
    // The account can be saved only after Apri, which is why b.posta is asserted first. Both
    // servers are reached without TLS, the SMTP one on its plain port.
    VelAccount a;
    a.Indirizzo = "testuser@prova.test";
    a.Nome = "Test User";
    a.ServerImap = std::string("127.0.0.1");
    a.PortaImap = imap.Imap;
    a.Utente = std::string("testuser");
    a.Sicurezza = OImapSicurezza::Nessuna;
    a.ServerSmtp = std::string("127.0.0.1");
    a.PortaSmtp = smtp.Porta("PLAIN_PORT");
    a.SicurezzaSmtp = OImapSicurezza::Nessuna;
    b.posta->GestioneAccount().Salva(a, std::string("testpass"));
    ASSERT_TRUE(Finche([&] { return Id("Riunione di marzo") && Id("Offerte della settimana"); }))
        << "the inbox is received";
    b.Quieta();
  }
  // The first row with exactly this subject, or 0 when there is none; SetUp relies on 0 counting
  // as false while it polls. Subjects used in this fixture therefore have to differ.
  int32_t Id(const std::string& oggetto) {
    for (const auto& r : b.posta->Archivio().Tabella().Tutti())
      if (r.Oggetto == oggetto) return r.Id;
    return 0;
  }
  // A pane of its own on the window's engine shows the message, as read by the engine.
  VelLettore& Mostra(const std::string& oggetto) {
    // A second call replaces the pane, so a reference from an earlier call dangles from then on.
    l = std::make_unique<VelLettore>(b.worker);
    l->Collega(VelLettore::Parti::Di(b.posta), &b.impostazioni);
    l->resize(900, 700);
    l->show();
    l->Mostra(b.posta->Letture().Leggi(Id(oggetto)));
    b.Quieta();
    return *l;
  }
  // The spool's message whose text holds this.
  std::optional<OMailMessage> Arrivata(const std::string& parte) {
    // The search runs over the raw message, headers included, so the text must appear there
    // literally: a word inside a base64 part would not be found. No match gives nullopt, which
    // lets callers poll.
    for (const auto& m : smtp.Spool())
      if (m.find(parte) != std::string::npos) return OMailMessage::Analizza(m);
    return std::nullopt;
  }

  // Members are destroyed in reverse order: the pane goes before the bench whose worker and engine
  // it uses, and the servers go last, after their clients.
  prova::Dovecot imap;
  prova::Aiosmtpd smtp;
  prova::BancoFinestra b;
  MainWindow* w = nullptr;
  std::unique_ptr<VelLettore> l;
};

TEST_F(LettorePeer, InvitoAccettatoArrivaAllOrganizzatore) {
  VelLettore& l = Mostra("Riunione di marzo");
  auto* accetta = l.findChild<QPushButton*>("accetta");
  ASSERT_TRUE(accetta && accetta->isVisible());
  accetta->click();
  // The label is looked up again at each poll, so the check still holds if the card is rebuilt
  // after the answer.
  auto stato = [&] { return l.findChild<QLabel*>("statoInvito")->text().toStdString(); };
  ASSERT_TRUE(Finche([&] { return stato() == "Hai risposto: accettato"; })) << stato();
  std::optional<OMailMessage> m;
  // The assignment inside the condition keeps the parsed message for the checks that follow.
  ASSERT_TRUE(Finche([&] { return (m = Arrivata("METHOD:REPLY")).has_value(); }));
  EXPECT_EQ(m->Oggetto, "Accettato: Riunione di marzo");
  ASSERT_EQ(m->A.size(), 1u);
  EXPECT_EQ(m->A[0].Indirizzo, "olga@prova.test");
  EXPECT_EQ(m->InRispostaA, std::optional<std::string>("invito@prova.test"));
}

TEST_F(LettorePeer, DisiscrizionePerMailArrivaAllaLista) {
  VelLettore& l = Mostra("Offerte della settimana");
  auto* b2 = l.findChild<QPushButton*>("disiscriviti");
  ASSERT_TRUE(b2->isVisible());
  b2->click();
  VelDialogo* d = nullptr;
  // The pane has no parent, so l.window() is the pane itself and the question is searched among
  // its children.
  ASSERT_TRUE(Finche([&] { return (d = l.window()->findChild<VelDialogo*>()) && d->isVisible(); }));
  for (auto* p : d->findChildren<QPushButton*>())
    if (p->text() == "Disiscriviti") p->click();
  std::optional<OMailMessage> m;
  ASSERT_TRUE(Finche([&] { return (m = Arrivata("via@negozio.test")).has_value(); }));
  EXPECT_EQ(m->Oggetto, "basta");
  ASSERT_EQ(m->A.size(), 1u);
  EXPECT_EQ(m->A[0].Indirizzo, "via@negozio.test");
  // The result is told, and the button works again.
  ASSERT_TRUE(Finche([&] {
    // Goes through the whole set of dialogs and skips hidden ones, so a closed question that is
    // still a child cannot hide the one with the result.
    for (auto* x : l.window()->findChildren<VelDialogo*>())
      for (auto* t : x->findChildren<QLabel*>())
        if (x->isVisible() && t->text().contains("Richiesta di disiscrizione mandata a via@negozio.test")) return true;
    return false;
  }));
  EXPECT_TRUE(b2->isEnabled());
}

TEST_F(LettorePeer, ModificaDallaPostaInUscitaERinvio) {
  // Ten minutes keep the message in the outbox for the whole test; it can leave only by way of the
  // compose window.
  prova::Preferisci(*b.posta, [](VelPreferenzePosta& v) { v.RitardoInvioSecondi = 600; });
  VelBozza d;
  d.AccountId = b.posta->Account().front().Id;
  d.A = "bruno@prova.test";
  d.Oggetto = "Bozza da rivedere";
  d.Testo = "Prima versione.\n";
  auto r = b.posta->Uscita().InviaAsync(d, {});
  ASSERT_EQ(r.Esito, VelEsitoInvio::Programmato) << r.Messaggio;
  ASSERT_EQ(b.posta->Uscita().VociInUscita().size(), 1u);

  // This shared_ptr points at the outbox but shares ownership of the engine, so the engine lives
  // at least as long as the window holds it.
  UscitaWindow u(std::shared_ptr<VelUscita>(b.posta, &b.posta->Uscita()), b.worker, w);
  u.show();
  QPushButton* modifica = nullptr;
  ASSERT_TRUE(Finche([&] { return (modifica = u.findChild<QPushButton*>("modifica")) != nullptr; }));
  modifica->click();
  ComposeWindow* c = nullptr;
  ASSERT_TRUE(Finche([&] { return (c = Aperta<ComposeWindow>()) != nullptr; }));
  EXPECT_EQ(c->CasellaOggetto()->text().toStdString(), "Bozza da rivedere");
  EXPECT_TRUE(b.posta->Uscita().VociInUscita().empty()) << "taken back, not left to leave as it was";
  // Without the selection the typed words would be added to the old subject instead of replacing
  // it.
  c->CasellaOggetto()->selectAll();
  QTest::keyClicks(c->CasellaOggetto(), "Versione rivista");
  // Must come before Ctrl+Return, or the second sending would wait ten minutes too.
  prova::Preferisci(*b.posta, [](VelPreferenzePosta& v) { v.RitardoInvioSecondi = 0; });
  QTest::keyClick(c->Corpo(), Qt::Key_Return, Qt::ControlModifier);
  std::optional<OMailMessage> m;
  ASSERT_TRUE(Finche([&] { return (m = Arrivata("Versione rivista")).has_value(); }));
  EXPECT_EQ(m->A.at(0).Indirizzo, "bruno@prova.test");
  EXPECT_NE(m->Testo.value_or("").find("Prima versione."), std::string::npos);
  QTest::qWait(300);
  for (const auto& s : smtp.Spool())
    EXPECT_EQ(s.find("Subject: Bozza da rivedere"), std::string::npos) << "the old one never left";
  EXPECT_TRUE(b.posta->Uscita().VociInUscita().empty());
}

// Sent from the compose window with a delay: the main window's undo brings it back and nothing
// leaves; sent again and left alone, it leaves once.
TEST_F(LettorePeer, AnnullaInvioDallaFinestraPoiUnaSolaPartenza) {
  prova::Preferisci(*b.posta, [](VelPreferenzePosta& v) { v.RitardoInvioSecondi = 3; });
  // Counts spooled messages with this subject; a comparison adds 0 or 1, so two copies give 2 and
  // fail the final check.
  auto arrivate = [&] {
    int n = 0;
    for (const auto& s : smtp.Spool()) n += s.find("Subject: Preventivo del bagno") != std::string::npos;
    return n;
  };
  w->Scrivi();
  ComposeWindow* c = nullptr;
  ASSERT_TRUE(Finche([&] { return (c = Aperta<ComposeWindow>()) != nullptr; }));
  QTest::keyClicks(c->CasellaA(), "bruno@prova.test");
  QTest::keyClicks(c->CasellaOggetto(), "Preventivo del bagno");
  QTest::keyClicks(c->Corpo(), "Ciao Bruno, ecco il preventivo.");
  QTest::keyClick(c->Corpo(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(Finche([&] { return w->PulsanteAnnullaInvio()->isVisible(); }));
  // Waiting for no compose window matters for the next step: otherwise the old one, still closing,
  // could be taken for the one undo brings back.
  ASSERT_TRUE(Finche([] { return Aperta<ComposeWindow>() == nullptr; })) << "the compose window closes on sending";
  QTest::mouseClick(w->PulsanteAnnullaInvio(), Qt::LeftButton);
  ASSERT_TRUE(Finche([&] { return (c = Aperta<ComposeWindow>()) != nullptr; })) << "the message comes back";
  EXPECT_EQ(c->CasellaOggetto()->text().toStdString(), "Preventivo del bagno");
  EXPECT_EQ(w->BarraStato()->text().toStdString(),
            "Invio annullato: il messaggio è di nuovo nella finestra di scrittura.");
  // Past its time and a tick of the outbox, nothing has left.
  QTest::qWait(3500);
  w->ControlloUscita();
  b.Quieta();
  QTest::qWait(500);
  EXPECT_EQ(arrivate(), 0);
  EXPECT_TRUE(b.posta->Uscita().VociInUscita().empty());

  // Sent again and left to go: exactly one arrives.
  QTest::keyClick(c->Corpo(), Qt::Key_Return, Qt::ControlModifier);
  // The wait has to cover the three seconds of delay as well as the delivery.
  ASSERT_TRUE(Finche([&] { return arrivate() == 1; }, 30000));
  // One more tick after the arrival: an entry wrongly left in the outbox would go out a second
  // time here.
  w->ControlloUscita();
  b.Quieta();
  QTest::qWait(500);
  EXPECT_EQ(arrivate(), 1);
  EXPECT_TRUE(b.posta->Uscita().VociInUscita().empty());
}

}  // namespace
}  // namespace vel::ui
