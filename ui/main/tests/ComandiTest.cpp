// The main window's commands on messages over a real engine and a seeded archive, driven with
// the list's keys, its star and dot: the list changes at once, the engine's undo text follows,
// undo reverses the last command, a burst of commands pushes once, a failed job reloads.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "protocols/imap/sync/OImapSync.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/RigaVista.h"
#include "ui/main/VelLettore.h"
#include "ui/main/tests/BancoFinestra.h"

namespace vel::ui {
namespace {

using prova::BancoFinestra;
using prova::Mail;

// Shown newest first: Quattro, Tre, Due, Uno.
std::vector<Mail> QuattroMail() {
  // The counts expected by the tests rest on this mix: Uno and Tre are unread, Due and Quattro are
  // read, and only Quattro carries "$label1". Marking Tre, Due and Uno as read therefore changes
  // two mails, not three. The dates rise by a day per row, so the list shows them in the reverse
  // of this order.
  return {
      {"Uno", "Anna Rossi <anna@prova.test>", "Mon, 1 Jan 2024 10:00:00 +0000"},
      {"Due", "Carlo Verdi <carlo@prova.test>", "Tue, 2 Jan 2024 10:00:00 +0000", OMailFlags::Letto},
      {"Tre", "Bea Neri <bea@prova.test>", "Wed, 3 Jan 2024 10:00:00 +0000"},
      {"Quattro", "Dario Gialli <dario@prova.test>", "Thu, 4 Jan 2024 10:00:00 +0000", OMailFlags::Letto, {"$label1"}}};
}

// Each test, and each row of a table test, builds its own bench, so flags, labels and moves made
// by one case can't reach the next. The helpers look rows up by subject, which works because the
// four subjects are all different.
struct Banco {
  // `nelCestino`: the folder shown is the server's Trash, where a delete is for good.
  explicit Banco(bool nelCestino = false) {
    io = b.Account("io@prova.test", "Io");
    b.Semina(io, {"INBOX"}, QuattroMail());
    // Seeded with no mail, so that the folder exists as the target of a move without adding rows
    // to the archive's table.
    b.Semina(io, {"Archivio"}, {});
    // The role is written to the folder's state file after seeding and before Apri(), so it is
    // already on disk when the window opens.
    if (nelCestino) {
      OImapSync::Stato s;
      s.Nome = "INBOX";
      s.Uso = "\\Trash";
      OImapSync::ScriviStato((std::filesystem::path(b.Archivio()) / io / "INBOX" / ".omailimap").string(), s);
    }
    b.impostazioni.SegnaLettoAllApertura(false);  // only the commands change the read state here
    w = &b.Apri();
  }
  // The pointer leads into the model's own rows, so a command or reload that replaces them ends
  // its life: look the row up again after each step instead of keeping it. A subject that isn't
  // shown gives null, and the callers that dereference the result at once must name a shown row.
  const RigaMessaggio* Riga(const std::string& oggetto) const {
    for (const auto& r : w->Righe()->Righe())
      if (r.Oggetto == oggetto) return &r;
    return nullptr;
  }
  // Copies the subjects in model order, so the result can be compared as a whole with the expected
  // list: one check covers which rows are there, how many and in what order.
  std::vector<std::string> Oggetti() const {
    std::vector<std::string> out;
    for (const auto& r : w->Righe()->Righe()) out.push_back(r.Oggetto);
    return out;
  }
  // Selects the rows with these subjects, the first one current.
  void Seleziona(const std::vector<std::string>& oggetti) {
    auto* sm = w->Elenco()->selectionModel();
    sm->clearSelection();
    // The first row goes through ClearAndSelect and becomes current; the others are only added
    // with Select, which leaves the current index alone. {"Tre", "Due"} ends with both rows
    // selected and Tre current.
    for (size_t k = 0; k < oggetti.size(); ++k) {
      int pos = w->Righe()->Posizione(Riga(oggetti[k])->Id);
      auto i = w->Righe()->index(pos);
      if (k == 0) sm->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
      else sm->select(i, QItemSelectionModel::Select);
    }
    // Selecting a row also moves the preview, so the bench is left to settle before a command
    // starts.
    b.Quieta();
  }
  void Tasto(Qt::Key k, Qt::KeyboardModifiers m = {}) {
    // The key goes to the list once it has the focus. Nothing is awaited here, so a test can check
    // what changed on screen at once, and calls b.Quieta() itself when it wants the job finished.
    w->Elenco()->setFocus();
    QTest::keyClick(w->Elenco(), k, m);
  }
  std::string Stato() const { return w->BarraStato()->text().toStdString(); }
  std::string Selezionata() const {
    auto i = w->Elenco()->currentIndex();
    const auto* r = w->Righe()->Riga(i.row());
    // The current row counts only if it is selected too. An empty string therefore means either no
    // current row or a current row outside the selection.
    return r && w->Elenco()->selectionModel()->isSelected(i) ? r->Oggetto : "";
  }
  // Clicks the button of the confirmation that is open with that text.
  bool Rispondi(bool conferma, std::string* testo = nullptr) {
    VelDialogo* d = nullptr;
    // Waits for the confirmation for at most 300 rounds of 10 ms, about three seconds. qWait keeps
    // the event loop turning, without which the dialog could not appear. If none shows up the
    // function returns false, so callers wrap it in ASSERT_TRUE.
    for (int i = 0; i < 300 && !d; ++i) {
      for (auto* x : QApplication::topLevelWidgets())
        if (auto* y = dynamic_cast<VelDialogo*>(x); y && y->isVisible()) d = y;
      if (!d) QTest::qWait(10);
    }
    if (!d) return false;
    // The text of the labels is appended to what the caller's string already holds, so a string
    // used for a second dialog must be cleared first.
    if (testo)
      for (auto* l : d->findChildren<QLabel*>()) *testo += l->text().toStdString() + "\n";
    if (!conferma) d->reject();
    else
      for (auto* p : d->findChildren<QAbstractButton*>())
        if (p->text().remove('&') == "Elimina") p->click();
    b.Quieta();
    return true;
  }

  // Owns the archive, the settings and the opened window. `w` only points to that window and is
  // not deleted here.
  BancoFinestra b;
  std::string io;
  MainWindow* w = nullptr;
};

TEST(Comandi, TabellaComandoPerSelezione) {
  // One row is a selection, a command, the status text expected once the bench is quiet, and the
  // checks on the rows. A `stato` of "prima" stands for a command that must offer no undo.
  struct Caso {
    const char* nome;
    std::vector<std::string> selezione;
    std::function<void(Banco&)> comando;
    std::string stato;  // the undo text shown
    std::function<void(Banco&)> verifica;
  };
  const std::vector<Caso> casi = {
      {"M con una da leggere: tutte lette, contate solo le cambiate",
       {"Tre", "Due", "Uno"},
       [](Banco& t) { t.Tasto(Qt::Key_M); },
       "2 mail segnate come lette",
       [](Banco& t) {
         // One unread mail in the selection is enough to turn the command into "mark as read" for
         // all of them. Due was read before, so all three end read while the text counts two.
         for (const char* o : {"Tre", "Due", "Uno"}) EXPECT_TRUE(t.Riga(o)->Letto) << o;
       }},
      {"M su tutte lette: tutte da leggere",
       {"Quattro", "Due"},
       [](Banco& t) { t.Tasto(Qt::Key_M); },
       "2 mail segnate come non lette",
       [](Banco& t) {
         EXPECT_FALSE(t.Riga("Quattro")->Letto);
         EXPECT_FALSE(t.Riga("Due")->Letto);
         // Uno was unread from the start and lies outside the selection, so this check shows that
         // the command stayed within it.
         EXPECT_FALSE(t.Riga("Uno")->Letto) << "not selected";
       }},
      {"pallino di una sola da leggere",
       {"Quattro"},
       [](Banco& t) {
         // The row's rectangle gives only the height of the click. The 40 is a distance in pixels
         // from the viewport's left edge, where the dot is drawn, so a change in the row's layout
         // has to be followed here.
         auto r = t.w->Elenco()->visualRect(t.w->Righe()->index(t.w->Righe()->Posizione(t.Riga("Uno")->Id)));
         QTest::mouseClick(t.w->Elenco()->viewport(), Qt::LeftButton, {}, QPoint(40, r.center().y()));
       },
       "Mail segnata come letta",
       [](Banco& t) {
         EXPECT_TRUE(t.Riga("Uno")->Letto);
         EXPECT_EQ(t.Selezionata(), "Quattro") << "the dot does not select";
       }},
      {"stella",
       {"Tre"},
       [](Banco& t) {
         auto r = t.w->Elenco()->visualRect(t.w->Righe()->index(t.w->Righe()->Posizione(t.Riga("Tre")->Id)));
         // Same way of clicking as for the dot, but at 20 pixels from the left, where the star is.
         QTest::mouseClick(t.w->Elenco()->viewport(), Qt::LeftButton, {}, QPoint(20, r.center().y()));
       },
       "Mail contrassegnata",
       [](Banco& t) { EXPECT_TRUE(t.Riga("Tre")->Contrassegnata); }},
      {"etichetta 1 a chi non l'ha: tutte una volta sola, contata la cambiata",
       {"Quattro", "Tre"},
       [](Banco& t) { t.Tasto(Qt::Key_1); },
       "Etichetta «Importante» messa a una mail",
       [](Banco& t) {
         // Comparing with a list of exactly one label catches a label added twice: Quattro had it
         // already, and only Tre changed, which is why the text speaks of one mail.
         EXPECT_EQ(t.Riga("Quattro")->Etichette, std::vector<std::string>{"$label1"});
         EXPECT_EQ(t.Riga("Tre")->Etichette, std::vector<std::string>{"$label1"});
       }},
      {"etichetta 1 che hanno tutte: tolta",
       {"Quattro"},
       [](Banco& t) { t.Tasto(Qt::Key_1); },
       "Etichetta «Importante» tolta da una mail",
       [](Banco& t) { EXPECT_TRUE(t.Riga("Quattro")->Etichette.empty()); }},
      {"0 toglie tutte le etichette",
       {"Quattro", "Uno"},
       [](Banco& t) { t.Tasto(Qt::Key_0); },
       "Etichette tolte da una mail",
       [](Banco& t) { EXPECT_TRUE(t.Riga("Quattro")->Etichette.empty()); }},
      {"9 senza la nona etichetta: niente",
       {"Quattro"},
       [](Banco& t) { t.Tasto(Qt::Key_9); },
       "prima",
       [](Banco& t) { EXPECT_EQ(t.Riga("Quattro")->Etichette, std::vector<std::string>{"$label1"}); }},
      {"sposta nella cartella aperta: la lista non cambia subito",
       {"Tre"},
       [](Banco& t) {
         t.w->SpostaMail({t.Riga("Tre")->Id}, t.w->CartellaCorrente());
         // Checked inside the command, before any job can finish, and again by the last function
         // of this row afterwards: the four rows must be there both times.
         EXPECT_EQ(t.Oggetti().size(), 4u);
       },
       "prima",
       [](Banco& t) { EXPECT_EQ(t.Oggetti().size(), 4u); }},
      {"sposta altrove: via dalla lista, selezionata la seguente",
       {"Tre"},
       [](Banco& t) {
         t.w->SpostaSelezionate(t.io + "/Archivio");
         // Read before the bench settles, so these two checks see the change the window makes by
         // itself. The selection passes to Due, the row that was just below Tre.
         EXPECT_EQ(t.Oggetti(), (std::vector<std::string>{"Quattro", "Due", "Uno"})) << "at once";
         EXPECT_EQ(t.Selezionata(), "Due");
       },
       "Mail spostata",
       [](Banco& t) {
         EXPECT_EQ(t.Oggetti(), (std::vector<std::string>{"Quattro", "Due", "Uno"}));
       }},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Banco t;
    t.Seleziona(c.selezione);
    // A marker put on the status bar after the selection has settled. A command that does nothing
    // leaves it there, so the comparison below also proves that no other text was shown.
    t.w->Stato("prima");
    c.comando(t);
    t.b.Quieta();
    EXPECT_EQ(t.Stato(), c.stato);
    // The undo button must be visible exactly when the command left an undo text; the marker tells
    // the two kinds of case apart.
    EXPECT_EQ(t.w->PulsanteAnnulla()->isVisible(), c.stato != "prima");
    c.verifica(t);
  }
}

TEST(Comandi, EliminaSelezionaLaSeguenteOQuellaSopra) {
  // INBOX is given the role of the Trash, which is what makes Delete ask for confirmation in this
  // test.
  Banco t(true);
  t.Seleziona({"Tre"});
  t.Tasto(Qt::Key_Delete);
  std::string testo;
  ASSERT_TRUE(t.Rispondi(true, &testo)) << "in the Trash: the delete is for good and asks";
  EXPECT_NE(testo.find("Il messaggio verrà eliminato per sempre"), std::string::npos) << testo;
  EXPECT_EQ(t.Oggetti(), (std::vector<std::string>{"Quattro", "Due", "Uno"}));
  EXPECT_EQ(t.Selezionata(), "Due");
  EXPECT_EQ(t.w->AnteprimaMostrata(), t.Riga("Due")->Id) << "the preview follows";

  // By now the list is Quattro, Due, Uno. Uno has no row below it, so the selection has to go up
  // to Due.
  t.Seleziona({"Uno"});
  t.Tasto(Qt::Key_Delete);
  ASSERT_TRUE(t.Rispondi(true));
  EXPECT_EQ(t.Selezionata(), "Due") << "the last row gone: the one above";

  // These are the last two rows. Deleting both covers the plural wording and the empty list that
  // follows.
  t.Seleziona({"Quattro", "Due"});
  t.Tasto(Qt::Key_Delete);
  testo.clear();
  ASSERT_TRUE(t.Rispondi(true, &testo));
  EXPECT_NE(testo.find("2 messaggi verranno eliminati per sempre"), std::string::npos) << testo;
  EXPECT_EQ(t.w->Righe()->rowCount(), 0);
  EXPECT_EQ(t.w->Lettore()->Titolo(), "Nessun messaggio in questa cartella.");
  EXPECT_FALSE(t.w->PulsanteAnnulla()->isVisible()) << "a delete for good leaves nothing to undo";
}

TEST(Comandi, EliminazioneDefinitivaRifiutataNonCambiaNulla) {
  Banco t(true);
  t.Seleziona({"Tre", "Due"});
  t.Tasto(Qt::Key_Delete);
  ASSERT_TRUE(t.Rispondi(false));
  EXPECT_EQ(t.Oggetti(), (std::vector<std::string>{"Quattro", "Tre", "Due", "Uno"}));
  // The list alone could be right while the archive had lost mail, so the archive's table is
  // counted too: four entries, all from INBOX, since Archivio is empty.
  EXPECT_EQ(t.b.posta->Archivio().Tabella().Tutti().size(), 4u);
}

TEST(Comandi, IlSecondoComandoSostituisceLAnnullaEAnnullaSoloQuello) {
  Banco t;
  t.Seleziona({"Tre"});
  t.Tasto(Qt::Key_M);
  // The first command must be finished, with its undo on offer, before the second one is given;
  // only then does the test show one offer taking the place of another.
  t.b.Quieta();
  EXPECT_EQ(t.Stato(), "Mail segnata come letta");
  t.Seleziona({"Due"});
  t.Tasto(Qt::Key_1);
  t.b.Quieta();
  EXPECT_EQ(t.Stato(), "Etichetta «Importante» messa a una mail");
  EXPECT_TRUE(t.w->TimerAnnulla().isActive());
  EXPECT_TRUE(t.w->PulsanteAnnulla()->isVisible());

  QTest::mouseClick(t.w->PulsanteAnnulla(), Qt::LeftButton);
  // There is no wait between the click and this check, so the button must disappear with the click
  // itself and not when the undo job ends.
  EXPECT_FALSE(t.w->PulsanteAnnulla()->isVisible()) << "hidden at once";
  t.b.Quieta();
  EXPECT_EQ(t.Stato(), "Annullato: Etichetta «Importante» messa a una mail");
  EXPECT_TRUE(t.Riga("Due")->Etichette.empty());
  // Tre was marked by the first command and stays read: the second command's undo replaced the
  // first one and did not stack on top of it.
  EXPECT_TRUE(t.Riga("Tre")->Letto) << "only the last command is undone";

  // Nothing left to undo: Ctrl+Z shows nothing.
  t.w->Stato("prima");
  // The shortcut takes the same path as the button. With the single undo used up it must leave
  // both the marker text and Tre as they are.
  t.Tasto(Qt::Key_Z, Qt::ControlModifier);
  t.b.Quieta();
  EXPECT_EQ(t.Stato(), "prima");
  EXPECT_TRUE(t.Riga("Tre")->Letto);
}

TEST(Comandi, DieciComandiUnSoloInvio) {
  Banco t;
  t.Seleziona({"Uno"});
  // Ten toggles 50 ms apart, about half a second in all. The push has to wait for a pause in the
  // commands, so the counter is still zero right after the loop.
  for (int i = 0; i < 10; ++i) {
    t.Tasto(Qt::Key_M);
    QTest::qWait(50);
  }
  EXPECT_EQ(t.w->Invii(), 0) << "none during the burst";
  t.b.Quieta();
  // Waits up to six seconds for the delayed push. The further 2.5 seconds below give a second,
  // unwanted push the time to show itself.
  for (int i = 0; i < 600 && t.w->Invii() == 0; ++i) QTest::qWait(10);
  EXPECT_EQ(t.w->Invii(), 1);
  QTest::qWait(2500);
  EXPECT_EQ(t.w->Invii(), 1) << "one push for the burst";
  // Uno starts unread and ten is even, so the last toggle brings it back to unread. An odd number
  // of toggles would need the opposite check.
  EXPECT_FALSE(t.Riga("Uno")->Letto) << "ten toggles end where they began";
}

// A refresh of the list whose rows are read while a command is still running and another is
// queued: those rows lack the user's last change, and must not replace what is on screen.
TEST(Comandi, UnRinnovoDuranteIComandiNonRimetteLeRigheVecchie) {
  Banco t;
  t.Seleziona({"Uno"});
  ASSERT_FALSE(t.Riga("Uno")->Letto);
  // The first command's change event is held on the worker: the command stays running while the
  // window's own handler of the same event starts the refresh.
  std::mutex m;
  std::condition_variable cv;
  // `tieni` keeps the worker held and `tenuto` tells the test that it got there. Both are shared
  // by two threads and are touched only with `m` locked.
  bool tieni = true, tenuto = false;
  // The handler runs on the thread that raises the event, so blocking here keeps the first command
  // counted as running. Once `tieni` is false, later events pass straight through.
  auto presa = t.b.posta->PostaCambiata.Iscrivi([&] {
    std::unique_lock lk(m);
    if (!tieni) return;
    tenuto = true;
    cv.notify_all();
    // The wait gives up the mutex, which lets the test read `tenuto` and call `rilascia`. The
    // limit of 20 seconds keeps a broken run from blocking the worker for good.
    cv.wait_for(lk, std::chrono::seconds(20), [&] { return !tieni; });
  });
  auto rilascia = [&] {
    std::lock_guard lk(m);
    tieni = false;
    cv.notify_all();
  };
  const int prima = t.w->Ricostruzioni();
  t.Tasto(Qt::Key_M);
  EXPECT_TRUE(t.Riga("Uno")->Letto);
  // qWaitFor runs the event loop while it waits. A plain wait on the condition variable would stop
  // the window's own handling of events, and with it the refresh under test.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        std::lock_guard lk(m);
        return tenuto;
      },
      10000));
  t.Tasto(Qt::Key_M);  // queued behind the held one
  EXPECT_FALSE(t.Riga("Uno")->Letto);
  // The refresh: the tree rebuilt, then the folder's rows read; only the held command is left.
  const bool rinnovato = QTest::qWaitFor(
      [&] { return t.w->Ricostruzioni() > prima && t.b.worker.Occupati() == 1 && t.w->InCorso() == 1; }, 10000);
  // What is on screen is saved before the worker is let go, and asserted only after. An ASSERT
  // that left the test earlier would skip `rilascia` and keep the worker held until its timeout.
  const bool letto = t.Riga("Uno")->Letto;
  rilascia();
  ASSERT_TRUE(rinnovato);
  EXPECT_FALSE(letto) << "the rows read before the second command came back on screen";
  t.b.Quieta();
  EXPECT_FALSE(t.Riga("Uno")->Letto);
  // The archive must agree with the screen. The two commands ran in the order given, read and then
  // unread, so the flag ends cleared.
  EXPECT_FALSE(Ha(t.b.posta->Archivio().Tabella().Trova(t.Riga("Uno")->Id)->Flag, OMailFlags::Letto));
}

TEST(Comandi, UnLavoroFallitoRimetteLeRigheELoDice) {
  Banco t;
  t.Seleziona({"Tre", "Due"});
  // No folder of this name was seeded, so the job fails. The window takes the rows away before it
  // knows that, and this is why they must come back afterwards.
  t.w->SpostaSelezionate(t.io + "/NonCe");
  EXPECT_EQ(t.Oggetti().size(), 2u) << "the rows leave at once";
  t.b.Quieta();
  EXPECT_EQ(t.Oggetti(), (std::vector<std::string>{"Quattro", "Tre", "Due", "Uno"})) << "read again from the archive";
  // rfind with position 0 matches only at the start, which makes this a prefix test. The reason
  // that follows may change in wording, and the whole text is printed on failure.
  EXPECT_EQ(t.Stato().rfind("Il comando non è riuscito: ", 0), 0u) << t.Stato();
  EXPECT_FALSE(t.w->PulsanteAnnulla()->isVisible());
}

TEST(Comandi, SegnaCartellaLettaETestoDelleRigheCambiate) {
  Banco t;
  const VelCartellaVista* inbox = MainWindow::Trova(t.w->Nodi(), t.w->CartellaCorrente());
  ASSERT_TRUE(inbox);
  // The command covers the whole folder, whatever is selected. Due and Quattro were read already,
  // so the text below counts two.
  t.w->SegnaCartellaLetta(*inbox);
  for (const auto& r : t.w->Righe()->Righe()) EXPECT_TRUE(r.Letto) << r.Oggetto << ": at once";
  t.b.Quieta();
  EXPECT_EQ(t.Stato(), "2 mail segnate come lette");
  t.w->Stato("dopo");
  // The folder is looked up again instead of reusing `inbox`, because a rebuild of the tree after
  // the first command may have replaced the nodes it points to.
  t.w->SegnaCartellaLetta(*MainWindow::Trova(t.w->Nodi(), t.w->CartellaCorrente()));
  t.b.Quieta();
  EXPECT_EQ(t.Stato(), "dopo") << "nothing marked: no undo offer";
}

// A change that keeps every row changes them where they are (the view's anchor, selection and
// scrolling untouched); one that takes a row away, or must bring in a row the unread filter hides,
// rebuilds the list.
TEST(Comandi, CambioSulPostoORicostruito) {
  struct Caso {
    const char* nome;
    bool soloDaLeggere;
    std::vector<std::string> cambiate;
    MainWindow::Cambio cambio;
    bool sulPosto;
    std::vector<std::string> dopo;
  };
  // In "read under the filter" Tre no longer matches the filter but stays, so the list is kept in
  // place. In "a hidden one unread" Due is read and therefore not shown; marking it unread must
  // bring it in between Tre and Uno, which takes a rebuild.
  const std::vector<Caso> casi = {
      {"read, all shown", false, {"Tre", "Uno"}, MainWindow::CambioLetto(true), true, {"Quattro", "Tre", "Due", "Uno"}},
      {"star", false, {"Due"}, MainWindow::CambioStella(true), true, {"Quattro", "Tre", "Due", "Uno"}},
      {"removed", false, {"Tre"}, MainWindow::Togli(), false, {"Quattro", "Due", "Uno"}},
      {"read under the filter", true, {"Tre"}, MainWindow::CambioLetto(true), true, {"Tre", "Uno"}},
      {"a hidden one unread", true, {"Tre", "Due"}, MainWindow::CambioLetto(false), false, {"Tre", "Due", "Uno"}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Banco t;
    auto* filtro = t.w->findChild<QPushButton*>("daLeggere");
    ASSERT_TRUE(filtro);
    if (c.soloDaLeggere) {
      filtro->click();
      t.b.Quieta();
    }
    // Tre and Uno are both unread, so they are shown with and without the filter and the same
    // selection fits all the cases.
    t.Seleziona({"Tre", "Uno"});
    // A persistent index follows its row through changes in place and becomes invalid when the
    // model is reset, so it reveals a rebuild that ends with the same rows.
    QPersistentModelIndex ancora(t.w->Elenco()->currentIndex());
    int reset = 0, cambiate = 0;
    auto* m = t.w->Righe();
    // Connected after the filter and the selection have settled, so the counters see only the
    // signals of the change under test.
    QObject::connect(m, &QAbstractItemModel::modelReset, [&] { ++reset; });
    QObject::connect(m, &QAbstractItemModel::dataChanged, [&] { ++cambiate; });
    std::vector<int32_t> ids;
    for (const auto& o : c.cambiate) {
      const RigaMessaggio* r = nullptr;
      for (const auto& x : t.w->Righe()->Righe())
        if (x.Oggetto == o) r = &x;
      if (!r) {  // hidden by the filter: its id from the archive's rows
        for (const auto& x : t.b.posta->Elenchi().Messaggi(t.w->CartellaCorrente()))
          if (x.Oggetto == o) ids.push_back(x.Id);
      } else {
        ids.push_back(r->Id);
      }
    }
    ASSERT_EQ(ids.size(), c.cambiate.size());
    t.w->CambiaSubito(ids, c.cambio);
    // Read without any wait: CambiaSubito must have finished changing the list when it returns.
    EXPECT_EQ(t.Oggetti(), c.dopo);
    EXPECT_EQ(reset == 0, c.sulPosto);
    if (!c.sulPosto) continue;
    // In the first case rows 1 and 3 change with row 2 between them, and still one signal has to
    // cover them.
    EXPECT_EQ(cambiate, 1) << "one changed range";
    EXPECT_TRUE(ancora.isValid()) << "the view's anchor survives";
    EXPECT_EQ(t.Selezionata(), "Tre");
    EXPECT_EQ(t.w->Elenco()->selectionModel()->selectedRows().size(), 2);
    for (const auto& o : c.cambiate) {
      const RigaMessaggio* r = t.Riga(o);
      ASSERT_TRUE(r) << o;
      // The case's name chooses the check, so the label "star" in the table and this comparison
      // must change together.
      if (std::string(c.nome) == "star") EXPECT_TRUE(r->Contrassegnata);
      else EXPECT_TRUE(r->Letto) << o;
    }
  }
}

TEST(Comandi, CambiateEHannoTutte) {
  std::vector<RigaMessaggio> righe(3);
  righe[0].Id = 1;
  righe[0].Etichette = {"$Label1", "x"};
  righe[1].Id = 2;
  righe[1].Etichette = {"$label1"};
  righe[2].Id = 3;
  EXPECT_TRUE(MainWindow::HannoTutte({righe[0], righe[1]}, "$label1")) << "case ignored";
  EXPECT_FALSE(MainWindow::HannoTutte(righe, "$label1"));
  // No rows count as "not all have it". A plain all-of over an empty set would give true.
  EXPECT_FALSE(MainWindow::HannoTutte({}, "$label1"));
  bool tolta = false;
  auto r = MainWindow::Cambiate(righe, {1, 3}, MainWindow::CambioEtichetta("$label1", true), tolta);
  EXPECT_FALSE(tolta);
  // Row 1 held "$Label1", which differs only in case. The old spelling is dropped and the new one
  // is put at the end, so the label is not there twice.
  EXPECT_EQ(r[0].Etichette, (std::vector<std::string>{"x", "$label1"}));
  EXPECT_EQ(r[1], righe[1]) << "not in the set: unchanged";
  EXPECT_EQ(r[2].Etichette, std::vector<std::string>{"$label1"});
  // Starts again from `righe`, which the first call left untouched because Cambiate returns new
  // rows. With Id 2 removed, the row with Id 3 moves up to position 1.
  r = MainWindow::Cambiate(righe, {2}, MainWindow::Togli(), tolta);
  EXPECT_TRUE(tolta);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].Id, 3);
}

}  // namespace
}  // namespace vel::ui
