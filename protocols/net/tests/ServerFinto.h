/*
 * Canale wraps one accepted socket and gives a script blocking reads and writes, in clear or, once
 * AvviaTls has run, through OpenSSL. ServerFinto binds the socket in its constructor, so the port
 * is known as soon as the object exists, and hands a Canale to the script on its thread. Scripts
 * see the end of the stream through Chiuso(), tests see the end of the script through Finito()
 * after Attendi().
 */
#pragma once
// A scripted peer for tests: listens on 127.0.0.1 with a port chosen by the system, accepts one
// connection and runs the script on it in a thread of its own. Optionally speaks TLS.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "core/tests/TestUtil.h"
#include "tests/peers/SigpipeIgnorato.h"

namespace vel::prova {

// Owns the descriptor and the TLS objects; the destructor releases them through Chiudi.
class Canale {
 public:
  explicit Canale(int fd) : fd_(fd) {
    timeval tv{10, 0};
    // After 10 s without data recv fails, and the readers below treat that like the end of the
    // stream, so a silent client cannot block a script forever.
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Canale() { Chiudi(); }

  // Server side of a TLS handshake with the given PEM files.
  bool AvviaTls(const std::string& cert, const std::string& chiave) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1) return false;
    if (SSL_CTX_use_PrivateKey_file(ctx_, chiave.c_str(), SSL_FILETYPE_PEM) != 1) return false;
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    // On any failed step the objects made so far stay in ctx_ and ssl_, where Chiudi frees them.
    return SSL_accept(ssl_) == 1;
  }
  // One line without CR LF; "" with Chiuso() at end of stream or after 10 s of silence.
  std::string LeggiRiga() {
    std::string s;
    char c;
    // One byte at a time, so nothing after the newline is consumed and a following LeggiByte
    // starts exactly there.
    while (Leggi(&c, 1) == 1) {
      if (c == '\n') {
        if (!s.empty() && s.back() == '\r') s.pop_back();
        return s;
      }
      s += c;
    }
    chiuso_ = true;
    return s;
  }
  std::string LeggiByte(size_t n) {
    std::string s(n, '\0');
    size_t k = 0;
    // A single read may bring less than asked. If 10 bytes are wanted and the stream ends after 4,
    // the result has 4 and Chiuso() becomes true.
    while (k < n) {
      int r = Leggi(&s[k], n - k);
      if (r <= 0) {
        chiuso_ = true;
        s.resize(k);
        break;
      }
      k += size_t(r);
    }
    return s;
  }
  void Invia(const std::string& s) {
    if (ssl_) SSL_write(ssl_, s.data(), int(s.size()));
    else ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
  }
  // Waits until the client closes or `secondi` pass.
  void AttendiChiusura(int secondi = 10) {
    char c;
    auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(secondi);
    while (std::chrono::steady_clock::now() < fine) {
      // Waits in slices of 100 ms so the deadline is checked again; bytes that arrive meanwhile
      // are read and dropped.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0 && Leggi(&c, 1) <= 0) return;
    }
  }
  bool Chiuso() const { return chiuso_; }
  // The SSL object goes before the descriptor it uses. Resetting the members makes a second call,
  // such as the destructor's, do nothing.
  void Chiudi() {
    if (ssl_) {
      SSL_free(ssl_);
      ssl_ = nullptr;
    }
    if (ctx_) {
      SSL_CTX_free(ctx_);
      ctx_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int Leggi(char* p, size_t n) {
    if (fd_ < 0) return 0;
    if (ssl_) return SSL_read(ssl_, p, int(n));
    return int(::recv(fd_, p, n, 0));
  }
  int fd_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool chiuso_ = false;
};

class ServerFinto {
 public:
  using Copione = std::function<void(Canale&)>;
  explicit ServerFinto(Copione copione, bool ipv6 = false) {
    ascolto_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      // The port is left at 0, so the system picks a free one and getsockname reads it back.
      pronto_ = ::bind(ascolto_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::listen(ascolto_, 4);
      socklen_t l = sizeof a;
      ::getsockname(ascolto_, reinterpret_cast<sockaddr*>(&a), &l);
      porta_ = ntohs(a.sin6_port);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      pronto_ = ::bind(ascolto_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::listen(ascolto_, 4);
      socklen_t l = sizeof a;
      ::getsockname(ascolto_, reinterpret_cast<sockaddr*>(&a), &l);
      porta_ = ntohs(a.sin_port);
    }
    if (!pronto_) return;
    // A client may connect before accept runs, because the listening socket queues it. If none
    // comes within 20 s the thread ends and finito_ stays false.
    filo_ = std::thread([this, copione = std::move(copione)] {
      pollfd p{ascolto_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return;
      int fd = ::accept(ascolto_, nullptr, nullptr);
      if (fd < 0) return;
      Canale c(fd);
      copione(c);
      finito_ = true;
    });
  }
  ~ServerFinto() {
    // Joined before the listening socket is closed, since the thread still polls and accepts on
    // it.
    if (filo_.joinable()) filo_.join();
    ::close(ascolto_);
  }
  uint16_t Porta() const { return porta_; }
  bool Pronto() const { return pronto_; }
  void Attendi() {
    if (filo_.joinable()) filo_.join();
  }
  bool Finito() const { return finito_; }

 private:
  int ascolto_ = -1;
  uint16_t porta_ = 0;
  bool pronto_ = false;
  // Written by the script's thread and read by the test's.
  std::atomic<bool> finito_{false};
  std::thread filo_;
};

// A self-signed certificate for `san` (e.g. "DNS:localhost,IP:127.0.0.1") in cert.pem / key.pem.
inline bool CreaCertificato(const std::string& cartella, const std::string& cn, const std::string& san) {
  // The arguments stand between single quotes in a shell command, so they must not contain one.
  // The folder must already exist.
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + cartella + "/key.pem' -out '" + cartella +
                    "/cert.pem' -days 2 -subj '/CN=" + cn + "' -addext 'subjectAltName=" + san + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace vel::prova
