/*
 * Drives one message from draft to sending: the window copies its draft into widgets, and Raccogli
 * copies the widgets back before a check, a save or a send. Slow work runs on the worker with
 * copies of the draft and of the engine functions in m_, and its results return to the window
 * through callbacks. Invia checks, Spedisci sends and Esito decides whether the window closes.
 * closeEvent relies on inInvio_, inviato_, chiusuraConfermata_ and the fingerprint of the fields
 * to refuse, accept or ask. The environment with the worker has to be set before a window is
 * opened.
 */
#include "ui/windows/ComposeWindow.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <filesystem>

#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/contatti/VelContatti.h"
#include "engine/messaggi/VelCautele.h"
#include "engine/messaggi/VelFileMessaggi.h"
#include "engine/messaggi/VelScrittura.h"
#include "engine/messaggi/VelUscita.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTasti.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

using namespace OAva;

namespace {
std::string Testo(const QString& s) { return S(s); }
// Rethrowing is the way to reach the text of a stored exception. A null pointer, or something
// thrown that is not a std::exception, gives "?".
std::string Messaggio(std::exception_ptr e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
  }
  return "?";
}
}  // namespace

// One address box with its completion: the debounce timer and the token of the newest look-up.
struct ComposeWindow::Casella {
  QLineEdit* Box = nullptr;
  QCompleter* Completer = nullptr;
  QStringListModel* Modello = nullptr;
  QTimer Attesa;
  std::stop_source Fonte;
};

// One environment for all compose windows, built at first use. Its members may be empty, so users
// test the worker and the functions before calling them.
ComposeWindow::Ambiente& ComposeWindow::Amb() {
  static Ambiente a;
  return a;
}

void ComposeWindow::ImpostaAmbiente(Ambiente a) { Amb() = std::move(a); }

ODataOra ComposeWindow::Adesso() { return Amb().Adesso ? Amb().Adesso() : ODataOra::Adesso(); }

// The parts are captured by value, so the functions do not depend on `p` after this returns. A
// Motore filled in another way may leave functions empty, which is why the window tests most of
// them before use.
ComposeWindow::Motore ComposeWindow::Motore::Di(const Parti& p) {
  Motore m;
  m.Account = [nucleo = p.Nucleo] { return nucleo->Account(); };
  auto scrittura = p.Scrittura;
  auto uscita = p.Uscita;
  auto cautele = p.Cautele;
  m.CambiaFirma = [scrittura](const std::string& t, const std::string& a, const std::string& b) {
    return scrittura->CambiaFirma(t, a, b);
  };
  // The token is ignored: a look-up that has started runs to its end, and Completa throws away its
  // result if a newer one has replaced it.
  m.Suggerimenti = [contatti = p.Contatti](const std::string& pezzo, int n, std::stop_token) {
    std::vector<std::string> out;
    for (const auto& c : contatti->Suggerimenti(pezzo, n)) out.push_back(c.Testo());
    return out;
  };
  m.Controlla = [scrittura](const VelBozza& b) { return scrittura->Controlla(b); };
  m.AllegatoDimenticato = [cautele](const VelBozza& b) { return cautele->AllegatoDimenticato(b); };
  m.PuoCifrare = [scrittura](const VelBozza& b) { return scrittura->PuoCifrare(b); };
  // A send for later carries its time; one for now none, whatever the picker still holds.
  m.Invia = [uscita](VelBozza& b, bool programmato, std::optional<ODataOra> quando, std::stop_token t) {
    return scrittura::DaRisultato(uscita->InviaAsync(b, programmato ? quando : std::nullopt, t));
  };
  m.SalvaBozza = [scrittura](VelBozza& b, std::stop_token t) { return scrittura->SalvaBozzaAsync(b, t); };
  m.DatiAllegato = [file = p.FileMessaggi](int32_t id, int32_t indice) { return file->DatiAllegato(id, indice); };
  return m;
}

// A failure becomes outcome 2, which Esito treats like any other error text: the window stays open
// with the message in place.
RisultatoInvio ComposeWindow::InvioBozza::Esegui(std::stop_token t) {
  try {
    return M.Invia(Bozza, Programmato, Quando, t);
  } catch (const std::exception& e) {
    return {2, e.what(), {}, {}};
  }
}

// Builds the draft on the worker, then the window in the dispatcher's callback. The returned task
// ends when the window has been shown, not when it is closed.
VelTask<void> ComposeWindow::ApriAsync(QWidget* proprietario, std::function<VelBozza(VelScrittura&)> costruisci) {
  auto parti = Amb().Parti ? Amb().Parti() : Parti{};
  VelPromessa<void> fatto;
  auto task = fatto.Task();
  // Without the writing service or the worker no window opens, yet the task still completes, so a
  // caller waiting on it is not left hanging.
  if (!parti.Scrittura || !Amb().Worker) {
    fatto.Valore();
    return task;
  }
  auto bozza = Amb().Worker->Run(
      VelPriorita::Utente,
      [scrittura = parti.Scrittura, costruisci = std::move(costruisci)] { return costruisci(*scrittura); });
  // The owner may be destroyed while the draft is being built. The guarded pointer then gives null
  // and the window opens without an owner.
  QPointer<QWidget> chi(proprietario);
  bozza.Poi(VelPostaUi::Dispatcher(),
            [parti, chi, fatto = std::make_shared<VelPromessa<void>>(std::move(fatto))](VelTask<VelBozza> t) {
              // A draft that could not be built throws from Prendi, and the catch passes that
              // error to whoever waits on the task.
              try {
                auto* w = new ComposeWindow(Motore::Di(parti), t.Prendi(), chi.data());
                w->show();
                fatto->Valore();
              } catch (...) {
                fatto->Errore(std::current_exception());
              }
            });
  return task;
}

// The draft is already complete, so the builder ignores the service and returns its copy. Nobody
// waits on the result, hence a failure goes to the log.
void ComposeWindow::Riapri(QWidget* proprietario, VelBozza bozza) {
  ApriAsync(proprietario, [b = std::move(bozza)](VelScrittura&) {
    return b;
  }).Poi(VelPostaUi::Dispatcher(), [](VelTask<void> fine) {
    try {
      fine.Risultato();
    } catch (const std::exception& e) {
      VelLog::Errore("finestra di scrittura", e);
    }
  });
}

ComposeWindow::ComposeWindow(Motore motore, VelBozza bozza, QWidget* proprietario)
    : QWidget(proprietario, Qt::Window), m_(std::move(motore)), bozza_(std::move(bozza)), proprietario_(proprietario) {
  // The window frees itself when a close is accepted, so nothing needs to keep the pointer that
  // ApriAsync creates.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("scrittura");
  // Set once from the draft: text other than blanks in Newsgroups turns the window into a
  // newsgroup post, with groups in place of recipients and without sender, Cc, Ccn, signing,
  // encryption or sending later.
  newsgroup_ = !testo::Trim(bozza_.Newsgroups.value_or("")).empty();
  // The account whose signature the body carries at present. MittenteCambiato needs it to know
  // which signature to take out.
  firmaDi_ = bozza_.AccountId.value_or("");

  piuTardi_ = Content(new QPushButton, T("InviaPiuTardi", "Invia più tardi"));
  piuTardi_->setObjectName("piuTardi");
  PiuTardi();
  VelUi::Finestra(this, Genere() + " · Velmaris");
  resize(860, 680);
  setMinimumSize(560, 420);

  mittente_ = new QComboBox;
  mittente_->setObjectName("mittente");
  // Inactive accounts are left out. Rows of the sender box and entries of account_ share the same
  // index, so both must be filled in the same order.
  for (const auto& a : m_.Account ? m_.Account() : ListVelAccount{})
    if (a.Attivo) account_.push_back(a);
  // With no active account the index is -1, which Raccogli turns into an empty account id.
  // Otherwise the first account stands unless the draft names another in the list.
  int scelto = account_.empty() ? -1 : 0;
  for (size_t i = 0; i < account_.size(); ++i) {
    // Isolated, so that a right-to-left layout does not mirror the brackets around the address.
    mittente_->addItem(Q("\u2068" + account_[i].Descrizione() + "\u2069"));
    if (account_[i].Id.value_or("") == firmaDi_) scelto = int(i);
  }
  mittente_->setCurrentIndex(scelto);

  a_ = Indirizzi(newsgroup_ ? bozza_.Newsgroups.value_or("") : bozza_.A.value_or(""), !newsgroup_);
  a_->setObjectName("a");
  cc_ = Indirizzi(bozza_.Cc.value_or(""), false);
  cc_->setObjectName("cc");
  ccn_ = Indirizzi(bozza_.Ccn.value_or(""), false);
  ccn_->setObjectName("ccn");
  oggetto_ = Campo(bozza_.Oggetto.value_or(""));
  oggetto_->setObjectName("oggetto");
  connect(oggetto_, &QLineEdit::textChanged, this, [this] { AggiornaTitolo(); });

  corpo_ = new QPlainTextEdit;
  corpo_->setObjectName("corpo");
  corpo_->setPlainText(Q(bozza_.Testo.value_or("")));
  corpo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  corpo_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Tab goes on to the buttons: a typed tab would be lost on most readers anyway.
  corpo_->setTabChangesFocus(true);
  FontSize(corpo_, 14);

  stato_ = Resource(Wrap(FontSize(TextBlock(), 12.5)), OProprieta::Primo, "VelTestoTenue");
  stato_->setObjectName("stato");
  stato_->hide();
  invia_ = VelUi::PulsantePrincipale(T("Invia", "Invia"), [this] { Invia(); });
  invia_->setObjectName("invia");
  // The baseline that closeEvent compares against. It reads the address, subject and body fields,
  // so it has to come after they are filled and before the user can type.
  impronta_ = Impronta();

  // The field grid.
  auto* griglia = Margin(Grid("Auto,Auto,Auto,Auto,Auto", "80,*"), 0, 0, 0, 8);
  auto riga = [&](int r, const std::string& etichetta, QWidget* controllo) {
    auto* l =
        Resource(VAlign(FontSize(TextBlock(etichetta), 13), OAllinea::Centro), OProprieta::Primo, "VelTestoTenue");
    Children(griglia, {Row(Column(l, 0, 1), r, 1), Row(Column(Margin(controllo, 0, 3, 0, 3), 1, 1), r, 1)});
  };
  if (!newsgroup_) riga(0, T("CampoDa", "Da"), mittente_);
  riga(1, newsgroup_ ? T("CampoGruppi", "Gruppi") : T("CampoA", "A"), a_);
  if (!newsgroup_) {
    riga(2, T("CampoCc", "Cc"), cc_);
    riga(3, T("CampoCcn", "Ccn"), ccn_);
  } else {
    // These controls get no row in the grid, but they still exist because Raccogli and Impronta
    // read them for a newsgroup post too.
    mittente_->hide();
    cc_->hide();
    ccn_->hide();
  }
  riga(4, T("CampoOggetto", "Oggetto"), oggetto_);

  // The button bar.
  auto piano = [](QPushButton* b) {
    if (auto* o = dynamic_cast<OBottone*>(b)) o->ImpostaImbottitura({12, 5, 12, 5});
    return b;
  };
  auto* allega = OnClick(Content(new QPushButton, T("Allega", "Allega") + "…"), [this] { Allega(); });
  allega->setObjectName("allega");
  auto* salva = OnClick(Content(new QPushButton, T("SalvaBozza", "Salva bozza")), [this] { SalvaBozza(); });
  salva->setObjectName("salvaBozza");
  firma_ = Content(new QPushButton, "🔏 " + T("SmimeFirma", "Firma"));
  firma_->setObjectName("firma");
  firma_->setCheckable(true);
  firma_->setChecked(bozza_.Firma);
  firma_->setToolTip(Q(T("SmimeFirmaSuggerimento",
                         "Firma il messaggio con il tuo certificato S/MIME: chi lo riceve "
                         "sa che viene da te e che non è stato cambiato.")));
  cifra_ = Content(new QPushButton, "🔒 " + T("SmimeCifra", "Cifra"));
  cifra_->setObjectName("cifra");
  cifra_->setCheckable(true);
  cifra_->setChecked(bozza_.Cifra);
  cifra_->setToolTip(Q(T("SmimeCifraSuggerimento",
                         "Cifra il messaggio: lo leggono solo i destinatari (serve il certificato di ognuno).")));
  // Listens to clicked, not toggled: ProponiCifratura checks the button from code, which emits no
  // click, so the flag records the user's own choice.
  connect(cifra_, &QPushButton::clicked, this, [this] { cifraToccata_ = true; });
  auto* annulla = OnClick(Content(new QPushButton, T("Annulla", "Annulla")), [this] { close(); });
  annulla->setObjectName("annulla");
  Modelli();
  for (auto* b : {allega, salva, modelli_, firma_, cifra_, annulla, piuTardi_}) piano(b);
  if (newsgroup_) {
    firma_->hide();
    cifra_->hide();
    piuTardi_->hide();
  }
  auto* sinistra = Dock(Children(Stack(Qt::Horizontal, 8), {allega, salva, modelli_, firma_, cifra_}), OLato::Left);
  auto* destra =
      Dock(HAlign(Children(Stack(Qt::Horizontal, 8), {annulla, piuTardi_, invia_}), OAllinea::Fine), OLato::Right);
  auto* barra = Margin(Children(DockPanel(), {sinistra, destra}), 0, 10, 0, 0);

  allegati_ = Margin(WrapPanel(), 0, 6, 0, 0);
  allegati_->setObjectName("allegati");
  auto* contenuto =
      Margin(Children(DockPanel(), {Dock(griglia, OLato::Top), Dock(allegati_, OLato::Top), Dock(barra, OLato::Bottom),
                                    // A row of its own above the buttons: long errors wrap, never clipped.
                                    Dock(Margin(stato_, 0, 8, 0, 0), OLato::Bottom), corpo_}),
             16, 4, 16, 16);
  auto* carta = VelUi::Pannello(S(Q(Genere()).toUpper()), contenuto);
  // The card fills the window: the body takes what the fields leave.
  auto* radice = new ODockLayout(this);
  radice->setContentsMargins(12, 12, 12, 12);
  radice->addWidget(carta);
  // The body is docked last (it fills what is left) but is read before the buttons.
  QWidget::setTabOrder(oggetto_, corpo_);

  MostraAllegati();
  AggiornaTitolo();
  // Centres the window on its owner: with the owner's centre at (1000, 600) and a size of 860 by
  // 680, the corner goes to (570, 260).
  if (proprietario) {
    QRect p = proprietario->window()->frameGeometry();
    move(p.center() - QPoint(width() / 2, height() / 2));
  }
  VelUi::Ricorda(this, "scrittura");

  setAcceptDrops(true);
  // Connected after the initial sender has been selected; earlier, that selection would have run
  // MittenteCambiato and altered the body of a draft just opened.
  connect(mittente_, &QComboBox::currentIndexChanged, this, [this] { MittenteCambiato(); });
  // Keys and file drops reach the window whichever control has them first.
  for (QWidget* w : {static_cast<QWidget*>(a_), static_cast<QWidget*>(cc_), static_cast<QWidget*>(ccn_),
                     static_cast<QWidget*>(oggetto_), static_cast<QWidget*>(corpo_), corpo_->viewport(),
                     static_cast<QWidget*>(mittente_)})
    w->installEventFilter(this);
}

ComposeWindow::~ComposeWindow() {
  for (auto& c : caselle_) c->Fonte.request_stop();
}

QLineEdit* ComposeWindow::Campo(const std::string& testo) {
  auto* e = new QLineEdit(Q(testo));
  FontSize(e, 13.5);
  return e;
}

QLineEdit* ComposeWindow::Indirizzi(const std::string& testo, bool suggerimento) {
  auto* e = Campo(testo);
  if (suggerimento)
    e->setPlaceholderText(Q(T("IndirizziSuggerimento", "mario@esempio.it, Anna Bianchi <anna@esempio.it>")));
  // The box's state lives behind a unique_ptr, so its address stays the same when caselle_ grows.
  // The handlers below keep that raw address.
  auto c = std::make_unique<Casella>();
  c->Box = e;
  c->Modello = new QStringListModel(e);
  c->Completer = new QCompleter(c->Modello, e);
  // The completer is attached by setWidget rather than by the line edit's own setCompleter, which
  // would replace the whole text with the choice and lose the addresses already entered.
  c->Completer->setWidget(e);
  // The list arrives already matched by the look-up. Qt's own filter would compare it with the
  // whole field instead of the last address.
  c->Completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  c->Completer->setMaxVisibleItems(8);
  c->Completer->popup()->setMaximumHeight(260);
  // Each edit restarts the wait: keys at 0, 100 and 150 ms give one look-up, at 270 ms.
  c->Attesa.setSingleShot(true);
  c->Attesa.setInterval(120);
  Casella* cp = c.get();
  connect(&c->Attesa, &QTimer::timeout, this, [this, cp] { Completa(*cp); });
  // textEdited fires for typing but not for setText, so putting a chosen suggestion into the box
  // does not start another look-up.
  connect(e, &QLineEdit::textEdited, this, [cp] { cp->Attesa.start(); });
  connect(c->Completer, qOverload<const QString&>(&QCompleter::activated), this,
          [cp](const QString& scelta) { cp->Box->setText(Q(ConSuggerimento(Testo(cp->Box->text()), Testo(scelta)))); });
  caselle_.push_back(std::move(c));
  return e;
}

// Gives null for a field without completion, such as the subject, and the key handling relies on
// that.
QCompleter* ComposeWindow::Completamento(QLineEdit* casella) const {
  for (const auto& c : caselle_)
    if (c->Box == casella) return c->Completer;
  return nullptr;
}

std::string ComposeWindow::UltimoPezzo(const std::string& testo) {
  size_t i = testo.find_last_of(",;");
  return std::string(
      testo::Trim(i == std::string::npos ? std::string_view(testo) : std::string_view(testo).substr(i + 1)));
}

std::string ComposeWindow::Prima(const std::string& testo) {
  size_t i = testo.find_last_of(",;");
  if (i == std::string::npos) return {};
  return std::string(testo::TrimFine(std::string_view(testo).substr(0, i + 1))) + " ";
}

std::string ComposeWindow::ConSuggerimento(const std::string& testo, const std::string& scelta) {
  return Prima(testo) + scelta + ", ";
}

void ComposeWindow::Completa(Casella& c) {
  // The older look-up is stopped before the new source is made, so its token stays marked and its
  // late answer can be recognised.
  c.Fonte.request_stop();
  c.Fonte = std::stop_source();
  std::string pezzo = UltimoPezzo(Testo(c.Box->text()));
  // A "<" means the address part is being written by hand, so suggestions would get in the way.
  // With nothing to look up, a list left from before is hidden.
  if (pezzo.empty() || pezzo.find('<') != std::string::npos || !m_.Suggerimenti || !Amb().Worker) {
    c.Completer->popup()->hide();
    return;
  }
  auto token = c.Fonte.get_token();
  auto cerca = m_.Suggerimenti;
  ++ricerche_;
  auto t = Amb().Worker->Run(
      VelPriorita::Utente, [cerca, pezzo](std::stop_token tk) { return cerca(pezzo, 8, tk); }, token);
  Casella* cp = &c;
  Dopo(t, [this, cp, token](VelTask<std::vector<std::string>> fine) {
    // Counted down before any early return, so cancelled and failed look-ups leave the count as
    // well.
    --ricerche_;
    // A look-up can finish normally after a newer one has begun. Testing its own token keeps an
    // old list from replacing the new one.
    if (fine.Annullato() || token.stop_requested()) return;
    std::vector<std::string> elenco;
    try {
      elenco = fine.Prendi();
    } catch (const std::exception& e) {
      VelLog::Errore("suggerimenti", e);
      return;
    }
    QStringList l;
    for (const auto& s : elenco) l << Q(s);
    cp->Modello->setStringList(l);
    if (l.isEmpty()) cp->Completer->popup()->hide();
    else cp->Completer->complete();
  });
}

void ComposeWindow::AggiornaTitolo() {
  // The trimmed text just decides whether there is a subject; the title shows it as typed. A
  // subject of blanks falls back to the kind of message.
  std::string o = std::string(testo::Trim(Testo(oggetto_->text())));
  setWindowTitle(Q((o.empty() ? Genere() : Testo(oggetto_->text())) + " · Velmaris"));
}

// The reply test comes first, so a draft marked as both a reply and a forward is named as a reply.
std::string ComposeWindow::Genere() const {
  if (bozza_.Risposta) return T("GenereRisposta", "Risposta");
  if (bozza_.Inoltro) return T("GenereInoltro", "Inoltro");
  return T("NuovoMessaggio", "Nuovo messaggio");
}

void ComposeWindow::Stato(const std::string& testo) {
  stato_->setText(Q(testo));
  stato_->setVisible(!testo.empty());
}

// The separator keeps field borders visible: "ab" and "" differ from "a" and "b". Attachments
// enter by number, while the sender and the signing and encryption buttons are not part of it.
std::string ComposeWindow::Impronta() const {
  const std::string sep = "\x01";
  return Testo(a_->text()) + sep + Testo(cc_->text()) + sep + Testo(ccn_->text()) + sep + Testo(oggetto_->text()) +
         sep + Testo(corpo_->toPlainText()) + sep +
         std::to_string(bozza_.FileAllegati ? bozza_.FileAllegati->size() : 0) + sep +
         std::to_string(bozza_.AllegatiDaMessaggio ? bozza_.AllegatiDaMessaggio->size() : 0);
}

// Has to run before bozza_ is handed to any job, since typing changes the widgets and not the
// draft.
void ComposeWindow::Raccogli() {
  int i = mittente_->currentIndex();
  bozza_.AccountId = i >= 0 && size_t(i) < account_.size() ? account_[size_t(i)].Id.value_or("") : std::string();
  if (newsgroup_) {
    std::string g = Testo(a_->text());
    // Group names are stored without spaces: "it.uno, it.due" becomes "it.uno,it.due". The
    // recipient field is emptied here and the group field in the other branch, so a draft keeps
    // one kind of destination.
    std::erase(g, ' ');
    bozza_.A = std::string();
    bozza_.Newsgroups = g;
  } else {
    bozza_.A = Testo(a_->text());
    bozza_.Newsgroups = std::string();
  }
  bozza_.Cc = Testo(cc_->text());
  bozza_.Ccn = Testo(ccn_->text());
  bozza_.Oggetto = Testo(oggetto_->text());
  bozza_.Testo = Testo(corpo_->toPlainText());
  bozza_.Firma = firma_->isChecked();
  bozza_.Cifra = cifra_->isChecked();
}

void ComposeWindow::MittenteCambiato() {
  int i = mittente_->currentIndex();
  if (i < 0 || size_t(i) >= account_.size()) return;
  std::string nuovo = account_[size_t(i)].Id.value_or("");
  // Takes the body as it is now, so edits made by the user go through the change. firmaDi_ moves
  // on afterwards, because this call needs the old account as well as the new.
  if (m_.CambiaFirma) corpo_->setPlainText(Q(m_.CambiaFirma(Testo(corpo_->toPlainText()), firmaDi_, nuovo)));
  firmaDi_ = nuovo;
}

// First stage of a send: it locks the window, checks the draft on the worker, asks about a
// forgotten attachment if needed and then goes on to Spedisci. Every way out that does not send
// must undo the lock.
void ComposeWindow::Invia(bool programmato, std::optional<ODataOra> quando) {
  if (!invia_->isEnabled()) return;
  // Disabled before anything is queued: a second Ctrl+Enter finds it so.
  invia_->setEnabled(false);
  // From here closeEvent refuses to close, until Esito or `riprendi` clears the flag.
  inInvio_ = true;
  Raccogli();
  if (!Amb().Worker) {
    inInvio_ = false;
    invia_->setEnabled(true);
    return;
  }
  // The job gets its own copies, because the window's draft can change while the checks run.
  auto m = m_;
  VelBozza b = bozza_;
  // The checks read the disk (attachments, keys): they run on the job queue.
  auto verifica = Amb().Worker->Run(
      VelPriorita::Utente, [m, b]() -> std::pair<std::optional<std::string>, std::optional<std::string>> {
        // The first text is a problem that blocks the send; the second is the word hinting at an
        // attachment, which the user may overrule. The second check is skipped when the first
        // finds something.
        std::optional<std::string> problema = m.Controlla ? m.Controlla(b) : std::nullopt;
        if (problema) return {problema, std::nullopt};
        return {std::nullopt, m.AllegatoDimenticato ? m.AllegatoDimenticato(b) : std::nullopt};
      });
  auto riprendi = [this] {
    inInvio_ = false;
    invia_->setEnabled(true);
  };
  Dopo(verifica, [this, riprendi, programmato,
                  quando](VelTask<std::pair<std::optional<std::string>, std::optional<std::string>>> fine) {
    std::pair<std::optional<std::string>, std::optional<std::string>> r;
    try {
      r = fine.Prendi();
    } catch (...) {
      riprendi();
      Stato(Messaggio(fine.Errore()));
      return;
    }
    if (r.first) {
      riprendi();
      Stato(*r.first);
      return;
    }
    // The lock is kept on purpose here: the send follows directly, and Esito releases it.
    if (!r.second) return Spedisci(programmato, quando);
    auto scelta = VelConferma::Scegli(
        this, T("AllegatoDimenticatoTitolo", "Hai dimenticato l'allegato?"),
        formato::Componi(OTranslate::Cultura(),
                         T("AllegatoDimenticato", "Nel testo c'è «{0}», ma il messaggio non ha allegati."),
                         {*r.second}),
        {T("Allega", "Allega") + "…", T("InviaLoStesso", "Invia lo stesso"), T("Annulla", "Annulla")});
    Dopo(scelta, [this, riprendi, programmato, quando](VelTask<int> s) {
      // Answers count from 0 in the order of the buttons: 0 attaches, 1 sends anyway. The -1
      // stands for a question that failed and, like cancel, just unlocks the window.
      int k = -1;
      try {
        k = s.Prendi();
      } catch (...) {
      }
      if (k == 1) return Spedisci(programmato, quando);
      riprendi();
      // Attaching does not resume the send; the user presses the button again, and the checks then
      // see the new file.
      if (k == 0) Allega();
    });
  });
}

void ComposeWindow::Spedisci(bool programmato, std::optional<ODataOra> quando) {
  Stato(T("InvioInCorso", "Invio in corso…"));
  // The engine takes the draft by non-const reference, so the record carries its own copy, kept
  // alive by the job that runs it.
  auto lavoro = std::make_shared<InvioBozza>(InvioBozza{m_, bozza_, programmato, quando});
  auto t = Amb().Worker->Run(VelPriorita::Utente, [lavoro](std::stop_token tk) { return lavoro->Esegui(tk); });
  Dopo(t, [this](VelTask<RisultatoInvio> fine) {
    RisultatoInvio r;
    try {
      r = fine.Prendi();
    } catch (...) {
      // An error that escaped InvioBozza::Esegui gets the same code 2, so Esito has one path for
      // failures.
      r = {2, Messaggio(fine.Errore()), {}, {}};
    }
    Esito(r);
  });
}

void ComposeWindow::Esito(const RisultatoInvio& r) {
  // Cleared before anything else, since closeEvent would otherwise refuse the close() calls below.
  // In the same way inviato_ is set before closing, so that no question about an unsent message
  // appears.
  inInvio_ = false;
  switch (r.Esito) {
    case 3:
      inviato_ = true;
      if (Amb().InvioProgrammato) Amb().InvioProgrammato(r);
      close();
      return;
    case 1: {
      inviato_ = true;
      // The notice is shown over the owner. If there is none, or it has been destroyed, the window
      // closes without it.
      if (!proprietario_) {
        close();
        return;
      }
      // Hidden rather than closed: closing would free the window, and the notice's callback still
      // needs it.
      hide();
      auto avviso = VelConferma::Mostra(proprietario_, T("InUscitaTitolo", "Posta in uscita"), r.Messaggio);
      Dopo(avviso, [this](VelTask<bool> f) {
        (void)f.Fallito();
        close();
      });
      return;
    }
    case 0:
      inviato_ = true;
      close();
      return;
    default:
      // Any other outcome keeps the text in the window, shows the reason and allows another try.
      Stato(r.Messaggio);
      invia_->setEnabled(true);
      return;
  }
}

// Saves a copy of the draft on the worker. The task gives true when it was stored and false on
// failure or when saving is not available, and ConfermaChiusura closes the window on that answer.
VelTask<bool> ComposeWindow::SalvaBozza() {
  auto promessa = std::make_shared<VelPromessa<bool>>();
  auto task = promessa->Task();
  Raccogli();
  if (!Amb().Worker || !m_.SalvaBozza) {
    promessa->Valore(false);
    return task;
  }
  auto salva = m_.SalvaBozza;
  // Shared between the job and the callback, because the engine writes the draft's number into
  // this copy and the callback reads it back.
  auto copia = std::make_shared<VelBozza>(bozza_);
  auto t = Amb().Worker->Run(VelPriorita::Utente, [salva, copia](std::stop_token tk) { return salva(*copia, tk); });
  // The window may be gone when the save ends. The guarded pointer tells, and the promise is still
  // fulfilled so that a waiting caller gets an answer.
  QPointer<ComposeWindow> io(this);
  t.Poi(VelPostaUi::Dispatcher(), [io, copia, promessa](VelTask<std::optional<std::string>> fine) {
    std::optional<std::string> problema;
    try {
      problema = fine.Prendi();
    } catch (...) {
      problema = Messaggio(fine.Errore());
    }
    if (!io) {
      promessa->Valore(!problema);
      return;
    }
    // On failure the fingerprint stays as it was, so closing the window still asks about the
    // unsaved text.
    if (problema) {
      io->Stato(*problema);
      promessa->Valore(false);
      return;
    }
    // The engine numbers a draft the first time it stores it.
    io->bozza_.BozzaId = copia->BozzaId;
    io->Stato(formato::Componi(OTranslate::Cultura(), T("BozzaSalvata", "Bozza salvata alle {0:HH:mm}."),
                               {ODataOra::Adesso()}));
    io->impronta_ = io->Impronta();
    promessa->Valore(true);
  });
  return task;
}

void ComposeWindow::ProponiCifratura() {
  // A proposal made at most on the user's behalf: it stops once the user has clicked the button,
  // and it turns encryption on but never off.
  if (cifraToccata_ || cifra_->isChecked() || !Amb().Worker || !m_.PuoCifrare) return;
  Raccogli();
  // The trial draft carries just the recipients, which spares copying the body and the
  // attachments.
  VelBozza prova;
  prova.A = bozza_.A;
  prova.Cc = bozza_.Cc;
  prova.Ccn = bozza_.Ccn;
  auto puo = m_.PuoCifrare;
  auto t = Amb().Worker->Run(VelPriorita::Utente, [puo, prova] {
    // No recipients means no proposal, and the engine is not asked.
    if (testo::Trim(prova.A.value_or("") + prova.Cc.value_or("") + prova.Ccn.value_or("")).empty()) return false;
    return puo(prova);
  });
  Dopo(t, [this](VelTask<bool> fine) {
    bool si = false;
    try {
      si = fine.Prendi();
    } catch (const std::exception& e) {
      VelLog::Errore("proposta di cifratura", e);
    }
    // The user may have clicked the button while the check ran, so the flag is tested a second
    // time.
    if (si && !cifraToccata_) cifra_->setChecked(true);
  });
}

void ComposeWindow::ConfermaChiusura() {
  // Another attempt to close while the question is open must not put up a second one.
  if (domanda_) return;
  domanda_ = true;
  auto scelta = VelConferma::Scegli(
      this, T("ChiudiSenzaInviareTitolo", "Messaggio non inviato"),
      T("SalvaBozzaDomanda", "Il messaggio non è stato inviato. Vuoi salvarlo nelle Bozze per finirlo dopo?"),
      {T("SalvaBozza", "Salva bozza"), T("NonSalvare", "Non salvare"), T("Annulla", "Annulla")});
  Dopo(scelta, [this](VelTask<int> s) {
    domanda_ = false;
    int k = -1;
    try {
      k = s.Prendi();
    } catch (...) {
    }
    // Answer 1 discards and closes, 0 saves first, and anything else, including a failed question,
    // leaves the window open.
    if (k == 1) {
      chiusuraConfermata_ = true;
      close();
    } else if (k == 0) {
      Dopo(SalvaBozza(), [this](VelTask<bool> ok) {
        bool salvata = false;
        try {
          salvata = ok.Prendi();
        } catch (...) {
        }
        // SalvaBozza has already put the reason in the status note, so the window simply stays.
        if (!salvata) return;
        chiusuraConfermata_ = true;
        close();
      });
    }
  });
}

void ComposeWindow::closeEvent(QCloseEvent* e) {
  if (inInvio_) {
    // An outcome must find the window: an error keeps the draft here.
    e->ignore();
    Stato(T("InvioInCorso", "Invio in corso…"));
    return;
  }
  // Closes without asking when the message has gone, the user has confirmed, or the fields match
  // the last fingerprint. Typing something and deleting it again therefore raises no question.
  if (inviato_ || chiusuraConfermata_ || Impronta() == impronta_) {
    for (auto& c : caselle_) c->Fonte.request_stop();
    e->accept();
    return;
  }
  // The answer arrives later, so this close is refused now. ConfermaChiusura calls close() again
  // with chiusuraConfermata_ set, and that second pass is accepted.
  e->ignore();
  ConfermaChiusura();
}

void ComposeWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Focus is placed on the first showing; a later one must not move the cursor away from where the
  // user was writing.
  if (mostrata_) return;
  mostrata_ = true;
  // With a recipient already there, as in a reply, writing starts at the top of the body;
  // otherwise the address comes first.
  if (!a_->text().isEmpty()) {
    corpo_->setFocus();
    QTextCursor c = corpo_->textCursor();
    c.movePosition(QTextCursor::Start);
    corpo_->setTextCursor(c);
  } else {
    a_->setFocus();
  }
}

bool ComposeWindow::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
    // The cast also holds for DragEnter, because QDragEnterEvent derives from QDragMoveEvent. Left
    // to themselves, the text fields could take a dropped file as text.
    auto* d = static_cast<QDragMoveEvent*>(e);
    if (d->mimeData() && d->mimeData()->hasUrls()) {
      d->setDropAction(Qt::CopyAction);
      d->accept();
      return true;
    }
  } else if (e->type() == QEvent::Drop) {
    auto* d = static_cast<QDropEvent*>(e);
    if (d->mimeData() && d->mimeData()->hasUrls()) {
      dropEvent(d);
      return true;
    }
  } else if (e->type() == QEvent::FocusOut && (o == a_ || o == cc_ || o == ccn_) && !newsgroup_) {
    // Leaving an address box is the moment when the recipients are likely complete. The event is
    // not consumed, so the field still handles its loss of focus.
    ProponiCifratura();
  } else if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    auto* casella = qobject_cast<QLineEdit*>(o);
    QCompleter* c = casella ? Completamento(casella) : nullptr;
    // While the suggestion list is open, the close key is left to it, so one press dismisses the
    // list and not the window.
    bool tendina = c && c->popup()->isVisible();
    if (VelTasti::Premuto(VelTasti::Invia, *k)) {
      Invia();
      return true;
    }
    if (VelTasti::Premuto(VelTasti::SalvaBozza, *k)) {
      SalvaBozza();
      return true;
    }
    if (!tendina && VelTasti::Premuto(VelTasti::Chiudi, *k)) {
      close();
      return true;
    }
  }
  return QWidget::eventFilter(o, e);
}

}  // namespace vel::ui
