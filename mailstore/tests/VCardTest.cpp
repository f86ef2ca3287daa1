#include <gtest/gtest.h>

#include "mailstore/formati/OVCard.h"

using namespace vel;

TEST(OVCard, CampiOrdiniEPiegature) {
  auto c = OVCard::Analizza(
      "fuori\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Rossi;Mario;;;\r\n"
      "item1.EMAIL;TYPE=INTERNET:primo@example.org\r\n"
      "EMAIL;TYPE=INTERNET,PREF:secondo@example.org\r\n"
      "email;PREF=2:terzo@example.org\r\n"
      "EMAIL:PRIMO@example.org\r\n"
      "EMAIL:mailto:quarto@example.org\r\n"
      "NOTE:una nota\r\n  lunga\r\n\tpiegata\r\n"
      "ORG:Officine Rossi;;Vendite\r\n"
      "TEL;TYPE=cell:tel:+39 333 1234567\r\nTEL:\r\nTEL:06 123\r\n"
      "NICKNAME:Mariolino\\, detto Mario\r\n"
      "X-ALTRO;PARAM=\"a:b\":valore\r\n"
      "UID:urn:uuid:1234\r\n"
      "END:VCARD\r\n"
      "BEGIN:VCARD\nVERSION:4.0\nORG:Solo Azienda\nEND:VCARD\n");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].Cognome, "Rossi");
  EXPECT_EQ(c[0].Nome, "Mario");
  EXPECT_EQ(c[0].NomeDaMostrare(), "Mario Rossi");
  EXPECT_EQ(c[0].Email, (std::vector<std::string>{"secondo@example.org", "terzo@example.org", "primo@example.org",
                                                  "quarto@example.org"}));
  EXPECT_EQ(c[0].Note, "una nota lungapiegata");  // one blank or tab dropped per fold
  EXPECT_EQ(c[0].Organizzazione, "Officine Rossi Vendite");
  EXPECT_EQ(c[0].Telefoni, (std::vector<std::string>{"+39 333 1234567", "06 123"}));
  EXPECT_EQ(c[0].Soprannome, "Mariolino, detto Mario");
  EXPECT_EQ(*c[0].Uid, "urn:uuid:1234");
  EXPECT_EQ(c[1].NomeDaMostrare(), "Solo Azienda");
}

TEST(OVCard, CarteIncompleteEValori) {
  auto c = OVCard::Analizza(
      "BEGIN:VCARD\nFN:Persa\nBEGIN:VCARD\nFN:Tenuta\nNOTE:a\\nb\\\\c\\;d\\\nN:Bian\\;chi;Anna\nEND:VCARD\n"
      "BEGIN:VCARD\nFN:Senza fine\n");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].NomeCompleto, "Tenuta");
  EXPECT_EQ(c[0].Note, "a\nb\\c;d\\");
  EXPECT_EQ(c[0].Cognome, "Bian;chi");
  EXPECT_EQ(c[0].Nome, "Anna");
  EXPECT_FALSE(c[0].Uid);
  EXPECT_TRUE(OVCard::Analizza("").empty());
  EXPECT_TRUE(OVCard::Analizza("BEGIN:VCARDX\nEND:VCARD\n").empty());
}

// Cards as a CardDAV server stores them (radicale writes vCard 3.0 with folded lines and groups).
TEST(OVCard, CarteComeLeSalvaUnServer) {
  auto c = OVCard::Analizza(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Test//EN\r\nUID:abc-123\r\nFN:Giulia Verdi\r\n"
      "N:Verdi;Giulia;;;\r\nEMAIL;TYPE=WORK;TYPE=pref:giulia@lavoro.example\r\n"
      "EMAIL;TYPE=HOME:giulia@casa.example\r\nitem2.TEL;type=CELL:+39 06 5555\r\n"
      "NOTE:Una nota che un server ha piegato a settantacinque caratteri per riga,\r\n  come vuole lo standard.\r\n"
      "REV:20240101T000000Z\r\nEND:VCARD\r\n");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].Email, (std::vector<std::string>{"giulia@lavoro.example", "giulia@casa.example"}));
  EXPECT_EQ(c[0].Note,
            "Una nota che un server ha piegato a settantacinque caratteri per riga, come vuole lo standard.");
  EXPECT_EQ(c[0].Telefoni[0], "+39 06 5555");
}
