#pragma once
// What every test program may use: a private temporary folder, whole-file reads and writes, and
// a child process that ends as a crash would.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vel::test {

// A private temporary folder (mkdtemp's 0700), removed with all it holds at the end: under `base`
// when given (another file system, e.g. /dev/shm), else the system's temporary folder.
class CartellaTemporanea {
 public:
  CartellaTemporanea() : CartellaTemporanea(std::filesystem::temp_directory_path()) {}
  explicit CartellaTemporanea(const std::filesystem::path& base) {
    std::string modello = (base / "velmaris-test-XXXXXX").string();
    if (!::mkdtemp(modello.data())) throw std::runtime_error("mkdtemp");
    p_ = modello;
  }
  ~CartellaTemporanea() {
    std::error_code ec;
    std::filesystem::remove_all(p_, ec);
  }
  CartellaTemporanea(const CartellaTemporanea&) = delete;
  CartellaTemporanea& operator=(const CartellaTemporanea&) = delete;

  const std::filesystem::path& Percorso() const { return p_; }
  std::filesystem::path operator/(const std::filesystem::path& nome) const { return p_ / nome; }

 private:
  std::filesystem::path p_;
};

inline std::string LeggiFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void ScriviFile(const std::filesystem::path& p, std::string_view dati) {
  std::ofstream out(p, std::ios::binary);
  out.write(dati.data(), std::streamsize(dati.size()));
}

// ThreadSanitizer cannot start threads in the child of a process that has threads: a test whose
// forked child does so skips under it.
#if defined(__SANITIZE_THREAD__)
#define VEL_SALTA_SE_IL_FIGLIO_HA_FILI() \
  GTEST_SKIP() << "ThreadSanitizer cannot start threads in the child of a process with threads"
#else
#define VEL_SALTA_SE_IL_FIGLIO_HA_FILI() (void)0
#endif

// Runs `lavoro` in a child process that then ends at once, without destructors or exit handlers,
// as a crash would. True when the child got to the end.
inline bool Interrotto(const std::function<void()>& lavoro) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    try {
      lavoro();
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int stato = 0;
  ::waitpid(pid, &stato, 0);
  return WIFEXITED(stato) && WEXITSTATUS(stato) == 0;
}

}  // namespace vel::test
