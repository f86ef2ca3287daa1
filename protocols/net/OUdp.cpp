#include "protocols/net/OUdp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocols/net/ONetException.h"

namespace vel::net {

namespace {

[[noreturn]] void Errore(const char* cosa, int e) {
  throw ONetException(OGenereErrore::IO, std::string(cosa) + ": " + std::strerror(e));
}

}  // namespace

OUdp::OUdp(const std::string& ip, uint16_t porta) {
  std::string h = ip;
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  sockaddr_storage sa{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&sa);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa);
  if (inet_pton(AF_INET, h.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(porta);
    len = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, h.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(porta);
    len = sizeof(sockaddr_in6);
  } else {
    throw ONetException(OGenereErrore::Permanente, "indirizzo non valido: " + ip);
  }
  // A free port on this host can be handed back as our own local port: the socket would then read
  // its own queries as the peer's answers. Take another port when that happens.
  for (int prova = 0;; ++prova) {
    fd_ = OFd(::socket(sa.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd_.Valido()) Errore("socket UDP", errno);
    if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&sa), len) != 0) Errore("socket UDP", errno);
    sockaddr_storage locale{};
    socklen_t lunghezza = sizeof locale;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&locale), &lunghezza) != 0) Errore("socket UDP", errno);
    if (prova == 8 || lunghezza != len || std::memcmp(&locale, &sa, len) != 0) return;
  }
}

OUdp::~OUdp() = default;

void OUdp::Invia(std::string_view datagramma, const OLimite& limite) {
  for (;;) {
    if (::send(fd_.get(), datagramma.data(), datagramma.size(), MSG_NOSIGNAL) >= 0) return;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) Errore("invio UDP", errno);
    sveglia_.Attendi(fd_.get(), POLLOUT, limite);
  }
}

std::string OUdp::Ricevi(const OLimite& limite) {
  std::string buf(65535, '\0');
  for (;;) {
    ssize_t r = ::recv(fd_.get(), buf.data(), buf.size(), 0);
    if (r >= 0) {
      buf.resize(static_cast<size_t>(r));
      return buf;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) Errore("ricezione UDP", errno);
    sveglia_.Attendi(fd_.get(), POLLIN, limite);
  }
}

}  // namespace vel::net
