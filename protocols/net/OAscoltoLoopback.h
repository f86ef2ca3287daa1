#pragma once
// A TCP listener reachable only from this machine (127.0.0.1, and ::1 on request), for a browser
// that returns to the program (the OAuth redirect). It never binds any other address.
#include <cstdint>

#include "core/OFd.h"
#include "protocols/net/OConnessione.h"
#include "protocols/net/OLimite.h"
#include "protocols/net/OSveglia.h"

namespace vel::net {

class OAscoltoLoopback {
 public:
  // Listens on 127.0.0.1 with the system's largest backlog, on `porta` or (0) a free port the
  // system chooses; ONetException when that fails. With `ancheIpv6` also on ::1 with the same
  // port when the system allows it; a failure there is ignored and IPv4 alone goes on.
  explicit OAscoltoLoopback(bool ancheIpv6, uint16_t porta = 0);
  ~OAscoltoLoopback();  // stops listening
  OAscoltoLoopback(const OAscoltoLoopback&) = delete;
  OAscoltoLoopback& operator=(const OAscoltoLoopback&) = delete;

  uint16_t Porta() const { return porta_; }
  bool Ipv6() const { return fd6_.Valido(); }

  // Waits for the next connection on either address and hands it to `connessione` (which closes
  // what it had). OperazioneAnnullata, ONetTempoScaduto, ONetException as every wait.
  void Accetta(OConnessione& connessione, const OLimite& limite);

 private:
  OFd fd4_;
  OFd fd6_;
  uint16_t porta_ = 0;
  OSveglia sveglia_;
};

}  // namespace vel::net
