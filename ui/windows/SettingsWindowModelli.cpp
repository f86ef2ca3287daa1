// The reply templates block of the "Scrittura" page: one row per template with edit and delete,
// and new templates through the editor. Every change reads the stored list afresh, stores a whole
// new one and shows the page again.
#include <QLabel>
#include <QPushButton>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/records/VelSettings.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/windows/McpConfermaWindow.h"
#include "ui/windows/ModelloWindow.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {

// Lists the reply templates and carries out their edit, delete and add actions. A template is
// known only by its position in the stored list, so the buttons carry an index and this bounds
// check decides whether that index still means anything. Add and edit share one path, where an
// index outside the list stands for a new template. Both dialogs answer later through a
// continuation, which checks that the window still exists before it touches the settings.
bool Dentro(int indice, const std::vector<VelModello>& l) { return indice >= 0 && size_t(indice) < l.size(); }
}  // namespace

QWidget* SettingsWindow::ElencoModelli() {
  auto* blocco = Stack(Qt::Vertical, 6);
  blocco->setObjectName("elencoModelli");
  Children(blocco, {Titolo(T("ModelliTitolo", "Modelli di risposta")),
                    Nota(T("ModelliNota",
                           "Testi pronti per le risposte che si scrivono spesso: nella finestra di "
                           "scrittura, «Modelli» li inserisce dove c'è il cursore."))});
  // A list that was never stored counts as empty: no rows, just the title, the note and the button
  // for a new template.
  const std::vector<VelModello> elenco = imp_->Modelli().value_or(std::vector<VelModello>{});
  for (size_t i = 0; i < elenco.size(); ++i) {
    // Captured by value in both callbacks, so each button keeps its own row's position after the
    // loop has moved on.
    const int indice = int(i);
    auto* modifica =
        OnClick(Content(new QPushButton, T("Modifica", "Modifica…")), [this, indice] { ModificaModello(indice); });
    modifica->setObjectName("modificaModello");
    auto* elimina =
        OnClick(Content(new QPushButton, T("Elimina", "Elimina")), [this, indice] { EliminaModello(indice); });
    elimina->setObjectName("eliminaModello");
    std::string testo = elenco[i].Testo.value_or("");
    // Flattens a copy for the row, so "Ciao\nGrazie" shows as "Ciao Grazie" while the stored text
    // keeps its line breaks.
    std::replace(testo.begin(), testo.end(), '\n', ' ');
    auto* pannello =
        Children(DockPanel(),
                 {Dock(VAlign(Children(Stack(Qt::Horizontal, 4), {modifica, elimina}), OAllinea::Centro), OLato::Right),
                  NomeEDettaglio(McpConfermaWindow::Visibile(elenco[i].Nome.value_or(""), false),
                                 McpConfermaWindow::Visibile(testo, false))});
    auto* riga = Scheda(pannello);
    riga->setObjectName("rigaModello");
    Children(blocco, {riga});
  }
  // -1 is never inside the list, so the editor opens with no template and the result is appended.
  auto* nuovo = OnClick(Content(new QPushButton, T("NuovoModello", "Nuovo modello…")), [this] { ModificaModello(-1); });
  nuovo->setObjectName("nuovoModello");
  Children(blocco, {HAlign(nuovo, OAllinea::Inizio)});
  return blocco;
}

void SettingsWindow::ModificaModello(int indice) {
  const std::vector<VelModello> l = imp_->Modelli().value_or(std::vector<VelModello>{});
  std::optional<VelModello> modello;
  if (Dentro(indice, l)) modello = l[size_t(indice)];
  // Becomes null if the window is destroyed while the editor is open; a bare this would dangle in
  // the continuation.
  QPointer<SettingsWindow> w(this);
  ModelloWindow::Modifica(this, modello)
      .Poi(VelPostaUi::Dispatcher(), [w, indice](VelTask<std::optional<VelModello>> t) {
        // The order matters: the result is read only once the task is known to be neither
        // cancelled nor failed. An empty result means there is nothing to store.
        if (!w || t.Annullato() || t.Fallito() || !t.Risultato()) return;
        std::vector<VelModello> fresca = w->imp_->Modelli().value_or(std::vector<VelModello>{});
        // The index is checked again because the list may have changed meanwhile. With three
        // templates, index 2 replaces the last one; -1, or 2 when only two are left, appends.
        if (Dentro(indice, fresca)) {
          // An edit that changed nothing neither stores the list nor rebuilds the page.
          if (fresca[size_t(indice)] == *t.Risultato()) return;
          fresca[size_t(indice)] = *t.Risultato();
        } else {
          fresca.push_back(*t.Risultato());
        }
        w->imp_->ImpostaModelli(std::move(fresca));
        w->MostraPoi("Scrittura");
      });
}

void SettingsWindow::EliminaModello(int indice) {
  const std::vector<VelModello> l = imp_->Modelli().value_or(std::vector<VelModello>{});
  // Stops before the question is built, since the template's name is read from this position.
  if (!Dentro(indice, l)) return;
  std::string domanda =
      formato::Componi(OTranslate::Cultura(), T("EliminaModelloDomanda", "Eliminare il modello «{0}»?"),
                       {McpConfermaWindow::Visibile(l[size_t(indice)].Nome.value_or(""), false)});
  QPointer<SettingsWindow> w(this);
  VelConferma::Mostra(this, T("Elimina", "Elimina"), domanda, T("Elimina", "Elimina"))
      .Poi(VelPostaUi::Dispatcher(), [w, indice](VelTask<bool> r) {
        // A false answer ends here too, so only an explicit yes deletes.
        if (!w || r.Annullato() || r.Fallito() || !r.Risultato()) return;
        std::vector<VelModello> fresca = w->imp_->Modelli().value_or(std::vector<VelModello>{});
        // The list may have shrunk while the question was open, and erasing at or past the end is
        // undefined behaviour.
        if (!Dentro(indice, fresca)) return;
        fresca.erase(fresca.begin() + indice);
        w->imp_->ImpostaModelli(std::move(fresca));
        w->MostraPoi("Scrittura");
      });
}

}  // namespace vel::ui
