#include "security/openpgp/OOcb.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <bit>
#include <cstring>
#include <stdexcept>

#include "security/openpgp/OPgpException.h"

namespace vel {

namespace {

const EVP_CIPHER* Aes(size_t n) {
  if (const EVP_CIPHER* c = OCifrarioBlocchi::AesEcb(n)) return c;
  throw OPgpException("chiave AEAD non valida");
}

}  // namespace

OOcb::OOcb(std::string_view chiave) : aes_(Aes(chiave.size()), chiave) {
  Blocco zero{};
  aes_.Cifra(zero.data(), lStar_.data(), 16);
  lDollaro_ = Doppio(lStar_);
  l_.push_back(Doppio(lDollaro_));
}

void OOcb::Dispose() {
  aes_.Dispose();
  OPENSSL_cleanse(lStar_.data(), 16);
  OPENSSL_cleanse(lDollaro_.data(), 16);
  for (auto& b : l_) OPENSSL_cleanse(b.data(), 16);
  l_.clear();
}

OOcb::Blocco OOcb::Doppio(const Blocco& b) {
  Blocco r;
  for (int i = 0; i < 15; ++i) r[i] = static_cast<uint8_t>((b[i] << 1) | (b[i + 1] >> 7));
  r[15] = static_cast<uint8_t>(b[15] << 1);
  // Branch-free: the reduction is applied by mask.
  r[15] ^= static_cast<uint8_t>(0x87 & (0 - (b[0] >> 7)));
  return r;
}

const OOcb::Blocco& OOcb::L(size_t i) {
  while (l_.size() <= i) l_.push_back(Doppio(l_.back()));
  return l_[i];
}

void OOcb::Xor(Blocco& a, const uint8_t* b) {
  for (int i = 0; i < 16; ++i) a[i] ^= b[i];
}

OOcb::Blocco OOcb::Inizio(std::string_view nonce) {
  if (nonce.empty() || nonce.size() > 15) throw std::invalid_argument("OCB: nonce da 1 a 15 byte");
  Blocco n{};
  std::memcpy(n.data() + 16 - nonce.size(), nonce.data(), nonce.size());
  n[15 - nonce.size()] |= 0x01;
  unsigned basso = n[15] & 0x3F;
  n[15] &= 0xC0;
  Blocco ktop;
  aes_.Cifra(n.data(), ktop.data(), 16);
  uint8_t stretch[24];
  std::memcpy(stretch, ktop.data(), 16);
  for (int i = 0; i < 8; ++i) stretch[16 + i] = ktop[i] ^ ktop[i + 1];
  Blocco offset;
  unsigned ottetti = basso / 8, bit = basso % 8;
  for (unsigned i = 0; i < 16; ++i) {
    unsigned a = stretch[i + ottetti], b = stretch[i + ottetti + 1];
    offset[i] = static_cast<uint8_t>(bit ? (a << bit) | (b >> (8 - bit)) : a);
  }
  return offset;
}

OOcb::Blocco OOcb::Hash(std::string_view a) {
  Blocco somma{}, offset{};
  const uint8_t* p = reinterpret_cast<const uint8_t*>(a.data());
  size_t pieni = a.size() / 16;
  for (size_t i = 1; i <= pieni; ++i) {
    Xor(offset, L(static_cast<size_t>(std::countr_zero(i))).data());
    Blocco t = offset;
    Xor(t, p + 16 * (i - 1));
    aes_.Cifra(t.data(), t.data(), 16);
    Xor(somma, t.data());
  }
  size_t resto = a.size() % 16;
  if (resto) {
    Xor(offset, lStar_.data());
    Blocco t{};
    std::memcpy(t.data(), p + 16 * pieni, resto);
    t[resto] = 0x80;
    Xor(t, offset.data());
    aes_.Cifra(t.data(), t.data(), 16);
    Xor(somma, t.data());
  }
  return somma;
}

std::optional<std::string> OOcb::Decifra(std::string_view nonce, std::string_view in, std::string_view ad) {
  Blocco offset = Inizio(nonce);
  if (in.size() < 16) return std::nullopt;
  std::string_view c = in.substr(0, in.size() - 16);
  const uint8_t* tag = reinterpret_cast<const uint8_t*>(in.data() + c.size());
  std::string p(c);
  uint8_t* q = reinterpret_cast<uint8_t*>(p.data());
  size_t pieni = c.size() / 16;
  // The offsets of all full blocks first, so the cipher runs once over the whole buffer.
  std::vector<Blocco> offsets(pieni);
  for (size_t i = 1; i <= pieni; ++i) {
    Xor(offset, L(static_cast<size_t>(std::countr_zero(i))).data());
    offsets[i - 1] = offset;
    for (int k = 0; k < 16; ++k) q[16 * (i - 1) + k] ^= offset[k];
  }
  aes_.Decifra(q, q, pieni * 16);
  Blocco checksum{};
  for (size_t i = 0; i < pieni; ++i) {
    for (int k = 0; k < 16; ++k) q[16 * i + k] ^= offsets[i][k];
    Xor(checksum, q + 16 * i);
  }
  size_t resto = c.size() % 16;
  if (resto) {
    Xor(offset, lStar_.data());
    Blocco pad;
    aes_.Cifra(offset.data(), pad.data(), 16);
    Blocco ultimo{};
    for (size_t k = 0; k < resto; ++k) {
      q[16 * pieni + k] ^= pad[k];
      ultimo[k] = q[16 * pieni + k];
    }
    ultimo[resto] = 0x80;
    Xor(checksum, ultimo.data());
  }
  Xor(checksum, offset.data());
  Xor(checksum, lDollaro_.data());
  Blocco calcolato;
  aes_.Cifra(checksum.data(), calcolato.data(), 16);
  Blocco h = Hash(ad);
  Xor(calcolato, h.data());
  if (CRYPTO_memcmp(calcolato.data(), tag, 16) != 0) {
    OPENSSL_cleanse(p.data(), p.size());
    return std::nullopt;
  }
  return p;
}

}  // namespace vel
