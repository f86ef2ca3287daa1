#include "ui/kit/OAva.h"

#include <QColor>

namespace vel::ui::OAva {

std::string WithoutUnderscores(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '_' && i + 1 < t.size()) {
      out += t[++i];
      continue;
    }
    out += t[i];
  }
  return out;
}

QString TestoConTasto(std::string_view t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '&') {
      out += "&&";
    } else if (t[i] == '_' && i + 1 < t.size()) {
      ++i;
      if (t[i] == '&') out += "&&";
      else if (t[i] == '_') out += '_';
      else (out += '&') += t[i];
    } else {
      out += t[i];
    }
  }
  return Q(out);
}

QBrush Brush(std::string_view colore) { return QBrush(QColor(Q(colore))); }

namespace detail {
void NameFromContent(QWidget* c, std::string_view nuovo) {
  if (nuovo.find('_') == std::string_view::npos) return;
  const QString nome = c->accessibleName();
  if (!nome.isEmpty()) {
    QVariant vecchio = c->property("velContenuto");
    if (!vecchio.isValid() || vecchio.typeId() != QMetaType::QString) return;
    if (nome != Q(WithoutUnderscores(S(vecchio.toString())))) return;
  }
  c->setAccessibleName(Q(WithoutUnderscores(nuovo)));
}
}  // namespace detail

QWidget* Stack(Qt::Orientation o, int spaziatura) {
  auto* w = new QWidget;
  auto* l = new OStackLayout(o, w);
  l->setSpacing(spaziatura);
  return w;
}

QWidget* DockPanel() {
  auto* w = new QWidget;
  new ODockLayout(w);
  return w;
}

QWidget* Grid(std::string_view righe, std::string_view colonne) {
  auto* w = new QWidget;
  new OGridLayout(righe.empty() ? std::vector<OTraccia>{} : OTraccia::Elenco(righe),
                  colonne.empty() ? std::vector<OTraccia>{} : OTraccia::Elenco(colonne), w);
  return w;
}

QWidget* WrapPanel(int spaziatura) {
  auto* w = new QWidget;
  auto* l = new OFlowLayout(w);
  l->setSpacing(spaziatura);
  return w;
}

QLabel* TextBlock(std::string_view testo) {
  auto* l = new QLabel(Q(testo));
  l->setTextFormat(Qt::PlainText);
  return l;
}

}  // namespace vel::ui::OAva
