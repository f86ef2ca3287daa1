// Screenshots of the calendar view (a week with overlaps, a busy month, a day, the agenda, a search,
// a calendar with a problem) and of the tasks tab, light, dark and right to left, into build/galleria/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QListWidget>
#include <QTest>
#include <filesystem>

#include "VelPercorsiProva.h"
#include "calendar/ical/OICal.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/tests/TestUtil.h"
#include "ui/kit/VelTheme.h"
#include "ui/tests/galleria/GalleriaVarianti.h"
#include "ui/views/AttivitaVista.h"
#include "ui/views/CalendarioVista.h"
#include "ui/windows/CollegaAttivitaWindow.h"

namespace fs = std::filesystem;
using namespace vel;
using namespace vel::ui;

namespace {

class GalleriaCalendario : public prova::GalleriaVarianti {
 protected:
  // Waits briefly so that pending paint events are handled, then overwrites any picture of the
  // same name and variant. A failed save ends this helper but not the calling test.
  void Scatta(QWidget& w, const std::string& nome) {
    QTest::qWait(50);
    const fs::path cartella = fs::path(VELMARIS_BINARY_DIR) / "galleria";
    fs::create_directories(cartella);
    ASSERT_TRUE(
        w.grab().toImage().save(QString::fromStdString((cartella / (nome + "-" + GetParam().nome + ".png")).string())));
  }
};

// Wraps one VEVENT in a calendar, parses it and stores the events found. The texts go in
// unescaped, so they must hold no line breaks or characters that iCalendar escapes. altro is
// placed right before END:VEVENT and so has to be whole property lines, each with its own CRLF.
void Serie(VelCalendario& cal, const std::string& id, const std::string& uid, const std::string& titolo,
           const std::string& da, const std::string& a, const std::string& altro = "") {
  auto c = OICal::Analizza("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + titolo +
                           "\r\nDTSTART:" + da + "\r\nDTEND:" + a + "\r\n" + altro + "END:VEVENT\r\nEND:VCALENDAR\r\n");
  cal.Store.SalvaSerie(id, OCalendarStore::EventiConUid(c.at(0)));
}

TEST_P(GalleriaCalendario, Viste) {
  test::CartellaTemporanea tmp;
  VelCalendario cal(tmp.Percorso());
  VelWorker worker(2);
  VelSettings impostazioni;
  // Relies on a calendar store in an empty folder already having one calendar, which serves as the
  // personal one next to the two created below.
  const std::string p = cal.Calendari()[0].Id;
  const std::string lavoro = cal.CreaCalendario("Lavoro", "#7F77DD").Id;
  const std::string remoto =
      cal.Store.CreaCalendario("Squadra", "#2EBD6B", OCalTipo::CalDav, "https://dav.esempio.it/squadra/").Id;
  cal.SegnaProblema(remoto, "Il server ha risposto 401: nome utente o password errati");
  // The first three events share the time from 10:00 to 10:30 on 10 March, across two calendars,
  // so the day has to lay out three of them side by side.
  Serie(cal, lavoro, "1", "Riunione di progetto", "20260310T090000", "20260310T103000");
  Serie(cal, lavoro, "2", "Revisione del codice", "20260310T093000", "20260310T110000", "STATUS:TENTATIVE\r\n");
  Serie(cal, p, "3", "Dentista", "20260310T100000", "20260310T104500", "LOCATION:Via Roma 3\r\n");
  // Runs past midnight, from 22:00 to 01:30, so it belongs to two days of the same week.
  Serie(cal, p, "4", "Volo per Berlino", "20260311T220000", "20260312T013000");
  Serie(cal, p, "5", "Ferie", "20260313", "20260315");
  // Eight Mondays, from 9 March to 27 April, so the series reaches beyond the month that is
  // pictured.
  Serie(cal, remoto, "6", "Allenamento", "20260309T183000", "20260309T200000", "RRULE:FREQ=WEEKLY;COUNT=8\r\n");
  // Six two-hour calls on one day, to crowd its month cell. k gives the tens of the minutes and
  // its parity the hour: k = 0 is 08:00 to 10:00, k = 5 is 09:50 to 11:50. A k above 5 would make
  // invalid minutes.
  for (int k = 0; k < 6; ++k)
    Serie(cal, lavoro, "m" + std::to_string(k), "Chiamata " + std::to_string(k + 1),
          "20260318T0" + std::to_string(8 + k % 2) + std::to_string(k) + "000",
          "20260318T1" + std::to_string(k % 2) + std::to_string(k) + "000");
  CalendarioVista v(cal, worker, &impostazioni);
  v.resize(1280, 800);
  v.show();
  // The view loads in the background, so the picture waits until the generation drawn has caught
  // up with the one last requested; otherwise it could show the previous view. The name is added
  // to the failure to tell which shot timed out.
  auto scatta = [&](const std::string& nome) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.Disegnata() == v.Generazione(); }, 5000)) << nome;
    Scatta(v, nome);
  };
  // A fixed day, the one with the overlapping events, keeps the pictures independent of the date
  // of the run.
  v.ImpostaData(*ODataOra::Da(2026, 3, 10, 0, 0, 0, 0, ODataOraTipo::Locale));
  scatta("calendario-settimana");
  v.ImpostaVista(VelVistaCalendario::Mese);
  scatta("calendario-mese");
  v.ImpostaVista(VelVistaCalendario::Giorno);
  scatta("calendario-giorno");
  v.ImpostaVista(VelVistaCalendario::Agenda);
  scatta("calendario-agenda");
  v.Cerca("riunione");
  scatta("calendario-ricerca");
  // Today a Sunday (the last day of the Italian week, the second of the Arabic one), marked in all views.
  Serie(cal, p, "7", "Pranzo di Natale", "20261227T130000", "20261227T150000");
  // Replaces the view's clock, so "today" no longer comes from the machine. 23:50 puts the current
  // time close to the bottom edge of the day.
  v.ImpostaOrologio([] { return *ODataOra::Da(2026, 12, 27, 23, 50, 0, 0, ODataOraTipo::Locale); });
  v.ImpostaVista(VelVistaCalendario::Settimana);
  scatta("calendario-settimana-domenica");
  v.close();
  worker.Dispose();
}

// The tasks tab (lists with a problem, rows with marks and dates, the card of a task made from a
// mail, the empty card) and its linking window.
TEST_P(GalleriaCalendario, AttivitaESchedaECollegamento) {
  test::CartellaTemporanea tmp;
  VelCalendario cal(tmp.Percorso());
  VelWorker worker(2);
  const ODataOra oggi{ODataOra::Adesso().Data().Ticks, ODataOraTipo::Locale};
  // Offsets from today keep overdue, due and future tasks the same on any day: -2 is two days
  // late, 6 is six days ahead.
  auto compito = [&](const std::string& titolo, int32_t priorita, std::optional<int> giorni, bool fatta = false) {
    VelAttivita t;
    t.Titolo = titolo;
    t.Elenco = "locale";
    t.Priorita = priorita;
    if (giorni) t.Scadenza = oggi.Aggiungi(ODurata::Giorni(*giorni));
    t.Fatta = fatta;
    return t;
  };
  cal.SalvaAttivita(compito("Rinnovare il passaporto", 1, -2));
  cal.SalvaAttivita(compito("Chiamare l'idraulico", 0, 0));
  cal.SalvaAttivita(compito("Preparare la presentazione per il consiglio di amministrazione di giovedì", 5, 1));
  cal.SalvaAttivita(compito("Comprare il regalo per Anna", 9, 6));
  cal.SalvaAttivita(compito("Pagare la bolletta", 0, -5, true));
  auto mail = compito("Rispondere a Marco sul preventivo", 3, 2);
  mail.Mail = "<preventivo@esempio.it>";
  mail.MailOggetto = "Preventivo ristrutturazione";
  mail.Note = "Chiedere se il prezzo comprende lo smaltimento.\nScadenza dell'offerta: fine mese.";
  cal.SalvaAttivita(mail);
  {
    // Elenchi is changed and written under the same lock, which ends with this block, before the
    // view exists.
    std::lock_guard g(cal.BloccoAttivita);
    VelElencoAttivita remoto;
    remoto.Nome = "Lavoro (Nextcloud)";
    remoto.Tipo = VelTipoElencoAttivita::CalDav;
    remoto.Problema = "Il server ha risposto 401: nome utente o password errati";
    cal.Dati().Elenchi->push_back(remoto);
    cal.ScriviAttivita();
  }

  AttivitaVista v(cal, worker);
  v.resize(1280, 720);
  v.show();
  // Without this wait the first picture could catch the lists half loaded.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.Occupata(); }, 5000));
  Scatta(v, "attivita-vuota");
  auto* compiti = v.findChild<QListWidget*>("attivita");
  v.findChild<QCheckBox*>("mostraFatte")->click();
  // Ticking the box can reload the rows, so the loop below must not start before the view is idle
  // again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.Occupata(); }, 5000));
  // The task made from the mail, with its notes and mail button.
  for (int i = 0; i < compiti->count(); ++i)
    if (compiti->item(i)->text().contains("Marco")) compiti->setCurrentRow(i);
  Scatta(v, "attivita-scheda");

  CollegaAttivitaWindow w(cal, worker);
  w.show();
  Scatta(w, "attivita-collega");
  w.close();
  v.close();
  // Stopped before the locals go, while whatever the jobs may still read is alive.
  worker.Dispose();
}

VEL_GALLERIA_IN_OGNI_VARIANTE(Varianti, GalleriaCalendario);

}  // namespace
