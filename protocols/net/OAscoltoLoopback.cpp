#include "protocols/net/OAscoltoLoopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocols/net/ONetException.h"

namespace vel::net {

namespace {

// A non-blocking listening socket on the loopback address of `famiglia`; -1 with errno set.
int Ascolta(int famiglia, uint16_t porta) {
  int fd = ::socket(famiglia, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int r;
  if (famiglia == AF_INET6) {
    int uno = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &uno, sizeof uno);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(porta);
    r = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(porta);
    r = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (r != 0 || ::listen(fd, SOMAXCONN) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace

OAscoltoLoopback::OAscoltoLoopback(bool ancheIpv6, uint16_t porta) {
  fd4_ = OFd(Ascolta(AF_INET, porta));
  if (!fd4_.Valido())
    throw ONetException(OGenereErrore::IO, std::string("ascolto su 127.0.0.1 non riuscito: ") + std::strerror(errno));
  sockaddr_in a{};
  socklen_t l = sizeof a;
  ::getsockname(fd4_.get(), reinterpret_cast<sockaddr*>(&a), &l);
  porta_ = ntohs(a.sin_port);
  if (ancheIpv6) fd6_ = OFd(Ascolta(AF_INET6, porta_));
}

OAscoltoLoopback::~OAscoltoLoopback() = default;

void OAscoltoLoopback::Accetta(OConnessione& connessione, const OLimite& limite) {
  for (;;) {
    pollfd p[2] = {{fd4_.get(), POLLIN, 0}, {fd6_.get(), POLLIN, 0}};
    size_t i = sveglia_.Attendi(p, fd6_.Valido() ? 2 : 1, limite);
    int fd = ::accept4(p[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      connessione.Adotta(fd);
      return;
    }
    // A client that gave up between the wake-up and the accept is no failure of the listener.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
    throw ONetException(OGenereErrore::IO, std::string("accept: ") + std::strerror(errno));
  }
}

}  // namespace vel::net
