/*
 * Reads, checks, unlocks, uses, creates and writes the key material of one version 4 OpenPGP key.
 * Leggi parses the public fields, keeps their exact octets for the fingerprint and passes the rest
 * to LeggiSegreta. The secret values of a key that is read reach Valori only after their checksum
 * and a match with the public values, at once if unprotected, otherwise through Sblocca; Nuova
 * fills Valori itself. Signing, session-key decryption and export take the values from Sbloccati,
 * which throws while the key is locked, whereas verification and encryption need only public
 * fields. RSA and the curves named by Gruppo go to OpenSSL, the 25519 ones to OCurve25519.
 */
#include "security/openpgp/OPgpChiaveMateriale.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

#include "security/openpgp/OCurve25519.h"
#include "security/openpgp/OPgpCifra.h"
#include "security/openpgp/OPgpException.h"
#include "security/openpgp/OPgpFlusso.h"
#include "security/smime/OSsl.h"

namespace vel {

namespace {

// Curve identifiers as the octets that follow the length octet in a key packet, so Curva compares
// with them directly and Nuova writes them back unchanged.
const std::string kOidEd25519("\x2B\x06\x01\x04\x01\xDA\x47\x0F\x01", 9);
const std::string kOidCurve25519("\x2B\x06\x01\x04\x01\x97\x55\x01\x05\x01", 10);
const std::string kOidP256("\x2A\x86\x48\xCE\x3D\x03\x01\x07", 8);
const std::string kOidP384("\x2B\x81\x04\x00\x22", 5);
const std::string kOidP521("\x2B\x81\x04\x00\x23", 5);

// Maps a curve to its OpenSSL group name. The two 25519 curves give null like unknown ones, so
// callers must test for those first.
const char* Gruppo(const std::string& oid) {
  if (oid == kOidP256) return "prime256v1";
  if (oid == kOidP384) return "secp384r1";
  if (oid == kOidP521) return "secp521r1";
  return nullptr;
}

using ssl::Bld;
using ssl::Bn;
using ssl::BnCtx;
using ssl::Par;
using ssl::PCtx;
using ssl::PKey;

const unsigned char* U(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Empty input gives zero. The flag on secret values makes OpenSSL take its constant-time paths
// when they enter modular arithmetic.
Bn BnDa(std::string_view be, bool segreto) {
  Bn b(BN_bin2bn(U(be), static_cast<int>(be.size()), nullptr));
  if (!b) throw OPgpException("memoria esaurita");
  if (segreto) BN_set_flags(b.get(), BN_FLG_CONSTTIME);
  return b;
}

// X25519 takes its scalar little-endian, while the key packet stores it as a big-endian number;
// the same reversal serves both directions.
std::string Rovescia(std::string_view s) { return std::string(s.rbegin(), s.rend()); }

// Gives null on any failure, which the callers turn into their own exception. With privata true
// the builder must already hold the private parameters. The numbers pushed into the builder must
// still be alive here, because it is only now that they are converted.
PKey DaParametri(const char* tipo, OSSL_PARAM_BLD* bld, bool privata) {
  Par p(OSSL_PARAM_BLD_to_param(bld));
  PCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, tipo, nullptr));
  EVP_PKEY* k = nullptr;
  if (!p || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &k, privata ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, p.get()) != 1)
    return nullptr;
  return PKey(k);
}

// Octets needed for r or s: 256 bits take 32, 384 take 48, and 521 take 66, since 65 octets hold
// only 520 bits. Any other name also gives 66 and null is not accepted, so pass a name from Gruppo
// for a curve it knows.
size_t LunghezzaCampo(const char* gruppo) {
  return std::strcmp(gruppo, "prime256v1") == 0 ? 32 : std::strcmp(gruppo, "secp384r1") == 0 ? 48 : 66;
}

// Hashes the parts one after the other as if they were joined, without building a joined copy of
// what may be secret. A hash the platform does not offer ends in the exception.
std::string Digest(int hash, std::initializer_list<std::string_view> parti) {
  const EVP_MD* md = EVP_get_digestbyname(OPgpCifra::NomeHash(hash));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int n = 0;
  if (!ctx || !md || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    throw OPgpException("impronta non disponibile");
  }
  for (auto p : parti) EVP_DigestUpdate(ctx, p.data(), p.size());
  EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()), &n);
  EVP_MD_CTX_free(ctx);
  out.resize(n);
  return out;
}

// The octet length of a big-endian value without its leading zeros.
size_t Significativi(std::string_view v) {
  // 00 01 FF gives 2; an empty or all-zero value gives 0.
  size_t i = 0;
  while (i < v.size() && v[i] == 0) ++i;
  return v.size() - i;
}

// The platform's two-call outputs (ask the size, then fill): into a holder that wipes them.
template <typename F>
OSegreto DueTempi(F f, const char* errore) {
  size_t n = 0;
  if (!f(nullptr, &n)) throw OPgpException(errore);
  OSegreto out(n);
  if (!f(reinterpret_cast<unsigned char*>(out.data()), &n)) throw OPgpException(errore);
  // The first call reports an upper bound, and the second sets n to what was written. Decrypting a
  // 32-octet session key with a 2048-bit RSA key asks for 256 octets and fills 35, so the rest
  // must be cut off.
  out.Dati().resize(n);
  return out;
}

// The raw ECDH agreement (the X coordinate) of a private key with a public one.
OSegreto Accordo(EVP_PKEY* mia, EVP_PKEY* pari, const char* errore) {
  // OpenSSL validates the peer's public key while setting it, so a bad point or one of another
  // group ends in the exception before any secret is derived.
  PCtx ctx(EVP_PKEY_CTX_new(mia, nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), pari) != 1)
    throw OPgpException(errore);
  return DueTempi([&](unsigned char* o, size_t* n) { return EVP_PKEY_derive(ctx.get(), o, n) == 1; }, errore);
}

// n = p·q and e·d ≡ 1 modulo p−1 and q−1: a secret part written over another key's public values
// fails here for the cost of a few multiplications. Whether p and q are prime is the platform's full
// check (VerificaCompleta), made once when a key enters the store: it costs ~100 ms on a 3072-bit key.
bool RsaAlgebrica(const std::string& modulo, const std::string& esponente, const std::vector<OSegreto>& v) {
  // The caller guarantees at least three values, in the order d, p, q.
  BnCtx ctx(BN_CTX_new());
  if (!ctx) return false;
  Bn n = BnDa(modulo, false), e = BnDa(esponente, false);
  Bn d = BnDa(v[0].Vista(), true), p = BnDa(v[1].Vista(), true), q = BnDa(v[2].Vista(), true);
  Bn prodotto(BN_new()), meno(BN_new()), resto(BN_new());
  if (!prodotto || !meno || !resto) return false;
  // With p = 1 and q = n the product would match, and p−1 would be a zero modulus below, so
  // factors of one or less are refused first.
  if (BN_cmp(p.get(), BN_value_one()) <= 0 || BN_cmp(q.get(), BN_value_one()) <= 0) return false;
  if (BN_mul(prodotto.get(), p.get(), q.get(), ctx.get()) != 1 || BN_cmp(prodotto.get(), n.get()) != 0) return false;
  // Testing each factor on its own accepts d reduced modulo either (p−1)(q−1) or their least
  // common multiple. For n = 3·11 and e = 3, d = 7 gives 21, which is 1 modulo 2 and modulo 10; d
  // = 17 gives 51 and passes as well.
  for (const BIGNUM* primo : {p.get(), q.get()}) {
    if (!BN_copy(meno.get(), primo) || BN_sub_word(meno.get(), 1) != 1 ||
        BN_mod_mul(resto.get(), e.get(), d.get(), meno.get(), ctx.get()) != 1 || !BN_is_one(resto.get()))
      return false;
  }
  return true;
}

// A failing generator throws, so no caller goes on with the zero-filled buffer.
std::string Casuali(size_t n) {
  std::string s(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(n)) != 1)
    throw OPgpException("generatore casuale non disponibile");
  return s;
}

}  // namespace

// Looks at public fields only, so a locked key or one without a secret part can still be chosen.
// CifraSessione relies on this answer to treat everything that is not Ecdh as RSA.
bool OPgpChiaveMateriale::PuoCifrare() const {
  switch (Algoritmo) {
    case OPgpAlgoritmo::Rsa:
    case OPgpAlgoritmo::RsaSoloCifratura: return true;
    // Type 25's own session-key format is not built: the key is never chosen to encrypt.
    case OPgpAlgoritmo::Ecdh: return Curva == kOidCurve25519 || Gruppo(Curva);
    default: return false;
  }
}

// Ecdsa counts whatever its curve: a curve without a group is reported later, by ParametriEc.
// FirmaImpronta relies on this list, because its default branch assumes RSA.
bool OPgpChiaveMateriale::PuoFirmare() const {
  switch (Algoritmo) {
    case OPgpAlgoritmo::Rsa:
    case OPgpAlgoritmo::RsaSoloFirma:
    case OPgpAlgoritmo::Ecdsa:
    case OPgpAlgoritmo::Ed25519: return true;
    case OPgpAlgoritmo::EdDsa: return Curva == kOidEd25519;
    default: return false;
  }
}

// The fingerprint covers 0x99, a two-octet length and the public body, so CorpoPubblico must be
// complete before this runs. A body of 51 octets is prefixed with 99 00 33.
void OPgpChiaveMateriale::CalcolaImpronta() {
  std::string pre = "\x99";
  pre.push_back(static_cast<char>((CorpoPubblico.size() >> 8) & 0xFF));
  pre.push_back(static_cast<char>(CorpoPubblico.size() & 0xFF));
  Impronta = Digest(2, {pre, CorpoPubblico});
  Id = 0;
  // The key id is the last 8 octets of the 20-octet fingerprint, big-endian: octets 12 to 19.
  for (size_t i = Impronta.size() - 8; i < Impronta.size(); ++i) Id = (Id << 8) | static_cast<uint8_t>(Impronta[i]);
}

// Takes the packet body without its header; segreta says that secret fields follow the public
// ones. Truncated or unsupported input throws, so a returned object has had all its public fields
// read.
OPgpChiaveMateriale OPgpChiaveMateriale::Leggi(std::string_view c, bool segreta) {
  OPgpChiaveMateriale m;
  if (c.empty()) throw OPgpException("chiave troncata");
  if (c[0] != 4)
    throw OPgpException("chiave OpenPGP versione " + std::to_string(static_cast<uint8_t>(c[0])) + " non gestita");
  // One octet of version, four of creation time and one of algorithm, so the algorithm's own
  // fields start at offset 6.
  if (c.size() < 6) throw OPgpException("chiave troncata");
  m.Creata = OPgpFlusso::U32(c, 1);
  m.Algoritmo = static_cast<OPgpAlgoritmo>(static_cast<uint8_t>(c[5]));
  size_t pos = 6;
  // Reads a length-prefixed curve identifier and then the point, moving pos past both. Lengths 0
  // and 255 are reserved by the standard. The subtraction cannot wrap, because pos is already
  // known to be inside c.
  auto curva = [&] {
    if (pos >= c.size()) throw OPgpException("chiave troncata");
    size_t n = static_cast<uint8_t>(c[pos]);
    if (n == 0 || n == 255 || c.size() - pos - 1 < n) throw OPgpException("chiave troncata");
    m.Curva = std::string(c.substr(pos + 1, n));
    pos += 1 + n;
    m.Punto = std::string(OPgpFlusso::Mpi(c, pos));
  };
  switch (static_cast<int>(m.Algoritmo)) {
    case 1:
    case 2:
    case 3:
      m.Modulo = std::string(OPgpFlusso::Mpi(c, pos));
      m.Esponente = std::string(OPgpFlusso::Mpi(c, pos));
      break;
    // The numbers of types 16 and 17 are stepped over, not kept: pos must still reach the end of
    // the public part for the fingerprint. Such a key can be identified, but PuoCifrare and
    // PuoFirmare refuse it.
    case 16:
      for (int i = 0; i < 3; ++i) OPgpFlusso::Mpi(c, pos);
      break;
    case 17:
      for (int i = 0; i < 4; ++i) OPgpFlusso::Mpi(c, pos);
      break;
    case 18: {
      curva();
      // After the point comes a length n, one octet that is not examined, the hash and the cipher.
      // With n = 3 these are offsets 1, 2 and 3 from pos, which is why four octets must remain; a
      // larger n is skipped whole.
      if (c.size() - pos < 4) throw OPgpException("chiave troncata");
      size_t n = static_cast<uint8_t>(c[pos]);
      if (n < 3 || c.size() - pos - 1 < n) throw OPgpException("chiave troncata");
      m.HashKdf = static_cast<uint8_t>(c[pos + 2]);
      m.CifrarioKdf = static_cast<uint8_t>(c[pos + 3]);
      pos += 1 + n;
      break;
    }
    case 19:
    case 22: curva(); break;
    // These types carry a bare 32-octet key, with neither a curve identifier nor a number header.
    case 25:
    case 27:
      if (c.size() - pos < 32) throw OPgpException("chiave troncata");
      m.Punto = std::string(c.substr(pos, 32));
      pos += 32;
      break;
    default:
      throw OPgpException("algoritmo di chiave non gestito (" + std::to_string(static_cast<int>(m.Algoritmo)) + ")");
  }
  // The octets are kept as they were read, since writing the numbers again could give another
  // encoding and therefore another fingerprint. The secret part comes last because its check needs
  // the public fields.
  m.CorpoPubblico = std::string(c.substr(0, pos));
  m.CalcolaImpronta();
  if (segreta) m.LeggiSegreta(c, pos);
  return m;
}

// Reads the protection header that starts at pos. A protected secret is only stored here, with the
// salt, count and IV that Sblocca will need; usage octets other than 0, 254 and 255 are refused.
void OPgpChiaveMateriale::LeggiSegreta(std::string_view c, size_t pos) {
  auto ottetto = [&] {
    if (pos >= c.size()) throw OPgpException("chiave segreta troncata");
    return static_cast<uint8_t>(c[pos++]);
  };
  UsoS2k = ottetto();
  if (UsoS2k == 254 || UsoS2k == 255) {
    CifrarioSegreto = ottetto();
    TipoS2k = ottetto();
    // For this type no secret is kept: the key stays usable for its public part, Sblocca returns
    // false and VerificaCompleta passes.
    if (TipoS2k == 101) {
      HaSegreto = false;
      return;
    }
    if (TipoS2k != 0 && TipoS2k != 1 && TipoS2k != 3)
      throw OPgpException("tipo di S2K non gestito (" + std::to_string(TipoS2k) + ")");
    HashS2k = ottetto();
    if (TipoS2k == 1 || TipoS2k == 3) {
      if (c.size() - pos < 8) throw OPgpException("chiave segreta troncata");
      Sale = std::string(c.substr(pos, 8));
      pos += 8;
    }
    if (TipoS2k == 3) ConteggioS2k = OPgpCifra::Conteggio(ottetto());
    // In CFB the IV is as long as the cipher's block, so reading the wrong length would shift all
    // the encrypted data after it.
    size_t iv = CifrarioSegreto == 2 ? 8 : 16;
    if (c.size() - pos < iv) throw OPgpException("chiave segreta troncata");
    Iv = std::string(c.substr(pos, iv));
    pos += iv;
  } else if (UsoS2k != 0) {
    throw OPgpException("protezione della chiave segreta non gestita (" + std::to_string(UsoS2k) + ")");
  }
  // Runs to the end of the packet and so includes the trailing checksum, which LeggiValori
  // separates.
  SegretoCifrato = std::string(c.substr(pos));
  HaSegreto = true;
  // With no passphrase to wait for, the values are checked and opened now. A bad checksum or a
  // secret that does not match the public part therefore makes Leggi itself throw.
  if (UsoS2k == 0) {
    auto valori = LeggiValori(SegretoCifrato, false);
    if (!Coerente(valori)) throw OPgpException("passphrase errata");
    Valori = std::make_shared<const std::vector<OSegreto>>(std::move(valori));
  }
}

// Splits decrypted octets into values, after checking the trailing 20-octet digest or two-octet
// sum. The check comes first because a wrong passphrase yields noise. The short sum lets about one
// wrong passphrase in 65536 through, which the parsing or Coerente must then stop.
std::vector<OSegreto> OPgpChiaveMateriale::LeggiValori(std::string_view o, bool sha1) const {
  size_t controllo = sha1 ? 20 : 2;
  if (o.size() < controllo) throw OPgpException("chiave segreta troncata");
  std::string_view dati = o.substr(0, o.size() - controllo), atteso = o.substr(o.size() - controllo);
  std::string calcolato = sha1 ? Digest(2, {dati}) : Somma(dati);
  if (CRYPTO_memcmp(calcolato.data(), atteso.data(), controllo) != 0) throw OPgpException("passphrase errata");
  std::vector<OSegreto> valori;
  // These types store 32 raw octets without a length header; CorpoSegreto writes them the same
  // way.
  if (Algoritmo == OPgpAlgoritmo::X25519 || Algoritmo == OPgpAlgoritmo::Ed25519) {
    if (dati.size() < 32) throw OPgpException("chiave segreta troncata");
    valori.emplace_back(dati.substr(0, 32));
    return valori;
  }
  // Reads numbers until the data ends, in stored order. For RSA the first three are d, p and q,
  // and the other methods use them by that position.
  for (size_t pos = 0; pos < dati.size();) valori.emplace_back(OPgpFlusso::Mpi(dati, pos));
  return valori;
}

// Returns false for a key without a secret and for a wrong passphrase. A key that is already
// unlocked returns true without looking at the passphrase.
bool OPgpChiaveMateriale::Sblocca(std::string_view passphrase) {
  if (!HaSegreto) return false;
  if (Valori) return true;
  size_t lung = OPgpCifra::LunghezzaChiave(CifrarioSegreto);
  OSegreto chiave = OPgpCifra::S2k(TipoS2k, HashS2k, Sale, ConteggioS2k, passphrase, lung);
  OSegreto chiaro(OPgpCifra::CfbDecifra(CifrarioSegreto, chiave.Vista(), Iv, SegretoCifrato));
  chiave.Pulisci();
  // The checks throw for a wrong passphrase, which becomes false here. Exceptions from the key
  // derivation or the cipher above are outside the try and reach the caller.
  try {
    auto valori = LeggiValori(chiaro.Vista(), UsoS2k == 254);
    // A secret that does not belong to this public key (an overwritten key packet) is refused.
    if (!Coerente(valori)) return false;
    // Set only after both checks. Copies of the key made from now on share these read-only values,
    // while copies made earlier stay locked.
    Valori = std::make_shared<const std::vector<OSegreto>>(std::move(valori));
    return true;
  } catch (const OPgpException&) {
    return false;
  }
}

// Derives the public value again from the secret one and compares it with the public field. An
// exception on the way counts as a mismatch.
bool OPgpChiaveMateriale::Coerente(const std::vector<OSegreto>& v) const {
  try {
    switch (Algoritmo) {
      case OPgpAlgoritmo::Rsa:
      case OPgpAlgoritmo::RsaSoloCifratura:
      case OPgpAlgoritmo::RsaSoloFirma: {
        return v.size() >= 3 && RsaAlgebrica(Modulo, Esponente, v);
      }
      case OPgpAlgoritmo::Ecdsa:
      case OPgpAlgoritmo::Ecdh:
        if (v.empty()) return false;
        // Punto is one prefix octet and 32 octets of coordinate. The stored number may have lost
        // leading zeros, so the scalar is brought back to 32 octets before it is reversed.
        if (Curva == kOidCurve25519) {
          if (Punto.size() != 33) return false;
          auto s = Rovescia(OPgpFlusso::Lungo(v[0].Vista(), 32));
          OSegreto sl(s);
          OPENSSL_cleanse(s.data(), s.size());
          // Nine followed by 31 zeros is the X25519 base point in little-endian form, so this
          // product is the public key.
          return OCurve25519::X25519(sl.Vista(), std::string("\x09") + std::string(31, '\0')) == Punto.substr(1);
        } else {
          return Coppia(v, &OPgpChiaveMateriale::ParametriEc);
        }
      case OPgpAlgoritmo::EdDsa:
        if (v.empty() || Punto.size() != 33) return false;
        // Unlike the Curve25519 scalar, the Ed25519 seed is an octet string and must not be
        // reversed, only restored to 32 octets.
        return OCurve25519::Ed25519Pubblica(OPgpFlusso::Lungo(v[0].Vista(), 32)) == Punto.substr(1);
      case OPgpAlgoritmo::Ed25519: return !v.empty() && OCurve25519::Ed25519Pubblica(v[0].Vista()) == Punto;
      case OPgpAlgoritmo::X25519:
        return !v.empty() && OCurve25519::X25519(v[0].Vista(), std::string("\x09") + std::string(31, '\0')) == Punto;
      default: return true;  // values never used
    }
  } catch (const std::exception&) {
    return false;
  }
}

// A locked key fails, because nothing can be checked, while a key with no secret part passes. Only
// RSA needs more work than Coerente, which for the other types already repeats the full
// derivation.
bool OPgpChiaveMateriale::VerificaCompleta() const {
  if (!Valori) return !HaSegreto;
  switch (Algoritmo) {
    case OPgpAlgoritmo::Rsa:
    case OPgpAlgoritmo::RsaSoloCifratura:
    case OPgpAlgoritmo::RsaSoloFirma: try { return Valori->size() >= 3 && Coppia(*Valori, &OPgpChiaveMateriale::Rsa);
      } catch (const std::exception&) {
        return false;
      }
    default: return Coerente(*Valori);
  }
}

// The argument chiave selects the builder, Rsa or ParametriEc. Both read their values through
// Sbloccati, so the values under test are placed in a copy and this key is not unlocked by values
// that may fail. What the builder throws is turned into false by the callers.
bool OPgpChiaveMateriale::Coppia(const std::vector<OSegreto>& v,
                                 EVP_PKEY* (OPgpChiaveMateriale::*chiave)(bool) const) const {
  // The platform checks that the private values make the public ones (n = p * q, d * G = Q).
  OPgpChiaveMateriale prova = *this;
  // The empty deleter leaves ownership with the caller. The pointer lives only as long as prova,
  // so it must not be kept beyond this method.
  prova.Valori = std::shared_ptr<const std::vector<OSegreto>>(&v, [](const std::vector<OSegreto>*) {});
  PKey k((prova.*chiave)(true));
  PCtx ctx(EVP_PKEY_CTX_new(k.get(), nullptr));
  return ctx && EVP_PKEY_pairwise_check(ctx.get()) == 1;
}

const std::vector<OSegreto>& OPgpChiaveMateriale::Sbloccati() const {
  if (!Valori) throw OPgpException("chiave segreta bloccata");
  return *Valori;
}

// The caller owns the returned key and must hold it in a PKey. Without privata the secret values
// are not touched, so this works on a locked key.
EVP_PKEY* OPgpChiaveMateriale::Rsa(bool privata) const {
  Bld bld(OSSL_PARAM_BLD_new());
  Bn n = BnDa(Modulo, false), e = BnDa(Esponente, false);
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  // Declared outside the branch because the builder keeps only pointers to these numbers until
  // DaParametri converts them; inside it they would be freed too early.
  Bn d, p, q, dp, dq, qinv;
  if (privata) {
    const auto& v = Sbloccati();
    if (v.size() < 3) throw OPgpException("chiave segreta troncata");
    // d, p and q as stored; the CRT values are made here (the stored u is not trusted), in constant time.
    d = BnDa(v[0].Vista(), true);
    p = BnDa(v[1].Vista(), true);
    q = BnDa(v[2].Vista(), true);
    BnCtx ctx(BN_CTX_secure_new());
    dp.reset(BN_secure_new());
    dq.reset(BN_secure_new());
    qinv.reset(BN_secure_new());
    Bn p1(BN_dup(p.get())), q1(BN_dup(q.get())), p2(BN_dup(p.get()));
    if (!ctx || !dp || !dq || !qinv || !p1 || !q1 || !p2) throw OPgpException("memoria esaurita");
    // The flags must be in place before the subtractions and divisions, since OpenSSL looks at
    // them to choose its code path.
    for (BIGNUM* b : {dp.get(), dq.get(), qinv.get(), p1.get(), q1.get(), p2.get()}) BN_set_flags(b, BN_FLG_CONSTTIME);
    BN_sub_word(p1.get(), 1);
    BN_sub_word(q1.get(), 1);
    BN_sub_word(p2.get(), 2);
    // The zero tests keep p−1 and q−1 from being zero moduli. The coefficient is q^(p−2) mod p,
    // the inverse of q when p is prime. With p = 11, q = 3 and d = 7: dp = 7, dq = 1, and 3^9 mod
    // 11 = 4, where 3·4 = 12 leaves 1.
    if (BN_is_zero(p1.get()) || BN_is_zero(q1.get()) || BN_mod(dp.get(), d.get(), p1.get(), ctx.get()) != 1 ||
        BN_mod(dq.get(), d.get(), q1.get(), ctx.get()) != 1 ||
        BN_mod_exp_mont_consttime(qinv.get(), q.get(), p2.get(), p.get(), ctx.get(), nullptr) != 1)
      throw OPgpException("chiave RSA non valida");
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get());
  }
  PKey k = DaParametri("RSA", bld.get(), privata);
  if (!k) throw OPgpException("chiave RSA non valida");
  return k.release();
}

// Builds a key on one of the curves named by Gruppo, and the caller owns it. Only Curva and Punto
// are needed for a public key, which lets DecifraSessione use it for the sender's point.
EVP_PKEY* OPgpChiaveMateriale::ParametriEc(bool privata) const {
  const char* g = Gruppo(Curva);
  // VerificaImpronta recognises this message by its text, so the two must change together.
  if (!g) throw OPgpException("curva non gestita");
  Bld bld(OSSL_PARAM_BLD_new());
  OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, g, 0);
  OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, Punto.data(), Punto.size());
  // Must outlive the branch, as in Rsa: the builder reads it only when DaParametri runs.
  Bn d;
  if (privata) {
    const auto& v = Sbloccati();
    if (v.empty()) throw OPgpException("chiave segreta troncata");
    d = BnDa(v[0].Vista(), true);
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get());
  }
  PKey k = DaParametri("EC", bld.get(), privata);
  if (!k) throw OPgpException("punto della curva non valido");
  return k.release();
}

// Here impronta is the digest of the signed data, made with hash, not the key's fingerprint, and v
// holds the signature's values. Malformed signatures and unusable keys give false; only an
// unsupported curve throws.
bool OPgpChiaveMateriale::VerificaImpronta(int hash, std::string_view impronta,
                                           const std::vector<std::string>& v) const {
  try {
    switch (Algoritmo) {
      case OPgpAlgoritmo::Rsa:
      case OPgpAlgoritmo::RsaSoloFirma: {
        if (v.empty()) return false;
        // OpenSSL wants a signature as long as the modulus, but numbers are stored without leading
        // zeros. A 255-octet value under a 2048-bit key is extended to 256.
        auto firma = OPgpFlusso::Lungo(v[0], Significativi(Modulo));
        PKey k(Rsa(false));
        PCtx ctx(EVP_PKEY_CTX_new(k.get(), nullptr));
        return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
               EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
               EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_get_digestbyname(OPgpCifra::NomeHash(hash))) == 1 &&
               EVP_PKEY_verify(ctx.get(), U(firma), firma.size(), U(impronta), impronta.size()) == 1;
      }
      case OPgpAlgoritmo::Ecdsa: {
        if (!Gruppo(Curva)) throw OPgpException("curva non gestita");
        if (v.size() < 2) return false;
        PKey k(ParametriEc(false));
        ECDSA_SIG* sig = ECDSA_SIG_new();
        BIGNUM* r = BN_bin2bn(U(v[0]), static_cast<int>(v[0].size()), nullptr);
        BIGNUM* s = BN_bin2bn(U(v[1]), static_cast<int>(v[1].size()), nullptr);
        // On success sig takes ownership of r and s; until then all three are freed here, and the
        // free functions accept null.
        if (!sig || !r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
          BN_free(r);
          BN_free(s);
          ECDSA_SIG_free(sig);
          return false;
        }
        // OpenSSL verifies the DER form, while OpenPGP carries r and s apart. The encoder
        // allocates der because it starts null, so it must be released with OPENSSL_free.
        unsigned char* der = nullptr;
        int n = i2d_ECDSA_SIG(sig, &der);
        ECDSA_SIG_free(sig);
        PCtx ctx(EVP_PKEY_CTX_new(k.get(), nullptr));
        bool ok = n > 0 && ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
                  EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(n), U(impronta), impronta.size()) == 1;
        OPENSSL_free(der);
        return ok;
      }
      case OPgpAlgoritmo::EdDsa:
        if (Curva != kOidEd25519 || v.size() < 2 || Punto.size() != 33) return false;
        // The two halves are stored as numbers that may have lost leading zeros. Each must be 32
        // octets again before joining, or the second half would start at the wrong place.
        return OCurve25519::Ed25519Verifica(Punto.substr(1), impronta,
                                            OPgpFlusso::Lungo(v[0], 32) + OPgpFlusso::Lungo(v[1], 32));
      // This type has the signature as a single value, in the form FirmaImpronta returns.
      case OPgpAlgoritmo::Ed25519: return !v.empty() && OCurve25519::Ed25519Verifica(Punto, impronta, v[0]);
      default: return false;
    }
  } catch (const OPgpException& e) {
    // An unsupported curve is passed on, so the caller can tell "cannot check" from "wrong
    // signature".
    if (std::string_view(e.what()) == "curva non gestita") throw;
    return false;
  }
}

// Returns the values in the layout VerificaImpronta takes: r and s for Ecdsa, two 32-octet halves
// for EdDsa, and one value for Ed25519 and RSA. A locked key throws.
std::vector<std::string> OPgpChiaveMateriale::FirmaImpronta(int hash, std::string_view impronta) const {
  if (!PuoFirmare()) throw OPgpException("questa chiave non firma");
  const auto& v = Sbloccati();
  switch (Algoritmo) {
    case OPgpAlgoritmo::Ecdsa: {
      PKey k(ParametriEc(true));
      PCtx ctx(EVP_PKEY_CTX_new(k.get(), nullptr));
      if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1) throw OPgpException("firma non riuscita");
      OSegreto der =
          DueTempi([&](unsigned char* o,
                       size_t* n) { return EVP_PKEY_sign(ctx.get(), o, n, U(impronta), impronta.size()) == 1; },
                   "firma non riuscita");
      // The decoder moves the pointer it is given, so it gets a separate variable that points into
      // der.
      const unsigned char* p = U(der.Vista());
      ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
      if (!sig) throw OPgpException("firma non riuscita");
      size_t c = LunghezzaCampo(Gruppo(Curva));
      std::string r(c, '\0'), s(c, '\0');
      // Both numbers are padded to the fixed width c, so on P-256 each is 32 octets even when it
      // starts with zeros.
      BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(r.data()), static_cast<int>(c));
      BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(c));
      ECDSA_SIG_free(sig);
      return {r, s};
    }
    case OPgpAlgoritmo::EdDsa: {
      OSegreto seme(OPgpFlusso::Lungo(v.at(0).Vista(), 32));
      auto f = OCurve25519::Ed25519Firma(seme.Vista(), impronta);
      return {f.substr(0, 32), f.substr(32)};
    }
    case OPgpAlgoritmo::Ed25519: return {OCurve25519::Ed25519Firma(v.at(0).Vista(), impronta)};
    // Only RSA gets here, since PuoFirmare has ruled out the rest. Setting the digest makes
    // OpenSSL put the hash identifier in front of the digest before padding, so hash must be the
    // one that made impronta.
    default: {
      PKey k(Rsa(true));
      PCtx ctx(EVP_PKEY_CTX_new(k.get(), nullptr));
      if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
          EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
          EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_get_digestbyname(OPgpCifra::NomeHash(hash))) != 1)
        throw OPgpException("firma non riuscita");
      OSegreto out =
          DueTempi([&](unsigned char* o,
                       size_t* n) { return EVP_PKEY_sign(ctx.get(), o, n, U(impronta), impronta.size()) == 1; },
                   "firma non riuscita");
      return {std::string(out.Vista())};
    }
  }
}

// Sum of the octets modulo 65536, big-endian: FF FF 02 adds up to 512 and gives 02 00.
std::string OPgpChiaveMateriale::Somma(std::string_view o) {
  unsigned s = 0;
  for (unsigned char c : o) s += c;
  std::string out(2, '\0');
  out[0] = static_cast<char>((s >> 8) & 0xFF);
  out[1] = static_cast<char>(s & 0xFF);
  return out;
}

// Derives the key that wraps the session key from the ECDH secret. The parameters include this
// key's curve and fingerprint, so both sides must feed exactly the same octets or unwrapping
// fails.
OSegreto OPgpChiaveMateriale::Kek(std::string_view condiviso) const {
  std::string param;
  param.push_back(static_cast<char>(Curva.size()));
  param += Curva;
  param += std::string("\x12\x03\x01", 3);
  param.push_back(static_cast<char>(HashKdf));
  param.push_back(static_cast<char>(CifrarioKdf));
  // The four trailing spaces belong to the value: the standard fixes it at 20 octets.
  param += "Anonymous Sender    ";
  param += Impronta;
  size_t n = OPgpCifra::LunghezzaChiave(CifrarioKdf);
  // Only one hash round is made, with the counter at 1, so the digest must be at least as long as
  // the key. A 32-octet digest gives a 16-octet key from its first half and cannot serve a longer
  // one than 32.
  OSegreto d(Digest(HashKdf, {std::string_view("\0\0\0\1", 4), condiviso, param}));
  if (d.size() < n) throw OPgpException("impronta troppo corta per la chiave");
  return OSegreto(d.Vista().substr(0, n));
}

// Encrypts the algorithm octet, the session key and its two-octet sum for this key, and returns
// the packet fields that DecifraSessione reads. It needs only the public part.
std::string OPgpChiaveMateriale::CifraSessione(int algoritmo, std::string_view chiave) const {
  if (!PuoCifrare()) throw OPgpException("questa chiave non cifra");
  OSegreto m;
  // Room for the three extra octets and up to eight of padding, so the buffer is not reallocated
  // and no copy of the session key stays behind in freed memory.
  m.Dati().reserve(chiave.size() + 3 + 8);
  m.Dati().push_back(static_cast<char>(algoritmo));
  m.Dati().append(chiave);
  m.Dati().append(Somma(chiave));
  std::string out;
  if (Algoritmo != OPgpAlgoritmo::Ecdh) {
    PKey k(Rsa(false));
    PCtx ctx(EVP_PKEY_CTX_new(k.get(), nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
      throw OPgpException("cifratura della chiave di sessione non riuscita");
    OSegreto c = DueTempi(
        [&](unsigned char* o, size_t* n) { return EVP_PKEY_encrypt(ctx.get(), o, n, U(m.Vista()), m.size()) == 1; },
        "cifratura della chiave di sessione non riuscita");
    OPgpFlusso::ScriviMpi(out, c.Vista());
    return out;
  }
  // Each call makes a new ephemeral key; its public point travels with the message, and the
  // recipient repeats the agreement with it.
  std::string effimero;
  OSegreto condiviso;
  if (Curva == kOidCurve25519) {
    if (Punto.size() != 33) throw OPgpException("punto della curva non valido");
    OSegreto s(Casuali(32));
    effimero = "\x40" + OCurve25519::X25519(s.Vista(), std::string("\x09") + std::string(31, '\0'));
    condiviso = OSegreto(OCurve25519::X25519(s.Vista(), std::string_view(Punto).substr(1)));
  } else {
    const char* g = Gruppo(Curva);
    PKey dest(ParametriEc(false));
    EVP_PKEY* e = EVP_EC_gen(g);
    if (!e) throw OPgpException("chiave effimera non creata");
    PKey eff(e);
    size_t n = 0;
    // The first call only asks for the length of the encoded point, and the second fills the
    // buffer.
    EVP_PKEY_get_octet_string_param(eff.get(), OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &n);
    effimero.assign(n, '\0');
    EVP_PKEY_get_octet_string_param(eff.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                    reinterpret_cast<unsigned char*>(effimero.data()), n, &n);
    condiviso = Accordo(eff.get(), dest.get(), "accordo ECDH non riuscito");
  }
  OSegreto kek = Kek(condiviso.Vista());
  // Key wrapping works on blocks of 8 octets. A 32-octet key makes m 35 octets long, so k = 5 and
  // the total is 40. A length that is already a multiple of 8 gets 8 more, so the last octet
  // always tells how much to remove.
  size_t k = 8 - m.size() % 8;
  m.Dati().append(k, static_cast<char>(k));
  std::string avvolti = OPgpCifra::Avvolgi(kek.Vista(), m.Vista());
  OPgpFlusso::ScriviMpi(out, effimero);
  out.push_back(static_cast<char>(avvolti.size()));
  out += avvolti;
  return out;
}

// Recovers the session key from the fields CifraSessione writes. The key must be unlocked, and
// types that neither RSA nor PuoCifrare covers are refused before any secret is used.
OPgpSessione OPgpChiaveMateriale::DecifraSessione(std::string_view campi) const {
  bool rsa = Algoritmo == OPgpAlgoritmo::Rsa || Algoritmo == OPgpAlgoritmo::RsaSoloCifratura;
  if (!rsa && !(Algoritmo == OPgpAlgoritmo::Ecdh && PuoCifrare())) throw OPgpException("questa chiave non decifra");
  const auto& v = Sbloccati();
  OSegreto m;
  size_t pos = 0;
  if (rsa) {
    size_t lung = Significativi(Modulo);
    std::string c;
    // A field that cannot be read gives the same message as a failed decryption.
    try {
      c = OPgpFlusso::Lungo(OPgpFlusso::Mpi(campi, pos), lung);
    } catch (const OPgpException&) {
      throw OPgpException("chiave di sessione non decifrabile");
    }
    PKey k(Rsa(true));
    PCtx ctx(EVP_PKEY_CTX_new(k.get(), nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
      throw OPgpException("chiave di sessione non decifrabile");
    m = DueTempi([&](unsigned char* o, size_t* n) { return EVP_PKEY_decrypt(ctx.get(), o, n, U(c), c.size()) == 1; },
                 "chiave di sessione non decifrabile");
  } else {
    std::string eff(OPgpFlusso::Mpi(campi, pos));
    // One octet of length precedes the wrapped key. Both tests come before the slice, so a
    // truncated packet is refused.
    if (pos >= campi.size()) throw OPgpException("chiave di sessione non valida");
    size_t n = static_cast<uint8_t>(campi[pos++]);
    if (campi.size() - pos < n) throw OPgpException("chiave di sessione non valida");
    std::string_view avvolti = campi.substr(pos, n);
    OSegreto condiviso;
    if (Curva == kOidCurve25519) {
      if (eff.size() != 33) throw OPgpException("chiave di sessione non valida");
      std::string s = Rovescia(OPgpFlusso::Lungo(v.at(0).Vista(), 32));
      OSegreto scalare(s);
      OPENSSL_cleanse(s.data(), s.size());
      // Joins all the octets instead of stopping at the first non-zero one, so the time taken does
      // not depend on the secret.
      uint8_t o = 0;
      for (char ch : scalare.Vista()) o |= static_cast<uint8_t>(ch);
      if (o == 0) throw OPgpException("chiave di sessione non decifrabile");
      try {
        condiviso = OSegreto(OCurve25519::X25519(scalare.Vista(), std::string_view(eff).substr(1)));
      } catch (const OPgpException&) {
        throw OPgpException("chiave di sessione non decifrabile");
      }
    } else {
      PKey mia(ParametriEc(true));
      // A temporary with only the curve and the point is enough for ParametriEc to build the
      // sender's key on this key's own curve.
      OPgpChiaveMateriale loro;
      loro.Curva = Curva;
      loro.Punto = eff;
      PKey pari(loro.ParametriEc(false));
      condiviso = Accordo(mia.get(), pari.get(), "chiave di sessione non decifrabile");
    }
    OSegreto kek = Kek(condiviso.Vista());
    m = OPgpCifra::Svolgi(kek.Vista(), avvolti);
    // The last octet gives the padding length, from 1 to 8 and no more than the data: 40 octets
    // ending in 05 become 35. An empty result gives 0 and is refused by the same test.
    size_t k = m.size() ? static_cast<uint8_t>(m.Vista().back()) : 0;
    if (k < 1 || k > 8 || k > m.size()) throw OPgpException("chiave di sessione non valida");
    m.Dati().resize(m.size() - k);
  }
  // RSA gives one message for padding and checksum alike, so neither can be told apart.
  const char* errore = rsa ? "chiave di sessione non decifrabile" : "chiave di sessione non valida";
  // An algorithm octet and a two-octet sum are the least a message can hold; this also keeps the
  // subtraction below from wrapping. Of 35 octets, the 32 from offset 1 are the key.
  if (m.size() < 3) throw OPgpException(errore);
  std::string_view chiave = m.Vista().substr(1, m.size() - 3);
  if (CRYPTO_memcmp(Somma(chiave).data(), m.Vista().data() + m.size() - 2, 2) != 0) throw OPgpException(errore);
  OPgpSessione s;
  s.Algoritmo = static_cast<uint8_t>(m.Vista()[0]);
  s.Chiave = OSegreto(chiave);
  return s;
}

// Makes an unlocked key with a fresh secret. Valori is set without Coerente because the public
// point is computed here from the same secret.
OPgpChiaveMateriale OPgpChiaveMateriale::Nuova(OPgpAlgoritmo algoritmo, uint32_t creata) {
  if (algoritmo != OPgpAlgoritmo::EdDsa && algoritmo != OPgpAlgoritmo::Ecdh)
    throw OPgpException("si creano solo chiavi Ed25519 e Curve25519");
  OPgpChiaveMateriale m;
  m.Creata = creata;
  m.Algoritmo = algoritmo;
  OSegreto s(Casuali(32));
  auto valori = std::make_shared<std::vector<OSegreto>>();
  if (algoritmo == OPgpAlgoritmo::EdDsa) {
    m.Curva = kOidEd25519;
    m.Punto = "\x40" + OCurve25519::Ed25519Pubblica(s.Vista());
    // The seed is moved away only after the public point has been computed from it.
    valori->push_back(std::move(s));
  } else {
    // Fixes the bits X25519 requires: the lowest three cleared, the top one cleared and the next
    // one set, so a last octet of FF becomes 7F and 00 becomes 40. It is done while the scalar is
    // little-endian, before the reversal for storage.
    s.data()[0] = static_cast<char>(s.data()[0] & 0xF8);
    s.data()[31] = static_cast<char>((s.data()[31] & 0x7F) | 0x40);
    m.Curva = kOidCurve25519;
    m.Punto = "\x40" + OCurve25519::X25519(s.Vista(), std::string("\x09") + std::string(31, '\0'));
    std::string r = Rovescia(s.Vista());
    valori->emplace_back(r);
    OPENSSL_cleanse(r.data(), r.size());
  }
  // Writes the public body in the order Leggi parses: version, time, algorithm, curve and point,
  // then the KDF field for Ecdh. It must be complete before the fingerprint is taken.
  std::string& c = m.CorpoPubblico;
  c.push_back(4);
  OPgpFlusso::ScriviU32(c, creata);
  c.push_back(static_cast<char>(algoritmo));
  c.push_back(static_cast<char>(m.Curva.size()));
  c += m.Curva;
  OPgpFlusso::ScriviMpi(c, m.Punto);
  if (algoritmo == OPgpAlgoritmo::Ecdh) {
    c += std::string("\x03\x01", 2);
    c.push_back(static_cast<char>(m.HashKdf));
    c.push_back(static_cast<char>(m.CifrarioKdf));
  }
  m.CalcolaImpronta();
  m.HaSegreto = true;
  m.Valori = std::move(valori);
  return m;
}

// Writes the public body followed by the secret fields, in the form LeggiSegreta reads. A missing
// or empty passphrase exports the secret unprotected, and a locked key throws.
std::string OPgpChiaveMateriale::CorpoSegreto(std::optional<std::string_view> passphrase) const {
  const auto& v = Sbloccati();
  OSegreto s;
  for (const auto& x : v) {
    std::string mpi;
    if (Algoritmo == OPgpAlgoritmo::X25519 || Algoritmo == OPgpAlgoritmo::Ed25519) {
      mpi = std::string(x.Vista());
    } else {
      // Space for the value and its two-octet length, so mpi does not move while it is written and
      // the wipe below covers the only buffer it used.
      mpi.reserve(x.size() + 2);
      OPgpFlusso::ScriviMpi(mpi, x.Vista());
    }
    s.Dati() += mpi;
    OPENSSL_cleanse(mpi.data(), mpi.size());
  }
  std::string out = CorpoPubblico;
  if (passphrase && !passphrase->empty()) {
    // Salt and IV are new for each export, so the same key and passphrase give different octets
    // every time.
    std::string sale = Casuali(8), iv = Casuali(16);
    // Usage 254, cipher 9, S2K type 3 and hash 8, in the order LeggiSegreta reads them. They must
    // agree with the arguments of S2k and CfbCifra below, and the 0xFF after the salt with
    // Conteggio(255).
    out += std::string("\xFE\x09\x03\x08", 4);
    out += sale;
    out.push_back(static_cast<char>(0xFF));
    out += iv;
    OSegreto chiave = OPgpCifra::S2k(3, 8, sale, OPgpCifra::Conteggio(255), *passphrase, 32);
    OSegreto chiaro;
    // The 20 extra octets are for the digest, so appending it does not reallocate the clear
    // secret.
    chiaro.Dati().reserve(s.size() + 20);
    chiaro.Dati() += s.Vista();
    chiaro.Dati() += Digest(2, {s.Vista()});
    out += OPgpCifra::CfbCifra(9, chiave.Vista(), iv, chiaro.Vista());
  } else {
    // Usage 0 means no protection header: the values follow directly, closed by the two-octet sum
    // instead of the 20-octet digest.
    out.push_back(0);
    out += s.Vista();
    out += Somma(s.Vista());
  }
  return out;
}

}  // namespace vel
