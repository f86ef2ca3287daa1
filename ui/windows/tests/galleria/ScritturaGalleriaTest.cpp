// Screenshots of the compose window (new, a reply with a long quote, a newsgroup post, thumbnails,
// an error in the status line), its two menus, the picker with an error and the assistant's
// confirmation, light, dark and right to left, into build/galleria/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "VelPercorsiProva.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/tests/TestUtil.h"
#include "ui/kit/VelTheme.h"
#include "ui/tests/galleria/GalleriaVarianti.h"
#include "ui/windows/ComposeWindow.h"
#include "ui/windows/McpConfermaWindow.h"
#include "ui/windows/ScegliDataOra.h"

namespace fs = std::filesystem;
using namespace vel;
using namespace vel::ui;

namespace {

// Builds compose windows over a stand-alone set of engine callbacks, so no mail server is
// involved, and gives each a draft chosen to bring out one state. SetUp installs the shared
// environment (worker, settings, fixed clock) before any window is made, and TearDown clears it.
// Apri turns a draft into a window and Scatta shows and grabs it. The second test does the same
// for the date picker and for the assistant's confirmation windows, which are built directly.
void Scatta(QWidget* w, const std::string& nome) {
  w->show();
  QApplication::processEvents();
  QTest::qWait(30);
  prova::SalvaInGalleria(w->grab().toImage(), nome);
}

// Encodes a plain coloured rectangle of l by a pixels in memory and returns the bytes, so the
// tests need no image files of their own.
std::string Png(int l, int a, QColor colore) {
  QImage img(l, a, QImage::Format_RGB32);
  img.fill(colore);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b.toStdString();
}

class GalleriaScrittura : public prova::GalleriaVarianti {
 protected:
  void SetUp() override {
    GalleriaVarianti::SetUp();
    ComposeWindow::Ambiente a;
    // The environment holds plain pointers to members of this fixture, valid just as long as the
    // fixture lives; this is why TearDown replaces it.
    a.Worker = &worker;
    a.Impostazioni = &impostazioni;
    // A fixed clock, 12 May 2027 at 9:30 local time, keeps whatever depends on the current time
    // the same from one run to the next.
    a.Adesso = [] { return *ODataOra::Da(2027, 5, 12, 9, 30, 0, 0, ODataOraTipo::Locale); };
    ComposeWindow::ImpostaAmbiente(a);
    impostazioni.ImpostaModelli({VelModello{std::string("Saluti"), std::string("Cordiali saluti")},
                                 VelModello{std::string("Ringraziamento"), std::string("Grazie mille, {nome}!")}});
    // The one account offered has the id a1, the same id that Apri writes into each draft.
    m.Account = [] {
      VelAccount a;
      a.Id = std::string("a1");
      a.Nome = std::string("Anna Rossi");
      a.Indirizzo = std::string("anna.rossi@esempio.it");
      return ListVelAccount{a};
    };
    // The engine's own sentence, in the language of the variant.
    m.Controlla = [](const VelBozza&) {
      // A translation of this sentence has to keep {0}: if find returned npos, replace would
      // throw.
      std::string t = OTranslate::T("IndirizzoNonValido", "Indirizzo non valido: {0}");
      return std::optional<std::string>(t.replace(t.find("{0}"), 3, "bruno@@esempio"));
    };
  }
  void TearDown() override {
    // The base class finishes first, while the environment is still whole; then the pointers to
    // worker and impostazioni are dropped before those members are destroyed.
    GalleriaVarianti::TearDown();
    ComposeWindow::ImpostaAmbiente({});
  }
  // Takes the draft by value because it sets the account on its own copy. The fixed size keeps the
  // pictures comparable.
  ComposeWindow* Apri(VelBozza b) {
    b.AccountId = std::string("a1");
    auto* w = new ComposeWindow(m, b);
    w->resize(860, 680);
    return w;
  }
  VelWorker worker{2};
  VelSettings impostazioni{VelSettings::Predefinite()};
  ComposeWindow::Motore m;
  test::CartellaTemporanea dir;
};

}  // namespace

TEST_P(GalleriaScrittura, FinestraDiScrittura) {
  Scatta(Apri({}), N("scrittura-nuova"));

  VelBozza r;
  r.A = std::string("Bruno Bianchi <bruno@esempio.it>");
  r.Oggetto = std::string("Re: Preventivo per il restauro");
  // The signature comes first, after its "-- " line, and the quoted text follows, so the window
  // has to deal with both.
  std::string citato = "\n\n-- \nAnna Rossi\n\nIl 10/05/2027 Bruno Bianchi ha scritto:\n";
  for (int i = 0; i < 200; ++i)
    citato += "> Riga " + std::to_string(i + 1) + " del messaggio originale, con il testo che si ripete a lungo.\n";
  r.Testo = citato;
  auto* risposta = Apri(r);
  Scatta(risposta, N("scrittura-risposta"));

  // Newsgroups is filled and the recipient left out, which makes this draft a post instead of a
  // mail.
  VelBozza g;
  g.Newsgroups = std::string("it.comp.programmare, it.test");
  g.Oggetto = std::string("Domanda sui puntatori");
  Scatta(Apri(g), N("scrittura-gruppi"));

  // One picture is wider than tall and one taller than wide, so both shapes of thumbnail appear.
  // The PDF has nothing after its header, so it has no page to draw.
  std::ofstream(dir / "foto.png", std::ios::binary) << Png(400, 300, QColor(0x2E, 0x86, 0xDE));
  std::ofstream(dir / "ritratto.png", std::ios::binary) << Png(200, 300, QColor(0xF0, 0x8C, 0x00));
  std::ofstream(dir / "contratto firmato.pdf", std::ios::binary) << "%PDF-1.4 rotto";
  VelBozza a;
  a.A = std::string("bruno@esempio.it");
  a.Oggetto = std::string("Le foto");
  a.FileAllegati = std::vector<std::string>{(dir / "foto.png").string(), (dir / "ritratto.png").string(),
                                            (dir / "contratto firmato.pdf").string()};
  // This attachment is described by a message reference, a name and a size, with no file on disk,
  // unlike the three above.
  a.AllegatiDaMessaggio = std::vector<VelAllegatoDaMessaggio>{{1, 0, std::string("preventivo.xlsx"), 48213}};
  auto* allegati = Apri(a);
  // Thumbnails are made in the background. The loop gives them up to 400 × 5 ms, about 2 seconds,
  // and keeps events running meanwhile.
  for (int i = 0; i < 400 && allegati->MiniatureInCorso() > 0; ++i) QTest::qWait(5);
  Scatta(allegati, N("scrittura-miniature"));

  VelBozza e;
  e.A = std::string("bruno@@esempio");
  auto* errore = Apri(e);
  errore->show();
  // m.Controlla returns an error for any draft, so the send stops at the check. The button being
  // enabled again is taken as the sign that the answer has arrived.
  errore->Invia();
  for (int i = 0; i < 400 && !errore->PulsanteInvia()->isEnabled(); ++i) QTest::qWait(5);
  Scatta(errore, N("scrittura-errore"));

  for (QMenu* menu : {errore->MenuModelli(), errore->MenuPiuTardi()}) {
    // popup returns at once, where exec would block until the menu closed. The menu is a window of
    // its own, so it is grabbed directly.
    menu->popup(errore->mapToGlobal(QPoint(40, 40)));
    QApplication::processEvents();
    QTest::qWait(30);
    prova::SalvaInGalleria(menu->grab().toImage(),
                           N(menu == errore->MenuModelli() ? "scrittura-menu-modelli" : "scrittura-menu-piutardi"));
    menu->hide();
  }
}

TEST_P(GalleriaScrittura, SceltaEConferma) {
  QWidget proprietario;
  proprietario.resize(800, 600);
  // A date in 2099 stays in the future whenever the test runs, leaving the time typed below as the
  // thing that is wrong.
  auto* d = new ScegliDataOra(&proprietario, *ODataOra::Da(2099, 5, 13, 8, 0, 0, 0, ODataOraTipo::Locale));
  d->Completa();
  // "8:5" is not a complete time, so Conferma keeps the picker open with its error showing.
  d->CasellaOra()->setText("8:5");
  d->Conferma();
  Scatta(d, N("scegli-data-ora-errore"));
  d->close();

  VelBozza b;
  b.A = std::string("Bruno Bianchi <bruno@esempio.it>");
  b.Cc = std::string("ufficio@esempio.it");
  // U+202E reverses the display of what follows, so a raw "fdp.exe" would read as "exe.pdf". The
  // picture shows how the window presents such a subject.
  b.Oggetto = std::string("Conferma dell'appuntamento\u202Efdp.exe");
  b.Testo = std::string("Ciao Bruno,\nconfermo l'appuntamento di giovedì alle 15:00.\n\nA presto,\nAnna");
  // No file of this name is written to dir, so the window has to describe an attachment it cannot
  // find.
  b.FileAllegati = std::vector<std::string>{(dir / "nessuno.pdf").string()};
  McpConfermaWindow w(b, "anna.rossi@esempio.it", "Claude");
  Scatta(&w, N("conferma-assistente"));
  // Three rows that strain the layout differently: an ordinary one, one with a long subject, and
  // one with no subject and the lowest possible date.
  std::vector<VelMcp::Definitivo> mail = {
      {"Bruno Bianchi", "Conferma dell'appuntamento", "anna.rossi@esempio.it / Cestino",
       *ODataOra::Da(2026, 12, 21, 9, 12)},
      {"Ufficio acquisti", "Ordine n. 4471: fattura e documento di trasporto allegati, da registrare entro fine mese",
       "anna.rossi@esempio.it / Cestino", *ODataOra::Da(2026, 12, 18, 16, 40)},
      {"newsletter@negozio.example", "", "anna.rossi@esempio.it / Cestino", ODataOra::Minimo()}};
  McpConfermaWindow elimina(mail, "Claude");
  Scatta(&elimina, N("conferma-assistente-elimina"));
  while (mail.size() < 40) mail.push_back(mail[mail.size() % 3]);
  // The list now has 40 entries, the three rows repeated in turn: entry 3 copies entry 0, entry 4
  // copies entry 1. It shows the window with more mail than the short list above.
  McpConfermaWindow molte(mail, "Claude");
  Scatta(&molte, N("conferma-assistente-elimina-molte"));
}

VEL_GALLERIA_IN_OGNI_VARIANTE(Temi, GalleriaScrittura);
