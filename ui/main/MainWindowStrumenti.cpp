// The header's tools menu, the windows it opens, and the import windows with the proposals that
// open them when there is no account yet. Every tool window is new on each click, not modal.
#include <QMenu>
#include <QPointer>

#include "chat/VelFontiChat.h"
#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelAllegati.h"
#include "import/VelImportaOutlook.h"
#include "import/VelImportaThunderbird.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelIcone.h"
#include "ui/main/AllegatiWindow.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageWindow.h"
#include "ui/main/SpazioWindow.h"
#include "ui/windows/ImportWindow.h"
#include "ui/windows/IrcWindow.h"
#include "ui/windows/MatrixWindow.h"
#include "ui/windows/NewsWindow.h"
#include "ui/windows/OutlookWindow.h"
#include "ui/windows/TeamsWindow.h"
#include "ui/windows/XmppWindow.h"

namespace vel::ui {

namespace {

std::string Componi(std::string_view testo, std::initializer_list<OArg> argomenti) {
  return formato::Componi(OTranslate::Cultura(), testo, argomenti);
}

constexpr std::string_view kChiaveInglese =
    "M22.7 19l-9.1-9.1c.9-2.3.4-5-1.5-6.9c-2-2-5-2.4-7.4-1.3L9 6L6 9L1.6 4.7C.4 7.1.9 10.1 2.9 12.1c1.9 1.9 4.6 2.4 "
    "6.9 1.5l9.1 9.1c.4.4 1 .4 1.4 0l2.3-2.3c.5-.4.5-1.1.1-1.4z";

// Joins with a comma and a space, putting the separator before every part but the first: "a", "b",
// "c" give "a, b, c". An empty list gives an empty text.
std::string Unite(const std::vector<std::string>& parti) {
  std::string s;
  for (const auto& p : parti) s += (s.empty() ? "" : ", ") + p;
  return s;
}

std::string Contatti(int32_t n) { return OTranslate::P("NumeroContatti", n, "{0:N0} contatto", "{0:N0} contatti"); }

// A window of the main window's, shown without blocking and gone when closed.
template <class W>
W* Mostra(W* w) {
  // The window deletes itself on closing, so the callers need not keep the pointer; whoever does
  // keep it may use it only until then.
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->show();
  return w;
}

// A window of the main window's, modal over it and awaited through its close, never a nested loop.
template <class W>
W* Modale(W* w) {
  w->setAttribute(Qt::WA_DeleteOnClose);
  // Qt applies the modality when a window is shown, so it must be set before show(). It blocks the
  // parent windows and not the whole application, and show() returns at once.
  w->setWindowModality(Qt::WindowModal);
  w->show();
  return w;
}
}  // namespace

OBottone* MainWindow::Strumenti() {
  // The button is built on the first call and handed out again afterwards, so the menu and its
  // connections exist once.
  if (pulsanteStrumenti_) return pulsanteStrumenti_;
  // Its own click does nothing: the button only opens the menu.
  pulsanteStrumenti_ = VelIcone::Pulsante(kChiaveInglese, T("Strumenti", "Strumenti"), [] {});
  pulsanteStrumenti_->setObjectName("strumenti");
  // The button is the menu's parent and so deletes it; setMenu alone would not take ownership.
  auto* m = new QMenu(pulsanteStrumenti_);
  m->setObjectName("menuStrumenti");
  // One row of the menu. A null name marks a separator, whose text and action are not used.
  struct Voce {
    const char* nome;
    std::string testo;
    void (MainWindow::*azione)();
  };
  // The order of the rows is the order in the menu. The texts are translated here, once, when the
  // menu is built.
  const Voce voci[] = {
      {"tuttiGliAllegati", T("TuttiGliAllegati", "Tutti gli allegati…"), &MainWindow::AllegatiClic},
      {"fareSpazio", T("FareSpazio", "Fare spazio…"), &MainWindow::SpazioClic},
      {"inUscita", T("InUscitaTitolo", "Posta in uscita"), &MainWindow::InUscitaClic},
      {nullptr, "", nullptr},
      {"aggiungiFeed", T("AggiungiFeed", "Aggiungi un feed RSS…"), &MainWindow::AggiungiFeedClic},
      {"newsgroup", T("Newsgroup", "Newsgroup") + "…", &MainWindow::NewsClic},
      {"irc", T("Irc", "IRC") + "…", &MainWindow::IrcClic},
      {"xmpp", "XMPP…", &MainWindow::XmppClic},
      {"matrix", "Matrix…", &MainWindow::MatrixClic},
      {"teams", "Microsoft Teams…", &MainWindow::TeamsClic},
  };
  for (const auto& v : voci) {
    // Must come before the rest of the loop body, because a separator has neither a name nor an
    // action to connect.
    if (!v.nome) {
      m->addSeparator();
      continue;
    }
    auto* a = m->addAction(Q(v.testo));
    a->setObjectName(v.nome);
    // The member pointer is copied into the lambda, because the table is local and gone by the
    // time an entry is clicked.
    connect(a, &QAction::triggered, this, [this, f = v.azione] { (this->*f)(); });
  }
  pulsanteStrumenti_->setMenu(m);
  return pulsanteStrumenti_;
}

// One part of the engine; none without the engine.
template <class P>
static std::shared_ptr<P> Parte(const std::shared_ptr<const MainWindow::Parti>& posta,
                                std::shared_ptr<P> MainWindow::Parti::*parte) {
  // The member pointer selects which part to take, so one function serves them all. The shared
  // pointer is returned by value: the tool window holds its part on its own account, even if
  // posta_ is replaced later.
  return posta ? (*posta).*parte : nullptr;
}
// How a tool window opens a message in the reader.
static FinestraStrumento::ApriMessaggio ApriMail(const std::shared_ptr<const MainWindow::Parti>& posta,
                                                 VelWorker& coda) {
  // The reader's parts are copied when the tool window is created, or left empty without the
  // engine. The worker is captured by reference and must outlive every window that holds this
  // function.
  return [parti = posta ? posta->Lettore : VelLettore::Parti{}, &coda](QWidget* sopra, int32_t id) {
    MessageWindow::Apri(sopra, parti, coda, id);
  };
}

// The tool windows not built yet say so in the status line; each gets its window here.
void MainWindow::AllegatiClic() {
  // Only the worker is required. Without the engine the window still opens and receives null
  // parts.
  if (!amb_.Worker) return;
  Mostra(new AllegatiWindow(Parte(posta_, &Parti::Catalogo), Parte(posta_, &Parti::FileMessaggi), *amb_.Worker,
                            ApriMail(posta_, *amb_.Worker), this));
}
void MainWindow::SpazioClic() {
  if (!amb_.Worker) return;
  Mostra(new SpazioWindow(Parte(posta_, &Parti::Catalogo), Parte(posta_, &Parti::Operazioni), *amb_.Worker,
                          ApriMail(posta_, *amb_.Worker), this));
}
void MainWindow::NewsClic() {
  // Here the engine is required as well, since News is read directly from it.
  if (!posta_ || !amb_.Worker) return;
  // Subscriptions are folders: every change there reloads the tree.
  NewsWindow::Apri(this, posta_->News, *amb_.Worker, [this] { AggiornaCartelle(true); });
}
// The chat engine of this kind among the registered ones; none before the engines started.
template <class E>
static std::shared_ptr<E> Motore(VelFontiChat* fonti) {
  // The sources are held under a common base type, and the dynamic cast finds the first one of the
  // wanted type. No list, or none of that type, gives null, and the chat windows are opened all
  // the same.
  if (!fonti) return nullptr;
  for (const auto& f : fonti->Elenco())
    if (auto e = std::dynamic_pointer_cast<E>(f)) return e;
  return nullptr;
}
void MainWindow::IrcClic() {
  // The engine is looked up at each click, so one registered after the menu was built is still
  // found. This chat window also receives the mail core, null when there is no mail engine.
  if (amb_.Worker)
    IrcWindow::Apri(this, Motore<VelIrc>(amb_.FontiChat), *amb_.Worker, posta_ ? posta_->Nucleo : nullptr);
}
void MainWindow::XmppClic() {
  if (amb_.Worker) XmppWindow::Apri(this, Motore<VelXmpp>(amb_.FontiChat), *amb_.Worker);
}
void MainWindow::MatrixClic() {
  if (amb_.Worker) MatrixWindow::Apri(this, Motore<VelMatrix>(amb_.FontiChat), *amb_.Worker);
}
void MainWindow::TeamsClic() {
  if (amb_.Worker) TeamsWindow::Apri(this, Motore<VelTeams>(amb_.FontiChat), *amb_.Worker);
}

void MainWindow::ImportaThunderbird() {
  if (!posta_ || !amb_.Worker) return;
  // Unlike the tools, the import windows are modal over this one.
  Modale(new ImportWindow(posta_->Thunderbird, *amb_.Worker, this));
}

void MainWindow::ImportaOutlook(std::optional<std::string> percorso) {
  if (!posta_ || !amb_.Worker) return;
  // The path is optional: ProponiOutlook passes the file it found, and without one the choice is
  // left to the import window.
  Modale(new OutlookWindow(posta_->Outlook, *amb_.Worker, std::move(percorso), this));
}

// Builds the proposal from what was found and leaves out any kind with a count of zero. With 2
// accounts, no contacts and 3 mail folders, the list has two parts joined by a comma, the second
// with the total size in brackets.
std::string MainWindow::TestoTrovatoThunderbird(const VelTrovatoTb& t) {
  std::vector<std::string> parti;
  if (t.Account > 0) parti.push_back(Testi::NumeroAccount(t.Account));
  if (t.Contatti > 0) parti.push_back(Contatti(t.Contatti));
  if (t.Cartelle > 0)
    parti.push_back(
        Componi(OTranslate::P("TrovatePosta", t.Cartelle, "{0} cartella di posta ({1})", "{0} cartelle di posta ({1})"),
                {t.Cartelle, VelAllegati::Dimensione(t.Byte)}));
  return Componi(T("TrovatoThunderbird",
                   "Su questo computer c'è Thunderbird: {0}.\n\nVuoi importarli in Velmaris? "
                   "Thunderbird non viene modificato."),
                 {Unite(parti)});
}

// The file's name and size are {0} and {1}; {2} is the list of what it holds, again without the
// kinds that count zero.
std::string MainWindow::TestoTrovatoOutlook(const VelFilePst& f, const VelContenutoPst& c) {
  std::vector<std::string> parti;
  if (c.Mail > 0) parti.push_back(Testi::NumeroMail(c.Mail));
  if (c.Contatti > 0) parti.push_back(Contatti(c.Contatti));
  return Componi(T("TrovatoOutlook",
                   "Su questo computer c'è un file di dati di Outlook ({0}, {1}): {2}.\n\nVuoi "
                   "importarlo in Velmaris? Il file di Outlook non viene modificato."),
                 {f.Nome, VelAllegati::Dimensione(f.Byte), Unite(parti)});
}

// Starts the chain of proposals: search for Thunderbird in the background, and if nothing is found
// go on to Outlook. At most one of the two dialogs appears in a run.
void MainWindow::ProponiThunderbird() {
  if (!posta_) return;
  auto posta = posta_;
  auto cerca = amb_.Worker->Run(
      VelPriorita::Sfondo, [posta] { return posta->Thunderbird.Importazione()->Cerca(); }, {},
      "ricerca di Thunderbird");
  Dopo(cerca, [this](VelTask<std::optional<VelTrovatoTb>> t) {
    std::optional<VelTrovatoTb> trovato;
    try {
      trovato = t.Prendi();
    } catch (const std::exception& e) {
      // The user did not ask for this search, so a failure is only noted in the log. It also ends
      // the chain: Outlook is tried after an empty result, not after an error.
      VelLog::Info(std::string("ricerca di Thunderbird non riuscita: ") + e.what());
      return;
    }
    // The accounts are looked at after the search, because one may have been added while it ran,
    // and then the proposal has lost its purpose. posta_ is tested again for the same reason; the
    // captured copy served the job.
    if (!posta_ || !posta_->Nucleo->Account().empty()) return;
    if (!trovato) return ProponiOutlook();
    auto scelta =
        VelConferma::Scegli(this, T("TitoloImporta", "Importa da Thunderbird"), TestoTrovatoThunderbird(*trovato),
                            {T("ImportaOra", "Importa…"), T("NonOra", "Non ora")});
    scelta.Poi(VelPostaUi::Dispatcher(), [w = QPointer<MainWindow>(this)](VelTask<int> s) {
      // The result is the index of the chosen button: 0 is "Importa…", 1 is "Non ora". The window
      // is tested first, since the dialog can stay open for a long time.
      if (w && !s.Fallito() && !s.Annullato() && s.Risultato() == 0) w->ImportaThunderbird();
    });
  });
}

void MainWindow::ProponiOutlook() {
  if (!posta_) return;
  auto posta = posta_;
  auto cerca = amb_.Worker->Run(
      VelPriorita::Sfondo, [posta] { return posta->Outlook.Importazione()->Cerca(); }, {},
      "ricerca dei file di Outlook");
  // The job returns three values together: whether something was found, the file, and what it
  // contains. All three are needed for the text, so if one is missing no proposal is made.
  Dopo(cerca, [this](VelTask<std::tuple<bool, std::optional<VelFilePst>, std::optional<VelContenutoPst>>> t) {
    std::tuple<bool, std::optional<VelFilePst>, std::optional<VelContenutoPst>> r;
    try {
      r = t.Prendi();
    } catch (const std::exception& e) {
      VelLog::Info(std::string("ricerca dei file di Outlook non riuscita: ") + e.what());
      return;
    }
    auto& [trovato, file, contenuto] = r;
    if (!trovato || !file || !contenuto || !posta_ || !posta_->Nucleo->Account().empty()) return;
    // The tuple ends with this handler, before the user answers, so the path is copied for the
    // import window.
    std::string percorso = file->Percorso;
    auto scelta = VelConferma::Scegli(this, T("TitoloImportaOutlook", "Importa da Outlook"),
                                      TestoTrovatoOutlook(*file, *contenuto),
                                      {T("ImportaOra", "Importa…"), T("NonOra", "Non ora")});
    scelta.Poi(VelPostaUi::Dispatcher(), [w = QPointer<MainWindow>(this), percorso](VelTask<int> s) {
      if (w && !s.Fallito() && !s.Annullato() && s.Risultato() == 0) w->ImportaOutlook(percorso);
    });
  });
}

}  // namespace vel::ui
