/*
 * Builds and runs a modal form for one reply template, with a name and a text. Modifica opens the
 * window and hands the shared result to EsitoModale; Salva checks both fields and fills that
 * result before closing, while AnnullaClic closes and leaves it empty. The caller learns the
 * outcome from the result alone: a value means saved, none means cancelled. Nothing is written to
 * storage here.
 */
#include "ui/windows/ModelloWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/EsitoModale.h"
#include "ui/windows/McpConfermaWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {

QLabel* Didascalia(std::string_view testo) {
  return Resource(FontSize(TextBlock(testo), 12), OProprieta::Primo, "VelTestoTenue");
}
}  // namespace

ModelloWindow::ModelloWindow(const std::optional<VelModello>& modello, QWidget* proprietario) : QDialog(proprietario) {
  setObjectName("modelloWindow");
  // Only the title shows control characters as codes; the field below gets the name as it is, so
  // opening the editor does not alter it.
  std::string titolo =
      modello ? McpConfermaWindow::Visibile(modello->Nome.value_or(""), false) : T("NuovoModello", "Nuovo modello…");
  VelUi::Finestra(this, titolo + " · Velmaris");
  nome_ = FontSize(new QLineEdit(Q(modello ? modello->Nome.value_or("") : std::string())), 13.5);
  nome_->setObjectName("nomeModello");
  testo_ = FontSize(new QPlainTextEdit(Q(modello ? modello->Testo.value_or("") : std::string())), 13.5);
  testo_->setObjectName("testoModello");
  testo_->setFixedHeight(220);
  testo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab moves on to the next control instead of being typed; a tab that is pasted stays in the
  // text.
  testo_->setTabChangesFocus(true);
  auto* segnaposto = Resource(Wrap(FontSize(TextBlock(T("ModelliSegnaposto",
                                                        "Nel testo puoi usare {nome} (il nome del destinatario), "
                                                        "{data} (la data di oggi), {ora} e {mittente} (il tuo "
                                                        "nome).")),
                                            12)),
                              OProprieta::Primo, "VelTestoTenue");
  errore_ = Wrap(FontSize(TextBlock(), 12.5));
  VelTheme::Dipingi(errore_, OProprieta::Primo, VelTheme::Rosso);
  errore_->setObjectName("errore");
  errore_->hide();
  auto* annulla = OnClick(Content(new QPushButton, T("Annulla", "Annulla")), [this] { AnnullaClic(); });
  annulla->setObjectName("annulla");
  auto* salva = VelUi::PulsantePrincipale(T("Salva", "Salva"), [this] { Salva(); });
  salva->setObjectName("salva");
  auto* bottoni = HAlign(Children(Stack(Qt::Horizontal, 8), {annulla, salva}), OAllinea::Fine);
  auto* pila = Children(Margin(Stack(Qt::Vertical, 8), 18, 4, 18, 18),
                        {Didascalia(T("NomeModello", "Nome del modello")), nome_,
                         Didascalia(T("TestoModello", "Testo")), testo_, segnaposto, errore_, bottoni});
  auto* carta = VelUi::Pannello(S(Q(T("ModelliTitolo", "Modelli di risposta")).toUpper()), pila);
  auto* radice = new OStackLayout(Qt::Vertical, this);
  radice->setContentsMargins(12, 12, 12, 12);
  radice->addWidget(carta);
  VelUi::AdattaAltezza(this, 620);
}

VelTask<std::optional<VelModello>> ModelloWindow::Modifica(QWidget* proprietario,
                                                           const std::optional<VelModello>& modello) {
  auto* w = new ModelloWindow(modello, proprietario);
  return EsitoModale(w, w->risultato_, proprietario);
}

void ModelloWindow::Salva() {
  std::string nome(testo::Trim(S(nome_->text())));
  std::string testo = S(testo_->toPlainText());
  // Line breaks go from both ends; blanks and tabs that open the text stay.
  size_t a = testo.find_first_not_of("\r\n"), b = testo.find_last_not_of("\r\n");
  // Both ends count, hence the + 1: "\n  Ciao\n" gives a = 1 and b = 6, so six characters, "
  // Ciao". A text of line breaks alone gives npos and becomes empty.
  testo = a == std::string::npos ? std::string() : testo.substr(a, b - a + 1);
  // Blanks alone pass the cut above, so a trimmed copy is tested; the text that is stored keeps
  // its blanks.
  if (nome.empty() || testo::Trim(testo).empty()) {
    errore_->setText(Q(T("ModelloIncompleto", "Servono un nome e un testo.")));
    errore_->show();
    // The message was hidden and took no room, so the height is worked out again and then fixed at
    // the new value.
    VelUi::AdattaAltezza(this, 620);
    setFixedSize(size());
    return;
  }
  *risultato_ = VelModello{nome, testo};
  close();
}

void ModelloWindow::AnnullaClic() { close(); }

}  // namespace vel::ui
