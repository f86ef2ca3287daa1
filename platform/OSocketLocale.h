#pragma once
// Local stream sockets that only the current user can reach: they live in a private per-user
// folder (0700, ours, never reused when it is not), each socket is 0600, and both ends check the
// other's uid. A path that exists but is not a socket of ours is never removed.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "core/OFd.h"
#include "core/OSvegliaFd.h"
#include "platform/OPiattaforma.h"

namespace vel::piattaforma {

// "$XDG_RUNTIME_DIR" when set to an absolute path, else "velmaris-<uid>" in the temporary folder
// (created 0700 when missing). Throws OPiattaformaException when the folder is not a directory
// owned by this user with no access for others.
std::filesystem::path CartellaSocket();
void VerificaCartellaPrivata(const std::filesystem::path& cartella);

// True when the process on the other end runs as this user.
bool PeerStessoUtente(int fd);

// A listening socket at a path. An existing socket of ours that nobody listens on is replaced;
// a live one, or anything that is not a socket of ours, is left alone and refused. The socket
// file is removed on destruction when it is still the one bound here.
class SocketInAscolto {
 public:
  SocketInAscolto(const std::filesystem::path& percorso, int coda);
  ~SocketInAscolto();
  SocketInAscolto(const SocketInAscolto&) = delete;
  SocketInAscolto& operator=(const SocketInAscolto&) = delete;
  int fd() const { return fd_.get(); }
  const std::filesystem::path& Percorso() const { return percorso_; }
  // Waits for a client of this user; none when `sveglia` rang. Clients of other users are
  // logged and dropped. Throws on a failing listening socket.
  std::optional<OFd> Accetta(const OSvegliaFd& sveglia);

 private:
  std::filesystem::path percorso_;
  OFd fd_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// Connects to the socket at a path, retrying while nobody answers, for at most `attesa`. None on
// time-out, when the path is not a socket of ours, on refused access or when the server runs as
// another user. The returned descriptor is blocking.
std::optional<OFd> Connetti(const std::filesystem::path& percorso, std::chrono::milliseconds attesa);

// Writes all bytes (no SIGPIPE); false on error.
bool ScriviTutto(int fd, const char* p, size_t n);

}  // namespace vel::piattaforma
