#pragma once
// A read-only mapping of a file's first bytes. Pages read through it can be handed back to the
// system (they stay in its page cache), so that a walk of a large file does not stay resident.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vel {

class OMappaFile {
 public:
  enum class Lettura { Normale, InOrdine, Casuale };

  OMappaFile() = default;
  OMappaFile(const OMappaFile&) = delete;
  OMappaFile& operator=(const OMappaFile&) = delete;
  ~OMappaFile();

  // Maps the first `n` bytes of the file (of the open descriptor `fd`); false when the file cannot
  // be opened or mapped, or `n` is 0. A mapping already held is dropped first.
  bool Apri(const std::string& percorso, size_t n);
  bool Apri(int fd, size_t n);
  void Scambia(OMappaFile& o) noexcept;
  // How the pages will be read (a hint to the system).
  void Consiglia(Lettura l) const;
  // Only the first `n` bytes are taken to be there from now on (all that was mapped, on opening).
  void Limita(size_t n);
  // Maps in, at once, the pages that [da, a) touches (where the system can), so that a walk of
  // them meets no page faults one by one.
  void Prepara(size_t da, size_t a) const;
  // Gives back the pages wholly inside [da, a).
  void Rilascia(size_t da, size_t a) const;
  void RilasciaTutto() const { Rilascia(0, n_); }
  // The bytes of files this process has mapped and resident now, every mapping together; 0 when
  // the system does not say.
  static uint64_t ResidentiDiFile();

  bool Mappato() const { return p_ != nullptr; }
  const char* Dati() const { return p_; }
  const uint8_t* Byte() const { return reinterpret_cast<const uint8_t*>(p_); }
  size_t Dimensione() const { return n_; }
  size_t Valido() const { return valido_; }

 private:
  void Chiudi();
  const char* p_ = nullptr;
  size_t n_ = 0;
  size_t valido_ = 0;
};

}  // namespace vel
