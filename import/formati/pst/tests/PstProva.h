#pragma once
// Shared pieces of the reader's tests: files written in a temporary folder and a few generated ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/tests/TestUtil.h"
#include "import/formati/pst/tests/PstGeneratore.h"

namespace vel::prova {

// Writes `dati` to the file `nome` of `cartella`; its path.
inline std::filesystem::path ScriviIn(const test::CartellaTemporanea& cartella, const std::string& nome,
                                      const std::string& dati) {
  auto p = cartella / nome;
  std::ofstream(p, std::ios::binary) << dati;
  return p;
}

// Whether a folder's file system keeps holes (a 64 MB hole taking no blocks), for sparse files.
inline bool TieneBuchi(const std::filesystem::path& dir) {
  const std::string p = (dir / "sonda").string();
  const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  if (fd < 0) return false;
  const bool ok = ::pwrite(fd, "x", 1, 64 << 20) == 1;
  struct stat st {};
  const bool vuoto = ok && ::fstat(fd, &st) == 0 && st.st_blocks * 512 < (1 << 20);
  ::close(fd);
  ::unlink(p.c_str());
  return vuoto;
}

// A message with the usual properties of received mail.
inline PstMessaggioGen Posta(const std::string& oggetto, const std::string& mittente, const std::string& corpo) {
  PstMessaggioGen m;
  m.Props[0x001A] = Testo("IPM.Note");
  m.Props[0x0037] = Testo(oggetto);
  m.Props[0x0C1A] = Testo(mittente);
  m.Props[0x5D01] = Testo(mittente + "@example.org");
  m.Props[0x0C1F] = Testo(mittente + "@example.org");
  m.Props[0x0C1E] = Testo("SMTP");
  m.Props[0x0042] = Testo(mittente);
  m.Props[0x0065] = Testo(mittente + "@example.org");
  m.Props[0x0064] = Testo("SMTP");
  m.Props[0x1000] = Testo(corpo);
  m.Props[0x0E06] = Tempo(1700000000);
  m.Props[0x0039] = Tempo(1700000000);
  m.Props[0x0E07] = I32(1);
  PstProps d;
  d[0x0C15] = I32(1);
  d[0x3001] = Testo("Destinatario");
  d[0x3002] = Testo("SMTP");
  d[0x3003] = Testo("dest@example.org");
  d[0x39FE] = Testo("dest@example.org");
  m.Destinatari.push_back(d);
  return m;
}

}  // namespace vel::prova
