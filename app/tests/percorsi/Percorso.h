#pragma once
// A person's journey through the assembled program: the real application object with its engine
// and windows in this process, over the profile of this test process, against real servers on
// loopback; and what those servers themselves then hold, read back with their own tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "core/VelPaths.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "engine/VelPosta.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "render/view/OHtmlView.h"
#include "tests/peers/Peer.h"
#include "ui/kit/OAva.h"
#include "ui/main/AlberoVista.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ModelloCartelle.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/RigaVista.h"
#include "ui/main/VelLettore.h"
#include "ui/windows/AccountWindow.h"
#include "ui/windows/ComposeWindow.h"
#include "ui/windows/OEspansore.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::percorsi {

namespace fs = std::filesystem;

inline std::string Comando(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Text typed key by key: a new line is Return, a letter outside ASCII a key carrying it.
inline void Digita(QWidget* w, const std::string& testo) {
  for (QChar c : ui::Q(testo)) {
    if (c == '\n') QTest::keyClick(w, Qt::Key_Return);
    else if (c.unicode() < 128) QTest::keyClick(w, char(c.unicode()));
    else QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// The person's mail provider: dovecot for IMAP (plain port on loopback), aiosmtpd for sending
// (its plain port, no AUTH).
class Server {
 public:
  explicit Server(const std::string& ambienteImap = "")
      : imap(ambienteImap), smtp("smtp.sh", {"SUBMIT_PORT", "SUBMITS_PORT", "PLAIN_PORT"}) {}
  bool Pronti() const { return imap.Pronto && smtp.Pronto; }
  std::string Log() const { return imap.Log() + smtp.Log(); }

  // Messages put straight into the mailbox's maildir ("" is INBOX), as mail delivered before the
  // person ever opened the program; dovecot indexes them on its first SELECT.
  void Semina(const std::vector<std::string>& messaggi, const std::string& cartella = "") {
    fs::path md = fs::path(imap.Cartella()) / "dovecot/mail/u1/Maildir";
    if (!cartella.empty()) md /= "." + cartella;
    for (auto d : {"cur", "new", "tmp"}) fs::create_directories(md / d);
    for (size_t i = 0; i < messaggi.size(); ++i) {
      std::string nome = std::to_string(1700000000 + seminati_) + ".M" + std::to_string(seminati_) +
                         "P1.percorso,S=" + std::to_string(messaggi[i].size()) + ":2,";
      ++seminati_;
      std::ofstream(md / "cur" / nome, std::ios::binary) << messaggi[i];
    }
    Comando("chown -R 65534:65534 '" + (fs::path(imap.Cartella()) / "dovecot/mail").string() + "'");
  }

  // Runs Python with `c` an imaplib connection signed in as the person; returns what it prints.
  std::string Imaplib(const std::string& corpo) const {
    test::CartellaTemporanea dir;
    std::ofstream(dir.Percorso().string() + "/s.py")
        << "import imaplib, email, email.header, sys\nc = imaplib.IMAP4('127.0.0.1', " << imap.Imap
        << ")\nc.login('testuser', 'testpass')\n"
        << corpo << "\nc.logout()\n";
    return Comando("/usr/bin/python3 '" + dir.Percorso().string() + "/s.py' 2>&1");
  }
  // The subjects of a server folder with their flags, one "subject|flags" a line, sorted.
  std::string Vista(const std::string& cartella) const {
    return Imaplib("typ, n = c.select('\"" + cartella +
                   "\"', readonly=True)\n"
                   "if typ != 'OK': print('NO'); sys.exit()\n"
                   "righe = []\n"
                   "if int(n[0]):\n"
                   "    _, d = c.fetch('1:*', '(FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])')\n"
                   "    for x in d:\n"
                   "        if not isinstance(x, tuple): continue\n"
                   "        f = imaplib.ParseFlags(x[0])\n"
                   "        s = str(email.header.make_header(email.header.decode_header("
                   "email.message_from_bytes(x[1])['Subject'] or '')))\n"
                   "        righe.append(s + '|' + ' '.join(sorted(v.decode() for v in f if v != b'\\\\Recent')))\n"
                   "print('\\n'.join(sorted(righe)))");
  }
  // The flags of the message with that subject in that server folder; "ASSENTE" when none.
  std::string Flag(const std::string& cartella, const std::string& oggetto) const {
    std::string v = Vista(cartella);
    size_t inizio = 0;
    while (inizio < v.size()) {
      size_t fine = v.find('\n', inizio);
      std::string riga = v.substr(inizio, fine == std::string::npos ? std::string::npos : fine - inizio);
      if (riga.rfind(oggetto + "|", 0) == 0) return riga.substr(oggetto.size() + 1);
      if (fine == std::string::npos) break;
      inizio = fine + 1;
    }
    return "ASSENTE";
  }
  // What Python's email package reads of a message: "Subject:", "To:", "In-Reply-To:" lines and the
  // plain body after "Body:".
  static std::string Letto(const std::string& eml) {
    test::CartellaTemporanea dir;
    std::ofstream(dir.Percorso().string() + "/m.eml", std::ios::binary) << eml;
    std::ofstream(dir.Percorso().string() + "/l.py")
        << "import sys\nfrom email import policy\nfrom email.parser import BytesParser\n"
           "m = BytesParser(policy=policy.default).parse(open(sys.argv[1], 'rb'))\n"
           "for h in ('Subject', 'To', 'In-Reply-To'): print(h + ':', m[h])\n"
           "b = m.get_body(('plain',))\nprint('Body:', b.get_content() if b else '')\n"
           "for a in m.iter_attachments(): print('Attachment:', a.get_filename())\n";
    return Comando("/usr/bin/python3 '" + dir.Percorso().string() + "/l.py' '" + dir.Percorso().string() +
                   "/m.eml' 2>&1");
  }
  // The messages the SMTP server accepted, in order of arrival.
  std::vector<std::string> Spool() const {
    std::vector<std::string> nomi, r;
    std::error_code ec;
    for (fs::directory_iterator it(smtp.Cartella() + "/smtp/spool", ec), fine; !ec && it != fine; it.increment(ec))
      if (it->path().extension() == ".eml") nomi.push_back(it->path().string());
    std::sort(nomi.begin(), nomi.end());
    for (const auto& n : nomi) r.push_back(test::LeggiFile(n));
    return r;
  }

  prova::Dovecot imap;
  prova::Peer smtp;

 private:
  int seminati_ = 0;
};

// The program as a person runs it, in this process: what the entry point does before and after
// the toolkit (settings and UI state read from the profile, the job queue, the application object
// and its first window), so that Riavvia() is a quit and a new start over the same profile.
class Sessione {
 public:
  Sessione() { Avvia(); }
  ~Sessione() { Chiudi(); }

  void Avvia() {
    auto& s = App::S();
    s.Impostazioni =
        std::make_unique<VelSettings>(VelSettings::CaricaAllAvvio(VelPaths::CartellaConfig() / "settings.json"));
    s.StatoUi = VelStatoUi::Carica(VelPaths::CartellaConfig() / "ui.json");
    if (!s.Worker) s.Worker = std::make_unique<VelWorker>();
    app_ = std::make_unique<App>(argc_, argv_);
    std::setlocale(LC_NUMERIC, "C");
    app_->Avviato();
    EXPECT_TRUE(prova::Finche([] {
      return ui::MainWindow::Corrente() && ui::MainWindow::Corrente()->Avviato() && App::Posta();
    })) << "la finestra principale non si è avviata";
  }
  // The end of the run as closing the window brings it.
  void Chiudi() {
    if (!app_) return;
    QApplication::closeAllWindows();
    QApplication::processEvents();
    app_->SalvaSeInAttesa();
    app_.reset();
    auto& s = App::S();
    s.StatoUi.Salva(VelPaths::CartellaConfig() / "ui.json");
    s.Worker->Dispose();
    s.Worker.reset();
    s.Calendario.reset();
    s.FontiChat.Chiudi();
  }
  void Riavvia() {
    Chiudi();
    Avvia();
  }

  ui::MainWindow& Finestra() const { return *ui::MainWindow::Corrente(); }
  VelPosta& Posta() const { return *App::Posta(); }

  // Until the window and the job queue have nothing under way.
  void Quieta(int ms = 15000) {
    prova::Finche([&] { return Finestra().InCorso() == 0 && App::S().Worker->Occupati() == 0; }, ms);
    QTest::qWait(20);
  }

  // The first account, added from the empty window through the account window with settings typed
  // by hand (plain connections on loopback); true once the window closed on a saved account.
  bool AggiungiAccount(const Server& s, const std::string& nome = "Test User", const std::string& firma = "") {
    auto* aggiungi = Finestra().findChild<QAbstractButton*>("aggiungiAccount");
    if (!aggiungi || !aggiungi->isVisible()) {
      ADD_FAILURE() << "nessun «Aggiungi account» nella finestra vuota";
      return false;
    }
    QTest::mouseClick(aggiungi, Qt::LeftButton);
    ui::AccountWindow* w = nullptr;
    if (!prova::Finche([&] { return (w = Finestra().findChild<ui::AccountWindow*>()) && w->isVisible(); }, 5000)) {
      ADD_FAILURE() << "la finestra dell'account non si è aperta";
      return false;
    }
    // An address without a dotted domain: nothing is looked up on the network.
    QTest::keyClicks(w->CampoNome(), ui::Q(nome));
    QTest::keyClicks(w->CampoIndirizzo(), "testuser@localhost");
    w->EspansoreServer()->Apri(true);
    Riscrivi(w->CampoServer(), "127.0.0.1");
    Riscrivi(w->CampoPorta(), std::to_string(s.imap.Imap));
    w->SceltaSicurezza()->setCurrentIndex(2);
    Riscrivi(w->CampoUtente(), "testuser");
    QTest::keyClicks(w->CampoPassword(), "testpass");
    Riscrivi(w->CampoSmtp(), "127.0.0.1");
    Riscrivi(w->CampoPortaSmtp(), std::to_string(s.smtp.Porta("PLAIN_PORT")));
    w->SceltaSicurezzaSmtp()->setCurrentIndex(2);
    if (!firma.empty()) {
      w->EspansoreFirma()->Apri(true);
      QTest::mouseClick(w->CasellaFirma(), Qt::LeftButton, {}, QPoint(8, w->CasellaFirma()->height() / 2));
      Digita(w->CampoFirma(), firma);
    }
    QTest::mouseClick(w->BottoneSalva(), Qt::LeftButton);
    if (!prova::Finche([&] { return !Finestra().findChild<ui::AccountWindow*>(); })) {
      ADD_FAILURE() << "l'account non è stato salvato: " << ui::S(w->NotaStato()->text());
      return false;
    }
    return true;
  }
  static void Riscrivi(QLineEdit* campo, const std::string& testo) {
    campo->selectAll();
    QTest::keyClick(campo, Qt::Key_Backspace);
    QTest::keyClicks(campo, ui::Q(testo));
  }

  // The folder of the account with that name in the tree (path below the root, "INBOX" included),
  // or an invalid index.
  QModelIndex Cartella(const std::string& percorso) const {
    auto* m = static_cast<ui::ModelloCartelle*>(Finestra().Albero()->model());
    std::function<QModelIndex(const QModelIndex&)> cerca = [&](const QModelIndex& g) -> QModelIndex {
      for (int i = 0; i < m->rowCount(g); ++i) {
        QModelIndex x = m->index(i, 0, g);
        const VelCartellaVista* n = m->Nodo(x);
        if (n && !n->Radice && (n->Percorso == percorso || n->Nome == percorso)) return x;
        if (QModelIndex y = cerca(x); y.isValid()) return y;
      }
      return {};
    };
    return cerca({});
  }
  // A click on a folder of the tree; waits for its list.
  bool ApriCartella(const std::string& percorso) {
    if (!prova::Finche([&] { return Cartella(percorso).isValid(); })) return false;
    auto* a = Finestra().Albero();
    QModelIndex i = Cartella(percorso);
    a->scrollTo(i);
    QTest::mouseClick(a->viewport(), Qt::LeftButton, {}, a->visualRect(i).center());
    Quieta();
    const VelCartellaVista* n = static_cast<ui::ModelloCartelle*>(a->model())->Nodo(Cartella(percorso));
    return n && Finestra().CartellaCorrente() == n->Chiave;
  }

  // The rows the list shows, by subject.
  std::vector<std::string> Oggetti() const {
    std::vector<std::string> r;
    for (const auto& x : Finestra().Righe()->Righe()) r.push_back(x.Oggetto);
    return r;
  }
  const RigaMessaggio* Riga(const std::string& oggetto) const {
    for (const auto& r : Finestra().Righe()->Righe())
      if (r.Oggetto == oggetto) return &r;
    return nullptr;
  }
  // A click on the row with that subject (the preview opens on it).
  bool Clic(const std::string& oggetto, Qt::KeyboardModifiers tasti = {}) {
    if (!prova::Finche([&] { return Riga(oggetto) != nullptr; })) return false;
    auto* e = Finestra().Elenco();
    QModelIndex i = Finestra().Righe()->index(Finestra().Righe()->Posizione(Riga(oggetto)->Id));
    e->scrollTo(i);
    QTest::mouseClick(e->viewport(), Qt::LeftButton, tasti, e->visualRect(i).center());
    e->setFocus();
    Quieta();
    return true;
  }
  // A right click on the row with that subject, as the list's context menu starts.
  bool ClicDestro(const std::string& oggetto) {
    if (!prova::Finche([&] { return Riga(oggetto) != nullptr; })) return false;
    auto* e = Finestra().Elenco();
    QModelIndex i = Finestra().Righe()->index(Finestra().Righe()->Posizione(Riga(oggetto)->Id));
    e->scrollTo(i);
    QTest::mouseClick(e->viewport(), Qt::RightButton, {}, e->visualRect(i).center());
    Quieta();
    return true;
  }
  // A click on the star of the row with that subject.
  bool ClicStella(const std::string& oggetto) {
    if (!prova::Finche([&] { return Riga(oggetto) != nullptr; })) return false;
    auto* e = Finestra().Elenco();
    QModelIndex i = Finestra().Righe()->index(Finestra().Righe()->Posizione(Riga(oggetto)->Id));
    e->scrollTo(i);
    QRect r = e->visualRect(i);
    for (int x = 0; x < r.width(); ++x)
      if (ui::RigaVista::ParteIn(x, r.width(), e->layoutDirection()) == ui::RigaVista::Parte::Stella) {
        QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, QPoint(r.left() + x + 2, r.center().y()));
        Quieta();
        return true;
      }
    return false;
  }
  // The list's context menu entry with that object name, clicked; false when missing or disabled.
  bool Menu(const std::string& voce) {
    QMenu* m = Finestra().MenuElenco();
    emit m->aboutToShow();
    for (auto* a : m->findChildren<QAction*>()) {
      if (a->objectName() != ui::Q(voce)) continue;
      if (!a->isEnabled()) return false;
      a->trigger();
      emit m->aboutToHide();
      Quieta();
      return true;
    }
    return false;
  }
  // "Sposta in" → the folder with that path.
  bool SpostaIn(const std::string& percorso) {
    QMenu* m = Finestra().MenuElenco();
    emit m->aboutToShow();
    for (auto* sotto : m->findChildren<QMenu*>()) {
      if (sotto->menuAction()->objectName() != "spostaIn") continue;
      for (auto* a : sotto->actions())
        if (a->text() == ui::MainWindow::TestoMenu(percorso) && a->isEnabled()) {
          a->trigger();
          emit m->aboutToHide();
          Quieta();
          return true;
        }
    }
    return false;
  }
  // A search typed into the box and Enter pressed; waits for its results in the list.
  void Cerca(const std::string& testo) {
    QLineEdit* c = Finestra().CasellaCerca();
    c->setFocus();
    c->selectAll();
    QTest::keyClick(c, Qt::Key_Backspace);
    QTest::keyClicks(c, ui::Q(testo));
    QTest::keyClick(c, Qt::Key_Return);
    if (!testo.empty()) {
      const QString titolo = ui::RigaVista::Mostrabile(Finestra().TitoloRicerca(testo));
      EXPECT_TRUE(prova::Finche([&] { return Finestra().TestoElenco()->text() == titolo; }, 10000))
          << "nessun risultato per " << testo;
    }
    Quieta();
  }

  // What the reader pane shows of the body, as selecting it all would copy it.
  std::string Corpo() const {
    ui::VelLettore* l = Finestra().Lettore();
    prova::Finche([&] { return l->Vista() != nullptr; });
    if (l->CorpoHtml()) {
      l->VistaHtml()->SelezionaTutto();
      return l->VistaHtml()->TestoSelezionato();
    }
    auto* t = l->findChild<QLabel*>("testoSemplice");
    return t && t->isVisible() ? ui::S(t->text()) : "";
  }

  // The compose window now open (the newest), once it shows.
  ui::ComposeWindow* Scrittura(int ms = 10000) {
    ui::ComposeWindow* w = nullptr;
    prova::Finche(
        [&] {
          w = nullptr;
          for (auto* x : QApplication::topLevelWidgets())
            if (x->objectName() == "scrittura" && x->isVisible()) w = static_cast<ui::ComposeWindow*>(x);
          return w != nullptr;
        },
        ms);
    if (w) QApplication::setActiveWindow(w);
    return w;
  }
  int FinestreScrittura() const {
    int n = 0;
    for (auto* x : QApplication::topLevelWidgets()) n += x->objectName() == "scrittura" && x->isVisible();
    return n;
  }
  // A new message (Ctrl+N in the main window) with its fields typed; its compose window.
  ui::ComposeWindow* Nuova(const std::string& a, const std::string& oggetto, const std::string& testo) {
    QTest::keyClick(&Finestra(), Qt::Key_N, Qt::ControlModifier);
    ui::ComposeWindow* w = Scrittura();
    if (!w) return nullptr;
    Digita(w->CasellaA(), a);
    Digita(w->CasellaOggetto(), oggetto);
    Digita(w->Corpo(), testo);
    return w;
  }
  // Ctrl+Return in the body; true once the window has gone.
  bool Invia(ui::ComposeWindow* w) {
    QPointer<ui::ComposeWindow> p(w);
    QTest::keyClick(w->Corpo(), Qt::Key_Return, Qt::ControlModifier);
    const bool via = prova::Finche([&] { return !p || !p->isVisible(); });
    EXPECT_TRUE(via) << (p ? ui::S(p->TestoStato()->text()) : "");
    return via;
  }
  // The settings window opened with Ctrl+, on the section the person picks.
  ui::SettingsWindow* Impostazioni(const std::string& sezione) {
    QTest::keyClick(&Finestra(), Qt::Key_Comma, Qt::ControlModifier);
    ui::SettingsWindow* w = nullptr;
    if (!prova::Finche([&] { return (w = Finestra().findChild<ui::SettingsWindow*>()) && w->isVisible(); }, 5000))
      return nullptr;
    w->Mostra(sezione);
    QApplication::processEvents();
    return w;
  }
  // A check box of a settings section set as the person clicks it; the window closed again.
  void Scegli(const std::string& sezione, const std::string& casella, bool si) {
    ui::SettingsWindow* w = Impostazioni(sezione);
    ASSERT_TRUE(w);
    auto* c = w->findChild<QCheckBox*>(ui::Q(casella));
    ASSERT_TRUE(c) << casella;
    if (c->isChecked() != si) QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(8, c->height() / 2));
    EXPECT_EQ(c->isChecked(), si);
    w->close();
    Quieta();
  }

 private:
  static inline int argc_ = 1;
  static inline char nome_[] = "velmaris";
  static inline char* argv_[] = {nome_, nullptr};
  std::unique_ptr<App> app_;
};

// A message as mail arrives: headers and a plain body (or `corpo` whole, headers included after
// the first ones when `mime` is given).
inline std::string Messaggio(const std::string& oggetto, const std::string& da, const std::string& data,
                             const std::string& testo, const std::string& mime = "") {
  std::string id = std::to_string(std::hash<std::string>()(oggetto + da + data));
  std::string m = "From: " + da + "\r\nTo: Test User <testuser@localhost>\r\nSubject: " + oggetto +
                  "\r\nDate: " + data + "\r\nMessage-ID: <" + id + "@percorso.test>\r\nMIME-Version: 1.0\r\n";
  if (mime.empty()) return m + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + testo + "\r\n";
  return m + mime;
}

}  // namespace vel::percorsi
