#pragma once
// The application object: the Qt application of the run and, through its static state, what the
// whole run shares (settings, job queue, UI state, instance lock); windows and engines find it here.
#include <QApplication>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/VelFontiChat.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "platform/OIstanzaUnica.h"

namespace vel {

class VelPosta;

class App : public QApplication {
 public:
  struct Stato {
    std::unique_ptr<VelSettings> Impostazioni{new VelSettings(VelSettings::Predefinite())};
    VelStatoUi StatoUi;
    std::unique_ptr<VelWorker> Worker = std::make_unique<VelWorker>();
    std::vector<std::string> Argomenti;
    std::unique_ptr<VelIstanza> Istanza;
    std::optional<std::string> Ripristinato;
    std::optional<std::string> SpostamentoFallito;
    // The mail engine, once the main window's start-up has created it.
    std::shared_ptr<VelPosta> Posta;
    // The chat engines, IRC first, in the order the main window made them; dropped at exit
    // after the job queue, in that order.
    VelFontiChat FontiChat;
  };
  // First use builds it, in field order (the job queue's workers start then).
  static Stato& S();
  static VelSettings& Impostazioni() { return *S().Impostazioni; }
  static const std::shared_ptr<VelPosta>& Posta() { return S().Posta; }
  // The first chat source whose prefix begins the key; none for a key of the mail chat.
  static IVelFonteChat* FonteDi(std::string_view chiave);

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
  // The chat engines over their folders of the data folder, started.
  void AvviaChat();
  QTimer salvataggio_;
  bool inAttesa_ = false;
  VelIscrizione iscrizione_;  // to the settings' changes
  VelIscrizione mostra_;      // to the second start's bring-to-front
  std::unique_ptr<QWidget> principale_;
};

}  // namespace vel
