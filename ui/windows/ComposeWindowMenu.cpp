// The compose window's two menu buttons: templates, and sending later.
#include <QTextBlock>
#include <QTextCursor>

#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/records/VelSettings.h"
#include "engine/messaggi/VelModelli.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/windows/ComposeWindow.h"
#include "ui/windows/ScegliDataOra.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {
// Keeps only the date of the value it gets, so any time of day gives 08:00 of that same day.
ODataOra AlleOtto(ODataOra giorno) { return giorno.Data().Aggiungi(ODurata::Ore(8)); }
}  // namespace

// Pairs each menu text with its send time. The last entry carries no time, which Programma takes
// as a request to open the date picker.
std::vector<ComposeWindow::VocePiuTardi> ComposeWindow::VociPiuTardi(ODataOra adesso) {
  const auto& c = OTranslate::Cultura();
  std::vector<VocePiuTardi> v;
  v.push_back({T("TraUnOra", "Tra un'ora"), adesso.Aggiungi(ODurata::Ore(1))});
  ODataOra domani = AlleOtto(adesso.Aggiungi(ODurata::Giorni(1)));
  v.push_back({formato::Componi(c, T("DomaniAlle", "Domani alle {0:HH:mm}"), {domani}), domani});
  // Days left until Monday, where Monday counts as 1: a Wednesday (3) gives 5, a Sunday gives 1.
  // On a Monday the result is 0, which the next line turns into 7 so that the entry means next
  // week and not this morning.
  int giorni = (8 - adesso.GiornoSettimana()) % 7;
  ODataOra lunedi = AlleOtto(adesso.Aggiungi(ODurata::Giorni(giorni == 0 ? 7 : giorni)));
  // On a Sunday the coming Monday is also tomorrow, so the entry would repeat the one above it.
  if (lunedi.Data() != domani.Data())
    v.push_back({formato::Componi(c, T("LunediAlle", "Lunedì alle {0:HH:mm}"), {lunedi}), lunedi});
  v.push_back({T("ScegliDataOra", "Scegli giorno e ora…"), std::nullopt});
  return v;
}

void ComposeWindow::PiuTardi() {
  menuPiuTardi_ = new QMenu(this);
  menuPiuTardi_->setObjectName("menuPiuTardi");
  // Built once: the times are those of the moment the window opened.
  for (const auto& voce : VociPiuTardi(Adesso())) {
    // The entry without a time is set apart from the ready-made times.
    if (!voce.Quando) menuPiuTardi_->addSeparator();
    auto* a = menuPiuTardi_->addAction(Q(voce.Testo));
    // The time is copied into the handler, because the list being looped over is gone once this
    // method returns.
    connect(a, &QAction::triggered, this, [this, quando = voce.Quando] { Programma(quando); });
  }
  piuTardi_->setToolTip(Q(T("InviaPiuTardiSuggerimento",
                            "Programma l'invio: domani mattina, lunedì o all'ora che scegli. Se a quell'ora Velmaris è "
                            "chiuso, il messaggio parte appena lo riapri.")));
  OnClick(piuTardi_, [this] { ApriMenuPiuTardi(); });
}

void ComposeWindow::ApriMenuPiuTardi() { menuPiuTardi_->popup(piuTardi_->mapToGlobal(QPoint(0, piuTardi_->height()))); }

// Runs in two passes when no time is given: it asks for one, then calls itself with the answer, so
// a picked time goes through the same check as a menu time.
void ComposeWindow::Programma(std::optional<ODataOra> quando) {
  if (!quando) {
    // The picker is opened with tomorrow at 08:00 as its proposal.
    auto t = ScegliDataOra::Chiedi(this, AlleOtto(Adesso().Aggiungi(ODurata::Giorni(1))));
    Dopo(t, [this](VelTask<std::optional<ODataOra>> fine) {
      std::optional<ODataOra> scelta;
      // A picker that ends in an exception is treated like one that was cancelled: nothing is
      // sent.
      try {
        scelta = fine.Prendi();
      } catch (...) {
      }
      if (scelta) Programma(scelta);
    });
    return;
  }
  // Checked at the click, since the menu times date from when the menu was built. With "in an
  // hour" fixed at 10:00, a click at 9:59:30 compares 10:00 with 10:00:30 and is refused.
  if (*quando <= Adesso().Aggiungi(ODurata::Secondi(60))) {
    Stato(T("OraNelPassato", "Scegli un'ora futura."));
    return;
  }
  Invia(true, quando);
}

QPushButton* ComposeWindow::Modelli() {
  modelli_ = Content(new QPushButton, T("ModelliPulsante", "Modelli"));
  modelli_->setObjectName("modelli");
  modelli_->setToolTip(
      Q(T("ModelliSuggerimento",
          "Testi pronti da inserire con un clic, con il nome del destinatario e la data già al loro posto.")));
  menuModelli_ = new QMenu(this);
  menuModelli_->setObjectName("menuModelli");
  // Refilled at each opening, so a template saved or edited meanwhile shows up without rebuilding
  // the button.
  connect(menuModelli_, &QMenu::aboutToShow, this, [this] { PreparaModelli(); });
  modelli_->setMenu(menuModelli_);
  return modelli_;
}

void ComposeWindow::PreparaModelli() {
  // Clearing also deletes the actions the menu owns, and their connections with them, so old
  // entries don't pile up.
  menuModelli_->clear();
  std::vector<VelModello> modelli;
  // Without a settings service, or with no stored list, the menu still offers its two fixed
  // entries.
  if (Amb().Impostazioni) modelli = Amb().Impostazioni->Modelli().value_or(std::vector<VelModello>{});
  for (const auto& m : modelli) {
    auto* a = menuModelli_->addAction(Q(m.Nome.value_or("")));
    // The template is captured by value because the local list ends with this method.
    connect(a, &QAction::triggered, this, [this, m] { InserisciModello(m); });
  }
  if (!modelli.empty()) menuModelli_->addSeparator();
  connect(menuModelli_->addAction(Q(T("SalvaComeModello", "Salva il testo come modello…"))), &QAction::triggered, this,
          [this] { SalvaModello(); });
  const std::string gestisci = T("GestisciModelli", "Gestisci i modelli…");
  connect(menuModelli_->addAction(Q(gestisci)), &QAction::triggered, this, [this] {
    // The templates are kept on the settings window's writing page.
    if (!Amb().Worker || !Amb().Impostazioni) return;
    auto* s = new SettingsWindow(Amb().PartiImpostazioni ? Amb().PartiImpostazioni() : SettingsWindow::Parti{},
                                 *Amb().Worker, Amb().Impostazioni, std::string("Scrittura"), this);
    // open() returns at once, so the window has to delete itself when it is closed.
    s->setAttribute(Qt::WA_DeleteOnClose);
    s->open();
  });
}

void ComposeWindow::InserisciModello(const VelModello& m) {
  int i = mittente_->currentIndex();
  // The combo index is -1 when no sender is selected; the name is then left empty instead of
  // reading outside account_.
  std::string nome = i >= 0 && size_t(i) < account_.size() ? account_[size_t(i)].Nome.value_or("") : std::string();
  std::string testo = VelModelli::Compila(m.Testo.value_or(""), S(a_->text()), nome, Adesso());
  QTextCursor c = corpo_->textCursor();
  // insertText replaces the selection, whichever way it was made, and leaves the caret after.
  c.insertText(Q(testo));
  // textCursor() returns a copy, so the moved caret has to be handed back to the editor.
  corpo_->setTextCursor(c);
  corpo_->setFocus();
}

void ComposeWindow::SalvaModello() {
  // A selection wins over the whole body, and is taken as it is, without looking for a signature.
  QString scelto = corpo_->textCursor().selectedText();
  std::string fonte;
  if (!scelto.isEmpty()) {
    // Qt returns line and paragraph breaks in a selection as special Unicode separators; they
    // become plain newlines here, as in toPlainText().
    fonte = S(scelto.replace(QChar::ParagraphSeparator, '\n').replace(QChar::LineSeparator, '\n'));
  } else {
    fonte = S(corpo_->toPlainText());
    // Cuts the body at the first signature delimiter: "Ciao\n-- \nAnna" leaves "Ciao".
    size_t firma = fonte.find("\n-- \n");
    if (firma != std::string::npos) fonte.resize(firma);
  }
  // Drops empty lines at both ends but keeps the first line's indentation: "\n\n  Ciao\n" gives a
  // = 2 and b = 7, hence the six characters "  Ciao".
  size_t a = fonte.find_first_not_of("\r\n"), b = fonte.find_last_not_of("\r\n");
  fonte = a == std::string::npos ? std::string() : fonte.substr(a, b - a + 1);
  if (testo::Trim(fonte).empty()) {
    Stato(T("ModelloVuoto", "Scrivi prima il testo del modello (o selezionane una parte)."));
    return;
  }
  auto t = VelDomanda::Chiedi(this, T("SalvaComeModello", "Salva il testo come modello…"),
                              T("NomeModello", "Nome del modello"), S(oggetto_->text()), T("Salva", "Salva"));
  // The text is captured now, so what is typed in the body after this point does not alter the
  // template.
  Dopo(t, [this, fonte](VelTask<std::optional<std::string>> fine) {
    std::optional<std::string> nome;
    try {
      nome = fine.Prendi();
    } catch (...) {
    }
    if (!nome || !Amb().Impostazioni) return;
    std::string n(testo::Trim(*nome));
    // The list is read after the name has been given, then written back whole with the new
    // template at its end.
    auto elenco = Amb().Impostazioni->Modelli().value_or(std::vector<VelModello>{});
    elenco.push_back(VelModello{n, fonte});
    Amb().Impostazioni->ImpostaModelli(elenco);
    Stato(formato::Componi(OTranslate::Cultura(), T("ModelloSalvato", "Modello «{0}» salvato."), {n}));
  });
}

}  // namespace vel::ui
