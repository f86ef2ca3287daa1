/*
 * Runs a small UDP server on its own thread for as long as the object lives. The constructor binds
 * the sockets, learns the port and then starts Servi, which polls, counts and answers until the
 * destructor raises `fine_`. The callback runs on that thread, so anything it shares with the test
 * needs its own synchronisation.
 */
#pragma once
// A DNS server for the tests that answers what knot never sends: each datagram received on
// 127.0.0.1 goes to `risposta`, whose bytes (none: silence) go back, from the same socket or,
// with `altraPorta`, from another one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace vel::prova {

class FixtureUdp {
 public:
  using Risposta = std::function<std::optional<std::string>(const std::string& domanda)>;

  explicit FixtureUdp(Risposta risposta, bool altraPorta = false) : risposta_(std::move(risposta)) {
    fd_ = Apri();
    if (altraPorta) altro_ = Apri();
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
    // Started last, because Servi reads the descriptors at once.
    filo_ = std::thread([this] { Servi(); });
  }
  ~FixtureUdp() {
    fine_ = true;
    // The join comes before the closes, so Servi never polls a closed descriptor.
    filo_.join();
    ::close(fd_);
    if (altro_ >= 0) ::close(altro_);
  }
  uint16_t Porta() const { return porta_; }
  int Ricevute() const { return ricevute_; }

 private:
  static int Apri() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
  }
  void Servi() {
    while (!fine_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms limit lets the loop notice `fine_` without traffic.
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[65536];
      sockaddr_in da{};
      socklen_t n = sizeof da;
      ssize_t r = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&da), &n);
      if (r <= 0) continue;
      // Counted before answering, so a client holding the reply already sees it.
      ++ricevute_;
      if (auto risposta = risposta_(std::string(buf, size_t(r))))
        ::sendto(altro_ >= 0 ? altro_ : fd_, risposta->data(), risposta->size(), 0, reinterpret_cast<sockaddr*>(&da),
                 n);
    }
  }

  Risposta risposta_;
  // -1 in `altro_` means replies leave from `fd_`.
  int fd_ = -1, altro_ = -1;
  uint16_t porta_ = 0;
  std::atomic<bool> fine_{false};
  std::atomic<int> ricevute_{0};
  std::thread filo_;
};

}  // namespace vel::prova
