#include "app/Program.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/App.h"
#include "assistant/VelMcpCanale.h"
#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFormato.h"
#include "core/OLog.h"
#include "core/OTranslate.h"
#include "core/VelInfo.h"
#include "core/VelLog.h"
#include "core/VelPaths.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "engine/VelPosta.h"
#include "maintenance/VelBackup.h"
#include "maintenance/VelInstallatore.h"
#include "maintenance/VelSpostaArchivio.h"
#include "platform/OAvvioAccesso.h"
#include "platform/OIstanzaUnica.h"
#include "platform/OProcesso.h"
#include "platform/VelSegreti.h"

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

// A profile from before everything in it was made user-only: its modes come down once. An archive
// kept elsewhere is walked only when it really is one (its control folder), never a folder at large.
// The configuration (a few files) at once; the data and the archive, a file per message, on a
// thread of their own so that the window never waits for them. A quit stops that walk, and the
// next start walks again.
bool ProfiloGiaPrivato() {
  std::error_code ec;
  return std::filesystem::exists(VelPaths::CartellaConfig() / "profilo-privato", ec);
}

size_t ConfigurazionePrivata() { return ProfiloGiaPrivato() ? 0 : OCartelle::RendiPrivate(VelPaths::CartellaConfig()); }

std::jthread DatiPrivati(const std::string& archivio, size_t cambiate) {
  if (ProfiloGiaPrivato()) return {};
  return std::jthread([archivio, cambiate](std::stop_token fermo) mutable {
    namespace fs = std::filesystem;
    const fs::path dati = VelPaths::CartellaDatiPredefinita();
    cambiate += OCartelle::RendiPrivate(dati, fermo);
    std::error_code ec;
    // The default archive lies inside the data folder: walked once.
    const fs::path a = fs::path(archivio).lexically_normal(), rel = a.lexically_relative(dati.lexically_normal());
    const bool dentro = !rel.empty() && *rel.begin() != "..";
    if (!archivio.empty() && !dentro && fs::is_directory(fs::symlink_status(a / ".omail", ec)))
      cambiate += OCartelle::RendiPrivate(a, fermo);
    if (cambiate > 0) VelLog::Info("profilo reso privato: " + std::to_string(cambiate) + " file e cartelle");
    if (fermo.stop_requested()) return;
    try {
      OAtomicFile::ScriviTesto(VelPaths::CartellaConfig() / "profilo-privato", "1\n", true);
    } catch (const std::exception& e) {
      VelLog::Errore("segno del profilo privato non scritto", e);
    }
  });
}

// Proves that no other instance uses the archive: the lock taken (with the restart's retries)
// and released at once.
bool ArchivioLibero(const std::string& cartella, bool riavvio) { return PrendiIstanza(cartella, riavvio) != nullptr; }

std::unique_ptr<VelSettings> CaricaImpostazioni() {
  return std::make_unique<VelSettings>(VelSettings::CaricaAllAvvio(VelPaths::CartellaConfig() / "settings.json"));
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

// Runs one shutdown step; a failure is logged and the next steps still run.
template <class F>
void Passo(const char* errore, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    VelLog::Errore(errore, e);
  }
}

// SIGTERM and SIGINT close the program as closing its window does. The second pipe wakes a thread
// that stops the engine's walks at once: the UI thread may be waiting on one of them, and only
// sees the signal once it is free.
int gSegnale[2] = {-1, -1};
int gVigile[2] = {-1, -1};
void AlSegnale(int) {
  char c = 1;
  [[maybe_unused]] auto n = ::write(gSegnale[1], &c, 1);
  [[maybe_unused]] auto m = ::write(gVigile[1], &c, 1);
}

// Reads the second pipe until its stop: a signal interrupts the engine, the stop's own byte ends it.
std::jthread Vigile() {
  if (::pipe2(gVigile, O_CLOEXEC) != 0) return {};
  return std::jthread([](std::stop_token fine) {
    char c;
    while (::read(gVigile[0], &c, 1) > 0 && !fine.stop_requested()) App::InterrompiPosta();
  });
}

void FermaVigile(std::jthread& vigile) {
  if (!vigile.joinable()) return;
  vigile.request_stop();
  char c = 0;
  [[maybe_unused]] auto n = ::write(gVigile[1], &c, 1);
  vigile.join();
}

bool SchermoDisponibile() {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (qpa && *qpa) return true;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

int Interfaccia(const char* argv0, const std::vector<std::string>& argomenti) {
  if (!SchermoDisponibile()) {
    std::fprintf(stderr, "Velmaris: nessuno schermo disponibile (DISPLAY e WAYLAND_DISPLAY non sono impostate).\n");
    VelLog::Errore("nessuno schermo disponibile");
    return 1;
  }
  std::vector<std::string> testi = argomenti;
  testi.insert(testi.begin(), argv0);
  std::vector<char*> argvToolkit;
  for (auto& t : testi) argvToolkit.push_back(t.data());
  argvToolkit.push_back(nullptr);
  int argc = int(testi.size());
  App app(argc, argvToolkit.data());
  // Qt's setlocale must not change how numbers read and write anywhere in the program.
  std::setlocale(LC_NUMERIC, "C");
  std::unique_ptr<QSocketNotifier> notifica;
  std::jthread vigile;
  if (::pipe2(gSegnale, O_CLOEXEC | O_NONBLOCK) == 0) {
    vigile = Vigile();
    notifica = std::make_unique<QSocketNotifier>(gSegnale[0], QSocketNotifier::Read);
    QObject::connect(notifica.get(), &QSocketNotifier::activated, &app, [] {
      char buf[16];
      while (::read(gSegnale[0], buf, sizeof buf) > 0) {
      }
      VelLog::Info("chiusura chiesta da un segnale");
      QApplication::closeAllWindows();
      QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = AlSegnale;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
  }
  app.Avviato();
  int codice = app.exec();
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  FermaVigile(vigile);
  return codice;
}

}  // namespace

int Program::Main(int argc, char** argv) {
  // Once for the whole process: a peer or pipe that hung up gives a write error (TLS writes and
  // the assistant bridge's stdout), never the end of the program.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> argomenti(argv + 1, argv + argc);
  // The assistant bridge: standard input and output only, no log, no settings object, no lock.
  if (!argomenti.empty() && argomenti[0] == "--mcp") return VelMcpCanale::Esegui();
  // The update installer: no log, no settings, no lock; the whole command line is its own.
  if (!argomenti.empty() && argomenti[0] == "--installa") return VelInstallatore::Esegui(argomenti);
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
  // A failed background job that nobody looked at is logged, and never ends the process.
  ImpostaGestoreNonOsservato([](std::exception_ptr e) { VelLog::Errore("eccezione in un lavoro in background", e); });

  auto& stato = App::S();
  stato.Argomenti = argomenti;
  stato.Impostazioni = CaricaImpostazioni();
  VelLingua::Imposta(App::Impostazioni().Lingua().value_or(""));
  const size_t configPrivata = ConfigurazionePrivata();

  bool riavvio = false;
  std::vector<std::string> perToolkit;
  for (const auto& a : argomenti) {
    if (a == "--riavvio") riavvio = true;
    else perToolkit.push_back(a);
  }

  Ripristina(riavvio);
  PreparaSpostamento(riavvio);

  std::string archivio = stato.Spostamento
                             ? *stato.Spostamento->A
                             : VelPaths::CartellaArchivio(App::Impostazioni().CartellaArchivio().value_or(""));
  int codice = 0;
  stato.Istanza = PrendiIstanza(archivio, riavvio);
  std::jthread privati;
  if (stato.Istanza) {
    // Not while the archive is being moved: the next start walks it where it went.
    if (!stato.Spostamento) {
      privati = DatiPrivati(archivio, configPrivata);
      // The archive opens while the toolkit and the window start.
      stato.ArchivioAnticipato = archivio;
      stato.PostaAnticipata = std::async(std::launch::async, [archivio] {
        return std::make_shared<VelPosta>((VelPaths::CartellaConfig() / "accounts.json").string(), archivio,
                                          VelSegreti::PerSistema(VelPaths::CartellaConfig() / "segreti"));
      });
    }
    try {
      VelAvvioAccesso::Allinea(App::Impostazioni().AvvioAccesso());
      stato.StatoUi = VelStatoUi::Carica(VelPaths::CartellaConfig() / "ui.json");
      codice = Interfaccia(argv[0], perToolkit);
    } catch (const std::exception& e) {
      VelLog::Errore("eccezione non gestita", e);
      codice = 1;
    }
    // An engine opened for a window that never took it closes here, while the log is open.
    Passo("archivio non chiuso", [&] {
      if (stato.PostaAnticipata.valid()) stato.PostaAnticipata.get()->Dispose();
    });
    Passo("stato dell'interfaccia non salvato", [&] { stato.StatoUi.Salva(VelPaths::CartellaConfig() / "ui.json"); });
    Passo("coda dei lavori non chiusa", [&] { stato.Worker->Dispose(); });
    Passo("calendario non chiuso", [&] { stato.Calendario.reset(); });
    Passo("chat non chiuse", [&] { stato.FontiChat.Chiudi(); });
  } else {
    VelLog::Info("Velmaris è già aperto su questo archivio: portata in primo piano la finestra esistente");
  }
  if (privati.joinable()) {
    privati.request_stop();
    privati.join();
  }
  VelLog::Info("Velmaris chiuso");
  OLog::Quit();
  stato.Istanza.reset();
  return codice;
}

void Program::Ripristina(bool riavvio) {
  auto& stato = App::S();
  const std::string dati = VelPaths::CartellaDatiPredefinita().string();
  if (!VelBackup::RipristinoInAttesa(dati)) return;
  if (!ArchivioLibero(VelPaths::CartellaArchivio(App::Impostazioni().CartellaArchivio().value_or("")), riavvio)) {
    VelLog::Info("ripristino rimandato: Velmaris è aperto");
    return;
  }
  try {
    stato.Ripristinato =
        VelBackup::CompletaRipristino(VelPaths::Backup(App::Impostazioni().CartellaArchivio().value_or("")));
    // The restore brought its own settings file.
    stato.Impostazioni = CaricaImpostazioni();
  } catch (const std::exception& e) {
    VelLog::Errore("ripristino non riuscito", e);
    stato.Ripristinato = std::string("!") + e.what();
  }
}

void Program::PreparaSpostamento(bool riavvio) {
  auto& stato = App::S();
  const std::string dati = VelPaths::CartellaDatiPredefinita().string();
  auto s = VelSpostaArchivio::InAttesa(dati);
  if (!s) return;
  if (!ArchivioLibero(*s->Da, riavvio)) {
    VelLog::Info("spostamento della posta rimandato: Velmaris è aperto");
    return;
  }
  // A move cut short resumes: its target is not empty, and must not be.
  const bool ripreso = VelSpostaArchivio::Interrotto(dati);
  auto problema = ripreso ? std::nullopt : VelSpostaArchivio::Controlla(*s->Da, *s->A);
  if (ripreso) VelLog::Info("spostamento della posta interrotto: lo riprendo");
  if (!problema) {
    std::error_code ec;
    OCartelle::CreaPrivate(*s->A, ec);
    if (ec) problema = ec.message() + ": " + *s->A;
  }
  if (problema) {
    VelLog::Info("spostamento della posta annullato: " + *problema);
    VelSpostaArchivio::Annulla(dati);
    stato.SpostamentoFallito =
        "!" + formato::Componi(OTranslate::Cultura(),
                               OTranslate::T("SpostamentoNonRiuscito",
                                             "Spostamento non riuscito: {0}\n\nLa posta è rimasta in {1}."),
                               {*problema, *s->Da});
    return;
  }
  stato.Spostamento = s;
}

void Program::Riavvia() {
  if (auto* app = dynamic_cast<App*>(QCoreApplication::instance())) app->SalvaSeInAttesa();
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && OProcesso::AvviaStaccato({exe.string(), "--riavvio"})) VelLog::Info("riavvio chiesto");
  else VelLog::Errore("riavvio non riuscito: eseguibile non trovato");
  // A forced end: windows close without being asked.
  QCoreApplication::exit(0);
}

}  // namespace vel
