/*
 * Provides the common life of a linking window: build the fields, lay them out, run a job on the
 * worker and bring its outcome back to the widgets. A derived constructor creates its controls and
 * then calls Monta once, which places the status note and creates the panel; Lancia may be called
 * after that. Jobs share one stop source, which closing or destroying the window triggers, and a
 * counter that tells when the last of them has ended. The result callback checks that the window
 * still exists before it touches a member.
 */
#include "ui/windows/CollegaFinestra.h"

#include <QLabel>
#include <QLineEdit>

#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/EsitoLavoro.h"

namespace vel::ui {

using namespace OAva;

CollegaFinestra::CollegaFinestra(VelWorker& worker, const std::string& intestazione, Aspetto aspetto,
                                 QWidget* proprietario)
    : QDialog(proprietario), worker_(worker), intestazione_(intestazione), aspetto_(std::move(aspetto)) {
  VelUi::Finestra(this, intestazione + " · Velmaris");
  setModal(true);
  // Passwords show "•"; set for every field so that they all keep one look.
  setStyleSheet("QLineEdit { lineedit-password-character: 8226; }");
  // Created here but placed by Monta, so until then the note has no parent. It stays hidden,
  // taking no room, until the first job sets a text.
  stato_ = Wrap(FontSize(TextBlock(), 12.5));
  if (aspetto_.StatoRosso) VelTheme::Dipingi(stato_, OProprieta::Primo, VelTheme::Rosso);
  else VelTheme::Lega(stato_, OProprieta::Primo, "VelTestoTenue");
  stato_->setObjectName("stato");
  stato_->hide();
}

// Covers a window destroyed without passing through done. Asking twice for a stop is harmless.
CollegaFinestra::~CollegaFinestra() { annulla_.request_stop(); }

QLabel* CollegaFinestra::Etichetta(std::string_view testo) {
  return Resource(FontSize(TextBlock(testo), 12), OProprieta::Primo, "VelTestoTenue");
}

QWidget* CollegaFinestra::Sezione(std::string_view titolo, std::string_view nota,
                                  std::initializer_list<QWidget*> controlli) const {
  auto* s = Stack(Qt::Vertical, 6);
  Children(s, {Resource(FontWeight(FontSize(Wrap(TextBlock(titolo)), 14), 600), OProprieta::Primo, "VelTesto"),
               Resource(Wrap(FontSize(TextBlock(nota), aspetto_.NotaSezione)), OProprieta::Primo, "VelTestoTenue")});
  for (auto* c : controlli) s->layout()->addWidget(c);
  return s;
}

QLineEdit* CollegaFinestra::Campo(const char* nome, std::string_view segnaposto) {
  auto* c = new QLineEdit;
  c->setObjectName(nome);
  c->setPlaceholderText(Q(segnaposto));
  return c;
}

std::string CollegaFinestra::EsempioGoogle() { return OTranslate::T("EsempioGoogle", "mario.rossi@gmail.com"); }

std::string CollegaFinestra::EsempioMicrosoft() {
  return OTranslate::T("EsempioMicrosoft", "mario.rossi@azienda.it · mario.rossi@outlook.com");
}

std::string CollegaFinestra::EsempioServer() {
  return OTranslate::T("EsempioServerDav", "https://cloud.esempio.it/remote.php/dav");
}

QLineEdit* CollegaFinestra::CampoPassword(const char* nome) {
  auto* c = Campo(nome);
  c->setEchoMode(QLineEdit::Password);
  return c;
}

// The panel must exist before a job runs when Blocca is set, because Occupato then uses it. The
// height is fitted last, once the controls are in place.
void CollegaFinestra::Monta(std::initializer_list<QWidget*> sezioni, QWidget* coda) {
  auto* pila = Margin(Stack(Qt::Vertical, aspetto_.Spaziatura), 18, 4, 18, 18);
  for (auto* s : sezioni) pila->layout()->addWidget(s);
  pila->layout()->addWidget(stato_);
  if (coda) pila->layout()->addWidget(HAlign(coda, OAllinea::Fine));
  pannello_ = Margin(VelUi::Pannello(S(Q(intestazione_).toUpper()), pila), 12);
  auto* radice = new OStackLayout(Qt::Vertical, this);
  radice->addWidget(pannello_);
  VelUi::AdattaAltezza(this, aspetto_.Larghezza);
}

void CollegaFinestra::Occupato(bool occupato) {
  if (aspetto_.Blocca) pannello_->setEnabled(!occupato);
}

// Accepting, rejecting and closing a visible dialog all come through here, so this one stop
// request covers them. When one job succeeds, it also asks any others still running to stop.
void CollegaFinestra::done(int r) {
  annulla_.request_stop();
  QDialog::done(r);
}

void CollegaFinestra::Lancia(std::function<std::optional<std::string>(std::stop_token)> lavoro,
                             const std::string& attesa) {
  // Counted rather than flagged, because a window that leaves its buttons enabled can have two
  // jobs under way: the first to end takes 2 to 1 and the controls stay busy until 0.
  ++inCorso_;
  Occupato(true);
  stato_->setText(Q(attesa));
  stato_->show();
  VelUi::AdattaAltezza(this, aspetto_.Larghezza);
  // The callback holds a plain `this`, so it needs a witness: vivo_ dies with the window, and the
  // weak pointer then reads as expired.
  std::weak_ptr<bool> vivo = vivo_;
  worker_.Run(VelPriorita::Utente, std::move(lavoro), annulla_.get_token(), aspetto_.NomeLavoro)
      .Poi(VelPostaUi::Dispatcher(), [this, vivo](VelTask<std::optional<std::string>> t) {
        if (vivo.expired()) return;
        // Done before the cancelled check, so that a cancelled job also leaves the count and frees
        // the controls.
        --inCorso_;
        if (inCorso_ == 0) Occupato(false);
        if (t.Annullato()) return;
        // A job that threw shows its failure and leaves the fields for another try.
        std::optional<std::string> r = EsitoLavoro(t);
        if (!r) {
          accept();
          return;
        }
        stato_->setText(Q(*r));
        stato_->show();
        // The service's text can wrap to more lines than the waiting note, so the height is fitted
        // again.
        VelUi::AdattaAltezza(this, aspetto_.Larghezza);
      });
}

}  // namespace vel::ui
