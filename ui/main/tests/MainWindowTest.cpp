// The main window over a real engine and a seeded archive, driven with keys and clicks.
#include <gtest/gtest.h>

#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <clocale>
#include <condition_variable>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "protocols/imap/sync/OImapSync.h"
#include "ui/main/AlberoVista.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/ModelloCartelle.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/RigaVista.h"
#include "ui/main/VelColoriEtichette.h"
#include "ui/main/VelLettore.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

using prova::BancoFinestra;
using prova::Mail;

// Seeded oldest first, so a list sorted newest first shows them reversed: "Re: vacanze" is row 0
// and "Riunione di lunedì" row 2. The middle one is already read, which is where the unread count
// of 2 in the tree test comes from.
std::vector<Mail> TreMail() {
  return {{"Riunione di lunedì", "Anna Rossi <anna@prova.test>", "Mon, 1 Jan 2024 10:00:00 +0000"},
          {"Fattura di marzo", "Carlo Verdi <carlo@prova.test>", "Tue, 2 Jan 2024 10:00:00 +0000", OMailFlags::Letto},
          {"Re: vacanze", "Bea Neri <bea@prova.test>", "Wed, 3 Jan 2024 10:00:00 +0000"}};
}

std::string Testo(QLabel* l) { return l->text().toStdString(); }

// The strings are compared whole: the list's share, a 6 for the divider, then the complement, so
// 0.3 gives 0.7 for the reader. A comma from the culture would also be taken for a separator
// between the sizes.
TEST(Disposizione, RigheDellaColonnaDestraSenzaCultura) {
  // A culture with a decimal comma must not change the definitions.
  const char* prima = std::setlocale(LC_NUMERIC, nullptr);
  // Copied into a string because a later setlocale call may overwrite the buffer behind the
  // returned pointer.
  std::string salvato = prima ? prima : "C";
  // On a machine without this locale setlocale returns null and changes nothing; the QLocale
  // default below is set apart from it, since Qt does not take it from LC_NUMERIC.
  std::setlocale(LC_NUMERIC, "it_IT.UTF-8");
  QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
  EXPECT_EQ(MainWindow::RigheDestra(0.3), "0.3*,6,0.7*");
  EXPECT_EQ(MainWindow::RigheDestra(0.5), "0.5*,6,0.5*");
  EXPECT_EQ(MainWindow::ColonneCorpo(280), "280,6,*");
  // Both settings are process-wide, so they are put back for the tests that follow in the same
  // run.
  std::setlocale(LC_NUMERIC, salvato.c_str());
  QLocale::setDefault(QLocale::c());
}

// The remembered share is held between 0.15 and 0.85: a list dragged to 95% is stored as 0.85 and
// one at 5% as 0.15, while 30% passes unchanged. With the separate window the same 95/5 split must
// leave 0.5, so the splitter is not read in that layout.
TEST(Disposizione, ProporzioneRicordataAllaChiusura) {
  struct Caso {
    int lista, anteprima;
    VelDisposizione disposizione;
    double attesa;
  };
  for (const Caso& c :
       {Caso{95, 5, VelDisposizione::TrePannelli, 0.85}, Caso{5, 95, VelDisposizione::TrePannelli, 0.15},
        Caso{30, 70, VelDisposizione::TrePannelli, 0.3}, Caso{95, 5, VelDisposizione::FinestraSeparata, 0.5}}) {
    // A new bench for each case, so the proportion and width stored by one close cannot satisfy
    // the next.
    BancoFinestra b;
    b.impostazioni.Disposizione(c.disposizione);
    MainWindow& w = b.Apri();
    auto* destra = w.findChild<QSplitter*>("grigliaDestra");
    auto* corpo = w.findChild<QSplitter*>("grigliaCorpo");
    // The handle takes its pixels from the same height, so it is subtracted before the percentages
    // are applied.
    int h = destra->height() - destra->handleWidth();
    destra->setSizes({h * c.lista / 100, h * c.anteprima / 100});
    corpo->setSizes({333, corpo->width() - 333 - corpo->handleWidth()});
    // The values are checked after the close, which is the moment that writes the splitter sizes
    // into the state.
    w.close();
    // The tolerance covers the integer pixel sizes, which cannot hit the percentage exactly.
    EXPECT_NEAR(b.stato.ProporzioneElenco, c.attesa, 0.011) << c.lista;
    EXPECT_EQ(b.stato.LarghezzaCartelle, 333);
  }
}

// Clicking the column already sorted by flips its direction; clicking another one makes it the
// sort column, starting ascending even though the date column was descending a moment before. The
// arrow is part of the label's text, so the old column must also lose it.
TEST(Disposizione, IntestazioniOrdinano) {
  BancoFinestra b;
  MainWindow& w = b.Apri();
  auto* data = w.findChild<QLabel*>("colonna0");
  auto* da = w.findChild<QLabel*>("colonna1");
  ASSERT_TRUE(data && da);
  EXPECT_EQ(Testo(data), "Data  ▼");
  QTest::mouseClick(data, Qt::LeftButton);
  EXPECT_EQ(Testo(data), "Data  ▲");
  EXPECT_FALSE(b.stato.Discendente);
  QTest::mouseClick(data, Qt::LeftButton);
  EXPECT_EQ(Testo(data), "Data  ▼");
  QTest::mouseClick(da, Qt::LeftButton);
  EXPECT_EQ(Testo(da), "Da  ▲");
  EXPECT_EQ(Testo(data), "Data");
  EXPECT_EQ(b.stato.Ordina, VelColonna::Da);
  EXPECT_FALSE(b.stato.Discendente);
}

// The same key has two meanings depending on the focus: in the search box it undoes typing, in the
// list it undoes the last action on a message. Both need something to undo, hence the marking as
// read and the typed word.
TEST(Disposizione, CtrlZNellaCasellaEDellaCasella) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, TreMail());
  MainWindow& w = b.Apri();
  // Something to undo.
  w.Elenco()->setCurrentIndex(w.Righe()->index(0));
  // Row 0 is unread, so M marks it as read; this is the action the last check expects to be
  // undone.
  QTest::keyClick(w.Elenco(), Qt::Key_M);
  b.Quieta();
  w.CasellaCerca()->setFocus();
  QTest::keyClicks(w.CasellaCerca(), "fattura");
  // A marker text: if the window handled the key meant for the box, its own message would replace
  // it.
  w.Stato("prima");
  QTest::keyClick(w.CasellaCerca(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(w.CasellaCerca()->text(), "") << "the box's own undo";
  EXPECT_EQ(Testo(w.BarraStato()), "prima") << "the window did not take the key";
  w.Elenco()->setFocus();
  QTest::keyClick(w.Elenco(), Qt::Key_Z, Qt::ControlModifier);
  b.Quieta();
  EXPECT_EQ(Testo(w.BarraStato()), "Annullato: Mail segnata come letta") << "with the list focused the window takes it";
}

// A start shows the inbox rows the archive saved while the engine is still being opened, flags
// and order as the engine's, and the engine's own rows take their place.
TEST(Disposizione, RigheSalvateMentreLArchivioSiApre) {
  // The engine is held back by a gate so that the saved rows can be observed alone; then the gate
  // opens and the engine's rows must be identical. "Altra" holds a newer message, so rows taken
  // from the wrong folder would show.
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, TreMail());
  b.Semina(io, {"Altra"}, {{"Altrove", "Dario <d@prova.test>", "Thu, 4 Jan 2024 10:00:00 +0000"}});
  {
    // The first screen a start asks for, then a close: the table saves it.
    OMailStore s(b.Archivio());
    // The call matters beyond its result: asking the table for the latest rows is what marks them
    // as the page to save when the store goes out of scope.
    ASSERT_EQ(s.Tabella().UltimiDi(s.Cartella(io, {"INBOX"}), 200).size(), 3u);
  }
  std::mutex m;
  std::condition_variable cv;
  bool via = false;
  // The flag changes under the mutex and the waiter tests it, so the release works whether it
  // comes before or after the wait begins. It may run twice, once in the test body and once from
  // the guard at scope exit.
  auto lascia = [&] {
    std::lock_guard g(m);
    via = true;
    cv.notify_all();
  };
  // Blocks the opening of the engine until the release. It must not run on the test's own thread,
  // which goes on to check the rows and is the one that opens the gate.
  b.primaDelMotore = [&] {
    std::unique_lock g(m);
    cv.wait(g, [&] { return via; });
  };
  b.paginaSalvata = [&] { return MainWindow::PaginaSalvataDi(b.Archivio()); };
  // Lets the engine go however the test ends.
  std::unique_ptr<void, std::function<void(void*)>> sblocca(&via, [&](void*) { lascia(); });
  // The guard above is declared after the bench and so destroyed before it: a failed ASSERT, which
  // returns at once, still opens the gate before the bench is torn down.
  MainWindow& w = b.Apri({1280, 800}, false);
  auto righe = [&] {
    std::vector<std::pair<std::string, bool>> v;
    for (int i = 0; i < w.Righe()->rowCount(); ++i)
      v.emplace_back(w.Righe()->Riga(i)->Oggetto, w.Righe()->Riga(i)->Letto);
    return v;
  };
  // Newest first, with the read flag of the middle message carried over from the saved page.
  const std::vector<std::pair<std::string, bool>> attese = {
      {"Re: vacanze", false}, {"Fattura di marzo", true}, {"Riunione di lunedì", false}};
  ASSERT_TRUE(prova::Finche([&] { return w.Righe()->rowCount() > 0; }));
  EXPECT_EQ(righe(), attese);
  EXPECT_FALSE(b.posta) << "shown before the engine";
  // Kept to check that the list's title does not change when the engine's rows replace the saved
  // ones.
  const std::string nome = Testo(w.TestoElenco());
  lascia();
  b.Quieta();
  ASSERT_TRUE(b.posta);
  EXPECT_EQ(righe(), attese);
  EXPECT_EQ(Testo(w.TestoElenco()), nome);
}

// The rows saved for the next start are shown as the whole list then shows them: equal dates in the
// list's order, and none that a page cut within a tie holds where the list puts another row.
TEST(Disposizione, RigheSalvateNellOrdineDellElencoIntero) {
  // In the last case the dates are three Fridays and three Mondays, and 4 rows are asked: the page
  // gets the three Fridays and one Monday. That Monday belongs to a tie of three the page cut
  // through, so it is left out and 3 rows remain.
  const std::string lunedi = "Mon, 1 Jan 2024 10:00:00 +0000", venerdi = "Fri, 5 Jan 2024 10:00:00 +0000";
  const struct {
    const char* nome;
    std::vector<std::string> date;  // one mail each, in the order saved
    size_t chieste;                 // the rows the start asked for
    size_t mostrate;                // the saved rows shown
  } casi[] = {
      {"one date for all", {lunedi, lunedi, lunedi, lunedi}, 200, 4},
      {"ties among other dates", {lunedi, venerdi, lunedi, "Wed, 3 Jan 2024 10:00:00 +0000", venerdi}, 200, 5},
      {"a page cut within a tie", {venerdi, lunedi, venerdi, lunedi, venerdi, lunedi}, 4, 3},
  };
  for (const auto& c : casi) {
    BancoFinestra b;
    std::string io = b.Account("io@prova.test", "Io");
    std::vector<Mail> mail;
    for (size_t i = 0; i < c.date.size(); ++i)
      mail.push_back({"Messaggio " + std::to_string(i), "Anna Rossi <anna@prova.test>", c.date[i]});
    b.Semina(io, {"INBOX"}, mail);
    {
      OMailStore s(b.Archivio());
      // The returned rows are not needed here; asking for them sets the page that closing the
      // store saves.
      s.Tabella().UltimiDi(s.Cartella(io, {"INBOX"}), c.chieste);
    }
    // Read before the window opens, so this is the page an actual start would find.
    const auto salvata = MainWindow::PaginaSalvataDi(b.Archivio());
    ASSERT_TRUE(salvata) << c.nome;
    std::vector<int32_t> salvati;
    for (const auto& r : salvata->second) salvati.push_back(r.Id);
    MainWindow& w = b.Apri();
    ASSERT_EQ(w.Righe()->rowCount(), int(c.date.size())) << c.nome;
    std::vector<int32_t> elenco;
    for (int i = 0; i < int(c.mostrate); ++i) elenco.push_back(w.Righe()->Riga(i)->Id);
    // The whole saved page is compared with exactly the expected number of leading rows, so a page
    // that is too long or too short fails as well as one in another order.
    EXPECT_EQ(salvati, elenco) << c.nome;
  }
}

// Rebuild requests made while a followed menu is open are put off, and several of them merge into
// one. The count of open menus decides, so closing one of two is not enough.
TEST(Disposizione, RicostruzioneRinviataFinoAllaChiusuraDiDueMenu) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, TreMail());
  MainWindow& w = b.Apri();
  // Opening the window has already rebuilt the tree, so the checks compare with this count and not
  // with zero.
  int prima = w.Ricostruzioni();
  QMenu uno, due;
  w.Segui(&uno);
  w.Segui(&due);
  // The menus are never shown: the window follows these two signals, and emitting them directly
  // avoids popups that would grab the input.
  emit uno.aboutToShow();
  emit due.aboutToShow();
  w.AggiornaCartelle(true);
  w.AggiornaCartelle(false);
  b.Quieta();
  EXPECT_EQ(w.Ricostruzioni(), prima);
  emit uno.aboutToHide();
  b.Quieta();
  EXPECT_EQ(w.Ricostruzioni(), prima) << "one menu still open";
  emit due.aboutToHide();
  b.Quieta();
  EXPECT_EQ(w.Ricostruzioni(), prima + 1) << "exactly one rebuild after both closed";
  // A hide without a matching show. If the count went to -1, the next menu opened would bring it
  // back to 0 and rebuilds would no longer wait for it.
  emit due.aboutToHide();
  EXPECT_EQ(w.MenuAperti(), 0) << "never below 0";
}

// With no account the tree's place is taken by a widget named "statoVuoto", yet the engine opens
// and the start completes. The status is compared by its beginning, leaving out what follows "in".
TEST(Avvio, SenzaAccountLoStatoVuoto) {
  BancoFinestra b;
  MainWindow& w = b.Apri();
  ASSERT_TRUE(b.posta);
  EXPECT_EQ(w.OspiteAlbero()->findChild<QWidget*>("statoVuoto") != nullptr, true);
  EXPECT_TRUE(w.findChild<QWidget*>("statoVuoto")->isVisible());
  EXPECT_TRUE(Testo(w.BarraStato()).starts_with("Pronto · 0 messaggi in ")) << Testo(w.BarraStato());
  EXPECT_TRUE(w.Avviato());
}

TEST(Avvio, ArchivioNonApribileLoDice) {
  BancoFinestra b;
  // The archive's folder is a file: the engine cannot open it.
  std::ofstream(b.Archivio()) << "x";
  // The start fails without throwing: the bench has no engine, the status stays on the loading
  // text, and a dialog tells the user.
  MainWindow& w = b.Apri();
  EXPECT_FALSE(b.posta);
  EXPECT_EQ(Testo(w.BarraStato()), "Caricamento dell'archivio…");
  bool avviso = false;
  // The window offers no accessor for the dialog, so it is looked for among the visible top-level
  // windows and recognised by the start of its label.
  for (auto* t : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(t); d && d->isVisible()) {
      for (auto* l : d->findChildren<QLabel*>())
        avviso |= l->text().startsWith("L'archivio della posta non si è potuto aprire");
      // Closed here so that it does not stay on screen for the tests that scan the top-level
      // windows later.
      d->close();
    }
  EXPECT_TRUE(avviso);
}

TEST(Avvio, CinquantaAvanzamentiUnSoloAggiornamento) {
  BancoFinestra b;
  MainWindow& w = b.Apri();
  int prima = w.AggiornamentiAvanzamento();
  // The join keeps the window's thread busy until all 50 events are raised, so none can be handled
  // in between: they must collapse into a single update that shows the last value.
  std::thread([&] {
    for (int i = 1; i <= 50; ++i) b.posta->Avanzamento.Solleva(VelAvanzamento{"Ricezione", i, 100});
  }).join();
  QTRY_COMPARE(w.AggiornamentiAvanzamento(), prima + 1);
  // One more pass of the event loop, to catch a second update that was still queued.
  QApplication::processEvents();
  EXPECT_EQ(w.AggiornamentiAvanzamento(), prima + 1);
  EXPECT_TRUE(w.PannelloAvanzamento()->isVisible());
  EXPECT_EQ(w.BarraAvanzamento()->value(), 50);
  EXPECT_EQ(w.BarraAvanzamento()->toolTip(), "Ricezione · 50/100");

  // A QProgressBar whose range is 0 to 0 shows a busy bar without a percentage. It is expected
  // both when the total is unknown (0 of 0) and when the work has reached its total (7 of 7); an
  // empty value hides the panel.
  struct Caso {
    std::optional<VelAvanzamento> a;
    bool visibile;
    int massimo;
    const char* suggerimento;
  };
  for (const Caso& c : {Caso{VelAvanzamento{"Cartelle", 0, 0}, true, 0, "Cartelle"},
                        Caso{VelAvanzamento{"Fine", 7, 7}, true, 0, "Fine"}, Caso{std::nullopt, false, 0, ""}}) {
    // The count is taken again for each case because each event raised alone must give one update
    // of its own.
    int n = w.AggiornamentiAvanzamento();
    b.posta->Avanzamento.Solleva(c.a);
    QTRY_COMPARE(w.AggiornamentiAvanzamento(), n + 1);
    EXPECT_EQ(w.PannelloAvanzamento()->isVisible(), c.visibile);
    if (c.visibile) {
      EXPECT_EQ(w.BarraAvanzamento()->maximum(), c.massimo) << "indeterminate";
      EXPECT_EQ(w.BarraAvanzamento()->toolTip().toStdString(), c.suggerimento);
    }
  }
}

TEST(Albero, PrimaRicostruzioneApreLaPrimaInbox) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  std::string lavoro = b.Account("lavoro@prova.test", "Lavoro");
  // "Archivio" is seeded before the inbox, so opening the inbox cannot come from merely taking the
  // first folder stored.
  b.Semina(io, {"Archivio"}, {{"Vecchia"}});
  b.Semina(io, {"INBOX"}, TreMail());
  b.Semina(lavoro, {"INBOX"}, {{"Altro"}});
  MainWindow& w = b.Apri();
  EXPECT_EQ(w.OspiteAlbero(), w.Albero());
  // A folder's key is the account's key, a slash and the folder path; the same form is used below
  // to find nodes in the model.
  EXPECT_EQ(w.CartellaCorrente(), io + "/INBOX");
  ASSERT_EQ(w.Righe()->rowCount(), 3);
  EXPECT_EQ(w.Righe()->data(w.Righe()->index(0), Qt::DisplayRole).toString(), "Re: vacanze") << "newest first";

  // Node roles: the account root and its inbox.
  auto* m = static_cast<ModelloCartelle*>(w.Albero()->model());
  QModelIndex radice = m->index(0, 0);
  EXPECT_TRUE(m->data(radice, ModelloCartelle::RuoloRadice).toBool());
  // The root carries the unread messages of its account: 2 here, the same as its inbox, because
  // TreMail has one read message out of three.
  EXPECT_EQ(m->data(radice, ModelloCartelle::RuoloNonLette).toInt(), 2);
  QModelIndex inbox = m->Indice(io + "/INBOX");
  ASSERT_TRUE(inbox.isValid());
  EXPECT_EQ(m->data(inbox, ModelloCartelle::RuoloTotale).toInt(), 3);
  EXPECT_EQ(m->data(inbox, ModelloCartelle::RuoloNonLette).toInt(), 2);
  EXPECT_FALSE(m->data(inbox, ModelloCartelle::RuoloRadice).toBool());
  // The tree's selection must agree with the folder on screen, though nobody clicked it.
  EXPECT_EQ(w.Albero()->currentIndex(), inbox);

  // Clicking a root does not change the list.
  QTest::mouseClick(w.Albero()->viewport(), Qt::LeftButton, {}, w.Albero()->visualRect(radice).center());
  b.Quieta();
  EXPECT_EQ(w.CartellaCorrente(), io + "/INBOX");
  // Another folder opens by selection.
  w.Albero()->setCurrentIndex(m->Indice(io + "/Archivio"));
  b.Quieta();
  EXPECT_EQ(w.CartellaCorrente(), io + "/Archivio");
  EXPECT_EQ(w.Righe()->rowCount(), 1);
}

// Forty folders and the inbox in a window 560 high give the tree something to scroll. A rebuild
// replaces its nodes, which would send the view back to the top if the position were not restored.
TEST(Albero, LaRicostruzioneTieneLoScorrimento) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, {{"Una"}});
  for (int i = 0; i < 40; ++i) b.Semina(io, {"Cartella " + std::to_string(100 + i)}, {{"Mail " + std::to_string(i)}});
  MainWindow& w = b.Apri({900, 560});
  auto* barra = w.Albero()->verticalScrollBar();
  // setValue clamps to the maximum, so with a shorter range the position below would not be the
  // 100 the test relies on.
  ASSERT_GT(barra->maximum(), 100);
  barra->setValue(100);
  w.AggiornaCartelle(true);
  b.Quieta();
  QApplication::processEvents();
  EXPECT_EQ(barra->value(), 100);
}

// A drop is accepted on a real folder of the same account as the open one, other than the open one
// itself. Roots, saved searches and the snoozed node hold no messages of their own, and with a
// search or nothing open there is no source folder to move from.
TEST(Albero, AccettaRilascio) {
  auto nodo = [](std::string chiave, bool radice = false) {
    VelCartellaVista n;
    n.Chiave = std::move(chiave);
    n.Radice = radice;
    return n;
  };
  const std::string ricerca = std::string(VelAlberoCartelle::kPrefissoRicerca) + "Lavoro";
  struct Caso {
    VelCartellaVista n;
    std::string corrente;
    bool atteso;
  };
  // "iox/Archivio" is the case for the account comparison: it begins with "io" as text, so the
  // match has to reach the slash.
  const std::vector<Caso> casi = {
      {nodo("io/Archivio"), "io/INBOX", true},
      {nodo("io/INBOX/Sotto"), "io/INBOX", true},
      {nodo("io", true), "io/INBOX", false},
      {nodo("io/INBOX"), "io/INBOX", false},
      {nodo("lavoro/INBOX"), "io/INBOX", false},
      {nodo("io/Archivio"), "", false},
      {nodo("iox/Archivio"), "io/INBOX", false},
      {nodo(ricerca), "io/INBOX", false},
      {nodo(std::string(VelAlberoCartelle::kChiavePosticipate)), "io/INBOX", false},
      {nodo(std::string(VelAlberoCartelle::kPrefissoRicerca) + "Altro"), ricerca, false},
      {nodo("io/Archivio"), ricerca, false},
  };
  for (const auto& c : casi)
    EXPECT_EQ(MainWindow::AccettaRilascio(c.n, c.corrente), c.atteso) << c.n.Chiave << " <- " << c.corrente;
}

// Empty pieces between commas are skipped, so ",5,,6," gives 5 and 6. One bad piece rejects the
// whole list instead of being dropped: text, zero, a negative, or 99999999999, which does not fit
// in 32 bits. A list without ids gives no value, not an empty one.
TEST(Albero, IdDiUnTrascinamento) {
  struct Caso {
    const char* dati;
    std::optional<std::vector<int32_t>> attesi;
  };
  for (const Caso& c : {Caso{"12,40,7", std::vector<int32_t>{12, 40, 7}}, Caso{",5,,6,", std::vector<int32_t>{5, 6}},
                        Caso{"", std::nullopt}, Caso{"1,due,3", std::nullopt}, Caso{"1;DROP", std::nullopt},
                        Caso{"-4", std::nullopt}, Caso{"99999999999", std::nullopt}, Caso{"0", std::nullopt}})
    EXPECT_EQ(AlberoVista::Ids(QByteArray(c.dati)), c.attesi) << c.dati;
}

// With the filter on, a row is shown if it is unread, selected, or in the set of rows kept from
// before. With {2} kept, rows 1, 2 and 3 are shown and 4, read and not kept, is left out.
TEST(Elenco, VisibiliConIlFiltro) {
  auto riga = [](int32_t id, bool letto) {
    RigaMessaggio r;
    r.Id = id;
    r.Letto = letto;
    return r;
  };
  const std::vector<RigaMessaggio> righe = {riga(1, false), riga(2, true), riga(3, false), riga(4, true)};
  struct Caso {
    const char* nome;
    bool filtro;
    std::set<int32_t> rimaste;
    std::optional<int32_t> selezionata;
    std::vector<int32_t> attesi;
  };
  for (const Caso& c : {Caso{"senza filtro", false, {}, std::nullopt, {1, 2, 3, 4}},
                        Caso{"solo da leggere", true, {}, std::nullopt, {1, 3}},
                        Caso{"una letta mentre era mostrata resta", true, {2}, std::nullopt, {1, 2, 3}},
                        Caso{"la selezionata resta", true, {}, 4, {1, 3, 4}}}) {
    // Visibili writes into this set, so it gets a copy the check can read afterwards.
    std::set<int32_t> rimaste = c.rimaste;
    std::vector<int32_t> ids;
    for (const auto& r : MainWindow::Visibili(righe, c.filtro, rimaste, c.selezionata)) ids.push_back(r.Id);
    EXPECT_EQ(ids, c.attesi) << c.nome;
    // Rows shown under the filter are added to the set, so that one read while on screen does not
    // vanish at the next refresh.
    if (c.filtro) {
      for (int32_t id : ids) EXPECT_TRUE(rimaste.count(id)) << c.nome;
    }
  }
}

// The row to select after some leave is the first one after the last of those leaving, or else the
// nearest one before. Removing 1 and 3 from 1 to 4 gives 4, not 2; removing 2 and 4 leaves nothing
// after 4, so 3 is taken. No row is proposed when none remains or when the leaving ids are not in
// the list.
TEST(Elenco, Successiva) {
  struct Caso {
    std::vector<int32_t> mostrati;
    std::set<int32_t> via;
    std::optional<int32_t> attesa;
  };
  for (const Caso& c : {Caso{{1, 2, 3, 4}, {2}, 3}, Caso{{1, 2, 3, 4}, {2, 4}, 3}, Caso{{1, 2, 3, 4}, {3, 4}, 2},
                        Caso{{1, 2, 3, 4}, {1, 2, 3, 4}, std::nullopt}, Caso{{1, 2, 3}, {9}, std::nullopt},
                        Caso{{}, {1}, std::nullopt}, Caso{{1, 2, 3, 4}, {1, 3}, 4}})
    EXPECT_EQ(MainWindow::Successiva(c.mostrati, c.via), c.attesa);
}

// Defined labels come first, in the order of the definitions and not of the message, and unknown
// ones follow. The row takes the colour of the first: "casa, lavoro" is tinted as Lavoro, and
// "ignota, casa" as Casa. An unknown label, or one whose colour cannot be parsed, falls back to
// the neutral grey.
TEST(Elenco, ColoriDelleEtichette) {
  std::vector<VelEtichetta> def = {
      {"lavoro", "Lavoro", "#2F9E44"}, {"casa", "Casa", "#1C7ED6"}, {"rotta", "Rotta", "#zz0011"}};
  const QColor grigio(VelColoriEtichette::kNeutro);
  struct Caso {
    std::vector<std::string> etichette;
    bool selezionata;
    std::optional<QColor> tinta;
    std::vector<std::string> chips;
  };
  // Takes the colour by value, so the alpha is set on a copy. A row's tint uses 26, or 72 when
  // selected, and the light brush below uses 40.
  auto alfa = [](QColor c, int a) {
    c.setAlpha(a);
    return c;
  };
  const std::vector<Caso> casi = {
      {{}, false, std::nullopt, {}},
      {{"Lavoro"}, false, alfa(QColor("#2F9E44"), 26), {"Lavoro"}},
      {{"lavoro"}, true, alfa(QColor("#2F9E44"), 72), {"Lavoro"}},
      {{"ignota", "casa"}, false, alfa(QColor("#1C7ED6"), 26), {"Casa", "ignota"}},
      {{"casa", "lavoro"}, false, alfa(QColor("#2F9E44"), 26), {"Lavoro", "Casa"}},
      {{"ignota"}, false, alfa(grigio, 26), {"ignota"}},
      {{"rotta"}, false, alfa(grigio, 26), {"Rotta"}},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(VelColoriEtichette::TintaRiga(c.etichette, c.selezionata, def), c.tinta);
    std::vector<std::string> nomi;
    for (const auto& chip : VelColoriEtichette::Della(c.etichette, def)) nomi.push_back(chip.Nome);
    EXPECT_EQ(nomi, c.chips);
  }
  // The broken colour must reach the brushes as the neutral too, so that a chip and its row agree.
  auto p = VelColoriEtichette::Pennelli("#zz0011");
  EXPECT_EQ(p.Opaco, grigio);
  EXPECT_EQ(p.Leggero, alfa(grigio, 40));
}

// The subject as displayed gets a placeholder when empty and the number of messages when its
// thread has more than one. In Mostrabile a tab becomes a space while other controls disappear,
// and text is cut at 400 characters.
TEST(Elenco, RigheEProtezioneDelTesto) {
  RigaMessaggio r;
  r.Oggetto = "";
  EXPECT_EQ(RigaVista::Oggetto(r), "(senza oggetto)");
  r.Oggetto = "Gita";
  r.NelFilo = 5;
  EXPECT_EQ(RigaVista::Oggetto(r), "Gita   (5)");
  r.NelFilo = 1;
  EXPECT_EQ(RigaVista::Oggetto(r), "Gita");
  // Bidirectional overrides and controls never reach the screen; a huge subject is cut.
  EXPECT_EQ(RigaVista::Mostrabile("fattura\u202Efdp.exe\x01\tok"), "fatturafdp.exe ok");
  EXPECT_EQ(RigaVista::Mostrabile(std::string(10000, 'x')).size(), 400);
  EXPECT_EQ(RigaVista::Mostrabile("\u2067nome\u2069"), "nome");
}

// The 8 pixels count on a single axis, in either direction. A move of (7, 7) covers almost 10
// pixels diagonally and still does not start a drag, while (-8, 3) does.
TEST(Elenco, TrascinaDaOttoPixel) {
  struct Caso {
    QPoint a;
    bool trascina;
  };
  for (const Caso& c : {Caso{{7, 0}, false}, Caso{{0, 7}, false}, Caso{{7, 7}, false}, Caso{{8, 0}, true},
                        Caso{{0, -8}, true}, Caso{{-8, 3}, true}})
    EXPECT_EQ(ElencoVista::Trascina({0, 0}, c.a), c.trascina) << c.a.x() << "," << c.a.y();
}

TEST(Elenco, RuoliEPartiDellaRiga) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  auto mail = TreMail();
  // Assigning the flag replaces any other, so the message is starred and still unread. It is the
  // oldest of the three and is therefore found at row 2, not 0.
  mail[0].Flag = OMailFlags::Contrassegnato;
  mail[0].Etichette = {"lavoro"};
  b.Semina(io, {"INBOX"}, mail);
  MainWindow& w = b.Apri();
  auto* m = w.Righe();
  ASSERT_EQ(m->rowCount(), 3);
  QModelIndex ultima = m->index(2);  // the oldest
  EXPECT_EQ(m->data(ultima, Qt::DisplayRole).toString(), "Riunione di lunedì");
  EXPECT_TRUE(m->data(ultima, ModelloRighe::RuoloContrassegnata).toBool());
  EXPECT_FALSE(m->data(ultima, ModelloRighe::RuoloLetto).toBool());
  EXPECT_EQ(m->data(ultima, ModelloRighe::RuoloDa).toString(), "Anna Rossi");
  EXPECT_EQ(m->data(ultima, ModelloRighe::RuoloEtichette).toStringList(), QStringList{"lavoro"});
  EXPECT_TRUE(m->data(m->index(1), ModelloRighe::RuoloLetto).toBool());
  // The parts are measured from the edge where reading starts: in a row 800 wide read from right
  // to left, x = 780 is 20 pixels from that edge and hits the star, as x = 20 does from left to
  // right.
  EXPECT_EQ(RigaVista::ParteIn(20, 800, Qt::LeftToRight), RigaVista::Parte::Stella);
  EXPECT_EQ(RigaVista::ParteIn(40, 800, Qt::LeftToRight), RigaVista::Parte::Pallino);
  EXPECT_EQ(RigaVista::ParteIn(800 - 20, 800, Qt::RightToLeft), RigaVista::Parte::Stella);
  EXPECT_EQ(RigaVista::ParteIn(300, 800, Qt::LeftToRight), RigaVista::Parte::Testo);
}

// Names are compared without outer spaces and without regard to case, so " LAVORO " collides with
// "Lavoro". When renaming, the old name is left out of the comparison, which allows changing just
// its case, but another search's name is still refused.
TEST(Ricerche, ProblemaNome) {
  std::vector<VelRicercaSalvata> r = {{"Lavoro", "cartella:lavoro"}, {"Fatture", "oggetto:fattura"}};
  struct Caso {
    const char* nome;
    std::optional<std::string> vecchio;
    std::optional<std::string> atteso;
  };
  const std::string vuoto = "Scrivi un nome.", usato = "C'è già una ricerca salvata con questo nome.";
  for (const Caso& c :
       {Caso{"  ", std::nullopt, vuoto}, Caso{"Nuova", std::nullopt, std::nullopt}, Caso{"lavoro", std::nullopt, usato},
        Caso{" LAVORO ", std::nullopt, usato}, Caso{"lavoro", std::string("Lavoro"), std::nullopt},
        Caso{"Fatture", std::string("Lavoro"), usato}, Caso{"", std::string("Lavoro"), vuoto}})
    EXPECT_EQ(MainWindow::ProblemaNome(r, c.nome, c.vecchio), c.atteso) << c.nome;
}

// The button depends on the query text, not on the name of a saved search: "oggetto:fattura" is
// already saved and hides it, while one different letter shows it again.
TEST(Ricerche, PulsanteSalvaSoloPerUnaRicercaNuova) {
  BancoFinestra b;
  b.impostazioni.ImpostaRicerche({{"Fatture", "oggetto:fattura"}});
  MainWindow& w = b.Apri();
  struct Caso {
    std::string testo;
    bool visibile;
  };
  for (const Caso& c :
       {Caso{"", false}, Caso{"oggetto:fattura", false}, Caso{"oggetto:fatture", true}, Caso{"da:rossi", true}}) {
    w.AggiornaSalvaRicerca(c.testo);
    EXPECT_EQ(w.PulsanteSalvaRicerca()->isVisibleTo(&w), c.visibile) << c.testo;
  }
}

}  // namespace
}  // namespace vel::ui

namespace vel::ui {
namespace {

// Message i is dated i minutes after midnight, so the numbers follow the dates: sorted newest
// first, row r of n is "Messaggio n-1-r". The hour comes from i / 60, so n must not exceed 1440.
std::vector<Mail> Molte(int n) {
  std::vector<Mail> m;
  for (int i = 0; i < n; ++i) {
    char data[64];
    std::snprintf(data, sizeof data, "Mon, 1 Jan 2024 %02d:%02d:00 +0000", i / 60, i % 60);
    m.push_back({"Messaggio " + std::to_string(i), "Anna Rossi <anna@prova.test>", data});
  }
  return m;
}

TEST(Anteprima, SelezioniRapideMostranoSoloLUltima) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, Molte(10));
  MainWindow& w = b.Apri();
  // No events are processed between the selections, so all four requests are made before any
  // result can be shown. Row 3 of 10 is "Messaggio 6".
  for (int r : {0, 1, 2, 3}) w.Elenco()->setCurrentIndex(w.Righe()->index(r));
  // The provisional header of the last selection is there at once.
  EXPECT_EQ(w.Lettore()->Titolo(), "Messaggio 6");
  b.Quieta();
  ASSERT_TRUE(w.AnteprimaMostrata());
  EXPECT_EQ(*w.AnteprimaMostrata(), w.Righe()->data(w.Righe()->index(3), ModelloRighe::RuoloId).toInt());
  EXPECT_EQ(w.Lettore()->Titolo(), "Messaggio 6");
  ASSERT_TRUE(w.Lettore()->Vista());
  EXPECT_NE(w.Lettore()->Vista()->Testo.find("Messaggio 6"), std::string::npos);

  // The row already shown is not read again.
  w.Lettore()->Intestazione("segno", "");
  w.MostraAnteprima(*w.Righe()->Riga(3));
  b.Quieta();
  EXPECT_EQ(w.Lettore()->Titolo(), "segno");

  // Nor is a row whose read is under way: the selection and the current row both report a click.
  const int32_t quarta = w.Righe()->Riga(4)->Id;
  // Starts the read and leaves it unfinished, as nothing is awaited before the second request. The
  // title is checked first for that reason: once the read ends it may rightly replace the marker.
  w.Elenco()->setCurrentIndex(w.Righe()->index(4));
  w.Lettore()->Intestazione("segno", "");
  w.MostraAnteprima(*w.Righe()->Riga(4));
  EXPECT_EQ(w.Lettore()->Titolo(), "segno") << "read a second time";
  b.Quieta();
  ASSERT_TRUE(w.AnteprimaMostrata());
  EXPECT_EQ(*w.AnteprimaMostrata(), quarta);
  ASSERT_TRUE(w.Lettore()->Vista());
  EXPECT_EQ(w.Lettore()->Vista()->Id, quarta);
}

TEST(Anteprima, UnFileSparitoLoDiceSenzaCadere) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, Molte(3));
  MainWindow& w = b.Apri();
  int id = w.Righe()->data(w.Righe()->index(1), ModelloRighe::RuoloId).toInt();
  // A message is stored as its id with .eml, under the archive, the account and the folder.
  // Removing the file leaves its row in the list, so the failure appears when the row is opened.
  std::filesystem::remove(std::filesystem::path(b.Archivio()) / (io + "/INBOX") / (std::to_string(id) + ".eml"));
  w.Elenco()->setCurrentIndex(w.Righe()->index(1));
  b.Quieta();
  EXPECT_EQ(w.Lettore()->Titolo(), "Messaggio 1");
  // The header stays because it comes from the row, while no body is kept. Leaving the shown id
  // empty matters: a row recorded as shown would not be read again.
  EXPECT_FALSE(w.Lettore()->Vista());
  EXPECT_FALSE(w.AnteprimaMostrata()) << "selecting it again retries";
  EXPECT_EQ(w.Lettore()->TestoDettagli(), "(messaggio non disponibile sul disco)");
}

TEST(Anteprima, IlRinnovoTieneSelezioneScorrimentoEFuoco) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, Molte(80));
  MainWindow& w = b.Apri();
  w.Elenco()->setFocus();
  w.Elenco()->setCurrentIndex(w.Righe()->index(40));
  b.Quieta();
  // The scrolling is set after the selection, since making a row current can itself scroll the
  // list to it.
  w.Elenco()->verticalScrollBar()->setValue(500);
  int id = *w.AnteprimaMostrata();
  w.AggiornaCartelle(true);
  b.Quieta();
  // Compared by message id rather than by row number, because the reload replaces the model's
  // rows.
  EXPECT_EQ(w.Righe()->data(w.Elenco()->currentIndex(), ModelloRighe::RuoloId).toInt(), id);
  EXPECT_TRUE(w.Elenco()->selectionModel()->isSelected(w.Elenco()->currentIndex()));
  EXPECT_EQ(w.Elenco()->verticalScrollBar()->value(), 500);
  EXPECT_TRUE(w.Elenco()->hasFocus());
  EXPECT_EQ(*w.AnteprimaMostrata(), id);
}

// A first sync stores its batches while the folder is on screen: each reload shows the rows so
// far in the list's order, and the row being read stays the current, selected one wherever the
// new rows land (a newer batch above it, an older one below).
TEST(Elenco, LottiDiUnoScaricamentoTengonoOrdineESelezione) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  // The minute is the message's index, so a batch can hold at most 60 and its last message is the
  // newest.
  auto lotto = [](int ora, int n, const std::string& nome) {
    std::vector<Mail> m;
    for (int i = 0; i < n; ++i) {
      char data[64];
      std::snprintf(data, sizeof data, "Tue, 2 Jan 2024 %02d:%02d:00 +0000", ora, i);
      m.push_back({nome + " " + std::to_string(i), "Anna Rossi <anna@prova.test>", data});
    }
    return m;
  };
  b.Semina(io, {"INBOX"}, lotto(10, 40, "Primo"));
  MainWindow& w = b.Apri();
  ASSERT_EQ(w.Righe()->rowCount(), 40);
  w.Elenco()->setFocus();
  w.Elenco()->setCurrentIndex(w.Righe()->index(10));
  b.Quieta();
  // Row 10 of the first 40 is "Primo 29"; its row number will change, so the id is what the loop
  // follows.
  const int id = w.Righe()->data(w.Elenco()->currentIndex(), ModelloRighe::RuoloId).toInt();

  // Keeps counting across both batches, so that no two messages get the same uid.
  uint32_t uid = 1000;
  // The first batch is dated two hours after the rows on screen and pushes the current one from
  // row 10 to row 30; the second is two hours older and lands below it.
  for (const auto& [ora, nome] : {std::pair{12, "Piu' nuovo"}, std::pair{8, "Piu' vecchio"}}) {
    const int prima = w.Righe()->rowCount();
    auto mail = lotto(ora, 20, nome);
    std::vector<std::string> testi;
    for (const auto& m : mail) testi.push_back(Eml(m));
    std::vector<OMailStore::DaSalvare> daSalvare;
    for (const auto& t : testi) daSalvare.push_back({t, ++uid, OMailFlags::Nessuno, std::nullopt});
    // Stored and announced off the window's thread, as the sync's storing threads do.
    std::thread([&] {
      b.posta->Archivio().SalvaLotto(io, {"INBOX"}, daSalvare);
      b.posta->PostaCambiata.Solleva();
    }).join();
    // The event reaches the window from another thread, so the test first waits for the rows
    // themselves and then for the work that follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Righe()->rowCount() == prima + 20; }, 10000)) << nome;
    b.Quieta();
    EXPECT_EQ(w.Righe()->data(w.Elenco()->currentIndex(), ModelloRighe::RuoloId).toInt(), id) << nome;
    EXPECT_TRUE(w.Elenco()->selectionModel()->isSelected(w.Elenco()->currentIndex())) << nome;
    EXPECT_EQ(w.Elenco()->selectionModel()->selectedRows().size(), 1) << nome;
    EXPECT_EQ(*w.AnteprimaMostrata(), id) << nome;
    // The condition is "not older than the next", which lets equal dates pass.
    for (int r = 1; r < w.Righe()->rowCount(); ++r)
      ASSERT_FALSE(w.Righe()->Riga(r - 1)->Data < w.Righe()->Riga(r)->Data) << nome << ": row " << r;
  }
  // 40 + 20 + 20 rows: the top is the newer batch at 12:19 and row 79 is the older batch at 08:00.
  EXPECT_EQ(w.Righe()->Riga(0)->Oggetto, "Piu' nuovo 19");
  EXPECT_EQ(w.Righe()->Riga(79)->Oggetto, "Piu' vecchio 0");
}

// A first screen keeps only rows that head the whole list sorted by date, newest first: ties,
// undated rows and a local offset that went back an hour may put rows not read above those read.
TEST(Elenco, PrimaSchermataSoloRigheInTesta) {
  // The seed is fixed, so a failing round comes back with the same data on every run.
  std::mt19937 caso(7);
  const int64_t base = 638'000'000'000'000'000;
  for (int giro = 0; giro < 300; ++giro) {
    const int n = 1 + int(caso() % 300);
    const int64_t minuti = giro % 3 == 0 ? 20 : 2000;                          // few dates: many ties
    // Dates before this instant get one hour more in local time. A row just before it can thus
    // show a later local date than one just after it, and the order by instant differs from the
    // order by date.
    const int64_t indietro = base + int64_t(caso() % 2000) * kTicksPerMinuto;  // the offset's hour taken back
    std::vector<std::pair<int64_t, RigaMessaggio>> righe;                      // (instant, row)
    for (int i = 0; i < n; ++i) {
      RigaMessaggio r;
      r.Id = i + 1;
      // About one row in ten keeps this value and has no date; being the smallest instant, it ends
      // last in the engine's order.
      int64_t utc = INT64_MIN;
      if (caso() % 10) {
        utc = base + int64_t(caso() % minuti) * kTicksPerMinuto;
        r.Data.Ticks = utc + (utc < indietro ? kTicksPerOra : 0);
      }
      righe.emplace_back(utc, r);
    }
    // This stands for the engine's order: newest instant first and, within a tie, the lower id
    // first. The list sorts by the local date instead, which is why the head of one need not be
    // the head of the other.
    std::sort(righe.begin(), righe.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second.Id < b.second.Id;
    });
    std::vector<RigaMessaggio> motore;
    for (const auto& [utc, r] : righe) motore.push_back(r);
    const auto tutte = VelStatoUi::Ordinate(motore, VelColonna::Data, true);
    // Folders have at most 300 rows, so asking for 400 always reads them entirely, while 1 and 5
    // usually cut deep into one.
    for (size_t chieste : {size_t(1), size_t(5), size_t(50), size_t(400)}) {
      std::vector<RigaMessaggio> prime(motore.begin(), motore.begin() + ptrdiff_t(std::min(chieste, motore.size())));
      const auto schermata = MainWindow::PrimaSchermata(prime, chieste);
      // The screen may be shorter than what was read, but it must be exactly the beginning of the
      // full list: a row shown here would otherwise move when the full list arrives.
      ASSERT_EQ(schermata, std::vector<RigaMessaggio>(tutte.begin(), tutte.begin() + ptrdiff_t(schermata.size())))
          << "round " << giro << ", " << chieste << " asked";
      // Getting fewer rows than asked proves the folder has no others, so nothing may be held
      // back. With exactly as many, that cannot be known.
      if (size_t(n) < chieste) {
        ASSERT_EQ(schermata.size(), size_t(n)) << "the whole folder";
      }
    }
  }
  // Distinct dates a minute apart: only the last two hours read are held back.
  std::vector<RigaMessaggio> prime;
  // The rows run from minute 299 down to minute 100. Two hours above the oldest is minute 220, so
  // those from 221 to 299 are kept: 79 rows.
  for (int i = 0; i < 200; ++i) {
    RigaMessaggio r;
    r.Id = 300 - i;
    r.Data.Ticks = base + int64_t(299 - i) * kTicksPerMinuto;
    prime.push_back(r);
  }
  auto schermata = MainWindow::PrimaSchermata(prime, 200);
  ASSERT_EQ(schermata.size(), 79u);
  EXPECT_EQ(schermata.front().Id, 300);
}

// A large folder opened shows its first screen before the whole list exists; the whole list then
// takes its place keeping the current row, the selection, the scrolling and the preview.
TEST(Elenco, PrimaSchermataPoiElencoInteroTieneRigaESelezione) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, Molte(3));
  b.Semina(io, {"Grande"}, Molte(300));
  MainWindow& w = b.Apri();
  // Filled in by the callback while the first screen is up, and compared once the whole list has
  // replaced it. The -1 marks a callback that never ran.
  int prime = 0, corrente = 0, scorrimento = -1;
  std::set<int> scelte;
  std::vector<std::string> oggettiPrimi;
  auto idDi = [&](int riga) { return w.Righe()->data(w.Righe()->index(riga), ModelloRighe::RuoloId).toInt(); };
  // Set after the opening, so the inbox shown at the start does not trigger it. It plays a user
  // who acts on the first screen before the rest of the folder is there.
  w.PrimaSchermataMostrata = [&] {
    prime = w.Righe()->rowCount();
    for (int r = 0; r < prime; ++r) oggettiPrimi.push_back(w.Righe()->Riga(r)->Oggetto);
    w.Elenco()->setFocus();
    w.Elenco()->setCurrentIndex(w.Righe()->index(30));
    // Added after the current row is set: in the other order, setCurrentIndex would clear this
    // selection and leave row 30 alone.
    w.Elenco()->selectionModel()->select(w.Righe()->index(12), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    corrente = idDi(30);
    scelte = {idDi(12), idDi(30)};
    auto* barra = w.Elenco()->verticalScrollBar();
    barra->setValue(std::min(barra->maximum(), 120));
    scorrimento = barra->value();
  };
  auto* m = static_cast<ModelloCartelle*>(w.Albero()->model());
  w.Albero()->setCurrentIndex(m->Indice(io + "/Grande"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Righe()->rowCount() == 300; }, 10000));
  b.Quieta();
  // Row 30 is used in the callback, so the first screen must hold more than 30 rows for the
  // choices above to mean anything.
  ASSERT_GT(prime, 30) << "a first screen before the whole list";
  ASSERT_LT(prime, 300);
  for (int r = 0; r < prime; ++r) ASSERT_EQ(oggettiPrimi[size_t(r)], "Messaggio " + std::to_string(299 - r)) << r;
  for (int r = 0; r < 300; ++r) ASSERT_EQ(w.Righe()->Riga(r)->Oggetto, "Messaggio " + std::to_string(299 - r)) << r;
  EXPECT_EQ(w.Righe()->data(w.Elenco()->currentIndex(), ModelloRighe::RuoloId).toInt(), corrente);
  std::set<int> oraScelte;
  for (const auto& i : w.Elenco()->selectionModel()->selectedRows())
    oraScelte.insert(i.data(ModelloRighe::RuoloId).toInt());
  EXPECT_EQ(oraScelte, scelte);
  // A list still at the top would make the next comparison pass without showing that the position
  // was kept.
  EXPECT_GT(scorrimento, 0);
  EXPECT_EQ(w.Elenco()->verticalScrollBar()->value(), scorrimento);
  EXPECT_EQ(w.AnteprimaMostrata(), std::optional<int32_t>(corrente));
}

TEST(Ricerca, EscRiportaLaCartella) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, Molte(5));
  MainWindow& w = b.Apri();
  ASSERT_EQ(w.Righe()->rowCount(), 5);
  // A word no message contains, so the result list is empty and the five rows seen later must come
  // from the folder.
  QTest::keyClicks(w.CasellaCerca(), "nessunaparolacosi");
  QTest::keyClick(w.CasellaCerca(), Qt::Key_Return);
  b.Quieta();
  EXPECT_EQ(w.TestoElenco()->text(), "risultati della ricerca");
  EXPECT_TRUE(w.PulsanteSalvaRicerca()->isVisibleTo(&w));
  QTest::keyClick(w.CasellaCerca(), Qt::Key_Escape);
  EXPECT_EQ(w.CasellaCerca()->text(), "");
  // Title and rows are awaited together, as the key press returns before the folder has been
  // loaded again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.TestoElenco()->text() == "INBOX" && w.Righe()->rowCount() == 5; }, 10000));
  b.Quieta();
  EXPECT_EQ(w.Righe()->rowCount(), 5);
  EXPECT_EQ(w.TestoElenco()->text(), "INBOX");
  EXPECT_FALSE(w.PulsanteSalvaRicerca()->isVisibleTo(&w));
}

// The people column is headed by what it shows: recipients in Sent and Drafts, senders elsewhere
// and in search results; a cleared search takes its count with it.
TEST(Ricerca, IntestazioneEConteggioSecondoLaCartella) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, Molte(3));
  b.Semina(io, {"Sent"}, Molte(2));
  b.Semina(io, {"Drafts"}, Molte(1));
  // The folder's role is set on disk before the window opens, so that the tree finds it at its
  // first load.
  OImapSync::SegnaCartellaLocale((std::filesystem::path(b.Archivio()) / io / "Sent").string(), "\\Sent");
  OImapSync::SegnaCartellaLocale((std::filesystem::path(b.Archivio()) / io / "Drafts").string(), "\\Drafts");
  MainWindow& w = b.Apri();
  // Reads the heading without its sort arrow, which is part of the label's visible text.
  auto persone = [&] { return w.findChild<QLabel*>("colonna1")->property("velBase").toString().toStdString(); };
  auto* m = static_cast<ModelloCartelle*>(w.Albero()->model());
  // The row counts differ from one folder to the next, so the wait below cannot be satisfied by
  // the rows of the folder just left. The order also makes the heading change both ways.
  const struct {
    const char* cartella;
    int righe;
    const char* testata;
  } casi[] = {{"/Sent", 2, "A"}, {"/INBOX", 3, "Da"}, {"/Drafts", 1, "A"}};
  for (const auto& c : casi) {
    w.Albero()->setCurrentIndex(m->Indice(io + c.cartella));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Righe()->rowCount() == c.righe; }, 10000)) << c.cartella;
    b.Quieta();
    EXPECT_EQ(persone(), c.testata) << c.cartella;
  }
  // Searched from Drafts, where the heading is "A", so the change to "Da" must come from the
  // search itself.
  QTest::keyClicks(w.CasellaCerca(), "Messaggio");
  QTest::keyClick(w.CasellaCerca(), Qt::Key_Return);
  b.Quieta();
  EXPECT_EQ(persone(), "Da");
  EXPECT_NE(w.BarraStato()->text().indexOf("risultati"), -1) << w.BarraStato()->text().toStdString();
  QTest::keyClick(w.CasellaCerca(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Righe()->rowCount() == 1; }, 10000));
  b.Quieta();
  EXPECT_EQ(persone(), "A");
  EXPECT_EQ(w.BarraStato()->text().indexOf("risultati"), -1) << w.BarraStato()->text().toStdString();
}

TEST(Anteprima, FinestraSeparataAlPostoRicordato) {
  BancoFinestra b;
  b.impostazioni.Disposizione(VelDisposizione::FinestraSeparata);
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, Molte(3));
  MainWindow& w = b.Apri();
  // Selects the newest message, opens it with Return and returns its window, found by title, or
  // null if none is visible.
  auto apri = [&]() -> QWidget* {
    w.Elenco()->setFocus();
    w.Elenco()->setCurrentIndex(w.Righe()->index(0));
    QTest::keyClick(w.Elenco(), Qt::Key_Return);
    b.Quieta();
    for (auto* t : QApplication::topLevelWidgets())
      if (t->isVisible() && t->windowTitle().startsWith("Messaggio 2")) return t;
    return nullptr;
  };
  QWidget* m = apri();
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(w.AnteprimaMostrata()) << "the reader pane is not used";
  EXPECT_EQ(m->size(), QSize(860, 640));
  m->move(140, 90);
  m->resize(700, 500);
  m->close();
  // Lets the close take effect before the second opening, which looks for a visible window with
  // the same title and must not find the old one.
  QApplication::processEvents();
  QWidget* di_nuovo = apri();
  ASSERT_NE(di_nuovo, nullptr);
  // Place and size differ from the first opening's, so they can come only from what was remembered
  // at the close.
  EXPECT_EQ(di_nuovo->size(), QSize(700, 500));
  EXPECT_EQ(di_nuovo->pos(), QPoint(140, 90));
  QTest::keyClick(di_nuovo, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(di_nuovo->isVisible());
}

TEST(Albero, DiecimilaEventiPocheRicostruzioni) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, Molte(3));
  MainWindow& w = b.Apri();
  int prima = w.Ricostruzioni();
  // The window's thread waits in the join, so the events pile up and are handled in batches; a
  // rebuild for each would show as thousands.
  std::thread([&] {
    for (int i = 0; i < 10000; ++i) b.posta->PostaCambiata.Solleva();
  }).join();
  // The events reach the window through the batcher, which the window's count does not see.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Ricostruzioni() >= prima + 1; }, 10000));
  b.Quieta();
  EXPECT_GE(w.Ricostruzioni(), prima + 1);
  // The bound leaves room for a few batches, since how the events are grouped depends on timing.
  EXPECT_LE(w.Ricostruzioni(), prima + 3) << "one rebuild per batch";
  EXPECT_EQ(w.Righe()->rowCount(), 3);
}

}  // namespace
}  // namespace vel::ui

namespace vel::ui {
namespace {

// The list shows at most 500 results, but the status must count all of them, 600 here. Below the
// limit the wording changes: the 12 rows are reported without "più recenti". Words and quoted
// phrases take part alike.
TEST(Ricerca, CinquecentoRigheDiSeicento) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  std::vector<Mail> mail;
  for (int i = 0; i < 600; ++i) mail.push_back({"Offerta speciale " + std::to_string(i)});
  for (int i = 0; i < 12; ++i) mail.push_back({"Preventivo " + std::to_string(i)});
  b.Semina(io, {"INBOX"}, mail);
  MainWindow& w = b.Apri();
  struct Caso {
    const char* testo;
    int righe;
    const char* stato;
  };
  // A phrase's rows come before its count: the count that follows is still all that hold it.
  for (const Caso& c : {Caso{"offerta", 500, "i 500 più recenti di 600 risultati in "},
                        Caso{"\"offerta speciale\"", 500, "i 500 più recenti di 600 risultati in "},
                        Caso{"preventivo", 12, "12 risultati in "}, Caso{"\"preventivo\"", 12, "12 risultati in "}}) {
    w.CasellaCerca()->setText(c.testo);
    QTest::keyClick(w.CasellaCerca(), Qt::Key_Return);
    b.Quieta();
    EXPECT_EQ(w.Righe()->rowCount(), c.righe) << c.testo;
    EXPECT_TRUE(w.BarraStato()->text().toStdString().starts_with(c.stato)) << w.BarraStato()->text().toStdString();
    EXPECT_EQ(w.TestoElenco()->text(), "risultati della ricerca");
  }
}

// Quoted pieces the index alone cannot answer: stop words of one field, a single letter between
// words. The box shows the messages that hold them, and only those.
TEST(Ricerca, FrasiDiParoleVuoteEDiLettere) {
  BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  // Each target has a near miss: "The end" shares a word with "The a", and "Piano subito" has both
  // outer words of the phrase without the "b" between them.
  b.Semina(io, {"INBOX"}, {{"The a"}, {"The end"}, {"Piano b subito"}, {"Piano subito"}, {"Nota sul piano"}});
  MainWindow& w = b.Apri();
  struct Caso {
    const char* testo;
    std::vector<QString> oggetti;
  };
  for (const Caso& c : {Caso{"oggetto:\"The a\"", {"The a"}}, Caso{"\"piano b subito\"", {"Piano b subito"}},
                        Caso{"oggetto:\"the end\"", {"The end"}}}) {
    w.CasellaCerca()->setText(c.testo);
    QTest::keyClick(w.CasellaCerca(), Qt::Key_Return);
    b.Quieta();
    std::vector<QString> righe;
    for (int i = 0; i < w.Righe()->rowCount(); ++i)
      righe.push_back(w.Righe()->data(w.Righe()->index(i), Qt::DisplayRole).toString());
    // The whole list is compared, so a row too many fails just as a missing one does.
    EXPECT_EQ(righe, c.oggetti) << c.testo;
    EXPECT_EQ(w.TestoElenco()->text(), "risultati della ricerca");
  }
}

}  // namespace
}  // namespace vel::ui

namespace vel::ui {
namespace {

// Deleting the saved search that is open removes its name from the list but not its results, which
// become those of an ordinary query. The save button tells the two apart: hidden while the query
// is saved, visible afterwards.
TEST(Ricerche, TogliereQuellaApertaTieneIRisultati) {
  BancoFinestra b;
  b.impostazioni.ImpostaRicerche({{"Fatture", "oggetto:fattura"}});
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(
      io, {"INBOX"},
      {{"Fattura di marzo"}, {"Fattura di aprile", "B <b@prova.test>", "Tue, 2 Jan 2024 10:00:00 +0000"}, {"Altro"}});
  MainWindow& w = b.Apri();
  auto* m = static_cast<ModelloCartelle*>(w.Albero()->model());
  QModelIndex i = m->Indice(std::string(VelAlberoCartelle::kPrefissoRicerca) + "Fatture");
  ASSERT_TRUE(i.isValid());
  // Copied out of the model, so that the node passed to the deletion does not depend on what later
  // happens to the tree.
  VelCartellaVista nodo = *m->Nodo(i);
  w.Albero()->setCurrentIndex(i);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return w.TestoElenco()->text() == "Fatture" && w.Righe()->rowCount() == 2; }, 10000));
  b.Quieta();
  EXPECT_EQ(w.Righe()->rowCount(), 2);
  EXPECT_EQ(w.TestoElenco()->text(), "Fatture");
  EXPECT_FALSE(w.PulsanteSalvaRicerca()->isVisibleTo(&w));

  w.EliminaRicerca(nodo);
  // EliminaRicerca returns while its confirmation is still open, so the button can be found and
  // clicked from here. Ampersands are removed from the text because Qt uses them to mark keyboard
  // shortcuts.
  QPushButton* conferma = nullptr;
  for (auto* t : QApplication::topLevelWidgets())
    if (t->isVisible())
      for (auto* p : t->findChildren<QPushButton*>())
        if (p->text().remove('&') == "Elimina la ricerca") conferma = p;
  ASSERT_NE(conferma, nullptr);
  QTest::mouseClick(conferma, Qt::LeftButton);
  b.Quieta();
  // The setting may come back without a value or as an empty list; both mean that no search is
  // saved.
  EXPECT_TRUE(b.impostazioni.RicercheSalvate().value_or(std::vector<VelRicercaSalvata>{}).empty());
  EXPECT_FALSE(w.RicercaAperta());
  EXPECT_EQ(w.Righe()->rowCount(), 2) << "the results stay on screen";
  EXPECT_EQ(w.TestoElenco()->text(), "risultati della ricerca");
  EXPECT_TRUE(w.PulsanteSalvaRicerca()->isVisibleTo(&w)) << "the query can be saved again";
}

}  // namespace
}  // namespace vel::ui
