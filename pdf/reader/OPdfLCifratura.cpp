#include "pdf/reader/OPdfLCifratura.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "pdf/reader/OPdfLDocumento.h"

namespace vel {

namespace {

const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::string_view Padding() { return {reinterpret_cast<const char*>(kPadding), 32}; }

std::string Digest(const EVP_MD* md, std::string_view dati) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!EVP_Digest(dati.data(), dati.size(), out, &n, md, nullptr)) throw OPdfLException("errore di hash");
  return std::string(reinterpret_cast<char*>(out), n);
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// AES-CBC; a key of a length AES has no cipher for is an error of the document.
std::optional<std::string> AesCbc(bool cifra, std::string_view chiave, std::string_view iv, std::string_view dati,
                                  bool padding) {
  const EVP_CIPHER* c = chiave.size() == 16 ? EVP_aes_128_cbc() : chiave.size() == 32 ? EVP_aes_256_cbc() : nullptr;
  if (!c || iv.size() != 16) throw OPdfLException("chiave AES non valida");
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw OPdfLException("errore AES");
  if (!EVP_CipherInit_ex(ctx.get(), c, nullptr, reinterpret_cast<const unsigned char*>(chiave.data()),
                         reinterpret_cast<const unsigned char*>(iv.data()), cifra ? 1 : 0))
    throw OPdfLException("errore AES");
  EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
  std::string out(dati.size() + 32, '\0');
  int n1 = 0, n2 = 0;
  if (!EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                        reinterpret_cast<const unsigned char*>(dati.data()), static_cast<int>(dati.size())))
    return std::nullopt;
  if (!EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2)) return std::nullopt;
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

bool Uguali(std::string_view a, std::string_view b, size_t n) {
  if (a.size() < n || b.size() < n) return false;
  return a.substr(0, n) == b.substr(0, n);
}

}  // namespace

std::string OPdfLCifratura::Md5(std::string_view dati) { return Digest(EVP_md5(), dati); }

std::string OPdfLCifratura::Rc4(std::string_view chiave, std::string_view dati) {
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  std::string out(dati);
  if (chiave.empty()) return out;
  unsigned j = 0;
  for (unsigned i = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<unsigned char>(chiave[i % chiave.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  unsigned a = 0;
  j = 0;
  for (char& c : out) {
    a = (a + 1) & 0xFF;
    j = (j + s[a]) & 0xFF;
    std::swap(s[a], s[j]);
    c = static_cast<char>(static_cast<unsigned char>(c) ^ s[(s[a] + s[j]) & 0xFF]);
  }
  return out;
}

OPdfLCifratura::OPdfLCifratura(OPdfLDocumento& doc, const OPdfLDiz& enc, std::string idFile) : id_(std::move(idFile)) {
  if (!enc.Valore("Filter").ENome("Standard")) throw OPdfLException("cifratura non standard");
  int V = OPdfLDocumento::Intero(doc.Risolvi(enc.Valore("V")));
  Revisione = OPdfLDocumento::Intero(doc.Risolvi(enc.Valore("R")));
  auto o = doc.Risolvi(enc.Valore("O"));
  auto u = doc.Risolvi(enc.Valore("U"));
  P_ = static_cast<int32_t>(static_cast<uint32_t>(
      static_cast<uint64_t>(pdfl::Tronca64(OPdfLDocumento::Numero(doc.Risolvi(enc.Valore("P")), 0)))));
  if (!o.Stringa()) throw OPdfLException("cifratura senza /O");
  if (!u.Stringa()) throw OPdfLException("cifratura senza /U");
  O_ = o.Stringa()->Dati;
  U_ = u.Stringa()->Dati;
  if (V >= 4) {
    auto* stmf = enc.Valore("StmF").Nome();
    auto* strf = enc.Valore("StrF").Nome();
    FlussiIdentita = !stmf || stmf->Nome == "Identity";
    StringheIdentita = !strf || strf->Nome == "Identity";
    if (auto cf = doc.Diz(enc, "CF")) {
      auto aes = [&](const OPdfLNome* n) {
        if (!n) return false;
        auto f = doc.Diz(*cf, n->Nome);
        if (!f) return false;
        auto m = f->Valore("CFM");
        return m.ENome("AESV2") || m.ENome("AESV3");
      };
      AesFlussi = aes(stmf);
      AesStringhe = aes(strf);
    }
  }
  if (Revisione >= 5) {
    ChiaveFile = ChiaveAes256(doc, enc);
    AesFlussi = AesStringhe = true;
    return;
  }
  if (Revisione == 2) {
    n_ = 5;
  } else {
    int64_t bits = OPdfLDocumento::Intero(doc.Risolvi(enc.Valore("Length")));
    int64_t n = bits / 8;
    n_ = static_cast<size_t>(std::clamp<int64_t>(n, 5, 16));
  }
  auto em = enc.Valore("EncryptMetadata");
  encryptMetadata_ = !(em.Booleano() && !*em.Booleano());
  ChiaveFile = ChiaveRc4();
  if (!UtenteVuoto()) throw OPdfLException("PDF protetto da password");
}

std::string OPdfLCifratura::ChiaveRc4() const {
  std::string m(Padding());
  std::string o = O_.substr(0, std::min<size_t>(32, O_.size()));
  o.resize(32, '\0');
  m += o;
  uint32_t p = static_cast<uint32_t>(P_);
  for (int i = 0; i < 4; ++i) m += static_cast<char>((p >> (8 * i)) & 0xFF);
  m += id_;
  if (Revisione >= 4 && !encryptMetadata_) m.append(4, '\xFF');
  std::string d = Md5(m);
  if (Revisione >= 3)
    for (int i = 0; i < 50; ++i) d = Md5(d.substr(0, n_));
  return d.substr(0, n_);
}

bool OPdfLCifratura::UtenteVuoto() const {
  if (Revisione == 2) return Uguali(Rc4(ChiaveFile, Padding()), U_, 32);
  std::string x = Rc4(ChiaveFile, Md5(std::string(Padding()) + id_));
  for (int i = 1; i <= 19; ++i) {
    std::string k = ChiaveFile;
    for (char& c : k) c = static_cast<char>(c ^ i);
    x = Rc4(k, x);
  }
  return Uguali(x, U_, 16);
}

std::string OPdfLCifratura::Hash(std::string_view password, std::string_view salt) const {
  std::string K = Digest(EVP_sha256(), std::string(password) + std::string(salt));
  if (Revisione == 5) return K.substr(0, 32);
  for (int i = 0;; ++i) {
    std::string k1 = std::string(password) + K;
    std::string rip;
    rip.reserve(k1.size() * 64);
    for (int r = 0; r < 64; ++r) rip += k1;
    auto E = AesCbc(true, std::string_view(K).substr(0, 16), std::string_view(K).substr(16, 16), rip, false);
    if (!E || E->size() < 16) throw OPdfLException("errore AES");
    int somma = 0;
    for (int b = 0; b < 16; ++b) somma += static_cast<unsigned char>((*E)[b]);
    switch (somma % 3) {
      case 0: K = Digest(EVP_sha256(), *E); break;
      case 1: K = Digest(EVP_sha384(), *E); break;
      default: K = Digest(EVP_sha512(), *E); break;
    }
    if (i >= 63 && static_cast<unsigned char>(E->back()) <= i - 31) break;
    if (i > 10000) break;  // the rule ends long before; a guard against a broken digest
  }
  return K.substr(0, 32);
}

std::string OPdfLCifratura::ChiaveAes256(OPdfLDocumento& doc, const OPdfLDiz& enc) {
  auto ue = doc.Risolvi(enc.Valore("UE"));
  if (!ue.Stringa()) throw OPdfLException("cifratura senza /UE");
  UE_ = ue.Stringa()->Dati;
  if (U_.size() < 48 || UE_.size() < 32) throw OPdfLException("cifratura AES-256 non valida");
  std::string_view u(U_);
  if (!Uguali(Hash("", u.substr(32, 8)), U_, 32)) throw OPdfLException("PDF protetto da password");
  auto k = AesCbc(false, Hash("", u.substr(40, 8)), std::string(16, '\0'), std::string_view(UE_).substr(0, 32), false);
  if (!k || k->size() < 32) throw OPdfLException("cifratura AES-256 non valida");
  return k->substr(0, 32);
}

std::string OPdfLCifratura::Flusso(std::string_view dati, int32_t numero, int32_t generazione) const {
  if (FlussiIdentita && Revisione >= 4) return std::string(dati);
  return Decifra(dati, numero, generazione, AesFlussi);
}

std::string OPdfLCifratura::Stringa(std::string_view dati, int32_t numero, int32_t generazione) const {
  if (StringheIdentita && Revisione >= 4) return std::string(dati);
  return Decifra(dati, numero, generazione, AesStringhe);
}

std::string OPdfLCifratura::Decifra(std::string_view dati, int32_t numero, int32_t generazione, bool aes) const {
  std::string chiave;
  if (Revisione >= 5) {
    chiave = ChiaveFile;
  } else {
    std::string m = ChiaveFile;
    uint32_t n = static_cast<uint32_t>(numero), g = static_cast<uint32_t>(generazione);
    m += static_cast<char>(n & 0xFF);
    m += static_cast<char>((n >> 8) & 0xFF);
    m += static_cast<char>((n >> 16) & 0xFF);
    m += static_cast<char>(g & 0xFF);
    m += static_cast<char>((g >> 8) & 0xFF);
    if (aes) m += "sAlT";
    chiave = Md5(m).substr(0, std::min<size_t>(ChiaveFile.size() + 5, 16));
  }
  if (!aes) return Rc4(chiave, dati);
  if (dati.size() <= 16) return {};
  if (dati.size() < 32 || dati.size() % 16 != 0) return std::string(dati);
  auto iv = dati.substr(0, 16), corpo = dati.substr(16);
  if (auto r = AesCbc(false, chiave, iv, corpo, true)) return std::move(*r);
  if (auto r = AesCbc(false, chiave, iv, corpo, false)) return std::move(*r);
  return std::string(dati);
}

}  // namespace vel
