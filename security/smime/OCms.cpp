#include "security/smime/OCms.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include "security/smime/OCmsException.h"
#include "security/smime/OCmsInterno.h"
#include "security/smime/OSsl.h"

namespace vel {

namespace {

constexpr const char* kOidSha256 = "2.16.840.1.101.3.4.2.1";
constexpr const char* kOidContentType = "1.2.840.113549.1.9.3";
constexpr const char* kOidMessageDigest = "1.2.840.113549.1.9.4";
constexpr const char* kOidSigningTime = "1.2.840.113549.1.9.5";
constexpr const char* kOidCapacita = "1.2.840.113549.1.9.15";

std::string SenzaZeri(std::string_view b) {
  size_t i = 0;
  while (i + 1 < b.size() && b[i] == 0) ++i;
  return std::string(b.substr(i));
}

std::string SerialeDi(const OX509& c) {
  const ASN1_INTEGER* s = X509_get0_serialNumber(c.Ptr());
  return SenzaZeri(
      std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), size_t(ASN1_STRING_length(s))));
}

std::string EmittenteDer(const OX509& c) {
  unsigned char* u = nullptr;
  int l = i2d_X509_NAME(X509_get_issuer_name(c.Ptr()), &u);
  if (l < 0) return "";
  std::string s(reinterpret_cast<char*>(u), size_t(l));
  OPENSSL_free(u);
  return s;
}

int Cifre(std::string_view s, size_t at, size_t n, bool& ok) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') {
      ok = false;
      return 0;
    }
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// UTCTime or GeneralizedTime, seconds optional, "Z" or an offset; none when malformed.
std::optional<ODataOraOffset> Tempo(std::string_view t, bool utc) {
  bool ok = true;
  size_t p = 0;
  int anno = utc ? Cifre(t, 0, 2, ok) : Cifre(t, 0, 4, ok);
  if (utc) anno += anno >= 50 ? 1900 : 2000;
  p = utc ? 2 : 4;
  int mese = Cifre(t, p, 2, ok), giorno = Cifre(t, p + 2, 2, ok), ora = Cifre(t, p + 4, 2, ok),
      minuto = Cifre(t, p + 6, 2, ok);
  p += 8;
  int secondo = 0;
  if (p < t.size() && t[p] >= '0' && t[p] <= '9') {
    secondo = Cifre(t, p, 2, ok);
    p += 2;
  }
  if (p < t.size() && (t[p] == '.' || t[p] == ',')) {
    ++p;
    while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p;
  }
  // "Z", an offset, or nothing (then the time counts as UTC).
  int offset = 0;
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) {
    int oh = Cifre(t, p + 1, 2, ok), om = Cifre(t, p + 3, 2, ok);
    offset = (t[p] == '-' ? -1 : 1) * (oh * 60 + om);
  }
  if (!ok) return std::nullopt;
  auto d = ODataOra::Da(anno, mese, giorno, ora, minuto, secondo, 0, ODataOraTipo::Utc);
  if (!d) return std::nullopt;
  return ODataOraOffset::DaUtc(d->Aggiungi(ODurata::Minuti(-offset)), 0);
}

struct Pss {
  const EVP_MD* md = nullptr;
  int sale = RSA_PSS_SALTLEN_AUTO;
};

// RSASSA-PSS parameters: the [0] hashAlgorithm (SHA-1 when absent) and the [2] saltLength. The
// salt length is read because signers choose it (openssl takes the longest that fits); without
// the field any length is taken.
Pss ParametriPss(std::string_view parametri) {
  Pss p{EVP_sha1()};
  if (parametri.empty()) return p;
  OBerLettore r(parametri);
  OBerElemento seq = r.Leggi();
  if (!seq.Universale(ber::kSequenza)) return p;
  OBerLettore campi = r.Dentro(seq);
  while (!campi.Fine()) {
    OBerElemento e = campi.Leggi();
    if (e.Contesto(0)) {
      OBerLettore w = campi.Dentro(e);
      OBerElemento alg = w.Leggi(ber::kUniversale, ber::kSequenza, "l'algoritmo d'impronta");
      p.md = cms::Hash(w.Dentro(alg).Oid());
    } else if (e.Contesto(2)) {
      OBerLettore w = campi.Dentro(e);
      std::string v = w.IntBytes();
      if (v.size() > 3 || (uint8_t(v[0]) & 0x80)) throw OBerErrore("lunghezza del sale non valida");
      p.sale = 0;
      for (char c : v) p.sale = (p.sale << 8) | uint8_t(c);
    }
  }
  return p;
}

bool VerificaFirma(const OX509& cert, const std::string& algoritmo, std::string_view parametri,
                   const EVP_MD* mdFirmatario, std::string_view coperti, std::string_view firma) {
  EVP_PKEY* k = X509_get0_pubkey(cert.Ptr());
  if (!k) return false;
  int tipo = EVP_PKEY_get_base_id(k);
  const EVP_MD* md = mdFirmatario;
  bool pss = false;
  Pss p;
  if (tipo == EVP_PKEY_RSA || tipo == EVP_PKEY_RSA_PSS) {
    if (algoritmo == "1.2.840.113549.1.1.10") {
      p = ParametriPss(parametri);
      md = p.md;
      pss = true;
    } else if (algoritmo == "1.2.840.113549.1.1.5") {
      md = EVP_sha1();
    } else if (algoritmo == "1.2.840.113549.1.1.11") {
      md = EVP_sha256();
    } else if (algoritmo == "1.2.840.113549.1.1.12") {
      md = EVP_sha384();
    } else if (algoritmo == "1.2.840.113549.1.1.13") {
      md = EVP_sha512();
    }
  } else if (tipo == EVP_PKEY_EC) {
    if (algoritmo == "1.2.840.10045.4.1") md = EVP_sha1();
    if (algoritmo == "1.2.840.10045.4.3.2") md = EVP_sha256();
    if (algoritmo == "1.2.840.10045.4.3.3") md = EVP_sha384();
    if (algoritmo == "1.2.840.10045.4.3.4") md = EVP_sha512();
  } else {
    return false;
  }
  ssl::MdCtx ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, k) != 1) return false;
  if (pss && (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
              EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, md) != 1 || EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, p.sale) != 1))
    return false;
  bool ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(firma.data()), firma.size(),
                             reinterpret_cast<const unsigned char*>(coperti.data()), coperti.size()) == 1;
  ERR_clear_error();
  return ok;
}

OCmsFirma VerificaFirmatario(OBerLettore r, std::string_view contenuto, const std::vector<OX509>& inclusi,
                             std::optional<ODataOraOffset> controllo, const std::vector<OX509>* autorita) {
  OCmsFirma f;
  r.IntBytes();
  const OX509* cert = cms::Trova(r.Leggi(), inclusi);
  OBerElemento alg = r.Leggi(ber::kUniversale, ber::kSequenza, "l'algoritmo d'impronta");
  const EVP_MD* md = cms::Hash(r.Dentro(alg).Oid());

  std::string coperti;
  bool conAttributi = false;
  OBerElemento e;
  if (r.Guarda(e) && e.Contesto(0)) {
    r.Leggi();
    conAttributi = true;
    std::optional<std::string> impronta;
    OBerLettore attr = r.Dentro(e);
    while (!attr.Fine()) {
      OBerElemento a = attr.Leggi(ber::kUniversale, ber::kSequenza, "un attributo");
      OBerLettore ar = attr.Dentro(a);
      std::string oid = ar.Oid();
      OBerElemento valori = ar.Leggi(ber::kUniversale, ber::kSet, "i valori dell'attributo");
      OBerLettore vr = ar.Dentro(valori);
      if (vr.Fine()) continue;
      if (oid == kOidMessageDigest) {
        impronta = vr.Ottetti();
      } else if (oid == kOidSigningTime) {
        OBerElemento t = vr.Leggi();
        f.Quando = Tempo(t.Contenuto, t.Universale(ber::kUtcTime));
      }
    }
    coperti.assign(e.Intero);
    coperti[0] = char(0x31);
    if (impronta) {
      std::string calcolata = cms::Digest(md, contenuto);
      if (calcolata.size() != impronta->size() ||
          CRYPTO_memcmp(calcolata.data(), impronta->data(), calcolata.size()) != 0)
        f.Problema = "il contenuto è stato modificato dopo la firma";
    } else {
      f.Problema = "manca l'impronta del contenuto";
    }
  }
  OBerElemento sa = r.Leggi(ber::kUniversale, ber::kSequenza, "l'algoritmo di firma");
  OBerLettore sr = r.Dentro(sa);
  std::string algoritmo = sr.Oid();
  std::string_view parametri;
  OBerElemento pe;
  if (sr.Guarda(pe)) parametri = pe.Intero;
  std::string firma = r.Ottetti();

  if (!cert) {
    f.Problema = "certificato del firmatario non incluso";
    return f;
  }
  f.Certificato = *cert;
  if (!f.Problema &&
      !VerificaFirma(*cert, algoritmo, parametri, md, conAttributi ? std::string_view(coperti) : contenuto, firma))
    f.Problema = "firma non valida";
  int64_t quando = (controllo ? *controllo : ODataOraOffset::AdessoUtc()).UnixMs() / 1000;
  f.ProblemaCertificato = OCms::ControllaCatena(*cert, inclusi, quando, autorita);
  f.Attendibile = !f.ProblemaCertificato;
  f.Valida = !f.Problema;
  return f;
}

}  // namespace

namespace cms {

const EVP_MD* Hash(std::string_view oid) {
  if (oid == "1.3.14.3.2.26") return EVP_sha1();
  if (oid == kOidSha256) return EVP_sha256();
  if (oid == "2.16.840.1.101.3.4.2.2") return EVP_sha384();
  if (oid == "2.16.840.1.101.3.4.2.3") return EVP_sha512();
  throw OCmsException("impronta non gestita (" + std::string(oid) + ")");
}

std::string Digest(const EVP_MD* md, std::string_view dati) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(dati.data(), dati.size(), out, &n, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

OBerLettore ApriContentInfo(std::string_view byte, std::string_view atteso) {
  OBerLettore r(byte);
  OBerElemento ci = r.Leggi(ber::kUniversale, ber::kSequenza, "il ContentInfo");
  OBerLettore cr = r.Dentro(ci);
  std::string tipo = cr.Oid();
  if (tipo != atteso) throw OCmsException("contenuto CMS di tipo " + tipo + ", atteso " + std::string(atteso));
  OBerElemento w = cr.Leggi(ber::kContesto, 0, "il contenuto");
  return cr.Dentro(w);
}

std::string IssuerAndSerial(const OX509& c) {
  const ASN1_INTEGER* s = X509_get0_serialNumber(c.Ptr());
  std::string_view seriale(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), size_t(ASN1_STRING_length(s)));
  return der::Sequenza({EmittenteDer(c), der::InteroSenzaSegno(SenzaZeri(seriale))});
}

const OX509* Trova(const OBerElemento& id, const std::vector<OX509>& tra) {
  if (id.Contesto(0)) {
    std::string ski = OBerLettore::Ottetti(id, 1);
    for (auto& c : tra) {
      const ASN1_OCTET_STRING* k = X509_get0_subject_key_id(c.Ptr());
      if (k && size_t(ASN1_STRING_length(k)) == ski.size() &&
          std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(k)), ski.size()) == ski)
        return &c;
    }
    return nullptr;
  }
  if (!id.Universale(ber::kSequenza)) throw OBerErrore("identificativo non valido");
  OBerLettore r(id.Contenuto, 1);
  OBerElemento emittente = r.Leggi(ber::kUniversale, ber::kSequenza, "l'emittente");
  std::string seriale = SenzaZeri(r.IntBytes());
  for (auto& c : tra)
    if (EmittenteDer(c) == emittente.Intero && SerialeDi(c) == seriale) return &c;
  return nullptr;
}

}  // namespace cms

std::optional<std::string> OCms::Tipo(std::string_view byte) {
  try {
    OBerLettore r(byte);
    OBerElemento ci = r.Leggi(ber::kUniversale, ber::kSequenza, "il ContentInfo");
    return r.Dentro(ci).Oid();
  } catch (const OBerErrore&) {
    return std::nullopt;
  }
}

std::pair<OCmsFirma, std::string> OCms::Verifica(std::string_view cms, std::optional<std::string_view> staccato,
                                                 std::optional<ODataOraOffset> controllo,
                                                 const std::vector<OX509>* autorita) {
  return cms::Struttura([&]() -> std::pair<OCmsFirma, std::string> {
    OBerLettore ci = cms::ApriContentInfo(cms, kIdSignedData);
    OBerElemento sd = ci.Leggi(ber::kUniversale, ber::kSequenza, "il SignedData");
    OBerLettore r = ci.Dentro(sd);
    r.IntBytes();
    r.Leggi(ber::kUniversale, ber::kSet, "gli algoritmi d'impronta");
    OBerElemento eci = r.Leggi(ber::kUniversale, ber::kSequenza, "il contenuto incapsulato");
    OBerLettore er = r.Dentro(eci);
    er.Oid();
    std::optional<std::string> incapsulato;
    if (!er.Fine()) {
      OBerElemento w = er.Leggi(ber::kContesto, 0, "il contenuto incapsulato");
      incapsulato = er.Dentro(w).Ottetti();
    }
    std::string contenuto;
    if (staccato) {
      contenuto.assign(*staccato);
    } else if (incapsulato) {
      contenuto = std::move(*incapsulato);
    } else {
      throw OCmsException("firma senza contenuto");
    }

    std::vector<OX509> inclusi;
    OBerElemento e;
    if (r.Guarda(e) && e.Contesto(0)) {
      r.Leggi();
      OBerLettore cr = r.Dentro(e);
      while (!cr.Fine()) {
        OBerElemento c = cr.Leggi();
        if (!c.Universale(ber::kSequenza)) continue;
        if (auto x = OX509::DaDer(c.Intero)) inclusi.push_back(std::move(*x));
      }
    }
    if (r.Guarda(e) && e.Contesto(1)) r.Leggi();
    OBerElemento infos = r.Leggi(ber::kUniversale, ber::kSet, "i firmatari");
    OBerLettore ir = r.Dentro(infos);
    OCmsFirma f;
    if (ir.Fine()) {
      f.Problema = "nessun firmatario";
    } else {
      OBerElemento si = ir.Leggi(ber::kUniversale, ber::kSequenza, "un firmatario");
      f = VerificaFirmatario(ir.Dentro(si), contenuto, inclusi, controllo, autorita);
    }
    f.CertificatiInclusi = std::move(inclusi);
    return {std::move(f), std::move(contenuto)};
  });
}

std::string OCms::Firma(std::string_view contenuto, const OX509& firmatario, const std::vector<OX509>* altri,
                        std::optional<ODataOraOffset> quando) {
  if (!firmatario.HaChiavePrivata()) throw OCmsException("il certificato non ha la chiave privata");
  EVP_PKEY* k = firmatario.ChiavePrivata();
  int tipo = EVP_PKEY_get_base_id(k);
  if (tipo != EVP_PKEY_RSA && tipo != EVP_PKEY_EC) throw OCmsException("tipo di chiave non gestito per la firma");

  int64_t t = (quando ? *quando : ODataOraOffset::AdessoUtc()).UnixMs() / 1000;
  std::string capacita = der::Sequenza(
      {der::Sequenza({der::Oid("2.16.840.1.101.3.4.1.42")}), der::Sequenza({der::Oid("2.16.840.1.101.3.4.1.2")})});
  std::string attributi = der::Set({
      der::Sequenza({der::Oid(kOidContentType), der::Set({der::Oid(kIdData)})}),
      der::Sequenza({der::Oid(kOidSigningTime), der::Set({der::UtcTime(t)})}),
      der::Sequenza({der::Oid(kOidMessageDigest), der::Set({der::Ottetti(cms::Digest(EVP_sha256(), contenuto))})}),
      der::Sequenza({der::Oid(kOidCapacita), der::Set({capacita})}),
  });

  ssl::MdCtx ctx(EVP_MD_CTX_new());
  size_t n = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, k) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(attributi.data()),
                     attributi.size()) != 1)
    throw OCmsException("firma non riuscita");
  std::string firma(n, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(firma.data()), &n,
                     reinterpret_cast<const unsigned char*>(attributi.data()), attributi.size()) != 1)
    throw OCmsException("firma non riuscita");
  firma.resize(n);

  std::vector<std::string> certificati{firmatario.Der()};
  std::string impronta = firmatario.Impronta();
  if (altri)
    for (auto& c : *altri)
      if (c.Impronta() != impronta && X509_NAME_cmp(X509_get_subject_name(c.Ptr()), X509_get_issuer_name(c.Ptr())) != 0)
        certificati.push_back(c.Der());

  std::string firmati = attributi;
  firmati[0] = char(0xA0);
  std::string algoritmo = tipo == EVP_PKEY_RSA ? der::Sequenza({der::Oid("1.2.840.113549.1.1.11"), der::Null()})
                                               : der::Sequenza({der::Oid("1.2.840.10045.4.3.2")});
  std::string sha256 = der::Sequenza({der::Oid(kOidSha256)});
  std::string signerInfo = der::Sequenza(
      {der::Intero(1), cms::IssuerAndSerial(firmatario), sha256, firmati, algoritmo, der::Ottetti(firma)});
  std::string sd = der::Sequenza({der::Intero(1), der::Set({sha256}), der::Sequenza({der::Oid(kIdData)}),
                                  der::Set(std::move(certificati), 0xA0), der::Set({signerInfo})});
  return der::Sequenza({der::Oid(kIdSignedData), der::Tlv(0xA0, sd)});
}

}  // namespace vel
