#include "app/VelProgramma.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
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

constexpr const char* kUso =
    "Uso: velmaris [--accesso] [--riavvio] [--dopo-aggiornamento FILE]\n"
    "     velmaris --versione\n"
    "     velmaris --help\n"
    "\n"
    "  --accesso                 avvio all'accesso: la finestra principale si apre ridotta a icona\n"
    "  --riavvio                 riavvio chiesto dal programma stesso: attende che l'istanza\n"
    "                            precedente lasci l'archivio\n"
    "  --dopo-aggiornamento FILE primo avvio di una versione appena installata: ne conferma l'avvio\n"
    "  --versione                scrive la versione ed esce\n"
    "  --help, -h                scrive questo aiuto ed esce\n"
    "  --mcp                     (primo argomento) ponte per l'assistente su stdin/stdout\n"
    "  --installa PID PROGRAMMA NUOVA (primo argomento) installa un aggiornamento\n"
    "\n"
    "Variabile d'ambiente VELMARIS_PROFILO: cartella del profilo che contiene configurazione e dati.\n";

// The first switch that the program does not know, or none. Arguments without a leading "--"
// are not switches of ours (the interface toolkit reads its own "-name" options).
std::optional<std::string> SwitchSconosciuto(const std::vector<std::string>& argomenti) {
  for (size_t i = 0; i < argomenti.size(); ++i) {
    const std::string& a = argomenti[i];
    if (a == "--dopo-aggiornamento") {
      ++i;  // its file name follows
      continue;
    }
    // "--mcp" and "--installa" after the first place start no mode, and are no mistake either.
    static const std::set<std::string> noti = {"--accesso", "--riavvio", "--versione", "--mcp", "--installa"};
    if (a.rfind("--", 0) == 0 && !noti.count(a)) return a;
  }
  return std::nullopt;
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
  // Help and unknown switches answer before anything is started: no log, no settings, no lock.
  for (const auto& a : argomenti) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUso, stdout);
      return 0;
    }
  }
  if (auto ignoto = SwitchSconosciuto(argomenti)) {
    std::fprintf(stderr, "velmaris: opzione sconosciuta: %s\n\n%s", ignoto->c_str(), kUso);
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
