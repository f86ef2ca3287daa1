#include "protocols/net/OConnessione.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/OAnnullamento.h"
#include "core/OHex.h"
#include "core/OTesto.h"
#include "core/VelFili.h"
#include "protocols/net/OGiudizioTls.h"
#include "protocols/net/ONetException.h"

namespace vel::net {

namespace {

std::string ErroreSistema(int e) { return std::strerror(e); }

std::string ErroreOpenSsl() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "errore TLS";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

struct Indirizzo {
  sockaddr_storage sa{};
  socklen_t len = 0;
};

bool Numerico(const std::string& host, uint16_t porta, std::vector<Indirizzo>& out) {
  Indirizzo a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.sa);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(porta);
    a.len = sizeof(sockaddr_in);
    out.push_back(a);
    return true;
  }
  std::string h = host;
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.sa);
  if (inet_pton(AF_INET6, h.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(porta);
    a.len = sizeof(sockaddr_in6);
    out.push_back(a);
    return true;
  }
  return false;
}

// getaddrinfo cannot be interrupted, so it runs on a thread of its own; a cancelled or expired
// wait leaves that thread to finish alone.
std::vector<Indirizzo> Risolvi(const std::string& host, uint16_t porta, const OLimite& limite) {
  std::vector<Indirizzo> out;
  if (Numerico(host, porta, out)) return out;
  if (testo::UgualeIgnoraCase(host, "localhost")) {
    Numerico("127.0.0.1", porta, out);
    Numerico("::1", porta, out);
    return out;
  }
  struct Risolto {
    int esito = 0;
    std::vector<Indirizzo> indirizzi;
  };
  auto task = VelFili::Abbandonabile([host, porta] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* res = nullptr;
    std::string servizio = std::to_string(porta);
    Risolto r;
    r.esito = getaddrinfo(host.c_str(), servizio.c_str(), &hints, &res);
    if (r.esito == 0) {
      for (auto* p = res; p; p = p->ai_next) {
        if (p->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Indirizzo a;
        std::memcpy(&a.sa, p->ai_addr, p->ai_addrlen);
        a.len = p->ai_addrlen;
        r.indirizzi.push_back(a);
      }
      freeaddrinfo(res);
    }
    return r;
  });
  if (!task.Attendi(limite.Token, limite.Scadenza)) {
    if (limite.Token.stop_requested()) throw OperazioneAnnullata();
    throw ONetTempoScaduto();
  }
  Risolto r = task.Prendi();
  if (r.esito != 0)
    throw ONetException(OGenereErrore::IO, "nome non risolto: " + host + " (" + gai_strerror(r.esito) + ")");
  if (r.indirizzi.empty()) throw ONetException(OGenereErrore::IO, "nome non risolto: " + host);
  return std::move(r.indirizzi);
}

// One client context for the whole process: system trust store, TLS 1.2 or later, no client
// certificate. The verdict on the server certificate is taken after the handshake.
SSL_CTX* Contesto() {
  static SSL_CTX* ctx = [] {
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    if (!c) return c;
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(c);
    SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_options(c, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return c;
  }();
  return ctx;
}

std::string Impronta(const std::vector<uint8_t>& der, const EVP_MD* md) {
  unsigned char h[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(der.data(), der.size(), h, &n, md, nullptr);
  return OHex::Testo(h, n, true);
}

}  // namespace

std::string OCertificato::ImprontaSha1() const { return Impronta(Der, EVP_sha1()); }
std::string OCertificato::ImprontaSha256() const { return Impronta(Der, EVP_sha256()); }

OCertificato OCertificato::DaPem(const std::string& pem) {
  OCertificato c;
  BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  BIO_free(b);
  if (x) {
    c = CertificatoDaX509(x);
    X509_free(x);
  }
  ERR_clear_error();
  return c;
}

// OpenSSL writes to the socket without MSG_NOSIGNAL: the process ignores SIGPIPE (main sets it
// once), so a peer that hung up gives a write error.
OConnessione::OConnessione() = default;

OConnessione::~OConnessione() { Chiudi(); }

void OConnessione::Chiudi() {
  if (ssl_) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  fd_.Chiudi();
  soglia_ = 1;
}

void OConnessione::Attendi(short eventi, const OLimite& limite, size_t attesi) {
  if (!fd_.Valido()) throw ONetException(OGenereErrore::Chiusa, "connessione chiusa");
  if (eventi & POLLIN) {
    SogliaLettura(attesi);
    if (soglia_ > 1) {
      // A slow peer must still restart the caller's inactivity timer at each chunk: the wait for a
      // share lasts briefly, then any byte will do.
      OLimite breve = limite;
      breve.Scadenza = std::min(limite.Scadenza, Orologio::now() + std::chrono::milliseconds(50));
      try {
        sveglia_.Attendi(fd_.get(), eventi, breve);
        return;
      } catch (const ONetTempoScaduto&) {
        if (limite.Scaduto()) throw;
      }
      SogliaLettura(0);
    }
  }
  sveglia_.Attendi(fd_.get(), eventi, limite);
}

void OConnessione::Connetti(const std::string& host, uint16_t porta, const OLimite& limite) {
  Chiudi();
  certificato_.reset();
  errori_ = 0;
  auto indirizzi = Risolvi(host, porta, limite);
  std::string ultimo = "nessun indirizzo";
  for (const auto& a : indirizzi) {
    int fd = ::socket(a.sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      ultimo = ErroreSistema(errno);
      continue;
    }
    int uno = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    fd_ = OFd(fd);
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.sa), a.len);
    if (r < 0 && errno != EINPROGRESS) {
      ultimo = ErroreSistema(errno);
      Chiudi();
      continue;
    }
    if (r < 0) {
      Attendi(POLLOUT, limite);  // cancellation and time-out pass straight on
      int err = 0;
      socklen_t l = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l);
      if (err != 0) {
        ultimo = ErroreSistema(err);
        Chiudi();
        continue;
      }
    }
    return;
  }
  throw ONetException(OGenereErrore::IO,
                      "connessione a " + host + ":" + std::to_string(porta) + " non riuscita: " + ultimo);
}

void OConnessione::Keepalive(int inattivoSecondi, int intervalloSecondi) {
  if (!fd_.Valido()) return;
  int uno = 1, prove = 3;
  ::setsockopt(fd_.get(), SOL_SOCKET, SO_KEEPALIVE, &uno, sizeof uno);
  ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_KEEPIDLE, &inattivoSecondi, sizeof inattivoSecondi);
  ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_KEEPINTVL, &intervalloSecondi, sizeof intervalloSecondi);
  ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_KEEPCNT, &prove, sizeof prove);
}

void OConnessione::Adotta(int fd) {
  Chiudi();
  certificato_.reset();
  errori_ = 0;
  int f = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, f | O_NONBLOCK);
  fd_ = OFd(fd);
}

void OConnessione::AvviaTls(const std::string& host, const OConvalida& convalida, const OLimite& limite) {
  if (!fd_.Valido()) throw ONetException(OGenereErrore::Chiusa, "connessione chiusa");
  if (ssl_) throw OTlsException("TLS gia' attivo");
  SSL_CTX* ctx = Contesto();
  if (!ctx) throw OTlsException("contesto TLS non disponibile: " + ErroreOpenSsl());
  ssl_ = SSL_new(ctx);
  if (!ssl_) throw OTlsException("TLS non disponibile: " + ErroreOpenSsl());
  SSL_set_fd(ssl_, fd_.get());
  std::string nome = host;
  if (nome.size() > 2 && nome.front() == '[' && nome.back() == ']') nome = nome.substr(1, nome.size() - 2);
  in6_addr tmp;
  bool ip = inet_pton(AF_INET, nome.c_str(), &tmp) == 1 || inet_pton(AF_INET6, nome.c_str(), &tmp) == 1;
  if (!ip) SSL_set_tlsext_host_name(ssl_, nome.c_str());  // SNI carries names only
  try {
    for (;;) {
      ERR_clear_error();
      int r = SSL_connect(ssl_);
      if (r == 1) break;
      int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_WANT_READ) {
        Attendi(POLLIN, limite);
      } else if (e == SSL_ERROR_WANT_WRITE) {
        Attendi(POLLOUT, limite);
      } else if (e == SSL_ERROR_SYSCALL && errno != 0) {
        throw ONetException(OGenereErrore::IO, "handshake TLS: " + ErroreSistema(errno));
      } else if (e == SSL_ERROR_SYSCALL || e == SSL_ERROR_ZERO_RETURN) {
        throw ONetException(OGenereErrore::Chiusa, "connessione chiusa dall'altra parte durante l'handshake TLS");
      } else {
        const int motivo = ERR_GET_REASON(ERR_peek_error());
        if (motivo == SSL_R_WRONG_VERSION_NUMBER || motivo == SSL_R_PACKET_LENGTH_TOO_LONG)
          throw OTlsAssente("la porta non parla TLS: " + ErroreOpenSsl());
        throw OTlsException("handshake TLS non riuscito: " + ErroreOpenSsl());
      }
    }
  } catch (...) {
    Chiudi();
    throw;
  }

  X509* x = SSL_get1_peer_certificate(ssl_);
  auto giudizio = OGiudizioTls::Giudica(x, SSL_get_peer_cert_chain(ssl_), SSL_get_verify_result(ssl_) == X509_V_OK,
                                        host, convalida);
  if (x) X509_free(x);
  certificato_ = std::move(giudizio.Certificato);
  errori_ = giudizio.Errori;
  if (!giudizio.Accettato) {
    Chiudi();
    throw OTlsException("certificato del server rifiutato", errori_);
  }
}

// Every wake-up for a few kilobytes costs a round of scheduling here and, through the window
// updates it sends, on the server too: while the rest of a literal is on its way, poll() wakes only
// once part of it is queued. The threshold never exceeds what must still arrive, so it cannot wait
// for bytes the peer will not send: a record is never shorter than its plaintext (no compression),
// and the socket may lack at most the record OpenSSL has started to read (without read-ahead it
// takes no more from the socket).
void OConnessione::SogliaLettura(size_t attesi) {
  constexpr size_t massimo = 256 * 1024;
  constexpr size_t recordTls = 16384;  // plaintext of the largest record
  if (ssl_) attesi = attesi > recordTls ? attesi - recordTls : 0;
  int s = static_cast<int>(std::clamp<size_t>(attesi, 1, massimo));
  if (s == soglia_) return;
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVLOWAT, &s, sizeof s) == 0) soglia_ = s;
}

size_t OConnessione::Leggi(void* dati, size_t n, const OLimite& limite, size_t attesi) {
  if (!fd_.Valido()) throw ONetException(OGenereErrore::Chiusa, "connessione chiusa");
  if (n == 0) return 0;
  if (!ssl_) {
    for (;;) {
      ssize_t r = ::recv(fd_.get(), dati, n, 0);
      if (r >= 0) return static_cast<size_t>(r);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        throw ONetException(OGenereErrore::IO, "lettura: " + ErroreSistema(errno));
      Attendi(POLLIN, limite, attesi);
    }
  }
  for (;;) {
    if (limite.Token.stop_requested()) throw OperazioneAnnullata();
    size_t letti = 0;
    ERR_clear_error();
    if (SSL_read_ex(ssl_, dati, n, &letti) == 1) return letti;
    int e = SSL_get_error(ssl_, 0);
    if (e == SSL_ERROR_WANT_READ) {
      Attendi(POLLIN, limite, attesi);
    } else if (e == SSL_ERROR_WANT_WRITE) {
      Attendi(POLLOUT, limite);
    } else if (e == SSL_ERROR_ZERO_RETURN) {
      return 0;
    } else if (e == SSL_ERROR_SYSCALL) {
      if (errno == 0) return 0;
      throw ONetException(OGenereErrore::IO, "lettura: " + ErroreSistema(errno));
    } else {
      throw ONetException(OGenereErrore::IO, "lettura TLS: " + ErroreOpenSsl());
    }
  }
}

void OConnessione::Scrivi(const void* dati, size_t n, const OLimite& limite) {
  if (!fd_.Valido()) throw ONetException(OGenereErrore::Chiusa, "connessione chiusa");
  auto* p = static_cast<const char*>(dati);
  while (n > 0) {
    if (limite.Token.stop_requested()) throw OperazioneAnnullata();
    if (!ssl_) {
      ssize_t r = ::send(fd_.get(), p, n, MSG_NOSIGNAL);
      if (r >= 0) {
        p += r;
        n -= static_cast<size_t>(r);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        throw ONetException(OGenereErrore::IO, "scrittura: " + ErroreSistema(errno));
      Attendi(POLLOUT, limite);
      continue;
    }
    size_t scritti = 0;
    ERR_clear_error();
    if (SSL_write_ex(ssl_, p, n, &scritti) == 1) {
      p += scritti;
      n -= scritti;
      continue;
    }
    int e = SSL_get_error(ssl_, 0);
    if (e == SSL_ERROR_WANT_WRITE) {
      Attendi(POLLOUT, limite);
    } else if (e == SSL_ERROR_WANT_READ) {
      Attendi(POLLIN, limite);
    } else if (e == SSL_ERROR_SYSCALL && errno != 0) {
      throw ONetException(OGenereErrore::IO, "scrittura: " + ErroreSistema(errno));
    } else {
      throw ONetException(OGenereErrore::IO, "scrittura TLS: " + ErroreOpenSsl());
    }
  }
}

void OConnessione::AttendiLettura(const OLimite& limite) {
  if (!fd_.Valido()) throw ONetException(OGenereErrore::Chiusa, "connessione chiusa");
  if (!ssl_) {
    Attendi(POLLIN, limite);
    return;
  }
  // A readable socket may carry only TLS housekeeping (session tickets): peek for real data.
  for (;;) {
    if (SSL_pending(ssl_) > 0) return;
    char c;
    size_t letti = 0;
    ERR_clear_error();
    if (SSL_peek_ex(ssl_, &c, 1, &letti) == 1) return;
    int e = SSL_get_error(ssl_, 0);
    if (e == SSL_ERROR_WANT_READ) {
      Attendi(POLLIN, limite);
    } else if (e == SSL_ERROR_WANT_WRITE) {
      Attendi(POLLOUT, limite);
    } else {
      ERR_clear_error();
      return;  // close or error: the next read reports it
    }
  }
}

}  // namespace vel::net
