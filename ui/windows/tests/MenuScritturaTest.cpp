// The compose window's templates and send-later menus, with an injected clock.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <mutex>

#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/windows/ComposeWindow.h"
#include "ui/windows/ModelloWindow.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {
namespace {

// Opens a real compose window on a bench that supplies the clock, the settings and the send
// function, so a test decides what time it is and reads back what was sent. Banco installs a
// static environment before the window is made and empties it after the window is gone. The tests
// move the clock or change the settings, trigger a menu entry by its text, then compare the
// entries, the status line and the recorded sends. Saving a template opens a dialog, which Nomina
// answers. Whatever finishes later is awaited by turning the event loop.
ODataOra Il(int a, int m, int g, int h, int min) { return *ODataOra::Da(a, m, g, h, min, 0, 0, ODataOraTipo::Locale); }

struct Banco {
  // The clock lambda reads the member and not the argument, so assigning to ora later moves the
  // time for a window that is already open. This lambda and Invia capture this, so the bench must
  // not be moved and must outlive the window.
  Banco(ODataOra inizio) : ora(inizio) {
    ComposeWindow::Ambiente a;
    a.Worker = &worker;
    a.Impostazioni = &impostazioni;
    a.Adesso = [this] { return ora; };
    ComposeWindow::ImpostaAmbiente(a);
    m.Controlla = [](const VelBozza&) { return std::nullopt; };
    // Records the scheduled flag and the time instead of sending anything, and hands the same time
    // back in the result. The lock allows the call to come from a thread other than the test's.
    m.Invia = [this](VelBozza&, bool programmato, std::optional<ODataOra> quando, std::stop_token) {
      std::lock_guard l(mu);
      inviate.push_back({programmato, quando});
      return RisultatoInvio{3, "programmato", "v", quando};
    };
  }
  // The window goes first, while the members it was given still exist. The QPointer is null if the
  // window has already deleted itself after a send, which avoids a second delete. Queued events
  // run before the environment is emptied, because its pointers lead to worker and impostazioni,
  // which are destroyed next.
  ~Banco() {
    if (w) delete w.data();
    QApplication::processEvents();
    ComposeWindow::ImpostaAmbiente({});
  }
  ComposeWindow* Apri() {
    VelBozza b;
    w = new ComposeWindow(m, b);
    w->show();
    return w;
  }
  // A separator is written as a dash, so comparing the lists also checks where the menu is
  // divided.
  std::vector<std::string> Voci(QMenu* menu) {
    std::vector<std::string> v;
    for (auto* a : menu->actions()) v.push_back(a->isSeparator() ? "—" : a->text().toStdString());
    return v;
  }
  // Takes the first entry whose text matches exactly, so the strings in the tests must follow the
  // menu's to the letter, the final "…" included. The result is null when there is none.
  QAction* Voce(QMenu* menu, const std::string& testo) {
    for (auto* a : menu->actions())
      if (a->text().toStdString() == testo) return a;
    return nullptr;
  }
  ODataOra ora;
  VelWorker worker{2};
  VelSettings impostazioni{VelSettings::Predefinite()};
  ComposeWindow::Motore m;
  std::mutex mu;
  // One item for each call of Invia: whether the send was scheduled, and for when.
  std::vector<std::pair<bool, std::optional<ODataOra>>> inviate;
  QPointer<ComposeWindow> w;
};

TEST(PiuTardi, GiorniDellaSettimana) {
  struct Caso {
    ODataOra adesso;
    // An empty time marks the entry that has no time of its own and lets the person choose one.
    std::vector<std::pair<std::string, std::optional<ODataOra>>> voci;
  } casi[] = {
      // Sunday: tomorrow is Monday, so one entry only.
      {Il(2027, 5, 9, 22, 15),
       {{"Tra un'ora", Il(2027, 5, 9, 23, 15)},
        {"Domani alle 08:00", Il(2027, 5, 10, 8, 0)},
        {"Scegli giorno e ora…", {}}}},
      // Monday: next Monday, a week ahead.
      {Il(2027, 5, 10, 7, 0),
       {{"Tra un'ora", Il(2027, 5, 10, 8, 0)},
        {"Domani alle 08:00", Il(2027, 5, 11, 8, 0)},
        {"Lunedì alle 08:00", Il(2027, 5, 17, 8, 0)},
        {"Scegli giorno e ora…", {}}}},
      // Saturday: two days ahead; an hour from 23:30 is the next day.
      {Il(2027, 5, 15, 23, 30),
       {{"Tra un'ora", Il(2027, 5, 16, 0, 30)},
        {"Domani alle 08:00", Il(2027, 5, 16, 8, 0)},
        {"Lunedì alle 08:00", Il(2027, 5, 17, 8, 0)},
        {"Scegli giorno e ora…", {}}}},
  };
  for (const auto& c : casi) {
    auto v = ComposeWindow::VociPiuTardi(c.adesso);
    // This must stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(v.size(), c.voci.size()) << c.adesso.Iso();
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_EQ(v[i].Testo, c.voci[i].first) << c.adesso.Iso();
      EXPECT_EQ(v[i].Quando, c.voci[i].second) << c.adesso.Iso() << " " << v[i].Testo;
    }
  }
  // The real menu is checked on the Sunday case: VociPiuTardi gives three entries, and the menu
  // adds a separator before the last.
  Banco b(Il(2027, 5, 9, 22, 15));
  auto* w = b.Apri();
  EXPECT_EQ(b.Voci(w->MenuPiuTardi()),
            (std::vector<std::string>{"Tra un'ora", "Domani alle 08:00", "—", "Scegli giorno e ora…"}));
}

// The time of "Tra un'ora" is fixed when the menu is read, not when the entry is triggered. Read
// at 09:00 it means 10:00. Triggered at 09:59 only one minute is left and it is refused; at 09:58
// two are left, and the message is scheduled for 10:00, not 10:58.
TEST(PiuTardi, TraUnOraDopoCinquantanoveMinuti) {
  const ODataOra inizio = Il(2027, 5, 10, 9, 0);
  {
    Banco b(inizio);
    auto* w = b.Apri();
    b.ora = inizio.Aggiungi(ODurata::Minuti(59));
    b.Voce(w->MenuPiuTardi(), "Tra un'ora")->trigger();
    EXPECT_EQ(w->TestoStato()->text(), "Scegli un'ora futura.");
    // A send could start after the trigger returns, so the loop runs for a moment before the list
    // is checked to be empty.
    QTest::qWait(50);
    EXPECT_TRUE(b.inviate.empty());
  }
  {
    Banco b(inizio);
    // The window deletes itself once the send succeeds, so the test watches this pointer turn
    // null, for 400 turns of 5 ms at most.
    QPointer<ComposeWindow> w = b.Apri();
    b.ora = inizio.Aggiungi(ODurata::Minuti(58));
    b.Voce(w->MenuPiuTardi(), "Tra un'ora")->trigger();
    ASSERT_TRUE([&] {
      for (int i = 0; i < 400 && w; ++i) QTest::qWait(5);
      return !w;
    }());
    ASSERT_EQ(b.inviate.size(), 1u);
    EXPECT_TRUE(b.inviate[0].first);
    EXPECT_EQ(b.inviate[0].second, Il(2027, 5, 10, 10, 0));
  }
}

TEST(Modelli, VociDelMenu) {
  Banco b(Il(2027, 5, 10, 9, 0));
  auto* w = b.Apri();
  // The entries are refilled on this signal, and emitting it does so without popping the menu up.
  // With no templates there is no separator either.
  emit w->MenuModelli()->aboutToShow();
  EXPECT_EQ(b.Voci(w->MenuModelli()),
            (std::vector<std::string>{"Salva il testo come modello…", "Gestisci i modelli…"}));
  b.impostazioni.ImpostaModelli({VelModello{std::string("Saluti"), std::string("Cordiali saluti")},
                                 VelModello{std::string("Grazie"), std::string("Grazie mille")}});
  emit w->MenuModelli()->aboutToShow();
  EXPECT_EQ(b.Voci(w->MenuModelli()),
            (std::vector<std::string>{"Saluti", "Grazie", "—", "Salva il testo come modello…", "Gestisci i modelli…"}));
  // "Gestisci i modelli…" opens the settings on the writing page, where the templates are.
  b.Voce(w->MenuModelli(), "Gestisci i modelli…")->trigger();
  auto* impostazioni = w->findChild<SettingsWindow*>();
  ASSERT_TRUE(impostazioni);
  EXPECT_TRUE(impostazioni->isVisible());
  EXPECT_TRUE(impostazioni->isModal());
  EXPECT_EQ(impostazioni->Corrente(), "Scrittura");
  // The addresses are compared: both windows must work on the same settings object, or a template
  // changed in one would not reach the other.
  EXPECT_EQ(&impostazioni->Impostazioni(), &b.impostazioni);
  EXPECT_EQ(impostazioni->Pagina()->findChildren<QWidget*>("rigaModello").size(), 2);
  impostazioni->close();
  // Over a selection made backwards: replaced, the caret after the inserted text.
  w->Corpo()->setPlainText("Ciao XX mondo");
  QTextCursor c = w->Corpo()->textCursor();
  // The anchor goes to 7 and the caret back to 5, which selects "XX" from right to left.
  c.setPosition(7);
  c.setPosition(5, QTextCursor::KeepAnchor);
  w->Corpo()->setTextCursor(c);
  b.Voce(w->MenuModelli(), "Grazie")->trigger();
  EXPECT_EQ(w->Corpo()->toPlainText(), "Ciao Grazie mille mondo");
  // The insertion starts at 5 and "Grazie mille" has 12 characters, so the caret ends at 17.
  EXPECT_EQ(w->Corpo()->textCursor().position(), 17);
  // Focus can be asked for only where the platform has given some window the focus; elsewhere the
  // check passes.
  EXPECT_TRUE(w->Corpo()->hasFocus() || !QApplication::focusWindow());
}

// Answers the name dialog that SalvaModello leaves open when it returns. It looks among the
// top-level widgets for a visible one for about two seconds, fills in the name and clicks "Salva".
// The '&' of a keyboard shortcut is taken out of a copy of the button's text before comparing.
void Nomina(const std::string& nome) {
  VelDialogo* d = nullptr;
  for (int i = 0; i < 400 && !d; ++i) {
    for (auto* x : QApplication::topLevelWidgets())
      if (auto* y = dynamic_cast<VelDialogo*>(x); y && y->isVisible()) d = y;
    QTest::qWait(5);
  }
  // A failure here returns from Nomina only; the calling test goes on and fails at its own check
  // of the saved list.
  ASSERT_NE(d, nullptr);
  auto* e = d->findChild<QLineEdit*>();
  e->setText(QString::fromStdString(nome));
  for (auto* b : d->findChildren<QAbstractButton*>())
    if (b->text().remove('&') == "Salva") QTest::mouseClick(b, Qt::LeftButton);
}

TEST(Modelli, SalvaIlTesto) {
  Banco b(Il(2027, 5, 10, 9, 0));
  auto* w = b.Apri();
  // A list that was never set counts as empty, so the waits below can poll its size.
  auto salvati = [&] { return b.impostazioni.Modelli().value_or(std::vector<VelModello>{}); };
  // Blank: refused.
  w->Corpo()->setPlainText("\n\n-- \nMario");
  // Only blank lines stand before the "-- " line, so nothing is left once the signature is cut
  // off.
  w->SalvaModello();
  EXPECT_EQ(w->TestoStato()->text(), "Scrivi prima il testo del modello (o selezionane una parte).");
  // No selection: the text before the signature line.
  w->Corpo()->setPlainText("\r\nGrazie, a presto.\n\n-- \nMario");
  // The subject does not end up in the template, which must equal one made of a name and a text
  // alone.
  w->CasellaOggetto()->setText("Risposta");
  w->SalvaModello();
  Nomina("  Breve  ");
  // The list is polled because the save may complete after the click. Both parts arrive trimmed:
  // the name loses its spaces, the text its blank lines.
  for (int i = 0; i < 200 && salvati().empty(); ++i) QTest::qWait(5);
  ASSERT_EQ(salvati().size(), 1u);
  EXPECT_EQ(salvati()[0], (VelModello{std::string("Breve"), std::string("Grazie, a presto.")}));
  EXPECT_EQ(w->TestoStato()->text(), "Modello «Breve» salvato.");
  // A selection keeps the signature line inside it.
  QTextCursor c = w->Corpo()->textCursor();
  // An index into the plain text serves as a cursor position here, because a line break counts as
  // one character in both.
  c.setPosition(int(w->Corpo()->toPlainText().indexOf("Grazie")));
  c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  w->Corpo()->setTextCursor(c);
  w->SalvaModello();
  Nomina("Firma");
  for (int i = 0; i < 200 && salvati().size() < 2; ++i) QTest::qWait(5);
  ASSERT_EQ(salvati().size(), 2u);
  EXPECT_EQ(salvati()[1].Testo, "Grazie, a presto.\n\n-- \nMario");
}

// A template made in the settings window opened from the menu is offered by the menu at once.
TEST(Modelli, UnModelloSalvatoNelleImpostazioniArrivaNelMenu) {
  Banco b(Il(2027, 5, 10, 9, 0));
  auto* w = b.Apri();
  emit w->MenuModelli()->aboutToShow();
  b.Voce(w->MenuModelli(), "Gestisci i modelli…")->trigger();
  auto* impostazioni = w->findChild<SettingsWindow*>();
  ASSERT_TRUE(impostazioni);
  auto* nuovo = impostazioni->Pagina()->findChild<QAbstractButton*>("nuovoModello");
  ASSERT_TRUE(nuovo);
  QTest::mouseClick(nuovo, Qt::LeftButton);
  ModelloWindow* editor = nullptr;
  // The editor is looked up again on each turn, as it may appear only after the click. It must be
  // visible before keys are sent to its fields.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        editor = impostazioni->findChild<ModelloWindow*>();
        return editor && editor->isVisible();
      },
      5000));
  QTest::keyClicks(editor->CampoNome(), "Appuntamento");
  QTest::keyClicks(editor->CampoTesto(), "Ciao {nome}, a domani.");
  QTest::mouseClick(editor->findChild<QAbstractButton*>("salva"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.impostazioni.Modelli()->size() == 1; }, 5000));
  impostazioni->close();
  emit w->MenuModelli()->aboutToShow();
  EXPECT_EQ(b.Voci(w->MenuModelli()),
            (std::vector<std::string>{"Appuntamento", "—", "Salva il testo come modello…", "Gestisci i modelli…"}));
}

}  // namespace
}  // namespace vel::ui
