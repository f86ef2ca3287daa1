/*
 * Carries texts from any calling thread to one log file through a bounded queue. Log hands a text
 * to Accoda, which queues it or drops it; the detached thread in Scrittore takes the texts in
 * order, and ScriviTesto splits each into prefixed lines, opening the file when needed and
 * checking for rotation now and then. All state sits in one Stato, with separate locks for the
 * configuration, the queue, the file and the end of the writer. Start must come before texts are
 * accepted, and Quit before another Start.
 */
#include "core/OLog.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "core/ODataOra.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

// Where locks nest, the order is fileMutex, then codaMutex, then configMutex, as Start takes them;
// new code must keep to it or risk a deadlock.
struct Stato {
  std::mutex configMutex;
  OLog::Configurazione config;

  // `accetta` lets callers give up without a lock; `chiusa`, read under codaMutex, settles the
  // case of a caller that passed that check just before Quit.
  std::atomic<bool> accetta{false};
  std::atomic<bool> avviato{false};

  std::mutex codaMutex;
  std::condition_variable codaCv;
  std::deque<std::string> coda;
  size_t capacita = 100'000;
  bool chiusa = false;

  std::mutex fileMutex;  // the file, Start, the final close, the rotation check
  int fd = -1;
  std::string percorsoAperto;
  int contatore = 0;  // texts since the last size check (writer thread only)

  std::mutex fineMutex;
  std::condition_variable fineCv;
  // True before any Start, so that a Quit with no writer returns without waiting.
  bool scrittoreFinito = true;
};

Stato& S() {
  static Stato* s = new Stato();  // never destroyed: the writer may outlive static destruction
  return *s;
}

// The log's own troubles go to stderr: stdout belongs to the assistant bridge's protocol.
void Diagnostica(std::string_view t) {
  std::string line(t);
  line += '\n';
  [[maybe_unused]] auto r = ::write(STDERR_FILENO, line.data(), line.size());
}

// Returns a copy, so that the caller works on one consistent configuration without holding the
// lock.
OLog::Configurazione Cfg() {
  std::lock_guard lk(S().configMutex);
  return S().config;
}

// Called under fileMutex. Closing the descriptor also gives up its flock, and the cleared path
// makes the next AssicuraAperto open the file anew.
void ChiudiFile() {
  auto& s = S();
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  s.percorsoAperto.clear();
}

// Continues after a short write or an interruption. On false, part of `b` may already be in the
// file.
bool ScriviTutto(int fd, std::string_view b) {
  while (!b.empty()) {
    ssize_t n = ::write(fd, b.data(), b.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    b.remove_prefix(size_t(n));
  }
  return true;
}

// Under the file lock.
void AssicuraAperto(const OLog::Configurazione& c) {
  auto& s = S();
  if (!c.LogToFile) {
    ChiudiFile();
    return;
  }
  // Comparing the path makes a file name changed through Configura take effect at the next line
  // written.
  if (s.fd >= 0 && s.percorsoAperto == c.LogFileName) return;
  ChiudiFile();
  int fd = ::open(c.LogFileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    Diagnostica("[OLog] apertura non riuscita: " + c.LogFileName);
    return;
  }
  // Readers welcome, a second writer not: another process on the same data folder loses its lines.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    Diagnostica("[OLog] file in uso da un altro processo: " + c.LogFileName);
    return;
  }
  struct stat st {};
  // The byte order mark goes only into an empty file; reopening one that has content must not put
  // it in the middle.
  if (::fstat(fd, &st) == 0 && st.st_size == 0) ScriviTutto(fd, "\xEF\xBB\xBF");
  s.fd = fd;
  s.percorsoAperto = c.LogFileName;
}

std::string Generazione(const fs::path& dir, const std::string& nome, const std::string& ext, int n) {
  return (dir / (nome + "_" + std::to_string(n) + ext)).string();
}

// Under the file lock.
void ControllaRotazione(const OLog::Configurazione& c) {
  try {
    fs::path p(c.LogFileName);
    std::error_code ec;
    if (!fs::exists(p, ec)) return;
    auto size = fs::file_size(p, ec);
    // The division drops the fraction: with a limit of 10, a file of 9.9 MiB stays and one of
    // exactly 10 MiB is rotated.
    if (ec || size / 1048576 < uint64_t(c.RotateMaxMb)) return;
    // The open descriptor would follow the file through its rename, and since the path is
    // unchanged AssicuraAperto would keep it, sending new lines to the old generation.
    ChiudiFile();
    fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    std::string nome = p.stem().string(), ext = p.extension().string();
    // Goes from the oldest down so that each name is free before it is taken. With 5 files: _4
    // replaces _5, then _3 becomes _4, down to _1 becoming _2; the current file then becomes _1.
    for (int n = c.RotateMaxFiles - 1; n >= 1; --n) {
      std::string da = Generazione(dir, nome, ext, n), a = Generazione(dir, nome, ext, n + 1);
      if (fs::exists(da)) {
        if (fs::exists(a)) fs::remove(a);
        fs::rename(da, a);
        Diagnostica("[FINE] Log Rotate " + da + " => " + a);
      }
    }
    std::string primo = Generazione(dir, nome, ext, 1);
    if (fs::exists(primo)) fs::remove(primo);
    fs::rename(p, primo);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    Diagnostica("[FINE] Log Rotate " + p.string() + " => " + primo);
    AssicuraAperto(c);
  } catch (const std::exception& e) {
    // After a failure the file may be left closed; the next line written tries to open it again.
    Diagnostica(std::string("checkRotate: ") + e.what());
  }
}

// Every line of a text carries the same prefix, made once. Carriage returns are removed first,
// since each line gets its own "\r\n". A text ending in a newline yields a last line with the
// prefix alone: "a\n" writes two lines.
void ScriviTesto(const std::string& testo) {
  if (testo.empty()) return;
  auto c = Cfg();
  std::string prefisso = c.AppName + "[" + OLog::Ora() + "]:";
  std::string pulito;
  pulito.reserve(testo.size());
  for (char ch : testo)
    if (ch != '\r') pulito += ch;
  auto& s = S();
  size_t start = 0;
  for (;;) {
    size_t nl = pulito.find('\n', start);
    std::string_view riga =
        std::string_view(pulito).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (c.LogToFile) {
      std::lock_guard lk(s.fileMutex);
      AssicuraAperto(c);
      if (s.fd >= 0) {
        std::string buf = prefisso;
        buf += riga;
        buf += "\r\n";
        if (!ScriviTutto(s.fd, buf)) {
          Diagnostica("[OLog] scrittura non riuscita: " + c.LogFileName);
          // The failed line is not retried; closing makes the next line start from a fresh open.
          ChiudiFile();
        }
      }
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (c.LogToFile && c.RotateEnabled) {
    // Looks at the size at every 200th text, not line, so the file can pass the limit before it is
    // rotated.
    if (++s.contatore > 199) {
      s.contatore = 0;
      std::lock_guard lk(s.fileMutex);
      ControllaRotazione(c);
    }
  }
}

void Scrittore() {
  auto& s = S();
  pthread_setname_np(pthread_self(), "OLog Consumer");
  for (;;) {
    std::string testo;
    {
      std::unique_lock lk(s.codaMutex);
      s.codaCv.wait(lk, [&] { return !s.coda.empty() || s.chiusa; });
      // The wait ends with an empty queue only when it is closed, so texts queued before Quit are
      // still written.
      if (s.coda.empty()) break;
      testo = std::move(s.coda.front());
      s.coda.pop_front();
    }
    // An exception costs this one text; if it left the thread's function, it would end the
    // process.
    try {
      ScriviTesto(testo);
    } catch (const std::exception& e) {
      Diagnostica(std::string("[OLog] ") + e.what());
    }
  }
  {
    std::lock_guard lk(s.fileMutex);
    ChiudiFile();
  }
  Diagnostica("LOG TERMINATO");
  {
    std::lock_guard lk(s.fineMutex);
    s.scrittoreFinito = true;
  }
  s.fineCv.notify_all();
}

void Accoda(std::string testo, std::string_view tag) noexcept {
  auto& s = S();
  try {
    if (!s.accetta.load(std::memory_order_acquire)) return;
    {
      std::lock_guard lk(s.codaMutex);
      if (s.chiusa) return;
      // A full queue never makes the caller wait: the text goes to stderr and is not queued.
      if (s.coda.size() >= s.capacita) {
        Diagnostica(std::string(tag) + " Coda Piena: " + testo);
        return;
      }
      s.coda.push_back(std::move(testo));
    }
    s.codaCv.notify_one();
  } catch (const std::exception& e) {
    Diagnostica(std::string("[OLog] ") + e.what());
  } catch (...) {
  }
}

}  // namespace

std::string NomeTipo(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  // __cxa_demangle returns memory from malloc, hence std::free as the deleter. If it fails, the
  // mangled name is used.
  std::unique_ptr<char, void (*)(void*)> dem(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string n = status == 0 && dem ? dem.get() : mangled;
  // std::throw_with_nested wraps the thrown type: name the type the code threw.
  const std::string annidata = "std::_Nested_exception<";
  if (n.rfind(annidata, 0) == 0 && n.back() == '>') n = n.substr(annidata.size(), n.size() - annidata.size() - 1);
  // Drop namespaces, but not the "::" inside template arguments.
  size_t lt = n.find('<');
  // Searching back from the first '<' turns "a::T<b::U>" into "T<b::U>"; a search from the end
  // would leave "U>".
  size_t cut = n.rfind("::", lt == std::string::npos ? std::string::npos : lt);
  if (cut != std::string::npos) n = n.substr(cut + 2);
  return n;
}

void OLog::Configura(const Configurazione& c) {
  std::lock_guard lk(S().configMutex);
  S().config = c;
}

OLog::Configurazione OLog::Config() { return Cfg(); }

void OLog::Start() {
  auto& s = S();
  {
    std::lock_guard lk(s.fileMutex);
    if (s.avviato.load()) {
      Diagnostica("[OLog] Start ignorato: gia' avviato.");
      return;
    }
    {
      std::lock_guard q(s.codaMutex);
      s.coda.clear();
      s.chiusa = false;
      s.capacita = Cfg().CapacitaCoda;
    }
    s.contatore = 0;
    s.accetta.store(true, std::memory_order_release);
    s.avviato.store(true);
    {
      std::lock_guard f(s.fineMutex);
      // Set before the thread exists, so that a Quit right after Start waits for the writer.
      s.scrittoreFinito = false;
    }
  }
  std::thread(Scrittore).detach();  // a background thread: it never keeps the process alive
  // Goes straight to Accoda, so this line is queued even when LogEnabled is false.
  Accoda("===== START LOG THREAD =====", "[LOG]");
}

void OLog::Quit() {
  auto& s = S();
  // Refuses new texts first, then closes the queue under its lock so that the writer cannot miss
  // the change between its test and its wait.
  s.accetta.store(false, std::memory_order_release);
  {
    std::lock_guard lk(s.codaMutex);
    s.chiusa = true;
  }
  s.codaCv.notify_all();
  {
    std::unique_lock lk(s.fineMutex);
    s.fineCv.wait_for(lk, std::chrono::milliseconds(3000), [&] { return s.scrittoreFinito; });
  }
  std::lock_guard lk(s.fileMutex);
  ChiudiFile();
  s.avviato.store(false);
}

void OLog::Log(std::string_view testo) noexcept {
  // Copying the text may throw, and leaving a noexcept function that way would end the process.
  try {
    if (Cfg().LogEnabled) Accoda(std::string(testo), "[LOG]");
  } catch (...) {
  }
}

// The three numbers are ignored.
void OLog::Log(std::string_view testo, int, int, int) noexcept { Log(testo); }

void OLog::Log(std::string_view testo, const std::exception& e) noexcept {
  try {
    if (Cfg().LogEnabled) Accoda(BloccoEccezione(testo, e), "[LOG]");
  } catch (...) {
  }
}

void OLog::FineLog(std::string_view) noexcept {}

// The block is one text with several lines, which ScriviTesto later prefixes one by one. An empty
// what() leaves out the MSG line.
std::string OLog::BloccoEccezione(std::string_view testo, const std::exception& e) {
  std::string b;
  b += "~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~= EXCEPTION =~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=\r\n";
  b += testo;
  std::string msg = e.what();
  if (!msg.empty()) b += "\r\n~=~= MSG  :" + msg;
  b += "\r\n~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~= END EXCEPTION =~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=";
  return b;
}

std::string OLog::Ora() {
  ODataOra t = ODataOra::Adesso();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d %02d:%02d:%02d.%04d", t.Anno() % 100, t.Mese(), t.Giorno(), t.Ora(),
                t.Minuto(), t.Secondo(), int(t.FrazioneTicks() / 1000));
  return buf;
}

}  // namespace vel
