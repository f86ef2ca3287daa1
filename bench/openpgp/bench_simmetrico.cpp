#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "security/openpgp/OCurve25519.h"
#include "security/openpgp/OOcb.h"
#include "security/openpgp/OPgpCifra.h"

using namespace vel;

namespace {

std::string Dati(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 2654435761u >> 24);
  return s;
}

const std::string kChiave = Dati(32);
const std::string kIv(16, '\0');

// A message-sized CFB pass (the integrity-protected packet's cipher) with AES-256.
void BM_CfbCifra(benchmark::State& st) {
  auto chiaro = Dati(static_cast<size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(OPgpCifra::CfbCifra(9, kChiave, kIv, chiaro));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_CfbCifra)->Arg(4096)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

void BM_CfbDecifra(benchmark::State& st) {
  auto cifrato = OPgpCifra::CfbCifra(9, kChiave, kIv, Dati(static_cast<size_t>(st.range(0))));
  for (auto _ : st) benchmark::DoNotOptimize(OPgpCifra::CfbDecifra(9, kChiave, kIv, cifrato));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_CfbDecifra)->Arg(4096)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

// OCB over 4 KiB chunks, as an AEAD message is cut.
void BM_OcbDecifra(benchmark::State& st) {
  std::string nonce(15, 'n'), ad = "ad", chiaro = Dati(4096), tag(16, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ocb(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, 15, nullptr);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(kChiave.data()),
                     reinterpret_cast<const unsigned char*>(nonce.data()));
  int n = 0;
  EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(ad.data()), 2);
  std::string cifrato(4096, '\0');
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cifrato.data()), &n,
                    reinterpret_cast<const unsigned char*>(chiaro.data()), 4096);
  EVP_EncryptFinal_ex(ctx, nullptr, &n);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag.data());
  EVP_CIPHER_CTX_free(ctx);
  OOcb ocb(kChiave);
  cifrato += tag;
  for (auto _ : st) benchmark::DoNotOptimize(ocb.Decifra(nonce, cifrato, ad));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 4096);
}
BENCHMARK(BM_OcbDecifra);

// One unlock of a key protected with the largest iteration count (about 65 MB hashed).
void BM_S2kSblocco(benchmark::State& st) {
  for (auto _ : st)
    benchmark::DoNotOptimize(OPgpCifra::S2k(3, 8, "saltsalt", OPgpCifra::Conteggio(255), "passphrase", 32));
}
BENCHMARK(BM_S2kSblocco)->Unit(benchmark::kMillisecond);

const std::string kSeme = Dati(32);
const std::string kMessaggio = Dati(64);  // a SHA-512 digest's size, what the engine signs

void BM_Ed25519Firma(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(OCurve25519::Ed25519Firma(kSeme, kMessaggio));
}
BENCHMARK(BM_Ed25519Firma)->Unit(benchmark::kMicrosecond);

void BM_Ed25519Verifica(benchmark::State& st) {
  auto pub = OCurve25519::Ed25519Pubblica(kSeme);
  auto firma = OCurve25519::Ed25519Firma(kSeme, kMessaggio);
  for (auto _ : st) benchmark::DoNotOptimize(OCurve25519::Ed25519Verifica(pub, kMessaggio, firma));
}
BENCHMARK(BM_Ed25519Verifica)->Unit(benchmark::kMicrosecond);

void BM_X25519(benchmark::State& st) {
  auto u = OCurve25519::X25519(Dati(32), std::string(1, '\x09') + std::string(31, '\0'));
  for (auto _ : st) benchmark::DoNotOptimize(OCurve25519::X25519(kSeme, u));
}
BENCHMARK(BM_X25519)->Unit(benchmark::kMicrosecond);

// The platform's own Ed25519 and X25519, for reference.
void BM_Ed25519FirmaOpenSsl(benchmark::State& st) {
  EVP_PKEY* k =
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(kSeme.data()), 32);
  unsigned char firma[64];
  for (auto _ : st) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t n = 64;
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, k);
    EVP_DigestSign(ctx, firma, &n, reinterpret_cast<const unsigned char*>(kMessaggio.data()), kMessaggio.size());
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(firma);
  }
  EVP_PKEY_free(k);
}
BENCHMARK(BM_Ed25519FirmaOpenSsl)->Unit(benchmark::kMicrosecond);

void BM_X25519OpenSsl(benchmark::State& st) {
  auto u = OCurve25519::X25519(Dati(32), std::string(1, '\x09') + std::string(31, '\0'));
  EVP_PKEY* k =
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(kSeme.data()), 32);
  EVP_PKEY* p =
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(u.data()), 32);
  unsigned char out[32];
  for (auto _ : st) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k, nullptr);
    size_t n = 32;
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer(ctx, p);
    EVP_PKEY_derive(ctx, out, &n);
    EVP_PKEY_CTX_free(ctx);
    benchmark::DoNotOptimize(out);
  }
  EVP_PKEY_free(p);
  EVP_PKEY_free(k);
}
BENCHMARK(BM_X25519OpenSsl)->Unit(benchmark::kMicrosecond);

}  // namespace
