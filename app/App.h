#pragma once
// The application object: the Qt application of the run and, through its static state, what the
// whole run shares (settings, job queue, UI state, instance lock); windows and engines find it here.
#include <QApplication>
#include <QTimer>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/VelFontiChat.h"
#include "core/VelTask.h"
#include "core/VelWorker.h"
#include "core/records/VelInfoBackup.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "maintenance/VelAggiornamenti.h"
#include "platform/OIstanzaUnica.h"

namespace vel {

class VelCalendario;
class VelPosta;

class App : public QApplication {
 public:
  struct Stato {
    std::unique_ptr<VelSettings> Impostazioni{new VelSettings(VelSettings::Predefinite())};
    VelStatoUi StatoUi;
    std::unique_ptr<VelWorker> Worker = std::make_unique<VelWorker>();
    std::vector<std::string> Argomenti;
    // The update service of the run (work folder "aggiornamenti" in the data folder).
    std::shared_ptr<VelAggiornamenti> Aggiornamenti = NuovoServizioAggiornamenti();
    std::unique_ptr<VelIstanza> Istanza;
    std::optional<std::string> Ripristinato;
    std::optional<std::string> SpostamentoFallito;
    // The booked archive move accepted at this start; the move window runs it.
    std::optional<VelSpostamento> Spostamento;
    // The outcome of the move carried out at this start ("!" first for a failure).
    std::optional<std::string> MessaggioSpostamento;
    // The mail engine, once the main window's start-up has created it.
    std::shared_ptr<VelPosta> Posta;
    // The engine being opened on archive ArchivioAnticipato while the interface starts: the main
    // window's start-up takes it rather than opening the archive only once it is up.
    std::future<std::shared_ptr<VelPosta>> PostaAnticipata;
    std::string ArchivioAnticipato;
    // The main window's calendar service, taken over when the window closes so that jobs still
    // running on it end before it goes (the job queue stops after the window).
    std::shared_ptr<VelCalendario> Calendario;
    // The chat engines, IRC first, in the order the main window made them; dropped at exit
    // after the job queue, in that order.
    VelFontiChat FontiChat;
  };
  // First use builds it, in field order (the job queue's workers start then).
  static Stato& S();
  static VelSettings& Impostazioni() { return *S().Impostazioni; }
  static const std::shared_ptr<VelPosta>& Posta() { return S().Posta; }
  // From any thread, as a quit begins: the engine's walks over the archive stop at their next item
  // (the UI thread may be waiting on one of them) and nothing waits here.
  static void InterrompiPosta();
  static const std::shared_ptr<VelAggiornamenti>& Aggiornamenti() { return S().Aggiornamenti; }
  // An update check with the interface language on the job queue (the last check's time noted);
  // the settings window's "Controlla ora" and the main window's update button use it.
  static VelTask<VelControlloAggiornamenti> ControllaAggiornamenti();
  // The first chat source whose prefix begins the key; none for a key of the mail chat.
  static IVelFonteChat* FonteDi(std::string_view chiave);

  static std::shared_ptr<VelAggiornamenti> NuovoServizioAggiornamenti();
  // Styles, fonts, theme and the right-to-left direction of Arabic.
  App(int& argc, char** argv);
  ~App() override;
  // When the toolkit is ready: theme, settings auto-save, first window, bring-to-front, watchdog.
  void Avviato();
  // Saves the settings now when a save is pending.
  void SalvaSeInAttesa();
  // The font fallbacks, ordered by the interface language.
  static std::vector<std::string> Riserva(const std::string& lingua);

 private:
  void SalvaImpostazioni();
  // The main window as the run's window (minimised for a start at login), then the chat engines.
  void ApriPrincipale(bool ridotta);
  // The outcomes of a restore or an archive move of this start, shown once over the main window.
  void MostraMessaggiAvvio();
  // The first start of a new version confirms to its installer; then what earlier updates left goes.
  void AvviaAggiornamenti();
  // The chat engines over their folders of the data folder, started.
  void AvviaChat();
  QTimer salvataggio_;
  bool inAttesa_ = false;
  VelIscrizione iscrizione_;  // to the settings' changes
  VelIscrizione mostra_;      // to the second start's bring-to-front
  std::unique_ptr<QWidget> principale_;
};

}  // namespace vel
