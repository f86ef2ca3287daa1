/*
 * Tests whole messages end to end: encrypting, opening, detached and cleartext signatures, and
 * altered or malformed input. Helpers build some packets by hand, because shapes such as nested
 * compression or AEAD chunks need exact control of the octets. Apri reports trouble with a message
 * in Errore and with its signature in Firma->Problema, whereas Cifra throws. Alice's and Bob's
 * keys come from K() and are created at kT, and the times of signing and encrypting are set
 * relative to that moment.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>

#include "security/openpgp/OPgp.h"
#include "security/openpgp/OPgpException.h"
#include "security/openpgp/OPgpFirma.h"
#include "security/openpgp/OPgpFlusso.h"

using namespace vel;

namespace {

constexpr int64_t kT = 1700000000;

struct Chiavi {
  std::vector<OPgpChiave> alice{OPgpChiave::Crea("Alice", "alice@example.test", std::nullopt, kT)};
  std::vector<OPgpChiave> bob{OPgpChiave::Crea("Bob", "bob@example.test", std::nullopt, kT)};
};

// Made on first use and kept for the whole run, so key creation is paid for once. The reference is
// mutable: a test that altered these keys would affect the others, so variants are built from
// exports or new keys.
Chiavi& K() {
  static Chiavi k;
  return k;
}

std::string Letterale(std::string_view d) {
  // A literal body starts with the format b, a zero-length file name and four octets of date, six
  // in all; the explicit size keeps the zeros.
  return OPgpFlusso::Scrivi(11, std::string("b\0\0\0\0\0", 6) + std::string(d));
}
std::string Compresso(std::string_view dentro) {
  // Algorithm 0 means stored as is, so layers can be nested without running a compressor.
  return OPgpFlusso::Scrivi(8, std::string(1, '\0') + std::string(dentro));
}

std::string Zlib(std::string_view in) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
           static_cast<uLong>(in.size()));
  out.resize(n);
  return out;
}

// A deflate stream of `n` zero octets, made piece by piece.
std::string Bomba(size_t n) {
  z_stream z{};
  deflateInit(&z, 9);
  std::string zeri(1 << 20, '\0'), out;
  char buf[1 << 16];
  // The same MiB of zeros is fed again and again, so the input never has to exist whole in memory;
  // the total is rounded up to a whole MiB.
  for (size_t fatto = 0; fatto < n; fatto += zeri.size()) {
    z.next_in = reinterpret_cast<Bytef*>(zeri.data());
    z.avail_in = static_cast<uInt>(zeri.size());
    int flush = fatto + zeri.size() >= n ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// An AEAD (OCB) packet body made with OpenSSL's own OCB.
std::string Aead(std::string_view chiave, std::string_view chiaro, uint8_t c) {
  // Version 1, cipher 9, mode 2 for OCB and the chunk-size octet. These four octets go both at the
  // front of the body and into the associated data of every chunk.
  std::string testa = std::string("\x01\x09\x02", 3) + static_cast<char>(c), nonce0(15, '\x5A');
  auto be = [](uint64_t v) {
    std::string s(8, '\0');
    for (int i = 7; i >= 0; --i, v >>= 8) s[i] = static_cast<char>(v);
    return s;
  };
  auto una = [&](uint64_t i, std::string_view p, const std::string& ad) {
    std::string n = nonce0;
    // The chunk index is XORed big-endian into the last eight of the 15 nonce octets, so no two
    // chunks share a nonce: chunk 1 turns the final 5A into 5B.
    for (int k = 0; k < 8; ++k) n[7 + k] = static_cast<char>(n[7 + k] ^ static_cast<char>(i >> (8 * (7 - k))));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ocb(), nullptr, nullptr, nullptr);
    // The nonce length must be set before the nonce itself, hence the two init calls.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, 15, nullptr);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(chiave.data()),
                       reinterpret_cast<const unsigned char*>(n.data()));
    int l = 0;
    // A null output marks this input as associated data: authenticated, not encrypted.
    EVP_EncryptUpdate(ctx, nullptr, &l, reinterpret_cast<const unsigned char*>(ad.data()), static_cast<int>(ad.size()));
    std::string out(p.size() + 32, '\0');
    int fatto = 0;
    if (!p.empty())
      EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &fatto,
                        reinterpret_cast<const unsigned char*>(p.data()), static_cast<int>(p.size()));
    // OpenSSL may hold back a partial block, which is written here after the octets already out.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + fatto, &l);
    out.resize(p.size() + 16);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, out.data() + p.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
  };
  std::string out = testa + nonce0;
  size_t pezzo = size_t{1} << (c + 6);
  uint64_t i = 0;
  for (size_t pos = 0; pos < chiaro.size(); pos += pezzo, ++i)
    out += una(i, chiaro.substr(pos, pezzo), "\xD4" + testa + be(i));
  // The closing tag covers no text but binds the total length, under the index after the last
  // chunk. Without it, a message cut at a chunk boundary would still look whole.
  out += una(i, "", "\xD4" + testa + be(i) + be(chiaro.size()));
  return out;
}

}  // namespace

TEST(Messaggio, CifratoFirmatoEAperto) {
  auto& k = K();
  std::string doc = "Ciao Bob,\nsolo per te.\n";
  auto m = OPgp::Cifra(doc, k.bob, &k.alice[0], kT + 10);
  auto e = OPgp::Apri(m, k.bob, k.alice);
  EXPECT_EQ(e.Dati, doc);
  EXPECT_TRUE(e.Cifrato);
  EXPECT_TRUE(e.Decifrato);
  EXPECT_FALSE(e.Errore);
  ASSERT_TRUE(e.Firma);
  EXPECT_TRUE(e.Firma->Valida) << e.Firma->Testo();
  // Chiave points at the caller's own key, not a copy, so the list passed to Apri must outlive any
  // use of it.
  EXPECT_EQ(e.Firma->Chiave, &k.alice[0]);
  EXPECT_EQ(e.Firma->Quando, kT + 10);
  // Unknown signer; a second recipient key sharing the primary gets one session key.
  EXPECT_EQ(OPgp::Apri(m, k.bob, {}).Firma->Problema, "chiave del firmatario sconosciuta");
  auto doppio = OPgpFlusso::Leggi(OPgp::Cifra(doc, {k.bob[0], k.bob[0], k.alice[0]}, nullptr, kT + 10));
  EXPECT_EQ(std::count_if(doppio.begin(), doppio.end(), [](auto& p) { return p.Tag == OPgpTag::Pkesk; }), 2);
  // A text over several decryption pieces comes back whole; one octet changed in its middle is caught.
  std::string lungo;
  for (int i = 0; lungo.size() < 150000; ++i) lungo += "riga " + std::to_string(i) + "\n";
  auto ml = OPgp::Cifra(lungo, k.bob, &k.alice[0], kT + 10);
  auto el = OPgp::Apri(ml, k.bob, k.alice);
  EXPECT_EQ(el.Dati, lungo);
  ASSERT_TRUE(el.Firma);
  EXPECT_TRUE(el.Firma->Valida);
  ml[ml.size() / 2] ^= 0x20;
  EXPECT_EQ(OPgp::Apri(ml, k.bob, k.alice).Errore, "il messaggio è stato alterato (MDC non valido)");
  // An expired recipient is named.
  auto breve = OPgpChiave::Crea("C", "c@d", std::nullopt, kT, 100);
  try {
    // breve lives 100 seconds from kT, so at kT + 200 it has expired.
    OPgp::Cifra(doc, {breve}, nullptr, kT + 200);
    ADD_FAILURE();
  } catch (const OPgpException& ex) {
    EXPECT_STREQ(ex.what(), "la chiave di c@d non può cifrare (scaduta o revocata?)");
  }
}

TEST(Messaggio, MessaggiOstili) {
  auto& k = K();
  auto m = OPgp::Cifra("segreto", k.bob, nullptr, kT);
  auto alterato = m;
  alterato.back() ^= 1;
  // Exporting with a passphrase and reading back gives a locked copy of bob's key, while the
  // shared one stays open.
  auto bloccata = OPgpChiave::Leggi(k.bob[0].EsportaSegretaCon("pw"));
  auto tag9 = OPgpFlusso::Scrivi(9, std::string(40, 'x'));
  auto annidato = [](int n) {
    std::string s = Letterale("fondo");
    for (int i = 0; i < n; ++i) s = Compresso(s);
    return s;
  };
  struct Caso {
    const char* nome;
    std::string messaggio;
    std::vector<OPgpChiave> mie;
    const char* errore;
  };
  // A message must hold exactly one content: two literals, or a stray packet beside one, would
  // leave open which part counts. Tag 10 is a marker that carries no content, so alone it leaves
  // nothing to show.
  std::vector<Caso> casi = {
      {"ultimo ottetto cambiato", alterato, k.bob, "il messaggio è stato alterato (MDC non valido)"},
      {"chiave d'altri", m, k.alice, "il messaggio non è cifrato per nessuna delle tue chiavi"},
      {"chiave bloccata", m, bloccata, "la tua chiave è bloccata (serve la passphrase)"},
      {"senza integrità", tag9, k.bob, "messaggio cifrato senza protezione dell'integrità: non si apre"},
      {"due letterali", Letterale("a") + Letterale("b"), {}, "messaggio malformato"},
      {"letterale accanto al compresso", Compresso(Letterale("a")) + Letterale("b"), {}, "messaggio malformato"},
      {"chiave accanto", Letterale("a") + OPgpFlusso::Scrivi(6, "x"), {}, "messaggio malformato"},
      {"annidato 9", annidato(9), {}, "compressione annidata troppo"},
      {"BZip2", OPgpFlusso::Scrivi(8, "\x03xyz"), {}, "compressione BZip2 non gestita"},
      {"bomba", OPgpFlusso::Scrivi(8, "\x02" + Bomba(size_t{513} << 20)), {}, "contenuto compresso troppo grande"},
      {"vuoto", OPgpFlusso::Scrivi(10, "PGP"), {}, "messaggio senza contenuto"},
  };
  for (const auto& c : casi) {
    auto e = OPgp::Apri(c.messaggio, c.mie, {});
    EXPECT_EQ(e.Errore, c.errore) << c.nome;
    EXPECT_TRUE(e.Dati.empty()) << c.nome;
  }
  // Eight layers are still accepted; the ninth, in the table above, is not.
  EXPECT_EQ(OPgp::Apri(annidato(8), {}, {}).Dati, "fondo");
  auto z = OPgp::Apri(OPgpFlusso::Scrivi(8, "\x02" + Zlib(Letterale("compresso"))), {}, {});
  EXPECT_EQ(z.Dati, "compresso");
  EXPECT_FALSE(z.Cifrato);
  // Not even packets: the input comes back with the error.
  auto rotto = OPgp::Apri("non OpenPGP", {}, {});
  EXPECT_EQ(rotto.Dati, "non OpenPGP");
  EXPECT_EQ(rotto.Errore, "pacchetto OpenPGP non valido");
}

TEST(Messaggio, Aead) {
  std::string chiave(32, '\x33'), doc(1000, 'd');
  auto& k = K();
  // The session key as bob's PKESK carries it, around an AEAD packet of 64-octet chunks.
  const auto* m = k.bob[0].PerCifrare(kT + 1);
  ASSERT_TRUE(m);
  // A version 3 PKESK: the recipient's key id in eight big-endian octets, the key algorithm, then
  // the wrapped session key.
  auto pkesk = OPgpFlusso::Scrivi(1, std::string("\x03", 1) +
                                         std::string(8, '\0').replace(0, 8,
                                                                      [&] {
                                                                        std::string s(8, '\0');
                                                                        for (int i = 7, j = 0; i >= 0; --i, ++j)
                                                                          s[j] = static_cast<char>(m->Id >> (8 * i));
                                                                        return s;
                                                                      }()) +
                                         static_cast<char>(m->Algoritmo) + m->CifraSessione(9, chiave));
  std::string interno = Letterale(doc);
  // interno is 1009 octets (three of header, six of literal prefix, 1000 of data), so 64-octet
  // chunks make fifteen full ones and one of 49.
  auto corpo = Aead(chiave, interno, 0);
  auto e = OPgp::Apri(pkesk + OPgpFlusso::Scrivi(20, corpo), k.bob, {});
  EXPECT_EQ(e.Dati, doc) << e.Testo();
  EXPECT_TRUE(e.Decifrato);
  auto finale = corpo;
  finale.back() ^= 1;
  EXPECT_EQ(OPgp::Apri(pkesk + OPgpFlusso::Scrivi(20, finale), k.bob, {}).Errore,
            "il messaggio è stato alterato o troncato (tag finale non valido)");
  // With the closing tag gone, the last chunk's own tag stands in its place, so it is that chunk
  // that fails to check.
  auto tagliato = corpo.substr(0, corpo.size() - 16);
  EXPECT_EQ(OPgp::Apri(pkesk + OPgpFlusso::Scrivi(20, tagliato), k.bob, {}).Errore,
            "il messaggio è stato alterato (tag OCB non valido)");
  auto pezzo = corpo;
  // Four header and 15 nonce octets come first, so offset 40 is inside the first chunk's
  // ciphertext.
  pezzo[40] ^= 1;
  EXPECT_EQ(OPgp::Apri(pkesk + OPgpFlusso::Scrivi(20, pezzo), k.bob, {}).Errore,
            "il messaggio è stato alterato (tag OCB non valido)");
  auto c17 = corpo;
  c17[3] = 17;
  EXPECT_EQ(OPgp::Apri(pkesk + OPgpFlusso::Scrivi(20, c17), k.bob, {}).Errore, "messaggio AEAD non gestito");
  auto eax = corpo;
  eax[2] = 1;
  EXPECT_EQ(OPgp::Apri(pkesk + OPgpFlusso::Scrivi(20, eax), k.bob, {}).Errore,
            "messaggio cifrato con AEAD EAX: non gestito");
  // 30 octets leave 11 after the header and nonce, less than one 16-octet tag.
  EXPECT_EQ(OPgp::Apri(pkesk + OPgpFlusso::Scrivi(20, corpo.substr(0, 30)), k.bob, {}).Errore,
            "messaggio cifrato troncato");
}

TEST(Messaggio, FirmeStaccateEInChiaro) {
  auto& k = K();
  std::string doc = "riga uno\nriga due\n";
  auto f = OPgp::FirmaStaccata(doc, k.alice[0], kT + 5);
  EXPECT_TRUE(OPgp::Verifica(doc, f, k.alice).Valida);
  auto cattiva = OPgp::Verifica(doc + "!", f, k.alice);
  EXPECT_FALSE(cattiva.Valida);
  EXPECT_EQ(cattiva.Problema, "firma non valida: il contenuto è stato modificato o la firma non è di questa chiave");
  EXPECT_EQ(OPgp::Verifica(doc, "xx", k.alice).Problema->rfind("firma illeggibile: ", 0), 0u);
  // A text signature holds for LF and CR LF alike.
  const auto& p = k.alice[0].Primaria;
  // Type 0x01 signs text with its line ends made CR LF, so the signature is computed over the
  // output of Canonico.
  auto testo = OPgpFlusso::Scrivi(2, OPgpFirma::Crea(0x01, p, OPgpFirma::DatiGrezzi(OPgp::Canonico(doc)), kT + 5));
  EXPECT_TRUE(OPgp::Verifica(doc, testo, k.alice).Valida);
  EXPECT_TRUE(OPgp::Verifica("riga uno\r\nriga due\r\n", testo, k.alice).Valida);
  // Cleartext: trailing blanks do not count, words do.
  auto chiaro = OPgpFlusso::Scrivi(2, OPgpFirma::Crea(0x01, p, OPgpFirma::DatiGrezzi("riga uno\r\nriga due"), kT + 5));
  // The signed data has CR LF between the lines and no line break at the end; the blanks and the
  // tab before the LF must be dropped to match it.
  EXPECT_TRUE(OPgp::VerificaInChiaro("riga uno  \t\nriga due", chiaro, k.alice).Valida);
  EXPECT_FALSE(OPgp::VerificaInChiaro("riga uno\nriga tre", chiaro, k.alice).Valida);
  // Made after the key expired; by a revoked key.
  auto breve = OPgpChiave::Crea("C", "c@d", std::nullopt, kT, 100);
  auto tardi = OPgpFlusso::Scrivi(2, OPgpFirma::Crea(0, breve.Primaria, OPgpFirma::DatiGrezzi(doc), kT + 200));
  EXPECT_EQ(OPgp::Verifica(doc, tardi, {breve}).Problema, "firmata dopo la scadenza della chiave");
  auto revocata = breve;
  revocata.Revocata = true;
  // Signed at kT + 50 by the unrevoked original, within its 100 seconds of life, so revocation is
  // the only reason left to refuse.
  EXPECT_EQ(OPgp::Verifica(doc, OPgp::FirmaStaccata(doc, breve, kT + 50), {revocata}).Problema,
            "la chiave del firmatario è stata revocata");
  // A subkey that may not sign: the encryption subkey's id in an otherwise good signature.
  EXPECT_THROW(OPgp::FirmaStaccata(doc, OPgpChiave::Leggi(k.alice[0].EsportaPubblica())[0]), OPgpException);
}
