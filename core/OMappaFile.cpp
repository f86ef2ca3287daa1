/*
 * Holds one read-only mmap of the start of a file and passes hints about its pages to the system.
 * Apri replaces the mapping, Chiudi drops it, and Prepara and Rilascia load or give back ranges of
 * it during a walk.
 */
#include "core/OMappaFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/OFd.h"

namespace vel {

OMappaFile::~OMappaFile() { Chiudi(); }

// Harmless with nothing mapped, so Apri and the destructor can both call it.
void OMappaFile::Chiudi() {
  if (p_) ::munmap(const_cast<char*>(p_), n_);
  p_ = nullptr;
  n_ = valido_ = 0;
}

// The descriptor closes on return; the mapping stays valid without it.
bool OMappaFile::Apri(const std::string& percorso, size_t n) {
  OFd fd(::open(percorso.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.Valido() && Apri(fd.get(), n);
}

bool OMappaFile::Apri(int fd, size_t n) {
  Chiudi();
  if (fd < 0 || n == 0) return false;
  void* m = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
  if (m == MAP_FAILED) return false;
  p_ = static_cast<const char*>(m);
  n_ = valido_ = n;
  return true;
}

void OMappaFile::Scambia(OMappaFile& o) noexcept {
  std::swap(p_, o.p_);
  std::swap(n_, o.n_);
  std::swap(valido_, o.valido_);
}

void OMappaFile::Consiglia(Lettura l) const {
  if (!p_) return;
  const int consiglio = l == Lettura::InOrdine ? MADV_SEQUENTIAL : l == Lettura::Casuale ? MADV_RANDOM : MADV_NORMAL;
  ::madvise(const_cast<char*>(p_), n_, consiglio);
}

// Bounded by what was mapped, not by the previous limit, so a later call can raise it again.
void OMappaFile::Limita(size_t n) { valido_ = std::min(n, n_); }

void OMappaFile::Prepara(size_t da, size_t a) const {
#ifdef MADV_POPULATE_READ
  if (!p_) return;
  const size_t pagina = size_t(::sysconf(_SC_PAGESIZE));
  // madvise needs a page-aligned start, so `da` moves back to its page's beginning.
  da = da / pagina * pagina;
  a = std::min(a, n_);
  if (a > da) ::madvise(const_cast<char*>(p_) + da, a - da, MADV_POPULATE_READ);
#else
  (void)da;
  (void)a;
#endif
}

void OMappaFile::Rilascia(size_t da, size_t a) const {
  if (!p_) return;
  const size_t pagina = size_t(::sysconf(_SC_PAGESIZE));
  // Rounds inward to spare bytes outside the range: with 4096-byte pages, [5000, 13000) gives back
  // only [8192, 12288). A partly mapped last page therefore stays.
  da = (da + pagina - 1) / pagina * pagina;
  a = std::min(a, n_) / pagina * pagina;
  if (a > da) ::madvise(const_cast<char*>(p_) + da, a - da, MADV_DONTNEED);
}

uint64_t OMappaFile::ResidentiDiFile() {
  // statm's third field: resident pages backed by files (or shared memory).
  OFd fd(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
  char b[128];
  const ssize_t n = fd.Valido() ? ::read(fd.get(), b, sizeof b - 1) : -1;
  if (n <= 0) return 0;
  b[n] = '\0';
  unsigned long long dimensione = 0, residenti = 0, condivise = 0;
  if (std::sscanf(b, "%llu %llu %llu", &dimensione, &residenti, &condivise) != 3) return 0;
  return uint64_t(condivise) * uint64_t(::sysconf(_SC_PAGESIZE));
}

}  // namespace vel
