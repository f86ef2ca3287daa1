// A mail into the calendar over a real engine and a real calendar service: the reader's agenda
// menu and the list menu's open the event editor prefilled and modal over their window; without a
// calendar service nothing opens; the task button saves a task the status line names. And where the
// action row's menus open, left to right and right to left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>

#include "calendar/VelCalendario.h"
#include "core/tests/TestUtil.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/tests/ArchivioLettore.h"
#include "ui/windows/tests/ProveCalendario.h"

namespace vel::ui {
namespace {

using prova::Archivio;
using prova::Editor;
using prova::Finche;

std::string Mail(const std::string& oggetto, const std::string& data = "Fri, 8 Mar 2024 10:00:00 +0000") {
  std::string id = oggetto;
  std::replace(id.begin(), id.end(), ' ', '-');
  return "From: Anna Rossi <anna@prova.test>\r\nTo: io@prova.test\r\nSubject: " + oggetto + "\r\nDate: " + data +
         "\r\nMessage-ID: <" + id + "@prova.test>\r\n\r\nCiao,\r\nci vediamo presto.\r\n";
}

// Matches the object name, not the visible text, and findChildren also descends into submenus. A
// missing entry records a failure without ending the test and returns null.
QAction* Voce(QMenu* m, const char* nome) {
  for (auto* a : m->findChildren<QAction*>())
    if (a->objectName() == nome) return a;
  ADD_FAILURE() << "nessuna voce " << nome;
  return nullptr;
}

// Friday 8 March 2024, 15:20 local: the next working day is Monday 11 March.
ODataOra Venerdi() { return prova::L(2024, 3, 8, 15, 20); }

TEST(Agenda, DalLettoreLEditorPrecompilatoSopraLaFinestra) {
  Archivio a({Mail("Preventivo cucina"), Mail("Senza data", "")});
  ASSERT_TRUE(a.b.finestra->Calendario());
  a.l->Calendario = [&] { return a.b.finestra->Calendario(); };
  // The reader takes the time from this function, so the expected Monday does not depend on the
  // day the test runs.
  a.l->Adesso = Venerdi;
  auto* bottone = a.l->findChild<QPushButton*>("mettiInAgenda");
  ASSERT_TRUE(bottone);
  EXPECT_EQ(bottone->text().toStdString(), "📅  Metti in agenda");
  std::vector<std::string> voci;
  for (auto* x : a.l->MenuAgenda()->actions()) voci.push_back(x->text().toStdString());
  EXPECT_EQ(voci, (std::vector<std::string>{"Rispondere a questa mail", "Rivedere questa mail"}));

  // `conData` tells whether the event's notes must carry a "Data:" line; the mail with the empty
  // Date header must not have one.
  struct Caso {
    const char* oggetto;
    const char* voce;
    std::string titolo;
    bool conData;
  };
  for (const Caso& c : {Caso{"Preventivo cucina", "agendaRispondere", "Rispondere: Preventivo cucina", true},
                        Caso{"Senza data", "agendaRivedere", "Rivedere: Senza data", false}}) {
    SCOPED_TRACE(c.oggetto);
    a.Mostra(c.oggetto);
    // The click only has to show the menu; the entry is then triggered through its action. That
    // does not close the popup, so it is hidden by hand before the editor is looked for.
    QTest::mouseClick(bottone, Qt::LeftButton);
    ASSERT_TRUE(Finche([&] { return a.l->MenuAgenda()->isVisible(); }, 5000));
    Voce(a.l->MenuAgenda(), c.voce)->trigger();
    a.l->MenuAgenda()->hide();
    ASSERT_TRUE(Finche([] { return Editor() != nullptr; }, 5000));
    EventoWindow* e = Editor();
    EXPECT_EQ(e->parentWidget(), a.l->window());
    EXPECT_TRUE(e->isModal()) << "opened modally, without a nested loop";
    EXPECT_EQ(e->findChild<QLineEdit*>("titolo")->text().toStdString(), c.titolo);
    // From Friday 8 March at 15:20 the weekend is skipped: Monday 11 March at 9:00, for half an
    // hour.
    EXPECT_EQ(e->Modello().Inizio, prova::L(2024, 3, 11, 9, 0));
    EXPECT_EQ(e->Modello().Fine, prova::L(2024, 3, 11, 9, 30));
    EXPECT_EQ(e->Modello().Calendario, a.b.finestra->Calendario()->Calendari()[0].Id);
    const std::string note = e->Modello().Descrizione;
    EXPECT_NE(note.find("Anna Rossi"), std::string::npos) << note;
    EXPECT_EQ(note.find("Data:") != std::string::npos, c.conData) << note;
    // The editor must be gone before the next turn, or Editor() could return this one and the next
    // case would check the wrong event.
    e->reject();
    ASSERT_TRUE(Finche([] { return Editor() == nullptr; }, 5000));
  }

  // Without a calendar service nothing opens and nothing is asked.
  a.l->Calendario = [] { return nullptr; };
  // AzioneFinita is the sign that an agenda action has ended, also when it opened nothing; the
  // count tells the first ending from the second.
  int finite = 0;
  auto i = a.l->AzioneFinita.Iscrivi([&] { ++finite; });
  a.l->AgendaRispondere();
  ASSERT_TRUE(Finche([&] { return finite == 1; }, 5000));
  // Keeps the event loop running a little longer, so that an editor or dialog opened late would
  // still be caught by the two checks.
  QTest::qWait(50);
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(prova::DialogoAperto(), nullptr);

  // A service whose calendars are all gone from the disk: the user is told, no editor opens.
  test::CartellaTemporanea tmp;
  VelCalendario vuoto(tmp.Percorso());
  // The service is built first and its folders are deleted afterwards; the assertion below
  // confirms that it then reports no calendars, which the rest of the test relies on.
  for (const auto& e : std::filesystem::directory_iterator(tmp.Percorso()))
    if (e.is_directory()) std::filesystem::remove_all(e.path());
  ASSERT_TRUE(vuoto.Calendari().empty());
  a.l->Calendario = [&] { return &vuoto; };
  a.l->AgendaRispondere();
  ASSERT_TRUE(Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
  EXPECT_EQ(prova::DialogoAperto()->windowTitle().toStdString(), "Metti in agenda");
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("Non c'è un calendario in cui mettere l'evento."),
            std::string::npos);
  EXPECT_EQ(Editor(), nullptr);
  // The second ending is awaited only after the message is dismissed.
  prova::DialogoAperto()->reject();
  ASSERT_TRUE(Finche([&] { return finite == 2; }, 5000));
}

TEST(Agenda, DalMenuDellElencoSoloConUnaRiga) {
  Archivio a({Mail("Uno"), Mail("Due")});
  MainWindow& w = *a.b.finestra;
  ASSERT_TRUE(w.Calendario());
  // The list menu's entry goes by the clock of the window's own reader: fixing it here is what
  // makes the start below 11 March.
  w.Lettore()->Adesso = Venerdi;
  QMenu* m = w.MenuElenco();
  auto* sm = w.Elenco()->selectionModel();
  // Select adds to what is already selected, so the selection is cleared first; an empty list
  // therefore leaves no row selected.
  auto seleziona = [&](std::vector<int> righe) {
    sm->clearSelection();
    for (int r : righe) sm->select(w.Righe()->index(r), QItemSelectionModel::Select);
  };
  QAction* agenda = nullptr;
  for (auto* x : m->actions())
    if (x->objectName() == "mettiInAgenda") agenda = x;
  ASSERT_TRUE(agenda);
  // Two rows and no row disable the entry, one row enables it. The single row comes last because
  // its selection is still needed when the entry is triggered after the loop.
  for (auto [righe, abilitata] : {std::pair{std::vector<int>{0, 1}, false}, std::pair{std::vector<int>{}, false},
                                  std::pair{std::vector<int>{1}, true}}) {
    seleziona(righe);
    // The entry's state is brought up to date when the menu is about to show, so the signal is
    // enough and no popup has to open.
    emit m->aboutToShow();
    EXPECT_EQ(agenda->isEnabled(), abilitata) << righe.size();
    emit m->aboutToHide();
  }
  // Read from the model, so the test does not assume which of the two mails is listed second.
  const std::string oggetto = w.Righe()->Riga(1)->Oggetto;
  Voce(agenda->menu(), "agendaRivedere")->trigger();
  ASSERT_TRUE(Finche([] { return Editor() != nullptr; }, 5000));
  EXPECT_EQ(Editor()->parentWidget(), &w);
  EXPECT_EQ(Editor()->findChild<QLineEdit*>("titolo")->text().toStdString(), "Rivedere: " + oggetto);
  EXPECT_EQ(Editor()->Modello().Inizio, prova::L(2024, 3, 11, 9, 0));
  Editor()->reject();
  ASSERT_TRUE(Finche([] { return Editor() == nullptr; }, 5000));
}

TEST(Attivita, DallaMailUnAttivitaPerDomani) {
  Archivio a({Mail("Bolletta del gas")});
  MainWindow& w = *a.b.finestra;
  ASSERT_TRUE(w.Calendario());
  // The window's own pane: the task button shows for a message of the archive.
  w.MostraAnteprima(*w.Righe()->Riga(0));
  // The message arrives in the pane asynchronously: Vista() may still be null or show another
  // message, so the ids are compared before the button is touched.
  ASSERT_TRUE(Finche([&] { return w.Lettore()->Vista() && w.Lettore()->Vista()->Id == w.Righe()->Riga(0)->Id; }, 5000));
  auto* bottone = w.Lettore()->findChild<QPushButton*>("attivita");
  ASSERT_TRUE(bottone);
  ASSERT_TRUE(bottone->isVisible());
  EXPECT_EQ(bottone->text().toStdString(), "✓  Attività");
  int finite = 0;
  // Subscribed before the click, so the ending cannot be missed.
  auto i = w.AttivitaFinita.Iscrivi([&] { ++finite; });
  QTest::mouseClick(bottone, Qt::LeftButton);
  ASSERT_TRUE(Finche([&] { return finite == 1; }, 5000));
  EXPECT_EQ(w.BarraStato()->text().toStdString(), "Attività aggiunta: «Bolletta del gas» (scheda Attività).");
  auto attivita = w.Calendario()->Attivita();
  ASSERT_EQ(attivita.size(), 1u);
  EXPECT_EQ(attivita[0].Titolo.value_or(""), "Bolletta del gas");
  EXPECT_EQ(attivita[0].Elenco.value_or(""), "locale");
  EXPECT_EQ(attivita[0].Mail.value_or(""), "Bolletta-del-gas@prova.test") << "the task opens the mail again";
  ASSERT_TRUE(attivita[0].Scadenza);
  // No clock is fixed in this test, so the due day is reckoned from the real date.
  EXPECT_EQ(*attivita[0].Scadenza, ODataOra::Adesso().Data().Aggiungi(ODurata::Giorni(1)));

  // A message that is not in the archive has no task button.
  VelMessaggioVista fuori;
  // Only the subject is filled in; no id ties this message to the archive.
  fuori.Oggetto = "Allegata";
  w.Lettore()->Mostra(fuori);
  EXPECT_FALSE(bottone->isVisible());
}

// Checks the placement arithmetic alone, with made-up rectangles and no widgets.
TEST(MenuAzioni, SottoIlBottoneNelVersoDellaLingua) {
  const QRect schermo(0, 0, 1000, 800);
  struct Caso {
    const char* nome;
    QRect bottone;
    Qt::LayoutDirection verso;
    QPoint atteso;
  };
  const QSize menu(200, 150);
  // Left to right the menu starts at the button's left edge; right to left it ends at its right
  // edge, 700 + 80 - 200 = 580. Below the button means 100 + 24 = 124. At 700 the menu would reach
  // 724 + 150 = 874, past 800, so it goes above: 700 - 150 = 550. Sideways it is pushed back onto
  // the screen: 1000 - 200 = 800 instead of 900, and 0 instead of -110.
  const std::vector<Caso> casi = {
      {"da sinistra", {100, 100, 80, 24}, Qt::LeftToRight, {100, 124}},
      {"da destra", {700, 100, 80, 24}, Qt::RightToLeft, {580, 124}},
      {"sopra, senza posto sotto", {700, 700, 80, 24}, Qt::RightToLeft, {580, 550}},
      {"sul bordo destro dello schermo", {900, 100, 80, 24}, Qt::LeftToRight, {800, 124}},
      {"sul bordo sinistro dello schermo", {10, 100, 80, 24}, Qt::RightToLeft, {0, 124}},
  };
  for (const auto& c : casi)
    EXPECT_EQ(VelLettore::PosizioneMenu(c.bottone, menu, schermo, c.verso), c.atteso) << c.nome;
}

TEST(MenuAzioni, DaDestraADestraNelLettore) {
  Archivio a({Mail("Offerte")});
  a.l->setLayoutDirection(Qt::RightToLeft);
  a.l->resize(780, 600);  // on the test's screen
  a.Mostra("Offerte");
  for (const char* nome : {"posticipa", "mettiInAgenda", "stampaPdf"}) {
    SCOPED_TRACE(nome);
    auto* b = a.l->findChild<QPushButton*>(nome);
    ASSERT_TRUE(b && b->isVisible());
    QMenu* m = nullptr;
    QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(Finche(
        [&] {
          // Looks for whichever menu is visible, without knowing which one belongs to the button;
          // this works only while no other menu of the reader is open.
          for (auto* x : a.l->findChildren<QMenu*>())
            if (x->isVisible()) m = x;
          return m != nullptr;
        },
        5000));
    // QRect::right() and bottom() name the last pixel inside, so equal right values mean aligned
    // edges and bottom() + 1 is the first row under the button.
    const QRect sotto(b->mapToGlobal(QPoint(0, 0)), b->size());
    EXPECT_EQ(m->geometry().right(), sotto.right()) << "right-aligned under the button";
    EXPECT_EQ(m->geometry().top(), sotto.bottom() + 1);
    // Left open, this menu could be taken for the next button's.
    m->hide();
  }
}

}  // namespace
}  // namespace vel::ui
