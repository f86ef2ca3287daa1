#pragma once
// The fuzz input as an open data file: the reader takes a path, an anonymous memory file gives one.
// The targets catch only the reader's own error: any other exception out of the reader is a crash.
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "import/formati/pst/OPstEml.h"
#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/OPstFile.h"
#include "import/formati/pst/OPstReader.h"

namespace vel::fuzz {

inline std::unique_ptr<OPstFile> ApriDaByte(const uint8_t* data, size_t size) {
  int fd = ::memfd_create("pst", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t scritti = 0;
  while (scritti < size) {
    ssize_t n = ::write(fd, data + scritti, size - scritti);
    if (n <= 0) break;
    scritti += size_t(n);
  }
  std::unique_ptr<OPstFile> f;
  try {
    f = std::make_unique<OPstFile>("/proc/self/fd/" + std::to_string(fd));
  } catch (const OPstException&) {
  }
  ::close(fd);
  return f;
}

// Every folder and every message read and turned into an Internet message, as the import does; a
// message the reader refuses is passed over, other errors leave.
inline void Percorri(OPstReader& r) {
  auto radice = r.Cartelle();
  (void)r.CartellaUtente(*radice);
  for (const auto* c : radice->Tutte()) {
    for (uint32_t nid : r.Messaggi(*c)) {
      try {
        auto m = r.Messaggio(nid);
        if (!m) continue;
        if (OPstEml::EPosta(*m)) (void)OPstEml::Eml(*m);
        else (void)OPstEml::Contatto(r, *m);
      } catch (const OPstException&) {
      }
    }
  }
}

}  // namespace vel::fuzz
