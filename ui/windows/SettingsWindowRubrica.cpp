// The "Rubrica" page: the linked remote address books with their counts, last reading and
// problem, linking another one, reading them all again, and unlinking one.
#include <QLabel>
#include <QPushButton>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/windows/CollegaRubricaWindow.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {

QWidget* SchedaRubrica(const CollegaRubricaWindow::Motore::Rubrica& r, QPushButton* scollega) {
  auto* nome = Resource(FontWeight(FontSize(Wrap(TextBlock(r.Nome)), 13.5), 600), OProprieta::Primo, "VelTesto");
  std::string riga = OTranslate::P("ContattiNellaRubrica", r.Contatti, "{0} contatto", "{0} contatti");
  if (r.UltimaSincronizzazione) {
    ODataOra locale = r.UltimaSincronizzazione->Locale();
    riga += " · " + formato::Data(OTranslate::Cultura(), locale, "d") + " " +
            formato::Data(OTranslate::Cultura(), locale, "t");
  }
  auto* dettaglio = Resource(FontSize(TextBlock(riga), 12), OProprieta::Primo, "VelTestoTenue");
  dettaglio->setObjectName("contatti");
  auto* testi = Children(Stack(Qt::Vertical, 2), {nome, dettaglio});
  if (r.Problema) {
    auto* p = Wrap(FontSize(TextBlock("⚠ " + *r.Problema), 12));
    p->setObjectName("problema");
    VelTheme::Dipingi(p, OProprieta::Primo, QColor("#F08C00"));
    Children(testi, {p});
  }
  auto* pannello =
      Children(DockPanel(), {Dock(VAlign(scollega, OAllinea::Centro), OLato::Right), VAlign(testi, OAllinea::Centro)});
  auto* bordo = SettingsWindow::Scheda(pannello);
  bordo->setObjectName("schedaRubrica");
  return bordo;
}
}  // namespace

QWidget* SettingsWindow::SezioneRubrica() {
  auto* pagina = Sezione();
  Children(pagina,
           {Nota(T("RubricaNota",
                   "Velmaris ricava le persone dalla posta e dalle rubriche importate. Qui puoi collegare anche "
                   "le rubriche in rete (Google, Microsoft, CardDAV): i loro contatti entrano nei suggerimenti "
                   "dei destinatari e si rileggono ogni 6 ore. Si modificano sul servizio, che resta la rubrica "
                   "vera."))});
  std::vector<CollegaRubricaWindow::Motore::Rubrica> elenco;
  if (posta_ && rubriche_) elenco = rubriche_->RubricheCollegate();
  if (elenco.empty()) Children(pagina, {Nota(T("NessunaRubricaCollegata", "Nessuna rubrica in rete collegata."))});
  for (const auto& r : elenco) {
    auto* scollega = Content(new QPushButton, T("Scollega", "Scollega"));
    scollega->setProperty("velTag", Q(r.Id));
    scollega->setObjectName("scollega");
    OnClick(scollega, [this, scollega] {
      QVariant tag = scollega->property("velTag");
      if (tag.typeId() == QMetaType::QString) ScollegaRubricaClic(S(tag.toString()));
    });
    Children(pagina, {SchedaRubrica(r, scollega)});
  }
  auto* collega = OnClick(Content(new QPushButton, T("CollegaRubrica", "Collega una rubrica") + "…"),
                          [this] { CollegaRubricaClic(); });
  collega->setObjectName("collegaRubrica");
  auto* aggiorna =
      OnClick(Content(new QPushButton, T("AggiornaAdesso", "Aggiorna adesso")), [this] { AggiornaRubricheClic(); });
  aggiorna->setObjectName("aggiornaRubriche");
  aggiorna->setEnabled(!elenco.empty());
  Children(pagina,
           {Margin(HAlign(Children(Stack(Qt::Horizontal, 8), {collega, aggiorna}), OAllinea::Inizio), 0, 8, 0, 0)});
  return pagina;
}

void SettingsWindow::CollegaRubricaClic() {
  auto* w = new CollegaRubricaWindow(posta_ ? rubriche_ : nullptr, worker_, window());
  w->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(w, &QDialog::finished, this, [this] { Mostra("Rubrica"); });
  w->open();
}

void SettingsWindow::AggiornaRubricheClic() {
  if (!posta_ || !rubriche_) return;
  auto r = rubriche_;
  std::weak_ptr<bool> vivo = vivo_;
  worker_
      .Run(
          VelPriorita::Utente, [r] { r->SincronizzaRubricheAsync(true, {}); }, {}, "rubriche in rete")
      .Poi(VelPostaUi::Dispatcher(), [this, vivo](VelTask<void> t) {
        t.Fallito();
        if (!vivo.expired()) Mostra("Rubrica");
      });
}

void SettingsWindow::ScollegaRubricaClic(const std::string& id) {
  if (!posta_ || !rubriche_) return;
  auto r = rubriche_;
  std::weak_ptr<bool> vivo = vivo_;
  VelConferma::Mostra(this, T("Scollega", "Scollega"),
                      T("ScollegaRubricaDomanda",
                        "Scollegare la rubrica? I suoi contatti spariscono da Velmaris; sul servizio restano."),
                      T("Scollega", "Scollega"))
      .Poi(VelPostaUi::Dispatcher(), [this, vivo, r, id](VelTask<bool> si) {
        if (vivo.expired() || si.Annullato() || si.Fallito() || !si.Risultato()) return;
        worker_
            .Run(
                VelPriorita::Utente, [r, id] { r->ScollegaRubrica(id); }, {}, "scollega rubrica")
            .Poi(VelPostaUi::Dispatcher(), [this, vivo](VelTask<void> t) {
              t.Fallito();
              if (!vivo.expired()) Mostra("Rubrica");
            });
      });
}

}  // namespace vel::ui
