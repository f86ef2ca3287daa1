#include "ui/kit/VelTheme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QHash>
#include <QPalette>
#include <QStyleFactory>
#include <QThread>
#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "core/OTranslate.h"
#include "ui/kit/OControlli.h"

namespace vel::ui {

namespace {

struct Voce {
  std::string_view Chiave;
  QRgb Chiaro, Scuro;
};
constexpr std::array<Voce, 8> kVoci = {{
    {"VelSfondo", 0xEEF1F4, 0x1E1F22},
    {"VelPannello", 0xFFFFFF, 0x26282C},
    {"VelBordo", 0xDDE3EA, 0x3A3D42},
    {"VelTesto", 0x1E2A36, 0xE8EAED},
    {"VelTestoTenue", 0x6B7785, 0x9AA0A6},
    {"VelSelezione", 0xD6F4F8, 0x33363B},
    {"VelBarraStato", 0xF7F9FA, 0x1A1B1E},
    {"VelAccount", 0x1A6FA0, 0x4FC3E8},
}};

struct Legame {
  QPointer<QWidget> W;
  OProprieta P;
  std::string Chiave;
};

struct Stato {
  VelTema tema = VelTema::Automatico;
  bool scuro = false;
  std::optional<bool> sistema;
  bool registrato = false;
  // One binding per control and property: a second Lega replaces the first.
  std::map<std::pair<QWidget*, int>, Legame> legami;
  // Views that rebuild their controls would otherwise grow the map until the next theme change.
  size_t soglia = 1024;
};
Stato& S() {
  static Stato s;
  return s;
}

QPalette Tavolozza(bool scuro) {
  auto c = [&](std::string_view k) { return VelTheme::Colore(k, scuro); };
  QPalette p;
  p.setColor(QPalette::Window, c("VelSfondo"));
  p.setColor(QPalette::WindowText, c("VelTesto"));
  p.setColor(QPalette::Base, c("VelPannello"));
  p.setColor(QPalette::AlternateBase, c("VelBarraStato"));
  p.setColor(QPalette::Text, c("VelTesto"));
  p.setColor(QPalette::PlaceholderText, c("VelTestoTenue"));
  p.setColor(QPalette::Button, scuro ? QColor(0x30, 0x33, 0x38) : QColor(0xF7, 0xF9, 0xFA));
  p.setColor(QPalette::ButtonText, c("VelTesto"));
  p.setColor(QPalette::ToolTipBase, c("VelPannello"));
  p.setColor(QPalette::ToolTipText, c("VelTesto"));
  p.setColor(QPalette::Highlight, VelTheme::Accento);
  p.setColor(QPalette::HighlightedText, VelTheme::Notte);
  p.setColor(QPalette::Light, scuro ? QColor(0x45, 0x48, 0x4E) : QColor(0xFF, 0xFF, 0xFF));
  p.setColor(QPalette::Midlight, c("VelBordo"));
  p.setColor(QPalette::Mid, c("VelBordo"));
  p.setColor(QPalette::Dark, scuro ? QColor(0x14, 0x15, 0x17) : QColor(0xB8, 0xC2, 0xCC));
  p.setColor(QPalette::Link, c("VelAccount"));
  for (auto ruolo : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, ruolo, c("VelTestoTenue"));
  return p;
}

void Aggiorna() {
  auto& s = S();
  bool scuro = s.tema == VelTema::Scuro || (s.tema != VelTema::Chiaro && s.sistema.value_or(false));
  s.scuro = scuro;
  if (qApp) {
    qApp->setPalette(Tavolozza(scuro));
    // A widget under a style sheet keeps the palette it was polished with; polishing it again
    // hands it (and its children) the new one.
    for (QWidget* w : QApplication::allWidgets())
      if (!w->styleSheet().isEmpty()) w->setStyleSheet(w->styleSheet());
  }
  for (auto it = s.legami.begin(); it != s.legami.end();) {
    if (!it->second.W) {
      it = s.legami.erase(it);
      continue;
    }
    VelTheme::Dipingi(it->second.W, it->second.P, VelTheme::Colore(it->second.Chiave, scuro));
    ++it;
  }
}

// Listens to the portal's changes of the desktop's colour scheme.
class Ascoltatore : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 public slots:
  void Cambiato(const QString& spazio, const QString& chiave, const QDBusVariant& valore);
};

std::optional<bool> DaValore(QVariant v) {
  for (int i = 0; i < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++i)
    v = v.value<QDBusVariant>().variant();
  bool ok = false;
  uint n = v.toUInt(&ok);
  if (!ok) return std::nullopt;
  if (n == 1) return true;
  if (n == 2) return false;
  return std::nullopt;
}

void Ascoltatore::Cambiato(const QString& spazio, const QString& chiave, const QDBusVariant& valore) {
  if (spazio != "org.freedesktop.appearance" || chiave != "color-scheme") return;
  S().sistema = DaValore(valore.variant());
  Aggiorna();
}

constexpr auto kPortale = "org.freedesktop.portal.Desktop";
constexpr auto kOggetto = "/org/freedesktop/portal/desktop";
constexpr auto kInterfaccia = "org.freedesktop.portal.Settings";

}  // namespace

const std::array<std::string_view, 8>& VelTheme::Chiavi() {
  static const std::array<std::string_view, 8> k = [] {
    std::array<std::string_view, 8> a{};
    for (size_t i = 0; i < kVoci.size(); ++i) a[i] = kVoci[i].Chiave;
    return a;
  }();
  return k;
}

QColor VelTheme::Colore(std::string_view chiave, bool scuro) {
  for (const auto& v : kVoci)
    if (v.Chiave == chiave) return QColor(scuro ? v.Scuro : v.Chiaro);
  return Qt::transparent;
}

QColor VelTheme::Colore(std::string_view chiave) { return Colore(chiave, S().scuro); }

std::optional<bool> VelTheme::PreferenzaSistema() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return std::nullopt;
  auto registrato = bus.interface()->isServiceRegistered(kPortale);
  if (!registrato.isValid() || !registrato.value()) return std::nullopt;
  QDBusInterface portale(kPortale, kOggetto, kInterfaccia, bus);
  portale.setTimeout(500);  // a portal that never answers must not hold the start
  QDBusMessage r = portale.call("Read", QString("org.freedesktop.appearance"), QString("color-scheme"));
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return std::nullopt;
  return DaValore(r.arguments().front());
}

void VelTheme::ImpostaPreferenzaSistema(std::optional<bool> scuro) {
  S().sistema = scuro;
  Aggiorna();
}

void VelTheme::Registra(QApplication* app) {
  auto& s = S();
  if (s.registrato) return;
  s.registrato = true;
  app->setStyle(QStyleFactory::create("Fusion"));
  s.sistema = PreferenzaSistema();
  auto* a = new Ascoltatore(app);
  QDBusConnection::sessionBus().connect(kPortale, kOggetto, kInterfaccia, "SettingChanged", a,
                                        SLOT(Cambiato(QString, QString, QDBusVariant)));
  Aggiorna();
}

void VelTheme::Applica(VelTema tema) {
  if (!qApp) return;
  if (QThread::currentThread() != qApp->thread()) {
    QMetaObject::invokeMethod(
        qApp, [tema] { Applica(tema); }, Qt::QueuedConnection);
    return;
  }
  S().tema = tema;
  Aggiorna();
}

bool VelTheme::Scuro() { return S().scuro; }

std::string VelTheme::Nome(VelTema tema) {
  switch (tema) {
    case VelTema::Chiaro: return OTranslate::T("TemaChiaro", "Chiaro");
    case VelTema::Scuro: return OTranslate::T("TemaScuro", "Scuro");
    default: return OTranslate::T("TemaAutomatico", "Automatico");
  }
}

VelTema VelTheme::Successivo(VelTema tema) {
  switch (tema) {
    case VelTema::Automatico: return VelTema::Chiaro;
    case VelTema::Chiaro: return VelTema::Scuro;
    default: return VelTema::Automatico;
  }
}

namespace {
QBrush Sfumatura(const QColor& a, const QColor& b) {
  QLinearGradient g(0, 0, 1, 0);
  g.setCoordinateMode(QGradient::ObjectMode);
  g.setColorAt(0, a);
  g.setColorAt(1, b);
  return QBrush(g);
}
}  // namespace

QBrush VelTheme::SfumaturaLogo() { return Sfumatura(Viola, Ciano); }
QBrush VelTheme::SfumaturaPulsante() { return Sfumatura(Accento, Viola); }

void VelTheme::Dipingi(QWidget* w, OProprieta p, const QColor& c) {
  switch (p) {
    case OProprieta::Sfondo:
      if (auto* b = dynamic_cast<OBordo*>(w)) {
        b->ImpostaSfondo(c);
      } else if (auto* bt = dynamic_cast<OBottone*>(w)) {
        bt->ImpostaSfondo(c);
      } else {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, c);
        pal.setColor(QPalette::Base, c);
        w->setPalette(pal);
        w->setAutoFillBackground(true);
      }
      break;
    case OProprieta::Primo: {
      QPalette pal = w->palette();
      for (auto ruolo : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) pal.setColor(ruolo, c);
      w->setPalette(pal);
      break;
    }
    case OProprieta::Bordo:
      if (auto* b = dynamic_cast<OBordo*>(w)) b->ImpostaBordo(c);
      break;
  }
}

void VelTheme::Lega(QWidget* w, OProprieta p, std::string_view chiave) {
  auto& s = S();
  if (s.legami.size() >= s.soglia) {
    std::erase_if(s.legami, [](const auto& v) { return !v.second.W; });
    s.soglia = std::max<size_t>(1024, 2 * s.legami.size());
  }
  s.legami[{w, int(p)}] = Legame{w, p, std::string(chiave)};
  Dipingi(w, p, Colore(chiave, s.scuro));
}

}  // namespace vel::ui

#include "VelTheme.moc"
