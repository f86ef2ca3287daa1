#pragma once
// The one wait of the socket layer: poll() on the caller's descriptors together with a wake-up
// descriptor that the caller's cancellation signals, until an event, the deadline or the cancel.
#include <poll.h>

#include <cstddef>

#include "core/OSvegliaFd.h"
#include "protocols/net/OLimite.h"

namespace vel::net {

class OSveglia {
 public:
  OSveglia() = default;
  OSveglia(const OSveglia&) = delete;
  OSveglia& operator=(const OSveglia&) = delete;

  // Waits until one of the `n` descriptors reports an event and returns the index of the first
  // that did (its revents set). OperazioneAnnullata when the token fires, ONetTempoScaduto when
  // the deadline passes, ONetException when poll fails.
  size_t Attendi(pollfd* fd, size_t n, const OLimite& limite);
  void Attendi(int fd, short eventi, const OLimite& limite) {
    pollfd p{fd, eventi, 0};
    Attendi(&p, 1, limite);
  }

 private:
  OSvegliaFd sveglia_;
};

}  // namespace vel::net
