#include "ui/kit/OPrintDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <thread>

#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelPostaUi.h"

namespace vel::ui {

namespace {
std::string Con(const std::string& modello, int32_t n) {
  return formato::Componi(OTranslate::Cultura(), modello, {int64_t(n)});
}
QLabel* Etichetta(const std::string& t) {
  auto* l = new QLabel(Q(t));
  l->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
  return l;
}
}  // namespace

OPrintBox::OPrintBox(QWidget* owner, OPrintTexts texts, int32_t pageCount, std::vector<OPrinter> printers,
                     std::optional<OPrintSettings> start)
    : QDialog(owner), texts_(std::move(texts)), pageCount_(std::max(pageCount, 1)), printers_(std::move(printers)) {
  setWindowTitle(Q(texts_.Title));
  setModal(true);
  if (owner) setLayoutDirection(owner->window()->layoutDirection());
  auto* griglia = new QGridLayout;
  griglia->setHorizontalSpacing(14);
  griglia->setVerticalSpacing(10);
  griglia->setColumnStretch(1, 1);
  printer_ = new QComboBox;
  for (const auto& p : printers_) printer_->addItem(Q(p.ToString()));
  griglia->addWidget(Etichetta(texts_.Printer), 0, 0);
  griglia->addWidget(printer_, 0, 1);
  copies_ = new QSpinBox;
  copies_->setRange(1, 999);
  copies_->setFixedWidth(120);
  copies_->setValue(start ? std::clamp(start->Copies, 1, 999) : 1);
  griglia->addWidget(Etichetta(texts_.Copies), 1, 0);
  griglia->addWidget(copies_, 1, 1, Qt::AlignLeading);
  auto* etichettaPagine = Etichetta(texts_.Pages);
  etichettaPagine->setAlignment(Qt::AlignTop | Qt::AlignLeading);
  etichettaPagine->setContentsMargins(0, 6, 0, 0);
  all_ = new QRadioButton(Q(Con(texts_.All, pageCount_)));
  only_ = new QRadioButton(Q(texts_.Only));
  auto* gruppo = new QButtonGroup(this);
  gruppo->addButton(all_);
  gruppo->addButton(only_);
  all_->setChecked(true);
  pages_ = new QLineEdit;
  pages_->setPlaceholderText(Q(texts_.PagesExample));
  pages_->setFixedWidth(150);
  auto* solo = new QHBoxLayout;
  solo->addWidget(only_, 0, Qt::AlignVCenter);
  solo->addSpacing(8);
  solo->addWidget(pages_);
  solo->addStretch();
  auto* pagine = new QVBoxLayout;
  pagine->setSpacing(4);
  pagine->addWidget(all_);
  pagine->addLayout(solo);
  griglia->addWidget(etichettaPagine, 2, 0);
  griglia->addLayout(pagine, 2, 1);
  colorLabel_ = Etichetta(texts_.Colors);
  color_ = new QComboBox;
  color_->addItem(Q(texts_.Color));
  color_->addItem(Q(texts_.BlackAndWhite));
  color_->setCurrentIndex(start && !start->Color ? 1 : 0);
  griglia->addWidget(colorLabel_, 3, 0);
  griglia->addWidget(color_, 3, 1);
  duplex_ = new QCheckBox(Q(texts_.BothSides));
  duplex_->setChecked(start && start->Duplex);
  griglia->addWidget(duplex_, 4, 1);
  error_ = new QLabel;
  error_->setWordWrap(true);
  error_->setStyleSheet("color: #e03131;");
  error_->setContentsMargins(0, 10, 0, 0);
  error_->hide();
  cancel_ = new QPushButton(Q(texts_.Cancel));
  print_ = new QPushButton(Q(texts_.Print));
  for (auto* b : {cancel_, print_}) b->setMinimumWidth(84);
  print_->setDefault(true);
  print_->setProperty("classe", "accent");
  auto* pulsanti = new QHBoxLayout;
  pulsanti->setSpacing(8);
  pulsanti->addStretch();
  pulsanti->addWidget(cancel_);
  pulsanti->addWidget(print_);
  pulsanti->setContentsMargins(0, 18, 0, 0);
  auto* pila = new QVBoxLayout(this);
  pila->setContentsMargins(20, 20, 20, 20);
  pila->addLayout(griglia);
  pila->addWidget(error_);
  pila->addLayout(pulsanti);
  setFixedWidth(440);

  // The printer at start: the one named, else the last default, else the first.
  int scelta = -1;
  for (size_t i = 0; i < printers_.size(); ++i)
    if (start && printers_[i].Name == start->Printer) scelta = int(i);
  if (scelta < 0)
    for (size_t i = 0; i < printers_.size(); ++i)
      if (printers_[i].IsDefault) scelta = int(i);
  if (scelta < 0 && !printers_.empty()) scelta = 0;
  printer_->setCurrentIndex(scelta);
  if (start && !testo::Trim(start->Pages).empty()) {
    pages_->setText(Q(start->Pages));
    only_->setChecked(true);
  }
  if (printers_.empty()) {
    print_->setEnabled(false);
    error_->setText(Q(texts_.NoPrinter));
    error_->show();
  }
  Capabilities();
  setFixedHeight(sizeHint().height());
  connect(printer_, &QComboBox::currentIndexChanged, this, [this] { Capabilities(); });
  connect(pages_, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (!t.isEmpty()) only_->setChecked(true);
    if (Selected()) error_->hide();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(print_, &QPushButton::clicked, this, [this] { Accept(); });
}

const OPrinter* OPrintBox::Selected() const {
  int i = printer_->currentIndex();
  return i >= 0 && size_t(i) < printers_.size() ? &printers_[size_t(i)] : nullptr;
}

void OPrintBox::Capabilities() {
  const OPrinter* p = Selected();
  const bool colore = !p || !(p->ColorKnown && !p->Color);
  const bool fronteRetro = !p || !(p->DuplexKnown && !p->Duplex);
  colorLabel_->setVisible(colore);
  color_->setVisible(colore);
  duplex_->setVisible(fronteRetro);
}

void OPrintBox::Accept() {
  const OPrinter* p = Selected();
  if (!p) return;
  std::string pagine = only_->isChecked() ? std::string(testo::Trim(pages_->text().toStdString())) : std::string();
  if (!pagine.empty() && !OPrint::ParsePages(pagine, pageCount_)) {
    error_->setText(Q(Con(texts_.PagesInvalid, pageCount_)));
    error_->show();
    pages_->setFocus();
    return;
  }
  OPrintSettings s;
  s.Printer = p->Name;
  s.Copies = copies_->value();
  s.Pages = pagine;
  s.Color = (p->ColorKnown && !p->Color) ? false : color_->currentIndex() != 1;
  s.Duplex = (p->DuplexKnown && !p->Duplex) ? false : duplex_->isChecked();
  result_ = s;
  accept();
}

void OPrintBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    e->accept();
    reject();
    return;
  }
  QDialog::keyPressEvent(e);
}

void OPrintBox::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  print_->setFocus();
}

VelTask<std::optional<OPrintSettings>> OPrintDialog::Show(QWidget* control, int32_t pageCount,
                                                          std::optional<OPrintTexts> texts,
                                                          std::optional<std::vector<OPrinter>> printers,
                                                          std::optional<OPrintSettings> settings) {
  if (!control || !control->window()) throw std::logic_error("OPrintDialog: the control is not in a window yet");
  auto promessa = std::make_shared<VelPromessa<std::optional<OPrintSettings>>>();
  auto task = promessa->Task();
  QPointer<QWidget> finestra(control->window());
  auto apri = [finestra, promessa, pageCount, texts = texts.value_or(OPrintTexts{}),
               settings](std::vector<OPrinter> elenco) {
    if (!finestra) return promessa->Valore(std::nullopt);
    auto* box = new OPrintBox(finestra, texts, pageCount, std::move(elenco), settings);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, box, [box, promessa](int) { promessa->Valore(box->Result()); });
    box->open();
  };
  if (printers) {
    apri(std::move(*printers));
  } else {
    std::thread([apri = std::move(apri)]() mutable {
      auto elenco = OPrint::Printers();
      VelPostaUi::Dispatcher()->Posta(
          [apri = std::move(apri), elenco = std::move(elenco)]() mutable { apri(std::move(elenco)); });
    }).detach();
  }
  return task;
}

}  // namespace vel::ui
