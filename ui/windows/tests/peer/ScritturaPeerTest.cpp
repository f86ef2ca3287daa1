// The compose window on the real mail engine, driven by keys and clicks: dovecot holds the Drafts
// and Sent folders, aiosmtpd takes what is sent, and Python's email package reads it back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "core/OTesto.h"
#include "core/VelWorker.h"
#include "engine/tests/peer/Spedizione.h"
#include "ui/windows/ComposeWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using ui::ComposeWindow;
using ui::RisultatoInvio;

namespace {

// Each test opens a ComposeWindow, fills it and sends or saves, then looks for the result where it
// should land: the SMTP spool, the server's folders or the engine's outbox. The fixture installs
// an environment shared by the windows, with the worker, the engine parts and a callback that
// collects scheduled sends, and takes it away once the windows are gone. Tests hold the window in
// a QPointer, so its turning null is the sign that the window has finished and closed. Spooled
// messages are read back by a separate Python process, so the engine's own parser has no part in
// the verdict.
std::string Comando(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// What Python's email package reads in a stored message: subject, recipients, the plain body and
// each attachment's name and size.
std::string LettoDaPython(const std::string& eml) {
  // For a binary part such as a PDF, get_content returns the decoded bytes, so the printed length
  // can be compared with the file's size on disk.
  const std::string script = R"(import sys
from email import policy
from email.parser import BytesParser
m = BytesParser(policy=policy.default).parse(open(sys.argv[1], 'rb'))
print('Subject:', m['Subject'])
print('To:', m['To'])
print('Body:', m.get_body(('plain',)).get_content().strip())
for a in m.iter_attachments():
    print('Attachment:', a.get_filename(), len(a.get_content()))
)";
  // The message travels as a file and never through the shell's command line. The folder lasts
  // until the function returns, by which time Comando has read the output to its end.
  test::CartellaTemporanea dir;
  test::ScriviFile(dir.Percorso() / "leggi.py", script);
  test::ScriviFile(dir.Percorso() / "m.eml", eml);
  // Python's errors are merged into the returned text, so a failed check that prints it shows the
  // traceback too.
  return Comando("/usr/bin/python3 '" + (dir.Percorso() / "leggi.py").string() + "' '" +
                 (dir.Percorso() / "m.eml").string() + "' 2>&1");
}

class ScritturaPeer : public prova::Spedizione {
 protected:
  void SetUp() override {
    // The base comes first: the lines below need the engine it puts in b.posta.
    Spedizione::SetUp();
    // The engine stays the test's: the windows get a pointer that owns nothing.
    condivisa = std::shared_ptr<VelPosta>(std::shared_ptr<void>(), b.posta.get());
    ComposeWindow::Ambiente a;
    a.Worker = &worker;
    // The environment's callbacks capture this fixture, so the environment must not outlive it;
    // TearDown replaces it with an empty one.
    a.Parti = [this] { return ComposeWindow::Parti::Di(condivisa); };
    a.InvioProgrammato = [this](const RisultatoInvio& r) { programmati.push_back(r); };
    ComposeWindow::ImpostaAmbiente(a);
  }
  void TearDown() override {
    // A window takes its popups with it: each is looked up again before its turn.
    std::vector<QPointer<QWidget>> aperte;
    // The windows are gathered first and deleted in a second loop, because deleting one changes
    // the set of top-level widgets.
    for (auto* w : QApplication::topLevelWidgets())
      if (w->objectName() == "scrittura") aperte.emplace_back(w);
    for (auto& w : aperte)
      if (w) delete w.data();
    // Events left behind by the deleted windows run while the environment and the worker are still
    // in place; both go only afterwards.
    QApplication::processEvents();
    ComposeWindow::ImpostaAmbiente({});
    worker.Dispose();
  }
  // A window opened as the program opens one: the draft built by the engine on the job queue.
  ComposeWindow* Apri(
      std::function<VelBozza(VelScrittura&)> costruisci = [](VelScrittura& s) { return s.NuovaBozza(std::nullopt); },
      QWidget* proprietario = nullptr) {
    auto t = ComposeWindow::ApriAsync(proprietario, std::move(costruisci));
    ComposeWindow* w = nullptr;
    // The window is found by polling for a visible top-level widget with its object name, so an
    // earlier compose window still on screen would satisfy the wait at once. On a timeout the
    // result is null, which is why callers assert on it.
    EXPECT_TRUE(prova::Finche([&] {
      for (auto* x : QApplication::topLevelWidgets())
        if (x->objectName() == "scrittura" && x->isVisible()) w = static_cast<ComposeWindow*>(x);
      return w != nullptr;
    }));
    // A widget has keyboard focus only inside the active window; the reply test waits for exactly
    // that.
    if (w) QApplication::setActiveWindow(w);
    return w;
  }
  // Real keystrokes, added to whatever the fields already hold, so this suits a new empty draft.
  // The reply test types into the body by itself.
  void Scrivi(ComposeWindow* w, const std::string& a, const std::string& oggetto, const std::string& testo) {
    QTest::keyClicks(w->CasellaA(), ui::Q(a));
    QTest::keyClicks(w->CasellaOggetto(), ui::Q(oggetto));
    QTest::keyClicks(w->Corpo(), ui::Q(testo));
  }
  static void CtrlInvio(ComposeWindow* w) { QTest::keyClick(w->Corpo(), Qt::Key_Return, Qt::ControlModifier); }
  static void Rilascia(ComposeWindow* w, const std::string& file) {
    QMimeData dati;
    dati.setUrls({QUrl::fromLocalFile(ui::Q(file))});
    // A text editor with scroll bars receives drops on its viewport. The enter event goes first,
    // as in a real drag, and since sendEvent returns only after delivery, the data on the stack
    // outlives both events.
    QWidget* bersaglio = w->Corpo()->viewport();
    QDragEnterEvent entra(QPoint(5, 5), Qt::CopyAction, &dati, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bersaglio, &entra);
    QDropEvent cade(QPointF(5, 5), Qt::CopyAction, &dati, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bersaglio, &cade);
  }
  // Waits a little more, so that a second send would have had time to arrive.
  size_t SpoolDopo(int ms = 400) {
    // qWait keeps the event loop turning, so a late second send can still make progress during the
    // pause; a plain sleep would hold it back.
    QTest::qWait(ms);
    return smtp.Spool().size();
  }

  VelWorker worker{2};
  std::shared_ptr<VelPosta> condivisa;
  // Filled by the InvioProgrammato callback. It stays empty for a message sent at once and for one
  // queued because the server cannot be reached.
  std::vector<RisultatoInvio> programmati;
  test::CartellaTemporanea file;
};

TEST_F(ScritturaPeer, CtrlInvioConUnAllegatoArrivaAlServer) {
  prova::Preferisci(*b.posta, [](VelPreferenzePosta& v) { v.RitardoInvioSecondi = 0; });
  QPointer<ComposeWindow> w = Apri();
  ASSERT_TRUE(w);
  Scrivi(w, "anna@prova.test", "Preventivo", "Ciao Anna, ecco il preventivo.");
  const std::string pdf = (file.Percorso() / "preventivo.pdf").string();
  // 9 bytes of header, 3000 of filler and 7 of trailer make 3016, so the line expected from Python
  // is "Attachment: preventivo.pdf 3016".
  test::ScriviFile(pdf, "%PDF-1.4\n" + std::string(3000, 'x') + "\n%%EOF\n");
  Rilascia(w, pdf);
  // The list is optional: when absent it counts as empty, and the check fails with 0 against 1.
  ASSERT_EQ(w->Bozza().FileAllegati.value_or(std::vector<std::string>{}).size(), 1u);
  CtrlInvio(w);
  ASSERT_TRUE(prova::Finche([&] { return !w; })) << (w ? ui::S(w->TestoStato()->text()) : "");
  ASSERT_EQ(SpoolDopo(), 1u);
  const std::string letto = LettoDaPython(smtp.Spool()[0]);
  EXPECT_NE(letto.find("Subject: Preventivo\n"), std::string::npos) << letto;
  EXPECT_NE(letto.find("To: anna@prova.test\n"), std::string::npos) << letto;
  EXPECT_NE(letto.find("Body: Ciao Anna, ecco il preventivo."), std::string::npos) << letto;
  EXPECT_NE(letto.find("Attachment: preventivo.pdf " + std::to_string(std::filesystem::file_size(pdf)) + "\n"),
            std::string::npos)
      << letto;
  EXPECT_TRUE(programmati.empty());
  // The copy in Sent is awaited on its own, since the window's closing does not show that the copy
  // has reached the server.
  EXPECT_TRUE(prova::Finche([&] { return SulServer("Sent").size() == 1; }));
}

TEST_F(ScritturaPeer, DueCtrlInvioUnSoloMessaggio) {
  QPointer<ComposeWindow> w = Apri();
  ASSERT_TRUE(w);
  Scrivi(w, "anna@prova.test", "Una volta", "testo");
  CtrlInvio(w);
  // Pressed again with no wait after the first, while the window still exists. The longer pause
  // below gives an unwanted duplicate 800 ms to show up.
  CtrlInvio(w);
  ASSERT_TRUE(prova::Finche([&] { return !w; }));
  EXPECT_EQ(SpoolDopo(800), 1u);
}

TEST_F(ScritturaPeer, ConIlRitardoVaInUscitaEArrivaAllaBarra) {
  prova::Preferisci(*b.posta, [](VelPreferenzePosta& v) { v.RitardoInvioSecondi = 10; });
  QPointer<ComposeWindow> w = Apri();
  ASSERT_TRUE(w);
  Scrivi(w, "anna@prova.test", "Dopo", "testo");
  CtrlInvio(w);
  ASSERT_TRUE(prova::Finche([&] { return !w; }));
  // The window closes here as well, though nothing has been sent: the result reaches the callback,
  // with the queue key that Ritira needs below.
  ASSERT_EQ(programmati.size(), 1u);
  EXPECT_EQ(programmati[0].Esito, 3) << programmati[0].Messaggio;
  EXPECT_FALSE(programmati[0].Coda.empty());
  ASSERT_TRUE(programmati[0].Quando);
  EXPECT_EQ(b.posta->Uscita().InUscita(), 1);
  // The 400 ms pause is far shorter than the 10 second delay, so an empty spool shows the message
  // is being held and it can still be withdrawn.
  EXPECT_EQ(SpoolDopo(), 0u);
  // The outbox item is the one the bar offers to withdraw.
  auto ritirata = b.posta->Uscita().Ritira(programmati[0].Coda);
  ASSERT_TRUE(ritirata);
  EXPECT_EQ(ritirata->Oggetto, "Dopo");
}

TEST_F(ScritturaPeer, RifiutatoDalServerLaFinestraResta) {
  QPointer<ComposeWindow> w = Apri();
  ASSERT_TRUE(w);
  Scrivi(w, "x@reject.test", "Respinto", "testo");
  QTest::mouseClick(w->PulsanteInvia(), Qt::LeftButton);
  EXPECT_FALSE(w->PulsanteInvia()->isEnabled());
  // The test for w covers the window closing by mistake: the wait then fails instead of reading a
  // deleted window.
  ASSERT_TRUE(prova::Finche([&] { return w && w->PulsanteInvia()->isEnabled(); }));
  EXPECT_TRUE(w->TestoStato()->text().startsWith("Il server non ha accettato il messaggio: "))
      << ui::S(w->TestoStato()->text());
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->CasellaA()->text(), "x@reject.test");
  EXPECT_EQ(w->CasellaOggetto()->text(), "Respinto");
  EXPECT_EQ(w->Corpo()->toPlainText(), "testo");
  EXPECT_EQ(SpoolDopo(), 0u);
  // A refused message is not queued for another try; it stays in the window for the user to
  // correct.
  EXPECT_EQ(b.posta->Uscita().InUscita(), 0);
  // A bad address is the engine's check, before any server.
  w->CasellaA()->setText("bruno@@esempio.it");
  QTest::mouseClick(w->PulsanteInvia(), Qt::LeftButton);
  // The status line may still show the earlier refusal, so the wait also asks for the new address
  // in the text.
  ASSERT_TRUE(
      prova::Finche([&] { return w->PulsanteInvia()->isEnabled() && w->TestoStato()->text().contains("bruno@@"); }));
  EXPECT_TRUE(w->isVisible());
}

TEST_F(ScritturaPeer, ServerFermoInUscitaConAvviso) {
  [[maybe_unused]] int r =
      std::system(("PEERS='" + smtp.Cartella() + "' '" VELMARIS_SOURCE_DIR "/tests/peers/smtp.sh' stop").c_str());
  QWidget principale;
  principale.resize(900, 700);
  principale.show();
  QPointer<ComposeWindow> w = Apri([](VelScrittura& s) { return s.NuovaBozza(std::nullopt); }, &principale);
  ASSERT_TRUE(w);
  Scrivi(w, "anna@prova.test", "In coda", "testo");
  CtrlInvio(w);
  // Up to 60 seconds, because the warning comes only after the engine has given up on the stopped
  // server.
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 60000));
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("Server di invio non raggiungibile"), std::string::npos)
      << prova::Testi(prova::DialogoAperto());
  ASSERT_TRUE(prova::Rispondi("Chiudi"));
  EXPECT_TRUE(prova::Finche([&] { return !w; }));
  // The message waits in the outbox, so the window can close without losing it. It was not
  // scheduled by the user's delay, hence no call to InvioProgrammato.
  EXPECT_EQ(b.posta->Uscita().InUscita(), 1);
  EXPECT_TRUE(programmati.empty());
}

TEST_F(ScritturaPeer, SalvaBozzaArrivaNelleBozzeDelServer) {
  QPointer<ComposeWindow> w = Apri();
  ASSERT_TRUE(w);
  Scrivi(w, "anna@prova.test", "Da finire", "mezza frase");
  QTest::mouseClick(w->findChild<QPushButton*>("salvaBozza"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w->TestoStato()->text().startsWith("Bozza salvata alle "); }))
      << ui::S(w->TestoStato()->text());
  ASSERT_TRUE(w->Bozza().BozzaId);
  std::vector<std::string> bozze;
  // The status line does not prove that the draft is on the server, so the Drafts folder is
  // polled. The last reading stays in bozze for the checks that follow.
  ASSERT_TRUE(prova::Finche([&] {
    bozze = SulServer("Drafts");
    return !bozze.empty();
  }));
  EXPECT_NE(bozze.back().find("Subject: Da finire"), std::string::npos) << bozze.back();
  EXPECT_NE(bozze.back().find("mezza frase"), std::string::npos);
  // Saved: closing asks nothing.
  w->close();
  EXPECT_TRUE(prova::Finche([&] { return !w; }));
  EXPECT_EQ(smtp.Spool().size(), 0u);
}

TEST_F(ScritturaPeer, UnaRispostaPartePronta) {
  // The original is put straight into the engine's archive, with no delivery. Its Message-ID is
  // the one the reply must quote in In-Reply-To.
  const int32_t originale =
      b.posta->Archivio()
          .Salva("testuser@prova.test", {"INBOX"},
                 "From: Olga <olga@prova.test>\r\nMessage-ID: <o1@prova.test>\r\nSubject: Cena\r\n"
                 "\r\nVieni sabato?\r\n",
                 0, OMailFlags::Nessuno, false, {})
          .Id;
  // The id is captured by value because the builder runs later, on the job queue.
  QPointer<ComposeWindow> w = Apri([originale](VelScrittura& s) { return s.Rispondi(originale, false); });
  ASSERT_TRUE(w);
  // The engine's reply: the sender and "Re:" filled in, the cursor above the quote.
  EXPECT_TRUE(w->CasellaA()->text().contains("olga@prova.test")) << ui::S(w->CasellaA()->text());
  EXPECT_EQ(w->CasellaOggetto()->text(), "Re: Cena");
  EXPECT_TRUE(w->Corpo()->toPlainText().contains("Vieni sabato?"));
  ASSERT_TRUE(prova::Finche([&] { return w->Corpo()->hasFocus(); }));
  EXPECT_EQ(w->Corpo()->textCursor().position(), 0);
  QTest::keyClicks(w->Corpo(), "Certo!");
  CtrlInvio(w);
  ASSERT_TRUE(prova::Finche([&] { return !w; }));
  ASSERT_EQ(SpoolDopo(), 1u);
  const std::string m = smtp.Spool()[0];
  EXPECT_NE(m.find("In-Reply-To: <o1@prova.test>"), std::string::npos) << m;
  // Finding "Body: Certo!" shows that the typed words open the body: the script prints the label
  // right before the text, so a quote placed first would break the match.
  EXPECT_TRUE(testo::Trim(LettoDaPython(m)).find("Body: Certo!") != std::string::npos) << LettoDaPython(m);
}

TEST_F(ScritturaPeer, AllegatoDimenticatoLeScelte) {
  // The body speaks of an attachment and none is added, which is what raises the question. Each
  // answer gets a fresh window.
  for (const char* scelta : {"Annulla", "Invia lo stesso"}) {
    QPointer<ComposeWindow> w = Apri();
    ASSERT_TRUE(w);
    Scrivi(w, "anna@prova.test", "Preventivo", "Ti mando in allegato il preventivo.");
    CtrlInvio(w);
    ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; })) << scelta;
    EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("allegato"), std::string::npos)
        << prova::Testi(prova::DialogoAperto());
    ASSERT_TRUE(prova::Rispondi(scelta));
    if (std::string(scelta) == "Annulla") {
      ASSERT_TRUE(prova::Finche([&] { return w && w->PulsanteInvia()->isEnabled(); }));
      EXPECT_EQ(SpoolDopo(), 0u);
      EXPECT_EQ(w->Corpo()->toPlainText(), "Ti mando in allegato il preventivo.");
      // The cancelled window is still visible and must go now, or Apri in the next round would
      // take it for the new one.
      delete w.data();
    } else {
      ASSERT_TRUE(prova::Finche([&] { return !w; }));
      // The spool is shared by both rounds; a total of 1 also confirms that the cancelled round
      // sent nothing.
      EXPECT_EQ(SpoolDopo(), 1u);
    }
  }
}

}  // namespace
