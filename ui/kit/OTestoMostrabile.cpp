#include "ui/kit/OTestoMostrabile.h"

#include <QList>
#include <algorithm>

namespace vel::ui {

namespace {
// A row shows at most this many characters of a text; the rest could never be seen.
constexpr qsizetype kMassimo = 400;
}  // namespace

bool OTestoMostrabile::Vietato(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

QString OTestoMostrabile::Riga(const std::string& testo) {
  QString s =
      QString::fromStdString(testo.size() > size_t(kMassimo) * 4 ? testo.substr(0, size_t(kMassimo) * 4) : testo);
  QString out;
  out.reserve(std::min(s.size(), kMassimo));
  for (char32_t c : s.toUcs4()) {
    if (out.size() >= kMassimo) break;
    if (c == '\t' || c == '\n' || c == '\r') out += ' ';
    else if (!Vietato(c)) out += QString::fromUcs4(&c, 1);
  }
  return out;
}

QString OTestoMostrabile::Isolata(const std::string& testo) { return QChar(0x2068) + Riga(testo) + QChar(0x2069); }

QString OTestoMostrabile::Testo(const std::string& testo) {
  QString out;
  const QString s = QString::fromStdString(testo);
  out.reserve(s.size());
  for (char32_t c : s.toUcs4()) {
    if (c == '\n' || c == '\t') out += QChar(char16_t(c));
    else if (c == '\r') continue;
    else if (!Vietato(c)) out += QString::fromUcs4(&c, 1);
  }
  return out;
}

}  // namespace vel::ui
