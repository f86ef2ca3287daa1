// The task view on the real calendar service over a temporary root, driven like a person: rows and
// card, quick add, the filter, done and deleted tasks, coalesced reloads, kept priorities and a task
// file that cannot be written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <filesystem>

#include "core/OAtomicFile.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "core/tests/TestUtil.h"
#include "ui/kit/OCampoData.h"
#include "ui/views/AttivitaVista.h"
#include "ui/views/RigaDelegato.h"
#include "ui/windows/CollegaAttivitaWindow.h"

using namespace vel;
using namespace vel::ui;

namespace {

// Taken from the date alone, so due dates counted from it in days carry no time of day.
ODataOra Oggi() { return {ODataOra::Adesso().Data().Ticks, ODataOraTipo::Locale}; }

// giorni counts from today: -1 is yesterday, and leaving it out gives a task without a due date.
VelAttivita Compito(const std::string& titolo, int32_t priorita = 0, std::optional<int> giorni = std::nullopt,
                    bool fatta = false) {
  VelAttivita t;
  t.Titolo = titolo;
  t.Elenco = "locale";
  t.Priorita = priorita;
  if (giorni) t.Scadenza = Oggi().Aggiungi(ODurata::Giorni(*giorni));
  t.Fatta = fatta;
  return t;
}

// Holds what a test needs around one view. The calendar is optional so that a test can fill it, or
// write its file, before Apri builds the view.
struct Banco {
  test::CartellaTemporanea tmp;
  std::optional<VelCalendario> cal;
  VelWorker worker{2};
  std::unique_ptr<AttivitaVista> vista;
  std::atomic<int> cambi{0};
  void Apri() {
    if (!cal) cal.emplace(tmp.Percorso());
    // Registered after any seeding, so cambi counts only the changes made from here on.
    cal->Cambiato([this] { ++cambi; });
    vista = std::make_unique<AttivitaVista>(*cal, worker);
    vista->resize(1100, 700);
    vista->show();
    EXPECT_TRUE(Quieta());
  }
  // The view holds the calendar and the worker, so it goes first; the calendar follows with the
  // other members.
  ~Banco() {
    vista.reset();
    worker.Dispose();
  }
  // Waits for the view to be idle, pauses, and waits again; false when either wait passes 20
  // seconds. Tests assert it before they read rows, which may otherwise still be the old ones.
  bool Quieta() {
    if (!QTest::qWaitFor([&] { return !vista->Occupata(); }, 20000)) return false;
    // A change notice posted by the last write may still be on its way.
    QTest::qWait(50);
    return QTest::qWaitFor([&] { return !vista->Occupata(); }, 20000);
  }
  QListWidget* Compiti() { return vista->findChild<QListWidget*>("attivita"); }
  // Titles as a person sees them, without the invisible isolate characters around them, and
  // sorted, so comparisons do not depend on the order of the rows.
  std::vector<std::string> Titoli() {
    std::vector<std::string> r;
    for (int i = 0; i < Compiti()->count(); ++i)
      r.push_back(Compiti()->item(i)->text().remove(QChar(0x2068)).remove(QChar(0x2069)).toStdString());
    std::sort(r.begin(), r.end());
    return r;
  }
  // Matches part of the text, because rows carry marks besides the title. Tests look the row up
  // again after each step and do not keep the pointer across a reload.
  QListWidgetItem* RigaDi(const std::string& titolo) {
    for (int i = 0; i < Compiti()->count(); ++i)
      if (Compiti()->item(i)->text().toStdString().find(titolo) != std::string::npos) return Compiti()->item(i);
    return nullptr;
  }
  void Scegli(const std::string& titolo) { Compiti()->setCurrentItem(RigaDi(titolo)); }
  // Asks the calendar and not the view, so it shows what was really stored. It returns a copy; the
  // title must match exactly.
  std::optional<VelAttivita> Salvata(const std::string& titolo) {
    for (auto& t : cal->Attivita())
      if (t.Titolo == titolo) return t;
    return std::nullopt;
  }
};

TEST(AttivitaVista, PrioritaEScadenze) {
  struct {
    int32_t valore;
    int indice;
  } priorita[] = {{0, 0}, {1, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 3}, {9, 3}, {10, 0}, {-2, 0}};
  // 1 to 4 share one entry, 5 has its own, 6 to 9 share another, and 0 or a value out of range
  // means no priority.
  for (const auto& c : priorita) EXPECT_EQ(AttivitaVista::IndicePriorita(c.valore), c.indice) << c.valore;
  // The way back gives one value per entry, so it loses detail: 3 shows as entry 1, which stores
  // 1. Hence the later check that an unrelated edit leaves a 3 alone.
  for (auto [indice, valore] : {std::pair{0, 0}, {1, 1}, {2, 5}, {3, 9}, {-1, 0}, {4, 0}})
    EXPECT_EQ(AttivitaVista::ValorePriorita(indice), valore) << indice;
  // A fixed Tuesday at 15:00. The due dates have no time, so the first check also shows that a
  // task due today is not treated as past in the afternoon.
  const ODataOra oggi = *ODataOra::Da(2026, 3, 10, 15, 0, 0, 0, ODataOraTipo::Locale);
  EXPECT_EQ(AttivitaVista::TestoScadenza(oggi.Data(), oggi), OTranslate::T("Oggi", "Oggi"));
  EXPECT_EQ(AttivitaVista::TestoScadenza(oggi.Data().Aggiungi(ODurata::Giorni(1)), oggi), "domani");
  EXPECT_EQ(AttivitaVista::TestoScadenza(oggi.Data().Aggiungi(ODurata::Giorni(-1)), oggi), "lun 9 mar");
}

TEST(AttivitaVista, RigheESchedaLikeAPerson) {
  Banco b;
  b.cal.emplace(b.tmp.Percorso());
  b.cal->SalvaAttivita(Compito("Tre", 3));
  b.cal->SalvaAttivita(Compito("Cinque", 5));
  b.cal->SalvaAttivita(Compito("Ieri", 0, -1));
  b.cal->SalvaAttivita(Compito("Fatta ieri", 0, -1, true));
  auto mail = Compito("<b>Dalla mail</b>");
  mail.Mail = "<m1@x>";
  mail.MailOggetto = "Fattura & co";
  b.cal->SalvaAttivita(mail);
  b.Apri();
  // Five tasks are saved and one of them is done: the count covers the open ones.
  EXPECT_EQ(b.vista->findChild<QListWidget*>("elenchi")->item(0)->text().toStdString(),
            OTranslate::T("AttivitaLocali", "Attività") + "  (4)");
  // In byte order the priority mark sorts after the plain letters, so "Tre" comes last.
  EXPECT_EQ(b.Titoli(), (std::vector<std::string>{"<b>Dalla mail</b>  ✉", "Cinque", "Ieri", "❗ Tre"}));
  EXPECT_TRUE(b.RigaDi("Ieri")->data(RigaDelegato::kScaduta).toBool());
  // No due date means no data at all, not an empty string.
  EXPECT_EQ(b.RigaDi("Tre")->data(RigaDelegato::kScadenza), QVariant());

  // Done ones on request: struck through, the past date no longer red.
  b.vista->findChild<QCheckBox*>("mostraFatte")->click();
  ASSERT_TRUE(b.Quieta());
  ASSERT_TRUE(b.RigaDi("Fatta ieri"));
  EXPECT_TRUE(b.RigaDi("Fatta ieri")->font().strikeOut());
  EXPECT_EQ(b.RigaDi("Fatta ieri")->checkState(), Qt::Checked);
  EXPECT_FALSE(b.RigaDi("Fatta ieri")->data(RigaDelegato::kScaduta).toBool());
  EXPECT_EQ(b.RigaDi("Fatta ieri")->data(RigaDelegato::kScadenza).toString().toStdString(),
            AttivitaVista::TestoScadenza(Oggi().Aggiungi(ODurata::Giorni(-1)), Oggi()));

  // Priority 3 shows its class and survives a notes edit.
  b.Scegli("Tre");
  auto* priorita = b.vista->findChild<QComboBox*>("priorita");
  EXPECT_EQ(priorita->currentText().toStdString(), "Alta");
  auto* note = b.vista->findChild<QPlainTextEdit*>("note");
  note->setFocus();
  QTest::keyClicks(note, "a mano");
  // Leaving the field is the step after which the notes are expected in the calendar.
  b.vista->findChild<QLineEdit*>("titoloAttivita")->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.Salvata("Tre")->Note == "a mano"; }, 5000));
  // "Alta" by itself would store 1; a 3 here proves that saving the notes did not write the
  // entry's value back.
  EXPECT_EQ(b.Salvata("Tre")->Priorita, 3);
  ASSERT_TRUE(b.Quieta());
  // The selection is held by Uid and outlives the reload that followed the save.
  EXPECT_EQ(b.vista->Selezionata(), b.Salvata("Tre")->Uid);
  // Choosing another entry stores its value.
  priorita->setCurrentIndex(3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.Salvata("Tre")->Priorita == 9; }, 5000));
  ASSERT_TRUE(b.Quieta());
  // The mark for high priority is gone. The isolates that remain keep a title's writing direction
  // from affecting the text around it.
  EXPECT_EQ(b.RigaDi("Tre")->text().toStdString(), "\u2068Tre\u2069");

  b.Scegli("Cinque");
  EXPECT_EQ(priorita->currentText().toStdString(), "Media");
  // An emptied title keeps the old one.
  auto* titolo = b.vista->findChild<QLineEdit*>("titoloAttivita");
  titolo->setFocus();
  titolo->selectAll();
  QTest::keyClick(titolo, Qt::Key_Delete);
  note->setFocus();
  ASSERT_TRUE(b.Quieta());
  // Still found under its old title, so the empty one was not stored.
  EXPECT_TRUE(b.Salvata("Cinque"));

  // The mail button: outside text as text, "&" doubled, the Message-ID handed over.
  std::string aperta;
  b.vista->ApriMail = [&](const std::string& id) { aperta = id; };
  b.Scegli("Dalla mail");
  auto* apri = b.vista->findChild<QPushButton*>("apriMail");
  ASSERT_TRUE(apri->isVisible());
  // A single "&" in a button's text would be taken as a shortcut mark and not shown.
  EXPECT_NE(apri->text().toStdString().find("Fattura && co"), std::string::npos);
  QTest::mouseClick(apri, Qt::LeftButton);
  EXPECT_EQ(aperta, "<m1@x>");
  EXPECT_EQ(b.vista->findChild<QLineEdit*>("titoloAttivita")->text().toStdString(), "<b>Dalla mail</b>");

  // Done from the row's check box; deleted from the card.
  b.vista->findChild<QCheckBox*>("mostraFatte")->click();
  ASSERT_TRUE(b.Quieta());
  // The check box of a row, from the keyboard.
  b.Scegli("Ieri");
  b.Compiti()->setFocus();
  QTest::keyClick(b.Compiti(), Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.Salvata("Ieri")->Fatta; }, 5000));
  ASSERT_TRUE(b.Quieta());
  // The row is gone because it is done and done ones are hidden; the task itself is still stored,
  // now with the time it was completed.
  EXPECT_FALSE(b.RigaDi("Ieri"));
  EXPECT_TRUE(b.Salvata("Ieri")->FattaIl);
  b.Scegli("Cinque");
  QTest::mouseClick(b.vista->findChild<QPushButton*>("elimina"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !b.Salvata("Cinque"); }, 5000));
  ASSERT_TRUE(b.Quieta());
  EXPECT_FALSE(b.vista->Selezionata());
  // Of the five, two are done and hidden and one is deleted, which leaves "Tre" and the one from
  // the mail.
  EXPECT_EQ(b.Titoli().size(), 2u);
}

TEST(AttivitaVista, AggiuntaFiltroERicariche) {
  Banco b;
  b.Apri();
  auto* nuova = b.vista->findChild<QLineEdit*>("nuovaAttivita");
  // Blanks only: nothing added, the key taken.
  QTest::keyClicks(nuova, "   ");
  QTest::keyClick(nuova, Qt::Key_Return);
  ASSERT_TRUE(b.Quieta());
  EXPECT_TRUE(b.cal->Attivita().empty());
  // No change notice either: the blank title was not saved at all, not merely left out of the
  // list.
  EXPECT_EQ(b.cambi.load(), 0);
  nuova->clear();
  QTest::keyClicks(nuova, "  Comprare il pane  ");
  QTest::keyClick(nuova, Qt::Key_Return);
  // The field empties at once, before the save has been waited for.
  EXPECT_TRUE(nuova->text().isEmpty());
  // Found by its exact title, so the blanks typed around it were trimmed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.Salvata("Comprare il pane").has_value(); }, 5000));
  ASSERT_TRUE(b.Quieta());
  EXPECT_EQ(b.Salvata("Comprare il pane")->Elenco, "locale");
  EXPECT_EQ(b.vista->Selezionata(), b.Salvata("Comprare il pane")->Uid);
  EXPECT_EQ(b.vista->findChild<QLineEdit*>("titoloAttivita")->text().toStdString(), "Comprare il pane");

  // Three saves in a burst: one reload.
  const uint32_t prima = b.vista->Disegni();
  for (const char* t : {"Latte", "Uova", "Burro"}) b.cal->SalvaAttivita(Compito(t));
  ASSERT_TRUE(b.Quieta());
  // Time for a second, late reload to show itself; without it the count below could pass too
  // early.
  QTest::qWait(300);
  EXPECT_EQ(b.vista->Disegni(), prima + 1);
  EXPECT_EQ(b.Titoli().size(), 4u);

  // The filter: title or notes, any case; the selection kept.
  auto burro = *b.Salvata("Burro");
  burro.Note = "per il PANE";
  b.cal->SalvaAttivita(burro);
  b.vista->Filtro = "pane";
  b.vista->Aggiorna();
  ASSERT_TRUE(b.Quieta());
  // One matches by its title and the other only by its notes, which are in capitals.
  EXPECT_EQ(b.Titoli(), (std::vector<std::string>{"Burro", "Comprare il pane"}));
  EXPECT_EQ(b.vista->Selezionata(), b.Salvata("Comprare il pane")->Uid);
  b.vista->Filtro = "";
  b.vista->Aggiorna();
  ASSERT_TRUE(b.Quieta());
  EXPECT_EQ(b.Titoli().size(), 4u);

  // A due date, then "Senza scadenza": one save for the clearing.
  b.Scegli("Latte");
  b.vista->findChild<OCampoData*>("scadenza")->ImpostaData(QDate(2026, 5, 4));
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.Salvata("Latte")->Scadenza.has_value(); }, 5000));
  ASSERT_TRUE(b.Quieta());
  // Taken once the view is quiet, so the difference below counts the clearing alone and not the
  // save of the date.
  const int cambi = b.cambi.load();
  QTest::mouseClick(b.vista->findChild<QPushButton*>("senzaScadenza"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !b.Salvata("Latte")->Scadenza.has_value(); }, 5000));
  ASSERT_TRUE(b.Quieta());
  EXPECT_EQ(b.cambi.load(), cambi + 1);
}

TEST(AttivitaVista, FileNonScrivibile) {
  Banco b;
  // A folder where the task file should be: it can be neither read nor replaced.
  std::filesystem::create_directories(std::filesystem::path(b.tmp.Percorso()) / "attivita.json" / "x");
  b.Apri();
  auto* nuova = b.vista->findChild<QLineEdit*>("nuovaAttivita");
  QTest::keyClicks(nuova, "Non va");
  QTest::keyClick(nuova, Qt::Key_Return);
  // The save fails away from the key press, so the notice is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !b.vista->Avviso().empty(); }, 5000));
  EXPECT_NE(b.vista->Avviso().find("Modifica non salvata"), std::string::npos) << b.vista->Avviso();
  ASSERT_TRUE(b.Quieta());
  // The view works on: the filter and the lists still answer.
  b.vista->Filtro = "zzz";
  b.vista->Aggiorna();
  ASSERT_TRUE(b.Quieta());
  EXPECT_TRUE(b.Titoli().empty());
  // The local list is still offered although its file could not be read.
  EXPECT_EQ(b.vista->findChild<QListWidget*>("elenchi")->count(), 1);
}

TEST(AttivitaVista, CollegaUnElenco) {
  test::CartellaTemporanea tmp;
  VelCalendario cal(tmp.Percorso());
  VelWorker worker(2);
  {
    // Here the view sits inside a window, unlike in Banco, so the dialog's parent can be checked.
    // The block destroys the window, and the view with it, before the worker is disposed.
    QWidget finestra;
    auto* vista = new AttivitaVista(cal, worker, &finestra);
    finestra.resize(1100, 700);
    vista->resize(1100, 700);
    finestra.show();
    QTest::mouseClick(vista->findChild<QPushButton*>("collegaElenco"), Qt::LeftButton);
    CollegaAttivitaWindow* w = nullptr;
    // The dialog has a parent but is still a window of its own, so it is looked for among the
    // top-level widgets.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (auto* x : QApplication::topLevelWidgets())
            if (auto* c = dynamic_cast<CollegaAttivitaWindow*>(x); c && c->isVisible()) w = c;
          return w != nullptr;
        },
        5000));
    EXPECT_EQ(w->parentWidget(), &finestra);
    EXPECT_TRUE(w->isModal());
    w->close();
  }
  worker.Dispose();
}

TEST(AttivitaVista, DiecimilaAttivita) {
  Banco b;
  VelDatiAttivita d;
  VelElencoAttivita locale;
  locale.Id = "locale";
  locale.Nome = "Attività";
  d.Elenchi->push_back(locale);
  // The first title is 10,000 characters long; the others begin with a right-to-left override and
  // contain markup. Priorities run from 0 to 9, and every third task is due between 200 days ago
  // and 199 days ahead.
  for (int i = 0; i < 10000; ++i) {
    auto t = Compito(i == 0 ? std::string(10000, 'x') : "\u202E" + std::to_string(i) + " <i>x</i>", i % 10,
                     i % 3 == 0 ? std::optional<int>(i % 400 - 200) : std::nullopt);
    d.Attivita->push_back(t);
  }
  // Written straight to the file, before Apri creates the calendar that reads it, which avoids ten
  // thousand separate saves.
  OAtomicFile::ScriviTesto(std::filesystem::path(b.tmp.Percorso()) / "attivita.json", VelJson::Scrivi(d), false);
  b.Apri();
  EXPECT_EQ(b.Compiti()->count(), 10000);
  EXPECT_EQ(b.vista->findChild<QListWidget*>("elenchi")->item(0)->text().toStdString(), "Attività  (10000)");
  // Opening and showing the tasks must not write anything back.
  EXPECT_EQ(b.cambi.load(), 0);
}

}  // namespace
