/*
 * Runs one update from start to end and keeps a way back until the new version has shown that it
 * runs. Esegui finishes any earlier interrupted install, waits for the old program to end,
 * installs the new folder and starts the result with the name of a confirmation file.
 * ConfermaAvvio is the other half of that handshake: it runs in the newly started program and
 * creates the file that AspettaConferma polls for in the installer. The outcome decides between
 * Concludi and RimettiPrima, and Racconta logs the steps without letting its own failures change
 * the result.
 */
#include "maintenance/VelInstallatore.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "core/OCartelle.h"
#include "core/OHex.h"
#include "core/VelInfo.h"
#include "core/VelPaths.h"
#include "maintenance/OAggiornamento.h"
#include "maintenance/VelAggiornamenti.h"
#include "platform/OSocketLocale.h"

extern char** environ;

namespace vel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kPrefissoConferma = "velmaris-conferma-";

// Digits only, so "-1" and "12x" give none. Ten characters are enough for INT32_MAX (2147483647),
// and a ten-digit value above it, such as "4294967296", still fits in the long long and is refused
// by the range test. "0" passes here, and AspettaChiusura then returns at once.
std::optional<pid_t> Pid(const std::string& s) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v > INT32_MAX) return std::nullopt;
  return pid_t(v);
}

// The message of an error with the one nested in it, as "message cause".
std::string ConCausa(const std::exception& e) {
  std::string causa;
  try {
    // This throws only when `e` carries a nested exception, so the catch below is the way to its
    // text. One level is read; without a cause `causa` stays empty.
    std::rethrow_if_nested(e);
  } catch (const std::exception& c) {
    causa = c.what();
  } catch (...) {
  }
  return std::string(e.what()) + " " + causa;
}

// lstat does not follow a link at that name, and any failure, an empty name included, counts as
// absent.
bool Esiste(const std::string& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0;
}

// The process's executable lies inside the folder.
bool DelProgramma(pid_t pid, const std::string& cartella) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return false;
  std::string s = exe.string();
  // Linux adds this suffix to the link's text once the executable has been unlinked, so
  // "/opt/vel/app (deleted)" must be cut back to "/opt/vel/app" before comparing.
  const std::string fine = " (deleted)";
  if (s.ends_with(fine)) s.erase(s.size() - fine.size());
  // /proc gives a path with links resolved, so the folder has to be resolved too or the prefix
  // would not match.
  std::string base = fs::weakly_canonical(fs::path(cartella), ec).string();
  if (ec) return false;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The character after the prefix must be the separator: with base "/opt/vel", "/opt/vel/app"
  // matches, while "/opt/velo/app" has 'o' at index 8 and does not.
  return s.size() > base.size() && s.compare(0, base.size(), base) == 0 && s[base.size()] == '/';
}

}  // namespace

void VelInstallatore::Racconta(const std::string& testo) {
  try {
    const fs::path cartella = VelPaths::CartellaDatiPredefinita() / "log";
    OCartelle::CreaPrivate(cartella);
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char quando[32];
    std::strftime(quando, sizeof quando, "%Y-%m-%d %H:%M:%S", &tm);
    const std::string riga = std::string(quando) + ' ' + VelInfo::Versione() + ' ' + testo + "\r\n";
    // The whole line goes out in one write with O_APPEND, so it lands at the current end of the
    // log even if another process is adding lines.
    int fd = ::open((cartella / "aggiornamento.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t n = ::write(fd, riga.data(), riga.size());
    ::close(fd);
  } catch (const std::exception&) {
  }
}

// Builds a name only. The file must not exist yet, because ConfermaAvvio creates it exclusively
// and AspettaConferma takes its mere existence as the signal.
std::string VelInstallatore::NuovoFileConferma() {
  return (piattaforma::CartellaSocket() / (std::string(kPrefissoConferma) + OGuid::Nuovo().N())).string();
}

bool VelInstallatore::ConfermaAvvio(const std::vector<std::string>& argomenti) {
  auto it = std::find(argomenti.begin(), argomenti.end(), "--dopo-aggiornamento");
  if (it == argomenti.end() || it + 1 == argomenti.end()) return false;
  const fs::path file = *(it + 1);
  // Only a confirmation file of ours: a new one, in the private folder the installer uses.
  const std::string nome = file.filename().string();
  if (!nome.starts_with(kPrefissoConferma) || nome.size() != kPrefissoConferma.size() + 32) return false;
  for (char c : nome.substr(kPrefissoConferma.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  try {
    if (file.parent_path() != piattaforma::CartellaSocket()) return false;
  } catch (const std::exception&) {
    return false;
  }
  // O_EXCL makes the open fail if anything already has this name, a link included, so an existing
  // file is not written to.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, "ok", 2) == 2;
  // `&=` evaluates the close even after a failed write, so the descriptor is released on both
  // outcomes; `&&` would skip it.
  ok &= ::close(fd) == 0;
  return ok;
}

VelInstallatore::Processo VelInstallatore::Avvia(const std::string& eseguibile,
                                                 const std::vector<std::string>& argomenti) {
  std::vector<std::string> tutti{eseguibile};
  tutti.insert(tutti.end(), argomenti.begin(), argomenti.end());
  std::vector<char*> argv;
  // argv points into the strings of `tutti`, which must stay alive and unchanged until posix_spawn
  // returns.
  for (auto& a : tutti) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const std::string cartella = fs::path(eseguibile).parent_path().string();
  // The change of folder happens in the child alone; the installer's own working directory stays
  // as it was.
  posix_spawn_file_actions_addchdir_np(&fa, cartella.c_str());
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t predefiniti;
  sigemptyset(&predefiniti);
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the new
  // program.
  sigaddset(&predefiniti, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &predefiniti);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so the message is built from `r` and not from
  // errno.
  int r = ::posix_spawn(&pid, eseguibile.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (r != 0) {
    Racconta("avvio di " + eseguibile + " non riuscito: " + std::generic_category().message(r));
    return std::nullopt;
  }
  return pid;
}

void VelInstallatore::AspettaChiusura(pid_t pid, const std::string& cartellaProgramma) {
  if (pid <= 0) return;
  // The handle first, then the check: the id cannot pass to another process in between.
  int fd = int(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return;  // no such process any more
  if (!DelProgramma(pid, cartellaProgramma)) {
    ::close(fd);
    return;
  }
  // A pidfd becomes readable when its process ends, which also works for a process that is not our
  // child, where waitpid would fail.
  pollfd p{fd, POLLIN, 0};
  const auto fine = std::chrono::steady_clock::now() + AttesaChiusura;
  int r = 0;
  for (;;) {
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
    if (resta.count() <= 0) break;
    r = ::poll(&p, 1, int(std::min<int64_t>(resta.count(), INT_MAX)));
    // Only an interrupted poll goes round again, with the time left computed anew so that signals
    // do not lengthen the wait. On a timeout `r` stays 0 and the line after the loop logs it.
    if (r != 0 && !(r < 0 && errno == EINTR)) break;
  }
  ::close(fd);
  if (r <= 0) Racconta("il processo " + std::to_string(pid) + " non si chiude: provo lo stesso");
}

bool VelInstallatore::AspettaConferma(Processo processo, const std::string& fileConferma) {
  if (!processo) return false;
  const auto fine = std::chrono::steady_clock::now() + AttesaConferma;
  for (;;) {
    // Reaching the deadline with the process still there counts as success, so a slow start is not
    // rolled back.
    if (std::chrono::steady_clock::now() >= fine || Esiste(fileConferma)) return true;
    int st = 0;
    pid_t r = ::waitpid(*processo, &st, WNOHANG);
    // The process has ended or is not ours to wait for. The file is looked at once more because it
    // may have appeared after the check above.
    if (r == *processo || (r < 0 && errno == ECHILD)) return Esiste(fileConferma);
    std::this_thread::sleep_for(250ms);
  }
}

int VelInstallatore::Esegui(const std::vector<std::string>& argomenti, const Avviatore& avviaDato,
                            const Localizzatore& eseguibileDato) {
  const Avviatore avvia = avviaDato ? avviaDato : Avviatore(&VelInstallatore::Avvia);
  const Localizzatore eseguibileIn = eseguibileDato ? eseguibileDato : Localizzatore(&VelAggiornamenti::EseguibileIn);
  std::optional<pid_t> pid;
  if (argomenti.size() >= 4 && argomenti[0] == "--installa") pid = Pid(argomenti[1]);
  // Both folders absolute: a relative one would depend on where the installer was started.
  if (!pid || !fs::path(argomenti[2]).is_absolute() || !fs::path(argomenti[3]).is_absolute()) {
    Racconta("argomenti di --installa non validi");
    return 1;
  }
  const std::string cartella = argomenti[2], nuova = argomenti[3];
  // Taken before the folders are swapped and used for whichever version ends up in the program
  // folder.
  const std::string eseguibile = eseguibileIn(cartella);
  try {
    // Must come before the new install. A failure here is only logged, and the install is still
    // tried.
    if (OAggiornamento::Recupera()) Racconta("installazione interrotta di prima portata a termine");
  } catch (const std::exception& e) {
    Racconta("installazione interrotta di prima non sistemata: " + std::string(e.what()));
  }
  AspettaChiusura(*pid, cartella);
  try {
    OAggiornamento::Installa(nuova, cartella);
  } catch (const std::exception& e) {
    Racconta("installazione non riuscita, resta la versione di prima: " + ConCausa(e));
    avvia(eseguibile, {});
    return 1;
  }
  Racconta("installata in " + cartella);
  std::string conferma;
  // Stays empty if naming the file or starting the program throws; AspettaConferma then returns
  // false at once and control reaches the rollback below.
  Processo nuovo;
  try {
    conferma = NuovoFileConferma();
    nuovo = avvia(eseguibile, {"--dopo-aggiornamento", conferma});
  } catch (const std::exception& e) {
    Racconta("avvio della versione nuova non riuscito: " + std::string(e.what()));
  }
  if (AspettaConferma(nuovo, conferma)) {
    Racconta("la versione nuova e' partita");
    std::error_code ec;
    fs::remove(conferma, ec);
    OAggiornamento::Concludi();
    return 0;
  }
  Racconta("la versione nuova non e' partita: rimetto quella di prima");
  try {
    if (OAggiornamento::RimettiPrima(cartella)) avvia(eseguibile, {});
  } catch (const std::exception& e) {
    Racconta("versione di prima non rimessa: " + std::string(e.what()));
  }
  return 2;
}

}  // namespace vel
