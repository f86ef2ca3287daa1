#pragma once
// The connection of a chat client, shared by one reader and any number of writers: TLS state is
// never touched by two threads at once. The reader waits in short slices without holding the
// connection, and steps aside while a writer is waiting.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "protocols/net/OCertificato.h"
#include "protocols/net/OLimite.h"

namespace vel {

namespace net {
class OConnessione;
}

class OFlussoChat {
 public:
  OFlussoChat();
  ~OFlussoChat();
  OFlussoChat(const OFlussoChat&) = delete;
  OFlussoChat& operator=(const OFlussoChat&) = delete;

  // TCP to host and port, with keepalive; the previous connection, if any, is closed.
  void Connetti(const std::string& host, int porta, const net::OLimite& limite);
  // TLS over the open connection (from the first byte, or an upgrade).
  void AvviaTls(const std::string& host, const net::OConvalida& convalida, const net::OLimite& limite);
  // At most `n` bytes, at least one; 0 when the peer closed. "non connesso" without a connection.
  size_t Leggi(char* dati, size_t n, const net::OLimite& limite);
  void Scrivi(std::string_view byte, const net::OLimite& limite);
  void Chiudi();
  bool Tls() const { return tls_.load(); }

 private:
  std::unique_ptr<net::OConnessione> conn_;
  std::mutex io_;
  std::atomic<int> scrittori_{0};
  std::mutex ordine_;  // writers in turn, each write whole
  std::atomic<bool> tls_{false};
};

}  // namespace vel
