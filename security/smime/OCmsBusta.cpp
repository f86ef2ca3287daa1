// EnvelopedData: AES-256-CBC content under a random key, carried to each recipient with RSA; and
// opening AuthEnvelopedData (AES-GCM), which other clients send.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <algorithm>

#include "core/OHex.h"
#include "security/smime/OCms.h"
#include "security/smime/OCmsInterno.h"
#include "security/smime/OSsl.h"

namespace vel {

namespace {

constexpr const char* kOidRsa = "1.2.840.113549.1.1.1";
constexpr const char* kOidOaep = "1.2.840.113549.1.1.7";
constexpr const char* kOidAes256 = "2.16.840.1.101.3.4.1.42";

// Wipes a key when it goes out of scope.
struct ChiaveSessione {
  std::string k;
  ~ChiaveSessione() { OPENSSL_cleanse(k.data(), k.size()); }
};

const uint8_t* U(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Cbc(const EVP_CIPHER* c, std::string_view chiave, std::string_view iv, std::string_view dati, bool cifra) {
  ssl::CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string out(dati.size() + 32, '\0');
  int n = 0, m = 0;
  if (!ctx || EVP_CipherInit_ex(ctx.get(), c, nullptr, U(chiave), U(iv), cifra ? 1 : 0) != 1)
    throw OCmsException("contenuto cifrato rovinato");
  if (dati.size() > size_t(INT32_MAX) - 64) throw OCmsException("contenuto cifrato rovinato");
  if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<uint8_t*>(out.data()), &n, U(dati), int(dati.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(out.data()) + n, &m) != 1) {
    ERR_clear_error();
    OPENSSL_cleanse(out.data(), out.size());
    throw OCmsException("contenuto cifrato rovinato");
  }
  out.resize(size_t(n + m));
  return out;
}

std::string EmailDi(const OX509& c) {
  auto alt = c.EmailAlternative();
  return alt.empty() ? c.EmailSoggetto() : alt.front();
}

}  // namespace

std::string OCms::Cifra(std::string_view contenuto, const std::vector<OX509>& destinatari) {
  std::vector<const OX509*> scelti;
  std::vector<std::string> impronte;
  for (auto& d : destinatari) {
    std::string i = d.Impronta();
    if (std::find(impronte.begin(), impronte.end(), i) != impronte.end()) continue;
    impronte.push_back(i);
    scelti.push_back(&d);
  }
  if (scelti.empty()) throw OCmsException("nessun destinatario");
  ChiaveSessione cek{std::string(32, '\0')};
  std::string iv(16, '\0');
  ByteCasuali(cek.k.data(), cek.k.size());
  ByteCasuali(iv.data(), iv.size());

  std::vector<std::string> destinatariInfo;
  for (auto* d : scelti) {
    if (!d->Rsa()) throw OCmsException("il certificato di " + EmailDi(*d) + " non ha una chiave RSA");
    ssl::PCtx ctx(EVP_PKEY_CTX_new(X509_get0_pubkey(d->Ptr()), nullptr));
    size_t n = 0;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &n, U(cek.k), cek.k.size()) != 1)
      throw OCmsException("il certificato di " + EmailDi(*d) + " non ha una chiave RSA");
    std::string ek(n, '\0');
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<uint8_t*>(ek.data()), &n, U(cek.k), cek.k.size()) != 1)
      throw OCmsException("il certificato di " + EmailDi(*d) + " non ha una chiave RSA");
    ek.resize(n);
    destinatariInfo.push_back(der::Sequenza(
        {der::Intero(0), cms::IssuerAndSerial(*d), der::Sequenza({der::Oid(kOidRsa), der::Null()}), der::Ottetti(ek)}));
  }
  std::string cifrato = Cbc(EVP_aes_256_cbc(), cek.k, iv, contenuto, true);
  std::string eci = der::Sequenza(
      {der::Oid(kIdData), der::Sequenza({der::Oid(kOidAes256), der::Ottetti(iv)}), der::Tlv(0x80, cifrato)});
  cifrato.clear();
  cifrato.shrink_to_fit();
  std::string env = der::Sequenza({der::Intero(0), der::Set(std::move(destinatariInfo)), eci});
  eci.clear();
  eci.shrink_to_fit();
  return der::Sequenza({der::Oid(kIdEnvelopedData), der::Tlv(0xA0, env)});
}

namespace {

// The recipient info addressed to one of the user's certificates, with its encrypted key.
struct Destinatario {
  std::vector<OX509> Candidati;  // the user's certificates with their private keys
  const OX509* Mio = nullptr;    // into Candidati
  std::string Algoritmo, Parametri, Cifrata;
};

void LeggiDestinatari(OBerLettore& r, const std::vector<OX509>& miei, Destinatario& d) {
  for (auto& m : miei)
    if (m.HaChiavePrivata()) d.Candidati.push_back(m);
  OBerElemento infos = r.Leggi(ber::kUniversale, ber::kSet, "i destinatari");
  OBerLettore ir = r.Dentro(infos);
  while (!ir.Fine() && !d.Mio) {
    OBerElemento ri = ir.Leggi();
    if (!ri.Universale(ber::kSequenza)) continue;  // key agreement, KEK, password: not ours
    OBerLettore rr = ir.Dentro(ri);
    rr.IntBytes();
    const OX509* c = cms::Trova(rr.Leggi(), d.Candidati);
    OBerElemento alg = rr.Leggi(ber::kUniversale, ber::kSequenza, "l'algoritmo della chiave");
    OBerLettore ar = rr.Dentro(alg);
    std::string oid = ar.Oid();
    OBerElemento pe;
    std::string par = ar.Guarda(pe) ? std::string(pe.Intero) : std::string();
    std::string ek = rr.Ottetti();
    if (!c) continue;
    d.Mio = c;
    d.Algoritmo = std::move(oid);
    d.Parametri = std::move(par);
    d.Cifrata = std::move(ek);
  }
  if (!d.Mio) throw OCmsException("il messaggio non è cifrato per nessuno dei tuoi certificati");
  if (EVP_PKEY_get_base_id(d.Mio->ChiavePrivata()) != EVP_PKEY_RSA)
    throw OCmsException("la chiave del certificato non è RSA");
}

// The content key, `lunghezza` bytes for the content cipher (with OAEP, any of `ammesse`).
void ChiaveContenuto(const Destinatario& d, size_t lunghezza, const std::vector<size_t>& ammesse, ChiaveSessione& cek) {
  ssl::PCtx ctx(EVP_PKEY_CTX_new(d.Mio->ChiavePrivata(), nullptr));
  bool oaep = d.Algoritmo == kOidOaep;
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1)
    throw OCmsException("chiave privata che non corrisponde al messaggio");
  if (oaep) {
    const EVP_MD* md = EVP_sha1();
    if (!d.Parametri.empty()) {
      // RSAES-OAEP-params: [0] hashAlgorithm, then fields we do not read.
      OBerLettore pr(d.Parametri);
      OBerElemento ps = pr.Leggi(ber::kUniversale, ber::kSequenza, "i parametri OAEP");
      OBerLettore pp = pr.Dentro(ps);
      OBerElemento h;
      if (pp.Guarda(h) && h.Contesto(0)) {
        OBerLettore hr = pp.Dentro(h);
        OBerElemento hs = hr.Leggi(ber::kUniversale, ber::kSequenza, "l'impronta OAEP");
        md = cms::Hash(hr.Dentro(hs).Oid());
      }
    }
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), md) != 1 || EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md) != 1)
      throw OCmsException("chiave privata che non corrisponde al messaggio");
  } else if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
    throw OCmsException("chiave privata che non corrisponde al messaggio");
  }
  cek.k.assign(size_t(EVP_PKEY_get_size(d.Mio->ChiavePrivata())), '\0');
  size_t n = cek.k.size();
  bool ok =
      EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<uint8_t*>(cek.k.data()), &n, U(d.Cifrata), d.Cifrata.size()) == 1;
  ERR_clear_error();
  if (oaep) {
    if (!ok) throw OCmsException("chiave privata che non corrisponde al messaggio");
    cek.k.resize(n);
    if (std::find(ammesse.begin(), ammesse.end(), n) == ammesse.end())
      throw OCmsException("contenuto cifrato rovinato");
    return;
  }
  // PKCS#1 v1.5: a padding failure must not tell itself apart from a wrong content key, or the
  // answers become an oracle on the key; go on with a random key instead.
  ChiaveSessione casuale{std::string(lunghezza, '\0')};
  ByteCasuali(casuale.k.data(), lunghezza);
  unsigned buona = unsigned(ok) & unsigned(n == lunghezza);
  uint8_t maschera = uint8_t(0) - uint8_t(buona);
  for (size_t i = 0; i < lunghezza; ++i)
    casuale.k[i] = char((uint8_t(cek.k[i]) & maschera) | (uint8_t(casuale.k[i]) & uint8_t(~maschera)));
  std::swap(cek.k, casuale.k);
}

// The content of an EncryptedContentInfo: its cipher's identifier and parameters, and the bytes.
struct ContenutoCifrato {
  std::string Cifrario, Parametri, Byte;
};

ContenutoCifrato LeggiContenuto(OBerLettore& r) {
  OBerElemento eci = r.Leggi(ber::kUniversale, ber::kSequenza, "il contenuto cifrato");
  OBerLettore er = r.Dentro(eci);
  er.Oid();
  OBerElemento ca = er.Leggi(ber::kUniversale, ber::kSequenza, "l'algoritmo del contenuto");
  OBerLettore car = er.Dentro(ca);
  ContenutoCifrato c;
  c.Cifrario = car.Oid();
  OBerElemento pe;
  if (car.Guarda(pe)) c.Parametri = std::string(car.Leggi().Intero);
  if (!er.Fine()) c.Byte = OBerLettore::Ottetti(er.Leggi(ber::kContesto, 0, "il contenuto cifrato"), 2);
  return c;
}

// The start both envelopes share: version, originator info, the recipients and the encrypted
// content. The reader is left on what follows.
OBerLettore ApriBusta(std::string_view cms, const char* tipo, const char* nome, const std::vector<OX509>& miei,
                      Destinatario& d, ContenutoCifrato& c) {
  OBerLettore ci = cms::ApriContentInfo(cms, tipo);
  OBerElemento env = ci.Leggi(ber::kUniversale, ber::kSequenza, nome);
  OBerLettore r = ci.Dentro(env);
  r.IntBytes();
  OBerElemento e;
  if (r.Guarda(e) && e.Contesto(0)) r.Leggi();
  LeggiDestinatari(r, miei, d);
  c = LeggiContenuto(r);
  return r;
}

std::string Gcm(std::string_view chiave, std::string_view nonce, std::string_view aad, std::string_view dati,
                std::string_view tag) {
  const EVP_CIPHER* c = chiave.size() == 16   ? EVP_aes_128_gcm()
                        : chiave.size() == 24 ? EVP_aes_192_gcm()
                                              : EVP_aes_256_gcm();
  ssl::CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (dati.size() > size_t(INT32_MAX) - 64 || aad.size() > size_t(INT32_MAX))
    throw OCmsException("contenuto cifrato rovinato");
  std::string out(dati.size() + 16, '\0');
  int n = 0, m = 0, a = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), c, nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, U(chiave), U(nonce)) == 1 &&
            (aad.empty() || EVP_DecryptUpdate(ctx.get(), nullptr, &a, U(aad), int(aad.size())) == 1) &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(out.data()), &n, U(dati), int(dati.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tag.size()), const_cast<char*>(tag.data())) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(out.data()) + n, &m) == 1;
  if (!ok) {
    // Nothing of a text that fails its tag is handed out.
    ERR_clear_error();
    OPENSSL_cleanse(out.data(), out.size());
    throw OCmsException("contenuto cifrato rovinato");
  }
  out.resize(size_t(n + m));
  return out;
}

// AuthEnvelopedData with AES-GCM: the tag covers the content and the authenticated attributes.
std::string DecifraAutenticato(std::string_view cms, const std::vector<OX509>& miei) {
  Destinatario d;
  ContenutoCifrato c;
  OBerLettore r = ApriBusta(cms, OCms::kIdAuthEnvelopedData, "l'AuthEnvelopedData", miei, d, c);
  OBerElemento e;
  std::string aad;
  if (r.Guarda(e) && e.Contesto(1)) {
    // Authenticated with the SET OF tag in place of the implicit [1].
    OBerElemento attributi = r.Leggi();
    if (attributi.Indefinito) throw OCmsException("struttura CMS non valida: attributi autenticati non DER");
    aad.assign(attributi.Intero);
    aad[0] = char(0x31);
  }
  const std::string tag = r.Ottetti();

  size_t lunghezza = 0;
  if (c.Cifrario == "2.16.840.1.101.3.4.1.6") {
    lunghezza = 16;
  } else if (c.Cifrario == "2.16.840.1.101.3.4.1.26") {
    lunghezza = 24;
  } else if (c.Cifrario == "2.16.840.1.101.3.4.1.46") {
    lunghezza = 32;
  } else {
    throw OCmsException("cifratura del contenuto non gestita (" + c.Cifrario + ")");
  }
  // GCMParameters: the nonce, and the tag's length (12 when absent).
  OBerLettore pr(c.Parametri);
  OBerElemento ps = pr.Leggi(ber::kUniversale, ber::kSequenza, "i parametri GCM");
  OBerLettore pp = pr.Dentro(ps);
  const std::string nonce = pp.Ottetti();
  size_t lunghezzaTag = 12;
  if (!pp.Fine()) {
    const std::string v = pp.IntBytes();
    lunghezzaTag = v.size() == 1 ? uint8_t(v[0]) : 0;
  }
  if (nonce.empty() || nonce.size() > 64 || lunghezzaTag < 12 || lunghezzaTag > 16 || tag.size() != lunghezzaTag)
    throw OCmsException("contenuto cifrato rovinato");
  ChiaveSessione cek;
  ChiaveContenuto(d, lunghezza, {lunghezza}, cek);
  return Gcm(cek.k, nonce, aad, c.Byte, tag);
}

}  // namespace

std::string OCms::Decifra(std::string_view cms, const std::vector<OX509>& miei) {
  return cms::Struttura([&]() -> std::string {
    if (Tipo(cms) == std::optional<std::string>(kIdAuthEnvelopedData)) return DecifraAutenticato(cms, miei);
    Destinatario d;
    ContenutoCifrato c;
    ApriBusta(cms, kIdEnvelopedData, "l'EnvelopedData", miei, d, c);

    size_t lunghezza = 0;
    bool aes = true;
    if (c.Cifrario == "2.16.840.1.101.3.4.1.2") {
      lunghezza = 16;
    } else if (c.Cifrario == "2.16.840.1.101.3.4.1.22") {
      lunghezza = 24;
    } else if (c.Cifrario == kOidAes256) {
      lunghezza = 32;
    } else if (c.Cifrario == "1.2.840.113549.3.7") {
      lunghezza = 24;
      aes = false;
    } else {
      throw OCmsException("cifratura del contenuto non gestita (" + c.Cifrario + ")");
    }
    // The IV is the algorithm's parameter, an OCTET STRING.
    std::string iv;
    if (!c.Parametri.empty()) iv = OBerLettore(c.Parametri).Ottetti();
    ChiaveSessione cek;
    ChiaveContenuto(d, lunghezza, aes ? std::vector<size_t>{16, 24, 32} : std::vector<size_t>{24}, cek);
    const EVP_CIPHER* cifrario = !aes                 ? EVP_des_ede3_cbc()
                                 : cek.k.size() == 16 ? EVP_aes_128_cbc()
                                 : cek.k.size() == 24 ? EVP_aes_192_cbc()
                                                      : EVP_aes_256_cbc();
    if (iv.size() != size_t(EVP_CIPHER_get_iv_length(cifrario))) throw OCmsException("contenuto cifrato rovinato");
    return Cbc(cifrario, cek.k, iv, c.Byte, false);
  });
}

}  // namespace vel
