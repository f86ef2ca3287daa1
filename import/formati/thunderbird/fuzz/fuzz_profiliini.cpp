// The profile list reader on any bytes, written to a private memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "import/formati/thunderbird/OThunderbird.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("profiles.ini", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t scritti = 0;
  while (scritti < size) {
    const ssize_t n = ::write(fd, data + scritti, size - scritti);
    if (n <= 0) break;
    scritti += size_t(n);
  }
  (void)vel::OThunderbird::LeggiProfiliIni("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  return 0;
}
