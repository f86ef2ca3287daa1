// A person's remote calendar and task list on radicale (tests/peers/radicale.sh), through the main
// window and the calendar windows: linked in their windows, then every change made in the views is
// on the server after the next mail check ("Ricevi") or outbox round, and what the server gains
// shows in the views; a server that refuses shows its problem in the calendar list.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "calendar/VelCalendario.h"
#include "tests/peers/Peer.h"
#include "ui/kit/OCampoData.h"
#include "ui/main/OScheda.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/views/AttivitaVista.h"
#include "ui/views/CalendarioVista.h"
#include "ui/views/ChipEvento.h"
#include "ui/windows/tests/ProveCalendario.h"

namespace vel::prova {
namespace {

// Runs a command through the shell and returns all it prints. The exit status is dropped and a
// pipe that can't be opened gives an empty string, so callers judge by the text.
std::string Esegui(const std::string& comando) {
  std::string out;
  if (FILE* f = ::popen(comando.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

class CalendariInRete : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes the framework skip the test body. The fixture is built anew for
  // each test, so each one has its own server and starts from its own collections.
  void SetUp() override { ASSERT_TRUE(peer_.Pronto) << peer_.Log(); }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(peer_.Porta("DAV_PORT")); }
  // `-s` hides the progress meter and `2>&1` brings error text into the result, so a failed
  // request shows up in the assertion's message.
  std::string Curl(const std::string& argomenti) const {
    return Esegui("curl -s -u testuser:testpass " + argomenti + " 2>&1");
  }
  // A collection of the user for one kind of component ("VEVENT", "VTODO").
  void Collezione(const std::string& nome, const std::string& titolo, const std::string& componente) {
    // The text is placed between single quotes on a shell command line and inside XML, so the
    // title and the component may contain neither a single quote nor XML's special characters.
    const std::string corpo =
        "<?xml version=\"1.0\"?><C:mkcalendar xmlns:D=\"DAV:\" "
        "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:set><D:prop><D:displayname>" +
        titolo + "</D:displayname><C:supported-calendar-component-set><C:comp name=\"" + componente +
        "\"/></C:supported-calendar-component-set></D:prop></D:set></C:mkcalendar>";
    // The reply's body is thrown away, so the status code is all that is compared. An ASSERT in a
    // helper leaves only the helper: the test goes on, already marked as failed.
    ASSERT_EQ(Curl("-o /dev/null -w '%{http_code}' -X MKCALENDAR -H 'Content-Type: application/xml' --data '" + corpo +
                   "' " + Base() + "/testuser/" + nome + "/"),
              "201");
  }
  // The collection's objects as the server gives them to a CalDAV REPORT.
  std::string Report(const std::string& nome) const {
    // The filter asks only for VCALENDAR, which all objects of a calendar collection satisfy, so
    // the reply holds the full text of each one. An empty collection still answers with a
    // `multistatus` element.
    return Curl(
        "-X REPORT -H 'Depth: 1' -H 'Content-Type: application/xml' --data '<?xml version=\"1.0\"?>"
        "<C:calendar-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:prop>"
        "<C:calendar-data/></D:prop><C:filter><C:comp-filter name=\"VCALENDAR\"/></C:filter>"
        "</C:calendar-query>' " +
        Base() + "/testuser/" + nome + "/");
  }
  // Waits, a request at a time, until the server's view of the collection satisfies `c`.
  bool SulServer(const std::string& nome, const std::function<bool(const std::string&)>& c, int ms = 20000) {
    // The condition is polled often, but a request leaves at most every 150 ms; the calls in
    // between answer false at once. The first one goes out immediately. The last reply stays in
    // `ultimo_`, so a failed wait can print what the server really had.
    auto prossima = std::chrono::steady_clock::now();
    return Finche(
        [&] {
          if (std::chrono::steady_clock::now() < prossima) return false;
          prossima = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
          ultimo_ = Report(nome);
          return c(ultimo_);
        },
        ms);
  }
  void Metti(const std::string& nome, const std::string& file, const std::string& ics) {
    // The object goes straight to the server, as another client would do it. `--data-binary`
    // matters because plain `--data` strips the line ends from a file, and iCalendar is made of
    // lines.
    const std::string percorso = peer_.Cartella() + "/" + file;
    std::ofstream(percorso, std::ios::binary) << ics;
    ASSERT_EQ(Curl("-o /dev/null -w '%{http_code}' -X PUT -H 'Content-Type: text/calendar' --data-binary @" + percorso +
                   " " + Base() + "/testuser/" + nome + "/" + file),
              "201");
  }
  static ui::OScheda* Scheda(QWidget& w, const std::string& etichetta) {
    for (auto* x : w.findChildren<QWidget*>())
      if (auto* s = dynamic_cast<ui::OScheda*>(x); s && s->Etichetta() == etichetta) return s;
    return nullptr;
  }
  static void Scrivi(QWidget* w, const char* nome, const std::string& testo) {
    auto* c = w->findChild<QLineEdit*>(nome);
    ASSERT_TRUE(c) << nome;
    c->setText(QString::fromStdString(testo));
  }
  // The linking window the view's button opens, filled and confirmed; true once it closed.
  bool Collega(QWidget* vista, const char* pulsante, const char* finestra) {
    // The button and the window can have the same object name, as in the calendar's case. They
    // don't get mixed up: one is searched for among the view's buttons, the other among the
    // top-level windows.
    QTest::mouseClick(vista->findChild<QPushButton*>(pulsante), Qt::LeftButton);
    QWidget* f = nullptr;
    if (!Finche(
            [&] {
              for (auto* t : QApplication::topLevelWidgets())
                if (t->objectName() == finestra && t->isVisible()) f = t;
              return f != nullptr;
            },
            5000))
      return false;
    // The window may be deleted when it closes, so it is followed through a QPointer: both gone
    // and hidden count as done. The wait is long because confirming involves talking to the
    // server.
    QPointer<QWidget> w(f);
    Scrivi(f, "server", Base() + "/testuser/");
    Scrivi(f, "utente", "testuser");
    Scrivi(f, "password", "testpass");
    QTest::mouseClick(f->findChild<QPushButton*>("bCalDav"), Qt::LeftButton);
    return Finche([&] { return !w || !w->isVisible(); }, 30000);
  }
  // The click only starts the check; callers then wait for its effect on the server or in the
  // view.
  void Ricevi(MainWindow& w) { QTest::mouseClick(w.findChild<QWidget*>("ricevi"), Qt::LeftButton); }

  ui::CalendarioVista* ApriCalendario(MainWindow& w) {
    // The tab is clicked only once the calendar exists. These are EXPECTs because the function
    // returns a value; the view can therefore be null, and callers assert on it.
    EXPECT_TRUE(Finche([&] { return w.Calendario() != nullptr; }, 10000));
    QTest::mouseClick(Scheda(w, "Calendario"), Qt::LeftButton);
    EXPECT_TRUE(Finche([&] { return w.VistaCalendario() && w.VistaCalendario()->isVisible(); }, 5000));
    return w.VistaCalendario();
  }
  static std::vector<std::string> Chips(ui::CalendarioVista* v) {
    std::vector<std::string> r;
    // While a redraw is pending the list is a single placeholder. It is neither empty, nor four
    // long, nor equal to any expected list, so each wait built on this function keeps polling
    // instead of accepting a half-drawn view.
    if (v->Disegnata() != v->Generazione()) return {"<in disegno>"};
    for (auto* c : v->Contenuto()->findChildren<ui::ChipEvento*>("chip")) r.push_back(c->text().toStdString());
    std::sort(r.begin(), r.end());
    return r;
  }
  // The texts are sorted, so comparisons don't depend on the order in which the list shows them.
  static std::vector<std::string> Voci(QListWidget* l) {
    std::vector<std::string> r;
    for (int i = 0; i < l->count(); ++i) r.push_back(SenzaIsolati(l->item(i)->text()).toStdString());
    std::sort(r.begin(), r.end());
    return r;
  }
  // None while the view is being drawn again: a chip found then is about to go.
  static ui::ChipEvento* Chip(ui::CalendarioVista* v, const std::string& testo) {
    // The whole text has to match, start time included, so "09:30 Piscina" doesn't find the
    // renamed "09:30 Piscina con Marta".
    if (v->Disegnata() != v->Generazione()) return nullptr;
    for (auto* c : v->Contenuto()->findChildren<ui::ChipEvento*>("chip"))
      if (c->text().toStdString() == testo) return c;
    return nullptr;
  }

  Peer peer_{"radicale.sh", {"DAV_PORT", "DAVS_PORT"}};
  std::string ultimo_;
};

TEST_F(CalendariInRete, EventiNeiDueSensiDopoOgniControllo) {
  Collezione("lavoro", "Lavoro", "VEVENT");
  BancoFinestra b;
  auto& w = b.Apri();
  auto* vista = ApriCalendario(w);
  ASSERT_TRUE(vista);
  ASSERT_TRUE(Collega(vista, "collegaCalendario", "collegaCalendario"));

  // A weekly series with a reminder, in the linked calendar, over four Mondays.
  vista->ImpostaData(L(2027, 2, 1));
  vista->findChild<QPushButton*>("vista2")->click();  // the month
  QTest::mouseClick(vista->findChild<QWidget*>("nuovoEvento"), Qt::LeftButton);
  ASSERT_TRUE(Finche([] { return Editor() != nullptr; }, 5000));
  auto* e = Editor();
  QTest::keyClicks(e->findChild<QLineEdit*>("titolo"), "Piscina");
  // The hours are typed without a separator: 930 has to become 09:30, as the chips show later.
  // Selecting all first makes the keys replace the proposed time.
  for (auto [nome, testo] : {std::pair{"oraInizio", "930"}, std::pair{"oraFine", "1030"}}) {
    auto* campo = e->findChild<QLineEdit*>(nome);
    campo->selectAll();
    QTest::keyClicks(campo, testo);
  }
  auto* calendario = e->findChild<QComboBox*>("calendario");
  // The linked calendar must already be among the choices. It is picked explicitly, since an event
  // in another calendar would never reach this collection.
  ASSERT_GE(calendario->findText("Lavoro"), 0);
  calendario->setCurrentIndex(calendario->findText("Lavoro"));
  // The third choice is the weekly one, as the rule found on the server confirms; reordering the
  // combo box breaks this line.
  e->findChild<QComboBox*>("ripetizione")->setCurrentIndex(2);
  // The end date is included: 1, 8, 15 and 22 February 2027 are the four Mondays, hence four
  // chips.
  e->findChild<ui::OCampoData*>("finoAl")->ImpostaData(QDate(2027, 2, 22));
  QTest::mouseClick(e->findChild<QPushButton*>("aggiungiPromemoria"), Qt::LeftButton);
  // Ctrl+Return confirms the editor, which then closes.
  QTest::keyClick(e->findChild<QLineEdit*>("titolo"), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(Finche([] { return Editor() == nullptr; }, 5000));
  ASSERT_TRUE(Finche([&] { return Chips(vista).size() == 4u; }, 5000)) << ::testing::PrintToString(Chips(vista));

  Ricevi(w);
  ASSERT_TRUE(SulServer("lavoro", [](const std::string& s) {
    return s.find("SUMMARY:Piscina") != std::string::npos && s.find("RRULE:FREQ=WEEKLY") != std::string::npos &&
           s.find("BEGIN:VALARM") != std::string::npos;
  })) << ultimo_;
  // The status bar's summary of the cycle.
  ASSERT_TRUE(Finche([&] { return w.BarraStato()->text().startsWith("Calendari aggiornati"); }, 10000))
      << w.BarraStato()->text().toStdString();

  // One occurrence, the second, renamed: only that one changes.
  ui::ChipEvento* seconda = nullptr;
  // The occurrences share the same text, so the second is recognised by its start, 8 February at
  // 9:30. The pointer is cleared on each pass, so that a chip from an earlier drawing is never
  // clicked.
  ASSERT_TRUE(Finche(
      [&] {
        seconda = nullptr;
        if (vista->Disegnata() != vista->Generazione()) return false;
        for (auto* c : vista->Contenuto()->findChildren<ui::ChipEvento*>("chip"))
          if (c->Occorrenza().Inizio == L(2027, 2, 8, 9, 30)) seconda = c;
        return seconda != nullptr;
      },
      5000));
  QTest::mouseClick(seconda, Qt::LeftButton);
  ASSERT_TRUE(Finche([] { return Editor() != nullptr; }, 5000));
  e = Editor();
  e->findChild<QLineEdit*>("titolo")->selectAll();
  QTest::keyClicks(e->findChild<QLineEdit*>("titolo"), "Piscina con Marta");
  QTest::keyClick(e->findChild<QLineEdit*>("titolo"), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(RispondiDomanda("Solo questa"));
  ASSERT_TRUE(Finche([] { return Editor() == nullptr; }, 5000));
  Ricevi(w);
  // A changed occurrence is a component of its own, tied to the series by RECURRENCE-ID. The
  // weekly rule has to be there too, showing that the series was not replaced by the single event.
  ASSERT_TRUE(SulServer("lavoro", [](const std::string& s) {
    return s.find("SUMMARY:Piscina con Marta") != std::string::npos && s.find("RECURRENCE-ID") != std::string::npos &&
           s.find("RRULE:FREQ=WEEKLY") != std::string::npos;
  })) << ultimo_;

  // The whole series deleted from one of its occurrences.
  ui::ChipEvento* prima = nullptr;
  ASSERT_TRUE(Finche([&] { return (prima = Chip(vista, "09:30 Piscina")) != nullptr; }, 5000));
  QTest::mouseClick(prima, Qt::LeftButton);
  ASSERT_TRUE(Finche([] { return Editor() != nullptr; }, 5000));
  QTest::mouseClick(Editor()->findChild<QPushButton*>("elimina"), Qt::LeftButton);
  ASSERT_TRUE(RispondiDomanda("Tutte"));
  ASSERT_TRUE(Finche([] { return Editor() == nullptr; }, 5000));
  ASSERT_TRUE(Finche([&] { return Chips(vista).empty(); }, 5000)) << ::testing::PrintToString(Chips(vista));
  Ricevi(w);
  // The missing title alone would also be true of an empty or failed reply, so the reply must
  // contain `multistatus` to count as a real answer from the collection.
  ASSERT_TRUE(SulServer("lavoro", [](const std::string& s) {
    return s.find("Piscina") == std::string::npos && s.find("multistatus") != std::string::npos;
  })) << ultimo_;

  // An event put on the server by another client shows after the next check.
  Metti("lavoro", "dentista.ics",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//prova//prova//IT\r\nBEGIN:VEVENT\r\nUID:dentista-1\r\n"
        "DTSTAMP:20270101T000000Z\r\nDTSTART:20270203T100000\r\nDTEND:20270203T110000\r\nSUMMARY:Dentista\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n");
  Ricevi(w);
  // The times put on the server carry no zone, so 10:00 is shown as 10:00 wherever the test runs.
  // Comparing the whole list also shows that the deleted series has not come back.
  ASSERT_TRUE(Finche([&] { return Chips(vista) == std::vector<std::string>{"10:00 Dentista"}; }, 20000))
      << ::testing::PrintToString(Chips(vista));
}

TEST_F(CalendariInRete, ServerCheRifiutaMostraIlProblema) {
  Collezione("lavoro", "Lavoro", "VEVENT");
  BancoFinestra b;
  auto& w = b.Apri();
  auto* vista = ApriCalendario(w);
  ASSERT_TRUE(vista);
  ASSERT_TRUE(Collega(vista, "collegaCalendario", "collegaCalendario"));
  // No problem is shown after a good link, so the one awaited below can only come from the
  // refusal.
  EXPECT_FALSE(vista->findChild<QWidget*>("problema"));

  // The server stops taking the password the link stored.
  std::ofstream(peer_.Cartella() + "/radicale/users", std::ios::trunc) << "testuser:cambiata\n";
  // Only the server's side has changed; the program still sends the password it was given when
  // linking.
  Ricevi(w);
  ASSERT_TRUE(Finche([&] { return vista->findChild<QWidget*>("problema") != nullptr; }, 20000));
  // The tooltip with the explanation belongs to the whole row, the parent of the problem mark.
  const QWidget* riga = vista->findChild<QWidget*>("problema")->parentWidget();
  EXPECT_TRUE(riga->toolTip().startsWith("Problema di sincronizzazione: ")) << riga->toolTip().toStdString();
  EXPECT_TRUE(Finche([&] { return w.BarraStato()->text().startsWith("Calendari: 1 non sincronizzati"); }, 10000))
      << w.BarraStato()->text().toStdString();
}

TEST_F(CalendariInRete, AttivitaNeiDueSensiAOgniGiro) {
  Collezione("spesa", "Spesa", "VTODO");
  BancoFinestra b;
  // Rounds well apart from each other: the view reloads 200 ms after the last change of a burst.
  b.giroUscita = std::chrono::milliseconds(500);
  // With no minimum interval between synchronisations, the rounds alone carry the changes, which
  // is why "Ricevi" is never clicked in this test.
  b.intervalloAttivita = std::chrono::seconds(0);
  auto& w = b.Apri();
  ASSERT_TRUE(Finche([&] { return w.Calendario() != nullptr; }, 10000));
  QTest::mouseClick(Scheda(w, "Attività"), Qt::LeftButton);
  ASSERT_TRUE(Finche([&] { return w.PaginaAttivita() && w.PaginaAttivita()->isVisible(); }, 5000));
  auto* vista = w.PaginaAttivita();
  ASSERT_TRUE(Collega(vista, "collegaElenco", "collegaAttivita"));
  auto* elenchi = vista->findChild<QListWidget*>("elenchi");
  auto* compiti = vista->findChild<QListWidget*>("attivita");
  auto titoli = [&] { return Voci(compiti); };
  int riga = -1;
  ASSERT_TRUE(Finche(
      [&] {
        // The list's name is compared by its beginning, so anything the entry shows after it
        // doesn't matter. The row is searched for again on each poll because the entry arrives
        // only after linking.
        for (int i = 0; i < elenchi->count(); ++i)
          if (SenzaIsolati(elenchi->item(i)->text()).startsWith("Spesa")) riga = i;
        return riga >= 0;
      },
      5000))
      << ::testing::PrintToString(Voci(elenchi));
  elenchi->setCurrentRow(riga);

  // A task typed into the list reaches the server on the next round.
  auto* nuova = vista->findChild<QLineEdit*>("nuovaAttivita");
  nuova->setFocus();
  QTest::keyClicks(nuova, "Comprare il pane");
  QTest::keyClick(nuova, Qt::Key_Return);
  ASSERT_TRUE(Finche([&] { return titoli() == std::vector<std::string>{"Comprare il pane"}; }, 5000));
  // The task must arrive still open, otherwise the check after ticking it would prove nothing.
  ASSERT_TRUE(SulServer("spesa", [](const std::string& s) {
    return s.find("SUMMARY:Comprare il pane") != std::string::npos && s.find("STATUS:COMPLETED") == std::string::npos;
  })) << ultimo_;

  // Ticked as done: completed on the server.
  compiti->item(0)->setCheckState(Qt::Checked);
  // Setting the check state on the item notifies the view just as a click on the box does; the
  // same task must then come back as completed.
  ASSERT_TRUE(SulServer("spesa", [](const std::string& s) {
    return s.find("SUMMARY:Comprare il pane") != std::string::npos && s.find("STATUS:COMPLETED") != std::string::npos;
  })) << ultimo_;

  // A task added on the server by another client shows in the list.
  Metti("spesa", "luca.ics",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//prova//prova//IT\r\nBEGIN:VTODO\r\nUID:luca-1\r\n"
        "DTSTAMP:20270101T000000Z\r\nSUMMARY:Chiamare Luca\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
  // Only the presence of the new task is required: whether the completed one is still listed makes
  // no difference here.
  ASSERT_TRUE(Finche(
      [&] {
        const auto t = titoli();
        return std::find(t.begin(), t.end(), "Chiamare Luca") != t.end();
      },
      20000))
      << ::testing::PrintToString(titoli());
}

}  // namespace
}  // namespace vel::prova
