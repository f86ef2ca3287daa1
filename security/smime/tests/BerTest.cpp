// The BER reader on broken and unusual encodings, the DER writer's exact octets, and CMS turning
// the reader's errors into its own.
#include <gtest/gtest.h>

#include "security/smime/OBer.h"
#include "security/smime/OCms.h"
#include "security/smime/OCmsException.h"

namespace vel {
namespace {

using namespace std::string_literals;

// Every element of a tree, contents included, read as far as it goes.
void Cammina(OBerLettore r) {
  while (!r.Fine()) {
    OBerElemento e = r.Leggi();
    if (e.Costruito) Cammina(r.Dentro(e));
  }
}

TEST(Ber, BrokenEncodingsAreRefusedWithTheirReason) {
  std::string profondo;
  for (int i = 0; i < 200; ++i) profondo += "\x30\x80"s;
  for (int i = 0; i < 200; ++i) profondo += "\x00\x00"s;
  std::string profondoDefinito;
  for (int i = 0; i < 100; ++i)
    profondoDefinito = "\x30"s + char(0x81) + char(profondoDefinito.size()) + profondoDefinito;
  profondoDefinito = profondoDefinito.substr(0, 200);
  struct Caso {
    std::string dati, errore;
  } casi[] = {
      {"\x30\x05\x02\x01\x00"s, "lunghezza oltre la fine dei dati"},
      {"\x30\x80\x02\x01\x00"s, "fine dei contenuti mancante"},
      {"\x30\x80\x30\x80\x30\x80"s, "fine dei contenuti mancante"},
      {"\x04\x80\x00\x00"s, "lunghezza indefinita su un elemento semplice"},
      {"\x30\x89\x01\x00\x00\x00\x00\x00\x00\x00\x00"s, "lunghezza troppo lunga"},
      {"\x30\x88\xff\xff\xff\xff\xff\xff\xff\xff"s, "lunghezza troppo lunga"},
      {"\x30\x84\x7f\xff\xff\xff\x00"s, "lunghezza oltre la fine dei dati"},
      {"\x1f\xff\xff\xff\xff\x7f\x00"s, "etichetta troppo lunga"},
      {"\x30"s, "elemento troncato"},
      {"\x00\x00"s, "fine dei contenuti fuori posto"},
      {profondo, "annidamento troppo profondo"},
      {"\x24\x80\x30\x00\x00\x00"s, "segmento di OCTET STRING non valido"},
  };
  for (auto& c : casi) {
    SCOPED_TRACE(c.errore);
    try {
      OBerLettore r(c.dati);
      OBerElemento e = r.Leggi();
      if (e.Universale(ber::kOctetString)) OBerLettore::Ottetti(e, 0);
      Cammina(OBerLettore(c.dati));
      ADD_FAILURE() << "accepted";
    } catch (const OBerErrore& e) {
      EXPECT_EQ(e.what(), c.errore);
    }
  }
  // Deep definite nesting stops at the bound too, and never overflows the stack.
  EXPECT_THROW(Cammina(OBerLettore(profondoDefinito)), OBerErrore);
}

TEST(Ber, IndefiniteFormsAndSegmentedOctetStringsReadWhole) {
  // [0] indefinite { OCTET STRING constructed indefinite { "ab", { "c" }, "" } }
  std::string dati =
      "\xa0\x80\x24\x80\x04\x02"
      "ab"
      "\x24\x03\x04\x01"
      "c"
      "\x04\x00\x00\x00\x00\x00\x05\x00"s;
  OBerLettore r(dati);
  OBerElemento w = r.Leggi();
  EXPECT_TRUE(w.Contesto(0));
  EXPECT_TRUE(w.Indefinito);
  EXPECT_EQ(w.Intero.size(), dati.size() - 2);
  EXPECT_EQ(r.Dentro(w).Ottetti(), "abc");
  OBerElemento n = r.Leggi();
  EXPECT_TRUE(n.Universale(ber::kNull));
  EXPECT_TRUE(r.Fine());
}

TEST(Ber, IdentifiersBothWays) {
  struct Caso {
    std::string testo, der;
  } casi[] = {
      {"1.2.840.113549.1.7.2", "\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02"s},
      {"2.16.840.1.101.3.4.2.1", "\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01"s},
      {"1.3.14.3.2.26", "\x06\x05\x2b\x0e\x03\x02\x1a"s},
      {"2.999.3", "\x06\x03\x88\x37\x03"s},
  };
  for (auto& c : casi) {
    EXPECT_EQ(der::Oid(c.testo), c.der) << c.testo;
    EXPECT_EQ(OBerLettore(c.der).Oid(), c.testo);
  }
  for (std::string cattivo : {"\x06\x00"s, "\x06\x02\x2a\x86"s, "\x06\x02\x80\x01"s})
    EXPECT_THROW(OBerLettore(cattivo).Oid(), OBerErrore);
}

TEST(Ber, DerWriting) {
  EXPECT_EQ(der::Intero(0), "\x02\x01\x00"s);
  EXPECT_EQ(der::Intero(127), "\x02\x01\x7f"s);
  EXPECT_EQ(der::Intero(128), "\x02\x02\x00\x80"s);
  EXPECT_EQ(der::Intero(-1), "\x02\x01\xff"s);
  EXPECT_EQ(der::InteroSenzaSegno("\x80\x01"s), "\x02\x03\x00\x80\x01"s);
  EXPECT_EQ(der::UtcTime(0),
            "\x17\x0d"
            "700101000000Z"s);
  EXPECT_EQ(der::UtcTime(1735732800),
            "\x17\x0d"
            "250101120000Z"s);
  // Long lengths, and a SET OF ordered by encoding whatever order it was given in.
  EXPECT_EQ(der::Ottetti(std::string(300, 'x')).substr(0, 4), "\x04\x82\x01\x2c"s);
  EXPECT_EQ(der::Set({"\x04\x02zz"s, "\x04\x01z"s, "\x02\x01\x05"s}), "\x31\x0a\x02\x01\x05\x04\x01z\x04\x02zz"s);
}

TEST(Ber, CmsReportsABrokenStructureAsItsOwnError) {
  std::string troncato =
      der::Sequenza({der::Oid(OCms::kIdSignedData), der::Tlv(0xA0, der::Sequenza({der::Intero(1)}))});
  std::string lungo = der::Sequenza({der::Oid(OCms::kIdEnvelopedData), der::Tlv(0xA0, "\x30\x10\x02\x01\x00"s)});
  struct Caso {
    std::string cms, errore;
  } casi[] = {
      {troncato, "struttura CMS non valida: dati finiti prima di gli algoritmi d'impronta"},
      {lungo, "struttura CMS non valida: lunghezza oltre la fine dei dati"},
      {"\x30\x03\x02\x01\x00"s, "struttura CMS non valida: elemento inatteso al posto di un identificatore"},
  };
  for (auto& c : casi) {
    SCOPED_TRACE(c.errore);
    try {
      if (OCms::Tipo(c.cms) == OCms::kIdEnvelopedData) OCms::Decifra(c.cms, {});
      else OCms::Verifica(c.cms, std::nullopt, std::nullopt, nullptr);
      ADD_FAILURE() << "accepted";
    } catch (const OCmsException& e) {
      EXPECT_EQ(e.what(), c.errore);
    }
  }
  EXPECT_EQ(OCms::Tipo("no CMS at all"), std::nullopt);
  EXPECT_EQ(OCms::Tipo(troncato), OCms::kIdSignedData);
}

TEST(Ber, AnEmptySignerSetStillListsTheCertificates) {
  std::string sd = der::Sequenza({der::Intero(1), der::Set({}), der::Sequenza({der::Oid(OCms::kIdData)}),
                                  der::Tlv(0xA0, "\x30\x03\x02\x01\x00"s), der::Set({})});
  std::string cms = der::Sequenza({der::Oid(OCms::kIdSignedData), der::Tlv(0xA0, sd)});
  auto [f, contenuto] = OCms::Verifica(cms, std::string_view("x"), std::nullopt, nullptr);
  EXPECT_FALSE(f.Valida);
  EXPECT_EQ(f.Problema, "nessun firmatario");
  EXPECT_FALSE(f.Attendibile);
  EXPECT_TRUE(f.CertificatiInclusi.empty());  // the one element is no certificate: skipped
  EXPECT_EQ(contenuto, "x");
}

}  // namespace
}  // namespace vel
