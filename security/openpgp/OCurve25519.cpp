#include "security/openpgp/OCurve25519.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <stdexcept>

#include "security/openpgp/OPgpException.h"

namespace vel {

namespace {

using Fe = OCurve25519::Fe;
using Punto = OCurve25519::Punto;
using u128 = unsigned __int128;
constexpr uint64_t kM = (uint64_t{1} << 51) - 1;

// --- the field -------------------------------------------------------------------------------

Fe Costante(uint64_t c) { return Fe{{c, 0, 0, 0, 0}}; }

void Riporta(Fe& h) {
  uint64_t c;
  c = h.v[0] >> 51;
  h.v[0] &= kM;
  h.v[1] += c;
  c = h.v[1] >> 51;
  h.v[1] &= kM;
  h.v[2] += c;
  c = h.v[2] >> 51;
  h.v[2] &= kM;
  h.v[3] += c;
  c = h.v[3] >> 51;
  h.v[3] &= kM;
  h.v[4] += c;
  c = h.v[4] >> 51;
  h.v[4] &= kM;
  h.v[0] += c * 19;
}

Fe Add(const Fe& f, const Fe& g) {
  Fe h;
  for (int i = 0; i < 5; ++i) h.v[i] = f.v[i] + g.v[i];
  Riporta(h);
  return h;
}

// f - g with 4P added, so no limb goes below zero.
Fe Sub(const Fe& f, const Fe& g) {
  Fe h;
  h.v[0] = f.v[0] + 0x1FFFFFFFFFFFB4 - g.v[0];
  for (int i = 1; i < 5; ++i) h.v[i] = f.v[i] + 0x1FFFFFFFFFFFFC - g.v[i];
  Riporta(h);
  return h;
}

Fe Neg(const Fe& f) { return Sub(Costante(0), f); }

Fe Riduci128(u128 r0, u128 r1, u128 r2, u128 r3, u128 r4) {
  Fe h;
  r1 += static_cast<uint64_t>(r0 >> 51);
  h.v[0] = static_cast<uint64_t>(r0) & kM;
  r2 += static_cast<uint64_t>(r1 >> 51);
  h.v[1] = static_cast<uint64_t>(r1) & kM;
  r3 += static_cast<uint64_t>(r2 >> 51);
  h.v[2] = static_cast<uint64_t>(r2) & kM;
  r4 += static_cast<uint64_t>(r3 >> 51);
  h.v[3] = static_cast<uint64_t>(r3) & kM;
  uint64_t c = static_cast<uint64_t>(r4 >> 51);
  h.v[4] = static_cast<uint64_t>(r4) & kM;
  h.v[0] += c * 19;
  h.v[1] += h.v[0] >> 51;
  h.v[0] &= kM;
  return h;
}

Fe Mul(const Fe& f, const Fe& g) {
  const uint64_t *a = f.v, *b = g.v;
  uint64_t b1 = b[1] * 19, b2 = b[2] * 19, b3 = b[3] * 19, b4 = b[4] * 19;
  u128 r0 = (u128)a[0] * b[0] + (u128)a[1] * b4 + (u128)a[2] * b3 + (u128)a[3] * b2 + (u128)a[4] * b1;
  u128 r1 = (u128)a[0] * b[1] + (u128)a[1] * b[0] + (u128)a[2] * b4 + (u128)a[3] * b3 + (u128)a[4] * b2;
  u128 r2 = (u128)a[0] * b[2] + (u128)a[1] * b[1] + (u128)a[2] * b[0] + (u128)a[3] * b4 + (u128)a[4] * b3;
  u128 r3 = (u128)a[0] * b[3] + (u128)a[1] * b[2] + (u128)a[2] * b[1] + (u128)a[3] * b[0] + (u128)a[4] * b4;
  u128 r4 = (u128)a[0] * b[4] + (u128)a[1] * b[3] + (u128)a[2] * b[2] + (u128)a[3] * b[1] + (u128)a[4] * b[0];
  return Riduci128(r0, r1, r2, r3, r4);
}

Fe Sq(const Fe& f) { return Mul(f, f); }

Fe SqN(Fe f, int n) {
  for (int i = 0; i < n; ++i) f = Sq(f);
  return f;
}

Fe MulPiccolo(const Fe& f, uint64_t c) {
  return Riduci128((u128)f.v[0] * c, (u128)f.v[1] * c, (u128)f.v[2] * c, (u128)f.v[3] * c, (u128)f.v[4] * c);
}

// z^(2^250 - 1), and z^11 on the side: the common trunk of inversion and square root.
Fe Tronco(const Fe& z, Fe& z11) {
  Fe z2 = Sq(z);
  Fe z9 = Mul(SqN(z2, 2), z);
  z11 = Mul(z9, z2);
  Fe t = Mul(Sq(z11), z9);              // 2^5 - 1
  Fe t10 = Mul(SqN(t, 5), t);           // 2^10 - 1
  Fe t20 = Mul(SqN(t10, 10), t10);      // 2^20 - 1
  Fe t40 = Mul(SqN(t20, 20), t20);      // 2^40 - 1
  Fe t50 = Mul(SqN(t40, 10), t10);      // 2^50 - 1
  Fe t100 = Mul(SqN(t50, 50), t50);     // 2^100 - 1
  Fe t200 = Mul(SqN(t100, 100), t100);  // 2^200 - 1
  return Mul(SqN(t200, 50), t50);       // 2^250 - 1
}

Fe Inv(const Fe& z) {
  Fe z11;
  Fe t = Tronco(z, z11);
  return Mul(SqN(t, 5), z11);  // 2^255 - 21 = P - 2
}

Fe Pow22523(const Fe& z) {
  Fe z11;
  Fe t = Tronco(z, z11);
  return Mul(SqN(t, 2), z);  // 2^252 - 3
}

void ByteDaFe(const Fe& f, uint8_t out[32]) {
  Fe t = f;
  Riporta(t);
  Riporta(t);
  t.v[0] += 19;
  Riporta(t);
  t.v[0] += (uint64_t{1} << 51) - 19;
  for (int i = 1; i < 5; ++i) t.v[i] += (uint64_t{1} << 51) - 1;
  for (int i = 0; i < 4; ++i) {
    t.v[i + 1] += t.v[i] >> 51;
    t.v[i] &= kM;
  }
  t.v[4] &= kM;
  uint64_t w[4] = {t.v[0] | (t.v[1] << 51), (t.v[1] >> 13) | (t.v[2] << 38), (t.v[2] >> 26) | (t.v[3] << 25),
                   (t.v[3] >> 39) | (t.v[4] << 12)};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 8; ++k) out[8 * i + k] = static_cast<uint8_t>(w[i] >> (8 * k));
}

// The top bit is dropped; a value of P or more is kept as it is (callers check when it matters).
Fe FeDaByte(const uint8_t in[32]) {
  uint64_t w[4];
  for (int i = 0; i < 4; ++i) {
    w[i] = 0;
    for (int k = 0; k < 8; ++k) w[i] |= static_cast<uint64_t>(in[8 * i + k]) << (8 * k);
  }
  return Fe{{w[0] & kM, ((w[0] >> 51) | (w[1] << 13)) & kM, ((w[1] >> 38) | (w[2] << 26)) & kM,
             ((w[2] >> 25) | (w[3] << 39)) & kM, (w[3] >> 12) & kM}};
}

bool Zero(const Fe& f) {
  uint8_t b[32];
  ByteDaFe(f, b);
  uint8_t o = 0;
  for (uint8_t x : b) o |= x;
  return o == 0;
}

int Dispari(const Fe& f) {
  uint8_t b[32];
  ByteDaFe(f, b);
  return b[0] & 1;
}

// Swaps (or moves) when bit is 1, by mask: no branch on the bit.
void CSwap(Fe& a, Fe& b, uint64_t bit) {
  uint64_t m = 0 - bit;
  for (int i = 0; i < 5; ++i) {
    uint64_t x = m & (a.v[i] ^ b.v[i]);
    a.v[i] ^= x;
    b.v[i] ^= x;
  }
}

void CMov(Fe& a, const Fe& b, uint64_t bit) {
  uint64_t m = 0 - bit;
  for (int i = 0; i < 5; ++i) a.v[i] ^= m & (a.v[i] ^ b.v[i]);
}

// 2^((P - 1) / 4) by square-and-multiply over the public exponent 2^253 - 5.
Fe PotenzaPubblica(const Fe& b, const uint8_t e[32]) {
  Fe r = Costante(1);
  for (int i = 255; i >= 0; --i) {
    r = Sq(r);
    if ((e[i / 8] >> (i % 8)) & 1) r = Mul(r, b);
  }
  return r;
}

struct Costanti {
  Fe D, D2, I;
  Punto B, Neutro;
};

const Costanti& K() {
  static const Costanti k = [] {
    Costanti c;
    c.D = Mul(Neg(Costante(121665)), Inv(Costante(121666)));
    c.D2 = Add(c.D, c.D);
    uint8_t e[32];
    std::memset(e, 0xFF, sizeof e);
    e[0] = 0xFB;
    e[31] = 0x1F;
    c.I = PotenzaPubblica(Costante(2), e);
    c.Neutro = Punto{Costante(0), Costante(1), Costante(1), Costante(0)};
    return c;
  }();
  return k;
}

// --- scalars modulo L, in constant time ------------------------------------------------------

constexpr uint32_t kL[8] = {0x5CF5D3ED, 0x5812631A, 0xA2F79CD6, 0x14DEF9DE, 0, 0, 0, 0x10000000};

// r = x mod L, bit by bit from the top: shift in a bit, subtract L by mask when it fits.
OCurve25519::Ottetti32 RiduciL(const uint8_t* in, size_t n) {
  uint32_t r[8] = {};
  for (size_t i = n * 8; i-- > 0;) {
    uint32_t bit = (in[i / 8] >> (i % 8)) & 1;
    for (int k = 7; k > 0; --k) r[k] = (r[k] << 1) | (r[k - 1] >> 31);
    r[0] = (r[0] << 1) | bit;
    uint32_t t[8];
    uint64_t prestito = 0;
    for (int k = 0; k < 8; ++k) {
      uint64_t d = static_cast<uint64_t>(r[k]) - kL[k] - prestito;
      t[k] = static_cast<uint32_t>(d);
      prestito = (d >> 63) & 1;
    }
    uint32_t m = static_cast<uint32_t>(prestito) - 1;  // all ones when r >= L
    for (int k = 0; k < 8; ++k) r[k] = (t[k] & m) | (r[k] & ~m);
  }
  OCurve25519::Ottetti32 out;
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 4; ++j) out[4 * k + j] = static_cast<uint8_t>(r[k] >> (8 * j));
  OPENSSL_cleanse(r, sizeof r);
  return out;
}

// (k + h * a) mod L, all three 32 octets little-endian.
OCurve25519::Ottetti32 MulAddL(const uint8_t* k, const uint8_t* h, const uint8_t* a) {
  uint32_t hw[8], aw[8];
  for (int i = 0; i < 8; ++i) {
    hw[i] = aw[i] = 0;
    for (int j = 0; j < 4; ++j) {
      hw[i] |= static_cast<uint32_t>(h[4 * i + j]) << (8 * j);
      aw[i] |= static_cast<uint32_t>(a[4 * i + j]) << (8 * j);
    }
  }
  uint64_t prod[17] = {};
  for (int i = 0; i < 8; ++i) {
    uint64_t riporto = 0;
    for (int j = 0; j < 8; ++j) {
      uint64_t t = prod[i + j] + static_cast<uint64_t>(hw[i]) * aw[j] + riporto;
      prod[i + j] = t & 0xFFFFFFFF;
      riporto = t >> 32;
    }
    prod[i + 8] += riporto;
  }
  uint64_t riporto = 0;
  for (int i = 0; i < 17; ++i) {
    uint64_t kw = 0;
    if (i < 8)
      for (int j = 0; j < 4; ++j) kw |= static_cast<uint64_t>(k[4 * i + j]) << (8 * j);
    uint64_t t = prod[i] + kw + riporto;
    prod[i] = t & 0xFFFFFFFF;
    riporto = t >> 32;
  }
  uint8_t byte[68];
  for (int i = 0; i < 17; ++i)
    for (int j = 0; j < 4; ++j) byte[4 * i + j] = static_cast<uint8_t>(prod[i] >> (8 * j));
  auto r = RiduciL(byte, sizeof byte);
  OPENSSL_cleanse(byte, sizeof byte);
  OPENSSL_cleanse(prod, sizeof prod);
  OPENSSL_cleanse(aw, sizeof aw);
  return r;
}

std::string Sha512(std::initializer_list<std::string_view> parti) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha512(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    throw std::runtime_error("SHA-512 non disponibile");
  }
  for (auto p : parti) EVP_DigestUpdate(ctx, p.data(), p.size());
  std::string out(64, '\0');
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()), &n);
  EVP_MD_CTX_free(ctx);
  return out;
}

std::string_view Vista(const OCurve25519::Ottetti32& o) { return {reinterpret_cast<const char*>(o.data()), 32}; }

void CMovPunto(Punto& a, const Punto& b, uint64_t bit) {
  CMov(a.X, b.X, bit);
  CMov(a.Y, b.Y, bit);
  CMov(a.Z, b.Z, bit);
  CMov(a.T, b.T, bit);
}

}  // namespace

OCurve25519::Espansione::~Espansione() {
  OPENSSL_cleanse(Scalare.data(), Scalare.size());
  OPENSSL_cleanse(Prefisso.data(), Prefisso.size());
}

std::string OCurve25519::X25519(std::string_view scalare, std::string_view u) {
  if (scalare.size() != 32 || u.size() != 32) throw std::invalid_argument("X25519: servono 32 byte");
  uint8_t k[32];
  std::memcpy(k, scalare.data(), 32);
  k[0] &= 248;
  k[31] &= 127;
  k[31] |= 64;
  Fe x1 = FeDaByte(reinterpret_cast<const uint8_t*>(u.data()));
  Fe x2 = Costante(1), z2 = Costante(0), x3 = x1, z3 = Costante(1);
  uint64_t scambio = 0;
  for (int t = 254; t >= 0; --t) {
    uint64_t kt = (k[t / 8] >> (t % 8)) & 1;
    scambio ^= kt;
    CSwap(x2, x3, scambio);
    CSwap(z2, z3, scambio);
    scambio = kt;
    Fe a = Add(x2, z2), aa = Sq(a), b = Sub(x2, z2), bb = Sq(b), e = Sub(aa, bb);
    Fe c = Add(x3, z3), d = Sub(x3, z3), da = Mul(d, a), cb = Mul(c, b);
    x3 = Sq(Add(da, cb));
    z3 = Mul(x1, Sq(Sub(da, cb)));
    x2 = Mul(aa, bb);
    z2 = Mul(e, Add(aa, MulPiccolo(e, 121665)));
  }
  CSwap(x2, x3, scambio);
  CSwap(z2, z3, scambio);
  OPENSSL_cleanse(k, sizeof k);
  std::string out(32, '\0');
  ByteDaFe(Mul(x2, Inv(z2)), reinterpret_cast<uint8_t*>(out.data()));
  uint8_t o = 0;
  for (char c : out) o |= static_cast<uint8_t>(c);
  if (o == 0) throw OPgpException("punto Curve25519 non valido");
  return out;
}

const OCurve25519::Punto& OCurve25519::Base() {
  static const Punto b = [] {
    uint8_t y[32];
    ByteDaFe(Mul(Costante(4), Inv(Costante(5))), y);
    Punto p;
    Decodifica(std::string_view(reinterpret_cast<const char*>(y), 32), p);
    return p;
  }();
  return b;
}

OCurve25519::Punto OCurve25519::Somma(const Punto& p, const Punto& q) {
  Fe a = Mul(Sub(p.Y, p.X), Sub(q.Y, q.X));
  Fe b = Mul(Add(p.Y, p.X), Add(q.Y, q.X));
  Fe c = Mul(Mul(p.T, K().D2), q.T);
  Fe d = Mul(Add(p.Z, p.Z), q.Z);
  Fe e = Sub(b, a), f = Sub(d, c), g = Add(d, c), h = Add(b, a);
  return Punto{Mul(e, f), Mul(g, h), Mul(f, g), Mul(e, h)};
}

namespace {

// Doubling (RFC 8032 5.1.4): cheaper than the unified addition, same result.
Punto Doppio(const Punto& p) {
  Fe a = Sq(p.X), b = Sq(p.Y), zz = Sq(p.Z), c = Add(zz, zz);
  Fe h = Add(a, b), e = Sub(h, Sq(Add(p.X, p.Y))), g = Sub(a, b), f = Add(c, g);
  return Punto{Mul(e, f), Mul(g, h), Mul(f, g), Mul(e, h)};
}

using Tavola = std::array<Punto, 16>;

Tavola Multipli(const Punto& p) {
  Tavola t;
  t[0] = K().Neutro;
  for (int i = 1; i < 16; ++i) t[i] = OCurve25519::Somma(t[i - 1], p);
  return t;
}

Punto PerTavola(const OCurve25519::Ottetti32& s, const Tavola& tavola) {
  Punto q = K().Neutro;
  for (int i = 63; i >= 0; --i) {
    for (int k = 0; k < 4; ++k) q = Doppio(q);
    uint64_t cifra = (s[i / 2] >> (4 * (i % 2))) & 15;
    Punto scelto = K().Neutro;
    for (uint64_t j = 1; j < 16; ++j) CMovPunto(scelto, tavola[j], ((j ^ cifra) - 1) >> 63);
    q = OCurve25519::Somma(q, scelto);
  }
  return q;
}

}  // namespace

OCurve25519::Punto OCurve25519::Per(const Ottetti32& s, const Punto& p) {
  // The base point's multiples are made once.
  static const Tavola base = Multipli(Base());
  if (&p == &Base()) return PerTavola(s, base);
  return PerTavola(s, Multipli(p));
}

bool OCurve25519::Uguali(const Punto& a, const Punto& b) {
  uint8_t x1[32], x2[32], y1[32], y2[32];
  ByteDaFe(Mul(a.X, b.Z), x1);
  ByteDaFe(Mul(b.X, a.Z), x2);
  ByteDaFe(Mul(a.Y, b.Z), y1);
  ByteDaFe(Mul(b.Y, a.Z), y2);
  return CRYPTO_memcmp(x1, x2, 32) == 0 && CRYPTO_memcmp(y1, y2, 32) == 0;
}

OCurve25519::Ottetti32 OCurve25519::Codifica(const Punto& p) {
  Fe zi = Inv(p.Z);
  Ottetti32 out;
  ByteDaFe(Mul(p.Y, zi), out.data());
  out[31] |= static_cast<uint8_t>(Dispari(Mul(p.X, zi)) << 7);
  return out;
}

bool OCurve25519::Decodifica(std::string_view ottetti, Punto& p) {
  if (ottetti.size() != 32) return false;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(ottetti.data());
  int segno = in[31] >> 7;
  Fe y = FeDaByte(in);
  // y must be below P: its canonical octets are the input without the sign bit.
  uint8_t canonico[32];
  ByteDaFe(y, canonico);
  canonico[31] |= static_cast<uint8_t>(segno << 7);
  if (std::memcmp(canonico, in, 32) != 0) return false;
  Fe y2 = Sq(y);
  Fe u = Sub(y2, Costante(1)), v = Add(Mul(K().D, y2), Costante(1));
  Fe x2 = Mul(u, Inv(v));
  Fe x;
  if (Zero(x2)) {
    if (segno) return false;
    x = Costante(0);
  } else {
    x = Mul(Pow22523(x2), x2);
    if (!Zero(Sub(Sq(x), x2))) x = Mul(x, K().I);
    if (!Zero(Sub(Sq(x), x2))) return false;
    if (Dispari(x) != segno) x = Neg(x);
  }
  p = Punto{x, y, Costante(1), Mul(x, y)};
  return true;
}

void OCurve25519::Espandi(std::string_view seme, Espansione& e) {
  std::string h = Sha512({seme});
  std::memcpy(e.Scalare.data(), h.data(), 32);
  std::memcpy(e.Prefisso.data(), h.data() + 32, 32);
  OPENSSL_cleanse(h.data(), h.size());
  e.Scalare[0] &= 248;
  e.Scalare[31] &= 127;
  e.Scalare[31] |= 64;
}

OCurve25519::Ottetti32 OCurve25519::ModL(std::string_view le) {
  if (le.size() > 64) throw std::invalid_argument("ModL: al massimo 64 byte");
  return RiduciL(reinterpret_cast<const uint8_t*>(le.data()), le.size());
}

std::string OCurve25519::Ed25519Pubblica(std::string_view seme) {
  if (seme.size() != 32) throw std::invalid_argument("Ed25519: servono 32 byte");
  Espansione e;
  Espandi(seme, e);
  return std::string(Vista(Codifica(Per(e.Scalare, Base()))));
}

std::string OCurve25519::Ed25519Firma(std::string_view seme, std::string_view messaggio) {
  if (seme.size() != 32) throw std::invalid_argument("Ed25519: servono 32 byte");
  Espansione e;
  Espandi(seme, e);
  Ottetti32 a = Codifica(Per(e.Scalare, Base()));
  std::string hk = Sha512({Vista(e.Prefisso), messaggio});
  Ottetti32 k = RiduciL(reinterpret_cast<const uint8_t*>(hk.data()), 64);
  OPENSSL_cleanse(hk.data(), hk.size());
  Ottetti32 r = Codifica(Per(k, Base()));
  std::string hh = Sha512({Vista(r), Vista(a), messaggio});
  Ottetti32 h = RiduciL(reinterpret_cast<const uint8_t*>(hh.data()), 64);
  Ottetti32 s = MulAddL(k.data(), h.data(), e.Scalare.data());
  OPENSSL_cleanse(k.data(), k.size());
  return std::string(Vista(r)) + std::string(Vista(s));
}

bool OCurve25519::Ed25519Verifica(std::string_view pubblica, std::string_view messaggio, std::string_view firma) {
  if (pubblica.size() != 32 || firma.size() != 64) return false;
  Punto a, r;
  if (!Decodifica(pubblica, a) || !Decodifica(firma.substr(0, 32), r)) return false;
  Ottetti32 s;
  std::memcpy(s.data(), firma.data() + 32, 32);
  // s must be below L: compared from the most significant octet down.
  static const Ottetti32 l = [] {
    Ottetti32 o;
    for (int k = 0; k < 8; ++k)
      for (int j = 0; j < 4; ++j) o[4 * k + j] = static_cast<uint8_t>(kL[k] >> (8 * j));
    return o;
  }();
  for (int i = 31; i >= 0; --i) {
    if (s[i] < l[i]) break;
    if (s[i] > l[i] || i == 0) return false;
  }
  std::string hh = Sha512({firma.substr(0, 32), pubblica, messaggio});
  Ottetti32 h = RiduciL(reinterpret_cast<const uint8_t*>(hh.data()), 64);
  return Uguali(Per(s, Base()), Somma(r, Per(h, a)));
}

}  // namespace vel
