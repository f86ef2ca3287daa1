// The "Regole" page: the mail rules in the order they run, each with its switch, arrows, edit and
// delete, and new rules through the editor. Every operation reads the stored list afresh, checks
// its index against it, stores a whole new list and (but the switch) shows the page again.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/records/VelSettings.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/windows/McpConfermaWindow.h"
#include "ui/windows/RegolaWindow.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {
std::string T(std::string_view k, std::string_view d) { return OTranslate::T(k, d); }

bool Dentro(int indice, const std::vector<VelRegola>& l) { return indice >= 0 && size_t(indice) < l.size(); }
}  // namespace

QWidget* SettingsWindow::Regole() {
  auto* pagina = Sezione();
  pagina->setObjectName("paginaRegole");
  Children(pagina,
           {Nota(T("RegoleNota",
                   "Le regole si applicano alla posta nuova della Posta in arrivo appena arriva, in quest'ordine; una "
                   "mail spostata o messa nel Cestino non passa alle regole successive. Per applicarle a una cartella "
                   "intera: tasto destro sulla cartella → «Applica le regole». Una regola non cancella mai "
                   "definitivamente."))});
  const std::vector<VelRegola> elenco = imp_->Regole().value_or(std::vector<VelRegola>{});
  if (elenco.empty()) {
    auto* vuota = Nota(T("NessunaRegola", "Non ci sono ancora regole."));
    vuota->setObjectName("nessunaRegola");
    Children(pagina, {vuota});
  }
  for (size_t i = 0; i < elenco.size(); ++i) Children(pagina, {RigaRegola(elenco[i], int(i), int(elenco.size()))});
  auto* nuova = OnClick(Content(new QPushButton, T("NuovaRegola", "Nuova regola…")), [this] { NuovaRegola(); });
  nuova->setObjectName("nuovaRegola");
  Children(pagina, {Margin(HAlign(nuova, OAllinea::Inizio), 0, 8, 0, 0)});
  return pagina;
}

QWidget* SettingsWindow::RigaRegola(const VelRegola& regola, int indice, int totale) {
  auto* attiva = new QCheckBox;
  attiva->setObjectName("attivaRegola");
  attiva->setChecked(regola.Attiva);
  connect(attiva, &QCheckBox::toggled, this, [this, indice](bool s) { CambiaRegola(indice, s); });
  auto* su = OnClick(Content(new QPushButton, "↑"), [this, indice] { SpostaRegola(indice, -1); });
  su->setToolTip(Q(T("SpostaSu", "Sposta su")));
  su->setObjectName("su");
  su->setEnabled(indice > 0);
  auto* giu = OnClick(Content(new QPushButton, "↓"), [this, indice] { SpostaRegola(indice, +1); });
  giu->setToolTip(Q(T("SpostaGiu", "Sposta giù")));
  giu->setObjectName("giu");
  giu->setEnabled(indice < totale - 1);
  auto* modifica = OnClick(Content(new QPushButton, T("Modifica", "Modifica…")), [this, indice] { ModificaRegola(indice); });
  modifica->setObjectName("modificaRegola");
  auto* elimina = OnClick(Content(new QPushButton, T("Elimina", "Elimina")), [this, indice] { EliminaRegola(indice); });
  elimina->setObjectName("eliminaRegola");
  for (auto* freccia : {su, giu}) freccia->setFixedWidth(34);
  auto* bottoni = VAlign(Children(Stack(Qt::Horizontal, 4), {su, giu, modifica, elimina}), OAllinea::Centro);
  const auto etichette = imp_->Etichette().value_or(std::vector<VelEtichetta>{});
  auto* testi = NomeEDettaglio(McpConfermaWindow::Visibile(regola.Nome.value_or(""), false),
                               McpConfermaWindow::Visibile(RegolaWindow::Riassunto(regola, etichette), false));
  auto* pannello = Children(DockPanel(), {Dock(Margin(VAlign(attiva, OAllinea::Centro), 0, 0, 6, 0), OLato::Left),
                                          Dock(bottoni, OLato::Right), testi});
  auto* riga = Scheda(pannello);
  riga->setObjectName("rigaRegola");
  return riga;
}

void SettingsWindow::CambiaRegola(int indice, bool attiva) {
  std::vector<VelRegola> l = imp_->Regole().value_or(std::vector<VelRegola>{});
  if (!Dentro(indice, l) || l[size_t(indice)].Attiva == attiva) return;
  l[size_t(indice)].Attiva = attiva;
  imp_->ImpostaRegole(std::move(l));
}

void SettingsWindow::SpostaRegola(int indice, int passo) {
  std::vector<VelRegola> l = imp_->Regole().value_or(std::vector<VelRegola>{});
  if (!Dentro(indice, l) || !Dentro(indice + passo, l)) return;
  std::swap(l[size_t(indice)], l[size_t(indice + passo)]);
  imp_->ImpostaRegole(std::move(l));
  MostraPoi("Regole");
}

void SettingsWindow::ModificaRegola(int indice) {
  std::vector<VelRegola> l = imp_->Regole().value_or(std::vector<VelRegola>{});
  if (!Dentro(indice, l)) return;
  QPointer<SettingsWindow> w(this);
  RegolaWindow::Modifica(this, l[size_t(indice)], posta_, worker_, imp_->Etichette().value_or(std::vector<VelEtichetta>{}))
      .Poi(VelPostaUi::Dispatcher(), [w, indice](VelTask<std::optional<VelRegola>> t) {
        if (!w || t.Annullato() || t.Fallito() || !t.Risultato()) return;
        std::vector<VelRegola> fresca = w->imp_->Regole().value_or(std::vector<VelRegola>{});
        if (!Dentro(indice, fresca) || fresca[size_t(indice)] == *t.Risultato()) return;
        fresca[size_t(indice)] = *t.Risultato();
        w->imp_->ImpostaRegole(std::move(fresca));
        w->MostraPoi("Regole");
      });
}

void SettingsWindow::EliminaRegola(int indice) {
  std::vector<VelRegola> l = imp_->Regole().value_or(std::vector<VelRegola>{});
  if (!Dentro(indice, l)) return;
  std::string domanda =
      formato::Componi(OTranslate::Cultura(),
                       T("EliminaRegolaDomanda", "Eliminare la regola «{0}»? Le mail già toccate restano come sono."),
                       {McpConfermaWindow::Visibile(l[size_t(indice)].Nome.value_or(""), false)});
  QPointer<SettingsWindow> w(this);
  VelConferma::Mostra(this, T("Elimina", "Elimina"), domanda, T("Elimina", "Elimina"))
      .Poi(VelPostaUi::Dispatcher(), [w, indice](VelTask<bool> r) {
        if (!w || r.Annullato() || r.Fallito() || !r.Risultato()) return;
        std::vector<VelRegola> fresca = w->imp_->Regole().value_or(std::vector<VelRegola>{});
        if (!Dentro(indice, fresca)) return;
        fresca.erase(fresca.begin() + indice);
        w->imp_->ImpostaRegole(std::move(fresca));
        w->MostraPoi("Regole");
      });
}

void SettingsWindow::NuovaRegola() {
  QPointer<SettingsWindow> w(this);
  RegolaWindow::Modifica(this, std::nullopt, posta_, worker_, imp_->Etichette().value_or(std::vector<VelEtichetta>{}))
      .Poi(VelPostaUi::Dispatcher(), [w](VelTask<std::optional<VelRegola>> t) {
        if (!w || t.Annullato() || t.Fallito() || !t.Risultato()) return;
        std::vector<VelRegola> fresca = w->imp_->Regole().value_or(std::vector<VelRegola>{});
        fresca.push_back(*t.Risultato());
        w->imp_->ImpostaRegole(std::move(fresca));
        w->MostraPoi("Regole");
      });
}

}  // namespace vel::ui
