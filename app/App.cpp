/*
 * Sets up the look of the interface, opens the first window with the engines behind it, and takes
 * them down in a fixed order. The constructor prepares fonts, language and direction; Avviato then
 * wires the delayed settings save and picks the archive move window or the main window.
 * ApriPrincipale gives the main window a factory for the mail engine and a callback that publishes
 * the engine in the static state, to InterrompiPosta and to the assistant bridge. A finished move
 * comes back through the same ApriPrincipale. The destructor interrupts the engine first and
 * disposes of it last, once the window and the bridge that use it are gone.
 */
#include "app/App.h"

#include <QFont>
#include <QFontDatabase>
#include <QLocale>
#include <QTimer>
#include <mutex>

#include "app/Program.h"
#include "app/VelMcpPonte.h"
#include "chat/irc/VelIrc.h"
#include "chat/matrix/VelMatrix.h"
#include "chat/teams/VelTeams.h"
#include "chat/xmpp/VelXmpp.h"
#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/OUiWatchdog.h"
#include "core/VelInfo.h"
#include "core/VelLog.h"
#include "core/VelPaths.h"
#include "engine/VelPosta.h"
#include "import/VelImportaThunderbird.h"
#include "maintenance/VelInstallatore.h"
#include "platform/VelSegreti.h"
#include "protocols/oauth2/VelOAuthClienti.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/kit/VelUi.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ModelloRighe.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/SpostaArchivioWindow.h"

namespace vel {

namespace {
// Logs, once, the end of the first paint of the message list that shows rows: when a start is
// over for whoever waits for the inbox.
class PrimeRighe : public QObject {
 public:
  // The watched widget is the parent, so the filter dies with it; the row model is only borrowed
  // and must live as long as the widget can paint.
  PrimeRighe(QWidget* vista, const ui::ModelloRighe* righe) : QObject(vista), righe_(righe) {
    vista->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && righe_->rowCount() > 0) {
      // Removed at once, because deleteLater acts only later and another paint before then would
      // log a second time.
      o->removeEventFilter(this);
      // Queued: runs once this paint is done.
      QTimer::singleShot(0, [] { VelLog::Info("avvio: prime righe disegnate"); });
      deleteLater();
    }
    // False lets the paint go on to the list; true would swallow it and leave the list undrawn.
    return false;
  }

 private:
  const ui::ModelloRighe* righe_;
};
}  // namespace

App::Stato& App::S() {
  // The language guarantees a single construction even when threads race to the first call. That
  // guard covers construction only: fields changed later need their own ordering or lock, as
  // gInterrompibile has.
  static Stato s;
  return s;
}

std::shared_ptr<VelAggiornamenti> App::NuovoServizioAggiornamenti() {
  std::optional<std::string> indirizzo;
  // A variable that is set but empty counts as unset and leaves the optional empty.
  if (const char* v = std::getenv("VELMARIS_AGGIORNAMENTI"); v && *v) indirizzo = v;
  return std::make_shared<VelAggiornamenti>((VelPaths::CartellaDatiPredefinita() / "aggiornamenti").string(),
                                            VelInfo::Versione(), indirizzo);
}

VelTask<VelControlloAggiornamenti> App::ControllaAggiornamenti() {
  // Noted when the check is asked for, so one that fails or is cancelled moves the time too.
  Impostazioni().UltimoControlloAggiornamenti(ODataOraOffset::Adesso());
  return S().Worker->Run(
      VelPriorita::Utente,
      [servizio = S().Aggiornamenti, lingua = OTranslate::Lingua()](std::stop_token t) {
        return servizio->ControllaAsync(lingua, t);
      },
      {}, "controllo degli aggiornamenti");
}

void App::AvviaAggiornamenti() {
  if (VelInstallatore::ConfermaAvvio(S().Argomenti)) {
    const std::string v = VelInfo::Versione();
    if (auto* m = dynamic_cast<ui::MainWindow*>(principale_.get()))
      m->Stato(
          formato::Componi(OTranslate::Cultura(),
                           OTranslate::T("AggiornatoAllaVersione", "Velmaris è stato aggiornato alla versione {0}."),
                           {VelInfo::Leggibile(v)}));
    VelLog::Info("Velmaris aggiornato alla versione " + v);
  }
  // Queued at every opening of the main window, whether or not an update was confirmed, but only
  // after the confirmation call has returned.
  S().Worker->Run(
      VelPriorita::Sfondo, [servizio = S().Aggiornamenti] { servizio->Pulisci(); }, {}, "pulizia degli aggiornamenti");
}

// All three groups are always returned and the language only chooses which leads: "ja" gives the
// five Japanese families, then the five Chinese, then the five Arabic. The comparison is exact, so
// anything but "ja" or "ar" puts Chinese first.
std::vector<std::string> App::Riserva(const std::string& lingua) {
  const std::vector<std::string> giapponese = {"Yu Gothic UI", "Meiryo UI", "Hiragino Sans", "Noto Sans CJK JP",
                                               "Noto Sans JP"};
  const std::vector<std::string> cinese = {"Microsoft YaHei UI", "PingFang SC", "Noto Sans CJK SC", "Noto Sans SC",
                                           "WenQuanYi Micro Hei"};
  const std::vector<std::string> arabo = {"Segoe UI", "Geeza Pro", "Noto Sans Arabic", "Noto Naskh Arabic",
                                          "DejaVu Sans"};
  std::vector<const std::vector<std::string>*> ordine;
  if (lingua == "ja") ordine = {&giapponese, &cinese, &arabo};
  else if (lingua == "ar") ordine = {&arabo, &cinese, &giapponese};
  else ordine = {&cinese, &giapponese, &arabo};
  std::vector<std::string> out;
  for (auto* g : ordine) out.insert(out.end(), g->begin(), g->end());
  return out;
}

namespace {
// The engine a quit asked from outside the UI thread interrupts; the UI thread sets it.
std::mutex gInterrompibileM;
std::weak_ptr<VelPosta> gInterrompibile;
}  // namespace

void App::InterrompiPosta() {
  std::shared_ptr<VelPosta> posta;
  {
    // The lock covers only the copy of the pointer. The shared pointer then keeps the engine alive
    // through the call below; with no engine yet, or one already gone, it is null and nothing
    // happens.
    std::lock_guard g(gInterrompibileM);
    posta = gInterrompibile.lock();
  }
  if (posta) posta->Archivio().Interrompi();
}

// Qt keeps referring to argc and argv, so both must outlive this object; the caller holds them in
// locals declared before it.
App::App(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("Velmaris");
  setDesktopFileName("velmaris");
  ui::VelPostaUi::Prepara();
  QStringList riserva;
  for (const auto& f : Riserva(OTranslate::Lingua())) riserva << ui::Q(f);
  // Registered under the very family name the font below asks for; under another name the
  // substitutes would not be found.
  QFont::insertSubstitutions("Open Sans", riserva);
  QFont f("Open Sans");
  f.setPointSizeF(10);
  setFont(f);
  ui::VelTheme::Registra(this);
  ui::VelUi::LinguaQt(OTranslate::Lingua());
  if (QLocale(ui::Q(OTranslate::Lingua())).textDirection() == Qt::RightToLeft) setLayoutDirection(Qt::RightToLeft);
  // The address of a field in the static state, which outlives this object. Program::Main loads
  // the saved state by assigning into that field, so the address stays the same.
  ui::VelUi::ImpostaStato(&S().StatoUi);
}

App::~App() {
  // Every stop before the first wait: the engine's walks end while the window and the bridge go.
  InterrompiPosta();
  // The watchdog posts to this application: it stops before the application goes.
  OUiWatchdog::Ferma();
  // Both handlers capture this object, so they are cut off before the window they act on is
  // destroyed.
  iscrizione_.Annulla();
  mostra_.Annulla();
  // Asked while the window still exists. Program::Main drops this reference only after the job
  // queue has been disposed of. If the move window is open the cast gives null and the field is
  // left alone.
  if (auto* m = dynamic_cast<ui::MainWindow*>(principale_.get())) S().Calendario = m->ServizioCalendario();
  principale_.reset();
  // No assistant connection outlives the engine it works on.
  VelMcpPonte::Ferma();
  // The engine stops its cycles and closes the archive before the queue and the log go.
  if (auto posta = std::exchange(S().Posta, nullptr)) posta->Dispose();
}

// Runs on a worker after the delay and on the calling thread from SalvaSeInAttesa. A failure is
// only logged: the pending flag is already down, so the next attempt comes with the next change.
void App::SalvaImpostazioni() {
  try {
    Impostazioni().Salva(VelPaths::CartellaConfig() / "settings.json");
  } catch (const std::exception& e) {
    VelLog::Errore("impostazioni non salvate", e);
  }
}

void App::SalvaSeInAttesa() {
  // Makes repeated calls harmless: a restart saves here first, and the aboutToQuit handler then
  // finds nothing pending.
  if (!inAttesa_) return;
  salvataggio_.stop();
  inAttesa_ = false;
  SalvaImpostazioni();
}

// The bare pointer owns nothing and must not be kept beyond the life of the source.
IVelFonteChat* App::FonteDi(std::string_view chiave) { return S().FontiChat.FonteDi(chiave).get(); }

void App::AvviaChat() {
  // One try spans the whole sequence: if the Matrix engine throws, IRC and XMPP stay registered
  // and Teams is not made. The order of registration is also the order in which sources are
  // searched and closed.
  try {
    std::shared_ptr<IVelSegreti> segreti = VelSegreti::PerSistema(VelPaths::CartellaConfig() / "segreti");
    auto irc = std::make_shared<VelIrc>(VelPaths::CartellaDatiPredefinita() / "irc", segreti);
    irc->AvviaTutti();
    S().FontiChat.Registra(std::move(irc));
    auto xmpp = std::make_shared<VelXmpp>(VelPaths::CartellaDatiPredefinita() / "xmpp", segreti);
    xmpp->AvviaTutti();
    S().FontiChat.Registra(std::move(xmpp));
    auto matrix = std::make_shared<VelMatrix>(VelPaths::CartellaDatiPredefinita() / "matrix", segreti);
    matrix->AvviaTutti();
    S().FontiChat.Registra(std::move(matrix));
    std::optional<oauth2::OOAuth2Fornitore> microsoft;
    // Its own try, so that an unreadable registration leaves the optional empty and Teams still
    // starts.
    try {
      microsoft = oauth2::VelOAuthClienti::Microsoft();
    } catch (const std::exception& e) {
      VelLog::Errore("registrazione OAuth di Microsoft illeggibile", e);
    }
    auto teams = std::make_shared<VelTeams>(VelPaths::CartellaDatiPredefinita() / "teams", segreti, microsoft);
    teams->AvviaTutti();
    S().FontiChat.Registra(std::move(teams));
  } catch (const std::exception& e) {
    VelLog::Errore("chat non avviata", e);
  }
}

void App::ApriPrincipale(bool ridotta) {
  ui::MainWindow::Ambiente amb;
  amb.Impostazioni = &Impostazioni();
  amb.StatoUi = &S().StatoUi;
  amb.Worker = S().Worker.get();
  amb.CartellaConfig = VelPaths::CartellaConfig();
  amb.CartellaDati = VelPaths::CartellaDatiPredefinita();
  amb.FontiChat = &S().FontiChat;
  amb.Aggiornamenti = S().Aggiornamenti;
  amb.ControllaAggiornamenti = [] { return ControllaAggiornamenti(); };
  amb.Sito = VELMARIS_SITO;
  // Worked out exactly as in Program::Main, because the engine opened early is taken only if the
  // two strings are equal.
  amb.CartellaArchivio = VelPaths::CartellaArchivio(Impostazioni().CartellaArchivio().value_or(""));
  amb.ImpostaMotore(
      [](std::string file, const std::string& archivio, std::shared_ptr<IVelSegreti> segreti) {
        // get() waits for the early open to finish and spends the future, so valid() is false
        // afterwards and a second call opens an engine of its own. A different archive or accounts
        // file also gets a new one.
        auto& anticipata = S().PostaAnticipata;
        if (anticipata.valid() && archivio == S().ArchivioAnticipato &&
            file == (VelPaths::CartellaConfig() / "accounts.json").string())
          return anticipata.get();  // its failure, if any, as an open here would raise it
        return std::make_shared<VelPosta>(std::move(file), archivio, std::move(segreti));
      },
      [archivio = amb.CartellaArchivio](std::shared_ptr<VelPosta> posta) {
        S().Posta = posta;
        {
          std::lock_guard g(gInterrompibileM);
          gInterrompibile = posta;
        }
        // Removing the "Outlook" or "Thunderbird" archive forgets what its import recorded.
        VelImportaThunderbird::RegistraDimentica(VelPartiImporta::Di(*posta));
        // The pointer is moved away last, since the lines above still read it.
        VelMcpPonte::Avvia(archivio, std::move(posta));
      });
  // On the archive the engine is opening beside the window: its saved first rows meanwhile.
  if (S().PostaAnticipata.valid() && amb.CartellaArchivio == S().ArchivioAnticipato)
    amb.PaginaSalvata = [archivio = amb.CartellaArchivio] { return ui::MainWindow::PaginaSalvataDi(archivio); };
  auto finestra = std::make_unique<ui::MainWindow>(std::move(amb));
  // Installed before the window is shown, or the first paint could be missed; the viewport owns
  // it.
  new PrimeRighe(finestra->Elenco()->viewport(), finestra->Righe());
  if (ridotta) finestra->showMinimized();
  else finestra->show();
  // Must be set before the calls below: the start messages use it as their parent and the update
  // notice looks for the main window in it.
  principale_ = std::move(finestra);
  AvviaChat();
  MostraMessaggiAvvio();
  AvviaAggiornamenti();
  VelLog::Info("finestra principale aperta");
}

void App::MostraMessaggiAvvio() {
  QWidget* w = principale_.get();
  // Drops every leading "!" that marks a failure: "!abc" becomes "abc", and a text of marks alone
  // becomes empty.
  auto senzaPunti = [](std::string t) { return t.erase(0, t.find_first_not_of('!')), t; };
  for (auto* m : {&S().SpostamentoFallito, &S().MessaggioSpostamento}) {
    if (!*m) continue;
    // Emptied before the dialog opens, so a later call cannot show the same message again.
    std::string testo = senzaPunti(*std::exchange(*m, std::nullopt));
    ui::VelConferma::Mostra(w, OTranslate::T("TitoloSpostamento", "Cartella della posta"), testo);
  }
  if (auto r = std::exchange(S().Ripristinato, std::nullopt)) {
    std::string titolo = OTranslate::T("BackupRipristina", "Ripristina da un backup…");
    // The ellipsis takes three bytes in UTF-8, so the length of the literal is cut and not one
    // char.
    if (titolo.ends_with("…")) titolo.erase(titolo.size() - std::string_view("…").size());
    std::string testo =
        r->starts_with("!")
            ? formato::Componi(OTranslate::Cultura(),
                               OTranslate::T("RipristinoNonRiuscito", "Ripristino non riuscito: {0}"), {r->substr(1)})
            : formato::Componi(OTranslate::Cultura(),
                               OTranslate::T("RipristinoFatto", "Ripristino completato. I dati di prima sono in: {0}"),
                               {*r});
    ui::VelConferma::Mostra(w, titolo, testo);
  }
}

void App::Avviato() {
  ui::VelTheme::Applica(Impostazioni().Tema());
  ui::SettingsWindow::Riavvio = [] { Program::Riavvia(); };
  ui::SettingsWindow::ElencoAggiornamenti = Aggiornamenti()->HaElenco();
  ui::SettingsWindow::ControllaAggiornamenti = [] {
    auto p = std::make_shared<VelPromessa<ui::SettingsWindow::EsitoAggiornamento>>();
    auto task = p->Task();
    ControllaAggiornamenti().Poi(ui::VelPostaUi::Dispatcher(), [p](VelTask<VelControlloAggiornamenti> t) {
      // A failure is passed on as it is, while a cancelled check completes with a default-built
      // outcome, so the waiting window gets an answer in each case.
      if (t.Fallito()) return p->Errore(t.Errore());
      ui::SettingsWindow::EsitoAggiornamento e;
      if (!t.Annullato()) {
        auto r = t.Risultato();
        e = {int(r.Esito), r.Versione, r.Messaggio};
      }
      p->Valore(e);
    });
    return task;
  };
  // Each start() begins the wait again: changes at 0, 200 and 400 ms lead to one save at 900 ms.
  salvataggio_.setInterval(500);
  salvataggio_.setSingleShot(true);
  connect(&salvataggio_, &QTimer::timeout, this, [this] {
    // Lowered before the job is queued, so a change made while the file is being written counts as
    // a new pending save.
    inAttesa_ = false;
    S().Worker->Run(
        VelPriorita::Sfondo, [this] { SalvaImpostazioni(); }, {}, "salvataggio delle impostazioni");
  });
  iscrizione_ = Impostazioni().Cambiata.Iscrivi([this](const std::string& proprieta) {
    if (proprieta == "Tema") ui::VelTheme::Applica(Impostazioni().Tema());
    // A QTimer may be started only from its own thread, and the flag has no lock, so both are
    // touched through Invia and not in the handler itself.
    ui::VelPostaUi::Invia([this] {
      inAttesa_ = true;
      salvataggio_.start();
    });
  });
  // Whatever ends the run (last window closed, a signal, a restart), a pending save is written.
  connect(this, &QCoreApplication::aboutToQuit, this, [this] { SalvaSeInAttesa(); });

  if (S().Spostamento) {
    ui::SpostaArchivioWindow::Ambiente amb;
    amb.Impostazioni = &Impostazioni();
    amb.CartellaConfig = VelPaths::CartellaConfig();
    amb.CartellaDati = VelPaths::CartellaDatiPredefinita();
    amb.Fine = [this](std::string messaggio) {
      // Stored before ApriPrincipale runs, which shows it over the new window.
      S().MessaggioSpostamento = std::move(messaggio);
      S().Spostamento.reset();
      // The move window is still on the stack: it goes once its handler has returned.
      if (principale_) principale_.release()->deleteLater();
      ApriPrincipale(false);
    };
    auto finestra = std::make_unique<ui::SpostaArchivioWindow>(*S().Spostamento, std::move(amb));
    finestra->show();
    principale_ = std::move(finestra);
    VelLog::Info("finestra dello spostamento della posta aperta");
  } else {
    bool accesso = false;
    for (const auto& a : S().Argomenti) accesso |= a == "--accesso";
    ApriPrincipale(accesso);
  }

  if (S().Istanza) {
    mostra_ = S().Istanza->Mostra.Iscrivi([this] {
      ui::VelPostaUi::Invia([this] {
        // Tested when the queued call runs, since the window may have been replaced or destroyed
        // after the signal.
        if (!principale_) return;
        VelLog::Info("secondo avvio sullo stesso archivio: finestra portata in primo piano");
        auto* w = principale_.get();
        // show() alone would leave a minimised window minimised.
        if (w->isMinimized()) w->showNormal();
        w->show();
        w->raise();
        w->activateWindow();
      });
    });
  }
  OUiWatchdog::Avvia(ui::VelPostaUi::DispatcherUrgente());
}

}  // namespace vel
