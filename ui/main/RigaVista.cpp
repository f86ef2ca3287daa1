#include "ui/main/RigaVista.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextOption>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OLayout.h"
#include "ui/kit/OTestoMostrabile.h"
#include "ui/kit/VelIcone.h"
#include "ui/kit/VelTheme.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/VelColoriEtichette.h"

namespace vel::ui {

namespace {
// The dot, painted as a widget for the header row.
class Pallino : public QWidget {
 public:
  Pallino() { setFixedSize(8, 8); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(VelTheme::Accento);
    p.drawEllipse(QRectF(0, 0, 8, 8));
  }
};

QWidget* Icona(const char* dati, int lato, std::string_view tooltip) {
  auto* i = VelIcone::Icona(dati, lato);
  i->setFixedSize(lato, lato);
  OAva::Resource(i, OProprieta::Primo, "VelTestoTenue");
  i->setToolTip(Q(tooltip));
  return OAva::HAlign(i, OAllinea::Inizio);
}

void Icona(QPainter* p, const QPainterPath& percorso, const QRectF& dove, const QColor& colore) {
  QRectF b = percorso.boundingRect();
  double s = std::min(dove.width() / b.width(), dove.height() / b.height());
  p->save();
  p->translate(dove.center());
  p->scale(s, s);
  p->translate(-b.center());
  p->setPen(Qt::NoPen);
  p->setBrush(colore);
  p->drawPath(percorso);
  p->restore();
}

const QPainterPath& Percorso(const char* dati) {
  static std::map<const char*, QPainterPath> cache;
  auto it = cache.find(dati);
  if (it == cache.end()) it = cache.emplace(dati, VelIcone::Percorso(dati)).first;
  return it->second;
}
}  // namespace

RigaVista::RigaVista(std::function<std::vector<VelEtichetta>()> etichette, QObject* parent)
    : QStyledItemDelegate(parent), etichette_(std::move(etichette)) {}

void RigaVista::Scrivi(QPainter* p, const QRectF& c, const QString& t, Qt::Alignment allinea,
                       Qt::LayoutDirection vista) {
  QTextOption o(QStyle::visualAlignment(vista, allinea) | Qt::AlignAbsolute);
  // Text without a strong letter ("  [8]", a date of digits) follows the view.
  bool forte = t.isRightToLeft();
  for (qsizetype i = 0; !forte && i < t.size(); ++i) forte = t[i].direction() == QChar::DirL;
  o.setTextDirection(t.isRightToLeft() ? Qt::RightToLeft : forte ? Qt::LeftToRight : vista);
  o.setWrapMode(QTextOption::NoWrap);
  p->drawText(c, t, o);
}

QString RigaVista::Mostrabile(const std::string& testo) { return OTestoMostrabile::Riga(testo); }

std::string RigaVista::Oggetto(const RigaMessaggio& r) {
  std::string o = r.Oggetto.empty() ? OTranslate::T("SenzaOggetto", "(senza oggetto)") : r.Oggetto;
  if (r.NelFilo >= 2) o += "   (" + std::to_string(r.NelFilo) + ")";
  return o;
}

std::vector<std::pair<int, int>> RigaVista::Celle(int larghezza) {
  auto tracce = OTraccia::Elenco(kColonne);
  int fisse = 0;
  for (const auto& t : tracce)
    if (t.T == OTraccia::Pixel) fisse += int(t.Valore);
  std::vector<std::pair<int, int>> out;
  int x = 0;
  for (const auto& t : tracce) {
    int w = t.T == OTraccia::Pixel ? int(t.Valore) : std::max(0, larghezza - fisse);
    out.emplace_back(x, w);
    x += w;
  }
  return out;
}

RigaVista::Parte RigaVista::ParteIn(int x, int larghezza, Qt::LayoutDirection dir) {
  if (dir == Qt::RightToLeft) x = larghezza - 1 - x;
  auto c = Celle(larghezza);
  auto dentro = [&](size_t i) { return x >= c[i].first && x < c[i].first + c[i].second; };
  if (dentro(1)) return Parte::Stella;
  if (dentro(2)) return Parte::Pallino;
  if (x >= c[3].first && x < c[8].first) return Parte::Testo;
  return Parte::Nessuna;
}

QSize RigaVista::sizeHint(const QStyleOptionViewItem& opt, const QModelIndex&) const {
  return {opt.rect.width(), kAltezza};
}

void RigaVista::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& i) const {
  auto* m = dynamic_cast<const ModelloRighe*>(i.model());
  const RigaMessaggio* r = m ? m->Riga(i.row()) : nullptr;
  if (!r) return;
  const QRect area = opt.rect;
  const bool rtl = opt.direction == Qt::RightToLeft;
  const bool selezionata = opt.state & QStyle::State_Selected;
  auto cella = [&](size_t k) {
    auto c = Celle(area.width())[k];
    int x = rtl ? area.width() - c.first - c.second : c.first;
    return QRect(area.left() + x, area.top(), c.second, area.height());
  };
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const auto definizioni = etichette_ ? etichette_() : std::vector<VelEtichetta>{};
  if (selezionata) p->fillRect(area, VelTheme::Colore("VelSelezione"));
  else if (opt.state & QStyle::State_MouseOver) {
    QColor h = VelTheme::Colore("VelSelezione");
    h.setAlpha(110);
    p->fillRect(area, h);
  }
  if (auto tinta = VelColoriEtichette::TintaRiga(r->Etichette, selezionata, definizioni)) p->fillRect(area, *tinta);

  const QColor tenue = VelTheme::Colore("VelTestoTenue");
  // Star.
  QRect s = cella(1);
  QRectF st(rtl ? s.right() - 15 : s.left(), s.center().y() - 7.5, 15, 15);
  if (r->Contrassegnata) Icona(p, Percorso(kStellaPiena), st, Ambra);
  else {
    p->setOpacity(0.55);
    Icona(p, Percorso(kStellaVuota), st, tenue);
    p->setOpacity(1);
  }
  // Read-state dot.
  QRect d = cella(2);
  if (r->Letto) {
    p->setPen(QPen(tenue, 1));
    p->setBrush(Qt::NoBrush);
    p->drawEllipse(QRectF(rtl ? d.right() - 7 : d.left() + 1, d.center().y() - 3, 6, 6));
  } else {
    p->setPen(Qt::NoPen);
    p->setBrush(VelTheme::Accento);
    p->drawEllipse(QRectF(rtl ? d.right() - 8 : d.left(), d.center().y() - 4, 8, 8));
  }
  // Paperclip.
  if (r->Allegati) {
    QRect c = cella(3);
    Icona(p, Percorso(kMolletta), QRectF(rtl ? c.right() - 14 : c.left(), c.center().y() - 7, 14, 14), tenue);
  }
  // Texts: the first chip's colour when the row has labels.
  auto chips = VelColoriEtichette::Della(r->Etichette, definizioni);
  QColor testo = chips.empty() ? VelTheme::Colore("VelTesto") : chips.front().Colori.Opaco;
  QFont f = opt.font;
  f.setPixelSize(13);
  f.setWeight(r->Letto ? QFont::Normal : QFont::Bold);
  p->setFont(f);
  p->setPen(testo);
  const Qt::Alignment allinea = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft);
  auto scrivi = [&](QRect c, const QString& t) {
    c.adjust(rtl ? 12 : 0, 0, rtl ? 0 : -12, 0);
    Scrivi(p, QRectF(c), p->fontMetrics().elidedText(t, Qt::ElideRight, c.width()), allinea,
           rtl ? Qt::RightToLeft : Qt::LeftToRight);
  };
  std::string data = r->Data == ODataOra{} ? std::string() : formato::Data(OTranslate::Cultura(), r->Data, "g");
  scrivi(cella(4), Q(data));
  scrivi(cella(5), Mostrabile(r->Da));
  scrivi(cella(6), Mostrabile(r->A));
  // Subject, the chips at its end.
  QRect og = cella(7);
  QFont fc = opt.font;
  fc.setPixelSize(11);
  QFontMetrics mc(fc);
  int fine = rtl ? og.left() + 8 : og.right() - 8;
  for (auto it = chips.rbegin(); it != chips.rend(); ++it) {
    QString nome = Mostrabile(it->Nome).left(40);
    int w = mc.horizontalAdvance(nome) + 12;
    if ((rtl ? og.right() - fine : fine - og.left()) < w + 60) break;
    QRectF box(rtl ? fine : fine - w, og.center().y() - 8.5, w, 17);
    p->setPen(QPen(it->Colori.Opaco, 1));
    p->setBrush(it->Colori.Leggero);
    p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p->setFont(fc);
    p->setPen(it->Colori.Opaco);
    p->drawText(box, Qt::AlignCenter, nome);
    fine = rtl ? fine + w + 4 : fine - w - 4;
  }
  p->setFont(f);
  p->setPen(testo);
  QRect soggetto =
      rtl ? QRect(QPoint(fine, og.top()), og.bottomRight()) : QRect(og.topLeft(), QPoint(fine, og.bottom()));
  scrivi(soggetto.adjusted(rtl ? -12 : 0, 0, rtl ? 0 : 12, 0), Mostrabile(Oggetto(*r)));
  p->restore();
}

QWidget* RigaVista::StellaIntestazione() { return Icona(kStellaVuota, 13, OTranslate::T("ColStella", "In evidenza")); }

QWidget* RigaVista::PallinoIntestazione() {
  auto* p = new Pallino;
  p->setToolTip(Q(OTranslate::T("ColLetto", "Letta / non letta")));
  return OAva::HAlign(p, OAllinea::Inizio);
}

QWidget* RigaVista::MollettaIntestazione() {
  return Icona(kMolletta, 12, OTranslate::T("ConAllegati", "Con allegati"));
}

}  // namespace vel::ui
