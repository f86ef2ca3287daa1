/*
 * Asks for a day and an hour and returns a local time that lies in the future and exists on the
 * clock. The typed hour is parsed into minutes, added to the chosen midnight and moved forward if
 * it falls in a daylight-saving gap. Only then is it compared with the current time and stored,
 * and the dialog accepted. A refused input shows an error and keeps the dialog open.
 */
#include "ui/windows/ScegliDataOra.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QPushButton>

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OLayout.h"
#include "ui/kit/VelTasti.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

using namespace OAva;

namespace {
// Accepts ASCII digits only and refuses an empty text, so std::stoi below cannot throw on what
// passes.
bool Cifre(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}
}  // namespace

// Returns the minutes since midnight: "8:05" gives 8 * 60 + 5 = 485 and "0830" gives 510. "8:5"
// fails because minutes need two digits, and "24:00" because hours stop at 23. The caller trims
// the text first.
std::optional<int> ScegliDataOra::Minuti(const std::string& testo) {
  std::string_view s = testo;
  std::string_view h, m;
  size_t sep = s.find_first_of(":.");
  if (sep == std::string_view::npos) {
    // "hhmm": exactly four digits.
    if (s.size() != 4) return std::nullopt;
    h = s.substr(0, 2);
    m = s.substr(2);
  } else {
    h = s.substr(0, sep);
    m = s.substr(sep + 1);
    // "h:mm", "hh:mm" and "h.mm".
    if (h.empty() || h.size() > 2) return std::nullopt;
  }
  if (m.size() != 2 || !Cifre(h) || !Cifre(m)) return std::nullopt;
  int ore = std::stoi(std::string(h)), minuti = std::stoi(std::string(m));
  if (ore >= 24 || minuti >= 60) return std::nullopt;
  return ore * 60 + minuti;
}

// Where clocks jump from 02:00 to 03:00, 02:30 does not exist. With offsets of 3600 seconds before
// and 7200 after, the difference of 3600 moves it to 03:30. Other times, including those that
// occur twice, come back unchanged.
ODataOra ScegliDataOra::Normalizza(ODataOra locale, const OFusoOrario& zona) {
  auto s = zona.ScartiDaOrologio(locale.Ticks);
  if (s.Tipo != OScartiOrologio::Caso::Inesistente) return locale;
  // The instant read with the offset before the jump, shown with the one after.
  return locale.Aggiungi(ODurata::Secondi(s.Dopo - s.Prima));
}

VelTask<std::optional<ODataOra>> ScegliDataOra::Chiedi(QWidget* proprietario, ODataOra proposta) {
  auto promessa = std::make_shared<VelPromessa<std::optional<ODataOra>>>();
  auto* d = new ScegliDataOra(proprietario, proposta);
  // The result is copied out before the dialog goes; gone without finishing, it is none.
  QObject::connect(d, &QDialog::finished, [d, promessa] { promessa->Valore(d->Scelta()); });
  QObject::connect(d, &QObject::destroyed, [promessa] { promessa->Valore(std::nullopt); });
  // Shown only after both signals are connected, so no ending can be missed.
  d->Completa();
  return promessa->Task();
}

// The clock and the zone can be supplied from outside; without them the system time and the local
// zone apply.
ScegliDataOra::ScegliDataOra(QWidget* proprietario, ODataOra proposta, Orologio adesso, std::optional<OFusoOrario> zona)
    : VelDialogo(proprietario, T("ScegliDataOra", "Scegli giorno e ora…"), 380),
      adesso_(adesso ? std::move(adesso) : Orologio([] { return ODataOra::Adesso(); })),
      zona_(zona ? *zona : OFusiOrari::Locale()) {
  setObjectName("scegliDataOra");
  ODataOra ora = adesso_();
  data_ = new QDateEdit;
  data_->setObjectName("data");
  data_->setCalendarPopup(true);
  data_->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
  // Today stays selectable, so an hour already past can still be entered; Conferma refuses it.
  data_->setMinimumDate(QDate(ora.Anno(), ora.Mese(), ora.Giorno()));
  data_->setDate(QDate(proposta.Anno(), proposta.Mese(), proposta.Giorno()));
  data_->setFixedWidth(170);
  // Pads both parts to two digits, so 8 hours and 5 minutes appear as "08:05", a form Minuti
  // accepts.
  ora_ = new QLineEdit(Q(std::string(proposta.Ora() < 10 ? "0" : "") + std::to_string(proposta.Ora()) + ":" +
                         (proposta.Minuto() < 10 ? "0" : "") + std::to_string(proposta.Minuto())));
  ora_->setObjectName("ora");
  ora_->setFixedWidth(80);
  FontSize(ora_, 13.5);
  ora_->installEventFilter(this);
  errore_ = Wrap(FontSize(TextBlock(), 12.5));
  errore_->setObjectName("errore");
  errore_->setStyleSheet("color: #E5484D");
  errore_->hide();
  static_cast<OStackLayout*>(Corpo()->layout())->setSpacing(10);
  Children(Corpo(), {Children(Stack(Qt::Horizontal, 10), {data_, ora_}), errore_});
  auto* annulla = OnClick(Content(new QPushButton, T("Annulla", "Annulla")), [this] { close(); });
  annulla->setObjectName("annulla");
  auto* programma = VelUi::PulsantePrincipale(T("Programma", "Programma"), [this] { Conferma(); });
  programma->setObjectName("programma");
  Children(Bottoni(), {annulla, programma});
}

void ScegliDataOra::MostraErrore(const std::string& testo) {
  errore_->setText(Q(testo));
  errore_->show();
  // The label took no room while hidden, so the height is fitted again at the same width.
  VelUi::AdattaAltezza(this, width());
}

void ScegliDataOra::Conferma() {
  const std::string nonValida = T("OraNonValida", "Scrivi l'ora come 08:30.");
  QDate g = data_->date();
  auto minuti = Minuti(std::string(testo::Trim(S(ora_->text()))));
  if (!g.isValid() || data_->text().trimmed().isEmpty() || !minuti) return MostraErrore(nonValida);
  auto giorno = ODataOra::Da(g.year(), g.month(), g.day(), 0, 0, 0, 0, ODataOraTipo::Locale);
  if (!giorno) return MostraErrore(nonValida);
  // The gap is resolved before the comparison, so the time checked is the one that is returned.
  ODataOra momento = Normalizza(giorno->Aggiungi(ODurata::Minuti(*minuti)), zona_);
  // The clock is read again because the dialog may have been open for a while. The choice must be
  // more than 60 seconds ahead: at 10:00:00, 10:01 is refused and 10:02 accepted.
  if (momento <= adesso_().Aggiungi(ODurata::Secondi(60)))
    return MostraErrore(T("OraNelPassato", "Scegli un'ora futura."));
  // Set before accept(), because the finished handler in Chiedi reads it at once.
  scelta_ = momento;
  accept();
}

// Handles confirm and close keys typed in the hour field. Returning true consumes the key, so
// neither the field nor the dialog acts on it a second time.
bool ScegliDataOra::eventFilter(QObject* o, QEvent* e) {
  if (o == ora_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      Conferma();
      return true;
    }
    if (VelTasti::Premuto(VelTasti::Chiudi, *k)) {
      close();
      return true;
    }
  }
  return VelDialogo::eventFilter(o, e);
}

}  // namespace vel::ui
