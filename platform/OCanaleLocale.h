#pragma once
// A two-way line channel between processes of the same user: a server per archive accepting any
// number of connections (one handler each), and a client connection with a bridge that copies
// lines both ways. Lines are UTF-8, LF-terminated; a line longer than the reader's bound ends the
// connection (logged) instead of growing without limit.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/OSocketLocale.h"

namespace vel {

// Reads lines from a descriptor it does not own (a line ends at LF, CR LF or CR; the end marker is
// not part of it). Malformed UTF-8 becomes U+FFFD. Interrompi() wakes a blocked read for good.
class OLettoreRigheFd {
 public:
  static constexpr size_t kMassimoPredefinito = 16u << 20;
  explicit OLettoreRigheFd(int fd, size_t massimoRiga = kMassimoPredefinito);
  // The next line, or none at the end of the stream, on an error, after Interrompi() or when a
  // line passes the bound.
  std::optional<std::string> LeggiRiga();
  void Interrompi();
  bool TroppoLunga() const { return troppoLunga_; }
  // When set, a line past the bound is dropped to its end instead of ending the stream: that call
  // returns none with TroppoLunga() true, and the next one reads on.
  bool SaltaTroppoLunghe = false;

 private:
  bool Riempi();
  int fd_;
  size_t massimo_;
  OSvegliaFd sveglia_;
  std::string buf_;
  size_t pos_ = 0;
  bool fine_ = false;
  bool crPendente_ = false;
  bool troppoLunga_ = false;
  bool scarta_ = false;  // inside a dropped line, up to its end
};

// Writes UTF-8 text to a descriptor it does not own, sent at once. Thread-safe.
class OScrittoreRighe {
 public:
  explicit OScrittoreRighe(int fd) : fd_(fd) {}
  // Throw OPiattaformaException("canale chiuso") when the other end is gone.
  void Scrivi(std::string_view testo);
  void ScriviRiga(std::string_view testo);  // the text and one LF

 private:
  int fd_;
  std::mutex mutex_;
};

class OCanaleLocale {
 public:
  // The wake-up name of the folder followed by "-dr".
  static std::string NomeCanale(std::string_view nome, const std::filesystem::path& cartella);
  // A connection, or none when no server of this user answers within the time-out.
  static std::unique_ptr<OCanaleLocale> Connetti(std::string_view nomeCanale, int timeoutMs);

  OLettoreRigheFd& Lettore() { return lettore_; }
  OScrittoreRighe& Scrittore() { return scrittore_; }
  // Copies lines from `ingresso` to the channel and from the channel to `uscita` until the
  // channel ends (returns at once) or the input ends (then waits up to `timeoutMs` for answers).
  // On return `ingresso` is interrupted for good and the connection is shut down. A line of
  // `ingresso` past its bound, when it skips them, is not copied: `troppoLunga` is called instead.
  void Ponte(OLettoreRigheFd& ingresso, OScrittoreRighe& uscita, int timeoutMs,
             const std::function<void()>& troppoLunga = {});
  void Dispose();
  ~OCanaleLocale();

 private:
  explicit OCanaleLocale(OFd fd);
  OFd fd_;
  OLettoreRigheFd lettore_;
  OScrittoreRighe scrittore_;
  std::once_flag chiuso_;
};

class OCanaleLocaleServer {
 public:
  using Gestore = std::function<void(OLettoreRigheFd&, OScrittoreRighe&)>;
  // Binds at once (a failure reaches the caller) and accepts on a background thread.
  OCanaleLocaleServer(std::string nomeCanale, Gestore gestore,
                      size_t massimoRiga = OLettoreRigheFd::kMassimoPredefinito);
  ~OCanaleLocaleServer();
  OCanaleLocaleServer(const OCanaleLocaleServer&) = delete;
  OCanaleLocaleServer& operator=(const OCanaleLocaleServer&) = delete;
  // Stops accepting, closes every open connection (their handlers' reads end) and waits for them.
  void Dispose();
  size_t ConnessioniAperte();

 private:
  // Shared with its handler's thread, which may end after a Dispose called from that very handler.
  struct Connessione {
    OFd fd;
    std::jthread filo;
    std::atomic<bool> finita{false};
  };
  void Accetta();
  void Servi(Connessione& c, const std::string& nome);
  void Pulisci(bool tutte);

  std::string nome_;
  Gestore gestore_;
  size_t massimoRiga_;
  std::unique_ptr<piattaforma::SocketInAscolto> server_;
  OSvegliaFd sveglia_;
  std::mutex mutex_;
  std::list<std::shared_ptr<Connessione>> aperte_;
  std::shared_ptr<Connessione> propria_;  // disposed from its own handler: joined by the destructor
  std::atomic<bool> chiuso_{false};
  std::thread accettatore_;
  std::once_flag dispose_;
};

}  // namespace vel
