// Screenshots of the windows in the light and dark themes and right to left, into build/galleria/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "VelPercorsiProva.h"
#include "core/OTranslate.h"
#include "render/view/OHtmlView.h"
#include "ui/AboutWindow.h"
#include "ui/kit/OPrintDialog.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelTheme.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageWindow.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/VelLettore.h"
#include "ui/main/VelPdfMail.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/main/tests/MailDiProva.h"
#include "ui/tests/galleria/GalleriaVarianti.h"

namespace fs = std::filesystem;
using namespace vel;
using namespace vel::ui;

namespace {

// Opens real windows over seeded mail, brings them to a settled state and saves what they draw as
// PNG files. Nothing compares the pictures with a reference: a test fails when a widget or message
// is missing, some waits run out, or an image cannot be made or written. Most shots go through
// Scatta, while menus, the printed page and the close-up build their image themselves. Layout and
// loading go on after a call returns, so the tests wait before they grab. The output folder is
// created on demand, and a later run overwrites files of the same name.
fs::path Cartella() {
  fs::path p = fs::path(VELMARIS_BINARY_DIR) / "galleria";
  fs::create_directories(p);
  return p;
}

// show() does nothing on a widget already visible, so open windows can be passed too. The event
// round and the short wait let pending layout and painting happen before the grab. A failed
// assertion leaves only this function: the test goes on to its next shot.
void Scatta(QWidget* w, const std::string& nome) {
  w->show();
  QApplication::processEvents();
  QTest::qWait(30);
  QImage img = w->grab().toImage();
  ASSERT_FALSE(img.isNull());
  ASSERT_TRUE(img.save(QString::fromStdString((Cartella() / (nome + ".png")).string())));
}

// The last visible dialog in Qt's list, whose order is not a promise about age. It is unambiguous
// only while one dialog is open, so callers close each before asking for the next.
QDialog* UltimoDialogo() {
  QDialog* d = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* x = qobject_cast<QDialog*>(w); x && x->isVisible()) d = x;
  return d;
}

class Galleria : public prova::GalleriaVarianti {};

TEST_P(Galleria, FinestrePrincipaliEDialoghi) {
  prova::BancoFinestra b;
  MainWindow& principale = b.Apri({1100, 700});
  Scatta(&principale, N("principale"));

  AboutWindow info(&principale);
  Scatta(&info, N("informazioni"));
  QDialog* tasti = AboutWindow::MostraTasti(&info);
  Scatta(tasti, N("tasti-rapidi"));
  // Closed before the questions below, because UltimoDialogo would count a dialog left open here.
  tasti->close();
  info.close();

  VelConferma::Mostra(&principale, "Elimina cartella", "La cartella «Progetti» e le sue 124 mail andranno nel Cestino.",
                      std::string("Elimina"));
  Scatta(UltimoDialogo(), N("conferma"));
  UltimoDialogo()->close();
  VelConferma::Scegli(&principale, "Allegato dimenticato", "Il testo parla di un allegato, ma non ce n'è nessuno.",
                      {"Invia comunque", "Aggiungi allegato", "Annulla"});
  Scatta(UltimoDialogo(), N("scelta"));
  UltimoDialogo()->close();
  VelDomanda::Chiedi(&principale, "Nuova cartella", "Nome della cartella", "Progetti 2027", "Crea");
  Scatta(UltimoDialogo(), N("domanda"));
  UltimoDialogo()->close();
}

// The three panes over a seeded account: labels, stars, unread rows, attachments, conversations.
TEST_P(Galleria, PostaSuUnAccount) {
  prova::BancoFinestra b;
  std::string io = b.Account("anna.rossi@prova.test", "Anna Rossi");
  std::string lavoro = b.Account("lavoro@prova.test", "Studio Rossi");
  using prova::Mail;
  // The three lake mails form a thread through Message-ID, In-Reply-To and References; the
  // conversation shot further down needs those headers. The other rows vary read state, star,
  // attachments and labels so that the list shows them side by side.
  b.Semina(io, {"INBOX"},
           {{"Riunione di progetto lunedì",
             "Marco Bianchi <marco@prova.test>",
             "Mon, 4 Mar 2024 09:12:00 +0100",
             OMailFlags::Nessuno,
             {"$label2"}},
            {"Fattura n. 118 di febbraio",
             "Amministrazione <conti@prova.test>",
             "Tue, 5 Mar 2024 11:40:00 +0100",
             OMailFlags::Letto | OMailFlags::Allegati,
             {"$label1"}},
            {"Gita al lago",
             "Giulia Verdi <giulia@prova.test>",
             "Mon, 4 Mar 2024 07:30:00 +0100",
             OMailFlags::Letto,
             {},
             "Message-ID: <gita@prova.test>\r\n"},
            {"Re: Gita al lago",
             "Luca Neri <luca@prova.test>",
             "Tue, 5 Mar 2024 07:30:00 +0100",
             OMailFlags::Letto,
             {},
             "Message-ID: <gita2@prova.test>\r\nIn-Reply-To: <gita@prova.test>\r\nReferences: <gita@prova.test>\r\n"},
            {"Re: Gita al lago",
             "Giulia Verdi <giulia@prova.test>",
             "Wed, 6 Mar 2024 18:03:00 +0100",
             OMailFlags::Contrassegnato,
             {},
             "Message-ID: <gita3@prova.test>\r\nIn-Reply-To: <gita2@prova.test>\r\nReferences: <gita@prova.test> "
             "<gita2@prova.test>\r\n"},
            {"Il tuo ordine è stato spedito", "Negozio <ordini@prova.test>", "Thu, 7 Mar 2024 08:20:00 +0100",
             OMailFlags::Letto},
            {"Cena di sabato?",
             "Luca Neri <luca@prova.test>",
             "Fri, 8 Mar 2024 20:45:00 +0100",
             OMailFlags::Nessuno,
             {"$label3", "viaggi"}},
            {"Verbale dell'assemblea", "Condominio <amministratore@prova.test>", "Sat, 9 Mar 2024 10:00:00 +0100",
             OMailFlags::Letto | OMailFlags::Contrassegnato | OMailFlags::Allegati}});
  b.Semina(io, {"Archivio"},
           {{"Vecchia mail", "A <a@prova.test>", "Mon, 1 Jan 2024 10:00:00 +0100", OMailFlags::Letto}});
  b.Semina(io, {"Archivio", "2023"}, {{"Più vecchia", "A <a@prova.test>", "Mon, 2 Jan 2023 10:00:00 +0100"}});
  b.Semina(io, {"Inviata"}, {});
  b.Semina(lavoro, {"INBOX"}, {{"Preventivo", "Cliente <c@prova.test>", "Mon, 4 Mar 2024 10:00:00 +0100"}});
  // Stored before Apri, so the window finds the saved search when it is built.
  b.impostazioni.ImpostaRicerche({{"Fatture", "oggetto:fattura"}});
  MainWindow& w = b.Apri({1280, 800});
  // The second newest row selected: its preview below.
  w.Elenco()->setCurrentIndex(w.Righe()->index(1));
  // By the seeded dates the newest mail is the assembly's of 9 March, so row 1 is the dinner mail
  // of 8 March. Its id is kept to tell when the preview has caught up with the selection.
  const int scelta = w.Righe()->data(w.Righe()->index(1), ModelloRighe::RuoloId).toInt();
  // Having the right id is not enough for an HTML body, which is still blank until it is laid out.
  // A plain text body has no such step, so the id alone ends the wait.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return w.AnteprimaMostrata() == scelta && (!w.Lettore()->CorpoHtml() || w.Lettore()->VistaHtml()->Impaginato());
      },
      10000));
  b.Quieta();
  Scatta(&w, N("principale-posta"));

  QTest::keyClicks(w.CasellaCerca(), "fattura");
  QTest::keyClick(w.CasellaCerca(), Qt::Key_Return);
  b.Quieta();
  Scatta(&w, N("principale-ricerca"));

  QTest::keyClick(w.CasellaCerca(), Qt::Key_Escape);
  w.findChild<QPushButton*>("conversazioni")->click();
  // The cleared box goes back to the folder after the search box's pause.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.PulsanteSalvaRicerca()->isVisibleTo(&w); }, 10000));
  b.Quieta();
  Scatta(&w, N("principale-conversazioni"));

  // A message on its own.
  VelLettore::Messaggio riserva;
  riserva.Oggetto = "Cena di sabato?";
  riserva.Da = "Luca Neri";
  riserva.Testo = "Ciao";
  MessageWindow m(w.Lettore()->Vista() ? *w.Lettore()->Vista() : riserva, b.worker, &w);
  Scatta(&m, N("messaggio"));
}

// The reader pane with the messages people get: a newsletter with blocked images, a thread in
// plain text, signed and warned mail, attachments with previews, and a printed page.
TEST_P(Galleria, Lettore) {
  prova::BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  // A file that cannot be opened gives an empty string, not an error.
  auto leggi = [](const fs::path& f) {
    std::ifstream in(f);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string newsletter = leggi(fs::path(VELMARIS_SOURCE_DIR) / "render/tests/data/galleria/newsletter.html");
  std::vector<prova::Mail> mail(2);
  mail[0].Oggetto = "Foto della gita";
  mail[0].Grezza = prova::ConAllegati(
      "gita",
      {{"lago.jpg", "image/jpeg", prova::Jpeg(1600, 1000)},
       {"programma.pdf", "application/pdf", prova::PdfPiccolo()},
       {"setup.exe", "application/octet-stream", "MZ"}},
      "<p>Ciao a tutti,</p><p>ecco le foto della gita al lago e il programma della prossima.</p><p>Anna</p>");
  mail[1].Oggetto = "vuota";
  b.Semina(io, {"INBOX"}, mail);
  MainWindow& w = b.Apri({1100, 700});
  // Polls every 10 ms for at most 1000 rounds, about ten seconds. Running out is not a failure:
  // the shot is then taken as things stand.
  auto attendi = [&](VelLettore& l) {
    // The body is laid out on the pane's own threads.
    // A long plain text is prepared there too.
    auto testoInAttesa = [&] {
      // An empty QTextDocument already counts one character, its final paragraph mark, so a count
      // of 1 or less means the long text has not been put in yet.
      auto* e = l.findChild<QPlainTextEdit*>("testoLungo");
      return e && e->isVisible() && e->document()->characterCount() <= 1;
    };
    // The first five rounds run regardless, since work started by Mostra may not have reached the
    // worker yet and an idle worker would look finished.
    for (int i = 0; i < 1000 && (b.worker.Occupati() > 0 || i < 5 || (l.CorpoHtml() && !l.VistaHtml()->Impaginato()) ||
                                 testoInAttesa());
         ++i)
      QTest::qWait(10);
    QTest::qWait(50);
  };
  // Each message gets a new pane, so nothing carries over from the shot before. The view is taken
  // by value: callers go on copying and changing their own.
  auto pannello = [&](const std::string& nome, VelMessaggioVista v) {
    VelLettore l(b.worker);
    l.Collega(VelLettore::Parti::Di(b.posta), &b.impostazioni);
    l.Scarica = [](VelMessaggioVista& x, const std::vector<std::string>&, std::stop_token) {
      return int(x.Remote.size());
    };
    l.resize(860, 760);
    l.Mostra(std::move(v));
    l.show();
    attendi(l);
    Scatta(&l, N("lettore-" + nome));
  };
  VelMessaggioVista n;
  n.Id = 0;
  n.Oggetto = "Spring news: what's new this month";
  n.Da = "Acme News <news@acme.example>";
  n.DaIndirizzo = "news@acme.example";
  n.A = "io@prova.test";
  n.Data = ODataOra::DaUnixSecondi(1712914200, ODataOraTipo::Locale);
  n.Html = newsletter;
  n.Testo = "Spring news";
  pannello("newsletter", n);

  // Also the base for the long, signed and oversized messages below, which copy it and change only
  // what their shot is about. Its text quotes at two depths, > and > >.
  VelMessaggioVista t;
  t.Id = 0;
  t.Oggetto = "Re: Re: Preventivo cucina (Studio Rossi)";
  t.Da = "Studio Rossi <lavoro@studiorossi.example>";
  t.DaIndirizzo = "lavoro@studiorossi.example";
  t.A = "Bruno Bianchi <bruno@prova.test>";
  t.Cc = "Carla Verdi <carla@prova.test>";
  t.Data = ODataOra::DaUnixSecondi(1709571900, ODataOraTipo::Locale);
  t.Testo =
      "Buongiorno Bruno,\n\nconfermiamo il sopralluogo per giovedì alle 10.\n\nCordiali saluti,\nStudio Rossi\n\n"
      "> Il giorno 3 mar 2024, Bruno Bianchi ha scritto:\n> Va bene giovedì mattina?\n>\n> > Possiamo passare in "
      "settimana per le misure.";
  pannello("filo", t);

  VelMessaggioVista lungo = t;
  lungo.Oggetto = "Registro delle copie notturne";
  lungo.Testo = "Buongiorno,\n\nin coda il registro di stanotte: la copia delle 3:00 è andata a buon fine.\n\n";
  // Grows the text to twice the label limit, so that it is shown the way long texts are. Minutes
  // stay between 10 and 59: i = 3 writes 03:13 and 1221 files, and i = 50 starts again at 03:10.
  for (int i = 0; lungo.Testo.size() < 2 * VelLettore::kLimiteEtichetta; ++i)
    lungo.Testo += "2024-03-04 03:" + std::to_string(10 + i % 50) + " copia di /srv/dati/cartella-" +
                   std::to_string(i) + ": " + std::to_string(1200 + i * 7) + " file, nessun errore\n";
  pannello("lungo", lungo);

  VelMessaggioVista s = t;
  s.Oggetto = "Contratto firmato";
  // The optional has to hold a value before its fields can be set through the arrow.
  s.Sicurezza = VelSicurezza{};
  s.Sicurezza->Firmato = true;
  s.Sicurezza->Cifrato = true;
  s.Sicurezza->Decifrato = true;
  s.Sicurezza->Metodo = "S/MIME";
  s.Sicurezza->Firmatario = "Studio Rossi <lavoro@studiorossi.example>";
  s.Sicurezza->Problema = "La firma non corrisponde al contenuto: la mail è stata modificata.";
  s.AvvisiMittente = {"Il nome mostrato contiene un indirizzo diverso da quello del mittente.",
                      "È la prima mail che ricevi da questo indirizzo."};
  pannello("sicurezza", s);

  // Hostile headers: a subject of a megabyte, twenty thousand recipients, a hundred photos.
  VelMessaggioVista o = t;
  o.Oggetto = "Offerta imperdibile " + std::string(1 << 20, '!');
  // Appended to the one recipient copied from the thread message, which is why each address starts
  // with a comma; the total is 20,001.
  for (int i = 0; i < 20'000; ++i) o.A += ", cliente" + std::to_string(i) + "@prova.test";
  for (int i = 0; i < 100; ++i) o.Allegati.push_back({"foto-" + std::to_string(i) + ".jpg", "image/jpeg", 250'000, i});
  pannello("ostile", o);

  // Looks for "gita", the name given to ConAllegati, and not for the Oggetto set beside it: the
  // list shows the raw mail's own subject. 0 means not found and stops the test below.
  const int32_t gita = [&] {
    for (int i = 0; i < w.Righe()->rowCount(); ++i)
      if (w.Righe()->Riga(i)->Oggetto == "gita") return w.Righe()->Riga(i)->Id;
    return 0;
  }();
  ASSERT_GT(gita, 0);
  pannello("allegati", b.posta->Letture().Leggi(gita));

  // The print dialog over two printers, one without colour.
  OPrintBox dialogo(
      &w, VelLettore::TestiStampa(), 4,
      {{"Ufficio (colori)", true, true, true, true, true}, {"Magazzino", false, true, false, true, false}},
      std::nullopt);
  Scatta(&dialogo, N("lettore-stampa"));

  // A printed page as it goes into the PDF.
  auto pagine = VelPdfMail::PagineDi(t);
  ASSERT_FALSE(pagine.Png.empty());
  QImage pagina;
  // The result is not checked here: undecodable data leaves a null image, which save() refuses, so
  // the assertion below catches it.
  pagina.loadFromData(reinterpret_cast<const uchar*>(pagine.Png[0].data()), int(pagine.Png[0].size()), "PNG");
  ASSERT_TRUE(pagina.save(QString::fromStdString((Cartella() / (N("lettore-pagina") + ".png")).string())));
}

// The reader's actions on real mail: an invitation with its answers, a list mail with the unsubscribe
// button and the snooze menu, and a thread's conversation menu.
TEST_P(Galleria, AzioniDelLettore) {
  prova::BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  const std::string ics =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//prova//prova//IT\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\n"
      "UID:ev1@prova.test\r\nDTSTAMP:20240301T100000Z\r\nDTSTART:20240305T090000Z\r\nDTEND:20240305T103000Z\r\n"
      "SUMMARY:Revisione del progetto cucina\r\nLOCATION:Studio Rossi, via Roma 12\r\n"
      "ORGANIZER;CN=Anna Rossi:mailto:anna@studiorossi.example\r\n"
      "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:io@prova.test\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  std::vector<prova::Mail> mail(5);
  mail[0].Oggetto = "Revisione del progetto cucina";
  // A whole raw message, because the calendar part needs a multipart body. The attendee in it is
  // this account, so the card has an answer to offer.
  mail[0].Grezza =
      "From: Anna Rossi <anna@studiorossi.example>\r\nTo: io@prova.test\r\nSubject: Revisione del progetto cucina\r\n"
      "Date: Fri, 1 Mar 2024 10:00:00 +0000\r\nMessage-ID: <inv@studiorossi.example>\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"E\"\r\n\r\n--E\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
      "Ciao, ti aspetto martedì per rivedere il progetto.\r\n--E\r\nContent-Type: text/calendar; "
      "method=REQUEST\r\n\r\n" +
      ics + "\r\n--E--\r\n";
  mail[1].Oggetto = "Le offerte di primavera";
  mail[1].Da = "Casa & Giardino <offerte@casagiardino.example>";
  // Gives both a web address with one-click posting and a mailto, the fullest form of the header.
  mail[1].Extra =
      "List-Unsubscribe: <https://casagiardino.example/via?u=7>, <mailto:via@casagiardino.example>\r\n"
      "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n";
  // Three mails in one thread, linked in two ways: the second names the first in In-Reply-To,
  // while the third has only References, listing both.
  mail[2].Oggetto = "Preventivo cucina";
  mail[2].Extra = "Message-ID: <p1@studiorossi.example>\r\n";
  mail[2].Data = "Mon, 4 Mar 2024 09:00:00 +0000";
  mail[3].Oggetto = "Re: Preventivo cucina";
  mail[3].Da = "Bruno Bianchi <bruno@prova.test>";
  mail[3].Extra = "Message-ID: <p2@prova.test>\r\nIn-Reply-To: <p1@studiorossi.example>\r\n";
  mail[3].Data = "Mon, 4 Mar 2024 11:30:00 +0000";
  mail[3].Flag = OMailFlags::Letto;
  mail[4].Oggetto = "Re: Re: Preventivo cucina";
  mail[4].Extra = "Message-ID: <p3@studiorossi.example>\r\nReferences: <p1@studiorossi.example> <p2@prova.test>\r\n";
  mail[4].Data = "Tue, 5 Mar 2024 08:15:00 +0000";
  b.Semina(io, {"INBOX"}, mail);
  b.Apri({1100, 700});
  auto id = [&](const std::string& oggetto) {
    for (const auto& r : b.posta->Archivio().Tabella().Tutti())
      if (r.Oggetto == oggetto) return r.Id;
    return 0;
  };
  VelLettore l(b.worker);
  l.Collega(VelLettore::Parti::Di(b.posta), &b.impostazioni);
  l.resize(780, 560);  // within the offscreen screen, where the menus open
  l.show();
  // Shows the message and waits, for about ten seconds at most, until its conversation is loaded,
  // the worker is idle and any HTML is laid out. The subscription comes before Mostra so that an
  // early signal is not missed; the conversation menu depends on that loading.
  auto mostra = [&](const std::string& oggetto) {
    bool caricata = false;
    auto i = l.ConversazioneCaricata.Iscrivi([&] { caricata = true; });
    l.Mostra(b.posta->Letture().Leggi(id(oggetto)));
    for (int k = 0;
         k < 1000 && (!caricata || b.worker.Occupati() > 0 || (l.CorpoHtml() && !l.VistaHtml()->Impaginato())); ++k)
      QTest::qWait(10);
    QTest::qWait(50);
  };
  // A menu shot: the pane with the menu drawn where the button opens it.
  auto conMenu = [&](QPushButton* bottone, QMenu* menu, const std::string& nome) {
    l.ApriMenu(bottone, menu);
    QApplication::processEvents();
    QTest::qWait(50);
    QImage img = l.grab().toImage();
    QImage m = menu->grab().toImage();
    QPainter p(&img);
    p.drawImage(l.mapFromGlobal(menu->pos()), m);
    // The painter has to let go of the image before it is saved.
    p.end();
    menu->hide();
    ASSERT_TRUE(img.save(QString::fromStdString((Cartella() / (N(nome) + ".png")).string())));
  };
  mostra("Revisione del progetto cucina");
  Scatta(&l, N("lettore-invito"));
  mostra("Le offerte di primavera");
  // Fixes the pane's clock at 6 March 2024, 15:20 local time, so that the times offered by the
  // snooze menu do not change from run to run. It must be set before MenuPosticipa is called.
  l.Adesso = [] { return ODataOra{ODataOra::Da(2024, 3, 6, 15, 20)->Ticks, ODataOraTipo::Locale}; };
  conMenu(l.findChild<QPushButton*>("posticipa"), l.MenuPosticipa(), "lettore-posticipa");
  conMenu(l.findChild<QPushButton*>("mettiInAgenda"), l.MenuAgenda(), "lettore-agenda");
  // The middle mail of the thread, so the conversation has one message before it and one after.
  mostra("Re: Preventivo cucina");
  conMenu(l.findChild<QPushButton*>("conversazione"), l.MenuConversazione(), "lettore-conversazione");
}

// The window opened in the other theme and switched to this one while open, as the settings do:
// the whole window, and the search box with the list's tool bar up close.
TEST_P(Galleria, CambioDiTemaAFinestraAperta) {
  // Applied before the window exists, so its widgets are built with the opposite theme. A colour
  // or icon that fails to follow the switch then stands out in the picture.
  VelTheme::Applica(GetParam().tema == VelTema::Scuro ? VelTema::Chiaro : VelTema::Scuro);
  prova::BancoFinestra b;
  MainWindow& principale = b.Apri({1600, 1000});
  VelTheme::Applica(GetParam().tema);
  Scatta(&principale, N("principale-cambio-tema"));
  auto* cerca = principale.findChild<QLineEdit*>("casellaCerca");
  auto* conversazioni = principale.findChild<QPushButton*>("conversazioni");
  ASSERT_TRUE(cerca && conversazioni);
  const QImage img = principale.grab().toImage();
  // Both rectangles are mapped to the window's coordinates, the same ones the grabbed image uses.
  const QRect c(cerca->mapTo(&principale, QPoint(0, 0)), cerca->size());
  const QRect t(conversazioni->mapTo(&principale, QPoint(0, 0)), conversazioni->size());
  // Crops to the smallest rectangle around both widgets, widened by 200 pixels on the left and 12
  // on the other sides. A union at (300, 40) of 400 by 60 becomes (100, 28) of 612 by 84.
  // QImage::copy fills whatever falls outside the window with blank pixels.
  prova::SalvaInGalleria(img.copy(c.united(t).adjusted(-200, -12, 12, 12)), N("cerca-cambio-tema"));
}

// Parameterized tests run only once their suite is instantiated; a new TEST_P on Galleria is
// covered by this line without further registration.
VEL_GALLERIA_IN_OGNI_VARIANTE(Varianti, Galleria);

}  // namespace
