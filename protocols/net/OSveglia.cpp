#include "protocols/net/OSveglia.h"

#include <sys/eventfd.h>
#include <unistd.h>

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

OSveglia::OSveglia() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

OSveglia::~OSveglia() {
  if (fd_ >= 0) ::close(fd_);
}

size_t OSveglia::Attendi(pollfd* fd, size_t n, const OLimite& limite) {
  auto svuota = [this] {
    uint64_t v;
    while (::read(fd_, &v, sizeof v) > 0) {
    }
  };
  std::optional<std::stop_callback<std::function<void()>>> cb;
  if (limite.Token.stop_possible()) {
    svuota();
    cb.emplace(limite.Token, std::function<void()>([fd = fd_] {
                 uint64_t uno = 1;
                 [[maybe_unused]] auto r = ::write(fd, &uno, sizeof uno);
               }));
  }
  std::vector<pollfd> p(fd, fd + n);
  p.push_back({fd_, POLLIN, 0});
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
      svuota();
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
