#include "ui/windows/PromemoriaWindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelTheme.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

using namespace OAva;

namespace {

std::vector<PromemoriaWindow*>& Elenco() {
  static std::vector<PromemoriaWindow*> l;
  return l;
}

std::optional<PromemoriaWindow::Schermo> Primario() {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return std::nullopt;
  return PromemoriaWindow::Schermo{s->availableGeometry(), s->devicePixelRatio()};
}

int64_t Pari(double x) { return int64_t(std::nearbyint(x)); }  // halves to the even number

}  // namespace

std::function<std::optional<PromemoriaWindow::Schermo>()> PromemoriaWindow::SchermoPrimario = Primario;

const std::vector<PromemoriaWindow*>& PromemoriaWindow::Aperte() { return Elenco(); }

std::string PromemoriaWindow::Quando(const VelOccorrenza& o) { return Quando(o, ODataOra::Adesso()); }

std::string PromemoriaWindow::Quando(const VelOccorrenza& o, ODataOra adesso) {
  const auto& c = OTranslate::Cultura();
  const std::string ora = formato::Data(c, o.Inizio, "HH:mm");
  const int64_t giorno = o.Inizio.Data().Ticks, oggi = adesso.Data().Ticks;
  std::string parte;
  if (giorno == oggi + kTicksPerGiorno) parte = T("Domani", "domani");
  else if (giorno != oggi) parte = formato::Data(c, o.Inizio, "ddd d MMM");
  std::string r;
  if (o.TuttoIlGiorno) {
    r = (parte.empty() ? "" : parte + " · ") + T("TuttoIlGiorno", "Tutto il giorno");
  } else {
    const double m = double((o.Inizio - adesso).Ticks) / kTicksPerMinuto;
    if (m < 1) {
      r = T("OraOra", "adesso") + " · " + ora;
    } else if (m < 90) {
      const int64_t n = Pari(m);
      r = formato::Componi(c, OTranslate::P("TraMinuti", n, "tra {0} minuto", "tra {0} minuti"), {n}) + " · " + ora;
    } else if (parte.empty()) {
      const int64_t n = Pari(m / 60);
      r = formato::Componi(c, OTranslate::P("TraOre", n, "tra {0} ora", "tra {0} ore"), {n}) + " · " + ora;
    } else {
      r = parte + " · " + ora;
    }
  }
  if (!o.Luogo.empty()) r += " · " + o.Luogo;
  return r;
}

QPoint PromemoriaWindow::Posto(const Schermo& s, QSize esterno, const std::vector<QSize>& prima) {
  // In physical pixels, fractions dropped, as the stack is measured; moved in logical ones.
  auto fisici = [&](int v) { return int64_t(std::floor(v * s.Scala)); };
  int64_t h = 0;
  for (const QSize& p : prima) h += fisici(p.height()) + 8;
  const int64_t X = fisici(s.Area.x()), Y = fisici(s.Area.y());
  const int64_t W = fisici(s.Area.width()), H = fisici(s.Area.height());
  const int64_t x = X + W - fisici(esterno.width()) - 16;
  const int64_t y = std::max(Y, Y + H - fisici(esterno.height()) - 16 - h);
  return QPoint(int(std::lround(double(x) / s.Scala)), int(std::lround(double(y) / s.Scala)));
}

void PromemoriaWindow::Posiziona(PromemoriaWindow* finestra) {
  const auto s = SchermoPrimario ? SchermoPrimario() : std::nullopt;
  auto& l = Elenco();
  auto qui = std::find(l.begin(), l.end(), finestra);
  if (!s || qui == l.end()) return;
  auto esterno = [](QWidget* w) {
    const QSize f = w->frameGeometry().size();
    return f.isValid() && !f.isEmpty() ? f : w->size();
  };
  std::vector<QSize> prima;
  for (auto it = l.begin(); it != qui; ++it) prima.push_back(esterno(*it));
  finestra->move(Posto(*s, esterno(finestra), prima));
}

PromemoriaWindow::PromemoriaWindow(const VelPromemoria& promemoria, std::function<void()> apri,
                                   std::function<void(ODurata)> rimanda)
    : QDialog(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      apri_(std::move(apri)),
      rimanda_(std::move(rimanda)) {
  setObjectName("promemoria");
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  VelUi::Finestra(this, T("Promemoria", "Promemoria"));
  const VelOccorrenza& o = promemoria.Occorrenza;

  auto* barra = new QWidget;
  barra->setObjectName("barra");
  barra->setFixedWidth(4);
  QColor colore(Q(o.Colore));
  if (o.Colore.empty() || o.Colore[0] != '#' || !colore.isValid()) colore = QColor("#30C0E0");
  barra->setStyleSheet(QString("background:%1;border-radius:2px;").arg(colore.name()));
  auto* titolo = new QLabel(Q(o.Titolo));
  titolo->setObjectName("titolo");
  titolo->setTextFormat(Qt::PlainText);
  titolo->setWordWrap(true);
  QFont f = titolo->font();
  f.setPixelSize(15);
  f.setWeight(QFont::DemiBold);
  titolo->setFont(f);
  VelTheme::Lega(titolo, OProprieta::Primo, "VelTesto");
  auto* quando = new QLabel(Q(Quando(o)));
  quando->setObjectName("quando");
  quando->setTextFormat(Qt::PlainText);
  quando->setWordWrap(true);
  QFont fq = quando->font();
  fq.setPixelSize(13);
  quando->setFont(fq);
  VelTheme::Lega(quando, OProprieta::Primo, "VelTestoTenue");

  auto* testi = new QWidget;
  auto* tv = new QVBoxLayout(testi);
  tv->setContentsMargins(0, 0, 0, 0);
  tv->setSpacing(4);
  tv->addWidget(titolo);
  tv->addWidget(quando);
  auto* alto = new QWidget;
  auto* ah = new QHBoxLayout(alto);
  ah->setContentsMargins(0, 0, 0, 0);
  ah->setSpacing(10);
  ah->addWidget(barra);
  ah->addWidget(testi, 1);

  auto* rimandaB = new QPushButton(Q(T("Rimanda", "Ricordamelo tra…")));
  rimandaB->setObjectName("rimanda");
  auto* menu = new QMenu(rimandaB);
  for (const auto& [testo, minuti] : Testi::Rimandi()) {
    auto* a = menu->addAction(Q(testo));
    connect(a, &QAction::triggered, this, [this, m = minuti] {
      if (rimanda_) rimanda_(ODurata::Minuti(m));
      close();
    });
  }
  rimandaB->setMenu(menu);
  // The menu arrow takes its room from the text in right-to-left layouts: room for both.
  rimandaB->setMinimumWidth(rimandaB->sizeHint().width() +
                            rimandaB->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, rimandaB));
  auto* chiudi = OnClick(Content(new QPushButton, T("Chiudi", "Chiudi")), [this] { close(); });
  chiudi->setObjectName("chiudi");
  auto* apriB = VelUi::PulsantePrincipale(T("Apri", "Apri"), [this] {
    if (apri_) apri_();
    close();
  });
  apriB->setObjectName("apri");
  auto* bottoni = new QWidget;
  auto* bh = new QHBoxLayout(bottoni);
  bh->setContentsMargins(0, 6, 0, 0);
  bh->setSpacing(8);
  bh->addStretch(1);
  bh->addWidget(rimandaB);
  bh->addWidget(chiudi);
  bh->addWidget(apriB);
  for (auto* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

  auto* corpo = new QWidget;
  auto* cv = new QVBoxLayout(corpo);
  cv->setContentsMargins(16, 4, 16, 14);
  cv->setSpacing(6);
  cv->addWidget(alto);
  cv->addWidget(bottoni);
  auto* carta = VelUi::Pannello(QString::fromStdString(T("Promemoria", "Promemoria")).toUpper().toStdString(), corpo);
  auto* radice = new QVBoxLayout(this);
  radice->setContentsMargins(8, 8, 8, 8);
  radice->addWidget(carta);
  VelUi::AdattaAltezza(this, 360);
  setFixedWidth(360);
}

PromemoriaWindow::~PromemoriaWindow() { Togli(); }

void PromemoriaWindow::Togli() { std::erase(Elenco(), this); }

void PromemoriaWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (std::find(Elenco().begin(), Elenco().end(), this) == Elenco().end()) Elenco().push_back(this);
  Posiziona(this);
}

void PromemoriaWindow::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  Posiziona(this);
}

void PromemoriaWindow::closeEvent(QCloseEvent* e) {
  Togli();
  QDialog::closeEvent(e);
}

}  // namespace vel::ui
