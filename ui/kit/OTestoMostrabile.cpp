#include "ui/kit/OTestoMostrabile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <algorithm>

#include "core/OTranslate.h"
#include "ui/kit/OAva.h"

namespace vel::ui {

namespace {
// A row shows at most this many characters of a text; the rest could never be seen.
constexpr qsizetype kMassimo = 400;
constexpr const char* kIntero = "velIntero";
constexpr const char* kMenu = "velMenuIntero";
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

QString OTestoMostrabile::Limitato(std::string_view testo, qsizetype massimo, int righe) {
  QString out;
  massimo = std::max<qsizetype>(massimo, 1);
  int riga = 0;
  for (size_t da = 0; da <= testo.size(); ++riga) {
    if (riga == righe) {
      out += QChar(0x2026);
      break;
    }
    const size_t a = std::min(testo.find('\n', da), testo.size());
    if (riga > 0) out += u'\n';
    // A UTF-16 unit takes at least one byte and a pair four: this many bytes always hold enough.
    const std::string_view linea = testo.substr(da, std::min(a - da, size_t(massimo) * 4 + 4));
    QString s = QString::fromUtf8(linea.data(), qsizetype(linea.size()));
    if (s.size() > massimo || linea.size() < a - da) {
      qsizetype n = std::min(s.size(), massimo);
      if (n > 0 && s[n - 1].isHighSurrogate()) --n;
      s.truncate(n);
      s += QChar(0x2026);
    }
    out += s;
    da = a + 1;
  }
  return out;
}

void OTestoMostrabile::Mostra(QLabel* l, const std::string& intero, qsizetype massimo, int righe) {
  l->setText(Limitato(intero, massimo, righe));
  l->setProperty(kIntero, QByteArray::fromStdString(intero));
  if (l->property(kMenu).toBool()) return;
  l->setProperty(kMenu, true);
  l->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(l, &QWidget::customContextMenuRequested, l,
                   [l](const QPoint& p) { MenuValore(l)->exec(l->mapToGlobal(p)); });
}

std::unique_ptr<QMenu> OTestoMostrabile::MenuValore(QLabel* l) {
  auto m = std::make_unique<QMenu>(l);
  m->setObjectName("menuValore");
  auto* c = m->addAction(Q(OTranslate::T("Copia", "Copia")));
  c->setEnabled(l->hasSelectedText());
  QObject::connect(c, &QAction::triggered, l, [l] { QGuiApplication::clipboard()->setText(l->selectedText()); });
  QObject::connect(m->addAction(Q(OTranslate::T("CopiaTutto", "Copia tutto"))), &QAction::triggered, l,
                   [l] { QGuiApplication::clipboard()->setText(Intero(l)); });
  return m;
}

QString OTestoMostrabile::Intero(const QLabel* l) {
  const QVariant v = l->property(kIntero);
  return v.isValid() ? QString::fromUtf8(v.toByteArray()) : l->text();
}

}  // namespace vel::ui
