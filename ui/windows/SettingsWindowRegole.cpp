// The "Regole" page: the mail rules in the order they run, each with its switch, arrows, edit and
// delete, and new rules through the editor. Every operation reads the stored list afresh, checks
// its index against it, stores a whole new list and (but the switch) shows the page again.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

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

// The rule editor sees only the folder tree.
std::shared_ptr<VelAlberoCartelle> AlberoDi(const std::shared_ptr<const SettingsWindow::Parti>& posta) {
  return posta ? posta->Albero : nullptr;
}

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
  auto elenco = std::make_shared<const std::vector<VelRegola>>(imp_->Regole().value_or(std::vector<VelRegola>{}));
  if (elenco->empty()) {
    auto* vuota = Nota(T("NessunaRegola", "Non ci sono ancora regole."));
    vuota->setObjectName("nessunaRegola");
    Children(pagina, {vuota});
  }
  auto* nuova = OnClick(Content(new QPushButton, T("NuovaRegola", "Nuova regola…")), [this] { NuovaRegola(); });
  nuova->setObjectName("nuovaRegola");
  if (!elenco->empty()) {
    auto* righe = Stack(Qt::Vertical, 8);
    righe->setObjectName("righeRegole");
    Children(pagina, {righe});
    RigheRegole(righe, nuova, std::move(elenco));
  }
  // Placed after the rows: the tab order follows the order widgets join the page.
  Children(pagina, {Margin(HAlign(nuova, OAllinea::Inizio), 0, 8, 0, 0)});
  return pagina;
}

void SettingsWindow::RigheRegole(QWidget* righe, QWidget* nuova, std::shared_ptr<const std::vector<VelRegola>> elenco) {
  // A row is a dozen widgets: a long list is built as it comes into view (scrolled to, or reached
  // with the keyboard), a block at a time, so that the page shows at once.
  constexpr size_t kPrime = 40, kBlocco = 40;
  struct Stato {
    std::shared_ptr<const std::vector<VelRegola>> Elenco;
    std::vector<VelEtichetta> Etichette;
    size_t Fatte = 0;
    QWidget* Nuova = nullptr;
    bool Costruita = false;  // the page is built: new rows join the end of the tab order
  };
  auto stato = std::make_shared<Stato>();
  stato->Elenco = std::move(elenco);
  stato->Etichette = imp_->Etichette().value_or(std::vector<VelEtichetta>{});
  auto riempi = [this, righe, stato](size_t quante) {
    const auto& l = *stato->Elenco;
    const size_t fino = std::min(l.size(), stato->Fatte + quante);
    if (stato->Fatte >= fino) return;
    // Each block in a panel of its own: a new block lays out again the blocks, not every row.
    auto* blocco = Stack(Qt::Vertical, 8);
    for (; stato->Fatte < fino; ++stato->Fatte)
      Children(blocco, {RigaRegola(l[stato->Fatte], int(stato->Fatte), int(l.size()), stato->Etichette)});
    std::vector<QWidget*> nuovi;  // the new rows' controls, in their tab order
    for (QWidget* w = blocco->nextInFocusChain(); w != blocco; w = w->nextInFocusChain())
      if (w->focusPolicy() & Qt::TabFocus) nuovi.push_back(w);
    Children(righe, {blocco});
    if (!stato->Costruita) return;
    // Shown now, not at the next turn of the event loop: a Tab pressed meanwhile reaches them.
    if (righe->isVisible()) blocco->show();
    if (nuovi.empty()) return;
    // Rows made after the page join the end of the window's tab order, after "Nuova regola…": the
    // button goes after them again (one move; each a walk of the window's widgets). Should
    // anything else stand between, each control is put in its place.
    QWidget* dopo = stato->Nuova->nextInFocusChain();
    while (dopo != stato->Nuova && !(dopo->focusPolicy() & Qt::TabFocus)) dopo = dopo->nextInFocusChain();
    if (dopo != nuovi.front()) {
      QWidget* prima = stato->Nuova->previousInFocusChain();
      for (QWidget* w : nuovi) {
        QWidget::setTabOrder(prima, w);
        prima = w;
      }
    }
    QWidget::setTabOrder(nuovi.back(), stato->Nuova);
  };
  stato->Nuova = nuova;
  riempi(kPrime);
  stato->Costruita = true;
  if (stato->Fatte == stato->Elenco->size()) return;
  auto* barra = scorrimento_->verticalScrollBar();
  auto inVista = [barra, righe, stato, riempi] {
    // A page on its way out (hidden, deleted later) leaves the bar to the new one.
    if (stato->Fatte == stato->Elenco->size() || !righe->isVisible()) return;
    if (barra->value() >= barra->maximum() - barra->pageStep()) riempi(kBlocco);
  };
  connect(barra, &QScrollBar::valueChanged, righe, inVista);
  connect(barra, &QScrollBar::rangeChanged, righe, inVista);
  connect(qApp, &QApplication::focusChanged, righe, [righe, stato, riempi](QWidget*, QWidget* ora) {
    if (!ora || stato->Fatte == stato->Elenco->size() || !righe->isAncestorOf(ora)) return;
    // Focus in the last block: the next one is made before Tab needs it.
    auto tutte = righe->findChildren<QWidget*>("rigaRegola");
    for (qsizetype i = std::max<qsizetype>(0, tutte.size() - qsizetype(kBlocco / 2)); i < tutte.size(); ++i)
      if (tutte[i]->isAncestorOf(ora)) return riempi(kBlocco);
  });
}

QWidget* SettingsWindow::RigaRegola(const VelRegola& regola, int indice, int totale,
                                    const std::vector<VelEtichetta>& etichette) {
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
  auto* modifica =
      OnClick(Content(new QPushButton, T("Modifica", "Modifica…")), [this, indice] { ModificaRegola(indice); });
  modifica->setObjectName("modificaRegola");
  auto* elimina = OnClick(Content(new QPushButton, T("Elimina", "Elimina")), [this, indice] { EliminaRegola(indice); });
  elimina->setObjectName("eliminaRegola");
  for (auto* freccia : {su, giu}) freccia->setFixedWidth(34);
  auto* bottoni = VAlign(Children(Stack(Qt::Horizontal, 4), {su, giu, modifica, elimina}), OAllinea::Centro);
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
  RegolaWindow::Modifica(this, l[size_t(indice)], AlberoDi(posta_), worker_,
                         imp_->Etichette().value_or(std::vector<VelEtichetta>{}))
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
  RegolaWindow::Modifica(this, std::nullopt, AlberoDi(posta_), worker_,
                         imp_->Etichette().value_or(std::vector<VelEtichetta>{}))
      .Poi(VelPostaUi::Dispatcher(), [w](VelTask<std::optional<VelRegola>> t) {
        if (!w || t.Annullato() || t.Fallito() || !t.Risultato()) return;
        std::vector<VelRegola> fresca = w->imp_->Regole().value_or(std::vector<VelRegola>{});
        fresca.push_back(*t.Risultato());
        w->imp_->ImpostaRegole(std::move(fresca));
        w->MostraPoi("Regole");
      });
}

}  // namespace vel::ui
