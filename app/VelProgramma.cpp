#include "app/VelProgramma.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "core/OLog.h"
#include "core/OTranslate.h"
#include "core/VelInfo.h"
#include "core/VelLog.h"
#include "core/VelPaths.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "platform/OAvvioAccesso.h"
#include "platform/OIstanzaUnica.h"

namespace vel {

namespace {

void GestoreTerminazione() {
  if (auto e = std::current_exception()) VelLog::Errore("eccezione non gestita", e);
  else VelLog::Errore("eccezione non gestita");
  OLog::Quit();
  std::abort();
}

std::unique_ptr<VelIstanza> PrendiIstanza(const std::string& cartella, bool riavvio) {
  auto istanza = VelIstanza::Prendi(cartella);
  for (int i = 0; !istanza && riavvio && i < 40; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    istanza = VelIstanza::Prendi(cartella);
  }
  return istanza;
}

}  // namespace

int VelProgramma::Main(int argc, char** argv) {
  // Once for the whole process: a peer or pipe that hung up gives a write error (TLS writes and
  // the assistant bridge's stdout), never the end of the program.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> argomenti(argv + 1, argv + argc);
  if (!argomenti.empty() && (argomenti[0] == "--installa" || argomenti[0] == "--mcp")) {
    // These modes never start the log, the settings or the lock.
    std::fprintf(stderr, "Velmaris %s: la modalità %s non è ancora disponibile in questa versione.\n",
                 VelInfo::Versione().c_str(), argomenti[0].c_str());
    return 2;
  }
  if (!argomenti.empty() && argomenti[0] == "--versione") {
    std::printf("Velmaris %s\n", VelInfo::Versione().c_str());
    return 0;
  }

  VelLog::Avvia((VelPaths::CartellaDatiPredefinita() / "log" / "velmaris.log").string());
  std::set_terminate(GestoreTerminazione);

  VelSettings impostazioni = VelSettings::CaricaAllAvvio(VelPaths::CartellaConfig() / "settings.json");
  VelLingua::Imposta(impostazioni.Lingua().value_or(""));

  bool riavvio = false;
  for (const auto& a : argomenti) riavvio |= a == "--riavvio";

  std::string archivio = VelPaths::CartellaArchivio(impostazioni.CartellaArchivio().value_or(""));
  int codice = 0;
  auto istanza = PrendiIstanza(archivio, riavvio);
  if (istanza) {
    VelAvvioAccesso::Allinea(impostazioni.AvvioAccesso());
    VelStatoUi statoUi = VelStatoUi::Carica(VelPaths::CartellaConfig() / "ui.json");
    // The desktop lifetime runs here once the main window exists.
    std::fprintf(stderr, "Velmaris %s: la finestra principale non è ancora disponibile in questa versione.\n",
                 VelInfo::Versione().c_str());
    VelLog::Info("finestra principale non disponibile in questa versione");
    codice = 2;
    statoUi.Salva(VelPaths::CartellaConfig() / "ui.json");
  } else {
    VelLog::Info("Velmaris è già aperto su questo archivio: portata in primo piano la finestra esistente");
  }
  VelLog::Info("Velmaris chiuso");
  OLog::Quit();
  istanza.reset();
  return codice;
}

}  // namespace vel
