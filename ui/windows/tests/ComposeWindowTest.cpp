// The compose window driven as a person does: keys and clicks on its real widgets, with the
// engine's operations standing in where the engine has none yet.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <atomic>
#include <mutex>
#include <semaphore>

#include "core/VelWorker.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/windows/ComposeWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

using prova::Finche;

// Searches all top-level widgets, so it finds a dialog whichever window opened it. Null when none
// is visible; with several, the last one listed wins.
VelDialogo* Dialogo() {
  VelDialogo* d = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* x = dynamic_cast<VelDialogo*>(w); x && x->isVisible()) d = x;
  return d;
}

// Waits for a dialog, then clicks the button with this text, ignoring the '&' of keyboard
// shortcuts. A failed ASSERT or FAIL leaves only this helper: the calling test goes on.
void Scegli(const QString& testo) {
  ASSERT_TRUE(Finche([] { return Dialogo() != nullptr; }));
  for (auto* b : Dialogo()->findChildren<QAbstractButton*>())
    if (b->text().remove('&') == testo) {
      // Returns right after the click, since the dialog and its buttons may be gone by then and
      // the loop must not touch them.
      QTest::mouseClick(b, Qt::LeftButton);
      return;
    }
  FAIL() << "nessun pulsante " << testo.toStdString();
}

VelAccount Conto(const std::string& id, const std::string& indirizzo, bool attivo = true) {
  VelAccount a;
  a.Id = id;
  a.Indirizzo = indirizzo;
  // With an empty name the sender list shows the bare address.
  a.Nome = std::string();
  a.Attivo = attivo;
  return a;
}

// A stand-in engine that records what the window asked of it.
struct Banco {
  Banco() {
    ComposeWindow::Ambiente a;
    a.Worker = &worker;
    a.InvioProgrammato = [this](const RisultatoInvio& r) { programmati.push_back(r); };
    ComposeWindow::ImpostaAmbiente(a);
    // The middle account is inactive, which lets tests check that the sender list skips it: a3
    // ends up at index 1.
    m.Account = [] {
      return ListVelAccount{Conto("a1", "io@x.test"), Conto("a2", "spento@x.test", false), Conto("a3", "altro@x.test")};
    };
    // Marks the change in the text itself: moving "testo" from a3 to a1 gives "testo[a3>a1]". Off
    // by default, so that other tests see the body unchanged.
    m.CambiaFirma = [this](const std::string& t, const std::string& da, const std::string& a) {
      return segnaFirma ? t + "[" + da + ">" + a + "]" : t;
    };
    // Gives the same two answers whatever the piece; what matters is which pieces were asked for.
    // The mutex is there because look-ups can run on the worker.
    m.Suggerimenti = [this](const std::string& pezzo, int n, std::stop_token) {
      std::lock_guard l(mu);
      cercati.push_back(pezzo);
      EXPECT_EQ(n, 8);
      return std::vector<std::string>{"Bob <bob@x.test>", "Bobby <bobby@x.test>"};
    };
    m.Controlla = [this](const VelBozza&) { return problema; };
    m.AllegatoDimenticato = [this](const VelBozza&) { return dimenticato; };
    // Says yes when the recipients contain "chiave", and counts the questions so a test can prove
    // that none was asked.
    m.PuoCifrare = [this](const VelBozza& b) {
      ++chiestoCifra;
      return b.A.value_or("").find("chiave") != std::string::npos;
    };
    // When held, it blocks before taking the mutex, so the test can still call Inviate(). A send
    // appears in `inviate` only after its release.
    m.Invia = [this](VelBozza& b, bool, std::optional<ODataOra>, std::stop_token) {
      if (trattieni) attesa.acquire();
      std::lock_guard l(mu);
      inviate.push_back(b);
      return esito;
    };
    // The draft is recorded before it gets its id, so `salvate` holds what the window passed in.
    // The id is then written into the window's draft; an empty result means saved.
    m.SalvaBozza = [this](VelBozza& b, std::stop_token) -> std::optional<std::string> {
      std::lock_guard l(mu);
      salvate.push_back(b);
      b.BozzaId = 7;
      return erroreSalva;
    };
  }
  // Windows that closed themselves have left a null QPointer. The rest are deleted while the
  // callbacks and the worker still exist, and the environment is cleared last so it keeps no
  // pointer to this worker.
  ~Banco() {
    for (auto& w : finestre)
      if (w) delete w.data();
    ComposeWindow::ImpostaAmbiente({});
  }
  // A draft without an account gets "a1", the first active one. The window is left to delete
  // itself on closing, hence the QPointer kept here.
  ComposeWindow* Apri(VelBozza b = {}) {
    if (!b.AccountId || b.AccountId->empty()) b.AccountId = std::string("a1");
    auto* w = new ComposeWindow(m, b);
    finestre.emplace_back(w);
    w->show();
    // Focus and key tests depend on the window being the active one.
    QApplication::setActiveWindow(w);
    return w;
  }
  size_t Inviate() {
    std::lock_guard l(mu);
    return inviate.size();
  }

  VelWorker worker{2};
  ComposeWindow::Motore m;
  std::mutex mu;
  std::vector<std::string> cercati;
  std::vector<VelBozza> inviate, salvate;
  std::vector<RisultatoInvio> programmati;
  std::optional<std::string> problema, dimenticato, erroreSalva;
  // Outcomes the tests use: 0 sent, the window closes; 1 queued, a notice comes first; 2 refused,
  // the window stays with the text; 3 scheduled, the window closes and the result goes to
  // InvioProgrammato.
  RisultatoInvio esito{0, "Messaggio inviato.", {}, {}};
  std::atomic<int> chiestoCifra{0};
  bool trattieni = false;
  bool segnaFirma = false;
  // Starts at zero, so a held send waits until the test releases it; each release lets one send
  // through.
  std::binary_semaphore attesa{0};
  std::vector<QPointer<ComposeWindow>> finestre;
};

TEST(Scrittura, PezziDellaCompletamento) {
  struct Caso {
    std::string testo, pezzo, dopo;
  } casi[] = {
      {"bo", "bo", "Bob <b@x>, "},
      {"a@x.test;bo", "bo", "a@x.test; Bob <b@x>, "},
      {"a@x.test ,  bo ", "bo", "a@x.test , Bob <b@x>, "},
      {"a@x.test, c@x.test; ", "", "a@x.test, c@x.test; Bob <b@x>, "},
      {"Anna <", "Anna <", "Bob <b@x>, "},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(ComposeWindow::UltimoPezzo(c.testo), c.pezzo) << c.testo;
    EXPECT_EQ(ComposeWindow::ConSuggerimento(c.testo, "Bob <b@x>"), c.dopo) << c.testo;
  }
}

TEST(Scrittura, CompletaSoloLUltimoPezzoELaSceltaLoSostituisce) {
  Banco b;
  auto* w = b.Apri();
  QTest::keyClicks(w->CasellaA(), "a@x.test;");
  // A pause long enough for a delayed look-up to show itself. Without it, the keys typed next
  // could replace a wrong request before it was recorded.
  QTest::qWait(200);
  QTest::keyClicks(w->CasellaA(), "bo");
  ASSERT_TRUE(Finche([&] { return w->Completamento(w->CasellaA())->popup()->isVisible(); }));
  {
    std::lock_guard l(b.mu);
    // "a@x.test;" leaves an empty piece: nothing asked; then one look-up for "bo" alone.
    ASSERT_EQ(b.cercati, std::vector<std::string>{"bo"});
  }
  auto* popup = w->Completamento(w->CasellaA())->popup();
  // The keys go to the popup, as it takes the keyboard while open: Down selects the first row,
  // Return accepts it.
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_EQ(w->CasellaA()->text(), "a@x.test; Bob <bob@x.test>, ");
}

TEST(Scrittura, NessunaRicercaPerUnPezzoVuotoOConParentesi) {
  Banco b;
  auto* w = b.Apri();
  // The first text ends in an empty piece; the second has an open '<', so an address is being
  // typed by hand.
  for (const char* t : {"a@x.test, ", "Anna <an"}) {
    w->CasellaCc()->clear();
    QTest::keyClicks(w->CasellaCc(), t);
    QTest::qWait(250);
    QApplication::processEvents();
  }
  std::lock_guard l(b.mu);
  EXPECT_TRUE(b.cercati.empty());
}

TEST(Scrittura, GruppiDiNotizie) {
  Banco b;
  VelBozza d;
  // A draft with newsgroups turns the window into a news form: the To box shows the groups and the
  // draft's own recipient is ignored.
  d.Newsgroups = std::string("comp.lang.c");
  d.A = std::string("ignorato@x.test");
  auto* w = b.Apri(d);
  EXPECT_TRUE(w->Newsgroup());
  for (QWidget* x : {static_cast<QWidget*>(w->Mittente()), static_cast<QWidget*>(w->CasellaCc()),
                     static_cast<QWidget*>(w->CasellaCcn()), static_cast<QWidget*>(w->PulsanteFirma()),
                     static_cast<QWidget*>(w->PulsanteCifra()), static_cast<QWidget*>(w->PulsantePiuTardi())})
    EXPECT_FALSE(x->isVisible()) << x->objectName().toStdString();
  EXPECT_TRUE(w->CasellaA()->isVisible());
  EXPECT_EQ(w->CasellaA()->text(), "comp.lang.c");
  w->CasellaA()->setText("comp.lang.c, it.test ");
  w->Raccogli();
  // Collecting removes the spaces around the commas and empties the mail recipient, so the draft
  // cannot carry both kinds of destination.
  EXPECT_EQ(w->Bozza().Newsgroups, "comp.lang.c,it.test");
  EXPECT_EQ(w->Bozza().A, "");
}

TEST(Scrittura, RaccoglieCampiEMittente) {
  Banco b;
  b.segnaFirma = true;
  VelBozza d;
  d.AccountId = std::string("a3");
  d.Firma = true;
  auto* w = b.Apri(d);
  // Only the active accounts, with the draft's selected.
  ASSERT_EQ(w->Mittente()->count(), 2);
  // Isolated, so that a right-to-left layout keeps "Name <address>" as it is.
  EXPECT_EQ(w->Mittente()->currentText(), "\u2068altro@x.test\u2069");
  EXPECT_TRUE(w->PulsanteFirma()->isChecked());
  EXPECT_EQ(w->windowTitle(), "Nuovo messaggio · Velmaris");
  QTest::keyClicks(w->CasellaOggetto(), "Ciao");
  EXPECT_EQ(w->windowTitle(), "Ciao · Velmaris");
  w->Corpo()->setPlainText("testo");
  // Index 0 is a1. Changing the sender passes the body through CambiaFirma with the old and the
  // new account, in that order.
  w->Mittente()->setCurrentIndex(0);
  EXPECT_EQ(w->Corpo()->toPlainText(), "testo[a3>a1]");
  w->Raccogli();
  EXPECT_EQ(w->Bozza().AccountId, "a1");
  EXPECT_EQ(w->Bozza().Oggetto, "Ciao");
  EXPECT_EQ(w->Bozza().Newsgroups, "");
}

// The card and the window say what is being written: a reply, a forward or a new message.
TEST(Scrittura, IntestazioneSecondoIlGenere) {
  struct {
    std::optional<int32_t> risposta, inoltro;
    const char* testata;
    const char* titolo;
  } casi[] = {{{}, {}, "NUOVO MESSAGGIO", "Nuovo messaggio · Velmaris"},
              {7, {}, "RISPOSTA", "Risposta · Velmaris"},
              {{}, 7, "INOLTRO", "Inoltro · Velmaris"}};
  // Having an id is what selects the heading; 7 is just a sample value.
  for (const auto& c : casi) {
    Banco b;
    VelBozza d;
    d.Risposta = c.risposta;
    d.Inoltro = c.inoltro;
    auto* w = b.Apri(d);
    std::vector<std::string> testi;
    // The heading is looked for among all labels, so the test does not depend on where it sits in
    // the layout.
    for (auto* l : w->findChildren<QLabel*>()) testi.push_back(l->text().toStdString());
    EXPECT_NE(std::find(testi.begin(), testi.end(), c.testata), testi.end()) << c.testata;
    EXPECT_EQ(w->windowTitle().toStdString(), c.titolo);
  }
}

TEST(Scrittura, UnaRispostaMetteIlCursoreAllInizioDelTesto) {
  Banco b;
  VelBozza d;
  d.A = std::string("anna@x.test");
  d.Testo = std::string("\n\n> citato");
  auto* w = b.Apri(d);
  // With the recipient already filled in, writing starts in the body, above the quoted text; with
  // none, focus goes to the To box, as the second window shows.
  ASSERT_TRUE(Finche([&] { return w->Corpo()->hasFocus(); }));
  EXPECT_EQ(w->Corpo()->textCursor().position(), 0);
  Banco c;
  auto* n = c.Apri();
  EXPECT_TRUE(Finche([&] { return n->CasellaA()->hasFocus(); }));
}

// Text typed in the body or subject counts as work to lose; changing the sender or a toggle does
// not.
TEST(Scrittura, ChiusuraChiedeSoloSeIlTestoECambiato) {
  struct Caso {
    const char* nome;
    std::function<void(ComposeWindow*)> cambia;
    bool chiede;
  } casi[] = {
      {"appena aperta", [](ComposeWindow*) {}, false},
      {"mittente", [](ComposeWindow* w) { w->Mittente()->setCurrentIndex(1); }, false},
      {"interruttore", [](ComposeWindow* w) { QTest::mouseClick(w->PulsanteFirma(), Qt::LeftButton); }, false},
      {"testo", [](ComposeWindow* w) { QTest::keyClicks(w->Corpo(), "x"); }, true},
      {"oggetto", [](ComposeWindow* w) { QTest::keyClicks(w->CasellaOggetto(), "x"); }, true},
  };
  for (const auto& c : casi) {
    Banco b;
    // The pointer becomes null when the window deletes itself, which is how these tests tell a
    // real close from a hidden window.
    QPointer<ComposeWindow> w = b.Apri();
    c.cambia(w);
    w->close();
    QApplication::processEvents();
    if (c.chiede) {
      // Tested before waiting for the dialog: a window that closed without asking would fail here
      // with its case name.
      ASSERT_TRUE(w) << c.nome;
      ASSERT_TRUE(Finche([] { return Dialogo() != nullptr; })) << c.nome;
      Scegli("Annulla");
      EXPECT_TRUE(Finche([] { return Dialogo() == nullptr; }));
      EXPECT_TRUE(w && w->isVisible()) << c.nome;
    } else {
      EXPECT_TRUE(Finche([&] { return !w; })) << c.nome;
    }
  }
}

TEST(Scrittura, BozzaSalvataPoiChiusuraSenzaDomanda) {
  Banco b;
  QPointer<ComposeWindow> w = b.Apri();
  QTest::keyClicks(w->Corpo(), "ciao");
  // Saving makes the current text the reference for later changes, so the close below asks
  // nothing, and the single entry in `salvate` shows that closing does not save again.
  QTest::keyClick(w->Corpo(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(Finche([&] { return w->TestoStato()->text().startsWith("Bozza salvata alle "); }));
  EXPECT_EQ(w->Bozza().BozzaId, 7);
  EXPECT_EQ(w->Corpo()->toPlainText(), "ciao");
  w->close();
  EXPECT_TRUE(Finche([&] { return !w; }));
  EXPECT_EQ(b.salvate.size(), 1u);
}

TEST(Scrittura, SalvataggioFallitoNelDialogoTieneLaFinestra) {
  Banco b;
  b.erroreSalva = "L'account non ha una cartella Bozze (o non è ancora stata sincronizzata).";
  QPointer<ComposeWindow> w = b.Apri();
  QTest::keyClicks(w->Corpo(), "ciao");
  w->close();
  Scegli("Salva bozza");
  ASSERT_TRUE(Finche([&] { return w && w->TestoStato()->text() == QString::fromStdString(*b.erroreSalva); }));
  // Gives a close that came late the time to happen; checking at once could pass too early.
  QTest::qWait(50);
  EXPECT_TRUE(w && w->isVisible());
  // Once the save works, the same choice closes it.
  b.erroreSalva.reset();
  w->close();
  Scegli("Salva bozza");
  EXPECT_TRUE(Finche([&] { return !w; }));
  w = b.Apri();
  QTest::keyClicks(w->Corpo(), "altro");
  w->close();
  Scegli("Non salvare");
  EXPECT_TRUE(Finche([&] { return !w; }));
}

TEST(Scrittura, DueCtrlInvioUnSoloInvioEChiusuraDurante) {
  Banco b;
  // Holding the send keeps the first one running while the second shortcut and the close arrive.
  b.trattieni = true;
  QPointer<ComposeWindow> w = b.Apri();
  w->CasellaA()->setText("anna@x.test");
  QTest::keyClick(w->Corpo(), Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(w->Corpo(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_FALSE(w->PulsanteInvia()->isEnabled());
  ASSERT_TRUE(Finche([&] { return w->TestoStato()->text() == "Invio in corso…"; }));
  // While the send runs the window stays, whatever the user does.
  w->TestoStato()->clear();
  w->close();
  QApplication::processEvents();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->TestoStato()->text(), "Invio in corso…");
  // The close refused earlier is not needed again: a successful send closes the window by itself.
  b.attesa.release();
  EXPECT_TRUE(Finche([&] { return !w; }));
  EXPECT_EQ(b.Inviate(), 1u);
  EXPECT_EQ(b.inviate[0].A, "anna@x.test");
  // An immediate send must not be announced as a scheduled one.
  EXPECT_TRUE(b.programmati.empty());
}

TEST(Scrittura, EsitiDellInvio) {
  {
    Banco b;
    b.esito = {2, "Il server non ha accettato il messaggio: 550", {}, {}};
    QPointer<ComposeWindow> w = b.Apri();
    w->CasellaA()->setText("x@reject.test");
    w->CasellaOggetto()->setText("Oggetto");
    QTest::mouseClick(w->PulsanteInvia(), Qt::LeftButton);
    // The click disables the button before returning, so seeing it enabled again means that the
    // send has finished.
    ASSERT_TRUE(Finche([&] { return w->PulsanteInvia()->isEnabled(); }));
    EXPECT_EQ(w->TestoStato()->text(), "Il server non ha accettato il messaggio: 550");
    EXPECT_EQ(w->CasellaA()->text(), "x@reject.test");
    // A long error gets a row of its own: shown whole, clear of every button.
    w->Stato(
        "Indirizzo non valido: bruno@@esempio.it, carla@@esempio.it, dario@@esempio.it, elena@@esempio.it, "
        "franco@@esempio.it, giulia@@esempio.it");
    QApplication::processEvents();
    QLabel* stato = w->TestoStato();
    ASSERT_TRUE(stato->isVisible());
    // heightForWidth gives the height the wrapped text needs at the present width; a smaller label
    // would cut lines off.
    EXPECT_GE(stato->height(), stato->heightForWidth(stato->width()));
    EXPECT_GE(stato->width(), w->width() / 2);
    // Label and buttons may have different parents, so both rectangles are moved into window
    // coordinates before being compared.
    QRect riga(stato->mapTo(w, QPoint(0, 0)), stato->size());
    for (auto* p : w->findChildren<QPushButton*>()) {
      // A hidden button takes no room on screen, so its rectangle proves nothing.
      if (!p->isVisible()) continue;
      EXPECT_FALSE(riga.intersects(QRect(p->mapTo(w, QPoint(0, 0)), p->size()))) << p->objectName().toStdString();
    }
    EXPECT_EQ(w->CasellaOggetto()->text(), "Oggetto");
    EXPECT_TRUE(w->isVisible());
  }
  {
    Banco b;
    // The queue entry's name must reach the callback, as it identifies the waiting message once
    // the window has gone.
    b.esito = {3, "Il messaggio parte tra 10 secondi: puoi ancora annullarlo.", "voce-1", ODataOra::Adesso()};
    QPointer<ComposeWindow> w = b.Apri();
    w->CasellaA()->setText("a@x.test");
    QTest::mouseClick(w->PulsanteInvia(), Qt::LeftButton);
    ASSERT_TRUE(Finche([&] { return !w; }));
    ASSERT_EQ(b.programmati.size(), 1u);
    EXPECT_EQ(b.programmati[0].Coda, "voce-1");
  }
  {
    Banco b;
    // The check comes before the send, so a problem leaves `inviate` empty and the button usable.
    b.problema = "Indica almeno un destinatario.";
    QPointer<ComposeWindow> w = b.Apri();
    QTest::mouseClick(w->PulsanteInvia(), Qt::LeftButton);
    ASSERT_TRUE(Finche([&] { return w->TestoStato()->text() == "Indica almeno un destinatario."; }));
    EXPECT_TRUE(w->PulsanteInvia()->isEnabled());
    EXPECT_EQ(b.Inviate(), 0u);
  }
  {
    // Queued: the notice over the owner, then the window goes.
    Banco b;
    b.esito = {1, "Il server non risponde: il messaggio resta in uscita.", {}, {}};
    QWidget proprietario;
    proprietario.show();
    VelBozza d;
    d.AccountId = std::string("a1");
    QPointer<ComposeWindow> w = new ComposeWindow(b.m, d, &proprietario);
    w->show();
    QTest::mouseClick(w->PulsanteInvia(), Qt::LeftButton);
    // The window waits for this notice; without the click it would not go away.
    Scegli("Chiudi");
    EXPECT_TRUE(Finche([&] { return !w; }));
  }
}

TEST(Scrittura, AllegatoDimenticato) {
  for (const char* scelta : {"Invia lo stesso", "Annulla"}) {
    Banco b;
    b.dimenticato = "allegato";
    QPointer<ComposeWindow> w = b.Apri();
    w->CasellaA()->setText("a@x.test");
    QTest::mouseClick(w->PulsanteInvia(), Qt::LeftButton);
    // "Invia lo stesso" goes on to one send and closes the window; "Annulla" gives the button back
    // with nothing sent.
    Scegli(scelta);
    bool invia = std::string(scelta) == "Invia lo stesso";
    if (invia) {
      EXPECT_TRUE(Finche([&] { return !w; }));
      EXPECT_EQ(b.Inviate(), 1u);
    } else {
      ASSERT_TRUE(Finche([&] { return w->PulsanteInvia()->isEnabled(); }));
      EXPECT_EQ(b.Inviate(), 0u);
    }
  }
}

TEST(Scrittura, ProposteDiCifratura) {
  Banco b;
  auto* w = b.Apri();
  // Blank recipients: asks nothing of the engine.
  w->CasellaA()->setFocus();
  // Leaving the To box is what triggers the question about encryption, so each step moves the
  // focus there and back to the body.
  w->Corpo()->setFocus();
  QTest::qWait(50);
  EXPECT_FALSE(w->PulsanteCifra()->isChecked());
  w->CasellaA()->setFocus();
  w->CasellaA()->setText("con-chiave@x.test");
  w->Corpo()->setFocus();
  ASSERT_TRUE(Finche([&] { return w->PulsanteCifra()->isChecked(); }));
  // Kept to compare later: the same count after another change of recipients proves that no new
  // question was asked.
  int chieste = b.chiestoCifra;
  // Ticked: never asked again, never unticked.
  w->CasellaA()->setFocus();
  w->CasellaA()->setText("senza@x.test");
  w->Corpo()->setFocus();
  QTest::qWait(50);
  EXPECT_TRUE(w->PulsanteCifra()->isChecked());
  EXPECT_EQ(b.chiestoCifra, chieste);
  // A toggle the user clicked is left alone.
  QTest::mouseClick(w->PulsanteCifra(), Qt::LeftButton);
  EXPECT_FALSE(w->PulsanteCifra()->isChecked());
  w->CasellaA()->setFocus();
  w->CasellaA()->setText("con-chiave@x.test");
  w->Corpo()->setFocus();
  // Nothing visible marks a proposal that was not made, so the test allows it time to appear
  // before checking. The address is one that ticked the button earlier.
  QTest::qWait(80);
  EXPECT_FALSE(w->PulsanteCifra()->isChecked());
}

}  // namespace
}  // namespace vel::ui
