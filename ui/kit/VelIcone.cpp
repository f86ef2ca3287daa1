#include "ui/kit/VelIcone.h"

#include <charconv>
#include <cmath>
#include <numbers>

#include "ui/kit/OAva.h"
#include "ui/kit/VelTheme.h"

namespace vel::ui {

namespace {

class Lettore {
 public:
  explicit Lettore(std::string_view s) : s_(s) {}
  void Spazi() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == ',' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  bool Fine() {
    Spazi();
    return i_ >= s_.size();
  }
  bool Comando(char& c) {
    Spazi();
    if (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_])) && s_[i_] != 'e' && s_[i_] != 'E') {
      c = s_[i_++];
      return true;
    }
    return false;
  }
  bool ProssimoNumero() {
    Spazi();
    return i_ < s_.size() &&
           (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' || s_[i_] == '+' || s_[i_] == '.');
  }
  bool Numero(double& v) {
    Spazi();
    if (i_ < s_.size() && s_[i_] == '+') ++i_;
    auto r = std::from_chars(s_.data() + i_, s_.data() + s_.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v)) return false;
    i_ = size_t(r.ptr - s_.data());
    return true;
  }
  // Arc flags may be written without separators ("a1 1 0 00 1 1").
  bool Bandiera(bool& b) {
    Spazi();
    if (i_ < s_.size() && (s_[i_] == '0' || s_[i_] == '1')) {
      b = s_[i_++] == '1';
      return true;
    }
    return false;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// SVG's endpoint arc as cubic curves (the conversion of the SVG implementation notes).
void Arco(QPainterPath& p, QPointF da, double rx, double ry, double rot, bool grande, bool orario, QPointF a) {
  if (da == a) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    p.lineTo(a);
    return;
  }
  const double fi = rot * std::numbers::pi / 180.0, c = std::cos(fi), s = std::sin(fi);
  const double dx = (da.x() - a.x()) / 2, dy = (da.y() - a.y()) / 2;
  const double x1 = c * dx + s * dy, y1 = -s * dx + c * dy;
  double l = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (l > 1) {
    rx *= std::sqrt(l);
    ry *= std::sqrt(l);
  }
  double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  double k = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  if (grande == orario) k = -k;
  const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
  const double cx = c * cx1 - s * cy1 + (da.x() + a.x()) / 2, cy = s * cx1 + c * cy1 + (da.y() + a.y()) / 2;
  auto angolo = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  double t1 = angolo(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double dt = angolo((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  if (!orario && dt > 0) dt -= 2 * std::numbers::pi;
  if (orario && dt < 0) dt += 2 * std::numbers::pi;
  const int pezzi = int(std::ceil(std::abs(dt) / (std::numbers::pi / 2)));
  const double passo = dt / pezzi, alfa = 4.0 / 3.0 * std::tan(passo / 4);
  auto punto = [&](double t) {
    double ex = rx * std::cos(t), ey = ry * std::sin(t);
    return QPointF(c * ex - s * ey + cx, s * ex + c * ey + cy);
  };
  auto tangente = [&](double t) {
    double ex = -rx * std::sin(t), ey = ry * std::cos(t);
    return QPointF(c * ex - s * ey, s * ex + c * ey);
  };
  double t = t1;
  for (int i = 0; i < pezzi; ++i) {
    QPointF p1 = punto(t), p2 = punto(t + passo);
    p.cubicTo(p1 + alfa * tangente(t), p2 - alfa * tangente(t + passo), p2);
    t += passo;
  }
}

}  // namespace

QPainterPath VelIcone::Percorso(std::string_view dati) {
  QPainterPath p;
  Lettore r(dati);
  QPointF cur, inizio, ultimoControllo;
  char cmd = 0, prec = 0;
  int guardia = 0;
  while (!r.Fine() && ++guardia < 100000) {
    char c;
    if (r.Comando(c)) cmd = c;
    else if (!cmd || !r.ProssimoNumero()) break;
    const bool rel = std::islower(static_cast<unsigned char>(cmd));
    const QPointF base = rel ? cur : QPointF();
    double v[7];
    auto leggi = [&](int n) {
      for (int i = 0; i < n; ++i)
        if (!r.Numero(v[i])) return false;
      return true;
    };
    switch (std::toupper(static_cast<unsigned char>(cmd))) {
      case 'M':
        if (!leggi(2)) return p;
        cur = base + QPointF(v[0], v[1]);
        p.moveTo(cur);
        inizio = cur;
        cmd = rel ? 'l' : 'L';  // further pairs are line-tos
        break;
      case 'L':
        if (!leggi(2)) return p;
        cur = base + QPointF(v[0], v[1]);
        p.lineTo(cur);
        break;
      case 'H':
        if (!leggi(1)) return p;
        cur = QPointF(rel ? cur.x() + v[0] : v[0], cur.y());
        p.lineTo(cur);
        break;
      case 'V':
        if (!leggi(1)) return p;
        cur = QPointF(cur.x(), rel ? cur.y() + v[0] : v[0]);
        p.lineTo(cur);
        break;
      case 'C': {
        if (!leggi(6)) return p;
        QPointF c1 = base + QPointF(v[0], v[1]), c2 = base + QPointF(v[2], v[3]), e = base + QPointF(v[4], v[5]);
        p.cubicTo(c1, c2, e);
        ultimoControllo = c2;
        cur = e;
        break;
      }
      case 'S': {
        if (!leggi(4)) return p;
        QPointF c1 = std::toupper(static_cast<unsigned char>(prec)) == 'C' ||
                             std::toupper(static_cast<unsigned char>(prec)) == 'S'
                         ? 2 * cur - ultimoControllo
                         : cur;
        QPointF c2 = base + QPointF(v[0], v[1]), e = base + QPointF(v[2], v[3]);
        p.cubicTo(c1, c2, e);
        ultimoControllo = c2;
        cur = e;
        break;
      }
      case 'Q': {
        if (!leggi(4)) return p;
        QPointF c1 = base + QPointF(v[0], v[1]), e = base + QPointF(v[2], v[3]);
        p.quadTo(c1, e);
        ultimoControllo = c1;
        cur = e;
        break;
      }
      case 'T': {
        if (!leggi(2)) return p;
        QPointF c1 = std::toupper(static_cast<unsigned char>(prec)) == 'Q' ||
                             std::toupper(static_cast<unsigned char>(prec)) == 'T'
                         ? 2 * cur - ultimoControllo
                         : cur;
        QPointF e = base + QPointF(v[0], v[1]);
        p.quadTo(c1, e);
        ultimoControllo = c1;
        cur = e;
        break;
      }
      case 'A': {
        bool grande, orario;
        if (!r.Numero(v[0]) || !r.Numero(v[1]) || !r.Numero(v[2]) || !r.Bandiera(grande) || !r.Bandiera(orario) ||
            !r.Numero(v[3]) || !r.Numero(v[4]))
          return p;
        QPointF e = base + QPointF(v[3], v[4]);
        Arco(p, cur, v[0], v[1], v[2], grande, orario, e);
        cur = e;
        break;
      }
      case 'Z':
        p.closeSubpath();
        cur = inizio;
        break;
      default: return p;
    }
    prec = cmd;
  }
  return p;
}

OIconaPath* VelIcone::Icona(std::string_view dati, int lato) { return new OIconaPath(Percorso(dati), lato); }

void VelIcone::ImpostaNome(QWidget* w, std::string_view testo, const std::optional<std::string>& scorciatoia) {
  w->setToolTip(Q(scorciatoia ? std::string(testo) + "  (" + *scorciatoia + ")" : std::string(testo)));
  w->setAccessibleName(Q(testo));
}

namespace {
OBottone* Base(std::function<void()> azione) {
  auto* b = OAva::OnClick(new OBottone, std::move(azione));
  OAva::VAlign(b, OAllinea::Centro);
  b->ImpostaRaggio(6);
  return b;
}
}  // namespace

OBottone* VelIcone::Pulsante(std::string_view dati, std::string_view testo, std::function<void()> azione,
                             std::optional<std::string> scorciatoia) {
  auto* b = Base(std::move(azione));
  b->ImpostaIcona(Percorso(dati), 18);
  b->ImpostaImbottitura({0, 0, 0, 0});
  b->setFixedSize(34, 34);
  b->ImpostaPrimo(QColor(0xC9, 0xD6, 0xE3));
  b->ImpostaSfondo(Qt::transparent);
  ImpostaNome(b, testo, scorciatoia);
  return b;
}

OBottone* VelIcone::Principale(std::string_view dati, std::string_view testo, std::function<void()> azione,
                               std::optional<std::string> scorciatoia) {
  auto* b = Base(std::move(azione));
  b->setText(Q(testo));
  b->ImpostaIcona(Percorso(dati), 15, 7);
  b->ImpostaFontTesto(13, 600);
  b->ImpostaImbottitura({12, 0, 14, 0});
  b->setFixedHeight(32);
  b->ImpostaPrimo(Qt::white);
  b->ImpostaSfondo(VelTheme::SfumaturaPulsante());
  ImpostaNome(b, testo, scorciatoia);
  return b;
}

OBottone* VelIcone::Secondario(std::string_view dati, std::string_view testo, std::function<void()> azione,
                               std::optional<std::string> scorciatoia) {
  auto* b = Base(std::move(azione));
  b->setText(Q(testo));
  b->ImpostaIcona(Percorso(dati), 15, 7);
  b->ImpostaFontTesto(13, 600);
  b->ImpostaImbottitura({11, 0, 13, 0});
  b->setFixedHeight(32);
  b->ImpostaPrimo(Qt::white);
  b->ImpostaSfondo(QColor(0x1E, 0x2F, 0x42));
  b->ImpostaBordo(QColor(0x4A, 0x65, 0x80), 1);
  ImpostaNome(b, testo, scorciatoia);
  return b;
}

}  // namespace vel::ui
