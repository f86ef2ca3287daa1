// Screenshots of the event editor (new, recurring with participants, read-only, with an error), the
// scope question, stacked reminder pop-ups and the calendar linking window, light, dark and right
// to left, into build/galleria/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <filesystem>

#include "VelPercorsiProva.h"
#include "calendar/VelCalendario.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "core/tests/TestUtil.h"
#include "ui/kit/VelTheme.h"
#include "ui/tests/galleria/GalleriaVarianti.h"
#include "ui/windows/CollegaCalendarioWindow.h"
#include "ui/windows/EventoWindow.h"
#include "ui/windows/PromemoriaWindow.h"
#include "ui/windows/tests/ProveCalendario.h"

namespace fs = std::filesystem;
using namespace vel;
using namespace vel::ui;
using prova::L;

namespace {

// One long test walks through the calendar windows and saves a picture of each state. It fills a
// calendar in a temporary folder, opens the editor on a new, a recurring and a read-only event in
// turn, then draws three reminders on a made-up screen and ends with the linking window. There is
// one editor at a time: prova::Editor() finds whichever is open, so each must be gone before the
// next is opened. The worker is shared by the editors and the linking window and is disposed last.
class GalleriaEvento : public prova::GalleriaVarianti {
 protected:
  void Scatta(QWidget* w, const std::string& nome) {
    QTest::qWait(30);
    const fs::path cartella = fs::path(VELMARIS_BINARY_DIR) / "galleria";
    fs::create_directories(cartella);
    const std::string file = nome + "-" + GetParam().nome + ".png";
    // A failed ASSERT leaves only this helper, so the test goes on to the other pictures. The
    // variant is part of the file name; without it each run would overwrite the one before.
    ASSERT_TRUE(w->grab().toImage().save(QString::fromStdString((cartella / file).string()))) << file;
  }
};

TEST_P(GalleriaEvento, EditorPromemoriaCollegamento) {
  test::CartellaTemporanea tmp;
  VelCalendario cal(tmp.Percorso());
  VelWorker worker(2);
  QWidget proprietario;
  proprietario.resize(1000, 800);
  proprietario.show();
  const std::string id = cal.Calendari()[0].Id;
  cal.CreaCalendario("Lavoro", "#7F77DD");
  // This calendar is created through the store because it needs the subscription type, which is
  // what makes its event open read-only.
  const std::string festivi =
      cal.Store.CreaCalendario("Festivi", "#000000", OCalTipo::Abbonamento, "https://x/f.ics").Id;
  // The series starts on Tuesday 3 March 2026 and repeats weekly, so 10 March at 10:00, opened
  // below, is its second occurrence.
  prova::Serie(cal, id,
               "BEGIN:VEVENT\r\nUID:s@x\r\nSUMMARY:Riunione settimanale\r\nLOCATION:Sala 2\r\n"
               "ORGANIZER;CN=Anna Rossi:mailto:anna@esempio.it\r\nATTENDEE;CN=Bruno Bianchi:mailto:bruno@esempio.it\r\n"
               "DTSTART:20260303T100000\r\nDTEND:20260303T110000\r\nRRULE:FREQ=WEEKLY\r\n"
               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT45M\r\nEND:VALARM\r\nEND:VEVENT\r\n");
  // The end date of an all-day event is exclusive: from 6 to 7 April is the single day of the 6th.
  prova::Serie(cal, festivi,
               "BEGIN:VEVENT\r\nUID:f@x\r\nSUMMARY:Pasquetta\r\nDTSTART;VALUE=DATE:20260406\r\n"
               "DTEND;VALUE=DATE:20260407\r\nEND:VEVENT\r\n");
  auto apri = [&](EventoWindow::Crea crea) {
    // The editor appears some time after this call returns, so the helper waits for it. On a
    // timeout it returns null, which is why each caller asserts the pointer. The callers capture
    // their ids by value, as the function is handed over to run later.
    EventoWindow::ApriAsync(&proprietario, cal, worker, std::move(crea));
    EXPECT_TRUE(prova::Finche([] { return prova::Editor() != nullptr; }, 5000));
    return prova::Editor();
  };
  auto* w = apri([id](VelCalendario& c) { return c.Nuovo(id, L(2026, 3, 10, 9, 30), std::nullopt, false); });
  ASSERT_TRUE(w);
  Scatta(w, "evento-nuovo");
  // There is no hour 25, so Salva refuses and the editor stays open with its error, ready for the
  // picture.
  w->findChild<QLineEdit*>("oraFine")->setText("25:00");
  w->Salva();
  Scatta(w, "evento-errore");
  w->close();
  ASSERT_TRUE(prova::Finche([] { return !prova::Editor(); }, 5000));

  w = apri([id](VelCalendario& c) { return c.PerModifica(id, "s@x", L(2026, 3, 10, 10)); });
  ASSERT_TRUE(w);
  Scatta(w, "evento-ricorrente");
  // Saving an occurrence of a series asks first how far the change reaches. The question is closed
  // without an answer, and the editor then has to be closed separately.
  w->Salva();
  ASSERT_TRUE(prova::Finche([] { return prova::Domanda() != nullptr; }, 5000));
  Scatta(prova::Domanda(), "evento-ambito");
  prova::Domanda()->close();
  w->close();
  ASSERT_TRUE(prova::Finche([] { return !prova::Editor(); }, 5000));

  w = apri([festivi](VelCalendario& c) { return c.PerModifica(festivi, "f@x", std::nullopt); });
  ASSERT_TRUE(w);
  Scatta(w, "evento-sola-lettura");
  w->close();
  ASSERT_TRUE(prova::Finche([] { return !prova::Editor(); }, 5000));

  // Three pop-ups stacked on a screen of their own.
  auto vecchio = PromemoriaWindow::SchermoPrimario;
  // The reminders ask this replaceable static function for the screen, so a fixed one makes their
  // positions the same on every machine. The previous function is put back at the end because
  // other tests share it.
  PromemoriaWindow::SchermoPrimario = [] { return PromemoriaWindow::Schermo{QRect(0, 0, 1280, 800), 1.0}; };
  std::vector<QPointer<PromemoriaWindow>> finestre;
  const char* titoli[] = {"Dentista", "Riunione di progetto con un titolo lungo che va a capo su due righe",
                          "Volo per Berlino"};
  for (int i = 0; i < 3; ++i) {
    VelPromemoria p;
    p.Occorrenza.Titolo = titoli[i];
    // The starts lie 15, 30 and 45 minutes from now. The colours are taken at positions 0, 2 and
    // 4, so the palette needs at least five.
    p.Occorrenza.Inizio = ODataOra::Adesso().Aggiungi(ODurata::Minuti(15 * (i + 1)));
    p.Occorrenza.Luogo = i == 0 ? "Via Roma 3" : "";
    p.Occorrenza.Colore = EventoWindow::Tavolozza()[size_t(i) * 2];
    finestre.push_back(new PromemoriaWindow(
        p, [] {}, [](ODurata) {}));
    finestre.back()->show();
  }
  QImage schermo(1280, 800, QImage::Format_ARGB32);
  schermo.fill(QColor(VelTheme::Colore("VelSfondo")));
  {
    QPainter pittore(&schermo);
    // Each window is drawn at its own position, which matches the image directly because the
    // made-up screen starts at 0,0.
    for (auto& f : finestre) pittore.drawPixmap(f->pos(), f->grab());
  }
  // Scatta grabs one widget, so this composed image is saved by hand; the folder was already
  // created by the earlier pictures.
  const fs::path cartella = fs::path(VELMARIS_BINARY_DIR) / "galleria";
  ASSERT_TRUE(schermo.save(
      QString::fromStdString((cartella / (std::string("promemoria-pila-") + GetParam().nome + ".png")).string())));
  for (auto& f : finestre) f->close();
  PromemoriaWindow::SchermoPrimario = vecchio;

  CollegaCalendarioWindow collega(cal, worker, &proprietario);
  collega.show();
  Scatta(&collega, "collega-calendario");
  collega.close();
  worker.Dispose();
}

VEL_GALLERIA_IN_OGNI_VARIANTE(Varianti, GalleriaEvento);

}  // namespace
