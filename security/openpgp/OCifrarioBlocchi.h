#pragma once
// A keyed block cipher of the platform (AES or Triple-DES) in ECB on whole blocks: the one
// primitive the OpenPGP modes are built on.
#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vel {

class OCifrarioBlocchi {
 public:
  // `cifrario` is an ECB cipher whose key length matches `chiave`.
  OCifrarioBlocchi(const EVP_CIPHER* cifrario, std::string_view chiave);
  OCifrarioBlocchi(const OCifrarioBlocchi&) = delete;
  OCifrarioBlocchi& operator=(const OCifrarioBlocchi&) = delete;
  OCifrarioBlocchi(OCifrarioBlocchi&& o) noexcept;
  ~OCifrarioBlocchi();

  // AES in ECB for a key of 16, 24 or 32 octets; null for any other length.
  static const EVP_CIPHER* AesEcb(size_t lunghezzaChiave);

  size_t Blocco() const { return blocco_; }
  // n a multiple of the block; in and out may be the same.
  void Cifra(const uint8_t* in, uint8_t* out, size_t n);
  void Decifra(const uint8_t* in, uint8_t* out, size_t n);
  // Frees both key schedules (they are wiped by the platform).
  void Dispose();

 private:
  EVP_CIPHER_CTX* cifra_ = nullptr;
  EVP_CIPHER_CTX* decifra_ = nullptr;
  size_t blocco_ = 0;
};

}  // namespace vel
