#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "core/OAnnullamento.h"
#include "protocols/net/OAscoltoLoopback.h"
#include "protocols/net/ONetException.h"
#include "protocols/net/OUdp.h"

using namespace vel;
using namespace vel::net;
using namespace std::chrono_literals;

namespace {

// A UDP socket on 127.0.0.1 with a port the system chose.
struct SocketUdp {
  SocketUdp() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t l = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    porta = ntohs(a.sin_port);
  }
  ~SocketUdp() { ::close(fd); }
  // Answers the first datagram it gets with `risposta`, from this socket or from `altro`.
  void Rispondi(const std::string& risposta, const SocketUdp* altro = nullptr) {
    char buf[512];
    sockaddr_in da{};
    socklen_t l = sizeof da;
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&da), &l) > 0)
      ::sendto(altro ? altro->fd : fd, risposta.data(), risposta.size(), 0, reinterpret_cast<sockaddr*>(&da), l);
  }
  int fd;
  uint16_t porta;
};

std::string LeggiTutto(OConnessione& c) {
  std::string s;
  char buf[64];
  while (size_t n = c.Leggi(buf, sizeof buf, OLimite::Tra(5s))) s.append(buf, n);
  return s;
}

}  // namespace

TEST(AscoltoLoopback, AccettaDaIpv4EIpv6SullaStessaPorta) {
  OAscoltoLoopback ascolto(true);
  ASSERT_NE(ascolto.Porta(), 0);
  ASSERT_TRUE(ascolto.Ipv6());
  for (const char* host : {"127.0.0.1", "::1"}) {
    auto cliente = std::async(std::launch::async, [&] {
      OConnessione c;
      c.Connetti(host, ascolto.Porta(), OLimite::Tra(5s));
      c.Scrivi("GET /?code=1 HTTP/1.1\r\n", 23, OLimite::Tra(5s));
      return LeggiTutto(c);
    });
    OConnessione accettata;
    ascolto.Accetta(accettata, OLimite::Tra(5s));
    char buf[64] = {};
    EXPECT_GT(accettata.Leggi(buf, sizeof buf, OLimite::Tra(5s)), 0u);
    EXPECT_EQ(std::string(buf).substr(0, 14), "GET /?code=1 H") << host;
    accettata.Scrivi("ok", 2, OLimite::Tra(5s));
    accettata.Chiudi();
    EXPECT_EQ(cliente.get(), "ok") << host;
  }

  OAscoltoLoopback soloIpv4(false);
  EXPECT_FALSE(soloIpv4.Ipv6());
  OConnessione c;
  EXPECT_THROW(c.Connetti("::1", soloIpv4.Porta(), OLimite::Tra(5s)), ONetException);
  // A port already taken fails the IPv4 listener, and that failure reaches the caller.
  EXPECT_THROW(OAscoltoLoopback(false, ascolto.Porta()), ONetException);
}

TEST(AscoltoLoopback, AttesaConTempoLimiteEAnnullamento) {
  OAscoltoLoopback ascolto(true);
  OConnessione c;
  EXPECT_THROW(ascolto.Accetta(c, OLimite::Tra(200ms)), ONetTempoScaduto);
  std::stop_source stop;
  auto attesa = std::async(std::launch::async, [&] { ascolto.Accetta(c, OLimite::Tra(60s, stop.get_token())); });
  std::this_thread::sleep_for(100ms);
  stop.request_stop();
  EXPECT_THROW(attesa.get(), OperazioneAnnullata);
}

TEST(Udp, UnDatagrammaSoloDalPari) {
  struct Caso {
    const char* nome;
    bool rispondeDaAltraPorta;
    bool chiuso;
  };
  for (const auto& c :
       {Caso{"the peer answers", false, false}, Caso{"another port answers: never delivered", true, false},
        Caso{"nothing listens: the port is unreachable", false, true}}) {
    SocketUdp pari, altro;
    uint16_t porta = pari.porta;
    if (c.chiuso) ::close(std::exchange(pari.fd, ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)));
    OUdp udp("127.0.0.1", porta);
    std::thread server;
    if (!c.chiuso) server = std::thread([&] { pari.Rispondi("risposta", c.rispondeDaAltraPorta ? &altro : nullptr); });
    udp.Invia("domanda", OLimite::Tra(5s));
    try {
      EXPECT_EQ(udp.Ricevi(OLimite::Tra(c.rispondeDaAltraPorta ? 500ms : 5s)), "risposta") << c.nome;
      EXPECT_FALSE(c.rispondeDaAltraPorta || c.chiuso) << c.nome;
    } catch (const ONetTempoScaduto&) {
      EXPECT_TRUE(c.rispondeDaAltraPorta) << c.nome;
    } catch (const ONetException& e) {
      EXPECT_TRUE(c.chiuso) << c.nome << ": " << e.what();
    }
    if (server.joinable()) server.join();
  }
  EXPECT_THROW(OUdp("dns.example", 53), ONetException);

  SocketUdp muto;
  OUdp udp("127.0.0.1", muto.porta);
  std::stop_source stop;
  auto attesa = std::async(std::launch::async, [&] { return udp.Ricevi(OLimite::Tra(60s, stop.get_token())); });
  std::this_thread::sleep_for(100ms);
  stop.request_stop();
  EXPECT_THROW(attesa.get(), OperazioneAnnullata);
}

TEST(Udp, Ipv6) {
  int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t l = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  OUdp udp("[::1]", ntohs(a.sin6_port));
  udp.Invia("eco", OLimite::Tra(5s));
  char buf[16];
  sockaddr_in6 da{};
  l = sizeof da;
  ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&da), &l);
  ASSERT_EQ(n, 3);
  ::sendto(fd, buf, size_t(n), 0, reinterpret_cast<sockaddr*>(&da), l);
  EXPECT_EQ(udp.Ricevi(OLimite::Tra(5s)), "eco");
  ::close(fd);
}
