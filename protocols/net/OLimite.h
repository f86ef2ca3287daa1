#pragma once
// What bounds one blocking network step: the caller's cancellation and an absolute deadline.
#include <chrono>
#include <stop_token>

namespace vel::net {

using Orologio = std::chrono::steady_clock;

struct OLimite {
  std::stop_token Token;                                        // the caller's cancellation (may be empty)
  Orologio::time_point Scadenza = Orologio::time_point::max();  // max() = no deadline

  // A limit that expires `durata` from now, also cancelled by `token`.
  static OLimite Tra(Orologio::duration durata, std::stop_token token = {}) {
    OLimite l;
    l.Token = std::move(token);
    l.Rinnova(durata);
    return l;
  }
  // Moves the deadline to `durata` from now (an inactivity timer restarts this way).
  void Rinnova(Orologio::duration durata) {
    auto ora = Orologio::now();
    Scadenza = durata >= Orologio::time_point::max() - ora ? Orologio::time_point::max() : ora + durata;
  }
  bool Scaduto() const { return Orologio::now() >= Scadenza; }
};

}  // namespace vel::net
