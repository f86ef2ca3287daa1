#include "core/OSvegliaFd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace vel {

OSvegliaFd::OSvegliaFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_.Valido()) throw std::system_error(errno, std::generic_category(), "eventfd non disponibile");
}

void OSvegliaFd::Suona() {
  uint64_t uno = 1;
  [[maybe_unused]] auto r = ::write(fd_.get(), &uno, sizeof uno);
}

void OSvegliaFd::Svuota() {
  uint64_t v;
  [[maybe_unused]] auto r = ::read(fd_.get(), &v, sizeof v);
}

}  // namespace vel
