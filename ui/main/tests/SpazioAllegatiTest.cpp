// The storage and attachments windows over the real engine and a seeded archive: sizes in two
// cultures, the move to the Trash asking the permanent question for what is already there, the
// searches handed to the main window, the attachment filter (accents, two words, one filtering
// after a burst of keys) and a catalogue entry whose message is gone.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>

#include "core/OTranslate.h"
#include "ui/main/AllegatiWindow.h"
#include "ui/main/MessageWindow.h"
#include "ui/main/ModelloVoci.h"
#include "ui/main/SpazioWindow.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

using prova::BancoFinestra;
using prova::Finche;
using prova::Mail;

// A message with one attachment of `byte` bytes.
Mail ConAllegato(const std::string& oggetto, const std::string& file, size_t byte, const std::string& da,
                 const std::string& contenuto = "") {
  // Non-empty `contenuto` replaces the filler and `byte` is then ignored. The two mails that must
  // carry identical attachments pass the same string of 300,000 'y' characters; the others get
  // `byte` times 'x'.
  std::string corpo = contenuto.empty() ? std::string(byte, 'x') : contenuto;
  Mail m{oggetto, da};
  // The raw message is spelled out by hand: CRLF line ends, an empty line between each header
  // block and its body, and `--b--` closing the multipart. The Message-ID comes from the hash of
  // the subject, so mails with equal attachments but different subjects still count as different
  // messages. Give each new seed its own subject.
  m.Grezza = "From: " + da + "\r\nTo: io@prova.test\r\nSubject: " + oggetto +
             "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <" +
             std::to_string(std::hash<std::string>()(oggetto)) +
             "@prova.test>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
             "Content-Type: text/plain; charset=utf-8\r\n\r\nEcco.\r\n--b\r\nContent-Type: application/octet-stream\r\n"
             "Content-Disposition: attachment; filename=\"" +
             file + "\"\r\n\r\n" + corpo + "\r\n--b--\r\n";
  return m;
}

// Shared start of the tests here: an account, four mails in INBOX and one in Trash, then the main
// window. Everything is seeded before the window opens. Several tests count on these exact mails
// (five attachments, one duplicated file, one .exe), so adding a seed changes their expected
// numbers.
struct Banco {
  Banco() {
    io = b.Account("io@prova.test", "Io");
    b.Semina(
        io, {"INBOX"},
        {ConAllegato("Preventivo", "Fattura però.pdf", 300000, "Anna Rossi <anna@prova.test>",
                     std::string(300000, 'y')),
         ConAllegato("Copia", "Fattura però.pdf", 300000, "Anna Rossi <anna@prova.test>", std::string(300000, 'y')),
         ConAllegato("Foto", "mare.jpg", 200000, "Bea <bea@prova.test>"),
         ConAllegato("Programma", "setup.exe", 1000, "Ciro <ciro@prova.test>")});
    // The one mail that is in the Trash from the start; the Trash question has a separate sentence
    // for such mails.
    b.Semina(io, {"Trash"}, {ConAllegato("Vecchia", "vecchia.zip", 250000, "Dario <dario@prova.test>")});
    w = &b.Apri();
  }
  // Triggers the main window's handler `clic`, then polls until a visible top-level window of type
  // W has no work in progress. If the wait runs out the result is null, or a window still busy, so
  // callers assert on it. The caller deletes the window before asking for another of the same
  // type, otherwise the search could return the old one.
  template <class W>
  W* Apri(void (MainWindow::*clic)()) {
    (w->*clic)();
    W* f = nullptr;
    Finche([&] {
      for (auto* x : QApplication::topLevelWidgets())
        if (auto* y = dynamic_cast<W*>(x); y && y->isVisible()) f = y;
      return f && f->InCorso() == 0;
    });
    return f;
  }
  // Returns the display text of the rows in model order, so `front()` is the first row shown.
  static std::vector<std::string> Righe(QListView* l) {
    std::vector<std::string> out;
    for (int i = 0; i < l->model()->rowCount(); ++i) out.push_back(S(l->model()->index(i, 0).data().toString()));
    return out;
  }
  // Replaces the selection with the rows whose text equals one of `righe`. A text that matches no
  // row is skipped silently, and one shared by several rows selects them all.
  static void Scegli(QListView* l, const std::vector<std::string>& righe) {
    l->selectionModel()->clearSelection();
    for (int i = 0; i < l->model()->rowCount(); ++i)
      for (const auto& r : righe)
        if (S(l->model()->index(i, 0).data().toString()) == r)
          l->selectionModel()->select(l->model()->index(i, 0), QItemSelectionModel::Select);
  }

  BancoFinestra b;
  std::string io;
  MainWindow* w = nullptr;
};

TEST(FinestraSpazio, AnalisiEDimensioniInDueCulture) {
  Banco t;
  for (const char* lingua : {"it", "en"}) {
    // The language is set before the window is opened, so the window builds its texts under the
    // culture being checked.
    VelLingua::Imposta(lingua);
    auto* s = t.Apri<SpazioWindow>(&MainWindow::SpazioClic);
    ASSERT_TRUE(s) << lingua;
    ASSERT_TRUE(Finche([&] { return s->Elenco(2)->model()->rowCount() == 1; })) << lingua;
    EXPECT_EQ(Banco::Righe(s->Elenco(0)).front(), "Preventivo") << "largest first";
    auto prima = s->Elenco(0)->model()->index(0, 0);
    // 300,000 bytes and more: megabytes with the culture's decimal sign.
    std::string dimensione = S(prima.data(ModelloVoci::RuoloDimensione).toString());
    // A mail of about 300,000 bytes is some 293 KB at 1,024 bytes each, below one megabyte, so its
    // own size ends in KB. The decimal sign is checked on the total further down.
    EXPECT_EQ(dimensione.substr(dimensione.size() - 3), " KB") << dimensione;
    std::string riepilogo = S(s->Riepilogo()->text());
    // The five attachments add up to 300,000 + 300,000 + 200,000 + 1,000 + 250,000 = 1,051,000
    // bytes, about 1.002 MB at 1,048,576 bytes each, hence 1,0 or 1.0 depending on the culture.
    EXPECT_NE(riepilogo.find(std::string(lingua) == "it" ? "1,0 MB" : "1.0 MB"), std::string::npos) << riepilogo;
    // Two mails hold the same file, yet the list has a single row: one per duplicated file, not
    // one per copy.
    EXPECT_EQ(Banco::Righe(s->Elenco(2)), std::vector<std::string>{"Fattura però.pdf"});
    EXPECT_NE(S(s->Nota()->text()).find("1"), std::string::npos);
    delete s;
  }
  // The language is global and outlives this test, while the other tests compare Italian texts.
  VelLingua::Imposta("it");
}

TEST(FinestraSpazio, CestinoChiedeLaDomandaDefinitivaESpostaIlResto) {
  Banco t;
  auto* s = t.Apri<SpazioWindow>(&MainWindow::SpazioClic);
  ASSERT_TRUE(s);
  // Nothing selected: nothing asked.
  s->SpostaNelCestino();
  // The absence of a dialog can't be waited for, so the event loop gets 50 ms in which one could
  // appear.
  QTest::qWait(50);
  EXPECT_EQ(prova::DialogoAperto(), nullptr);
  Banco::Scegli(s->Elenco(0), {"Preventivo", "Foto", "Vecchia"});
  s->SpostaNelCestino();
  ASSERT_TRUE(Finche([] { return prova::DialogoAperto() != nullptr; }));
  std::string testo = prova::Testi(prova::DialogoAperto());
  EXPECT_NE(testo.find("1 mail è già nel Cestino"), std::string::npos) << testo;
  prova::DialogoAperto()->reject();
  QTest::qWait(50);

  // Without the mail that is already in the Trash, the same command asks the plain question about
  // moving two mails.
  Banco::Scegli(s->Elenco(0), {"Preventivo", "Foto"});
  s->SpostaNelCestino();
  ASSERT_TRUE(Finche([] { return prova::DialogoAperto() != nullptr; }));
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("Spostare 2 mail nel Cestino?"), std::string::npos);
  ASSERT_TRUE(prova::Rispondi("Sposta nel Cestino"));
  // The rows are read again on each poll because the list can change while the move runs. The test
  // for `end()` comes before the index is computed from the iterator, and `&&` keeps that order.
  ASSERT_TRUE(Finche([&] {
    auto d = Banco::Righe(s->Elenco(0));
    return s->InCorso() == 0 && std::find(d.begin(), d.end(), "Foto") != d.end() &&
           S(s->Elenco(0)
                 ->model()
                 ->index(std::find(d.begin(), d.end(), "Foto") - d.begin(), 0)
                 .data(ModelloVoci::RuoloDettaglio)
                 .toString())
                   .find("Trash") != std::string::npos;
  })) << "the moved mail now shows the Trash as its folder";
  delete s;
}

TEST(FinestraSpazio, RicercheNellaFinestraPrincipale) {
  struct Caso {
    std::string indirizzo, ricerca;
  };
  // A plain address goes in bare. With quotes or white space it is enclosed in quotes, and inner
  // quotes first become spaces: `"anna rossi"@prova.test` gives ` anna rossi @prova.test` between
  // quotes. A tab is kept as it is but still calls for the quotes.
  for (const Caso& c : {Caso{"anna@prova.test", "da:anna@prova.test"},
                        Caso{"\"anna rossi\"@prova.test", "da:\" anna rossi @prova.test\""},
                        Caso{"a\tb@prova.test", "da:\"a\tb@prova.test\""}})
    EXPECT_EQ(SpazioWindow::RicercaMittente(c.indirizzo), c.ricerca) << c.indirizzo;
  // Here quotes only become spaces and nothing is put around the text: the space before the
  // opening quote plus the replaced quote make the two spaces after `il`.
  EXPECT_EQ(SpazioWindow::RicercaDoppio("il \"piano\".pdf"), "il  piano .pdf");

  Banco t;
  auto* s = t.Apri<SpazioWindow>(&MainWindow::SpazioClic);
  ASSERT_TRUE(s);
  ASSERT_TRUE(Finche([&] { return s->Elenco(2)->model()->rowCount() == 1; }));
  s->CercaMittente();  // nothing selected: nothing searched
  EXPECT_EQ(S(t.w->CasellaCerca()->text()), "");
  Banco::Scegli(s->Elenco(1), {"Bea <bea@prova.test>"});
  // The buttons are found by object name, so renaming them in the window breaks this test even if
  // their text stays the same.
  s->findChild<QPushButton*>("cercaLeSueMail")->click();
  EXPECT_EQ(S(t.w->CasellaCerca()->text()), "da:bea@prova.test");
  s->Elenco(2)->selectionModel()->select(s->Elenco(2)->model()->index(0, 0), QItemSelectionModel::Select);
  s->findChild<QPushButton*>("cercaLeMail")->click();
  EXPECT_EQ(S(t.w->CasellaCerca()->text()), "Fattura però.pdf");
  EXPECT_TRUE(s->isVisible()) << "the window stays open";
  delete s;
}

TEST(FinestreStrumento, ApriLaMailSopraLaFinestra) {
  Banco t;
  // The message opens in a window of its own over the tool window that asked for it.
  auto aperta = [](QWidget* sopra) -> MessageWindow* {
    // Matching on the parent tells apart a message window opened by this tool window from any
    // other that may be on screen.
    for (auto* x : QApplication::topLevelWidgets())
      if (auto* m = dynamic_cast<MessageWindow*>(x); m && m->isVisible() && m->parentWidget() == sopra) return m;
    return nullptr;
  };
  auto* s = t.Apri<SpazioWindow>(&MainWindow::SpazioClic);
  ASSERT_TRUE(s);
  s->ApriMail();  // nothing selected: nothing opened
  Banco::Scegli(s->Elenco(0), {"Foto"});
  s->ApriMail();
  ASSERT_TRUE(Finche([&] { return aperta(s) != nullptr; }));
  EXPECT_EQ(S(aperta(s)->windowTitle()).find("Foto"), 0u) << S(aperta(s)->windowTitle());
  // Qt deletes children with their parent, so the message window goes too and the second half
  // starts without it.
  delete s;

  auto* a = t.Apri<AllegatiWindow>(&MainWindow::AllegatiClic);
  ASSERT_TRUE(a);
  // One row per seeded mail: the duplicated file is listed twice and the mail in the Trash is
  // included.
  ASSERT_TRUE(Finche([&] { return a->Mostrate().size() == 5; }));
  Banco::Scegli(a->Elenco(), {"⚠ setup.exe"});
  a->ApriLaMail();
  ASSERT_TRUE(Finche([&] { return aperta(a) != nullptr; }));
  EXPECT_EQ(S(aperta(a)->windowTitle()).find("Programma"), 0u) << S(aperta(a)->windowTitle());
  delete a;
}

TEST(FinestraAllegati, FiltroAccentiDueParoleEUnSoloFiltraggio) {
  Banco t;
  auto* a = t.Apri<AllegatiWindow>(&MainWindow::AllegatiClic);
  ASSERT_TRUE(a);
  ASSERT_TRUE(Finche([&] { return a->Mostrate().size() == 5; }));
  EXPECT_EQ(S(a->StatoTesto()->text()).find("5 allegati · "), 0u) << S(a->StatoTesto()->text());
  auto righe = Banco::Righe(a->Elenco());
  EXPECT_NE(std::find(righe.begin(), righe.end(), "⚠ setup.exe"), righe.end()) << "a dangerous type is marked";

  struct Caso {
    const char* filtro;
    size_t quante;
  };
  // Case and accents are ignored, so the first filter finds both copies. Words may match in
  // different places, one in the file name and one in the subject, but a single row must satisfy
  // them all: in the third case each word matches something and no row has both. An empty filter
  // shows everything.
  for (const Caso& c : {Caso{"fattura PERO", 2}, Caso{"fattura copia", 1}, Caso{"anna mare", 0}, Caso{"", 5}}) {
    // The counter is read before `clear()`, because clearing a filled field is itself a change. In
    // the last case no key follows, and the filtering waited for below comes from that clearing
    // alone.
    int prima = a->Filtraggi();
    a->Filtro()->setFocus();
    a->Filtro()->clear();
    // Keys 20 ms apart; a stalled machine can stretch a gap past the 200 ms pause, and then a
    // filtering in between is right.
    QElapsedTimer orologio;
    qint64 gapMassimo = 0;
    for (const QChar ch : Q(c.filtro)) {
      orologio.start();
      QTest::keyClicks(a->Filtro(), QString(ch));
      QTest::qWait(20);
      // The gap covers the key's own handling as well as the wait, which is the time the pause
      // timer really sees.
      gapMassimo = std::max(gapMassimo, orologio.elapsed());
    }
    ASSERT_TRUE(Finche([&] { return a->Filtraggi() > prima; }));
    // Longer than the 200 ms pause, so a second filtering still pending would have run by now and
    // would show in the count.
    QTest::qWait(250);
    // The exact count is required only when the longest gap stayed 20 ms clear of the pause; the
    // rows found are checked in any case.
    if (gapMassimo < 180) {
      EXPECT_EQ(a->Filtraggi(), prima + 1) << "one filtering 200 ms after the last key: " << c.filtro;
    }
    EXPECT_EQ(a->Mostrate().size(), c.quante) << c.filtro;
  }
  delete a;
}

TEST(FinestraAllegati, ApriPericolosoRifiutatoEMailSparita) {
  Banco t;
  auto* a = t.Apri<AllegatiWindow>(&MainWindow::AllegatiClic);
  ASSERT_TRUE(a);
  ASSERT_TRUE(Finche([&] { return a->Mostrate().size() == 5; }));
  // The row's text includes the warning sign, so the selection has to spell it too.
  Banco::Scegli(a->Elenco(), {"⚠ setup.exe"});
  a->Apri();
  ASSERT_TRUE(Finche([] { return prova::DialogoAperto() != nullptr; }));
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("«setup.exe» è di tipo .exe"), std::string::npos)
      << prova::Testi(prova::DialogoAperto());
  // The dialog has to be gone before the next step, which again waits for any open dialog and
  // would be satisfied by this one.
  prova::DialogoAperto()->reject();
  QTest::qWait(50);
  EXPECT_EQ(a->InCorso(), 0) << "nothing prepared when the warning is declined";

  // An entry whose message is gone from the archive: a notice, no window.
  MessageWindow::Apri(a, VelLettore::Parti::Di(t.b.posta), t.b.worker, 999999);
  ASSERT_TRUE(Finche([] { return prova::DialogoAperto() != nullptr; }));
  prova::DialogoAperto()->reject();
  delete a;
}

}  // namespace
}  // namespace vel::ui
