/*
 * Fetches the update feed and its detached signature, and parses the feed only after the signature
 * has verified over the downloaded bytes. Both downloads go through one helper that caps the body
 * size and turns an error status into an exception. Verification rebuilds the fixed-size signature
 * as DER for OpenSSL and answers false, without throwing, when a key or signature cannot be
 * decoded.
 */
#include "maintenance/OAggiornamento.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "core/OBase64.h"
#include "maintenance/OAggiornamentoException.h"
#include "protocols/net/ONetException.h"

namespace vel {

namespace {

std::string_view SenzaBianchi(std::string_view s) {
  auto bianco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && bianco(s.front())) s.remove_prefix(1);
  while (!s.empty() && bianco(s.back())) s.remove_suffix(1);
  return s;
}

std::string Scarica(const net::OClienteHttp& http, const std::string& url, size_t massimo, std::stop_token token) {
  // The limit is set on a copy, so the caller's client keeps its own. Taking the smaller value
  // means a stricter limit already set there still holds.
  net::OClienteHttp limitato = http;
  limitato.CorpoMassimo = std::min(limitato.CorpoMassimo, massimo);
  net::ORichiestaHttp r;
  r.Url = url;
  auto risposta = limitato.Esegui(std::move(r), token);
  if (risposta.Stato < 200 || risposta.Stato > 299)
    throw ONetException(OGenereErrore::Http, "HTTP " + std::to_string(risposta.Stato) + " da " + url);
  return std::move(risposta.Corpo);
}

}  // namespace

bool OAggiornamento::FirmaValida(std::string_view byte, std::string_view firma, std::string_view chiavePubblica) {
  auto der = base64::Decodifica(SenzaBianchi(chiavePubblica));
  auto rs = base64::Decodifica(SenzaBianchi(firma));
  // 64 octets are two 32-byte big-endian numbers, r then s.
  if (!der || !rs || rs->size() != 64) return false;
  // d2i_PUBKEY moves the pointer it is given, hence a separate variable.
  const auto* p = reinterpret_cast<const unsigned char*>(der->data());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> chiave(d2i_PUBKEY(nullptr, &p, long(der->size())), EVP_PKEY_free);
  if (!chiave || EVP_PKEY_get_base_id(chiave.get()) != EVP_PKEY_EC) return false;
  // The fixed r||s form becomes the DER the platform verifies.
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
  const auto* q = reinterpret_cast<const unsigned char*>(rs->data());
  BIGNUM* r = BN_bin2bn(q, 32, nullptr);
  BIGNUM* s = BN_bin2bn(q + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes over r and s only when it succeeds. On failure they must be freed here,
  // and after success they must not be; BN_free accepts null.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  // A null pointer makes i2d_ECDSA_SIG allocate the buffer. The DER length varies with the leading
  // bits of r and s, so n is passed on to the check.
  unsigned char* firmaDer = nullptr;
  int n = i2d_ECDSA_SIG(sig.get(), &firmaDer);
  if (n <= 0) return false;
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> guardia(firmaDer, [](unsigned char* b) { OPENSSL_free(b); });
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, chiave.get()) != 1) return false;
  // The result is 1 for a match, 0 for a mismatch and may be negative on error, so it is compared
  // with 1 and not used as a boolean.
  return EVP_DigestVerify(md.get(), firmaDer, size_t(n), reinterpret_cast<const unsigned char*>(byte.data()),
                          byte.size()) == 1;
}

OElencoAggiornamenti OAggiornamento::LeggiElencoAsync(const net::OClienteHttp& http, const std::string& indirizzo,
                                                      const std::string& chiavePubblica, std::stop_token token) {
  std::string elenco = Scarica(http, indirizzo, kElencoMassimo, token);
  std::string firma = Scarica(http, indirizzo + ".sig", kFirmaMassima, token);
  // Must come before Analizza, so that unverified bytes do not reach the parser.
  if (!FirmaValida(elenco, firma, chiavePubblica))
    throw OAggiornamentoException("firma dell'elenco degli aggiornamenti non valida");
  auto e = OElencoAggiornamenti::Analizza(elenco, indirizzo);
  if (!e) throw OAggiornamentoException("elenco degli aggiornamenti illeggibile");
  return *e;
}

}  // namespace vel
