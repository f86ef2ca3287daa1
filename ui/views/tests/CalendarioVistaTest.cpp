// The calendar view: its date arithmetic as tables, and the real widget over a real calendar service
// on a temporary root: chips in the right columns and cells, the generation rule, the search.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextCharFormat>
#include <atomic>
#include <chrono>
#include <thread>

#include "calendar/ical/OICal.h"
#include "core/OFusoOrario.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/tests/TestUtil.h"
#include "ui/views/CalendarioVista.h"
#include "ui/views/PannelloGiorno.h"

using namespace vel;
using namespace vel::ui;

namespace {

// Builds a local wall-clock time. The result of Da is dereferenced without a check, so the
// arguments must form a real date.
ODataOra L(int a, int m, int g, int h = 0, int mi = 0) {
  return *ODataOra::Da(a, m, g, h, mi, 0, 0, ODataOraTipo::Locale);
}

TEST(CalendarioVista, IntervalliENavigazione) {
  using V = VelVistaCalendario;
  // The end is exclusive: a day runs from the 15th to the 16th. A month is a grid of six whole
  // weeks, 23 February plus 42 days being 6 April. The agenda covers 60 days from the date itself,
  // and an enum value with no name, such as 7, is handled like the agenda.
  struct {
    V vista;
    ODataOra data;
    ODataOra da, a;
  } intervalli[] = {
      {V::Giorno, L(2026, 3, 15, 14, 5), L(2026, 3, 15), L(2026, 3, 16)},
      {V::Settimana, L(2026, 3, 15), L(2026, 3, 9), L(2026, 3, 16)},  // a Sunday: the Monday before
      {V::Settimana, L(2026, 3, 9), L(2026, 3, 9), L(2026, 3, 16)},
      {V::Mese, L(2026, 3, 20), L(2026, 2, 23), L(2026, 4, 6)},  // 1 March is a Sunday
      {V::Agenda, L(2026, 3, 20), L(2026, 3, 20), L(2026, 5, 19)},
      {V(7), L(2026, 3, 20), L(2026, 3, 20), L(2026, 5, 19)},
  };
  for (const auto& c : intervalli) {
    const auto [da, a] = CalendarioVista::Intervallo(c.vista, c.data);
    EXPECT_EQ(da, c.da) << int(c.vista) << " " << c.data.Iso();
    EXPECT_EQ(a, c.a) << int(c.vista) << " " << c.data.Iso();
  }
  // A month step keeps the day number and shortens it only when the target month is too short: 31
  // January becomes 28 February, or the 29th in 2024. It does not stretch back, so 28 February
  // minus one month is 28 January. The agenda moves by 30 days, half of the 60 it shows, so
  // neighbouring pages overlap.
  struct {
    V vista;
    ODataOra data;
    int passi;
    ODataOra dopo;
  } spostamenti[] = {
      {V::Mese, L(2026, 1, 31), 1, L(2026, 2, 28)},      {V::Mese, L(2024, 1, 31), 1, L(2024, 2, 29)},
      {V::Mese, L(2026, 2, 28), -1, L(2026, 1, 28)},     {V::Agenda, L(2026, 3, 1), 1, L(2026, 3, 31)},
      {V::Settimana, L(2026, 3, 1), -2, L(2026, 2, 15)}, {V::Giorno, L(2026, 3, 1), -1, L(2026, 2, 28)},
  };
  for (const auto& c : spostamenti)
    EXPECT_EQ(CalendarioVista::Spostata(c.vista, c.data, c.passi), c.dopo) << int(c.vista) << " " << c.data.Iso();

  // Rounds up, and a time already on the half hour stays put. One second past 10:00 gives 10:30.
  // From 23:40 the answer is 24 hours, not zero, so adding it to a date reaches the following
  // midnight.
  struct {
    ODurata ora;
    ODurata attesa;
  } mezzore[] = {
      {ODurata::Minuti(14 * 60 + 5), ODurata::Minuti(14 * 60 + 30)},
      {ODurata::Minuti(14 * 60 + 30), ODurata::Minuti(14 * 60 + 30)},
      {ODurata{10 * kTicksPerOra + kTicksPerSecondo}, ODurata::Minuti(10 * 60 + 30)},
      {ODurata::Minuti(23 * 60 + 40), ODurata::Ore(24)},
      {ODurata{}, ODurata{}},
  };
  for (const auto& c : mezzore) EXPECT_EQ(CalendarioVista::ProssimaMezzOra(c.ora), c.attesa) << c.ora.Testo();

  // The stored text may be a view's exact name or its number. Case matters, so "mese" is refused,
  // and refused, empty or missing text gives the week. Here 7 falls back to the week, whereas
  // Intervallo treats V(7) as the agenda.
  struct {
    std::optional<std::string> testo;
    V vista;
  } impostazioni[] = {
      {"Mese", V::Mese},   {"2", V::Mese},   {"mese", V::Settimana}, {"", V::Settimana}, {std::nullopt, V::Settimana},
      {"7", V::Settimana}, {"0", V::Giorno}, {"Agenda", V::Agenda}};
  for (const auto& c : impostazioni)
    EXPECT_EQ(CalendarioVista::VistaDa(c.testo), c.vista) << c.testo.value_or("(nessuna)");

  // 3 % 8 is 3 and 9 % 8 is 1, so these two lines pin the fourth and the second entry. The order
  // of the palette therefore matters, not just its contents.
  EXPECT_EQ(CalendarioVista::Tavolozza()[3 % 8], std::string("#E5484D"));
  EXPECT_EQ(CalendarioVista::Tavolozza()[9 % 8], std::string("#7F77DD"));
  EXPECT_EQ(CalendarioVista::Colore("#112233", 128), QColor(0x11, 0x22, 0x33, 128));
  // A colour name that Qt itself would understand is still not accepted; it gives the fallback
  // colour.
  EXPECT_EQ(CalendarioVista::Colore("red", 255), QColor("#30C0E0"));
  EXPECT_EQ(CalendarioVista::Maiuscola("lunedì 9 marzo"), "Lunedì 9 marzo");
  // The first letter takes two bytes in UTF-8, so raising the first byte alone would not pass.
  EXPECT_EQ(CalendarioVista::Maiuscola("élan"), "Élan");
  EXPECT_EQ(CalendarioVista::Maiuscola(""), "");
}

// Wraps the events in a calendar, parses them and writes the series straight to the store.
// END:VCALENDAR is appended directly, so the body must end with its own line break.
void Serie(VelCalendario& cal, const std::string& id, const std::string& corpo) {
  auto c = OICal::Analizza("BEGIN:VCALENDAR\r\n" + corpo + "END:VCALENDAR\r\n").at(0);
  cal.Store.SalvaSerie(id, OCalendarStore::EventiConUid(c));
}

// The times carry neither a zone nor a Z, so they are floating local times and the expected
// columns do not depend on the machine's zone. The extra text must be whole lines, each ending in
// CRLF, because END:VEVENT follows it at once.
std::string Ev(const std::string& uid, const std::string& titolo, const std::string& da, const std::string& a,
               const std::string& altro = "") {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + titolo + "\r\nDTSTART:" + da + "\r\nDTEND:" + a + "\r\n" +
         altro + "END:VEVENT\r\n";
}

// The member order matters: cal is built on the path of tmp, and id is read from cal. Being
// declared first, tmp is also destroyed last, after the service that uses its folder.
struct Banco {
  test::CartellaTemporanea tmp;
  VelCalendario cal{tmp.Percorso()};
  VelWorker worker{2};
  VelSettings impostazioni;
  std::string id = cal.Calendari()[0].Id;
  std::unique_ptr<CalendarioVista> vista;
  Banco() {
    Serie(cal, id, Ev("a@x", "Riunione <b>1</b>", "20260310T090000", "20260310T100000"));
    Serie(cal, id, Ev("b@x", "Notte", "20260311T230000", "20260312T010000"));
    // The events start ten minutes apart, from 08:00 to 08:40, and each lasts an hour, so all five
    // overlap. They are also more than a month cell shows, which the "+2 altri" check needs.
    for (int k = 0; k < 5; ++k)
      Serie(cal, id,
            Ev("m" + std::to_string(k) + "@x", "Molti " + std::to_string(k), "20260313T08" + std::to_string(k) + "000",
               "20260313T09" + std::to_string(k) + "000", k == 0 ? "STATUS:TENTATIVE\r\n" : ""));
    vista = std::make_unique<CalendarioVista>(cal, worker, &impostazioni);
    vista->resize(1280, 800);
  }
  // The view holds references to the service and the worker, so it goes before the worker is
  // disposed. Leaving it to the member destructors would destroy it after Dispose.
  ~Banco() {
    vista.reset();
    worker.Dispose();
  }
  // Runs the event loop until the newest requested generation is the one drawn, or gives up after
  // five seconds with false. The change under test must already have raised the generation,
  // otherwise this returns at once on the old drawing.
  bool Attendi() {
    return QTest::qWaitFor([&] { return vista->Disegnata() == vista->Generazione(); }, 5000);
  }
  // Chip text by column day in the hour grid.
  std::map<std::string, std::vector<std::string>> Colonne() {
    // A day without chips gets no entry. Callers index the map with [], which then yields an empty
    // list, so a size of 0 means either an empty column or a day not shown.
    std::map<std::string, std::vector<std::string>> r;
    for (auto* c : vista->Contenuto()->findChildren<PannelloGiorno*>("colonna"))
      for (auto* chip : c->findChildren<QLabel*>("chip"))
        r[c->property("giorno").toString().toStdString()].push_back(chip->text().toStdString());
    return r;
  }
};

TEST(CalendarioVista, SettimanaMeseERicerca) {
  Banco b;
  b.vista->ImpostaData(L(2026, 3, 12));
  ASSERT_TRUE(b.Attendi());
  EXPECT_EQ(b.vista->Vista(), VelVistaCalendario::Settimana);
  auto colonne = b.Colonne();
  ASSERT_EQ(colonne["2026-03-10"].size(), 1u);
  // Markup stays text.
  EXPECT_NE(colonne["2026-03-10"][0].find("Riunione <b>1</b>"), std::string::npos);
  // Over midnight: in both columns.
  EXPECT_EQ(colonne["2026-03-11"].size(), 1u);
  EXPECT_EQ(colonne["2026-03-12"].size(), 1u);
  // The hour grid shows all five overlapping events; the limit of three applies to the month
  // cells.
  EXPECT_EQ(colonne["2026-03-13"].size(), 5u);
  for (auto* c : b.vista->Contenuto()->findChildren<PannelloGiorno*>("colonna"))
    if (c->property("giorno").toString() == "2026-03-10")
      for (auto* chip : c->findChildren<QLabel*>("chip")) {
        EXPECT_EQ(chip->textFormat(), Qt::PlainText);
        // Positions are minutes from the column's midnight: 09:00 is 540 and 10:00 is 600.
        EXPECT_EQ(c->VoceDi(chip)->Minuti, 9 * 60);
        EXPECT_EQ(c->VoceDi(chip)->Fine, 10 * 60);
      }

  // The number in the button's name is the view's value, 2 for the month as in the VistaDa table.
  // The choice is saved by name, a form VistaDa reads back.
  b.vista->findChild<QPushButton*>("vista2")->click();
  ASSERT_TRUE(b.Attendi());
  EXPECT_EQ(b.impostazioni.VistaCalendario(), "Mese");
  // Counts the labels found, because the checks inside the loops would pass unseen if no cell or
  // label matched.
  int altri = 0;
  for (auto* cella : b.vista->Contenuto()->findChildren<QWidget*>("cella"))
    if (cella->property("giorno").toString() == "2026-03-13") {
      EXPECT_EQ(cella->findChildren<QLabel*>("chip").size(), 3);
      for (auto* l : cella->findChildren<QLabel*>("altri")) {
        EXPECT_EQ(l->text().toStdString(), "+2 altri");
        ++altri;
      }
    }
  EXPECT_EQ(altri, 1);

  // The search ignores case: "molti" finds "Molti 0" to "Molti 4", the tentative one included. A
  // search of blanks ends the search and brings back the month with its date unchanged.
  b.vista->Cerca("molti");
  ASSERT_TRUE(b.Attendi());
  EXPECT_EQ(b.vista->TestoTitolo(), "risultati della ricerca: 5");
  b.vista->Cerca("  ");
  ASSERT_TRUE(b.Attendi());
  EXPECT_EQ(b.vista->TestoTitolo(), CalendarioVista::Titolo(VelVistaCalendario::Mese, L(2026, 3, 12)));
}

TEST(CalendarioVista, SoloLUltimaLetturaDisegna) {
  Banco b;
  b.vista->ImpostaData(L(2026, 3, 2));
  ASSERT_TRUE(b.Attendi());
  // Both are atomic because the hook runs as part of a read, which can happen off the interface
  // thread.
  std::atomic<uint32_t> lenta{0};
  std::atomic<int> letture{0};
  b.vista->PrimaDellaLettura = [&](uint32_t g) {
    ++letture;
    // The first of the two reads is slow: it ends after the second.
    if (g == lenta) std::this_thread::sleep_for(std::chrono::milliseconds(700));
  };
  // Set before the clicks, since a read may start as soon as it is requested. The first click
  // takes the next generation, so that read is the one delayed.
  lenta = b.vista->Generazione() + 1;
  uint32_t arrivate = b.vista->LettureArrivate();
  b.vista->findChild<QPushButton*>("avanti")->click();
  b.vista->findChild<QPushButton*>("avanti")->click();
  // This can end while the slow read still sleeps. LettureArrivate also counts results that are
  // thrown away, so waiting below for two arrivals ensures the late one had its chance to draw.
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.vista->Disegnata() == b.vista->Generazione(); }, 5000));
  EXPECT_EQ(b.vista->Data(), L(2026, 3, 16));
  // The slow one finishes later and draws nothing over the newer week.
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.vista->LettureArrivate() == arrivate + 2; }, 10000));
  EXPECT_EQ(letture.load(), 2);
  EXPECT_EQ(b.vista->Disegnata(), b.vista->Generazione());
  EXPECT_EQ(b.vista->TestoTitolo(), CalendarioVista::Titolo(VelVistaCalendario::Settimana, L(2026, 3, 16)));
  // The slow read was for the week of 9 March, where the 11th holds "Notte". A chip here would
  // mean the stale week had been drawn.
  EXPECT_EQ(b.Colonne()["2026-03-11"].size(), 0u);

  // A search started after a refresh wins over it.
  lenta = b.vista->Generazione() + 1;
  arrivate = b.vista->LettureArrivate();
  b.vista->Sposta(-1);
  b.vista->Cerca("riunione");
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.vista->Disegnata() == b.vista->Generazione(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.vista->LettureArrivate() == arrivate + 1; }, 10000));
  EXPECT_EQ(b.vista->TestoTitolo(), "risultati della ricerca: 1");
}

}  // namespace

namespace {

TEST(CalendarioVista, ElencoDeiCalendari) {
  Banco b;
  const std::string remoto = b.cal.Store.CreaCalendario("Squadra", "#2EBD6B", OCalTipo::CalDav, "https://dav.x/s/").Id;
  b.cal.Store.CreaCalendario("Festivi", "#000000", OCalTipo::Abbonamento, "https://mario:segreta@x/f.ics");
  b.cal.SegnaProblema(remoto, "<b>401</b> & basta");
  b.vista->ImpostaData(L(2026, 3, 12));
  ASSERT_TRUE(b.Attendi());
  // A row is reached through its check box's parent. Its name is taken from a plain-text label
  // longer than two characters, so a calendar added here needs a name of at least three.
  std::map<std::string, std::string> righe;  // name text to tooltip
  for (auto* casella : b.vista->findChildren<QCheckBox*>()) {
    QWidget* riga = casella->parentWidget();
    std::string nome;
    for (auto* l : riga->findChildren<QLabel*>())
      if (l->textFormat() == Qt::PlainText && l->text().size() > 2) nome = l->text().toStdString();
    righe[nome] = riga->toolTip().toStdString();
  }
  // The password some addresses carry is not shown; the stored address keeps it.
  EXPECT_EQ(righe["Festivi  (sola lettura)"], "Abbonamento · https://x/f.ics");
  bool conPassword = false;
  for (const auto& c : b.cal.Calendari()) conPassword |= c.Url == "https://mario:segreta@x/f.ics";
  EXPECT_TRUE(conPassword);
  struct {
    const char* indirizzo;
    const char* mostrato;
  } indirizzi[] = {
      {"https://u:p@dav.x/cal/", "https://dav.x/cal/"},
      {"webcal://u@x/f.ics?a=b@c", "webcal://x/f.ics?a=b@c"},  // an "@" past the authority stays
      {"https://a@b@c.x/", "https://c.x/"},
      {"https://x/a@b", "https://x/a@b"},
      {"u:p@x.ics", "x.ics"},
      {"", ""},
  };
  for (const auto& c : indirizzi) EXPECT_EQ(CalendarioVista::IndirizzoMostrato(c.indirizzo), c.mostrato) << c.indirizzo;
  // Qt tooltips render text that looks like rich text, so the message is escaped to appear
  // literally.
  EXPECT_EQ(righe["Squadra"], "Problema di sincronizzazione: &lt;b&gt;401&lt;/b&gt; &amp; basta");
  EXPECT_EQ(righe["Personale"], "");

  // Unchecking hides the calendar's events after the change comes back.
  for (auto* casella : b.vista->findChildren<QCheckBox*>())
    if (casella->parentWidget()->findChildren<QLabel*>().back()->text() == "Personale") casella->setChecked(false);
  // With the two calendars added, "Personale" is at index 1, not at 0 where it stood alone.
  // Another calendar in this test could shift it again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !b.cal.Calendari()[1].Visibile; }, 5000));
  // Both conditions are needed: the chip of 10 March must be gone, and the drawing must belong to
  // the latest request.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return b.Colonne()["2026-03-10"].empty() && b.vista->Disegnata() == b.vista->Generazione(); }, 5000));
}

}  // namespace

namespace {

// What the four views show as today and as the week's first day, after a redraw.
struct Oggi {
  QDate selezionata;
  std::vector<QDate> marcateNelMese;  // bold dates of the month calendar
  int primoMese = 0;                  // the month calendar's first day, Qt's count (Monday 1)
  // ISO days of the headers flagged as today, in the order day, week, month. One entry per view is
  // expected, so a missing or doubled mark changes the list.
  std::vector<std::string> oggiNelleViste;
  std::vector<int> primoNelleViste;  // weekday (Qt's count) of the first column of week and month
  bool testateVisibili = true;
};

// An unreadable date gives 0, which matches no weekday.
int GiornoQt(const std::string& iso) { return QDate::fromString(QString::fromStdString(iso), Qt::ISODate).dayOfWeek(); }

// Reads the month calendar first, then switches through three views and leaves the view on the
// month. If a redraw times out, the result comes back partly filled and the callers' comparisons
// fail on the missing entries.
Oggi Leggi(Banco& b) {
  Oggi r;
  auto* mese = b.vista->findChild<QCalendarWidget*>();
  r.selezionata = mese->selectedDate();
  r.primoMese = mese->firstDayOfWeek();
  const auto formati = mese->dateTextFormat();
  for (auto it = formati.begin(); it != formati.end(); ++it)
    if (it.value().fontWeight() == QFont::Bold) r.marcateNelMese.push_back(it.key());
  for (auto vista : {VelVistaCalendario::Giorno, VelVistaCalendario::Settimana, VelVistaCalendario::Mese}) {
    b.vista->ImpostaVista(vista);
    if (!b.Attendi()) return r;
    std::vector<std::string> giorni;
    for (auto* t : b.vista->Contenuto()->findChildren<QLabel*>("testata")) {
      // In the month the day is a property of the cell around the header; in the other views the
      // header carries it itself.
      const std::string giorno =
          (vista == VelVistaCalendario::Mese ? t->parentWidget()->property("giorno") : t->property("giorno"))
              .toString()
              .toStdString();
      giorni.push_back(giorno);
      if (t->property("oggi").toBool()) r.oggiNelleViste.push_back(giorno);
      // A header can have text and still be invisible if its colour is fully transparent, so both
      // are checked.
      if (t->text().isEmpty() || t->palette().color(QPalette::WindowText).alpha() == 0) r.testateVisibili = false;
    }
    // ISO dates sort as text in date order, so the smallest is the first column's day whatever
    // order the labels are found in. The day view is left out: its single column says nothing
    // about where a week starts.
    if (vista != VelVistaCalendario::Giorno && !giorni.empty())
      r.primoNelleViste.push_back(GiornoQt(*std::min_element(giorni.begin(), giorni.end())));
  }
  return r;
}

}  // namespace

// Today is the local date of the clock in the month calendar and the day, week and month views, on
// every weekday just before and after midnight, local and UTC, in zones either side of UTC.
TEST(CalendarioVista, OggiDallOrologioLocale) {
  Banco b;
  b.vista->show();
  for (const char* nome : {"UTC", "Europe/Rome", "America/Los_Angeles", "Pacific/Auckland"}) {
    const auto zona = OFusiOrari::Trova(nome);
    ASSERT_TRUE(zona) << nome;
    for (int giorno = 21; giorno <= 27; ++giorno) {  // Monday 21 to Sunday 27 December 2026
      const ODataOra mezzanotte = L(2026, 12, giorno);
      // The offset is looked up with local midnight as if it were UTC. That is exact here because
      // none of these zones changes its clock in late December. For Rome, one hour ahead, local
      // midnight on the 21st is then 23:00 UTC on the 20th.
      const int64_t scarto = int64_t(zona->ScartoSecondi(mezzanotte.Ticks)) * kTicksPerSecondo;
      const int64_t s = 30 * kTicksPerSecondo;
      // UTC instants: around UTC midnight, and around the zone's own midnight.
      for (int64_t utc :
           {mezzanotte.Ticks - s, mezzanotte.Ticks + s, mezzanotte.Ticks - scarto - s, mezzanotte.Ticks - scarto + s}) {
        // The expected day comes from the shifted instant, not from the loop's day. Thirty seconds
        // past UTC midnight on the 21st is 16:00:30 on the 20th in Los Angeles, but 13:00:30 on
        // the 21st in Auckland.
        const ODataOra locale{utc + int64_t(zona->ScartoSecondi(utc)) * kTicksPerSecondo, ODataOraTipo::Locale};
        const std::string atteso = locale.Iso().substr(0, 10);
        const QDate attesa(locale.Anno(), locale.Mese(), locale.Giorno());
        // Captured by value, because the view keeps calling this clock after the loop pass that
        // made it.
        b.vista->ImpostaOrologio([locale] { return locale; });
        const Oggi o = Leggi(b);
        const std::string caso = std::string(nome) + " " + locale.Iso();
        EXPECT_EQ(o.selezionata, attesa) << caso;
        // One view serves every case, so this also shows that the previous day's bold mark is
        // removed when the clock changes.
        EXPECT_EQ(o.marcateNelMese, std::vector<QDate>{attesa}) << caso;
        EXPECT_EQ(o.oggiNelleViste, (std::vector<std::string>{atteso, atteso, atteso})) << caso;
        EXPECT_TRUE(o.testateVisibili) << caso;
      }
    }
  }
}

// The month calendar, the week and the month start the week on the interface language's first day.
TEST(CalendarioVista, PrimoGiornoDellaLingua) {
  struct {
    const char* lingua;
    int primo;  // Qt's count: Monday 1 … Sunday 7
  } casi[] = {{"it", 1}, {"en", 7}, {"ar", 6}};
  for (const auto& c : casi) {
    // Set before the bench is built, so the view is created in this language.
    VelLingua::Imposta(c.lingua);
    {
      Banco b;
      b.vista->show();
      // The 27th is a Sunday: the last column in Italian and the first in English, so today's mark
      // is tried at both ends of the week.
      b.vista->ImpostaOrologio([] { return L(2026, 12, 27, 12); });
      const Oggi o = Leggi(b);
      EXPECT_EQ(o.primoMese, c.primo) << c.lingua;
      EXPECT_EQ(o.primoNelleViste, (std::vector<int>{c.primo, c.primo})) << c.lingua;
      EXPECT_EQ(o.oggiNelleViste, (std::vector<std::string>{"2026-12-27", "2026-12-27", "2026-12-27"})) << c.lingua;
    }
    // The language is global to the process. Other tests expect Italian text such as "+2 altri",
    // so it is put back.
    VelLingua::Imposta("it");
  }
}

// The cell the month calendar paints as chosen is today's, in languages whose week starts on another
// day than the calendar's own default, on opening and after "Today".
TEST(CalendarioVista, CellaScelta) {
  // Looks at the table inside Qt's month calendar, because selectedDate() can be right while
  // another cell is highlighted. Gives the day number, or -1 unless exactly one cell is selected.
  auto scelta = [](CalendarioVista& v) {
    auto* tabella = v.findChild<QCalendarWidget*>()->findChild<QTableView*>();
    const auto celle = tabella->selectionModel()->selectedIndexes();
    return celle.size() == 1 ? celle[0].data().toInt() : -1;
  };
  for (const char* lingua : {"it", "en", "ar"}) {
    VelLingua::Imposta(lingua);
    {
      Banco b;
      b.vista->show();
      ASSERT_TRUE(b.Attendi());
      const int oggi = QDate::currentDate().day();
      EXPECT_EQ(scelta(*b.vista), oggi) << lingua;
      // Nine days away is another week and another day number, so the highlighted cell must really
      // move and come back.
      b.vista->ImpostaData(ODataOra::Adesso().Aggiungi(ODurata::Giorni(9)));
      ASSERT_TRUE(b.Attendi());
      // The button is found by its translated caption, which changes with the language of each
      // pass.
      for (auto* p : b.vista->findChildren<QPushButton*>())
        if (p->text().toStdString() == OTranslate::T("Oggi", "Oggi")) QTest::mouseClick(p, Qt::LeftButton);
      ASSERT_TRUE(b.Attendi());
      EXPECT_EQ(scelta(*b.vista), oggi) << lingua;
    }
    VelLingua::Imposta("it");
  }
}

// A view left open on today moves to the new day just after midnight; one moved elsewhere stays.
TEST(CalendarioVista, OggiPassaLaMezzanotte) {
  Banco b;
  b.vista->show();
  // A tenth of a second before midnight. The clock lambda holds a reference to this value, so
  // assigning to it later moves the view's time.
  std::atomic<int64_t> adesso = L(2026, 12, 26, 23, 59).Aggiungi(ODurata::Millisecondi(59'900)).Ticks;
  b.vista->ImpostaOrologio([&adesso] { return ODataOra{adesso.load(), ODataOraTipo::Locale}; });
  ASSERT_TRUE(b.Attendi());
  auto* mese = b.vista->findChild<QCalendarWidget*>();
  EXPECT_EQ(mese->selectedDate(), QDate(2026, 12, 26));
  adesso = L(2026, 12, 27, 0, 0).Aggiungi(ODurata::Millisecondi(100)).Ticks;
  // Nothing is called on the view after the clock moves: it has to notice the new day by itself
  // within five seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return mese->selectedDate() == QDate(2026, 12, 27); }, 5000));
  ASSERT_TRUE(b.Attendi());
  const Oggi o = Leggi(b);
  EXPECT_EQ(o.marcateNelMese, std::vector<QDate>{QDate(2026, 12, 27)});
  EXPECT_EQ(o.oggiNelleViste, (std::vector<std::string>{"2026-12-27", "2026-12-27", "2026-12-27"}));

  // Elsewhere: the mark moves, the shown week does not.
  adesso = L(2026, 12, 27, 23, 59).Aggiungi(ODurata::Millisecondi(59'900)).Ticks;
  // Leggi left the view on the month, so the week is chosen again before moving away from today.
  b.vista->ImpostaVista(VelVistaCalendario::Settimana);
  b.vista->ImpostaData(L(2026, 12, 10));
  ASSERT_TRUE(b.Attendi());
  adesso = L(2026, 12, 28, 0, 0).Aggiungi(ODurata::Millisecondi(100)).Ticks;
  // The selection is expected not to change, so the bold mark on the 28th is what shows that the
  // view has seen the new day. Checking the selection before that would prove nothing.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto f = mese->dateTextFormat();
        return f.value(QDate(2026, 12, 28)).fontWeight() == QFont::Bold;
      },
      5000));
  EXPECT_EQ(mese->selectedDate(), QDate(2026, 12, 10));
  EXPECT_EQ(b.vista->Data(), L(2026, 12, 10));
}
