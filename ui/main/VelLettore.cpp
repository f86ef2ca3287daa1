/*
 * Shows one message in the reading pane: subject, details, banners, attachments and a body as HTML
 * or text. Mostra first invalidates what still runs for the previous message, installs the new
 * read-only view through Imposta, fills the header and ends in Aggiorna, which picks the body.
 * Long texts and remote images are prepared on job queues; their results return through the UI
 * dispatcher and are dropped when the pane, the token or the generation has moved on. vista_
 * serves the UI thread, condivisa_ the image callback on other threads.
 */
#include "ui/main/VelLettore.h"

#include <malloc.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/records/VelSettings.h"
#include "engine/messaggi/VelCautele.h"
#include "engine/messaggi/VelLink.h"
#include "engine/messaggi/VelRemoteVietate.h"
#include "platform/VelApri.h"
#include "render/view/OHtmlView.h"
#include "render/view/OMisuratoreQt.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/OTestoMostrabile.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTasti.h"
#include "ui/kit/VelTheme.h"
#include "ui/main/TestoLungo.h"

namespace vel::ui {

using namespace OAva;

namespace {

QPushButton* Piccolo(std::string_view testo) {
  auto* b = FontSize(Content(new QPushButton, testo), 12);
  b->setStyleSheet("padding: 3px 10px;");
  return b;
}

const QColor kAmbra{0xF5, 0xA5, 0x24};

QColor Opaco(QColor c, double alfa) {
  c.setAlphaF(float(alfa));
  return c;
}

// A hidden banner: a rounded, bordered box around a wrapping text.
OBordo* Fascia(QLabel*& testo) {
  // The label is handed back through `testo` so that the caller can fill it later. Its format is
  // fixed to plain text because banner texts can carry words from the message, which Qt would
  // otherwise examine for markup.
  auto* b = Margin(new OBordo, 0, 10, 0, 0);
  b->ImpostaImbottitura({10, 6, 10, 6});
  b->ImpostaRaggio(4);
  b->ImpostaSpessore(1);
  testo = Resource(Wrap(FontSize(TextBlock(), 12.5)), OProprieta::Primo, "VelTesto");
  testo->setTextFormat(Qt::PlainText);
  b->ImpostaFiglio(testo);
  b->hide();
  return b;
}

// `sfondo` and `bordo` are alphas from 0 to 1 applied to the same colour: 0.14 and 0.7 give a
// faint fill inside a strong border.
void Colora(OBordo* b, const QColor& c, double sfondo, double bordo) {
  b->ImpostaSfondo(Opaco(c, sfondo));
  b->ImpostaBordo(Opaco(c, bordo));
}

// Copy (when something is selected) and select all.
std::unique_ptr<QMenu> MenuCopia(QWidget* padre, bool selezione, std::function<void()> copia,
                                 std::function<void()> tutto) {
  auto m = std::make_unique<QMenu>(padre);
  auto* c = m->addAction(Q(T("Copia", "Copia")));
  c->setShortcut(QKeySequence(int(VelTasti::Copia.Tasto) | int(VelTasti::Copia.Modificatori)));
  c->setEnabled(selezione);
  QObject::connect(c, &QAction::triggered, padre, std::move(copia));
  auto* t = m->addAction(Q(T("SelezionaTutto", "Seleziona tutto")));
  t->setShortcut(QKeySequence(int(VelTasti::SelezionaTutto.Tasto) | int(VelTasti::SelezionaTutto.Modificatori)));
  QObject::connect(t, &QAction::triggered, padre, std::move(tutto));
  return m;
}

// The attachment chips scroll inside a band no taller than a part of the pane: however many
// there are, the body keeps its room and every chip can be scrolled to.
class AreaAllegati : public QScrollArea {
 public:
  explicit AreaAllegati(const QWidget* pannello) : pannello_(pannello) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(
        "QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
  }
  bool hasHeightForWidth() const override { return true; }
  // Chips wrap, so the height needed depends on the width offered; the answer is that height or
  // Massimo, whichever is smaller. Past the limit the band scrolls.
  int heightForWidth(int w) const override {
    const QWidget* c = widget();
    if (!c) return 0;
    return std::min(c->hasHeightForWidth() ? c->heightForWidth(w) : c->sizeHint().height(), Massimo());
  }
  QSize sizeHint() const override {
    const QSize s = widget() ? widget()->sizeHint() : QSize(0, 0);
    return {s.width(), std::min(s.height(), Massimo())};
  }
  // A zero minimum lets the layout shrink the band below its hint when the pane is short.
  QSize minimumSizeHint() const override { return {0, 0}; }
  // The chips live in the viewport: their changes reach the layout that sizes the band only here.
  bool eventFilter(QObject* o, QEvent* e) override {
    // QScrollArea::setWidget already makes the area an event filter of its widget, so no separate
    // installation is needed.
    if (o == widget() && e->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(o, e);
  }

 private:
  // The limit is a share of the pane's current height, but never less than kMinimoAllegati, which
  // wins on a low pane.
  int Massimo() const {
    return std::max(VelLettore::kMinimoAllegati, int(pannello_->height() * VelLettore::kQuotaAllegati));
  }
  const QWidget* pannello_;
};

std::string Unisci(const std::vector<std::string>& v, std::string_view sep) {
  std::string s;
  // The separator depends on what has been gathered so far, so empty texts at the start leave none
  // behind: "" and "b" give "b".
  for (const auto& x : v) s += (s.empty() ? "" : std::string(sep)) + x;
  return s;
}
}  // namespace

VelLettore::VelLettore(VelWorker& coda, QWidget* parent) : QWidget(parent), coda_(coda) {
  oggetto_ = Resource(
      Wrap(FontWeight(FontSize(TextBlock(T("SelezionaMessaggio", "Seleziona un messaggio per leggerlo.")), 18), 600)),
      OProprieta::Primo, "VelTesto");
  oggetto_->setObjectName("oggetto");
  // The subject is the sender's text: plain format keeps any tags in it visible as characters. The
  // details and the plain body get the same treatment.
  oggetto_->setTextFormat(Qt::PlainText);
  dettagli_ = Resource(Margin(Wrap(FontSize(TextBlock(), 12.5)), 0, 8, 0, 0), OProprieta::Primo, "VelTestoTenue");
  dettagli_->setObjectName("dettagli");
  dettagli_->setTextFormat(Qt::PlainText);
  dettagli_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* stampa = Piccolo("🖨  " + T("StampaPdf", "Stampa / PDF"));
  stampa->setObjectName("stampaPdf");
  menuStampa_ = new QMenu(this);
  menuStampa_->setObjectName("menuStampa");
  connect(menuStampa_->addAction(Q(T("Stampa", "Stampa…"))), &QAction::triggered, this, [this] { Stampa(); });
  connect(menuStampa_->addAction(Q(T("ApriComePdf", "Apri come PDF…"))), &QAction::triggered, this,
          [this] { ApriPdf(); });
  connect(menuStampa_->addAction(Q(T("SalvaComePdf", "Salva come PDF…"))), &QAction::triggered, this,
          [this] { SalvaPdf(); });
  connect(menuStampa_->addAction(Q(T("SalvaComeEml", "Salva come .eml…"))), &QAction::triggered, this,
          [this] { SalvaEml(); });
  std::vector<QWidget*> azioni;
  const std::pair<Azione, std::pair<const char*, std::string>> voci[] = {
      {Azione::Rispondi, {"rispondi", T("Rispondi", "Rispondi")}},
      {Azione::RispondiTutti, {"rispondiTutti", T("RispondiTutti", "Rispondi a tutti")}},
      {Azione::Inoltra, {"inoltra", T("Inoltra", "Inoltra")}}};
  for (const auto& [azione, testo] : voci) {
    auto* b = Piccolo(testo.second);
    b->setObjectName(testo.first);
    connect(b, &QPushButton::clicked, this, [this, a = azione] {
      // Tested at the click, since Scrivi is set from outside after construction and the message
      // changes under the same buttons.
      if (Scrivi && vista_ && vista_->Id > 0) Scrivi(a, vista_->Id);
    });
    azioni.push_back(b);
  }
  azioni.push_back(MettiInAgenda());
  auto* pila = Stack(Qt::Horizontal, 6);
  AggiungiAltreAzioni(pila, azioni, stampa);
  barraAzioni_ = Margin(pila, 0, 10, 0, 0);
  barraAzioni_->setObjectName("barraAzioni");
  barraAzioni_->hide();
  fasciaMittente_ = Fascia(testoMittente_);
  fasciaMittente_->setObjectName("fasciaMittente");
  fasciaSicurezza_ = Fascia(testoSicurezza_);
  fasciaSicurezza_->setObjectName("fasciaSicurezza");
  ospiteInvito_ = Margin(Stack(Qt::Vertical, 0), 0, 10, 0, 0);
  ospiteInvito_->setObjectName("ospiteInvito");
  ospiteInvito_->hide();
  pannelloAllegati_ = WrapPanel();
  pannelloAllegati_->setObjectName("allegati");
  areaAllegati_ = Margin(new AreaAllegati(this), 0, 8, 0, 0);
  areaAllegati_->setObjectName("areaAllegati");
  areaAllegati_->setWidget(pannelloAllegati_);
  areaAllegati_->hide();

  pulsanteHtml_ = OnClick(Piccolo("HTML"), [this] { Modo(true); });
  pulsanteTesto_ = OnClick(Piccolo(T("ModoTesto", "Testo")), [this] { Modo(false); });
  notaImmagini_ = Resource(Margin(Wrap(FontSize(TextBlock(), 12)), 10, 0, 0, 0), OProprieta::Primo, "VelTestoTenue");
  notaImmagini_->setObjectName("notaImmagini");
  notaImmagini_->setTextFormat(Qt::PlainText);
  VAlign(notaImmagini_, OAllinea::Centro);
  pulsanteImmagini_ = OnClick(Piccolo(T("MostraImmagini", "Mostra immagini")), [this] { MostraRemote(); });
  pulsanteImmagini_->setObjectName("mostraImmagini");
  pulsanteImmagini_->hide();
  pulsanteFiducia_ = OnClick(Piccolo(T("SempreDaMittente", "Sempre da questo mittente")), [this] { CambiaFiducia(); });
  pulsanteFiducia_->setObjectName("fiducia");
  pulsanteFiducia_->hide();
  barraCorpo_ = Margin(Children(Stack(Qt::Horizontal, 6),
                                {pulsanteHtml_, pulsanteTesto_, notaImmagini_, pulsanteImmagini_, pulsanteFiducia_}),
                       0, 10, 0, 0);
  barraCorpo_->setObjectName("barraCorpo");
  barraCorpo_->hide();
  auto* testa = Margin(Children(Stack(Qt::Vertical, 0), {oggetto_, HAlign(barraAzioni_, OAllinea::Inizio), dettagli_,
                                                         fasciaMittente_, fasciaSicurezza_, ospiteInvito_,
                                                         areaAllegati_, HAlign(barraCorpo_, OAllinea::Inizio)}),
                       18, 6, 18, 0);

  vistaHtml_ = new OHtmlView(*impaginazione_, this);
  vistaHtml_->hide();
  // Remote images start blocked; only MostraRemote lifts this, and Mostra puts it back for the
  // next message.
  vistaHtml_->SetRemotePermesse(false);
  // Called on the job queue's threads too: it reads the view under its lock, from memory only.
  vistaHtml_->SetCaricaImmagine([c = condivisa_](const std::string& sorgente) -> std::optional<std::vector<uint8_t>> {
    std::shared_ptr<const VelMessaggioVista> v;
    {
      std::lock_guard lk(c->Blocco);
      v = c->Vista;
    }
    if (!v) return std::nullopt;
    if (const auto* b = v->Immagine(sorgente)) return *b;
    return std::nullopt;
  });
  vistaHtml_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(vistaHtml_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { Menu()->exec(vistaHtml_->mapToGlobal(p)); });
  pronta_ = vistaHtml_->Pronta.Iscrivi([this] { Pronta(); });
  link_ = vistaHtml_->LinkCliccato.Iscrivi([this](const std::string& href, const std::string& testo) {
    // Raised by the view's mouse handling: act once it has returned.
    QMetaObject::invokeMethod(
        this,
        [w = QPointer<VelLettore>(this), href, testo] {
          if (w) w->ApriLink(href, testo);
        },
        Qt::QueuedConnection);
  });
  testoSemplice_ = Resource(Wrap(FontSize(TextBlock(), 13.5)), OProprieta::Primo, "VelTesto");
  testoSemplice_->setObjectName("testoSemplice");
  testoSemplice_->setTextFormat(Qt::PlainText);
  testoSemplice_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  testoSemplice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  testoSemplice_->setContentsMargins(18, 10, 18, 18);
  // While not on show, the body widgets are hidden children of the pane. Aggiorna moves the chosen
  // one into the scroll area and Stacca brings it back, so they last as long as the pane.
  testoSemplice_->setParent(this);
  testoSemplice_->hide();
  testoLungo_ = Resource(FontSize(new TestoLungo(this), 13.5), OProprieta::Primo, "VelTesto");
  testoLungo_->setObjectName("testoLungo");
  testoLungo_->Margini({18, 10, 18, 18});
  testoLungo_->hide();
  testoLungo_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(testoLungo_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    auto* t = testoLungo_;
    auto m = MenuCopia(
        this, t->textCursor().hasSelection(), [t] { t->copy(); }, [t] { t->selectAll(); });
    m->setObjectName("menuTesto");
    m->exec(t->viewport()->mapToGlobal(p));
  });
  pannelloAnteprime_ = WrapPanel();
  pannelloAnteprime_->setObjectName("anteprime");
  pannelloAnteprime_->setContentsMargins(18, 4, 18, 18);
  pannelloAnteprime_->setParent(this);
  pannelloAnteprime_->hide();
  scorrimento_ = new QScrollArea;
  scorrimento_->setWidgetResizable(true);
  scorrimento_->setFrameShape(QFrame::NoFrame);
  scorrimento_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scorrimento_->setStyleSheet(
      "QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
  Margin(scorrimento_, 0, 10, 0, 0);
  auto* l = new ODockLayout(this);
  l->addWidget(Dock(testa, OLato::Top));
  l->addWidget(scorrimento_);
  // The long text scrolls inside its own view, which therefore takes the height of the visible
  // area instead of the height of its text.
  testoLungo_->Segui(scorrimento_->viewport());
  // These are defaults: the openers are members that can be replaced after construction, and
  // ApriLink copes with an empty ApriUrl.
  ApriCartella = [](const std::string& c) { return VelApri::Cartella(c); };
  ApriFile = [](const std::string& f) { return VelApri::File(f); };
  ApriUrl = [](const std::string& u) { return VelApri::Url(u); };
}

VelLettore::~VelLettore() {
  // The stops are requests and do not wait. The text and image jobs hold copies of what they use,
  // and their continuations find the QPointer empty once the pane is gone.
  if (annullaImmagini_) annullaImmagini_->request_stop();
  annullaAzioni_.request_stop();
  if (annullaTesto_) annullaTesto_->request_stop();
  // The view goes before the threads it lays out on, and they end here, while the
  // application's fonts are still there.
  arrestoCaratteri_.request_stop();
  delete vistaHtml_;
  vistaHtml_ = nullptr;
  impaginazione_->Dispose();
}

namespace {

// The fonts' warm-up from step `da` on this thread; a layout queued meanwhile goes first and
// the rest is queued behind it.
void PreparaDa(VelWorker& coda, std::stop_token arresto, size_t da) {
  for (size_t passo = da; passo < OMisuratoreQt::kPassiPreparazione; ++passo) {
    if (arresto.stop_requested()) return;
    // A job does at least one step before it gives way, so the warm-up advances however busy the
    // queue is. If work is waiting before step 2 of a run from 0, steps 0 and 1 are done and a new
    // background job starts at 2.
    if (passo > da && coda.InCoda() > 0) {
      coda.Run(
          VelPriorita::Sfondo, [&coda, passo](std::stop_token t) { PreparaDa(coda, t, passo); }, arresto,
          "caratteri del lettore");
      return;
    }
    OMisuratoreQt::Prepara(passo);
  }
}

}  // namespace

void VelLettore::PreparaCaratteri() {
  // The action row's first showing polishes its buttons and opens their fonts (the emoji's
  // among them): done once the event loop runs, rather than by the first message shown.
  QTimer::singleShot(0, this, [this] {
    barraAzioni_->ensurePolished();
    (void)barraAzioni_->sizeHint();
  });
  auto& coda = *impaginazione_;
  const int n = coda.Lavoratori();
  // Shared by the jobs, which go on after this method has returned.
  auto avviati = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < n; ++i)
    coda.Run(
        VelPriorita::Sfondo,
        [&coda, n, avviati](std::stop_token arresto) {
          // Each waits briefly for the others to start, so that every thread warms its own.
          avviati->fetch_add(1);
          // The wait is capped at 100 ms: if a thread is busy with other work, its job starts late
          // or elsewhere, and the count might not reach `n` while the others wait.
          const auto fine = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
          while (avviati->load() < n && std::chrono::steady_clock::now() < fine && !arresto.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          PreparaDa(coda, arresto, 0);
        },
        arrestoCaratteri_.get_token(), "caratteri del lettore");
}

// `impostazioni` is kept as a plain pointer, so it has to stay valid while the pane uses it. Null
// is allowed: then no sender counts as trusted and CambiaFiducia does nothing.
void VelLettore::Collega(Parti parti, VelSettings* impostazioni) {
  parti_ = std::move(parti);
  impostazioni_ = impostazioni;
}

std::shared_ptr<const VelMessaggioVista> VelLettore::Corrente() const { return vista_; }

// The one place where these methods change the message. It also runs when downloaded images
// replace a view by its fuller copy, so leaving a heavy view that way gives memory back as well.
void VelLettore::Imposta(std::shared_ptr<const VelMessaggioVista> v) {
  // glibc keeps what a heavy message freed: once the reader leaves one, hand it back to the
  // system, off the UI thread, after the loop has run the deletions of its widgets.
  const bool pesante = vista_ && vista_ != v &&
                       (vista_->Allegati.size() >= 1000 ||
                        vista_->Testo.size() + (vista_->Html ? vista_->Html->size() : 0) >= (8 << 20));
  {
    // Both pointers change together under the lock, because the image callback may read condivisa_
    // from another thread at this moment. vista_ itself is read without the lock, on the UI thread
    // only.
    std::lock_guard lk(condivisa_->Blocco);
    condivisa_->Vista = v;
    vista_ = std::move(v);
  }
  if (pesante)
    QTimer::singleShot(0, this, [this] {
      impaginazione_->Run(
          VelPriorita::Sfondo, [](std::stop_token) { malloc_trim(0); }, {}, "memoria resa");
    });
}

void VelLettore::resizeEvent(QResizeEvent* e) {
  // The attachment band's height follows the pane's, past what its layout remembers.
  areaAllegati_->updateGeometry();
  QWidget::resizeEvent(e);
}

void VelLettore::Stacca() {
  // takeWidget hands the container over to this method. The body widgets must return to the pane
  // before it is deleted, since a QWidget deletes its children; the test below spares a body
  // widget that was itself the content.
  if (auto* w = scorrimento_->takeWidget()) {
    for (QWidget* figlio : {static_cast<QWidget*>(vistaHtml_), static_cast<QWidget*>(testoSemplice_),
                            static_cast<QWidget*>(testoLungo_), pannelloAnteprime_}) {
      figlio->setParent(this);
      figlio->hide();
    }
    if (w != vistaHtml_ && w != testoSemplice_ && w != testoLungo_) delete w;
  }
  contenuto_ = nullptr;
}

QString VelLettore::Titolo() const { return OTestoMostrabile::Intero(oggetto_); }

QString VelLettore::TestoDettagli() const { return OTestoMostrabile::Intero(dettagli_); }

// A message without HTML shows its text whatever ModoHtml says, and the preference is left
// untouched for the next message.
bool VelLettore::CorpoHtml() const { return vista_ && vista_->Html && ModoHtml; }

// Wraps the text in the Unicode first-strong isolate and its closing mark, so that a right-to-left
// name keeps its own order without rearranging the label or the punctuation around it.
std::string VelLettore::Isolato(const std::string& testo) { return "\u2068" + testo + "\u2069"; }

std::string VelLettore::Dettagli(const VelMessaggioVista& v) {
  std::string s = T("ColDa", "Da") + ": " + Isolato(v.Da);
  if (!v.A.empty()) s += "\n" + T("ColA", "A") + ": " + Isolato(v.A);
  if (!v.Cc.empty()) s += "\n" + T("ColCc", "Cc") + ": " + Isolato(v.Cc);
  // A default-valued date is left out just like a missing one.
  if (v.Data && *v.Data != ODataOra{})
    s += "\n" + T("ColData", "Data") + ": " + formato::Data(OTranslate::Cultura(), *v.Data, "D") + ", " +
         formato::Data(OTranslate::Cultura(), *v.Data, "t");
  return s;
}

void VelLettore::Direzione(QLabel* l) {
  // The subject in its own direction, placed where the pane's layout puts text.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const bool proprio = l->text().isRightToLeft();
  l->setLayoutDirection(proprio ? Qt::RightToLeft : Qt::LeftToRight);
  // Without AlignAbsolute Qt mirrors left and right in a right-to-left label. An Arabic subject in
  // a left-to-right pane thus reads right to left but still stands at the left edge.
  l->setAlignment(Qt::AlignAbsolute | Qt::AlignTop | (rtl ? Qt::AlignRight : Qt::AlignLeft));
}

// The stop and the new generation come first, so that a result already on its way for the previous
// message fails its test instead of landing in this one.
void VelLettore::Mostra(Messaggio m) {
  if (annullaImmagini_) annullaImmagini_->request_stop();
  annullaImmagini_.reset();
  ++generazione_;
  LiberaTesto();
  auto v = std::make_shared<const VelMessaggioVista>(std::move(m));
  // Has to precede SetHtml: layout may ask for images from another thread as soon as the HTML is
  // set, and the callback looks in the view installed here.
  Imposta(v);
  OTestoMostrabile::Mostra(oggetto_, v->Oggetto, kMassimoOggetto, kRigheOggetto);
  Direzione(oggetto_);
  OTestoMostrabile::Mostra(dettagli_, Dettagli(*v), kMassimoDettaglio, kRigheDettagli);
  MostraAllegati();
  MostraAnteprime();
  MostraSicurezza(v->Sicurezza);
  MostraAvvisiMittente(v->AvvisiMittente);
  MostraInvito(*v);
  // Without a positive Id the whole action row is hidden; the three writing buttons also need a
  // Scrivi handler.
  barraAzioni_->setVisible(v->Id > 0);
  for (const char* n : {"rispondi", "rispondiTutti", "inoltra"})
    if (auto* b = barraAzioni_->findChild<QPushButton*>(n)) b->setVisible(bool(Scrivi));
  AggiornaAltreAzioni(*v);
  pulsanteHtml_->show();
  pulsanteTesto_->show();
  barraCorpo_->setVisible(v->Html.has_value());
  // Permission is withdrawn before the new HTML goes in, so that consent given for one message
  // does not carry over to the next. controlloFiducia_ arms a single check of the sender's trust,
  // made by Pronta when the view is ready.
  vistaHtml_->SetRemotePermesse(false);
  notaAttiva_ = false;
  controlloFiducia_ = v->Html.has_value();
  vistaHtml_->SetHtml(v->Html);
  Aggiorna();
}

// Shows a title and details with no message behind them. With vista_ null, Aggiorna, Pronta and
// MostraRemote return at once, so late signals from the HTML view cannot fill the pane again.
void VelLettore::Intestazione(const std::string& titolo, const std::string& dettagli) {
  if (annullaImmagini_) annullaImmagini_->request_stop();
  annullaImmagini_.reset();
  ++generazione_;
  LiberaTesto();
  Imposta(nullptr);
  controlloFiducia_ = false;
  CaricaConversazione(0);
  MostraInvito({});
  OTestoMostrabile::Mostra(oggetto_, titolo, kMassimoOggetto, kRigheOggetto);
  Direzione(oggetto_);
  OTestoMostrabile::Mostra(dettagli_, dettagli, kMassimoDettaglio, kRigheDettagli);
  for (QWidget* w : {barraCorpo_, barraAzioni_, static_cast<QWidget*>(areaAllegati_),
                     static_cast<QWidget*>(fasciaSicurezza_), static_cast<QWidget*>(fasciaMittente_)})
    w->hide();
  chipPdf_.clear();
  // findChildren returns a list of its own, so deleting the widgets while walking it is fine.
  for (auto* c : pannelloAllegati_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete c;
  SvuotaAnteprime();
  Stacca();
}

void VelLettore::Modo(bool html) {
  // The choice is kept and reported even with no message on show, when Aggiorna does nothing; the
  // next message then opens in that mode.
  ModoHtml = html;
  if (ModoCambiato) ModoCambiato(html);
  Aggiorna();
}

void VelLettore::Aggiorna() {
  if (!vista_) return;
  bool html = CorpoHtml();
  FontWeight(pulsanteHtml_, html ? 700 : 400);
  FontWeight(pulsanteTesto_, html ? 400 : 700);
  // Must come before setWidget, which deletes the widget it replaces and, with it, a body still
  // inside the old container.
  Stacca();
  QWidget* corpo = vistaHtml_;
  if (!html) corpo = MostraTesto();
  contenuto_ = Children(Stack(Qt::Vertical, 0), {corpo, pannelloAnteprime_});
  // Stacca hid the body when it took it back, and changing parent hides a widget too, so it has to
  // be shown explicitly.
  corpo->show();
  pannelloAnteprime_->setVisible(!pannelloAnteprime_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty());
  scorrimento_->setWidget(contenuto_);
  contenuto_->show();
  AggiornaNota();
  scorrimento_->verticalScrollBar()->setValue(0);
  scorrimento_->horizontalScrollBar()->setValue(0);
}

// Returns the widget for the plain body. Up to kLimiteEtichetta bytes a label is filled at once;
// beyond that the long view is returned straight away, still empty, and its document arrives later
// from a layout thread.
QWidget* VelLettore::MostraTesto() {
  if (vista_->Testo.size() <= kLimiteEtichetta) {
    testoSemplice_->setText(TestoLungo::Mostrabile(vista_->Testo));
    return testoSemplice_;
  }
  // testoDi_ holds the generation whose text was requested, so going to HTML and back reuses the
  // document, or the job still running, instead of starting over.
  if (testoDi_ == generazione_) return testoLungo_;
  // Laid out in a label, a long text cost the UI thread minutes: it is prepared on the layout
  // threads and shown in a view that lays out only the blocks on screen.
  LiberaTesto();
  testoDi_ = generazione_;
  annullaTesto_.emplace();
  auto token = annullaTesto_->get_token();
  auto lavoro = impaginazione_->Run(
      VelPriorita::Utente,
      [v = vista_, font = testoLungo_->font()](std::stop_token t) { return TestoLungo::Documento(v->Testo, font, t); },
      token, "testo del lettore");
  lavoro.Poi(VelPostaUi::Dispatcher(),
             [w = QPointer<VelLettore>(this), g = generazione_, token](VelTask<std::shared_ptr<QTextDocument>> t) {
               // The token tells of a cancelled job and testoDi_ of a text dropped or requested
               // again since. Either way the document is not shown, and its own deleter frees it
               // on the UI thread.
               if (!w || token.stop_requested() || w->testoDi_ != g || t.Annullato()) return;
               std::shared_ptr<QTextDocument> d;
               try {
                 d = t.Prendi();
               } catch (const OperazioneAnnullata&) {
                 return;
               } catch (const std::exception& e) {
                 VelLog::Errore("testo del lettore", e);
                 return;
               }
               if (!d) return;
               w->testoLungo_->Imposta(std::move(d));
             });
  return testoLungo_;
}

void VelLettore::LiberaTesto() {
  if (annullaTesto_) annullaTesto_->request_stop();
  annullaTesto_.reset();
  // Zero means that no long text is held, which spares short messages the making of an empty
  // document.
  if (testoDi_ == 0) return;
  testoDi_ = 0;
  testoLungo_->Imposta(nullptr);
}

// False when anything needed is missing: a message, the settings or a sender address. An empty
// address is never looked up.
bool VelLettore::Fidato() const {
  return vista_ && impostazioni_ && !vista_->DaIndirizzo.empty() && impostazioni_->Fidato(vista_->DaIndirizzo);
}

// All conditions must hold for a download without a click. A trusted sender with a single warning
// gets false, yet the button still works, because MostraRemote itself refuses only what
// RemoteVietate forbids.
bool VelLettore::ScaricaDaSola(const VelMessaggioVista& v, bool fidato) {
  // Trust is keyed on a From nobody vouched for: a warned sender or a failed signature never
  // fetches by itself, and encrypted mail never fetches at all.
  return fidato && v.Html && v.AvvisiMittente.empty() && !(v.Sicurezza && v.Sicurezza->Grave()) && !RemoteVietate(v);
}

void VelLettore::Pronta() {
  if (!vista_) return;
  // Leaves a note passed in explicitly, such as the one about a running download, until
  // AggiornaNota is called without a text.
  if (!notaAttiva_) AggiornaNota();
  if (!controlloFiducia_) return;
  // Cleared before the decision, so later signals for the same message, such as the one after a
  // reload, cannot start a second automatic download.
  controlloFiducia_ = false;
  if (!vistaHtml_->RemotePermesse() && !vistaHtml_->SorgentiRemote().empty() && ScaricaDaSola(*vista_, Fidato()))
    MostraRemote();
}

// Derives the note and both image buttons from the current state, or shows `nota` in place of the
// computed text. With five remote sources in HTML mode the note first says 5 blocked; after a
// download that leaves three in Remote it says 3 of 5. In text mode, or with no remote source, it
// is empty.
void VelLettore::AggiornaNota(const std::optional<std::string>& nota) {
  notaAttiva_ = nota.has_value();
  const bool conHtml = vista_ && vista_->Html;
  const size_t remote = conHtml ? vistaHtml_->SorgentiRemote().size() : 0;
  const bool attiva = conHtml && ModoHtml;
  const bool offerta = attiva && remote > 0 && !RemoteVietate(*vista_);
  const bool permesse = vistaHtml_->RemotePermesse();
  const bool fidato = Fidato();
  pulsanteImmagini_->setVisible(offerta && !permesse && !nota);
  // `offerta` implies a message, so vista_ is read only when it is set.
  pulsanteFiducia_->setVisible(offerta && !vista_->DaIndirizzo.empty());
  pulsanteFiducia_->setText(
      Q(fidato ? T("NonFidarti", "Non fidarti più") : T("SempreDaMittente", "Sempre da questo mittente")));
  std::string testo;
  if (nota) testo = *nota;
  else if (!attiva || remote == 0) testo.clear();
  else if (permesse)
    testo = formato::Componi(OTranslate::Cultura(), T("ImmaginiMostrate", "Immagini remote mostrate: {0} di {1}"),
                             {int64_t(vista_->Remote.size()), int64_t(remote)});
  else
    testo = formato::Componi(OTranslate::Cultura(),
                             T("ImmaginiBloccate", "Immagini remote bloccate per la tua riservatezza: {0}"),
                             {int64_t(remote)});
  notaImmagini_->setText(Q(testo));
}

// Starts the download of the remote images, by click or for a trusted sender. It does nothing
// without a message, without a means to download, or where RemoteVietate forbids it. A new call
// stops the one before.
void VelLettore::MostraRemote() {
  auto v = Corrente();
  if (!v || (!Scarica && !parti_.Cautele) || RemoteVietate(*v)) return;
  if (annullaImmagini_) annullaImmagini_->request_stop();
  annullaImmagini_.emplace();
  auto token = annullaImmagini_->get_token();
  AggiornaNota(T("ScaricamentoImmagini", "Scaricamento delle immagini…"));
  auto sorgenti = vistaHtml_->SorgentiRemote();
  // The download fills a copy; the pane swaps it in whole on the UI thread, so the image callback
  // never reads a map being written.
  auto lavoro = coda_.Run(
      VelPriorita::Utente,
      // Holds the engine, never the pane, which may be gone when the download ends.
      [scarica = Scarica, cautele = parti_.Cautele, copia = *v, sorgenti, token]() mutable {
        if (scarica) scarica(copia, sorgenti, token);
        else cautele->ScaricaImmaginiAsync(copia, sorgenti, token);
        return copia;
      },
      token, "immagini remote");
  // The number is taken now, on the UI thread, and compared when the result arrives; the token
  // covers a second request for the same message, which does not change the generation.
  const uint64_t generazione = generazione_;
  lavoro.Poi(VelPostaUi::Dispatcher(),
             [w = QPointer<VelLettore>(this), generazione, token](VelTask<VelMessaggioVista> t) {
               if (!w || token.stop_requested() || w->generazione_ != generazione || t.Annullato()) return;
               try {
                 // The generation stays the same, since only the images differ: a long text
                 // already prepared for this message remains usable.
                 w->Imposta(std::make_shared<const VelMessaggioVista>(t.Prendi()));
               } catch (const OperazioneAnnullata&) {
                 return;
               } catch (const std::exception& e) {
                 VelLog::Errore("immagini remote", e);
                 // Without an explicit note the count of blocked images and the button return, so
                 // the user can try again.
                 w->AggiornaNota();
                 return;
               }
               // The order matters: the view with the images is installed above, then permission
               // is given, and only then does the reload ask the callback for them. The last call
               // drops the download note and shows the counts.
               w->vistaHtml_->SetRemotePermesse(true);
               w->vistaHtml_->Ricarica();
               w->AggiornaNota();
             });
}

void VelLettore::CambiaFiducia() {
  if (!vista_ || !impostazioni_) return;
  const bool prima = Fidato();
  impostazioni_->ImpostaFidato(vista_->DaIndirizzo, !prima);
  // Withdrawing trust does not hide images already on show; it changes the button, and the next
  // message from the sender stays blocked. Newly given trust fetches at once if nothing is shown
  // yet, the click itself being the consent.
  if (prima || vistaHtml_->RemotePermesse()) AggiornaNota();
  else MostraRemote();
}

// Gives up to three lines in fixed order: encryption, signature, problem. A mail with none of
// these gives an empty list.
std::vector<std::string> VelLettore::RigheSicurezza(const VelSicurezza& s) {
  std::vector<std::string> righe;
  const bool pgp = s.Metodo == "OpenPGP";
  if (s.Cifrato) {
    std::string r = "🔒 " + (!s.Decifrato ? T("SmimeCifrataChiusa", "Mail cifrata: non si può aprire.")
                            : pgp        ? T("PgpCifrata", "Mail cifrata: aperta con la tua chiave.")
                                         : T("SmimeCifrata", "Mail cifrata: aperta con il tuo certificato."));
    // The method is named once: the signature line carries it when there is one, so a mail both
    // encrypted and signed does not repeat it here.
    if (!s.Firmato) r += " · " + s.Metodo;
    righe.push_back(r);
  }
  if (s.Firmato) {
    // Validity is tested first, then the unknown key: "?" means that the signature could not be
    // judged, the cross that it was judged or found unusable for another reason.
    std::string segno = s.FirmaValida ? "✔ " : s.ChiaveSconosciuta ? "? " : "✖ ";
    righe.push_back(segno +
                    formato::Componi(OTranslate::Cultura(), T("SmimeFirmataDa", "Firmata da {0}"),
                                     {s.Firmatario.empty() ? std::string("?") : Isolato(s.Firmatario)}) +
                    " · " + s.Metodo);
  }
  if (s.Problema) righe.push_back(*s.Problema);
  return righe;
}

QColor VelLettore::ColoreSicurezza(const VelSicurezza& s) {
  // Amber is what remains when the result is neither good nor grave, such as a state that calls
  // for attention without being an alarm.
  return s.Buona() ? VelTheme::Verde : s.Grave() ? VelTheme::Rosso : kAmbra;
}

void VelLettore::MostraSicurezza(const std::optional<VelSicurezza>& s) {
  fasciaSicurezza_->setVisible(s.has_value());
  // The old text may stay in the label, since the banner around it is already hidden.
  if (!s) return;
  auto righe = RigheSicurezza(*s);
  Colora(fasciaSicurezza_, ColoreSicurezza(*s), 0.14, 0.7);
  testoSicurezza_->setText(OTestoMostrabile::Limitato(Unisci(righe, "\n"), kMassimoDettaglio, kRigheDettagli));
  // Screen readers get the same lines joined in a single row. Both texts are shortened, because
  // signer names and problems can be of any length.
  fasciaSicurezza_->setAccessibleName(OTestoMostrabile::Limitato(Unisci(righe, " · "), kMassimoDettaglio));
}

void VelLettore::MostraAvvisiMittente(const std::vector<std::string>& avvisi) {
  fasciaMittente_->setVisible(!avvisi.empty());
  if (avvisi.empty()) return;
  std::string testo = "⚠ " + T("MittenteSospetto", "Attenzione al mittente") + "\n" + Unisci(avvisi, "\n");
  Colora(fasciaMittente_, kAmbra, 0.16, 0.8);
  testoMittente_->setText(OTestoMostrabile::Limitato(testo, kMassimoDettaglio, kRigheDettagli));
  fasciaMittente_->setAccessibleName(OTestoMostrabile::Limitato(testo, kMassimoDettaglio, kRigheDettagli));
}

std::unique_ptr<QMenu> VelLettore::Menu() {
  auto m = MenuCopia(
      this, vistaHtml_->HaSelezione(), [this] { (void)vistaHtml_->CopiaAsync(); },
      [this] { vistaHtml_->SelezionaTutto(); });
  m->setObjectName("menuHtml");
  return m;
}

// Sorts a link without opening it or asking anything. Blanks around it are ignored, so " mailto:x"
// is still Niente; what is neither an acceptable web address nor mailto is NonApribile.
VelLettore::EsitoLink VelLettore::Link(const std::string& destinazione) {
  const std::string_view d = testo::Trim(destinazione);
  if (VelApri::UrlAccettabile(d)) return EsitoLink::Apri;
  if (testo::IniziaIgnoraCase(d, "mailto:")) return EsitoLink::Niente;
  return EsitoLink::NonApribile;
}

void VelLettore::ApriLink(const std::string& destinazione, const std::string& testo) {
  // The engine's check: only web addresses open, and a link that hides where it leads is asked about.
  const VelEsitoLink e = VelLink::Controlla(destinazione, testo);
  // Only the text shown in the dialog is shortened; what opens is the full e.Destinazione.
  const std::string mostrata = e.Destinazione.substr(0, 2000);
  // Captures the bare pane, which is fine for the direct call; the answer to the dialog comes
  // later and tests the QPointer before using it.
  auto apri = [this](const std::string& u) {
    if (ApriUrl && !ApriUrl(u)) VelLog::Info("link non aperto: " + u.substr(0, 300));
  };
  // Apribile and Avviso together decide: openable without a warning opens now, neither of the two
  // does nothing, a warning alone is only shown, and both together ask first.
  if (e.Apribile && !e.Avviso) return apri(e.Destinazione);
  if (!e.Avviso) return;  // mailto: nothing here
  if (!e.Apribile) {
    (void)VelConferma::Mostra(window(), T("LinkNonApribile", "Link non apribile"), *e.Avviso + "\n\n" + mostrata);
    return;
  }
  auto domanda = VelConferma::Mostra(window(), T("LinkSospetto", "Link sospetto"), *e.Avviso + "\n\n" + mostrata,
                                     T("ApriComunque", "Apri comunque"));
  // A dialog that fails or is cancelled counts as a no: the link opens only on an explicit yes,
  // and only while the pane still exists.
  domanda.Poi(VelPostaUi::Dispatcher(), [w = QPointer<VelLettore>(this), apri, d = e.Destinazione](VelTask<bool> t) {
    if (w && !t.Fallito() && !t.Annullato() && t.Risultato()) apri(d);
  });
}

}  // namespace vel::ui
