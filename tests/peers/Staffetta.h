#pragma once
// A loopback relay in front of a real server that cuts every connection once the server has
// sent more than a given number of bytes on it (a link that drops mid-download, every time), or
// once the client sends a given text (a server that fails on that command). `MassimoTagli` bounds
// the cuts (a link that drops once); `Visti` counts the times the client sends `conta`.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vel::prova {

class Staffetta {
 public:
  // `taglioSu`: when not empty, a connection is also cut as soon as the client sends it.
  Staffetta(uint16_t destinazione, size_t limite, std::string taglioSu = {}, int massimoTagli = INT_MAX,
            std::string conta = {})
      : destinazione_(destinazione),
        limite_(limite),
        taglioSu_(std::move(taglioSu)),
        conta_(std::move(conta)),
        massimo_(massimoTagli) {
    ascolto_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(ascolto_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(ascolto_, 16);
    socklen_t n = sizeof a;
    ::getsockname(ascolto_, reinterpret_cast<sockaddr*>(&a), &n);
    Porta = ntohs(a.sin_port);
    accetta_ = std::thread([this] { Accetta(); });
  }
  ~Staffetta() {
    fine_ = true;
    ::shutdown(ascolto_, SHUT_RDWR);
    accetta_.join();
    std::lock_guard g(m_);
    for (auto& t : fili_) t.join();
    ::close(ascolto_);
  }
  uint16_t Porta = 0;
  std::atomic<int> Tagli{0};
  std::atomic<int> Visti{0};

 private:
  void Accetta() {
    for (;;) {
      pollfd p{ascolto_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) {
        if (fine_) return;
        continue;
      }
      int c = ::accept(ascolto_, nullptr, nullptr);
      if (c < 0) return;
      std::lock_guard g(m_);
      fili_.emplace_back([this, c] { Inoltra(c); });
    }
  }
  void Inoltra(int cliente) {
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(destinazione_);
    size_t passati = 0;
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      char buf[16384];
      while (!fine_) {
        pollfd p[2] = {{cliente, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0) continue;
        if (p[0].revents) {
          ssize_t n = ::read(cliente, buf, sizeof buf);
          if (n <= 0) break;
          std::string_view letto(buf, size_t(n));
          // Commands sent ahead of their answers may come in one read: each one counts.
          for (size_t k = conta_.empty() ? letto.npos : letto.find(conta_); k != letto.npos;
               k = letto.find(conta_, k + conta_.size()))
            ++Visti;
          if (!taglioSu_.empty() && letto.find(taglioSu_) != std::string_view::npos && Taglia()) break;
          if (::write(server, buf, size_t(n)) != n) break;
        }
        if (p[1].revents) {
          ssize_t n = ::read(server, buf, sizeof buf);
          if (n <= 0) break;
          passati += size_t(n);
          if (passati > limite_ && Taglia()) break;
          if (::write(cliente, buf, size_t(n)) != n) break;
        }
      }
    }
    ::close(server);
    ::shutdown(cliente, SHUT_RDWR);
    ::close(cliente);
  }

  // Counts a cut while fewer than the bound were made.
  bool Taglia() {
    int t = Tagli.load();
    while (t < massimo_)
      if (Tagli.compare_exchange_weak(t, t + 1)) return true;
    return false;
  }

  uint16_t destinazione_;
  size_t limite_;
  std::string taglioSu_;
  std::string conta_;
  int massimo_;
  int ascolto_ = -1;
  std::atomic<bool> fine_{false};
  std::thread accetta_;
  std::mutex m_;
  std::vector<std::thread> fili_;
};

}  // namespace vel::prova
