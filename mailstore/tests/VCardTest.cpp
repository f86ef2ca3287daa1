/*
 * Feeds vCard text to OVCard::Analizza and checks the cards that come out, from tidy 3.0 cards to
 * 2.1 exports with old encodings. The early tests look at single fields, while the table at the
 * end compares whole cards built by a small helper. Between them they fix the order of addresses,
 * unfolding, unescaping, charset conversion and which broken cards are dropped.
 */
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
  // The line before the first BEGIN is ignored, and the second card parses although it uses bare
  // LF.
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].Cognome, "Rossi");
  EXPECT_EQ(c[0].Nome, "Mario");
  EXPECT_EQ(c[0].NomeDaMostrare(), "Mario Rossi");
  // Preferred addresses come first: "secondo" has PREF as a type, "terzo" has PREF=2, and the rest
  // keep their order in the text. "PRIMO@" repeats "primo@" in another case, so it is dropped and
  // the first spelling stays. The "mailto:" prefix goes too.
  EXPECT_EQ(c[0].Email, (std::vector<std::string>{"secondo@example.org", "terzo@example.org", "primo@example.org",
                                                  "quarto@example.org"}));
  EXPECT_EQ(c[0].Note, "una nota lungapiegata");  // one blank or tab dropped per fold
  // The empty middle part of "Officine Rossi;;Vendite" is skipped, so no double blank appears.
  EXPECT_EQ(c[0].Organizzazione, "Officine Rossi Vendite");
  // The empty TEL adds no entry, and "tel:" is stripped from the value.
  EXPECT_EQ(c[0].Telefoni, (std::vector<std::string>{"+39 333 1234567", "06 123"}));
  EXPECT_EQ(c[0].Soprannome, "Mariolino, detto Mario");
  EXPECT_EQ(*c[0].Uid, "urn:uuid:1234");
  // With neither FN nor N in the card, the organisation serves as the name to show.
  EXPECT_EQ(c[1].NomeDaMostrare(), "Solo Azienda");
}

TEST(OVCard, CarteIncompleteEValori) {
  auto c = OVCard::Analizza(
      "BEGIN:VCARD\nFN:Persa\nBEGIN:VCARD\nFN:Tenuta\nNOTE:a\\nb\\\\c\\;d\\\nN:Bian\\;chi;Anna\nEND:VCARD\n"
      "BEGIN:VCARD\nFN:Senza fine\n");
  // Three cards begin but one comes back: a BEGIN inside an open card discards what was read so
  // far ("Persa"), and a card with no END is dropped.
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].NomeCompleto, "Tenuta");
  EXPECT_EQ(c[0].Note, "a\nb\\c;d\\");
  // N is split at unescaped semicolons before the escapes are undone; the other order would give
  // "Bian" and "chi".
  EXPECT_EQ(c[0].Cognome, "Bian;chi");
  EXPECT_EQ(c[0].Nome, "Anna");
  EXPECT_FALSE(c[0].Uid);
  EXPECT_TRUE(OVCard::Analizza("").empty());
  // The value after BEGIN must match as a whole; a mere prefix opens no card.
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
  // The continuation starts with two blanks: the first belongs to the fold, the second is the
  // space between the words.
  EXPECT_EQ(c[0].Note,
            "Una nota che un server ha piegato a settantacinque caratteri per riga, come vuole lo standard.");
  EXPECT_EQ(c[0].Telefoni[0], "+39 06 5555");
}

// Address books from phones and older programs: 2.1 with quoted-printable values (soft line
// breaks even inside a character), charsets other than UTF-8, RFC 822 folding, a byte-order mark.
namespace {

// Builds an expected card; fields left out stay empty, so the comparison also fails when the
// parser fills in something unexpected.
OVCard Carta(std::string nomeCompleto, std::string nome = "", std::string cognome = "", std::string organizzazione = "",
             std::string note = "", std::vector<std::string> email = {}, std::vector<std::string> telefoni = {}) {
  OVCard c;
  c.NomeCompleto = std::move(nomeCompleto);
  c.Nome = std::move(nome);
  c.Cognome = std::move(cognome);
  c.Organizzazione = std::move(organizzazione);
  c.Note = std::move(note);
  c.Email = std::move(email);
  c.Telefoni = std::move(telefoni);
  return c;
}

}  // namespace

// In the first case a soft break falls between =C3 and =A9, the two bytes of "é", so lines must be
// joined and decoded to bytes before the charset is applied. In the second, CHARSET also governs
// the raw \xE9 bytes of ORG, which has no quoted-printable marker. In the last, FN is not
// quoted-printable, so its final "=" is plain text and TEL remains a line of its own.
TEST(OVCard, Versione21CodificheEBom) {
  struct Caso {
    const char* cosa;
    std::string testo;
    std::vector<OVCard> attese;
  } casi[] = {
      {"quoted-printable UTF-8, soft breaks",
       "BEGIN:VCARD\r\nVERSION:2.1\r\n"
       "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=80lvaro;Jos=C3=A9;;;\r\n"
       "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Jos=C3=\r\n=A9 =C3=80lva=\r\nro\r\n"
       "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=utf-8:Prima=0D=0Aseconda\r\n"
       "EMAIL;INTERNET;PREF:jose@x.example\r\nEND:VCARD\r\n",
       {Carta("José Àlvaro", "José", "Àlvaro", "", "Prima\r\nseconda", {"jose@x.example"})}},
      {"bare QUOTED-PRINTABLE, ISO-8859-1",
       "BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:Fran=E7ois M=FCller\n"
       "ORG;CHARSET=\"ISO-8859-1\":Caf\xE9 Rom\xE9o\nEND:VCARD\n",
       {Carta("François Müller", "", "", "Café Roméo")}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Con BOM\r\nEND:VCARD\r\n",
       {Carta("Con BOM")}},
      {"2.1 folding keeps the blank, 3.0 drops it",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE:una nota\r\n lunga\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:una nota\r\n  lunga\r\nEND:VCARD\r\n",
       {Carta("", "", "", "", "una nota lunga"), Carta("", "", "", "", "una nota lunga")}},
      {"a line that only looks like a soft break",
       "BEGIN:VCARD\nVERSION:2.1\nFN:Uguale=\nTEL;CELL:+39 333\nEND:VCARD\n",
       {Carta("Uguale=", "", "", "", "", {}, {"+39 333"})}},
  };
  for (const auto& c : casi) {
    const auto carte = OVCard::Analizza(c.testo);
    // Must stop the test on a mismatch, because the loop below indexes both vectors with the same
    // i.
    ASSERT_EQ(carte.size(), c.attese.size()) << c.cosa;
    for (size_t i = 0; i < carte.size(); ++i) EXPECT_EQ(carte[i], c.attese[i]) << c.cosa << "\n" << carte[i].Testo();
  }
}
