// The assistant's send confirmation: what it shows, how it answers, and what never sends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/OUtf8.h"
#include "core/tests/TestUtil.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/windows/McpConfermaWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

using namespace std::chrono_literals;

// Goes through all widgets and not just the top-level ones, and keeps the visible confirmations. A
// window that is closed but not yet destroyed does not count as open.
std::vector<McpConfermaWindow*> Aperte() {
  std::vector<McpConfermaWindow*> v;
  for (auto* w : QApplication::allWidgets())
    if (auto* c = dynamic_cast<McpConfermaWindow*>(w); c && c->isVisible()) v.push_back(c);
  return v;
}

// Runs the event loop while it waits. The answer comes from a window on this same thread, so a
// blocking wait would stop it from ever arriving.
bool Attendi(const VelTask<bool>& t, int ms = 3000) {
  return prova::Finche([&] { return t.Finito(); }, ms);
}

// The smallest draft used here: one recipient, a subject and two lines of text. It has no Cc, Ccn
// or attachments, so the rows for them must be missing.
VelBozza Bozza() {
  VelBozza b;
  b.A = std::string("anna@x.test");
  b.Oggetto = std::string("Fattura");
  b.Testo = std::string("Ciao,\nin allegato.");
  return b;
}

// `n` mails to delete for good, the first with `oggetto`.
std::vector<VelMcp::Definitivo> Mail(size_t n, const std::string& oggetto = "Fattura") {
  std::vector<VelMcp::Definitivo> v;
  // The minute is taken modulo 60 so that 500 mails still get valid times; the date is
  // dereferenced without a check and relies on that.
  for (size_t i = 0; i < n; ++i)
    v.push_back({"Anna Rossi", i ? "Promemoria " + std::to_string(i) : oggetto, "io@x.test / Cestino",
                 *ODataOra::Da(2026, 12, 21, 10, int(i % 60))});
  return v;
}

// Sets up the static hooks of McpConfermaWindow and puts them back at the end, since they would
// otherwise carry over into the next test. Tests that create windows through Chiedi need one.
struct Banco {
  Banco() {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The getter reads principale at each request, so a test can set the main window later. It
    // captures this, which is why the destructor has to clear it.
    McpConfermaWindow::ImpostaPrincipale([this] { return principale.get(); });
  }
  // Open questions are closed first and the events are processed, so that their tasks get an
  // answer while the main window still exists. The wait returns to 300 seconds and the closing
  // flag to false.
  ~Banco() {
    for (auto* w : Aperte()) w->close();
    QApplication::processEvents();
    McpConfermaWindow::ImpostaPrincipale({});
    McpConfermaWindow::ImpostaAttesa(300s);
    McpConfermaWindow::ImpostaChiusura(false);
  }
  std::unique_ptr<QWidget> principale;
};

TEST(McpConferma, CaratteriInvisibiliMostrati) {
  struct Caso {
    std::string testo;
    // When true, line breaks and tabs are kept, as in a message body. When false, as in a one-line
    // field, a line break is shown by its code so that it can't fake another row.
    bool righe;
    std::string visto;
  } casi[] = {
      {"evil\u202Etxt.exe", false, "evil⟨U+202E⟩txt.exe"},
      {"a\u200Bb\u2066c", false, "a⟨U+200B⟩b⟨U+2066⟩c"},
      {"uno\ndue", false, "uno⟨U+000A⟩due"},
      {"uno\ndue\tz", true, "uno\ndue\tz"},
      {"ok àè 日本", true, "ok àè 日本"},
  };
  // A direction override could make "txt.exe" read backwards and look like another file type. The
  // function replaces it with a visible code and leaves accents and Japanese as they are.
  for (const auto& c : casi) EXPECT_EQ(McpConfermaWindow::Visibile(c.testo, c.righe), c.visto) << c.testo;
}

TEST(McpConferma, RigheMostrate) {
  test::CartellaTemporanea dir;
  std::string file = (dir / "fattura.pdf").string();
  // Exactly 2048 bytes, so the size must read 2 KB; the 500 bytes of the other attachment stay in
  // bytes.
  std::ofstream(file) << std::string(2048, 'x');
  VelBozza b = Bozza();
  b.FileAllegati = std::vector<std::string>{file};
  b.AllegatiDaMessaggio = std::vector<VelAllegatoDaMessaggio>{{1, 0, std::string("foto.jpg"), 500}};
  McpConfermaWindow w(b, "io@x.test", "Claude");
  auto campo = [&](const char* n) { return w.findChild<QLabel*>(QString("campo") + n); };
  // A row without content is not created at all, so the lookup by name gives null.
  EXPECT_EQ(campo("Cc"), nullptr);
  EXPECT_EQ(campo("Ccn"), nullptr);
  ASSERT_NE(campo("Allegati"), nullptr);
  // A file from the computer is shown with its full path, so the person sees where it is taken
  // from. An attachment taken from a message has just its name.
  EXPECT_EQ(campo("Allegati")->text().toStdString(), file + " (2 KB)\nfoto.jpg (500 B)");
  EXPECT_EQ(campo("Da")->text(), "io@x.test");
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(w.windowTitle(), "Velmaris · Un assistente AI vuole spedire una mail");
  McpConfermaWindow senza(Bozza(), "io@x.test", "AI");
  EXPECT_EQ(senza.findChild<QLabel*>("campoAllegati"), nullptr);
  b.Cc = std::string("c@x.test");
  McpConfermaWindow con(b, "io@x.test", "AI");
  EXPECT_NE(con.findChild<QLabel*>("campoCc"), nullptr);
}

TEST(McpConferma, InviaDaUnAltroFiloETempoScaduto) {
  Banco banco;
  VelTask<bool> t;
  // The request comes from another thread, which must not block: this thread is waiting in join
  // and could not show the window meanwhile. The join also makes it safe to read t afterwards.
  std::thread([&] { t = McpConfermaWindow::Chiedi(Bozza(), "io@x.test", "AI"); }).join();
  // The window is created later through the event loop, so the test polls up to 400 times, 5 ms
  // apart, about two seconds.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 400 && Aperte().empty(); ++i) QTest::qWait(5);
    return !Aperte().empty();
  }());
  QTest::mouseClick(Aperte()[0]->PulsanteInvia(), Qt::LeftButton);
  ASSERT_TRUE(Attendi(t));
  EXPECT_TRUE(t.Risultato());

  // With nobody answering, the wait runs out after 50 ms. That counts as a refusal and closes the
  // window.
  McpConfermaWindow::ImpostaAttesa(50ms);
  auto scade = McpConfermaWindow::Chiedi(Bozza(), "io@x.test", "AI");
  ASSERT_TRUE(Attendi(scade));
  EXPECT_FALSE(scade.Risultato());
  EXPECT_TRUE(Aperte().empty());
}

TEST(McpConferma, InvioOSpazioAppenaApertaNonInviano) {
  Banco banco;
  for (Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    auto t = McpConfermaWindow::Chiedi(Bozza(), "io@x.test", "AI");
    for (int i = 0; i < 400 && Aperte().empty(); ++i) QTest::qWait(5);
    ASSERT_EQ(Aperte().size(), 1u);
    auto* w = Aperte()[0];
    QApplication::setActiveWindow(w);
    // The focus starts on the cancel button, so a key pressed too early can't land on the one that
    // sends.
    EXPECT_TRUE(w->PulsanteAnnulla()->hasFocus());
    QWidget* fuoco = QApplication::focusWidget() ? QApplication::focusWidget() : w;
    QTest::keyClick(fuoco, k);
    QApplication::processEvents();
    // Closes whatever the key left open. The answer must be no whether the key was ignored or
    // pressed cancel; this test does not tell the two apart.
    for (auto* x : Aperte()) x->close();
    ASSERT_TRUE(Attendi(t));
    EXPECT_FALSE(t.Risultato()) << k;
  }
}

// A key the person was typing elsewhere as the question took the focus answers neither question:
// both stay until a click.
TEST(McpConferma, UnTastoVaganteNonRispondeANessunaDomanda) {
  Banco banco;
  // Both kinds of question go through the same checks, so a change to one can't leave the other
  // open to a stray key.
  const std::function<VelTask<bool>()> domande[] = {
      [] { return McpConfermaWindow::Chiedi(Bozza(), "io@x.test", "AI"); },
      [] { return McpConfermaWindow::ChiediEliminazione(Mail(2), "AI"); },
  };
  for (const auto& chiedi : domande) {
    // Escape is included because a stray key must not refuse either: the assistant would get an
    // answer that nobody gave.
    for (Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      auto t = chiedi();
      for (int i = 0; i < 400 && Aperte().empty(); ++i) QTest::qWait(5);
      ASSERT_EQ(Aperte().size(), 1u);
      auto* w = Aperte()[0];
      QApplication::setActiveWindow(w);
      EXPECT_TRUE(w->PulsanteAnnulla()->hasFocus()) << w->objectName().toStdString();
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, k);
      QTest::qWait(20);
      // The window still open and the task still pending show that the key was ignored. The close
      // that follows is what gives the refusal.
      EXPECT_EQ(Aperte().size(), 1u) << w->objectName().toStdString() << " " << k;
      EXPECT_FALSE(t.Finito()) << w->objectName().toStdString() << " " << k;
      for (auto* x : Aperte()) x->close();
      ASSERT_TRUE(Attendi(t));
      EXPECT_FALSE(t.Risultato());
    }
  }
}

TEST(McpConferma, PrincipaleRipristinataEQuartaRichiestaRifiutata) {
  Banco banco;
  banco.principale = std::make_unique<QWidget>();
  banco.principale->showMinimized();
  std::vector<VelTask<bool>> t;
  // Four requests in a row, with no answer in between. Three can be open together; the fourth is
  // refused at once and opens no window.
  for (int i = 0; i < 4; ++i) t.push_back(McpConfermaWindow::Chiedi(Bozza(), "io@x.test", "AI"));
  ASSERT_TRUE(Attendi(t[3]));
  EXPECT_FALSE(t[3].Risultato());
  ASSERT_EQ(Aperte().size(), 3u);
  // The questions are modal children of the main window, so it has to be restored from minimised
  // for them to be seen.
  EXPECT_FALSE(banco.principale->isMinimized());
  for (auto* w : Aperte()) {
    EXPECT_EQ(w->parentWidget(), banco.principale.get());
    EXPECT_EQ(w->windowModality(), Qt::WindowModal);
  }
  for (auto* w : Aperte()) w->close();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Attendi(t[size_t(i)]));
    EXPECT_FALSE(t[size_t(i)].Risultato());
  }
  // Once the application is closing, a request is answered with a refusal and no window appears.
  McpConfermaWindow::ImpostaChiusura(true);
  auto chiusura = McpConfermaWindow::Chiedi(Bozza(), "io@x.test", "AI");
  ASSERT_TRUE(Attendi(chiusura));
  EXPECT_FALSE(chiusura.Risultato());
  EXPECT_TRUE(Aperte().empty());
}

TEST(McpConferma, BozzaConFileDelComputer) {
  Banco banco;
  // The last argument selects the question about saving a draft with files from the computer.
  auto t = McpConfermaWindow::Chiedi(Bozza(), "io@x.test", "AI", true);
  for (int i = 0; i < 400 && Aperte().empty(); ++i) QTest::qWait(5);
  ASSERT_EQ(Aperte().size(), 1u);
  auto* w = Aperte()[0];
  // It says what happens: a draft saved, not a mail sent.
  EXPECT_EQ(prova::Bottone(w, "Salva bozza"), w->PulsanteInvia());
  EXPECT_TRUE(w->windowTitle().contains("salvare una bozza")) << w->windowTitle().toStdString();
  QTest::mouseClick(w->PulsanteInvia(), Qt::LeftButton);
  ASSERT_TRUE(Attendi(t));
  EXPECT_TRUE(t.Risultato());
}

// The question before an assistant deletes for good, asked from a connection's thread.
TEST(McpConferma, EliminazioneDefinitiva) {
  Banco banco;
  // Recognises the deletion question by its object name, which sets it apart from the send
  // confirmation of the same class.
  auto domanda = [] {
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<McpConfermaWindow*>(w); d && d->isVisible() && d->objectName() == "mcpElimina")
        return d;
    return static_cast<McpConfermaWindow*>(nullptr);
  };
  // Returns false when the button is not there, so a changed label fails the assertion instead of
  // crashing the click.
  auto premi = [&](const std::string& testo) {
    auto* b = prova::Bottone(domanda(), testo);
    if (b) QTest::mouseClick(b, Qt::LeftButton);
    return b != nullptr;
  };
  for (const char* scelta : {"Elimina per sempre", "Annulla"}) {
    VelTask<bool> t;
    // The assistant's name carries a hidden control too, because it comes from outside and is
    // shown in the sentence; the check below expects it spelled out.
    std::thread([&] { t = McpConfermaWindow::ChiediEliminazione(Mail(3), "Claude\u202E"); }).join();
    for (int i = 0; i < 400 && !domanda(); ++i) QTest::qWait(5);
    ASSERT_TRUE(domanda()) << scelta;
    std::string testi;
    for (auto* l : domanda()->findChildren<QLabel*>()) testi += l->text().toStdString() + "\n";
    EXPECT_NE(testi.find("Claude⟨U+202E⟩ vuole eliminare per sempre 3 mail"), std::string::npos) << testi;
    ASSERT_TRUE(premi(scelta));
    ASSERT_TRUE(Attendi(t));
    // Only the button that names the deletion gives true.
    EXPECT_EQ(t.Risultato(), std::string(scelta) == "Elimina per sempre");
  }
  // Nobody answers: it closes unconfirmed; while the application goes it is not even asked.
  McpConfermaWindow::ImpostaAttesa(50ms);
  auto scade = McpConfermaWindow::ChiediEliminazione(Mail(1), "AI");
  ASSERT_TRUE(Attendi(scade));
  EXPECT_FALSE(scade.Risultato());
  EXPECT_FALSE(domanda());
  McpConfermaWindow::ImpostaChiusura(true);
  auto chiusura = McpConfermaWindow::ChiediEliminazione(Mail(1), "AI");
  ASSERT_TRUE(Attendi(chiusura));
  EXPECT_FALSE(chiusura.Risultato());
}

// The question names the mails that would go: a row each, its fields on one line and cut, hidden
// controls shown; past the first rows a line counts the rest.
TEST(McpConferma, EliminazioneMostraLeMail) {
  Banco banco;
  const std::string lungo = "Rinnovo\u202E" + std::string(200, 'x');
  // Number of mails, rows expected and the closing line. Eight rows is the limit: 9 mails leave
  // one, with its own singular wording, and 500 leave 500 - 8 = 492.
  struct Caso {
    size_t mail, righe;
    std::string altre;
  } casi[] = {{1, 1, ""}, {8, 8, ""}, {9, 8, "…e un'altra mail."}, {500, 8, "…e altre 492 mail."}};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.mail);
    McpConfermaWindow w(Mail(c.mail, lungo), "AI");
    w.show();
    size_t righe = 0;
    // Looks for the sender label of each mail, named by row and column, so rows beyond the limit
    // count as missing.
    for (size_t i = 0; i < c.mail; ++i) righe += w.findChild<QLabel*>(QString("mail%1_1").arg(i)) ? 1 : 0;
    EXPECT_EQ(righe, c.righe);
    auto* altre = w.findChild<QLabel*>("altre");
    EXPECT_EQ(altre ? altre->text().toStdString() : "", c.altre);
    // Columns run from 0: date, sender, subject, folder.
    auto testo = [&](int colonna) {
      return w.findChild<QLabel*>(QString("mail0_%1").arg(colonna))->text().toStdString();
    };
    EXPECT_EQ(testo(1), "Anna Rossi");
    EXPECT_EQ(testo(3), "io@x.test / Cestino");
    // Looks just for the day, so the test does not depend on how the date is written.
    EXPECT_NE(testo(0).find("21"), std::string::npos) << testo(0);
    const std::string oggetto = testo(2);
    EXPECT_TRUE(oggetto.starts_with("Rinnovo⟨U+202E⟩xxx")) << oggetto;
    EXPECT_TRUE(oggetto.ends_with("…")) << oggetto;
    // The limit applies to the text as shown, with the spelled-out control and the ellipsis
    // included, counted in UTF-16 units.
    EXPECT_LE(utf8::LunghezzaUtf16(oggetto), 80u);
    if (c.mail > 1) {
      EXPECT_EQ(w.findChild<QLabel*>("mail1_2")->text().toStdString(), "Promemoria 1");
    }
    // However many and however long, the window fits a small screen.
    EXPECT_LE(w.sizeHint().height(), 600);
    EXPECT_LE(w.sizeHint().width(), 1000);
    w.close();
  }
}

}  // namespace
}  // namespace vel::ui
