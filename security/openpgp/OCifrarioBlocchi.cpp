#include "security/openpgp/OCifrarioBlocchi.h"

#include <openssl/evp.h>

#include <climits>
#include <stdexcept>

namespace vel {

namespace {

EVP_CIPHER_CTX* Contesto(const EVP_CIPHER* c, std::string_view chiave, int cifra) {
  if (static_cast<size_t>(EVP_CIPHER_get_key_length(c)) != chiave.size())
    throw std::invalid_argument("lunghezza della chiave sbagliata per il cifrario");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx ||
      EVP_CipherInit_ex(ctx, c, nullptr, reinterpret_cast<const unsigned char*>(chiave.data()), nullptr, cifra) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    throw std::runtime_error("cifrario non disponibile");
  }
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  return ctx;
}

void Esegui(EVP_CIPHER_CTX* ctx, const uint8_t* in, uint8_t* out, size_t n) {
  if (!ctx) throw std::logic_error("cifrario già rilasciato");
  while (n > 0) {
    // EVP takes int lengths: large buffers go in whole-block slices.
    size_t pezzo = n < (size_t{1} << 30) ? n : (size_t{1} << 30);
    int fatto = 0;
    if (EVP_CipherUpdate(ctx, out, &fatto, in, static_cast<int>(pezzo)) != 1 || static_cast<size_t>(fatto) != pezzo)
      throw std::runtime_error("cifratura a blocchi fallita");
    in += pezzo;
    out += pezzo;
    n -= pezzo;
  }
}

}  // namespace

OCifrarioBlocchi::OCifrarioBlocchi(const EVP_CIPHER* c, std::string_view chiave)
    : cifra_(Contesto(c, chiave, 1)), blocco_(static_cast<size_t>(EVP_CIPHER_get_block_size(c))) {
  try {
    decifra_ = Contesto(c, chiave, 0);
  } catch (...) {
    EVP_CIPHER_CTX_free(cifra_);
    throw;
  }
}

OCifrarioBlocchi::OCifrarioBlocchi(OCifrarioBlocchi&& o) noexcept
    : cifra_(o.cifra_), decifra_(o.decifra_), blocco_(o.blocco_) {
  o.cifra_ = o.decifra_ = nullptr;
}

const EVP_CIPHER* OCifrarioBlocchi::AesEcb(size_t n) {
  switch (n) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
  }
  return nullptr;
}

OCifrarioBlocchi::~OCifrarioBlocchi() { Dispose(); }

void OCifrarioBlocchi::Dispose() {
  EVP_CIPHER_CTX_free(cifra_);
  EVP_CIPHER_CTX_free(decifra_);
  cifra_ = decifra_ = nullptr;
}

void OCifrarioBlocchi::Cifra(const uint8_t* in, uint8_t* out, size_t n) { Esegui(cifra_, in, out, n); }
void OCifrarioBlocchi::Decifra(const uint8_t* in, uint8_t* out, size_t n) { Esegui(decifra_, in, out, n); }

}  // namespace vel
