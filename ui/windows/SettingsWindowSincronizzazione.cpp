// The "Sincronizzazione" and "Calendario" pages: how often and how mail is fetched and announced;
// the calendar's first view, the default reminder, its sound and the desktop notifications.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/records/VelSettings.h"
#include "platform/VelSuono.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelNotifiche.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {

// Builds a fixed-width drop-down whose rows follow the order of voci, so a row index can be used
// directly as an index into the caller's list. A negative scelta falls back to row 0. The row is
// selected here, before callers connect their handlers, so filling the list never writes a
// setting.
QComboBox* Tendina(const char* nome, const std::vector<std::string>& voci, int scelta) {
  auto* c = new QComboBox;
  c->setObjectName(nome);
  c->setFixedWidth(200);
  for (const auto& v : voci) c->addItem(Q(v));
  c->setCurrentIndex(std::max(0, scelta));
  return c;
}
}  // namespace

void SettingsWindow::ImpostaNotificaPosta(bool attiva) { imp_->NotificaPostaNuova(attiva); }

QWidget* SettingsWindow::Sincronizzazione() {
  // The handlers below outlive this call. They capture the settings object behind imp_, not a
  // local, so that object must live as long as the page's widgets.
  VelSettings& imp = *imp_;
  auto* pagina = Sezione();
  auto* intervallo = new QLineEdit(QString::number(imp.IntervalloControlloMinuti()));
  intervallo->setObjectName("intervallo");
  intervallo->setFixedWidth(140);
  // Zero digits must be accepted, or the user could not clear the box before typing a new number.
  // The cap of six keeps the largest input at 999999, well within int.
  intervallo->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), intervallo));
  // An empty box stores nothing; any number goes to the setter, which keeps it within 1..120.
  QObject::connect(intervallo, &QLineEdit::textChanged, intervallo, [&imp](const QString& t) {
    // Runs at each edit, not on leaving the box: typing "45" passes 4 and then 45 to the setter.
    bool ok = false;
    int v = t.toInt(&ok);
    if (ok) imp.IntervalloControlloMinuti(v);
  });
  auto* idle = Scelta(T("ImpIdle", "Posta in arrivo in tempo reale (IMAP IDLE)"), imp.UsaIdle(),
                      [&imp](bool v) { imp.UsaIdle(v); });
  idle->setObjectName("usaIdle");
  auto* notifica = Scelta(T("ImpNotificaPosta", "Notifica per la posta nuova"), imp.NotificaPostaNuova(),
                          [this](bool v) { ImpostaNotificaPosta(v); });
  notifica->setObjectName("notificaPosta");
  Children(pagina, {Titolo(T("ImpIntervallo", "Controlla tutta la posta ogni (minuti)")),
                    HAlign(intervallo, OAllinea::Inizio), idle,
                    Nota(T("ImpIdleNota",
                           "Con un server che lo permette la posta nuova arriva in pochi secondi; il "
                           "controllo completo resta per le altre cartelle.")),
                    notifica,
                    Nota(T("ImpNotificaPostaNota",
                           "Quando arriva posta nuova nella Posta in arrivo compare una notifica del sistema (un clic "
                           "apre la cartella). La posta vecchia scaricata la prima volta o importata non viene "
                           "annunciata."))});
  return pagina;
}

// Returns the reminder choices as label and minutes, where an empty optional means no reminder. A
// stored number of minutes is guaranteed a row, so the caller can always select it.
std::vector<std::pair<std::string, std::optional<int>>> SettingsWindow::Promemorie(std::optional<int32_t> attuale) {
  auto voci = Testi::Promemorie();
  bool trovato = false;
  // Optionals compare equal when both are empty, so an unset value matches the "none" entry
  // without a special case.
  for (const auto& v : voci) trovato = trovato || v.second == attuale;
  // A stored value the list lacks gets its own entry rather than passing for "none".
  if (!trovato && attuale) {
    // Finds the first entry with more minutes than the stored value, skipping entries without
    // minutes. With neighbours 10 and 30, a stored 20 lands between them; if nothing is larger, it
    // goes at the end. This keeps the list ascending only if it already was.
    auto pos = std::find_if(voci.begin(), voci.end(), [&](const auto& v) { return v.second && *v.second > *attuale; });
    voci.insert(pos, {Testi::Anticipo(*attuale), *attuale});
  }
  return voci;
}

QWidget* SettingsWindow::Calendario() {
  VelSettings& imp = *imp_;
  auto* pagina = Sezione();
  // These strings are the stored values as well as the translation key suffixes and fallback
  // texts. Renaming one would leave settings already saved under the old name unmatched. Being
  // static, the list can be used in the handler below without a capture.
  static const std::vector<std::string> viste = {"Giorno", "Settimana", "Mese", "Agenda"};
  std::vector<std::string> nomiViste;
  for (const auto& v : viste) nomiViste.push_back(T("Vista" + v, v));
  std::string vista = imp.VistaCalendario().value_or("");
  auto vi = std::find(viste.begin(), viste.end(), vista);
  // "Mese" gives row 2; an unset or unknown view shows row 0, "Giorno", without saving it.
  auto* elencoViste = Tendina("vista", nomiViste, vi == viste.end() ? 0 : int(vi - viste.begin()));
  QObject::connect(elencoViste, &QComboBox::currentIndexChanged, elencoViste, [&imp](int i) {
    // Qt reports -1 when no row is current, and the clamp keeps that from becoming a huge size_t
    // index.
    std::string v = viste[size_t(std::max(0, i))];
    if (imp.VistaCalendario().value_or("") != v) imp.VistaCalendario(v);
  });

  auto voci = Promemorie(imp.PromemoriaPredefinitoMinuti());
  std::vector<std::string> testi;
  int scelta = 0;
  for (size_t i = 0; i < voci.size(); ++i) {
    testi.push_back(voci[i].first);
    // Compares whole optionals, so "none" is found like any number of minutes.
    if (voci[i].second == imp.PromemoriaPredefinitoMinuti()) scelta = int(i);
  }
  auto* promemoria = Tendina("promemoria", testi, scelta);
  // The handler keeps its own copy of voci, because the local is gone by the time it runs and the
  // row numbers must refer to this exact list, including any inserted entry.
  QObject::connect(promemoria, &QComboBox::currentIndexChanged, promemoria, [&imp, voci](int i) {
    std::optional<int32_t> v = voci[size_t(std::max(0, i))].second;
    if (imp.PromemoriaPredefinitoMinuti() != v) imp.PromemoriaPredefinitoMinuti(v);
  });

  std::vector<std::string> suoni;
  // Labels are built in kNomi order, which lets the selection and the handler below convert
  // between row and stored name by position alone.
  for (auto n : VelSuono::kNomi) suoni.push_back(Testi::NomeSuono(n));
  std::string suono = imp.SuonoPromemoria().value_or("");
  auto it = std::find(VelSuono::kNomi.begin(), VelSuono::kNomi.end(), suono);
  // An unset or unrecognised sound name shows the first row; the setting itself stays as it was
  // until the user picks another.
  auto* elencoSuoni = Tendina("suono", suoni, it == VelSuono::kNomi.end() ? 0 : int(it - VelSuono::kNomi.begin()));
  QObject::connect(elencoSuoni, &QComboBox::currentIndexChanged, elencoSuoni,
                   [&imp](int i) { imp.SuonoPromemoria(std::string(VelSuono::kNomi[size_t(std::max(0, i))])); });
  // Reads the setting at click time rather than when the page is built. Since the list saves each
  // change at once, the button plays the sound just chosen.
  auto* prova =
      OnClick(Content(new QPushButton, T("ProvaSuono", "Prova")), [&imp] { VelSuono::Suona(imp.SuonoPromemoria()); });
  prova->setObjectName("provaSuono");
  auto* sistema = Scelta(T("ImpNotificheSistema", "Promemoria anche come notifica del desktop"), imp.NotificheSistema(),
                         [&imp](bool v) { imp.NotificheSistema(v); });
  sistema->setObjectName("notificheSistema");
  // Captures nothing and does not consult the checkbox above, so the request is made whether or
  // not that option is ticked.
  auto* provaNotifica = OnClick(Content(new QPushButton, T("ProvaNotifica", "Prova la notifica")), [] {
    VelNotifiche::Mostra(T("ProvaNotificaTitolo", "Prova di Velmaris"),
                         T("ProvaNotificaTesto", "Così appaiono i promemoria del calendario."), std::nullopt);
  });
  provaNotifica->setObjectName("provaNotifica");
  Children(pagina, {Titolo(T("ImpVista", "Vista iniziale del calendario")), HAlign(elencoViste, OAllinea::Inizio),
                    Titolo(T("ImpPromemoria", "Promemoria per gli eventi nuovi")), HAlign(promemoria, OAllinea::Inizio),
                    Titolo(T("ImpSuonoPromemoria", "Suono dei promemoria")),
                    HAlign(Children(Stack(Qt::Horizontal, 8), {elencoSuoni, prova}), OAllinea::Inizio),
                    Nota(T("ImpSuonoPromemoriaNota",
                           "Vale per i promemoria segnati «Con suono». «Nessuno» li fa restare tutti in silenzio.")),
                    sistema,
                    Nota(T("ImpNotificheSistemaNota",
                           "Oltre alla finestrella di Velmaris in basso a destra, il promemoria compare nel centro "
                           "notifiche di Windows, macOS o del desktop Linux.")),
                    HAlign(provaNotifica, OAllinea::Inizio)});
  return pagina;
}

}  // namespace vel::ui
