#include "ui/kit/VelNotifiche.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QTimer>
#include <map>
#include <vector>

#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUtf8.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

namespace {

constexpr auto kServizio = "org.freedesktop.Notifications";
constexpr auto kOggetto = "/org/freedesktop/Notifications";

// Receives the service's signals; lives on the UI thread.
class Ricevitore : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Each notification keeps its own click text: services show several at once.
  std::map<uint, std::string> clic;
  VelEvento<std::string> cliccata;
  std::optional<bool> markup;
  // The tray fallback.
  QSystemTrayIcon* icona = nullptr;
  std::optional<std::string> clicIcona;
  uint32_t generazione = 0;
  int senzaRisposta = 0;

  void Solleva(const std::string& testo) { cliccata.Solleva(testo); }

 public slots:
  void Azione(uint id, const QString& chiave) {
    if (chiave != "default") return;
    auto it = clic.find(id);
    if (it != clic.end()) Solleva(it->second);
  }
  void Chiusa(uint id, uint) { clic.erase(id); }
};

Ricevitore* R() {
  static QPointer<Ricevitore> r;
  if (!r && qApp) {
    r = new Ricevitore(qApp);
    auto bus = QDBusConnection::sessionBus();
    bus.connect(kServizio, kOggetto, kServizio, "ActionInvoked", r, SLOT(Azione(uint, QString)));
    bus.connect(kServizio, kOggetto, kServizio, "NotificationClosed", r, SLOT(Chiusa(uint, uint)));
  }
  return r;
}

bool ServizioPresente(QDBusConnection& bus) {
  if (!bus.isConnected() || !bus.interface()) return false;
  auto registrato = bus.interface()->isServiceRegistered(kServizio);
  return registrato.isValid() && registrato.value();
}

bool LeggeMarkup(Ricevitore* r, QDBusConnection& bus) {
  if (!r->markup) {
    QDBusInterface s(kServizio, kOggetto, kServizio, bus);
    s.setTimeout(1000);
    QDBusReply<QStringList> caps = s.call("GetCapabilities");
    // Unknown capabilities count as markup: escaping then costs nothing but safety.
    r->markup = !caps.isValid() || caps.value().contains("body-markup") || caps.value().contains("body-hyperlinks");
  }
  return *r->markup;
}

bool Vassoio(Ricevitore* r, const std::string& titolo, const std::string& testo,
             const std::optional<std::string>& clic) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    OLog::Log("notifica del sistema non riuscita: nessun servizio di notifica e nessuna area di notifica");
    return false;
  }
  if (!r->icona) {
    r->icona = new QSystemTrayIcon(VelUi::Icona(), r);
    r->icona->setToolTip("Velmaris");
    QObject::connect(r->icona, &QSystemTrayIcon::messageClicked, r, [r] {
      if (r->clicIcona) r->Solleva(*r->clicIcona);
    });
    QObject::connect(r->icona, &QSystemTrayIcon::activated, r, [r](QSystemTrayIcon::ActivationReason) {
      if (r->clicIcona) r->Solleva(*r->clicIcona);
    });
  }
  r->clicIcona = clic;
  r->icona->show();
  r->icona->showMessage(Q(titolo), Q(testo.empty() ? " " : testo), VelUi::Icona());
  const uint32_t g = ++r->generazione;
  QTimer::singleShot(30000, r, [r, g] {
    if (r->generazione == g && r->icona) r->icona->hide();
  });
  return true;
}

}  // namespace

std::string VelNotifiche::Pulisci(std::string_view testo, size_t limite) {
  std::string out;
  out.reserve(testo.size());
  for (size_t i = 0; i < testo.size();) {
    size_t j = i;
    char32_t cp = utf8::Decodifica(testo, j);
    if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp <= 0x9F)) out += ' ';
    else out.append(testo.substr(i, j - i));
    i = j;
  }
  std::string t(testo::Trim(out));
  if (utf8::LunghezzaUtf16(t) > limite && limite > 0) t = std::string(utf8::TagliaUtf16(t, limite - 1)) + "…";
  return t;
}

std::string VelNotifiche::Escape(std::string_view testo) {
  std::string out;
  for (char c : testo) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

bool VelNotifiche::Mostra(const std::string& titolo, const std::string& testo, const std::optional<std::string>& clic) {
  auto* r = R();
  if (!r) return false;
  const std::string t = Pulisci(titolo, 63), corpo = Pulisci(testo, 255);
  auto bus = QDBusConnection::sessionBus();
  if (!ServizioPresente(bus)) return Vassoio(r, t, corpo, clic);
  const std::string mostrato = LeggeMarkup(r, bus) ? Escape(corpo) : corpo;
  QDBusMessage m = QDBusMessage::createMethodCall(kServizio, kOggetto, kServizio, "Notify");
  QVariantMap hints;
  hints["desktop-entry"] = QString("velmaris");
  m << QString("Velmaris") << uint(0) << QString() << Q(t) << Q(mostrato.empty() ? " " : mostrato)
    << QStringList{"default", Q(OTranslate::T("NotificaApri", "Apri"))} << hints << int(-1);
  // Asynchronous: a service that never answers must not hold the UI thread.
  auto* w = new QDBusPendingCallWatcher(bus.asyncCall(m, 5000), r);
  ++r->senzaRisposta;
  QObject::connect(w, &QDBusPendingCallWatcher::finished, r, [r, clic](QDBusPendingCallWatcher* w) {
    --r->senzaRisposta;
    QDBusPendingReply<uint> risposta = *w;
    if (risposta.isError()) {
      OLog::Log("notifica del sistema non riuscita: " + risposta.error().message().toStdString());
    } else if (clic) {
      if (r->clic.size() > 256) r->clic.erase(r->clic.begin());
      r->clic[risposta.value()] = *clic;
    }
    w->deleteLater();
  });
  return true;
}

int VelNotifiche::SenzaRisposta() {
  auto* r = R();
  return r ? r->senzaRisposta : 0;
}

VelIscrizione VelNotifiche::Cliccata(std::function<void(const std::string&)> gestore) {
  auto* r = R();
  if (!r) return {};
  return r->cliccata.Iscrivi(std::move(gestore));
}

}  // namespace vel::ui

#include "VelNotifiche.moc"
