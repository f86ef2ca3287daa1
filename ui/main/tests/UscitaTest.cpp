// The outbox area of the main window and the outbox window over a real engine whose sending
// server does not answer: the undo-send offer and its countdown, withdrawing into a compose
// window, a send for tomorrow, the outbox window's rows and its delete.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "engine/account/VelAccounts.h"
#include "engine/tests/Banco.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/main/UscitaWindow.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/windows/ComposeWindow.h"

namespace vel::ui {
namespace {

using prova::BancoFinestra;

TEST(Uscita, DurataDellOffertaDiAnnullamentoInUtc) {
  // One reading of the clock serves all the rows and is passed to the function as well, so the
  // results are exact however slowly the test runs.
  const ODataOra adesso = ODataOra::AdessoUtc();
  struct Caso {
    const char* nome;
    ODataOra quando;
    std::optional<int64_t> ms;
  };
  // The limit of 60 s is included, and beyond it there is no offer. Ten seconds less one tick are
  // rounded up to 10,000 ms, and half a millisecond to 1. Only a time already reached, equal to
  // now or past, gives the fixed 100 ms. The rows passed through Locale() name the same instants
  // and must give the same answers.
  const Caso casi[] = {
      {"10 s", adesso.Aggiungi(ODurata::Secondi(10)), 10000},
      {"10 s, local kind", adesso.Aggiungi(ODurata::Secondi(10)).Locale(), 10000},
      // a part of a millisecond counts whole: the offer never ends before the departure
      {"10 s less a tick", adesso.Aggiungi(ODurata{ODurata::Secondi(10).Ticks - 1}), 10000},
      {"half a millisecond", adesso.Aggiungi(ODurata{kTicksPerMillisecondo / 2}), 1},
      {"60 s", adesso.Aggiungi(ODurata::Secondi(60)), 60000},
      {"61 s: no offer", adesso.Aggiungi(ODurata::Secondi(61)), std::nullopt},
      {"tomorrow: no offer", adesso.Aggiungi(ODurata::Giorni(1)).Locale(), std::nullopt},
      {"now", adesso, 100},
      {"past", adesso.Aggiungi(ODurata::Secondi(-30)), 100},
  };
  for (const auto& c : casi) EXPECT_EQ(MainWindow::MsAnnullaInvio(c.quando, adesso), c.ms) << c.nome;
}

TEST(Uscita, TitoliDeiRisvegliEDettagliDiUnaVoce) {
  // A single mail is announced with its sender, while several are only counted.
  EXPECT_EQ(MainWindow::TitoloRisvegli({{1, "Fattura", "Anna Rossi", "io/INBOX"}}), "È l'ora della mail di Anna Rossi");
  EXPECT_EQ(MainWindow::TitoloRisvegli({{1, "a", "Anna", "k"}, {2, "b", "Bea", "k"}}),
            "2 mail posticipate sono tornate");
  // Without `Quando` the first part reads "appena c'è la rete". With attempts made, the entry
  // counts as refused by the server, and the error is appended if there is one. With no attempts
  // but an error, it never left and the wording changes to "non partito".
  VelVoceUscita v;
  v.Destinatari = "bruno@prova.test";
  v.Tentativi = 2;
  EXPECT_EQ(UscitaWindow::Dettagli(v), "appena c'è la rete · rifiutato dal server · bruno@prova.test");
  v.Errore = "550 mailbox unavailable";
  EXPECT_EQ(UscitaWindow::Dettagli(v),
            "appena c'è la rete · rifiutato dal server: 550 mailbox unavailable · bruno@prova.test");
  v.Tentativi = 0;
  v.Errore = "il server non offre STARTTLS";
  EXPECT_EQ(UscitaWindow::Dettagli(v),
            "appena c'è la rete · non partito: il server non offre STARTTLS · bruno@prova.test");
  v.Errore.clear();
  v.Quando = ODataOra::Da(2030, 3, 4, 9, 5);
  // The expected date is made with the same formatter and culture as the code, so the test checks
  // the pattern and the order of the parts rather than the names of days and months.
  EXPECT_EQ(UscitaWindow::Dettagli(v),
            formato::Data(OTranslate::Cultura(), *v.Quando, "ddd d MMM HH:mm") + " · bruno@prova.test");
}

struct Banco {
  Banco() {
    b.Account("io@prova.test", "Io");
    b.account.back().ServerSmtp = std::string("127.0.0.1");
    b.account.back().PortaSmtp = 1;  // nobody answers: nothing leaves by accident
    // The changed server and port are saved to the account file before the window is opened, so
    // the whole session starts with them.
    VelAccounts::Salva(b.FileAccount(), b.account);
    w = &b.Apri();
  }
  // The body of a destructor runs before the members are destroyed, so the compose and outbox
  // windows are deleted while `b` still exists.
  ~Banco() {
    // A window takes its popups with it: each is looked up again before its turn.
    std::vector<QPointer<QWidget>> aperte;
    // The windows are gathered first and deleted afterwards. A QPointer becomes null when its
    // widget is deleted, so one that went together with its parent is skipped instead of being
    // deleted twice.
    for (auto* x : QApplication::topLevelWidgets())
      if (x->objectName() == "scrittura" || x->objectName() == "uscita") aperte.emplace_back(x);
    for (auto& x : aperte)
      if (x) delete x.data();
  }
  // Sets the undo delay first, then queues a short message and waits for the result. The main
  // window isn't told about it: each test passes the result to InvioProgrammato itself. With
  // `quando` empty the delay alone decides the departure.
  RisultatoInvio Invia(const std::optional<ODataOra>& quando, int ritardo) {
    prova::Preferisci(*b.posta, [ritardo](VelPreferenzePosta& v) { v.RitardoInvioSecondi = ritardo; });
    VelBozza d;
    d.AccountId = b.posta->Account().at(0).Id;
    d.A = "bruno@prova.test";
    d.Oggetto = "Preventivo";
    d.Testo = "Ciao\n";
    return scrittura::DaRisultato(b.posta->Uscita().InviaAsync(d, quando, {}));
  }
  std::string Stato() const { return w->BarraStato()->text().toStdString(); }
  // Looks for a visible top-level widget by object name, up to 300 times 10 ms apart, so about
  // three seconds before it gives up with null.
  QWidget* Aperta(const char* nome) {
    for (int i = 0; i < 300; ++i) {
      for (auto* x : QApplication::topLevelWidgets())
        if (x->objectName() == nome && x->isVisible()) return x;
      QTest::qWait(10);
    }
    return nullptr;
  }

  BancoFinestra b;
  MainWindow* w = nullptr;
};

TEST(Uscita, AnnullaInvioRiapreLaScritturaEToglieDalContatore) {
  Banco t;
  RisultatoInvio r = t.Invia(std::nullopt, 10);
  ASSERT_EQ(r.Esito, 3) << r.Messaggio;
  t.w->InvioProgrammato(r);
  EXPECT_EQ(t.Stato(), "Il messaggio parte tra 10 secondi: puoi ancora annullarlo.");
  EXPECT_TRUE(t.w->PulsanteAnnullaInvio()->isVisible());
  EXPECT_TRUE(t.w->TimerAnnullaInvio().isActive());
  // Some time passes between queueing and showing the offer, so the interval is a little under
  // 10,000 ms; up to a second is tolerated, and it may never exceed the delay.
  EXPECT_GT(t.w->TimerAnnullaInvio().interval(), 9000);
  EXPECT_LE(t.w->TimerAnnullaInvio().interval(), 10000);
  t.b.Quieta();
  EXPECT_TRUE(t.w->PulsanteInUscita()->isVisible());
  EXPECT_EQ(t.w->PulsanteInUscita()->text().toStdString(), "In uscita: 1");

  QTest::mouseClick(t.w->PulsanteAnnullaInvio(), Qt::LeftButton);
  // The button disappears with the click itself, before the withdrawal has completed, so it can't
  // be pressed twice.
  EXPECT_FALSE(t.w->PulsanteAnnullaInvio()->isVisible());
  t.b.Quieta();
  EXPECT_EQ(t.Stato(), "Invio annullato: il messaggio è di nuovo nella finestra di scrittura.");
  // The cast relies on the object name alone, which only compose windows may carry. A null result
  // stays null and is caught by the next line.
  auto* c = static_cast<ComposeWindow*>(t.Aperta("scrittura"));
  ASSERT_TRUE(c) << "the message is back in a compose window";
  t.b.Quieta();
  EXPECT_FALSE(t.w->PulsanteInUscita()->isVisible()) << "the outbox is empty again";
  EXPECT_EQ(t.b.posta->Uscita().InUscita(), 0);
}

TEST(Uscita, DomaniNessunPulsanteEPassatoCentoMillisecondi) {
  Banco t;
  RisultatoInvio r = t.Invia(ODataOra::Adesso().Aggiungi(ODurata::Giorni(1)), 0);
  ASSERT_EQ(r.Esito, 3) << r.Messaggio;
  t.w->InvioProgrammato(r);
  // For a send this far off the status bar repeats the engine's own message, while the undo offer
  // above has its own wording with the seconds.
  EXPECT_EQ(t.Stato(), r.Messaggio);
  EXPECT_EQ(t.Stato().rfind("Il messaggio partirà ", 0), 0u) << t.Stato();
  EXPECT_FALSE(t.w->PulsanteAnnullaInvio()->isVisible());
  t.b.Quieta();
  EXPECT_EQ(t.w->PulsanteInUscita()->text().toStdString(), "In uscita: 1");

  // A copy of the result with a past time and a queue name that matches nothing: it drives the
  // countdown to its end without touching the real message, which is still counted as one at the
  // end.
  RisultatoInvio passato = r;
  passato.Quando = ODataOra::Adesso().Aggiungi(ODurata::Secondi(-5));
  passato.Coda = "inesistente";
  t.w->InvioProgrammato(passato);
  EXPECT_TRUE(t.w->PulsanteAnnullaInvio()->isVisible());
  EXPECT_EQ(t.w->TimerAnnullaInvio().interval(), 100);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !t.w->PulsanteAnnullaInvio()->isVisible(); }, 10000));
  EXPECT_FALSE(t.w->PulsanteAnnullaInvio()->isVisible()) << "the countdown ended";
  t.b.Quieta();
  EXPECT_EQ(t.b.posta->Uscita().InUscita(), 1) << "tomorrow's message is not due";
}

TEST(Uscita, FinestraRigheEliminaERifiuto) {
  Banco t;
  RisultatoInvio r = t.Invia(ODataOra::Adesso().Aggiungi(ODurata::Giorni(1)), 0);
  ASSERT_EQ(r.Esito, 3);
  t.w->InvioProgrammato(r);
  t.b.Quieta();
  QTest::mouseClick(t.w->PulsanteInUscita(), Qt::LeftButton);
  auto* u = static_cast<UscitaWindow*>(t.Aperta("uscita"));
  ASSERT_TRUE(u);
  // Waits up to about five seconds for the window's work to finish, then lets the pending events
  // run so that the rows are up to date before they are read.
  auto quieta = [&] {
    for (int i = 0; i < 500 && u->InCorso() > 0; ++i) QTest::qWait(10);
    QApplication::processEvents();
  };
  quieta();
  auto oggetti = u->Righe()->findChildren<QLabel*>("oggettoUscita");
  ASSERT_EQ(oggetti.size(), 1);
  // Only the beginning of the subject is compared, which still holds if the label shortens it to
  // fit.
  EXPECT_TRUE(oggetti[0]->text().startsWith("Prev")) << oggetti[0]->text().toStdString();
  EXPECT_NE(u->Righe()->findChild<QLabel*>("dettagliUscita")->text().toStdString().find("bruno@prova.test"),
            std::string::npos);
  EXPECT_TRUE(u->Riepilogo()->text().isEmpty());

  // Declined: nothing changes.
  u->findChild<QPushButton*>("elimina")->click();
  VelDialogo* d = nullptr;
  for (int i = 0; i < 300 && !d; ++i) {
    for (auto* x : QApplication::topLevelWidgets())
      if (auto* y = dynamic_cast<VelDialogo*>(x); y && y->isVisible()) d = y;
    QTest::qWait(10);
  }
  ASSERT_TRUE(d);
  d->reject();
  quieta();
  EXPECT_EQ(t.b.posta->Uscita().InUscita(), 1);

  u->findChild<QPushButton*>("elimina")->click();
  // The pointer to the declined dialog must be cleared: the loop stops as soon as `d` is set, and
  // would otherwise hand back the old one.
  d = nullptr;
  for (int i = 0; i < 300 && !d; ++i) {
    for (auto* x : QApplication::topLevelWidgets())
      if (auto* y = dynamic_cast<VelDialogo*>(x); y && y->isVisible()) d = y;
    QTest::qWait(10);
  }
  ASSERT_TRUE(d);
  // Button texts can contain `&` to mark the keyboard shortcut, so it is removed before comparing.
  for (auto* p : d->findChildren<QAbstractButton*>())
    if (p->text().remove('&') == "Elimina") p->click();
  // The answer reaches the window through the event loop: the removal starts only then.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return u->InCorso() == 0 && u->Righe()->findChild<QLabel*>("uscitaVuota"); }, 10000));
  quieta();
  EXPECT_EQ(t.b.posta->Uscita().InUscita(), 0);
  ASSERT_TRUE(u->Righe()->findChild<QLabel*>("uscitaVuota"));
  EXPECT_EQ(u->Righe()->findChild<QLabel*>("uscitaVuota")->text().toStdString(), "La Posta in uscita è vuota.");
  t.b.Quieta();
  EXPECT_FALSE(t.w->PulsanteInUscita()->isVisible()) << "the window refreshes the counter";
}

}  // namespace
}  // namespace vel::ui

namespace vel::ui {
namespace {

TEST(Notifiche, DieciCambiamentiUnaVerificaCinqueSecondiDopoLUltimo) {
  prova::BancoFinestra b;
  b.Account("io@prova.test", "Io");
  b.Semina(OFolderName::ToFs("io@prova.test"), {"INBOX"}, {{"Una"}});
  MainWindow& w = b.Apri();
  // Checks made during start-up are already in the counter, so everything below is relative to
  // this value.
  int prima = w.VerifichePosta();
  for (int i = 0; i < 10; ++i) {
    b.posta->PostaCambiata.Solleva();
    // The changes are one second apart and the burst lasts about nine. A five-second wait that
    // didn't start again at each change would end halfway through and be caught by the check
    // below. The last change has no pause, so `ultimo` is taken right after it.
    QTest::qWait(i < 9 ? 1000 : 0);
    if (i < 9) {
      EXPECT_EQ(w.VerifichePosta(), prima) << "none within the burst, change " << i;
    }
  }
  auto ultimo = std::chrono::steady_clock::now();
  // Up to about eight seconds are allowed, enough for the five expected plus a slow machine.
  for (int i = 0; i < 800 && w.VerifichePosta() == prima; ++i) QTest::qWait(10);
  auto dopo = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ultimo).count();
  EXPECT_EQ(w.VerifichePosta(), prima + 1);
  // Half a second less than the nominal five, to allow for timer tolerance and for the clock being
  // read after the last change.
  EXPECT_GE(dopo, 4500) << "5 s after the last change";
  QTest::qWait(500);
  EXPECT_EQ(w.VerifichePosta(), prima + 1) << "one for the burst";
}

TEST(Notifiche, IlClicDiUnaNotificaRiapreLaFinestraSullaCartella) {
  prova::BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, {{"Una"}});
  b.Semina(io, {"Archivio"}, {{"Vecchia"}});
  MainWindow& w = b.Apri();
  w.showMinimized();
  QApplication::processEvents();
  // The data is "posta:" followed by the folder's key, the account and the folder name. The window
  // starts out minimized, so the click has to restore it as well as change folder.
  w.NotificaCliccata("posta:" + io + "/Archivio");
  b.Quieta();
  EXPECT_FALSE(w.isMinimized());
  EXPECT_EQ(w.CartellaCorrente(), io + "/Archivio");
  // Data that names no folder of the tree, or no mail at all, only brings the window forward.
  w.NotificaCliccata("posta:../../etc");
  // The one before has the right prefix but no matching folder, and this one lacks the prefix.
  // Neither may move the window away from the folder chosen earlier.
  w.NotificaCliccata("promemoria-di-ieri");
  b.Quieta();
  EXPECT_EQ(w.CartellaCorrente(), io + "/Archivio");
}

}  // namespace
}  // namespace vel::ui
