// The reader pane: body bar and remote images, banners, the HTML menu, attachment chips and
// previews over a real engine and archive.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/OBase64.h"
#include "core/VelLog.h"
#include "engine/VelPosta.h"
#include "render/view/OHtmlView.h"
#include "ui/kit/OPrintDialog.h"
#include "ui/kit/OTestoMostrabile.h"
#include "ui/kit/VelCartelleDialoghi.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelTheme.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/TestoLungo.h"
#include "ui/main/VelLettore.h"
#include "ui/main/VelPdfMail.h"
#include "ui/main/tests/ArchivioLettore.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/main/tests/MailDiProva.h"

namespace vel::ui {
namespace {

using prova::Archivio;
using prova::BancoFinestra;
using prova::ConAllegati;
using prova::Finche;
using prova::Jpeg;
using prova::Mail;
using prova::Parte;
using prova::PdfPiccolo;
using prova::Png;

// A pane on its own; remote downloads are recorded and answered with small pictures.
struct Pannello {
  Pannello() {
    // The mode is static and so shared by all panes. It is set here and put back in the
    // destructor, so a test that switches to text mode doesn't hand that mode to the next one.
    VelLettore::ModoHtml = true;
    l.Collega({}, &impostazioni);
    // Stands in for the network. The addresses of each call are recorded in `chieste`, one entry
    // per call, and each address gets a 4 by 4 picture, so the result is the number of images the
    // message now holds.
    l.Scarica = [this](VelMessaggioVista& v, const std::vector<std::string>& s, std::stop_token) {
      chieste.push_back(s);
      for (const auto& x : s) {
        std::string p = Png(4, 4);
        v.Remote[x] = VelMessaggioVista::Byte(p.begin(), p.end());
      }
      return int(v.Remote.size());
    };
    l.resize(900, 700);
    l.show();
  }
  ~Pannello() { VelLettore::ModoHtml = true; }
  // With `coda` false only the layout is awaited: a job held on purpose keeps the queue busy.
  void Mostra(VelMessaggioVista v, bool coda = true) {
    // A message without HTML has no layout to wait for, so it counts as ready from the start.
    bool pronta = !v.Html;
    // Subscribed before the message is shown; the other way round, a layout that ended quickly
    // could signal before anyone listened and the wait would run out.
    auto i = l.VistaHtml()->Pronta.Iscrivi([&] { pronta = true; });
    l.Mostra(std::move(v));
    EXPECT_TRUE(Finche([&] { return pronta && (!coda || worker.Occupati() == 0); }));
    QTest::qWait(30);
  }
  template <class W = QWidget>
  W* C(const char* nome) {
    return l.findChild<W*>(nome);
  }
  bool Visibile(const char* nome) { return C(nome)->isVisible(); }
  std::string Nota() { return C<QLabel>("notaImmagini")->text().toStdString(); }

  VelWorker worker{2};
  // The worker and the settings are declared before the pane that uses them. Members are destroyed
  // in reverse order, so the pane goes first while both still exist.
  VelSettings impostazioni{VelSettings::Predefinite()};
  VelLettore l{worker};
  std::vector<std::vector<std::string>> chieste;
};

// One http and one https source, which is where the "2" in the expected notes comes from.
const std::string kDueRemote =
    "<p>Ciao</p><img src=\"http://127.0.0.1:9/a.png\"><img src=\"https://127.0.0.1:9/b.png\">";

// Passing no HTML gives a text-only message. The address is stored apart from the displayed
// sender, because the tests on trust look it up by address; an empty one gives a message with no
// address to trust.
VelMessaggioVista Vista(std::optional<std::string> html, std::string da = "anna@prova.test") {
  VelMessaggioVista v;
  v.Id = 7;
  v.Oggetto = "Offerte";
  v.Da = "Anna Rossi <" + da + ">";
  v.DaIndirizzo = da;
  v.Testo = "Ciao (testo)";
  v.Html = std::move(html);
  return v;
}

int FiliDelProcesso() {
  int n = 0;
  // On Linux each thread of the process has one entry in this folder, so counting the entries
  // counts the threads, the calling one included.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The names of the process's threads, for the message of a failed count.
std::string NomiDeiFili() {
  std::string s;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string nome = test::LeggiFile(e.path() / "comm");
    // A name that is empty or lacks its final newline gets one, so the list keeps one line per
    // thread.
    s += (nome.empty() || nome.back() != '\n' ? nome + "\n" : nome);
  }
  return s;
}

TEST(Lettore, ChiusoMentrePreparaICaratteriNonLasciaFili) {
  // The pane's layout threads, busy opening fonts, end before its destructor returns: nothing
  // of the warm-up outlives the pane (and so the application's fonts).
  VelWorker coda(2);
  int prima = 0;
  std::string nomi;
  for (int volta = 0; volta < 4; ++volta) {
    auto l = std::make_unique<VelLettore>(coda);
    l->PreparaCaratteri();
    l->Mostra(Vista("<p>Ciao, <b>mondo</b> 日本語</p>"));
    // Destroyed right after Mostra, with no wait, so that the font warm-up and the layout have had
    // no time to end by themselves. The destructor has to bring them to an end.
    l.reset();
    // The first round may start threads of Qt's own that stay.
    if (volta == 0) {
      // The reference count is taken after the first pane is gone. Taken before it, the count
      // would miss the threads that Qt starts once and keeps, and the later rounds would seem to
      // leave some behind.
      prima = FiliDelProcesso();
      nomi = NomiDeiFili();
    } else {
      EXPECT_EQ(FiliDelProcesso(), prima) << "first round:\n" << nomi << "now:\n" << NomiDeiFili();
    }
  }
}

TEST(Lettore, BarraDelCorpo) {
  VelSicurezza rotta;
  rotta.Firmato = true;
  // Opened encrypted mail, with nothing to warn about; and encrypted mail left closed.
  auto cifrata = [](const char* metodo, bool decifrata) {
    // The two encrypted states differ only in `decifrata`. The rest says the message is in order,
    // so whatever the pane holds back in these cases is due to the encryption alone.
    VelSicurezza s;
    s.Metodo = metodo;
    s.Cifrato = true;
    s.Decifrato = decifrata;
    s.Attendibile = true;
    return s;
  };
  // After the inputs come the expected visibility of the bar, of the "show images" button and of
  // the trust button, then the note, then how many times the download function must be called.
  struct Caso {
    const char* nome;
    std::optional<std::string> html;
    bool modoHtml, fidato;
    std::vector<std::string> avvisi;
    std::optional<VelSicurezza> sicurezza;
    std::string da;
    bool barra, immagini, fiducia;
    std::string nota;
    size_t scaricamenti;
  };
  const std::string bloccate = "Immagini remote bloccate per la tua riservatezza: 2";
  const std::string mostrate = "Immagini remote mostrate: 2 di 2";
  const auto pgpAperta = cifrata("OpenPGP", true), smimeAperta = cifrata("S/MIME", true),
             smimeChiusa = cifrata("S/MIME", false);
  // Three rows are easy to misread. With no sender address the images can be shown but there is
  // nobody to trust, so only one button appears. A trusted sender in text mode still causes one
  // download, with an empty note. A sender warning or a bad signature outweighs trust: nothing is
  // fetched and both buttons stay.
  const std::vector<Caso> casi = {
      {"solo testo", std::nullopt, true, true, {}, {}, "anna@prova.test", false, false, false, "", 0},
      {"html senza remote", "<p>Ciao</p>", true, false, {}, {}, "anna@prova.test", true, false, false, "", 0},
      {"html in modo testo", kDueRemote, false, false, {}, {}, "anna@prova.test", true, false, false, "", 0},
      {"bloccate", kDueRemote, true, false, {}, {}, "anna@prova.test", true, true, true, bloccate, 0},
      {"senza mittente", kDueRemote, true, false, {}, {}, "", true, true, false, bloccate, 0},
      {"fidato", kDueRemote, true, true, {}, {}, "anna@prova.test", true, false, true, mostrate, 1},
      {"fidato in modo testo", kDueRemote, false, true, {}, {}, "anna@prova.test", true, false, false, "", 1},
      {"fidato ma avvisato",
       kDueRemote,
       true,
       true,
       {"Il nome non corrisponde all'indirizzo"},
       {},
       "anna@prova.test",
       true,
       true,
       true,
       bloccate,
       0},
      {"fidato ma firma rotta", kDueRemote, true, true, {}, rotta, "anna@prova.test", true, true, true, bloccate, 0},
      // Encrypted mail fetches nothing and offers nothing: a fetched address can carry the plaintext out.
      {"fidato ma decifrata",
       kDueRemote,
       true,
       true,
       {},
       pgpAperta,
       "anna@prova.test",
       true,
       false,
       false,
       bloccate,
       0},
      {"decifrata s/mime",
       kDueRemote,
       true,
       false,
       {},
       smimeAperta,
       "anna@prova.test",
       true,
       false,
       false,
       bloccate,
       0},
      {"cifrata chiusa", kDueRemote, true, true, {}, smimeChiusa, "anna@prova.test", true, false, false, bloccate, 0},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Pannello p;
    // Set after the panel is built, because its constructor turns HTML mode on, and before the
    // message is shown, since that is when the pane chooses what to display.
    VelLettore::ModoHtml = c.modoHtml;
    if (c.fidato) p.impostazioni.ImpostaFidato("anna@prova.test", true);
    auto v = Vista(c.html, c.da);
    v.AvvisiMittente = c.avvisi;
    v.Sicurezza = c.sicurezza;
    p.Mostra(v);
    // Waits until the queue is empty and the expected number of downloads is reached. The short
    // pause lets results already posted reach the pane, and the count is checked again below to
    // catch a download too many.
    EXPECT_TRUE(Finche([&] { return p.worker.Occupati() == 0 && p.chieste.size() == c.scaricamenti; }));
    QTest::qWait(30);
    EXPECT_EQ(p.Visibile("barraCorpo"), c.barra);
    EXPECT_EQ(p.Visibile("mostraImmagini"), c.immagini);
    EXPECT_EQ(p.Visibile("fiducia"), c.fiducia);
    EXPECT_EQ(p.Nota(), c.nota);
    EXPECT_EQ(p.chieste.size(), c.scaricamenti);
    EXPECT_EQ(p.C("testoSemplice")->isVisible(), !c.html || !c.modoHtml);
    // Covers the opened and the unopened encrypted mail alike. The request is made directly on the
    // pane, past the hidden button, and must still fetch nothing and grant no permission.
    if (c.sicurezza && c.sicurezza->Cifrato) {
      // Not even on request (a shortcut or a stale button).
      p.l.MostraRemote();
      EXPECT_TRUE(Finche([&] { return p.worker.Occupati() == 0; }));
      EXPECT_TRUE(p.chieste.empty());
      EXPECT_FALSE(p.l.VistaHtml()->RemotePermesse());
    }
  }
}

TEST(Lettore, MostraImmaginiScaricaLeSorgentiDellaVista) {
  Pannello p;
  p.Mostra(Vista(kDueRemote));
  ASSERT_TRUE(p.Visibile("mostraImmagini"));
  QTest::mouseClick(p.C<QPushButton>("mostraImmagini"), Qt::LeftButton);
  ASSERT_TRUE(Finche([&] { return p.l.VistaHtml()->RemotePermesse(); }));
  ASSERT_EQ(p.chieste.size(), 1u);
  // What is asked for must be the list the HTML view itself reports, in the same order, since the
  // pictures are stored under these addresses.
  EXPECT_EQ(p.chieste[0], p.l.VistaHtml()->SorgentiRemote());
  EXPECT_EQ(p.Nota(), "Immagini remote mostrate: 2 di 2");
  EXPECT_FALSE(p.Visibile("mostraImmagini"));
  EXPECT_EQ(p.l.Vista()->Remote.size(), 2u) << "the pane shows the view the download filled";

  // A new message withdraws the permission.
  p.Mostra(Vista(kDueRemote, "carlo@prova.test"));
  EXPECT_FALSE(p.l.VistaHtml()->RemotePermesse());
  EXPECT_TRUE(p.l.Vista()->Remote.empty());
}

TEST(Lettore, UnoScaricamentoSuperatoNonTocca) {
  Pannello p;
  // Shared ownership, because the download function keeps its own copy of the pointer and reads
  // the flag from another thread.
  auto lascia = std::make_shared<std::atomic<bool>>(false);
  // Holds the job until the test sets the flag, and fills in no picture. In between, the pane
  // moves to another message, so the answer arrives for one that is no longer shown.
  p.l.Scarica = [lascia](VelMessaggioVista& v, const std::vector<std::string>&, std::stop_token) {
    while (!*lascia) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return int(v.Remote.size());
  };
  p.Mostra(Vista(kDueRemote));
  p.l.MostraRemote();
  EXPECT_EQ(p.Nota(), "Scaricamento delle immagini…");
  EXPECT_FALSE(p.Visibile("mostraImmagini"));
  // Here `coda` has to be false: the held download keeps the worker busy, so waiting for an empty
  // queue would run into the time limit.
  p.Mostra(Vista(kDueRemote, "carlo@prova.test"), false);
  *lascia = true;
  ASSERT_TRUE(Finche([&] { return p.worker.Occupati() == 0; }));
  QTest::qWait(50);
  // The late answer must change nothing: permission, sender, pictures and note all have to be
  // those of the second message.
  EXPECT_FALSE(p.l.VistaHtml()->RemotePermesse());
  EXPECT_EQ(p.l.Vista()->DaIndirizzo, "carlo@prova.test");
  EXPECT_TRUE(p.l.Vista()->Remote.empty());
  EXPECT_EQ(p.Nota(), "Immagini remote bloccate per la tua riservatezza: 2");
}

TEST(Lettore, FiduciaAlMittente) {
  Pannello p;
  p.Mostra(Vista(kDueRemote));
  auto* fiducia = p.C<QPushButton>("fiducia");
  EXPECT_EQ(fiducia->text().toStdString(), "Sempre da questo mittente");
  // A single click does two things: it stores the sender as trusted and shows the images of the
  // open message.
  QTest::mouseClick(fiducia, Qt::LeftButton);
  EXPECT_TRUE(p.impostazioni.Fidato("anna@prova.test"));
  ASSERT_TRUE(Finche([&] { return p.l.VistaHtml()->RemotePermesse(); }));
  EXPECT_EQ(fiducia->text().toStdString(), "Non fidarti più");
  // Taking the trust back affects later messages only. The images on screen stay, and `chieste`
  // still has one entry, so nothing is downloaded again either.
  QTest::mouseClick(fiducia, Qt::LeftButton);
  EXPECT_FALSE(p.impostazioni.Fidato("anna@prova.test"));
  EXPECT_TRUE(p.l.VistaHtml()->RemotePermesse()) << "images already shown stay";
  EXPECT_EQ(p.chieste.size(), 1u);
}

TEST(Lettore, TestiDellaFasciaDiSicurezza) {
  auto S = [](bool cifrato, bool decifrato, bool firmato, bool valida, bool sconosciuta, std::string firmatario,
              std::string metodo, std::optional<std::string> problema = std::nullopt, bool attendibile = true) {
    VelSicurezza s;
    s.Cifrato = cifrato;
    s.Decifrato = decifrato;
    s.Firmato = firmato;
    s.FirmaValida = valida;
    s.ChiaveSconosciuta = sconosciuta;
    s.Firmatario = std::move(firmatario);
    s.Metodo = std::move(metodo);
    s.Problema = std::move(problema);
    s.Attendibile = attendibile;
    return s;
  };
  // U+2068 and U+2069 open and close a Unicode isolate. With the signer's name between them, a
  // right-to-left name can't rearrange the mark and the method around it.
  const std::string I = "\u2068", P = "\u2069";
  struct Caso {
    VelSicurezza s;
    std::vector<std::string> righe;
    QColor colore;
  };
  // Used when the key is unknown: the signature could not be judged, which is neither the green of
  // a valid one nor the red of a failed one.
  const QColor ambra(0xF5, 0xA5, 0x24);
  // The method is appended to the last status line only: for a mail both encrypted and signed, the
  // first line ends at "chiave." and the signature line carries "· OpenPGP". A problem gets a line
  // of its own after it, and a missing signer is written as "?".
  const std::vector<Caso> casi = {
      {S(false, false, true, true, false, "Anna Rossi", "S/MIME"),
       {"✔ Firmata da " + I + "Anna Rossi" + P + " · S/MIME"},
       VelTheme::Verde},
      {S(false, false, true, false, false, "", "OpenPGP", "La firma non corrisponde al testo"),
       {"✖ Firmata da ? · OpenPGP", "La firma non corrisponde al testo"},
       VelTheme::Rosso},
      {S(false, false, true, false, true, "anna@prova.test", "OpenPGP"),
       {"? Firmata da " + I + "anna@prova.test" + P + " · OpenPGP"},
       ambra},
      {S(true, true, false, false, false, "", "OpenPGP"),
       {"🔒 Mail cifrata: aperta con la tua chiave. · OpenPGP"},
       VelTheme::Verde},
      {S(true, true, false, false, false, "", "S/MIME"),
       {"🔒 Mail cifrata: aperta con il tuo certificato. · S/MIME"},
       VelTheme::Verde},
      {S(true, false, false, false, false, "", "S/MIME", "Nessuna chiave per aprirla"),
       {"🔒 Mail cifrata: non si può aprire. · S/MIME", "Nessuna chiave per aprirla"},
       VelTheme::Rosso},
      {S(true, true, true, true, false, "Bea", "OpenPGP"),
       {"🔒 Mail cifrata: aperta con la tua chiave.", "✔ Firmata da " + I + "Bea" + P + " · OpenPGP"},
       VelTheme::Verde},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.s.ToString());
    EXPECT_EQ(VelLettore::RigheSicurezza(c.s), c.righe);
    EXPECT_EQ(VelLettore::ColoreSicurezza(c.s), c.colore);
  }
  Pannello p;
  auto v = Vista(std::nullopt);
  // Takes the failed signature, the case with two lines, to show how the band's accessible name
  // joins them with " · ". The sender band uses line breaks below its heading instead.
  v.Sicurezza = casi[1].s;
  v.AvvisiMittente = {"Il nome mostrato è un indirizzo diverso", "Prima mail da questo indirizzo"};
  p.Mostra(v);
  ASSERT_TRUE(p.Visibile("fasciaSicurezza"));
  EXPECT_EQ(p.C("fasciaSicurezza")->accessibleName().toStdString(),
            "✖ Firmata da ? · OpenPGP · La firma non corrisponde al testo");
  ASSERT_TRUE(p.Visibile("fasciaMittente"));
  EXPECT_EQ(p.C("fasciaMittente")->accessibleName().toStdString(),
            "⚠ Attenzione al mittente\nIl nome mostrato è un indirizzo diverso\nPrima mail da questo indirizzo");
  // A message with neither security data nor warnings must hide both bands again, or those of the
  // previous message would appear to belong to it.
  p.Mostra(Vista(std::nullopt));
  EXPECT_FALSE(p.Visibile("fasciaSicurezza"));
  EXPECT_FALSE(p.Visibile("fasciaMittente"));
}

TEST(Lettore, IntestazioneNonLasciaNulla) {
  Pannello p;
  auto v = Vista(kDueRemote);
  v.AvvisiMittente = {"avviso"};
  v.Allegati = {{"a.txt", "text/plain", 10, 0}};
  p.Mostra(v);
  // The provisional header takes the place of a message that filled every band checked below. The
  // checks follow without a wait, so the clearing has to happen inside this call.
  p.l.Intestazione("Caricamento", "");
  EXPECT_FALSE(p.l.Vista());
  for (const char* c :
       {"barraCorpo", "fasciaMittente", "fasciaSicurezza", "allegati", "anteprime", "testoSemplice", "testoLungo"})
    EXPECT_FALSE(p.Visibile(c)) << c;
  EXPECT_FALSE(p.l.VistaHtml()->isVisible());
  // The chips must be gone and not just hidden, since a leftover one would still refer to an
  // attachment of the previous message.
  EXPECT_TRUE(p.C("allegati")->findChildren<QPushButton*>().isEmpty());
}

TEST(Lettore, IndirizziNellaLoroDirezione) {
  // In a right-to-left layout the address keeps its brackets: each value is isolated.
  auto v = Vista(std::nullopt, "lavoro@studio.test");
  v.Da = "Studio Rossi <lavoro@studio.test>";
  v.A = "Bruno <bruno@prova.test>";
  EXPECT_EQ(VelLettore::Dettagli(v),
            "Da: \u2068Studio Rossi <lavoro@studio.test>\u2069\nA: \u2068Bruno <bruno@prova.test>\u2069");
  Pannello p;
  p.l.setLayoutDirection(Qt::RightToLeft);
  v.Oggetto = "Hello (world)?";
  p.Mostra(v);
  auto* o = p.C<QLabel>("oggetto");
  // The subject's direction comes from its own letters and not from the pane's layout; only its
  // alignment follows the layout. "Hello (world)?" thus keeps its question mark on the right while
  // the line sits at the right edge.
  EXPECT_EQ(o->layoutDirection(), Qt::LeftToRight) << "a Latin subject runs left to right";
  EXPECT_TRUE(o->alignment() & Qt::AlignRight) << "placed where the layout puts text";
  // Starts with Arabic letters, so it runs right to left even with a Latin name inside the
  // brackets.
  v.Oggetto = "مرحبا (Anna)";
  p.Mostra(v);
  EXPECT_EQ(o->layoutDirection(), Qt::RightToLeft);
}

// The blocks of a text view that hold laid-out lines.
int Impaginati(const QPlainTextEdit* e) {
  int n = 0;
  // A block that has not been laid out yet reports zero lines, so the count tells how much of the
  // text the view has really worked on.
  for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next())
    if (b.layout()->lineCount() > 0) ++n;
  return n;
}

TEST(Lettore, UnTestoLungoSiImpaginaSoloDoveSiVede) {
  // Hundreds of kilobytes of text (one line with blanks, one without, NUL bytes, short lines) are
  // laid out only where they are on screen, at the top and at the end; copied whole, the text is
  // the body as written, however it was cut into blocks for display.
  std::string spezzabile, righe;
  while (spezzabile.size() < 300'000) spezzabile += "x y ";
  QString righeCopiate;
  for (int i = 0; i < 20'000; ++i) {
    righe += "riga " + std::to_string(i) + "\r\n";
    // The copied text uses a plain newline, so the expected value differs from the body, where
    // lines end in "\r\n".
    righeCopiate += "riga " + QString::number(i) + "\n";
  }
  struct Caso {
    const char* nome;
    std::string testo;
    QString copia;
  };
  // The NUL case shows that the visible marks are copied as marks, one for each byte. In the two
  // one-line cases the copy must contain none of the line breaks that were added for display.
  const std::vector<Caso> casi = {
      {"spezzabile", spezzabile, QString::fromStdString(spezzabile)},
      {"continuo", std::string(300'000, 'x'), QString(300'000, u'x')},
      {"nul", std::string(300'000, '\0'), QString(300'000, QChar(QChar::ReplacementCharacter))},
      {"righe", righe, righeCopiate},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Pannello p;
    auto v = Vista(std::nullopt);
    v.Testo = c.testo;
    p.l.Mostra(v);
    auto* e = p.C<QPlainTextEdit>("testoLungo");
    // Shown through the pane directly, so the wait is made here, with up to 20 seconds. An empty
    // Qt document already counts one character, hence "more than 1" for a text that has arrived.
    ASSERT_TRUE(Finche([&] { return e && e->isVisible() && e->document()->characterCount() > 1; }, 20'000));
    EXPECT_FALSE(p.Visibile("testoSemplice"));
    p.l.repaint();
    EXPECT_GT(e->document()->blockCount(), 60);
    // At most one block per line on screen, and a screen's worth more.
    const int schermo = 2 * (e->viewport()->height() / e->fontMetrics().lineSpacing() + 1);
    EXPECT_GT(Impaginati(e), 0);
    EXPECT_LE(Impaginati(e), schermo) << "of " << e->document()->blockCount();
    EXPECT_LE(e->height(), p.l.height()) << "the view scrolls the text instead of growing with it";

    // Jumping to the end lays out a second screenful while the first may stay laid out, so the
    // bound that follows is twice as large.
    e->verticalScrollBar()->setValue(e->verticalScrollBar()->maximum());
    p.l.repaint();
    EXPECT_GT(e->document()->lastBlock().layout()->lineCount(), 0) << "the end is on screen";
    EXPECT_LE(Impaginati(e), 2 * schermo);

    e->selectAll();
    e->copy();
    EXPECT_EQ(QApplication::clipboard()->text().size(), c.copia.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 300,000
    // characters; the sizes are checked first and give the useful hint.
    EXPECT_TRUE(QApplication::clipboard()->text() == c.copia);

    // The next message, a short one, shows in the label and lets the long text go.
    p.Mostra(Vista(std::nullopt));
    EXPECT_FALSE(e->isVisible());
    // One character is an empty document: the long text is released and not only hidden.
    EXPECT_EQ(e->document()->characterCount(), 1);
    EXPECT_EQ(p.C<QLabel>("testoSemplice")->text().toStdString(), "Ciao (testo)");
  }
}

TEST(Lettore, TestoComeSiMostra) {
  // Line ends become paragraphs, control characters a visible mark; long lines are cut into
  // blocks of bounded size that join back into the line, never inside a surrogate pair.
  using L = TestoLungo;
  const QString fffd(QChar::ReplacementCharacter);
  // The length is given because the text has a NUL in it: 12 bytes, of which "\xc2\x85" is one
  // control character in UTF-8 and so gives one mark. The literal is split after "\x07" because
  // the compiler would otherwise take the following "c" as another hex digit. The tab is kept.
  EXPECT_EQ(L::Mostrabile(std::string("a\0b\x07"
                                      "c\x7f"
                                      "d\xc2\x85"
                                      "e\tf",
                                      12)),
            "a" + fffd + "b" + fffd + "c" + fffd + "d" + fffd + "e\tf");
  EXPECT_EQ(L::Mostrabile("1\r\n2\r3\n4\u2028"
                          "5\u2029"
                          "6"),
            "1\n2\n3\n4\n5\n6");
  // Bytes that are not valid UTF-8 give one mark each, and the text after them is still shown.
  EXPECT_EQ(L::Mostrabile("\xff\xfe!"), fffd + fffd + "!");

  std::string emoji;
  // Each emoji takes two UTF-16 units and there are no blanks, so the cuts have to fall between
  // pairs.
  for (int i = 0; i < 5000; ++i) emoji += "😀";
  std::string parole;
  while (parole.size() < 20'000) parole += "parola ";
  const std::vector<std::pair<const char*, std::string>> casi = {
      {"senza spazi", std::string(20'000, 'x')},
      {"parole", parole},
      {"emoji", emoji},
      {"righe brevi e una lunga", "uno\ndue\n" + std::string(9000, 'z') + "\ntre"}};
  for (const auto& [nome, testo] : casi) {
    SCOPED_TRACE(nome);
    // Receives the numbers of the blocks that continue the line before them. Without it, a break
    // added for display could not be told from one in the text.
    std::vector<int> continua;
    const QStringList blocchi = L::Mostrabile(testo, L::kMassimoBlocco, &continua).split(u'\n');
    QString unito;
    for (int i = 0; i < blocchi.size(); ++i) {
      EXPECT_LE(blocchi[i].size(), L::kMassimoBlocco + L::kOltreBlocco + 1) << "a pair kept whole";
      EXPECT_FALSE(!blocchi[i].isEmpty() && blocchi[i][0].isLowSurrogate()) << i;
      const bool segue = std::find(continua.begin(), continua.end(), i) != continua.end();
      // Puts the text together again: a continuing block is attached directly, any other gets its
      // newline back. In the last case "due" is joined with "\n", while the second piece of the
      // long run of z is joined with nothing.
      unito += (i == 0 || segue ? "" : "\n") + blocchi[i];
    }
    EXPECT_TRUE(unito == QString::fromStdString(testo));
    // Each of the four texts has a line longer than the limit, so at least one continuing block
    // must be reported.
    EXPECT_FALSE(continua.empty());
  }
  // The blank is the last character that fits, at position kMassimoBlocco - 1. Cutting after it
  // puts the newline at position kMassimoBlocco and leaves the blank at the end of the first
  // block, so nothing is lost on joining.
  std::string bianchi = std::string(L::kMassimoBlocco - 1, 'a') + " " + std::string(100, 'b');
  std::vector<int> continua;
  EXPECT_EQ(L::Mostrabile(bianchi, L::kMassimoBlocco, &continua).indexOf(u'\n'), L::kMassimoBlocco)
      << "cut after the blank";

  Pannello p;
  auto v = Vista(std::nullopt);
  v.Testo = std::string("a\0b\r\nc", 6);
  p.Mostra(v);
  EXPECT_TRUE(p.C<QLabel>("testoSemplice")->text() == "a" + fffd + "b\nc") << "a short text stays in the label";
}

TEST(Lettore, MenuDelCorpo) {
  Pannello p;
  p.Mostra(Vista("<p>Una riga da copiare.</p>"));
  // The menu reflects the selection at the moment it is built, so the test asks for a new one
  // after selecting everything, instead of looking at this one again.
  auto m = p.l.Menu();
  ASSERT_EQ(m->actions().size(), 2);
  EXPECT_EQ(m->actions()[0]->text().toStdString(), "Copia");
  EXPECT_EQ(m->actions()[0]->shortcut(), QKeySequence("Ctrl+C"));
  EXPECT_FALSE(m->actions()[0]->isEnabled());
  EXPECT_EQ(m->actions()[1]->shortcut(), QKeySequence("Ctrl+A"));
  m->actions()[1]->trigger();
  EXPECT_TRUE(p.l.VistaHtml()->HaSelezione());
  EXPECT_TRUE(p.l.Menu()->actions()[0]->isEnabled());
}

TEST(Allegati, QualiHannoAnteprima) {
  struct Caso {
    VelAllegato a;
    bool immagine, pdf;
  };
  // The limit of 26,214,400 bytes, 25 * 1024 * 1024, is included; one byte more and there is no
  // preview. The type is compared without regard to case, the file extension decides when the type
  // is the generic one, and SVG is left out although it is an image type.
  const std::vector<Caso> casi = {
      {{"foto.jpg", "image/jpeg", 26'214'400, 0}, true, false},
      {{"foto.jpg", "image/jpeg", 26'214'401, 0}, false, false},
      {{"photo.JPG", "application/octet-stream", 100, 0}, true, false},
      {{"report.PDF", "application/octet-stream", 100, 0}, false, true},
      {{"senza", "IMAGE/WEBP", 100, 0}, true, false},
      {{"x.bin", "Application/PDF", 26'214'400, 0}, false, true},
      {{"x.pdf", "application/pdf", 26'214'401, 0}, false, false},
      {{"note.txt", "text/plain", 100, 0}, false, false},
      {{"disegno.svg", "image/svg+xml", 100, 0}, false, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.a.ToString() + " " + c.a.Tipo + " " + std::to_string(c.a.Dimensione));
    EXPECT_EQ(VelLettore::Immagine(c.a), c.immagine);
    EXPECT_EQ(VelLettore::Pdf(c.a), c.pdf);
    EXPECT_EQ(VelLettore::ConAnteprima(c.a), c.immagine || c.pdf);
  }
}

TEST(Allegati, MiniatureLimitate) {
  // The width is brought to 720, a factor of 0.45, and the height follows: 800 * 0.45 = 360.
  EXPECT_EQ(VelLettore::Miniatura(Png(1600, 800), false).size(), QSize(720, 360));
  EXPECT_EQ(VelLettore::Miniatura(Png(100, 50), false).size(), QSize(100, 50)) << "never enlarged";
  // An unreadable picture throws, while the unreadable PDF at the end of this test gives a null
  // image. Callers have to handle both.
  EXPECT_THROW(VelLettore::Miniatura("non un'immagine", false), std::runtime_error);
  // A 60,000 × 60,000 picture is refused from its header, before decoding.
  std::string png = Png(1, 1);
  // IHDR width and height at bytes 16..23 (the CRC is not checked before the size is read).
  for (int i = 0; i < 2; ++i) {
    uint32_t n = 60000;
    // Writes 60000, which is 0xEA60, with the highest byte first: 00 00 EA 60. The outer loop's
    // first round fills bytes 16 to 19, the width, and the second fills 20 to 23, the height.
    for (int k = 0; k < 4; ++k) png[size_t(16 + 4 * i + k)] = char((n >> (24 - 8 * k)) & 0xFF);
  }
  EXPECT_THROW(VelLettore::Miniatura(png, false), std::runtime_error);
  QImage pdf = VelLettore::Miniatura(PdfPiccolo(), true);
  ASSERT_FALSE(pdf.isNull());
  EXPECT_LE(pdf.width(), 720);
  EXPECT_TRUE(VelLettore::Miniatura("%PDF-1.4 rotto", true).isNull());
}

TEST(Allegati, ChipEAnteprime) {
  std::vector<Parte> quindici;
  // Fifteen small pictures, all fit for a preview: the pane shows fifteen chips but stops at
  // twelve previews.
  for (int i = 0; i < 15; ++i) quindici.push_back({"img" + std::to_string(i) + ".png", "image/png", Png(40, 30)});
  Archivio a({ConAllegati("quindici", quindici),
              ConAllegati("misti", {{"photo.JPG", "application/octet-stream", Jpeg(1440, 720)},
                                    {"report.pdf", "application/pdf", PdfPiccolo()},
                                    {"rotta.jpg", "image/jpeg", "non un jpeg"},
                                    {"rotto.pdf", "application/pdf", "%PDF-1.7 niente"},
                                    {"setup.exe", "application/octet-stream", "MZ"}}),
              ConAllegati("uno", {{"nota.txt", "text/plain", "ciao"}})});
  a.Mostra("quindici");
  EXPECT_EQ(a.Chip().size(), 15u);
  EXPECT_EQ(a.Anteprime().size(), 12u);

  a.Mostra("misti");
  auto chip = a.Chip();
  ASSERT_EQ(chip.size(), 5u);
  // The last chip is setup.exe, whose caption starts with the warning sign; the photo's chip has
  // none.
  EXPECT_TRUE(chip[4]->findChild<QLabel*>()->text().startsWith("⚠ "));
  EXPECT_FALSE(chip[0]->findChild<QLabel*>()->text().startsWith("⚠ "));
  auto ant = a.Anteprime();
  ASSERT_EQ(ant.size(), 2u) << "the photo and the readable PDF; the broken ones are logged and skipped";
  EXPECT_EQ(ant[0]->accessibleName().toStdString(), "photo.JPG");
  EXPECT_EQ(ant[1]->accessibleName().toStdString(), "report.pdf");
  EXPECT_TRUE(chip[1]->findChild<QLabel*>("miniatura")) << "the PDF chip got its thumbnail";
  // Chip 3 is the broken PDF. It keeps its place in the row, so the file can still be saved, but
  // gets no thumbnail.
  EXPECT_FALSE(chip[3]->findChild<QLabel*>("miniatura"));
  EXPECT_TRUE(a.l->findChild<QWidget*>("scaricaTutti"));

  a.Mostra("uno");
  EXPECT_EQ(a.Chip().size(), 1u);
  EXPECT_TRUE(a.Anteprime().empty());
  EXPECT_TRUE(a.l->findChild<QWidget*>("scaricaTutti")) << "download-all is there for one attachment too";
}

TEST(Allegati, MigliaiaDiPartiUnaPaginaAllaVolta) {
  // A thousand attachments get a page of chips and a button for the next page; download-all
  // stays last and takes them all.
  Pannello p;
  auto v = Vista(std::nullopt);
  for (int i = 0; i < 1000; ++i)
    v.Allegati.push_back({"parte" + std::to_string(i) + ".bin", "application/octet-stream", 10, i});
  p.Mostra(v);
  auto chip = [&] { return p.C("allegati")->findChildren<QPushButton*>("chip"); };
  // Reads the last item of the band's layout each time it is called, because adding a page of
  // chips puts new items in front of download-all.
  auto ultimo = [&] {
    auto* l = p.C("allegati")->layout();
    return l->itemAt(l->count() - 1)->widget()->objectName().toStdString();
  };
  EXPECT_EQ(chip().size(), VelLettore::kMassimoChip);
  auto* altri = p.C<QPushButton>("altriAllegati");
  ASSERT_TRUE(altri);
  // The page size can be read from here: 1000 - 40 = 960 remain after the first page, and 920
  // after the second.
  EXPECT_EQ(altri->text().toStdString(), "Altri 960 allegati…");
  EXPECT_EQ(ultimo(), "scaricaTutti");
  QTest::mouseClick(altri, Qt::LeftButton);
  ASSERT_TRUE(Finche([&] { return chip().size() == 2 * VelLettore::kMassimoChip; }));
  // Two pages are 80 chips, numbered from 0, so the last one shown is number 79. This also proves
  // that the new page goes on where the first one stopped.
  EXPECT_TRUE(chip().back()->toolTip().contains("parte79.bin"));
  EXPECT_EQ(p.C<QPushButton>("altriAllegati")->text().toStdString(), "Altri 920 allegati…");
  EXPECT_EQ(ultimo(), "scaricaTutti");
}

TEST(Lettore, CampiEnormiSiMostranoLimitati) {
  // Megabyte header lines and a To of a hundred thousand addresses: the labels and the chip lay
  // out a head of each, and copying gives the whole value.
  std::string cento;
  for (int i = 0; i < 100'000; ++i) cento += (i ? ", " : "") + ("p" + std::to_string(i) + "@prova.test");
  // 5 << 20 is 5,242,880 characters in a single value with no blank where it could be broken.
  const std::string enorme(5 << 20, 'x');
  struct Caso {
    // Each case makes one field huge and leaves the others normal, so a failure names the field
    // whose limit was missed.
    const char* nome;
    std::function<void(VelMessaggioVista&)> cambia;
  } casi[] = {
      {"subject", [&](VelMessaggioVista& v) { v.Oggetto = enorme; }},
      {"sender", [&](VelMessaggioVista& v) { v.Da = enorme; }},
      {"recipients", [&](VelMessaggioVista& v) { v.A = cento; }},
      {"attachment name",
       [&](VelMessaggioVista& v) {
         v.Allegati = {{enorme + ".pdf", enorme, 10, 0}};
       }},
      {"NUL bytes", [&](VelMessaggioVista& v) { v.Oggetto = v.Cc = std::string(1 << 20, '\0'); }},
  };
  Pannello p;
  for (const auto& c : casi) {
    auto v = Vista(std::nullopt);
    c.cambia(v);
    p.Mostra(v);
    auto* oggetto = p.C<QLabel>("oggetto");
    auto* dettagli = p.C<QLabel>("dettagli");
    // The limit applies to each line and is multiplied by the number of lines allowed; the small
    // constant leaves room for what is added where the text is cut.
    EXPECT_LE(oggetto->text().size(), VelLettore::kMassimoOggetto * VelLettore::kRigheOggetto + 8) << c.nome;
    EXPECT_LE(dettagli->text().size(), VelLettore::kMassimoDettaglio * VelLettore::kRigheDettagli + 16) << c.nome;
    // The label is shortened but the pane still holds the full value. Titolo and TestoDettagli are
    // checked against the message itself, not against what is shown.
    EXPECT_EQ(p.l.Titolo().size(), QString::fromStdString(v.Oggetto).size()) << c.nome;
    EXPECT_EQ(p.l.TestoDettagli(), QString::fromStdString(VelLettore::Dettagli(v))) << c.nome;
    // Only the attachment case has a chip, so in the others this loop has nothing to do.
    for (auto* chip : p.C("allegati")->findChildren<QPushButton*>("chip")) {
      EXPECT_LE(chip->findChild<QLabel*>()->text().size(), 400) << c.nome;
      EXPECT_LE(chip->toolTip().size(), 600) << c.nome;
    }
  }
  // The whole recipients list is what "copy all" gives.
  auto v = Vista(std::nullopt);
  v.A = cento;
  p.Mostra(v);
  auto menu = OTestoMostrabile::MenuValore(p.C<QLabel>("dettagli"));
  menu->actions().back()->trigger();
  // The last of the 100,000 addresses has number 99,999; finding it on the clipboard shows that
  // the copy was not made from the shortened label.
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("p99999@prova.test"));
  // The provisional header the list shows while the message opens is bounded too.
  p.l.Intestazione(enorme, "Da: " + enorme);
  EXPECT_LE(p.C<QLabel>("oggetto")->text().size(), VelLettore::kMassimoOggetto * VelLettore::kRigheOggetto + 8);
  // The bound is not multiplied by the number of lines here, because the provisional header has a
  // single line of details.
  EXPECT_LE(p.C<QLabel>("dettagli")->text().size(), VelLettore::kMassimoDettaglio + 8);
}

TEST(Allegati, MoltiAllegatiLascianoVedereIlCorpo) {
  // A narrow pane in a right-to-left layout: forty photos, then page after page of a thousand
  // parts. The chips scroll in a band of their own, the body keeps its room, and the last chip
  // and download-all can be scrolled to.
  Pannello p;
  p.l.setLayoutDirection(Qt::RightToLeft);
  p.l.resize(480, 1000);
  auto* corpo = p.C<QLabel>("testoSemplice");
  // An ASSERT that fails in here leaves only this lambda, and the test goes on with its next step;
  // the name passed in tells which situation failed.
  auto controlla = [&](const char* nome) {
    auto* area = p.C<QScrollArea>("areaAllegati");
    ASSERT_TRUE(area) << nome;
    // The band may take at most its fixed share of the pane's height. The extra pixel allows for
    // rounding.
    EXPECT_LE(area->height(), int(p.l.height() * VelLettore::kQuotaAllegati) + 1) << nome;
    ASSERT_TRUE(corpo->isVisible()) << nome;
    EXPECT_LT(corpo->mapTo(&p.l, QPoint(0, 0)).y(), p.l.height() / 2) << nome << ": the body starts in the upper half";
    EXPECT_FALSE(corpo->visibleRegion().isEmpty()) << nome;
    auto chip = p.C("allegati")->findChildren<QPushButton*>("chip");
    ASSERT_FALSE(chip.isEmpty());
    for (QWidget* w : {static_cast<QWidget*>(chip.back()), p.C("scaricaTutti")}) {
      // Scrolled to once the band's layout has settled.
      EXPECT_TRUE(Finche([&] {
        // Scrolling is repeated on every poll, since chips that move while the layout settles
        // would make a single scroll land in the wrong place. The whole widget must fit in the
        // viewport, not only a corner of it.
        area->ensureWidgetVisible(w, 0, 0);
        return area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size()));
      })) << nome
          << ": " << w->objectName().toStdString();
    }
  };
  auto v = Vista(std::nullopt);
  for (int i = 0; i < 40; ++i) v.Allegati.push_back({"صورة" + std::to_string(i) + ".jpg", "image/jpeg", 2'000'000, i});
  p.Mostra(v);
  controlla("forty photos");
  v.Allegati.clear();
  for (int i = 0; i < 1000; ++i)
    v.Allegati.push_back({"parte" + std::to_string(i) + ".bin", "application/octet-stream", 10, i});
  p.Mostra(v);
  // Four clicks take the chips from one page to five. After the first, with `pagina` at 1, 2 * 40
  // = 80 are expected, and after the fourth 200. Each click waits for its page, because the button
  // is looked up again for the next.
  for (int pagina = 1; pagina < 5; ++pagina) {
    QTest::mouseClick(p.C<QPushButton>("altriAllegati"), Qt::LeftButton);
    ASSERT_TRUE(Finche([&] {
      return p.C("allegati")->findChildren<QPushButton*>("chip").size() == (pagina + 1) * VelLettore::kMassimoChip;
    }));
  }
  QTest::qWait(30);
  controlla("five pages of parts");
}

TEST(Allegati, UnaMiniaturaInRitardoVaPersa) {
  Archivio a({ConAllegati("pdf", {{"report.pdf", "application/pdf", PdfPiccolo()}}), ConAllegati("vuota", {})});
  a.Mostra("pdf", false);
  a.Mostra("vuota");
  // The queue is emptied and the event loop given a moment before the check, so the thumbnail of
  // the first message has had its chance to arrive. Checking sooner would pass without proving
  // anything.
  ASSERT_TRUE(Finche([&] { return a.b.worker.Occupati() == 0; }));
  QTest::qWait(50);
  EXPECT_TRUE(a.Anteprime().empty());
  EXPECT_FALSE(a.l->findChild<QWidget*>("anteprime")->isVisible());
}

TEST(Allegati, SalvaESalvaTutti) {
  // The first name carries a path. Only its last part may be used, as the suggestion in the dialog
  // and as the file name when all are saved.
  Archivio a({ConAllegati("due", {{"../../fuori.txt", "text/plain", "uno"}, {"b.txt", "text/plain", "due"}})});
  a.Mostra("due");
  const auto cartella = a.b.dir / "scaricati";
  std::filesystem::create_directories(cartella);
  std::vector<std::string> aperte;
  std::string suggerito;
  // The pane asks for paths and opens folders through these replaceable functions, so the test
  // answers in place of the dialogs and sees the name that was proposed.
  a.l->ChiediFile = [&](const std::string&, const std::string& nome, const std::string&) {
    suggerito = nome;
    return std::optional<std::string>((cartella / "salvato.txt").string());
  };
  a.l->ChiediCartella = [&](const std::string&, const std::string&) {
    return std::optional<std::string>(cartella.string());
  };
  a.l->ApriCartella = [&](const std::string& c) {
    aperte.push_back(c);
    return true;
  };
  a.l->SalvaAllegato(a.l->Vista()->Allegati[0]);
  ASSERT_TRUE(Finche([&] { return std::filesystem::exists(cartella / "salvato.txt"); }));
  EXPECT_EQ(suggerito, "fuori.txt");
  a.l->SalvaTutti();
  // The folder is opened once the saving is over, so this is the sign that both files and the note
  // can be checked.
  ASSERT_TRUE(Finche([&] { return !aperte.empty(); }));
  EXPECT_EQ(aperte[0], cartella.string());
  EXPECT_EQ(a.l->findChild<QLabel*>("notaImmagini")->text().toStdString(), "Allegati salvati: 2");
  EXPECT_TRUE(std::filesystem::exists(cartella / "fuori.txt"));
  EXPECT_TRUE(std::filesystem::exists(cartella / "b.txt"));
  EXPECT_FALSE(std::filesystem::exists(a.b.dir / "fuori.txt"));

  // A failure says so instead of passing in silence.
  std::ofstream(a.b.dir / "file").put('x');
  // "file" is a regular file, so no file can be created beneath it and the save is bound to fail,
  // whatever the rights of the user running the test.
  a.l->ChiediFile = [&](const std::string&, const std::string&, const std::string&) {
    return std::optional<std::string>((a.b.dir / "file" / "x.txt").string());
  };
  a.l->SalvaAllegato(a.l->Vista()->Allegati[1]);
  ASSERT_TRUE(Finche([&] { return a.l->window()->findChild<VelDialogo*>() != nullptr; }));
  a.l->window()->findChild<VelDialogo*>()->reject();
}

TEST(Allegati, UnPericolosoChiedePrimaDiAprire) {
  Archivio a({ConAllegati("exe", {{"setup.exe", "application/octet-stream", "MZ"}})});
  a.Mostra("exe");
  a.Chip()[0]->click();
  VelDialogo* d = nullptr;
  ASSERT_TRUE(Finche([&] { return (d = a.l->window()->findChild<VelDialogo*>()) != nullptr; }));
  // The dialog has to name the file's type, so the person knows why the question is asked.
  bool dice = false;
  for (auto* t : d->findChildren<QLabel*>())
    if (t->text().contains("è di tipo .exe")) dice = true;
  EXPECT_TRUE(dice);
  d->reject();
  QTest::qWait(50);
  std::error_code ec;
  // Goes through the folder for temporary attachments with an error code, so a folder that was
  // never created ends the loop at once instead of throwing. That is a valid outcome too: nothing
  // was written.
  for (std::filesystem::recursive_directory_iterator it(a.b.posta->FileMessaggi().CartellaAllegatiTemporanei, ec), fine;
       !ec && it != fine; it.increment(ec))
    EXPECT_NE(it->path().filename(), "setup.exe") << "declined: nothing written";
}

// Sets an environment variable (none: unsets it) for one test, and puts the old value back.
struct VariabileProvvisoria {
  // The old value is copied before the change, because setenv may invalidate the pointer that
  // getenv returned. No value at all is remembered as such, so that the destructor unsets the
  // variable instead of leaving it empty.
  VariabileProvvisoria(const char* nome, std::optional<std::string> valore) : nome_(nome) {
    if (const char* v = std::getenv(nome)) prima_ = v;
    if (valore) ::setenv(nome, valore->c_str(), 1);
    else ::unsetenv(nome);
  }
  ~VariabileProvvisoria() {
    if (prima_) ::setenv(nome_, prima_->c_str(), 1);
    else ::unsetenv(nome_);
  }
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* nome_;
  std::optional<std::string> prima_;
};

TEST(Allegati, SenzaProgrammaPerAprirloOffreSalvaConNome) {
  Archivio a(
      {ConAllegati("dati", {{"misure.dat", "application/octet-stream", std::string("\x00\x01\x02\xff\xfe", 5)}})});
  // The desktop knows no program at all: empty handler folders, no browser to fall back on.
  const auto vuota = a.b.dir / "nessun-programma";
  std::filesystem::create_directories(vuota);
  // The environment belongs to the whole process, so the changes are tied to objects in this scope
  // and are undone even when an ASSERT leaves the test early.
  VariabileProvvisoria dirs("XDG_DATA_DIRS", vuota.string()), casa("XDG_DATA_HOME", vuota.string()),
      config("XDG_CONFIG_HOME", vuota.string()), browser("BROWSER", std::nullopt),
      desktop("XDG_CURRENT_DESKTOP", std::nullopt);
  a.Mostra("dati");
  std::vector<std::string> chiesti;
  a.l->ChiediFile = [&](const std::string&, const std::string& nome, const std::string&) {
    chiesti.push_back(nome);
    return std::optional<std::string>((a.b.dir / "salvato.bin").string());
  };
  a.Chip()[0]->click();
  VelDialogo* d = nullptr;
  // Given more time than the other waits, since the dialog appears only after the attempt to open
  // the file has failed.
  ASSERT_TRUE(Finche([&] { return (d = a.l->window()->findChild<VelDialogo*>()) != nullptr; }, 15000));
  bool detto = false;
  for (auto* t : d->findChildren<QLabel*>())
    if (t->text().contains("non ha un programma per aprire")) detto = true;
  EXPECT_TRUE(detto);
  QPushButton* salva = nullptr;
  for (auto* b : d->findChildren<QPushButton*>())
    if (b->text() == "Salva con nome…") salva = b;
  ASSERT_NE(salva, nullptr);
  salva->click();
  ASSERT_TRUE(Finche([&] { return std::filesystem::exists(a.b.dir / "salvato.bin"); }));
  EXPECT_EQ(chiesti, std::vector<std::string>{"misure.dat"});
  // The file can exist before its content is complete, so the size is awaited too. Five bytes,
  // with the leading NUL among them, show that the content was not treated as text.
  EXPECT_TRUE(Finche([&] { return test::LeggiFile(a.b.dir / "salvato.bin").size() == 5; }));
}

TEST(Stampa, EmlEPdfDelMessaggioMostrato) {
  const std::string grezza = ConAllegati("verbale", {{"nota.txt", "text/plain", "ciao"}}, "<p>Il verbale di oggi.</p>");
  Archivio a({grezza});
  a.Mostra("verbale");
  EXPECT_TRUE(a.l->findChild<QWidget*>("barraAzioni")->isVisible());
  const auto cartella = a.b.dir / "uscita";
  std::filesystem::create_directories(cartella);
  std::vector<std::string> aperte;
  a.l->ApriCartella = [&](const std::string& c) {
    aperte.push_back(c);
    return true;
  };
  a.l->ApriFile = [&](const std::string& f) {
    aperte.push_back(f);
    return true;
  };
  auto* nota = a.l->findChild<QLabel*>("notaImmagini");
  const QString primaNota = nota->text();

  // A cancelled folder dialog changes nothing.
  a.l->ChiediCartella = [&](const std::string&, const std::string&) { return std::optional<std::string>(); };
  // Stays empty when the dialog is cancelled: the callback is not called at all, so a caller can't
  // count on it for cleaning up.
  std::optional<std::string> esito;
  a.l->SalvaComeEml({a.l->Vista()->Id}, [&](const std::string& e) { esito = e; });
  EXPECT_FALSE(esito);
  a.l->SalvaEml();
  EXPECT_EQ(nota->text(), primaNota);

  a.l->ChiediCartella = [&](const std::string&, const std::string&) {
    return std::optional<std::string>(cartella.string());
  };
  a.l->SalvaEml();
  ASSERT_TRUE(Finche([&] { return !aperte.empty(); }));
  EXPECT_EQ(aperte[0], cartella.string());
  EXPECT_EQ(nota->text().toStdString(), "1 mail salvata come .eml in " + cartella.string());
  std::vector<std::filesystem::path> file;
  for (const auto& e : std::filesystem::directory_iterator(cartella)) file.push_back(e.path());
  ASSERT_EQ(file.size(), 1u);
  std::ifstream in(file[0], std::ios::binary);
  std::string letto((std::istreambuf_iterator<char>(in)), {});
  // Both sides are read as raw bytes. The export has to be the stored message itself and not one
  // rebuilt from its parsed parts.
  EXPECT_EQ(letto, a.b.posta->Archivio().Leggi(a.l->Vista()->Id)) << "the archive's bytes, unchanged";

  // Saved as PDF, and opened as one from the private folder.
  a.l->ChiediFile = [&](const std::string&, const std::string& nome, const std::string&) {
    // The proposed name comes from the subject, with the extension added.
    EXPECT_EQ(nome, "verbale.pdf");
    return std::optional<std::string>((cartella / "verbale.pdf").string());
  };
  a.l->SalvaPdf();
  ASSERT_TRUE(Finche([&] { return std::filesystem::exists(cartella / "verbale.pdf"); }));
  std::ifstream pdf(cartella / "verbale.pdf", std::ios::binary);
  // Every PDF begins with these five characters; they are enough to tell a real document from an
  // empty or wrong file.
  std::string inizio(5, '\0');
  pdf.read(inizio.data(), 5);
  EXPECT_EQ(inizio, "%PDF-");
  a.l->ApriPdf();
  // The first entry is the folder opened after the .eml export and the second is this PDF. Saving
  // the PDF in between must not have opened anything.
  ASSERT_TRUE(Finche([&] { return aperte.size() == 2; }));
  EXPECT_EQ(std::filesystem::path(aperte[1]).filename(), "verbale.pdf");
  EXPECT_EQ(std::filesystem::path(aperte[1]).parent_path(), VelPdfMail::CartellaStampa());
}

// A save always says how it went, on a plain-text message (no HTML bar) too: where the PDF or the
// .eml went, how many mails could not be found, why the PDF could not be written.
TEST(Stampa, EsitoDelSalvataggioDetto) {
  Archivio a(
      {"From: Anna <anna@prova.test>\r\nTo: bruno@prova.test\r\nSubject: piano\r\n"
       "Message-ID: <piano@prova.test>\r\n\r\nSolo testo.\r\n"});
  a.Mostra("piano");
  const auto cartella = a.b.dir / "uscita";
  std::filesystem::create_directories(cartella);
  a.l->ApriCartella = [](const std::string&) { return true; };
  a.l->ChiediCartella = [&](const std::string&, const std::string&) {
    return std::optional<std::string>(cartella.string());
  };
  auto* nota = a.l->findChild<QLabel*>("notaImmagini");
  a.l->SalvaEml();
  ASSERT_TRUE(Finche([&] { return !nota->text().isEmpty(); }));
  EXPECT_EQ(nota->text().toStdString(), "1 mail salvata come .eml in " + cartella.string());
  // Visibility is asked relative to the pane, so the answer doesn't depend on whether the pane's
  // window is on screen.
  EXPECT_TRUE(nota->isVisibleTo(a.l.get()));
  EXPECT_FALSE(a.l->findChild<QWidget*>("barraCorpo")->findChildren<QPushButton*>().front()->isVisibleTo(a.l.get()))
      << "no HTML/text switch on a plain-text message";

  std::optional<std::string> esito;
  // The second id does not exist in the archive. The job must save the other mail and report "1 di
  // 2" instead of failing as a whole.
  a.l->SalvaComeEml({a.l->Vista()->Id, 987654}, [&](const std::string& e) { esito = e; });
  ASSERT_TRUE(Finche([&] { return esito.has_value(); }));
  EXPECT_EQ(*esito, "1 di 2 mail salvate come .eml in " + cartella.string() + ": le altre non sono più nell'archivio");

  // The order of the two rows matters: the first saves piano.pdf, and the second then asks for a
  // path beneath that file, which can't be created.
  struct {
    std::filesystem::path file;
    const char* nota;  // empty: a dialog says why
  } pdf[] = {{cartella / "piano.pdf", "PDF salvato in "}, {cartella / "piano.pdf" / "sotto.pdf", ""}};  // under a file
  for (const auto& c : pdf) {
    // Emptied before each save, so that the text found afterwards belongs to this save and a
    // failed one can be seen to leave it empty.
    nota->clear();
    a.l->ChiediFile = [&](const std::string&, const std::string&, const std::string&) {
      return std::optional<std::string>(c.file.string());
    };
    a.l->SalvaPdf();
    if (*c.nota) {
      ASSERT_TRUE(Finche([&] { return !nota->text().isEmpty(); }));
      EXPECT_EQ(nota->text().toStdString(), c.nota + c.file.string());
      EXPECT_TRUE(std::filesystem::exists(c.file));
      continue;
    }
    VelDialogo* d = nullptr;
    ASSERT_TRUE(Finche([&] { return (d = a.l->window()->findChild<VelDialogo*>()) != nullptr; }, 15000));
    bool detto = false;
    for (auto* t : d->findChildren<QLabel*>())
      detto |= t->text().contains(QString::fromStdString("Il PDF non si è potuto salvare in " + c.file.string()));
    EXPECT_TRUE(detto);
    // Deleted directly, so no dialog is left on the pane's window when the note is checked.
    delete d;
    EXPECT_TRUE(nota->text().isEmpty());
  }
}

// The save dialogs open in the desktop's folder for the kind of file, then where the person saved
// that kind last; never in the program's working folder.
TEST(Stampa, IDialoghiPartonoDallaCartellaDelTipo) {
  Archivio a({ConAllegati("verbale", {{"nota.txt", "text/plain", "ciao"}}, "<p>Il verbale di oggi.</p>")});
  a.Mostra("verbale");
  const auto casa = a.b.dir / "casa";
  std::filesystem::create_directories(casa / ".config");
  std::filesystem::create_directories(casa / "Carte");
  std::filesystem::create_directories(casa / "Arrivi");
  // The desktop's own file for personal folders, with names unlike the usual ones. A dialog that
  // starts in "Carte" or "Arrivi" can only have learned it from here.
  std::ofstream(casa / ".config" / "user-dirs.dirs")
      << "XDG_DOCUMENTS_DIR=\"$HOME/Carte\"\nXDG_DOWNLOAD_DIR=\"$HOME/Arrivi\"\n";
  VariabileProvvisoria home("HOME", casa.string()), config("XDG_CONFIG_HOME", (casa / ".config").string());
  // The remembered folders outlive a single pane, so those left by earlier tests are dropped,
  // after the environment has been changed and before the first dialog.
  VelCartelleDialoghi::Dimentica();
  const auto scelta = a.b.dir / "scelta";
  std::filesystem::create_directories(scelta);

  std::vector<std::string> inizi;
  // The answer of both dialogs, captured by reference so that the test can change it later. Empty
  // means cancelled.
  std::optional<std::string> risposta;
  a.l->ChiediFile = [&](const std::string&, const std::string&, const std::string& inizio) {
    inizi.push_back(inizio);
    return risposta;
  };
  a.l->ChiediCartella = [&](const std::string&, const std::string& inizio) {
    inizi.push_back(inizio);
    return risposta;
  };
  // Cancelled dialogs remember nothing.
  a.l->SalvaPdf();
  a.l->SalvaEml();
  a.l->SalvaAllegato(a.l->Vista()->Allegati[0]);
  a.l->SalvaTutti();
  // Documents for the PDF and the .eml, downloads for the attachments, each asked for twice. Since
  // all four dialogs were cancelled, none of them may shift the start of the next.
  EXPECT_EQ(inizi, (std::vector<std::string>{(casa / "Carte").string(), (casa / "Carte").string(),
                                             (casa / "Arrivi").string(), (casa / "Arrivi").string()}));

  risposta = (scelta / "verbale.pdf").string();
  a.l->SalvaPdf();
  ASSERT_TRUE(Finche([&] { return std::filesystem::exists(scelta / "verbale.pdf"); }));
  // Back to cancelling, so the next calls only record where they start and save nothing.
  risposta.reset();
  inizi.clear();
  a.l->SalvaPdf();
  a.l->SalvaEml();
  a.l->SalvaAllegato(a.l->Vista()->Allegati[0]);
  EXPECT_EQ(inizi, (std::vector<std::string>{scelta.string(), (casa / "Carte").string(), (casa / "Arrivi").string()}))
      << "the PDF's folder is remembered for PDFs only";
  // Leaves no remembered folder behind for the tests that run after this one in the same process.
  VelCartelleDialoghi::Dimentica();
}

TEST(Stampa, AnnullareLaStampaNonCambiaNulla) {
  Archivio a({ConAllegati("verbale", {}, "<p>Il verbale di oggi.</p>")});
  a.Mostra("verbale");
  a.b.impostazioni.Stampante(std::string("ufficio"));
  a.b.impostazioni.StampaColore(false);
  int cambi = 0;
  // Subscribed after the two settings above were made, so the counter starts at zero and any write
  // caused by the print dialog is seen.
  auto i = a.b.impostazioni.Cambiata.Iscrivi([&](const std::string&) { ++cambi; });
  a.l->Stampa();
  OPrintBox* box = nullptr;
  ASSERT_TRUE(Finche([&] { return (box = a.l->findChild<OPrintBox*>()) != nullptr; }));
  EXPECT_EQ(box->windowTitle().toStdString(), "Stampa");
  EXPECT_EQ(box->AllButton()->text().toStdString(), "Tutte (1)");
  // Entry 1 matches the StampaColore(false) stored above; the dialog must start from the stored
  // choice.
  EXPECT_EQ(box->ColorBox()->currentIndex(), 1) << "black and white, as last chosen";
  QTest::keyClick(box, Qt::Key_Escape);
  QTest::qWait(50);
  EXPECT_EQ(cambi, 0);
  EXPECT_EQ(a.b.impostazioni.Stampante(), std::optional<std::string>("ufficio"));
}

TEST(Lettore, EsitiDeiLink) {
  using E = VelLettore::EsitoLink;
  // Schemes are recognized in any case and blanks around the address are ignored, while a blank
  // inside it is refused. A mailto link gives Niente, which means no browser and no message
  // either. An address with no scheme can't be opened, even if it names a host.
  const std::vector<std::pair<std::string, E>> casi = {
      {"https://prova.test/a?b=1", E::Apri},
      {"HTTP://prova.test/", E::Apri},
      {"  https://prova.test/  ", E::Apri},
      {"mailto:anna@prova.test", E::Niente},
      {"MAILTO:anna@prova.test", E::Niente},
      {"file:///etc/passwd", E::NonApribile},
      {"javascript:alert(1)", E::NonApribile},
      {"data:text/html,<b>x</b>", E::NonApribile},
      {"vscode://apri", E::NonApribile},
      {"https://prova.test/a b", E::NonApribile},
      {"", E::NonApribile},
      {"//prova.test/relativo", E::NonApribile},
  };
  for (const auto& [d, e] : casi) EXPECT_EQ(VelLettore::Link(d), e) << d;

  Pannello p;
  p.Mostra(Vista("<a href=\"https://prova.test\">x</a>"));
  std::vector<std::string> aperti;
  p.l.ApriUrl = [&](const std::string& u) {
    aperti.push_back(u);
    return true;
  };
  p.l.ApriLink("  https://prova.test/pagina ", "pagina");
  p.l.ApriLink("mailto:anna@prova.test", "Anna");
  // The address handed over has lost its outer blanks, and the mailto link added no entry.
  EXPECT_EQ(aperti, std::vector<std::string>{"https://prova.test/pagina"});
  EXPECT_FALSE(p.l.findChild<VelDialogo*>());
  p.l.ApriLink("javascript:alert(1)", "clicca");
  VelDialogo* d = nullptr;
  ASSERT_TRUE(Finche([&] { return (d = p.l.findChild<VelDialogo*>()) != nullptr; }));
  EXPECT_EQ(d->windowTitle().toStdString(), "Link non apribile");
  d->reject();
  // The count is still one: the refused link led to the dialog and was not passed on.
  EXPECT_EQ(aperti.size(), 1u);
}

TEST(Lettore, LinkCheNascondonoDovePortano) {
  Pannello p;
  p.Mostra(Vista("<p>x</p>"));
  std::vector<std::string> aperti;
  p.l.ApriUrl = [&](const std::string& u) {
    aperti.push_back(u);
    return true;
  };
  struct Caso {
    const char* nome;
    std::string destinazione, testo;
    const char* avviso;  // a part of the warning
  };
  // In the second case the host is what follows the "@", so the part that looks like a site is
  // only a user name. In the third the bytes "\xd0\xb0" are the Cyrillic letter that looks like a
  // Latin "a", and the host thus mixes two alphabets.
  const std::vector<Caso> casi = {
      {"testo di un altro sito", "https://truffa.example/login", "www.banca.example", "porta a «truffa.example»"},
      {"utente davanti all'host", "https://banca.example@truffa.example/", "entra", "va a «truffa.example»"},
      {"alfabeti mescolati", "https://b\xd0\xb0nca.example/", "entra", "mescola lettere"},
  };
  for (const auto& c : casi) {
    // Both answers are tried for each link: accepting must open exactly the given address,
    // refusing must open nothing.
    for (bool conferma : {false, true}) {
      aperti.clear();
      p.l.ApriLink(c.destinazione, c.testo);
      VelDialogo* d = nullptr;
      ASSERT_TRUE(Finche([&] { return (d = p.l.findChild<VelDialogo*>()) != nullptr && d->isVisible(); })) << c.nome;
      EXPECT_EQ(d->windowTitle().toStdString(), "Link sospetto") << c.nome;
      std::string testi;
      for (auto* t : d->findChildren<QLabel*>()) testi += t->text().toStdString();
      EXPECT_NE(testi.find(c.avviso), std::string::npos) << c.nome << ": " << testi;
      bool premuto = false;
      for (auto* b : d->findChildren<QPushButton*>())
        if (b->text() == (conferma ? "Apri comunque" : "Annulla")) {
          b->click();
          premuto = true;
        }
      EXPECT_TRUE(premuto);
      // The old dialog has to be gone before the next round, or findChild would return it in place
      // of the new one.
      ASSERT_TRUE(Finche([&] { return p.l.findChild<VelDialogo*>() == nullptr; }));
      // The answer reaches the pane through the event loop.
      if (conferma) ASSERT_TRUE(Finche([&] { return !aperti.empty(); })) << c.nome;
      else QTest::qWait(20);
      EXPECT_EQ(aperti, conferma ? std::vector<std::string>{c.destinazione} : std::vector<std::string>{}) << c.nome;
    }
  }
  // The same site shown as text opens at once.
  aperti.clear();
  p.l.ApriLink("https://www.banca.example/conto", "banca.example");
  EXPECT_EQ(aperti, std::vector<std::string>{"https://www.banca.example/conto"});
  EXPECT_FALSE(p.l.findChild<VelDialogo*>());
}

}  // namespace
}  // namespace vel::ui
