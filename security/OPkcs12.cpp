#include "security/OPkcs12.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <memory>

namespace vel {

namespace {

// Old files use RC2-40, which only the legacy provider has; the default one must then be
// loaded by name too.
void Provider() {
  static const bool caricati = [] {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    ERR_clear_error();
    return true;
  }();
  (void)caricati;
}

uint64_t Iterazioni(const X509_ALGOR* alg) {
  const ASN1_OBJECT* oid = nullptr;
  int tipo = 0;
  const void* par = nullptr;
  X509_ALGOR_get0(&oid, &tipo, &par, alg);
  if (tipo != V_ASN1_SEQUENCE || !par) throw OPkcs12Errore("parametri di cifratura non validi");
  const ASN1_TYPE* t = alg->parameter;
  if (OBJ_obj2nid(oid) == NID_pbes2) {
    auto* p2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), t));
    if (!p2) throw OPkcs12Errore("parametri di cifratura non validi");
    uint64_t n = 1;
    if (OBJ_obj2nid(p2->keyfunc->algorithm) == NID_id_pbkdf2) {
      auto* kdf =
          static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), p2->keyfunc->parameter));
      if (!kdf) {
        PBE2PARAM_free(p2);
        throw OPkcs12Errore("parametri di cifratura non validi");
      }
      long v = ASN1_INTEGER_get(kdf->iter);
      n = v > 0 ? uint64_t(v) : UINT64_MAX;
      PBKDF2PARAM_free(kdf);
    }
    PBE2PARAM_free(p2);
    return n;
  }
  auto* p1 = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), t));
  if (!p1) throw OPkcs12Errore("parametri di cifratura non validi");
  long v = ASN1_INTEGER_get(p1->iter);
  PBEPARAM_free(p1);
  return v > 0 ? uint64_t(v) : UINT64_MAX;
}

struct Bilancio {
  uint64_t totale = 0;
  size_t voci = 0;
  void Voce() {
    if (++voci > OPkcs12::kVociMassime) throw OPkcs12Errore("troppe voci nel file PKCS#12");
  }
  void Deriva(uint64_t n) {
    if (n > OPkcs12::kIterazioniPerVoce || (totale += n) > OPkcs12::kIterazioniTotali)
      throw OPkcs12Errore("troppe iterazioni nel file PKCS#12");
  }
};

using Pila7 = std::unique_ptr<STACK_OF(PKCS7), decltype([](STACK_OF(PKCS7) * s) { sk_PKCS7_pop_free(s, PKCS7_free); })>;
using PilaBag =
    std::unique_ptr<STACK_OF(PKCS12_SAFEBAG),
                    decltype([](STACK_OF(PKCS12_SAFEBAG) * s) { sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free); })>;

// Every derivation the file asks for, counted before one is made.
void ControllaLimiti(PKCS12* p, const char* pass) {
  Bilancio b;
  const ASN1_INTEGER* iter = nullptr;
  if (PKCS12_mac_present(p)) {
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iter, p);
    long v = iter ? ASN1_INTEGER_get(iter) : 1;
    b.Deriva(v > 0 ? uint64_t(v) : UINT64_MAX);
  }
  Pila7 sicuri(PKCS12_unpack_authsafes(p));
  if (!sicuri) throw OPkcs12Errore("file PKCS#12 non valido");
  for (int i = 0; i < sk_PKCS7_num(sicuri.get()); ++i) {
    PKCS7* p7 = sk_PKCS7_value(sicuri.get(), i);
    b.Voce();
    PilaBag bags;
    int nid = OBJ_obj2nid(p7->type);
    if (nid == NID_pkcs7_data) {
      bags.reset(PKCS12_unpack_p7data(p7));
    } else if (nid == NID_pkcs7_encrypted) {
      if (!p7->d.encrypted || !p7->d.encrypted->enc_data) throw OPkcs12Errore("file PKCS#12 non valido");
      b.Deriva(Iterazioni(p7->d.encrypted->enc_data->algorithm));
      bags.reset(PKCS12_unpack_p7encdata(p7, pass, pass ? -1 : 0));
    } else {
      continue;
    }
    if (!bags) throw OPkcs12Errore("password errata o file PKCS#12 non valido");
    for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
      PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
      b.Voce();
      if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
        const X509_ALGOR* alg = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
        if (alg) b.Deriva(Iterazioni(alg));
      }
    }
  }
}

}  // namespace

OPkcs12::Contenuto OPkcs12::Carica(std::string_view byte, std::optional<std::string_view> password) {
  if (byte.size() > kByteMassimi) throw OPkcs12Errore("file PKCS#12 troppo grande");
  Provider();
  auto u = reinterpret_cast<const unsigned char*>(byte.data());
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p(d2i_PKCS12(nullptr, &u, long(byte.size())), PKCS12_free);
  if (!p) {
    ERR_clear_error();
    throw OPkcs12Errore("file PKCS#12 non valido");
  }
  std::string pass(password.value_or(""));
  struct Pulisci {
    std::string& s;
    ~Pulisci() { OPENSSL_cleanse(s.data(), s.size()); }
  } pulisci{pass};
  // Without a password a file may be protected by the empty one or by none: try both, as readers do.
  const char* pw = pass.c_str();
  if (pass.empty() && PKCS12_mac_present(p.get()) && !PKCS12_verify_mac(p.get(), "", 0) &&
      PKCS12_verify_mac(p.get(), nullptr, 0))
    pw = nullptr;
  ERR_clear_error();
  ControllaLimiti(p.get(), pw);
  EVP_PKEY* chiave = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* altri = nullptr;
  if (PKCS12_parse(p.get(), pw, &chiave, &cert, &altri) != 1) {
    ERR_clear_error();
    throw OPkcs12Errore("password errata o file PKCS#12 non valido");
  }
  Contenuto c;
  if (cert && chiave) c.Mio = OX509::Da(cert, chiave);
  // A certificate without its key is one of the others.
  if (cert && !chiave) c.Altri.push_back(OX509::Da(cert));
  for (int i = 0; altri && i < sk_X509_num(altri); ++i) c.Altri.push_back(OX509::Da(sk_X509_value(altri, i)));
  EVP_PKEY_free(chiave);
  X509_free(cert);
  sk_X509_pop_free(altri, X509_free);
  return c;
}

}  // namespace vel
