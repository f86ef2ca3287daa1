#include "protocols/net/OSveglia.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "core/OAnnullamento.h"
#include "protocols/net/ONetException.h"

namespace vel::net {

size_t OSveglia::Attendi(pollfd* fd, size_t n, const OLimite& limite) {
  std::optional<std::stop_callback<std::function<void()>>> cb;
  if (limite.Token.stop_possible()) {
    sveglia_.Svuota();
    cb.emplace(limite.Token, std::function<void()>([this] { sveglia_.Suona(); }));
  }
  std::vector<pollfd> p(fd, fd + n);
  p.push_back({sveglia_.fd(), POLLIN, 0});
  for (;;) {
    if (limite.Token.stop_requested()) throw OperazioneAnnullata();
    int attesa = -1;
    if (limite.Scadenza != Orologio::time_point::max()) {
      auto resto = limite.Scadenza - Orologio::now();
      if (resto <= Orologio::duration::zero()) throw ONetTempoScaduto();
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(resto).count();
      attesa = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }
    for (auto& x : p) x.revents = 0;
    int r = ::poll(p.data(), p.size(), attesa);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw ONetException(OGenereErrore::IO, std::string("poll: ") + std::strerror(errno));
    }
    if (p.back().revents & POLLIN) {
      sveglia_.Svuota();
      continue;  // the loop head tells a cancellation from a stale wake-up
    }
    for (size_t i = 0; i < n; ++i) {
      if (p[i].revents) {
        fd[i].revents = p[i].revents;
        return i;
      }
    }
  }
}

}  // namespace vel::net
