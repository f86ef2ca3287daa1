/*
 * Carries a text from SetHtml through a cancellable job to Applica, which swaps the finished
 * result into the widget on the UI thread. The job works on values captured beforehand and on its
 * own measurer, so it reads none of the widget's fields. Later, Impagina redoes the layout
 * synchronously when a resize or a size query brings another width. Painting, hit testing and
 * selection read the current impaginato_ and pezzi_; link pointers and selection points refer to
 * these, so a new layout resets them.
 */
#include "render/view/OHtmlView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

#include "core/VelDispatcher.h"
#include "core/VelLog.h"
#include "render/OHtmlLayout.h"
#include "render/OHtmlParser.h"
#include "render/view/OPittore.h"

namespace vel {

namespace {

// Runs posted work on the UI thread's event loop.
class DispatcherQt final : public VelDispatcher {
 public:
  void Posta(VelLavoro lavoro) override {
    auto l = std::make_shared<VelLavoro>(std::move(lavoro));  // Qt copies the functor
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [l] { (*l)(); }, Qt::QueuedConnection);
  }
};

std::shared_ptr<VelDispatcher> SulThreadUi() {
  static const auto d = std::make_shared<DispatcherQt>();
  return d;
}

// Called on a job thread from Carica and on the UI thread from Impagina, so it takes everything as
// arguments. It builds a new map each time, leaving a map that a running job still holds
// untouched.
std::shared_ptr<const OMappaStili> Stili(const OHtmlDocumento& d, OVista vista) {
  auto base = std::make_shared<OStile>();
  base->Display = OTipoBox::Blocco;
  base->DimensioneFont = 14;
  base->Colore = 0xFF202020;
  return std::make_shared<const OMappaStili>(OCss::Calcola(d, base, false, vista));
}

}  // namespace

// What a layout job hands back: the document, its styles, the display list for one width and
// the measurer that measured it (its caches serve the painting).
struct OHtmlView::Caricamento {
  std::shared_ptr<const OHtmlDocumento> Documento;
  std::shared_ptr<const OMappaStili> Stili;
  std::shared_ptr<const OHtmlImpaginato> Impaginato;
  OPezziTesto Pezzi;
  std::shared_ptr<OMisuratoreQt> Misuratore;
  // A default Caricamento stands for a failed job: null document and layout, and -1 as "no width
  // known", which makes the next Carica fall back to 800 if the widget has no width either.
  double Larghezza = -1;
  OVista Vista;
  bool UsaVista = false;
};

OHtmlView::OHtmlView(VelWorker& coda, QWidget* parent) : QWidget(parent), coda_(coda) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends moves only while a button is down, and links would get no hover
  // cursor or tooltip.
  setMouseTracking(true);
  // Qt no longer erases the background, so paintEvent has to cover the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

OHtmlView::~OHtmlView() { arresto_.request_stop(); }

void OHtmlView::SetHtml(std::optional<std::string> html) {
  html_ = std::move(html);
  // These resets drop only the view's references; a job still running keeps its own. A null
  // documento_ also tells Ricarica that the text has to be parsed again.
  documento_.reset();
  stili_.reset();
  impaginato_.reset();
  pezzi_.clear();
  linkSotto_ = nullptr;
  SelezioneInizio.reset();
  SelezioneFine.reset();
  Carica(true);
  updateGeometry();
  update();
}

std::vector<std::string> OHtmlView::SorgentiRemote() const {
  if (!documento_) return {};
  return OHtmlParser::ImmaginiRemote(*documento_);
}

void OHtmlView::Ricarica() {
  if (generazione_ == 0) return;  // no text set yet
  // The pending job is cancelled by Carica, so if its document has not arrived yet, the
  // replacement job must parse the text itself.
  Carica(!documento_);
}

void OHtmlView::Carica(bool analizza) {
  arresto_.request_stop();
  // A stopped source cannot be rearmed, so each job gets a new one.
  arresto_ = std::stop_source();
  // Stopping is not enough: a finished job's result may already be queued for the UI thread. The
  // number lets the continuation recognise and drop it.
  const uint64_t generazione = ++generazione_;
  // The width it will most likely be shown at; a different one is laid out again on arrival.
  const double larghezza = width() > 0 ? width() : ultimaLarghezza_ > 0 ? ultimaLarghezza_ : 800;
  // The job fills this measurer's caches while the UI thread may be painting with misuratore_, so
  // the two must not be the same object.
  auto m = std::make_shared<OMisuratoreQt>();
  m->CaricaImmagine = misuratore_.CaricaImmagine;
  m->RemotePermesse = misuratore_.RemotePermesse;
  std::string html = analizza && html_ ? *html_ : std::string();
  const OVista finestra = Vista(larghezza);
  auto lavoro = [analizza, html = std::move(html), documento = documento_, stili = stili_, m, larghezza, finestra,
                 usaVista = usaVista_, vistaStili = vistaStili_](std::stop_token arresto) {
    auto c = std::make_shared<Caricamento>();
    c->Vista = finestra;
    if (analizza) {
      auto d = std::make_shared<const OHtmlDocumento>(OHtmlParser::Analizza(html));
      c->UsaVista = OCss::UsaVista(*d);
      c->Stili = Stili(*d, finestra);
      c->Documento = std::move(d);
    } else {
      c->Documento = documento;
      c->UsaVista = usaVista;
      // Styles are computed again only if they depend on the viewport and it has changed;
      // otherwise the captured map is shared.
      c->Stili = usaVista && !Uguali(finestra, vistaStili) ? Stili(*documento, finestra) : stili;
    }
    // The one point where a stop request is noticed: after parsing and styling, before the layout.
    if (arresto.stop_requested()) throw OperazioneAnnullata();
    auto imp = std::make_shared<const OHtmlImpaginato>(
        OHtmlLayout::Impagina(*c->Documento, *c->Stili, *m, true, larghezza, 12));
    c->Pezzi = OHtmlSelezione::Pezzi(*imp);
    c->Impaginato = std::move(imp);
    c->Misuratore = m;
    c->Larghezza = larghezza;
    return c;
  };
  auto task = coda_.Run(VelPriorita::Visibile, std::move(lavoro), arresto_.get_token(), "impaginazione html");
  // The view can be destroyed before the result arrives; the guarded pointer then reads as null
  // and is tested first.
  QPointer<OHtmlView> vista(this);
  task.Poi(SulThreadUi(), [vista, generazione](VelTask<std::shared_ptr<Caricamento>> t) {
    if (!vista || vista->generazione_ != generazione || t.Annullato()) return;
    if (t.Fallito()) {
      VelLog::Errore("Impaginazione HTML non riuscita", t.Errore());
      // An empty result clears the view and still raises Pronta, so a listener waiting for it is
      // not left hanging.
      vista->Applica(Caricamento{});
      return;
    }
    vista->Applica(*t.Prendi());
  });
}

void OHtmlView::Applica(const Caricamento& c) {
  documento_ = c.Documento;
  stili_ = c.Stili;
  vistaStili_ = c.Vista;
  usaVista_ = c.UsaVista;
  impaginato_ = c.Impaginato;
  pezzi_ = c.Pezzi;
  // Must be set before the Impagina call below, which compares against it.
  ultimaLarghezza_ = c.Larghezza;
  linkSotto_ = nullptr;
  SelezioneInizio.reset();
  SelezioneFine.reset();
  // The job's caches come along; the host's callback and permission stay as they are now.
  auto carica = std::move(misuratore_.CaricaImmagine);
  bool remote = misuratore_.RemotePermesse;
  if (c.Misuratore) misuratore_ = std::move(*c.Misuratore);
  else misuratore_.Svuota();
  misuratore_.CaricaImmagine = std::move(carica);
  misuratore_.RemotePermesse = remote;
  // Returns at once if the job guessed the width. If it used 800 and the widget is now 640 wide,
  // the layout is redone here.
  if (width() > 0 && documento_) Impagina(width());
  updateGeometry();
  update();
  Pronta.Solleva();
}

void OHtmlView::Impagina(double larghezza) {
  if (!documento_ || !stili_) {
    impaginato_.reset();
    pezzi_.clear();
    return;
  }
  // Changes under half a pixel keep the layout and the selection: 640.3 after 640 does nothing.
  if (impaginato_ && std::fabs(larghezza - ultimaLarghezza_) < 0.5) return;
  // Viewport lengths change with the width: such a document is styled again.
  if (usaVista_)
    if (OVista v = Vista(larghezza); !Uguali(v, vistaStili_)) {
      stili_ = Stili(*documento_, v);
      vistaStili_ = v;
    }
  impaginato_ = std::make_shared<const OHtmlImpaginato>(
      OHtmlLayout::Impagina(*documento_, *stili_, misuratore_, true, larghezza, 12));
  pezzi_ = OHtmlSelezione::Pezzi(*impaginato_);
  linkSotto_ = nullptr;
  ultimaLarghezza_ = larghezza;
  SelezioneInizio.reset();
  SelezioneFine.reset();
}

OVista OHtmlView::Vista(double larghezza) const {
  // The pane the view is shown in is what the reader sees of the text at once.
  return {larghezza, parentWidget() ? double(parentWidget()->height()) : 0.0};
}

bool OHtmlView::Uguali(const OVista& a, const OVista& b) {
  return std::fabs(a.Larghezza - b.Larghezza) < 0.5 && std::fabs(a.Altezza - b.Altezza) < 0.5;
}

QSizeF OHtmlView::Misura(QSizeF disponibile) {
  double w = std::isfinite(disponibile.width()) ? disponibile.width() : 800;
  Impagina(w);
  if (!impaginato_) return {0, 0};
  // The offered height plays no part; the width is capped at the offered one.
  return {std::min(w, impaginato_->Larghezza), impaginato_->Altezza};
}

QSize OHtmlView::sizeHint() const {
  auto* self = const_cast<OHtmlView*>(this);
  QSizeF s = self->Misura(QSizeF(width() > 0 ? width() : 800, 0));
  // Rounded up so that a fractional last pixel is not cut off: a height of 120.2 gives 121.
  return QSize(static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height())));
}

int OHtmlView::heightForWidth(int w) const {
  auto* self = const_cast<OHtmlView*>(this);
  // The layout stays at width w afterwards, until resizeEvent or another query asks for a
  // different one.
  return static_cast<int>(std::ceil(self->Misura(QSizeF(w, 0)).height()));
}

void OHtmlView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Impagina(width());
}

bool OHtmlView::HaSelezione() const {
  // A plain press sets both ends to the same point, which does not count as a selection.
  return SelezioneInizio && SelezioneFine && SelezioneInizio->CompareTo(*SelezioneFine) != 0;
}

std::string OHtmlView::TestoSelezionato() const {
  if (!SelezioneInizio || !SelezioneFine) return "";
  // After a backwards drag the second point lies before the first.
  return OHtmlSelezione::Testo(pezzi_, *SelezioneInizio, *SelezioneFine);
}

void OHtmlView::SelezionaTutto() {
  if (pezzi_.empty()) return;
  auto [a, b] = OHtmlSelezione::Tutto(pezzi_);
  SelezioneInizio = a;
  SelezioneFine = b;
  update();
}

// The work is done before the call returns; the future is already completed and carries any
// exception.
std::future<void> OHtmlView::CopiaAsync() {
  std::promise<void> fatto;
  auto f = fatto.get_future();
  try {
    std::string t = TestoSelezionato();
    if (!t.empty())
      if (QClipboard* c = QGuiApplication::clipboard()) c->setText(QString::fromStdString(t));
    fatto.set_value();
  } catch (...) {
    fatto.set_exception(std::current_exception());
  }
  return f;
}

// Edges are inclusive and the first matching area wins. The pointer belongs to impaginato_ and
// dies with it.
const OLinkArea* OHtmlView::LinkIn(double x, double y) const {
  if (!impaginato_) return nullptr;
  for (const auto& a : impaginato_->Aree)
    if (x >= a->X && x <= a->X + a->L && y >= a->Y && y <= a->Y + a->A) return a.get();
  return nullptr;
}

void OHtmlView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  std::vector<ORiquadro> sel;
  if (HaSelezione()) sel = OHtmlSelezione::Riquadri(pezzi_, *SelezioneInizio, *SelezioneFine, misuratore_);
  OPittore::Dipingi(p, impaginato_.get(), misuratore_, width(), height(), sel);
}

void OHtmlView::Premi(QMouseEvent* e, int clic) {
  if (e->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  QPointF q = e->position();
  puntoPremuto_ = q;
  premutoSuLink_ = LinkIn(q.x(), q.y()) != nullptr;
  auto p = OHtmlSelezione::Punto(pezzi_, misuratore_, q.x(), q.y());
  if (clic == 2 && p) {
    auto [a, b] = OHtmlSelezione::Parola(pezzi_, *p);
    SelezioneInizio = a;
    SelezioneFine = b;
    // Keeps the release that follows a double click from being taken for a click, which would
    // clear the word just selected.
    trascinando_ = false;
  } else {
    SelezioneInizio = p;
    SelezioneFine = p;
    trascinando_ = true;
    // Keeps moves coming when the drag leaves the widget; mouseReleaseEvent gives the mouse back.
    grabMouse();
  }
  update();
  e->accept();
}

void OHtmlView::mousePressEvent(QMouseEvent* e) { Premi(e, 1); }
void OHtmlView::mouseDoubleClickEvent(QMouseEvent* e) { Premi(e, 2); }

void OHtmlView::mouseMoveEvent(QMouseEvent* e) {
  QPointF q = e->position();
  if (trascinando_) {
    // Where no text point is found, the selection keeps its last end.
    if (auto p = OHtmlSelezione::Punto(pezzi_, misuratore_, q.x(), q.y())) SelezioneFine = p;
    update();
    setCursor(Qt::IBeamCursor);
    return;
  }
  const OLinkArea* l = LinkIn(q.x(), q.y());
  if (l == linkSotto_) return;
  linkSotto_ = l;
  if (l) setCursor(Qt::PointingHandCursor);
  else unsetCursor();
  setToolTip(l ? QString::fromStdString(l->Href) : QString());
}

void OHtmlView::mouseReleaseEvent(QMouseEvent* e) {
  QWidget::mouseReleaseEvent(e);
  if (!trascinando_) {
    e->ignore();
    return;
  }
  trascinando_ = false;
  releaseMouse();
  QPointF q = e->position();
  // Less than 4 pixels on both axes is a click: from (100, 50), a release at (103, 52) clicks,
  // while (104, 50) ends a drag and keeps the selection.
  if (std::fabs(q.x() - puntoPremuto_.x()) < 4 && std::fabs(q.y() - puntoPremuto_.y()) < 4) {
    SelezioneInizio.reset();
    SelezioneFine.reset();
    update();
    if (premutoSuLink_)
      if (const OLinkArea* l = LinkIn(q.x(), q.y())) {
        // Copied first, because a handler may call SetHtml, which can free the layout that owns l.
        std::string href = l->Href, testo = l->Testo;
        LinkCliccato.Solleva(href, testo);
      }
  }
  e->accept();
}

void OHtmlView::keyPressEvent(QKeyEvent* e) {
  if (!(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    QWidget::keyPressEvent(e);
    return;
  }
  // With nothing selected, the key goes on to QWidget, so a parent can handle it.
  if (e->key() == Qt::Key_C && HaSelezione()) {
    CopiaAsync();
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_A) {
    SelezionaTutto();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace vel
