#pragma once
// A UDP socket tied to one peer (the DNS resolver asks one server at a time): the kernel delivers
// only datagrams from that address and port, and reports an unreachable port as an error.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/OFd.h"
#include "protocols/net/OLimite.h"
#include "protocols/net/OSveglia.h"

namespace vel::net {

class OUdp {
 public:
  // `ip` is a numeric IPv4 or IPv6 address (brackets allowed); the socket has its family.
  // ONetException when it is not an address or the socket cannot be made.
  OUdp(const std::string& ip, uint16_t porta);
  ~OUdp();
  OUdp(const OUdp&) = delete;
  OUdp& operator=(const OUdp&) = delete;

  // Sends one datagram. ONetException on a socket error.
  void Invia(std::string_view datagramma, const OLimite& limite);
  // Waits for one datagram from the peer (up to 65535 bytes). ONetException on a socket error,
  // an ICMP "port unreachable" included; ONetTempoScaduto, OperazioneAnnullata as every wait.
  std::string Ricevi(const OLimite& limite);

 private:
  OFd fd_;
  OSveglia sveglia_;
};

}  // namespace vel::net
