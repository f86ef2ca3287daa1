#include "core/OFd.h"

#include <unistd.h>

namespace vel {

OFd& OFd::operator=(OFd&& o) noexcept {
  if (this != &o) {
    Chiudi();
    fd_ = o.Rilascia();
  }
  return *this;
}

void OFd::Chiudi() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vel
