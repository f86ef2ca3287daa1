#pragma once
// One TCP connection, optionally under TLS. Every blocking step waits in poll() together with a
// wake-up descriptor, so the caller's cancellation and the step's deadline end it at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/OFd.h"
#include "protocols/net/OCertificato.h"
#include "protocols/net/OLimite.h"
#include "protocols/net/OSveglia.h"

struct ssl_st;

namespace vel::net {

class OConnessione {
 public:
  OConnessione();
  ~OConnessione();
  OConnessione(const OConnessione&) = delete;
  OConnessione& operator=(const OConnessione&) = delete;

  // Resolves `host` (IPv4 and IPv6; a literal address or "localhost" never asks the resolver) and
  // connects to the first address that answers. ONetException when none does.
  void Connetti(const std::string& host, uint16_t porta, const OLimite& limite);

  // Takes over an already connected stream socket (a socketpair end, an accepted socket).
  void Adotta(int fd);

  // TLS client handshake over the open connection (from the first byte, or as a STARTTLS upgrade):
  // SNI and host-name check against `host`, chain checked against the system trust store, the
  // three policy flags computed and `convalida` asked; without it only a flawless certificate passes.
  // OTlsException on refusal or a failed handshake; the connection is then closed.
  void AvviaTls(const std::string& host, const OConvalida& convalida, const OLimite& limite);

  // Reads what is available, at most `n` bytes, waiting for at least one; 0 when the peer closed.
  // `attesi`: bytes the caller knows are still to come (the rest of a literal); a wait then wakes
  // only once a good share of them is there, not for every segment.
  size_t Leggi(void* dati, size_t n, const OLimite& limite, size_t attesi = 0);
  // Writes all `n` bytes.
  void Scrivi(const void* dati, size_t n, const OLimite& limite);
  // Waits until a read would not block (data, or the peer's close).
  void AttendiLettura(const OLimite& limite);

  // TCP keepalive on the open socket: a peer that vanished without a word is found after about
  // `inattivo` + 3 unanswered probes `intervallo` apart, and the next read then fails.
  void Keepalive(int inattivoSecondi, int intervalloSecondi);

  void Chiudi();
  bool Aperta() const { return fd_.Valido(); }
  bool Tls() const { return ssl_ != nullptr; }
  // The server certificate of the TLS session, and the policy flags it had.
  const std::optional<OCertificato>& CertificatoServer() const { return certificato_; }
  unsigned ErroriCertificato() const { return errori_; }

 private:
  // `attesi` as in Leggi; any other wait for reading wakes at the first byte.
  void Attendi(short eventi, const OLimite& limite, size_t attesi = 0);
  void SogliaLettura(size_t attesi);

  OFd fd_;
  OSveglia sveglia_;
  ::ssl_st* ssl_ = nullptr;
  std::optional<OCertificato> certificato_;
  unsigned errori_ = 0;
  int soglia_ = 1;  // the socket's SO_RCVLOWAT
};

}  // namespace vel::net
