#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include "core/OHex.h"
#include "security/openpgp/OCurve25519.h"
#include "security/openpgp/OPgpException.h"

using namespace vel;

namespace {

std::string H(std::string_view hex) { return *OHex::Byte(hex); }
std::string X(std::string_view b) { return OHex::Testo(b); }

std::string Casuali(size_t n) {
  std::string s(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(n));
  return s;
}

// OpenSSL's own X25519 and Ed25519, the independent reference.
EVP_PKEY* Chiave(int tipo, std::string_view segreto) {
  return EVP_PKEY_new_raw_private_key(tipo, nullptr, reinterpret_cast<const unsigned char*>(segreto.data()), 32);
}

std::string Pubblica(EVP_PKEY* k) {
  std::string out(32, '\0');
  size_t n = 32;
  EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char*>(out.data()), &n);
  return out;
}

std::string X25519Rif(std::string_view a, std::string_view ub) {
  EVP_PKEY* k = Chiave(EVP_PKEY_X25519, a);
  EVP_PKEY* p =
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(ub.data()), 32);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k, nullptr);
  std::string out(32, '\0');
  size_t n = 32;
  EVP_PKEY_derive_init(ctx);
  EVP_PKEY_derive_set_peer(ctx, p);
  EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), &n);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(p);
  EVP_PKEY_free(k);
  return out;
}

std::string FirmaRif(std::string_view seme, std::string_view m) {
  EVP_PKEY* k = Chiave(EVP_PKEY_ED25519, seme);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, k);
  std::string out(64, '\0');
  size_t n = 64;
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                 reinterpret_cast<const unsigned char*>(m.data()), m.size());
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(k);
  return out;
}

}  // namespace

TEST(Curve25519, X25519Rfc7748) {
  EXPECT_EQ(X(OCurve25519::X25519(H("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
                                  H("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"))),
            "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
  // Iterated: k, u = X25519(k, u), k.
  std::string k = H("0900000000000000000000000000000000000000000000000000000000000000"), u = k;
  for (int i = 1; i <= 1000; ++i) {
    std::string r = OCurve25519::X25519(k, u);
    u = k;
    k = r;
    if (i == 1) {
      EXPECT_EQ(X(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(X(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");

  // Section 6.1: both sides of one exchange.
  std::string base = H("0900000000000000000000000000000000000000000000000000000000000000");
  std::string a = H("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  std::string b = H("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  EXPECT_EQ(X(OCurve25519::X25519(a, base)), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(X(OCurve25519::X25519(b, base)), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  EXPECT_EQ(X(OCurve25519::X25519(a, OCurve25519::X25519(b, base))),
            "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
}

TEST(Curve25519, X25519ComeIlRiferimento) {
  for (int i = 0; i < 50; ++i) {
    auto a = Casuali(32), b = Casuali(32);
    auto pb = OCurve25519::X25519(b, H("09") + std::string(31, '\0'));
    EVP_PKEY* kb = Chiave(EVP_PKEY_X25519, b);
    EXPECT_EQ(X(pb), X(Pubblica(kb)));
    EVP_PKEY_free(kb);
    EXPECT_EQ(X(OCurve25519::X25519(a, pb)), X(X25519Rif(a, pb)));
    // The top bit of u is ignored.
    auto alto = pb;
    alto[31] = static_cast<char>(alto[31] | 0x80);
    EXPECT_EQ(OCurve25519::X25519(a, alto), OCurve25519::X25519(a, pb));
  }
}

TEST(Curve25519, X25519Rifiuta) {
  EXPECT_THROW(OCurve25519::X25519(std::string(31, 'k'), std::string(32, '\x09')), std::invalid_argument);
  EXPECT_THROW(OCurve25519::X25519(std::string(32, 'k'), std::string(33, '\x09')), std::invalid_argument);
  try {
    OCurve25519::X25519(std::string(32, 'k'), std::string(32, '\0'));  // u = 0: small order
    ADD_FAILURE();
  } catch (const std::invalid_argument&) {
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "punto Curve25519 non valido");
  }
  EXPECT_THROW(OCurve25519::X25519(Casuali(32), H("01") + std::string(31, '\0')), OPgpException);
}

TEST(Curve25519, Ed25519Rfc8032) {
  struct Caso {
    const char *seme, *pubblica, *messaggio, *firma;
  };
  std::vector<Caso> casi = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2"
       "4655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302ae"
       "eb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28"
       "dc027beceea1ec40a"},
      {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
       "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80"
       "e2a9ac94fa54ca49f",
       "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17"
       "ad9bef1177331a704"},
  };
  for (const auto& c : casi) {
    auto seme = H(c.seme), m = H(c.messaggio);
    EXPECT_EQ(X(OCurve25519::Ed25519Pubblica(seme)), c.pubblica);
    EXPECT_EQ(X(OCurve25519::Ed25519Firma(seme, m)), c.firma);
    EXPECT_TRUE(OCurve25519::Ed25519Verifica(H(c.pubblica), m, H(c.firma)));
    EXPECT_FALSE(OCurve25519::Ed25519Verifica(H(c.pubblica), m + "x", H(c.firma)));
  }
}

TEST(Curve25519, Ed25519ComeIlRiferimento) {
  for (size_t n : {0, 1, 2, 32, 64, 1023, 4096}) {
    auto seme = Casuali(32), m = Casuali(n);
    EVP_PKEY* k = Chiave(EVP_PKEY_ED25519, seme);
    auto pub = Pubblica(k);
    EVP_PKEY_free(k);
    EXPECT_EQ(X(OCurve25519::Ed25519Pubblica(seme)), X(pub));
    auto firma = OCurve25519::Ed25519Firma(seme, m);
    EXPECT_EQ(X(firma), X(FirmaRif(seme, m))) << n;
    EXPECT_TRUE(OCurve25519::Ed25519Verifica(pub, m, firma));
  }
}

TEST(Curve25519, Ed25519RifiutaCodificheCattive) {
  auto seme = H("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  auto pub = OCurve25519::Ed25519Pubblica(seme);
  auto firma = OCurve25519::Ed25519Firma(seme, "m");
  ASSERT_TRUE(OCurve25519::Ed25519Verifica(pub, "m", firma));

  // s + L: the same point equation, but s is not below L.
  std::string sPiuL = firma;
  auto l = H("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned riporto = 0;
  for (int i = 0; i < 32; ++i) {
    unsigned v = static_cast<uint8_t>(sPiuL[32 + i]) + static_cast<uint8_t>(l[i]) + riporto;
    sPiuL[32 + i] = static_cast<char>(v);
    riporto = v >> 8;
  }
  ASSERT_EQ(riporto, 0u);
  EXPECT_FALSE(OCurve25519::Ed25519Verifica(pub, "m", sPiuL));
  auto sL = firma.substr(0, 32) + l;
  EXPECT_FALSE(OCurve25519::Ed25519Verifica(pub, "m", sL));

  // y = P and y = P + 1 (both would be valid points once reduced): refused.
  auto p = H("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  auto p1 = H("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  OCurve25519::Punto punto;
  EXPECT_FALSE(OCurve25519::Decodifica(p, punto));
  EXPECT_FALSE(OCurve25519::Decodifica(p1, punto));
  EXPECT_TRUE(OCurve25519::Decodifica(H("01") + std::string(31, '\0'), punto));  // y = 1: the neutral point
  EXPECT_FALSE(OCurve25519::Ed25519Verifica(p1, "m", firma));
  EXPECT_FALSE(OCurve25519::Ed25519Verifica(pub, "m", p1 + firma.substr(32)));
  // Not on the curve (y = 2 has no x), wrong lengths.
  EXPECT_FALSE(OCurve25519::Decodifica(H("02") + std::string(31, '\0'), punto));
  EXPECT_FALSE(OCurve25519::Ed25519Verifica(pub.substr(1), "m", firma));
  EXPECT_FALSE(OCurve25519::Ed25519Verifica(pub, "m", firma.substr(1)));
  // A flipped bit anywhere in the signature.
  for (size_t i : {0, 31, 32, 63}) {
    auto f = firma;
    f[i] = static_cast<char>(f[i] ^ 1);
    EXPECT_FALSE(OCurve25519::Ed25519Verifica(pub, "m", f)) << i;
  }
}

TEST(Curve25519, PuntiEScalari) {
  const auto& b = OCurve25519::Base();
  OCurve25519::Ottetti32 due{}, tre{};
  due[0] = 2;
  tre[0] = 3;
  EXPECT_TRUE(OCurve25519::Uguali(OCurve25519::Per(due, b), OCurve25519::Somma(b, b)));
  EXPECT_TRUE(OCurve25519::Uguali(OCurve25519::Per(tre, b), OCurve25519::Somma(OCurve25519::Somma(b, b), b)));
  EXPECT_FALSE(OCurve25519::Uguali(OCurve25519::Per(tre, b), OCurve25519::Per(due, b)));
  // The base point's encoding: y = 4/5, x even.
  EXPECT_EQ(X(std::string(reinterpret_cast<const char*>(OCurve25519::Codifica(b).data()), 32)),
            "5866666666666666666666666666666666666666666666666666666666666666");
  // L * B is the neutral point; reductions modulo L.
  auto l = H("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  OCurve25519::Ottetti32 lo;
  std::memcpy(lo.data(), l.data(), 32);
  OCurve25519::Punto neutro;
  ASSERT_TRUE(OCurve25519::Decodifica(H("01") + std::string(31, '\0'), neutro));
  EXPECT_TRUE(OCurve25519::Uguali(OCurve25519::Per(lo, b), neutro));
  EXPECT_EQ(OCurve25519::ModL(l), OCurve25519::Ottetti32{});
  auto lPiu5 = l;
  lPiu5[0] = static_cast<char>(lPiu5[0] + 5);
  EXPECT_EQ(OCurve25519::ModL(lPiu5)[0], 5);
}
