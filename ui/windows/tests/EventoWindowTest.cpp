// The event editor over the real calendar service on a temporary root, driven by keys and clicks:
// a new weekly event with two reminders, the checks of the form, the scope of a change to one
// occurrence, read-only events, colours, deleting, and an event gone before the window opened.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

#include "core/VelWorker.h"
#include "core/tests/TestUtil.h"
#include "ui/kit/OCampoData.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/windows/EventoWindow.h"
#include "ui/windows/tests/ProveCalendario.h"

namespace vel::ui {
namespace {

using prova::L;
using prova::Serie;

// Table-driven check of two pure helpers, so no window or calendar is opened. LeggiOra turns typed
// text into a time of day or refuses it. ProssimoAnticipo picks the lead, in minutes, that the
// next added reminder gets.
TEST(EventoWindow, LeggiOraEProssimoAnticipo) {
  struct {
    const char* testo;
    // Minutes after midnight, or empty where the text must be refused. "1430" is read as 14:30, so
    // 14 * 60 + 30 = 870. "24:00" and "24" are refused, because 23:59 (1439) is the last time
    // accepted.
    std::optional<int> minuti;
  } ore[] = {{"930", 570},  {"9.30", 570},   {"09:30", 570}, {"  9:30 ", 570}, {"9", 540},  {"1430", 870},
             {"0", 0},      {"23:59", 1439}, {"24:00", {}},  {"9:75", {}},     {"abc", {}}, {"", {}},
             {"12345", {}}, {"9:5", {}},     {"-1:30", {}},  {"9:30:00", {}},  {"24", {}}};
  for (const auto& c : ore) {
    auto r = EventoWindow::LeggiOra(c.testo);
    // The ticks are brought down to minutes so that they compare with the table. An empty result
    // stays nullopt, so a refusal and midnight (0 minutes) remain distinct.
    EXPECT_EQ(r ? std::optional<int>(int(r->Ticks / kTicksPerMinuto)) : std::nullopt, c.minuti) << c.testo;
  }
  // Leads already taken, then the one expected. The order of the taken ones does not matter:
  // 10080, 0, 5, 10, 15 gives 30. A lead outside the usual steps is accepted as input, so 45 gives
  // 60. When the nine listed steps are in use the answer is 15 again, so a result can repeat a
  // lead that is taken.
  struct {
    std::vector<int> inUso;
    int atteso;
  } anticipi[] = {{{}, 15},        {{15}, 30},
                  {{0, 10080}, 5}, {{10080, 0, 5, 10, 15}, 30},
                  {{45}, 60},      {{0, 5, 10, 15, 30, 60, 120, 1440, 10080}, 15}};
  for (const auto& c : anticipi) EXPECT_EQ(EventoWindow::ProssimoAnticipo(c.inUso), c.atteso);
}

// Shared bench of the tests that open a window. Member order matters: the calendar lives in the
// temporary folder, so tmp is built before it and destroyed after it, and the worker goes before
// the calendar it may be using.
struct Banco {
  test::CartellaTemporanea tmp;
  VelCalendario cal{tmp.Percorso()};
  VelWorker worker{2};
  QWidget proprietario;
  // Takes the first calendar of a fresh root without checking the list, so the service must come
  // up with at least one.
  std::string id = cal.Calendari()[0].Id;
  Banco() {
    proprietario.resize(800, 600);
    proprietario.show();
  }
  // Runs before the members are destroyed, so dialogs left open by a failed assertion go while the
  // calendar and the worker still exist.
  ~Banco() {
    // QPointer is needed because one dialog can be the child of another in the same list: deleting
    // the parent deletes the child and clears its pointer, and deleting null does nothing. Raw
    // pointers would be deleted twice.
    std::vector<QPointer<QDialog>> aperti;
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<QDialog*>(w)) aperti.emplace_back(d);
    for (auto& d : aperti) delete d.data();
    worker.Dispose();
  }
  // Opening is asynchronous, so this runs the event loop until an editor shows up, for at most 5
  // seconds, and returns null if none does. Callers therefore assert the pointer first. An editor
  // still open from an earlier step would be found at once, so tests wait for the old one to go
  // before they call this again.
  EventoWindow* Apri(EventoWindow::Crea crea) {
    EventoWindow::ApriAsync(&proprietario, cal, worker, std::move(crea));
    EventoWindow* w = nullptr;
    prova::Finche([&] { return (w = prova::Editor()) != nullptr; }, 5000);
    return w;
  }
  // Reads from the calendar service and not from the window, so the assertions built on it see
  // what was really stored.
  std::vector<VelOccorrenza> Tra(ODataOra da, ODataOra a) { return cal.Occorrenze(da, a, false); }
};

// Finds a child widget by type and object name, and gives null when either does not match. Most
// callers dereference the result directly, so renaming an object in the window crashes these tests
// instead of failing them politely.
template <class T>
T* Campo(QWidget* w, const char* nome) {
  return w->findChild<T*>(nome);
}

// Replaces the content through key events, as a person would, so the slots tied to user editing
// run too. A plain setText would not emit textEdited.
void Scrivi(QLineEdit* e, const std::string& testo) {
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, QString::fromStdString(testo));
}

TEST(EventoWindow, NuovoEventoSettimanaleComeUnaPersona) {
  Banco b;
  const std::string id = b.id;
  // The model starts at 14:00 on Tuesday 10 March 2026. Both times are typed over below, so the
  // 9:30 found in the store can come only from the form.
  auto* w = b.Apri([id](VelCalendario& c) { return c.Nuovo(id, L(2026, 3, 10, 14), std::nullopt, false); });
  ASSERT_TRUE(w);
  EXPECT_EQ(w->windowTitle().toStdString(), "Nuovo evento · Velmaris");
  // An event not yet stored has nothing to delete, so the button must not exist.
  EXPECT_FALSE(prova::Bottone(w, "Elimina"));
  // The title box has the focus, its text selected: typing replaces it.
  EXPECT_EQ(QApplication::focusWidget(), Campo<QLineEdit>(w, "titolo"));
  // The outer spaces must be gone from the saved title, while the tags must survive as plain
  // characters.
  QTest::keyClicks(Campo<QLineEdit>(w, "titolo"), "  Corso <b>di</b> nuoto  ");
  Scrivi(Campo<QLineEdit>(w, "oraInizio"), "930");
  Scrivi(Campo<QLineEdit>(w, "oraFine"), "1030");
  // Index 2 is the weekly choice, which the test confirms further down by reading the saved rule
  // back.
  Campo<QComboBox>(w, "ripetizione")->setCurrentIndex(2);
  // Checked before the date is set, because setting it from code would also work on a disabled
  // field and hide the fault.
  ASSERT_TRUE(Campo<OCampoData>(w, "finoAl")->isEnabled());
  Campo<OCampoData>(w, "finoAl")->ImpostaData(QDate(2026, 3, 31));
  // The model's default reminder is there; two more.
  const size_t prima = w->MinutiAvvisi().size();
  QTest::mouseClick(Campo<QPushButton>(w, "aggiungiPromemoria"), Qt::LeftButton);
  QTest::mouseClick(Campo<QPushButton>(w, "aggiungiPromemoria"), Qt::LeftButton);
  ASSERT_EQ(w->MinutiAvvisi().size(), prima + 2);
  // The last sound box belongs to the last reminder row, so the lead expected to carry the sound
  // is the last one in MinutiAvvisi.
  w->findChildren<QCheckBox*>("suono").back()->setChecked(true);
  // Copied now, since the window is gone after the save.
  const auto minuti = w->MinutiAvvisi();
  // Ctrl+Return is sent to an ordinary text field, which shows that the shortcut saves from inside
  // the form and not just from the button.
  QTest::keyClick(Campo<QLineEdit>(w, "luogo"), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(prova::Finche([] { return prova::Editor() == nullptr; }, 5000));

  // The range runs well past the chosen end. Without that end the weekly rule would give eight
  // Tuesdays up to 28 April, so four proves that it was stored, and that 31 March itself is
  // included.
  const auto occ = b.Tra(L(2026, 3, 1), L(2026, 4, 30));
  ASSERT_EQ(occ.size(), 4u);  // 10, 17, 24, 31 March
  EXPECT_EQ(occ[0].Titolo, "Corso <b>di</b> nuoto");
  EXPECT_EQ(occ[0].Inizio, L(2026, 3, 10, 9, 30));
  EXPECT_EQ(occ[0].Fine, L(2026, 3, 10, 10, 30));
  EXPECT_EQ(occ[3].Inizio, L(2026, 3, 31, 9, 30));
  // No occurrence is given, so the series as a whole is read back for editing.
  auto m = b.cal.PerModifica(id, occ[0].Uid, std::nullopt);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Ripetizione, VelRipetizione::OgniSettimana);
  std::vector<int> salvati;
  for (const auto& a : m->Avvisi) {
    salvati.push_back(a.Minuti);
    // The sound must be on for the one reminder that was ticked and off for the others.
    EXPECT_EQ(a.Suono, a.Minuti == minuti.back()) << a.Minuti;
  }
  // The saved leads are sorted but the window's are not, so the comparison also requires
  // MinutiAvvisi to return them in ascending order.
  std::sort(salvati.begin(), salvati.end());
  EXPECT_EQ(salvati, minuti);
}

TEST(EventoWindow, ControlliDelModulo) {
  Banco b;
  const std::string id = b.id;
  auto* w = b.Apri([id](VelCalendario& c) { return c.Nuovo(id, L(2026, 3, 10, 9), std::nullopt, false); });
  ASSERT_TRUE(w);
  // Start time, end time and the message expected. The bad time sits once in the end field and
  // otherwise in the start field, and the last pair is valid text in the wrong order by one
  // minute.
  struct {
    const char *da, *a;
    const char* errore;
  } casi[] = {
      {"24:00", "10:00", "Data o ora non valida (es. 9:30)."},
      {"9:00", "9:75", "Data o ora non valida (es. 9:30)."},
      {"abc", "10:00", "Data o ora non valida (es. 9:30)."},
      {"10:00", "9:59", "La fine è prima dell'inizio."},
  };
  // One window serves all the cases, so a refused save must leave it open and usable, and each new
  // message must replace the one before.
  for (const auto& c : casi) {
    Scrivi(Campo<QLineEdit>(w, "oraInizio"), c.da);
    Scrivi(Campo<QLineEdit>(w, "oraFine"), c.a);
    w->Salva();
    EXPECT_TRUE(w->Errore()->isVisible()) << c.da;
    EXPECT_EQ(w->Errore()->text().toStdString(), c.errore) << c.da;
    EXPECT_EQ(Campo<QLineEdit>(w, "oraFine")->text().toStdString(), c.a);  // what was typed stays
  }
  // A start date cleared is no date.
  Campo<OCampoData>(w, "dataInizio")->ImpostaData(std::nullopt);
  // The last case left 9:59 as the end, so with 9:00 as the start both times are valid and in
  // order. The missing date is then the one reason left for Raccogli to fail.
  Scrivi(Campo<QLineEdit>(w, "oraInizio"), "9:00");
  EXPECT_FALSE(w->Raccogli());
  // Moving the start date carries the end; after a cleared start, choosing again leaves it.
  Campo<OCampoData>(w, "dataInizio")->ImpostaData(QDate(2026, 3, 10));
  // Set by hand because choosing a start after a cleared one does not move the end. With both on
  // the 10th, moving the start to the 12th must bring the end to the 12th.
  Campo<OCampoData>(w, "dataFine")->ImpostaData(QDate(2026, 3, 10));
  Campo<OCampoData>(w, "dataInizio")->ImpostaData(QDate(2026, 3, 12));
  EXPECT_EQ(Campo<OCampoData>(w, "dataFine")->Data(), QDate(2026, 3, 12));
  // An end equal to the start saves.
  Scrivi(Campo<QLineEdit>(w, "oraFine"), "9:00");
  // Start and end are now both 9:00 on the 12th. A zero-length event is accepted, whereas 10:00 to
  // 9:59 was refused above.
  EXPECT_TRUE(w->Raccogli());
  EXPECT_EQ(w->Modello().Inizio, w->Modello().Fine);
  EXPECT_TRUE(b.Tra(L(2026, 3, 1), L(2026, 4, 1)).empty());  // collecting writes nothing
}

TEST(EventoWindow, UnaOccorrenzaConLAmbito) {
  Banco b;
  // Weekly from Monday 2 March 2026 with no end, so March holds five occurrences: 2, 9, 16, 23 and
  // 30. The counts below rest on that.
  Serie(b.cal, b.id,
        "BEGIN:VEVENT\r\nUID:s@x\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Riunione\r\nDTSTART:20260302T100000\r\n"
        "DTEND:20260302T110000\r\nRRULE:FREQ=WEEKLY\r\nEND:VEVENT\r\n");
  const std::string id = b.id;
  // One occurrence is addressed by the series' UID plus its own start, here the third one, on 16
  // March at 10:00.
  auto apri = [&] { return b.Apri([id](VelCalendario& c) { return c.PerModifica(id, "s@x", L(2026, 3, 16, 10)); }); };
  auto* w = apri();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->windowTitle().toStdString(), "Riunione · Velmaris");
  EXPECT_TRUE(prova::Bottone(w, "Elimina"));
  Scrivi(Campo<QLineEdit>(w, "titolo"), "Riunione lunga");
  // The question cancelled: nothing saved, the window stays.
  QTest::mouseClick(prova::Bottone(w, "Salva"), Qt::LeftButton);
  ASSERT_TRUE(prova::RispondiDomanda("Annulla"));
  // Nothing is expected to happen, so there is no condition to wait for. The pause gives a
  // mistaken save or close the time to show itself.
  QTest::qWait(100);
  EXPECT_EQ(prova::Editor(), w);
  for (const auto& o : b.Tra(L(2026, 3, 1), L(2026, 4, 1))) EXPECT_EQ(o.Titolo, "Riunione");
  // This and the following ones.
  QTest::mouseClick(prova::Bottone(w, "Salva"), Qt::LeftButton);
  // The split falls at the opened occurrence: 2 and 9 March keep the old title, while 16, 23 and
  // 30 March take the new one.
  ASSERT_TRUE(prova::RispondiDomanda("Questa e le successive"));
  ASSERT_TRUE(prova::Finche([] { return prova::Editor() == nullptr; }, 5000));
  std::vector<std::string> titoli;
  for (const auto& o : b.Tra(L(2026, 3, 1), L(2026, 4, 1))) titoli.push_back(o.Titolo);
  EXPECT_EQ(titoli,
            (std::vector<std::string>{"Riunione", "Riunione", "Riunione lunga", "Riunione lunga", "Riunione lunga"}));

  // Deleting one occurrence asks the scope too; "Solo questa" removes that one.
  w = b.Apri([id](VelCalendario& c) { return c.PerModifica(id, "s@x", L(2026, 3, 2, 10)); });
  // The part before the split still answers to the UID s@x, so its first occurrence can be opened
  // in the same way.
  ASSERT_TRUE(w);
  QTest::mouseClick(prova::Bottone(w, "Elimina"), Qt::LeftButton);
  ASSERT_TRUE(prova::RispondiDomanda("Solo questa"));
  ASSERT_TRUE(prova::Finche([] { return prova::Editor() == nullptr; }, 5000));
  // Five occurrences less the one of 2 March. The change of title made before must not have added
  // or lost any.
  EXPECT_EQ(b.Tra(L(2026, 3, 1), L(2026, 4, 1)).size(), 4u);
}

TEST(EventoWindow, SolaLetturaColoriEdEliminazione) {
  Banco b;
  // A subscribed calendar is the read-only case: events can be put there by the test but not
  // changed from the window.
  const std::string festivi =
      b.cal.Store.CreaCalendario("Festivi", "#000000", OCalTipo::Abbonamento, "https://x/f.ics").Id;
  Serie(b.cal, festivi,
        "BEGIN:VEVENT\r\nUID:f@x\r\nSUMMARY:Pasquetta\r\nDTSTART;VALUE=DATE:20260303\r\nDTEND;VALUE=DATE:20260305\r\n"
        "END:VEVENT\r\n");
  auto* w = b.Apri([festivi](VelCalendario& c) { return c.PerModifica(festivi, "f@x", std::nullopt); });
  ASSERT_TRUE(w);
  EXPECT_FALSE(prova::Bottone(w, "Salva"));
  EXPECT_FALSE(prova::Bottone(w, "Elimina"));
  EXPECT_FALSE(Campo<QLineEdit>(w, "titolo")->isEnabled());
  EXPECT_FALSE(Campo<QComboBox>(w, "calendario")->isEnabled());
  // All day from 3 March to the start of 5 March: the pickers show 3 and 4, the times are hidden.
  EXPECT_EQ(Campo<OCampoData>(w, "dataInizio")->Data(), QDate(2026, 3, 3));
  EXPECT_EQ(Campo<OCampoData>(w, "dataFine")->Data(), QDate(2026, 3, 4));
  EXPECT_FALSE(Campo<QLineEdit>(w, "oraInizio")->isVisible());
  // The save shortcut must do nothing here, even though there is no button to disable. The short
  // wait lets a wrong close come through before the check.
  QTest::keyClick(w, Qt::Key_Return, Qt::ControlModifier);
  QTest::qWait(50);
  EXPECT_EQ(prova::Editor(), w);
  QTest::keyClick(w, Qt::Key_Escape);
  ASSERT_TRUE(prova::Finche([] { return prova::Editor() == nullptr; }, 5000));

  // Colours: a lower-case palette colour is that swatch; another one gets its own.
  const std::string id = b.id;
  // The palette has eight swatches. A colour that matches one without regard to case adds none,
  // while #123456 is not among them and makes nine.
  for (auto [colore, campioni] : {std::pair{"#e5484d", 8}, std::pair{"#123456", 9}}) {
    const std::string c = colore;
    w = b.Apri([id, c](VelCalendario& cal) {
      auto m = cal.Nuovo(id, L(2026, 3, 10, 9), std::nullopt, false);
      // The colour is set in the model before the window is built, as it would be for an event
      // that already carries one.
      m.Colore = c;
      return m;
    });
    ASSERT_TRUE(w);
    auto lista = w->findChildren<QPushButton*>("campione");
    ASSERT_EQ(int(lista.size()), campioni) << c;
    int scelti = 0;
    for (auto* s : lista)
      if (s->isChecked()) {
        ++scelti;
        EXPECT_EQ(s->toolTip().toLower().toStdString(), c);
      }
    EXPECT_EQ(scelti, 1) << c;
    // Going back to the calendar's colour leaves the event with none of its own, so ColoreCorrente
    // is empty and not a copy of the calendar's.
    QTest::mouseClick(w->findChild<QPushButton*>("comeIlCalendario"), Qt::LeftButton);
    EXPECT_FALSE(w->ColoreCorrente());
    // Escape drops the changed colour without a question. The wait matters too: the next round
    // would otherwise pick up this window as its own.
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(prova::Finche([] { return prova::Editor() == nullptr; }, 5000));
  }

  // A single event: deleting asks with its title.
  Serie(b.cal, id,
        "BEGIN:VEVENT\r\nUID:u@x\r\nSUMMARY:Dentista\r\nDTSTART:20260310T090000\r\nDTEND:20260310T100000\r\nEND:"
        "VEVENT\r\n");
  w = b.Apri([id](VelCalendario& c) { return c.PerModifica(id, "u@x", std::nullopt); });
  ASSERT_TRUE(w);
  QTest::mouseClick(prova::Bottone(w, "Elimina"), Qt::LeftButton);
  // The question is awaited separately so that its text can be read before it is answered.
  ASSERT_TRUE(prova::Finche([] { return prova::Domanda() != nullptr; }, 5000));
  EXPECT_NE(prova::Testi(prova::Domanda()).find("Eliminare l'evento «Dentista»?"), std::string::npos);
  ASSERT_TRUE(prova::RispondiDomanda("Elimina"));
  ASSERT_TRUE(prova::Finche([] { return prova::Editor() == nullptr; }, 5000));
  EXPECT_TRUE(b.Tra(L(2026, 3, 10), L(2026, 3, 11)).empty());
}

TEST(EventoWindow, EventoSparitoENessunCalendarioScrivibile) {
  Banco b;
  // The continuation writes these through references, so the test waits for finita before they go
  // out of scope.
  bool finita = false, fallita = false;
  // An empty model is how the callback reports that the event is no longer there.
  EventoWindow::ApriAsync(&b.proprietario, b.cal, b.worker, [](VelCalendario&) {
    return std::optional<VelEventoModifica>();
  }).Poi(VelPostaUi::Dispatcher(), [&](VelTask<void> t) {
    // Runs on the interface's dispatcher, the same thread as the test, so the two flags need no
    // lock.
    finita = true;
    fallita = t.Errore() != nullptr;
  });
  ASSERT_TRUE(prova::Finche([] { return prova::Domanda() != nullptr; }, 5000));
  EXPECT_NE(prova::Testi(prova::Domanda()).find("L'evento non c'è più."), std::string::npos);
  EXPECT_FALSE(prova::Editor());
  // The message is still open at this point, so the task ends without waiting for it to be
  // dismissed, and it ends with an error.
  ASSERT_TRUE(prova::Finche([&] { return finita; }, 5000));
  EXPECT_TRUE(fallita);
  prova::Domanda()->close();

  // Only a read-only calendar: saving says so and writes nothing.
  const std::string festivi =
      b.cal.Store.CreaCalendario("Festivi", "#000000", OCalTipo::Abbonamento, "https://x/f.ics").Id;
  // Opening a new event on a read-only calendar is allowed; the refusal comes when saving.
  auto* w = b.Apri([festivi](VelCalendario& c) { return c.Nuovo(festivi, L(2026, 3, 10, 9), std::nullopt, false); });
  ASSERT_TRUE(w);
  // Offered: the writable one and the event's own; choose the read-only one.
  auto* elenco = Campo<QComboBox>(w, "calendario");
  ASSERT_EQ(elenco->count(), 2);
  elenco->setCurrentIndex(elenco->findText("Festivi"));
  w->Salva();
  EXPECT_EQ(w->Errore()->text().toStdString(), "Nessun calendario in cui scrivere: l'evento non è stato salvato.");
  QTest::qWait(50);
  EXPECT_TRUE(b.Tra(L(2026, 3, 10), L(2026, 3, 11)).empty());
}

}  // namespace
}  // namespace vel::ui
