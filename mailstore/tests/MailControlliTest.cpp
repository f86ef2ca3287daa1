/*
 * Checks the sender warnings, the look-alike domain comparison and the search for words that
 * mention an attachment. Sender cases go through Controlla, which parses a block of header lines
 * into a message and runs the check against a set of known contacts; the other functions are
 * called directly on strings. The tables pair an input with the exact result, so a row that
 * expects nothing guards against a false alarm just as a full row guards against a missed one.
 */
#include <gtest/gtest.h>

#include "mailstore/mime/OMailControlli.h"

using namespace vel;

namespace {

// Callers pass header lines without a final line break: the blank line and a short body are added
// here. With the default noti there is no contact to compare the sender with.
std::vector<OMailAvvisoMittente> Controlla(const std::string& intestazioni, const OMailNoti& noti = {}) {
  static std::vector<std::string> tenuti;  // the tree refers to the bytes
  tenuti.push_back(intestazioni + "\r\n\r\ncorpo");
  return OMailControlli::ControllaMittente(OMailMessage::Analizza(tenuti.back()), noti);
}

using S = OMailSospetto;

}  // namespace

TEST(MailControlli, Autenticazione) {
  // An spf failure warns alone, but a dkim or dmarc pass clears it, and so does dkim=neutral,
  // while dkim=none is added to the text. A dmarc failure warns even beside spf=pass. Of two spf
  // results the first counts, whereas for dkim a later pass wins over an earlier fail. Names must
  // match whole, so xspf and dkim_x are not read as spf and dkim.
  struct Caso {
    std::string valore;
    std::vector<OMailAvvisoMittente> attesi;
  } casi[] = {
      {"mx.example; spf=fail smtp.mailfrom=x; dkim=none", {{S::AutenticazioneFallita, "spf=fail · dkim=none"}}},
      {"mx.example; spf=fail; dkim=none; dmarc=pass", {}},
      {"mx.example; DMARC = FAIL; spf=pass", {{S::AutenticazioneFallita, "dmarc=fail"}}},
      {"mx.example; spf=softfail", {}},
      {"mx.example; spf=fail", {{S::AutenticazioneFallita, "spf=fail"}}},
      {"mx.example; spf=fail; dkim=fail; dkim=pass", {}},
      {"mx.example; spf=fail; dkim=neutral", {}},
      {"mx.example; xspf=fail; dkim_x=1", {}},
      {"mx.example; spf=fail (a); spf=pass", {{S::AutenticazioneFallita, "spf=fail"}}},
  };
  // The sender has no display name and no contacts are given, so the other checks have nothing to
  // compare and the lists hold authentication warnings alone.
  for (const auto& c : casi)
    EXPECT_EQ(Controlla("From: a@example.org\r\nAuthentication-Results: " + c.valore), c.attesi) << c.valore;
  // Only the first field counts, and a message without sender still gets this check.
  EXPECT_EQ(Controlla("Authentication-Results: x; dmarc=fail\r\nAuthentication-Results: x; dmarc=pass"),
            (std::vector<OMailAvvisoMittente>{{S::AutenticazioneFallita, "dmarc=fail"}}));
}

TEST(MailControlli, NomeEContatti) {
  // Aggiungi feeds both lookups used below: the address kept for a name and the list of known
  // domains.
  OMailNoti noti;
  noti.Aggiungi("Anna Bianchi", "anna@azienda.example");
  // Quotes, letter case and repeated spaces do not count in a name, so this is the same key as the
  // line above.
  noti.Aggiungi(" ANNA   \"Bianchi\" ", "altra@azienda.example");  // the first address stays
  noti.Aggiungi("Ugo", "ugo@azienda.example");                     // a name of 4 characters or less: never
  noti.Aggiungi("Nessuno", "xx");                                  // ignored
  EXPECT_EQ(*noti.IndirizzoDi("anna bianchi"), "anna@azienda.example");
  EXPECT_FALSE(noti.IndirizzoDi("ugo"));
  // Three addresses share this domain and it is listed once; "xx", which has no domain, adds
  // nothing.
  EXPECT_EQ(noti.Domini, std::vector<std::string>{"azienda.example"});

  // The display name is itself an address, different from the real one. The warning carries the
  // address shown in the name, not the one that sent.
  EXPECT_EQ(Controlla("From: \"banca@sicura.example\" <truffa@azienda.example>", noti),
            (std::vector<OMailAvvisoMittente>{{S::NomeConAltroIndirizzo, "banca@sicura.example"}}));
  EXPECT_EQ(Controlla("From: \"Truffa@Azienda.Example\" <truffa@azienda.example>", noti),
            std::vector<OMailAvvisoMittente>{});
  // A contact's name with another address warns even within the contact's own domain, and the
  // warning carries the known address.
  EXPECT_EQ(Controlla("From: Anna Bianchi <anna.b@azienda.example>", noti),
            (std::vector<OMailAvvisoMittente>{{S::NomeDiUnContatto, "anna@azienda.example"}}));
  EXPECT_EQ(Controlla("From: anna bianchi <ANNA@azienda.example>", noti), std::vector<OMailAvvisoMittente>{});
  // "Ugo" was too short to be kept as a name, so a different address under it raises nothing.
  EXPECT_EQ(Controlla("From: Ugo <ugo2@azienda.example>", noti), std::vector<OMailAvvisoMittente>{});
  EXPECT_EQ(Controlla("Subject: nessun mittente", noti), std::vector<OMailAvvisoMittente>{});
}

TEST(MailControlli, DominiSimili) {
  // Only the label before a shared ending is compared: moderno.test and banka.uk differ in the
  // ending and pass. The tolerance grows with length: one change is too many for four letters
  // (dafi), enough for five (banka), and nine letters allow two (fornltvre) but not three
  // (bxncxrxma). A subdomain of the known domain and the domain itself give nothing.
  struct Caso {
    std::string noto, mittente;
    std::optional<std::string> atteso;
  } casi[] = {
      {"moderno.example", "rnoderno.example", "moderno.example"},
      {"moderno.example", "posta.moderno.example", std::nullopt},
      {"moderno.example", "moderno.test", std::nullopt},
      {"fornitore.example", "forniture.example", "fornitore.example"},
      {"fornitore.example", "fornltvre.example", "fornitore.example"},
      {"dati.example", "dafi.example", std::nullopt},
      {"banca.co.uk", "banka.co.uk", "banca.co.uk"},
      {"banca.co.uk", "banka.uk", std::nullopt},
      {"paypal.example", "paypa1.example", "paypal.example"},
      {"esempio.example", "esempio.example", std::nullopt},
      {"abc.example", "abd.example", std::nullopt},
      {"bancaroma.example", "bancarona.example", "bancaroma.example"},
      {"bancaroma.example", "bxncxrxma.example", std::nullopt},
  };
  for (const auto& c : casi) {
    // The comparison is tried alone first, then through the whole sender check, where the known
    // domain comes from a contact.
    EXPECT_EQ(OMailControlli::DominioImitato(c.mittente, {c.noto}), c.atteso) << c.mittente;
    OMailNoti noti;
    noti.Aggiungi("Qualcuno Noto", "x@" + c.noto);
    // Without a display name the name checks stay silent, so the only warning possible here is the
    // one about the domain.
    auto a = Controlla("From: <y@" + c.mittente + ">", noti);
    if (c.atteso) {
      EXPECT_EQ(a, (std::vector<OMailAvvisoMittente>{{S::DominioSimile, *c.atteso}})) << c.mittente;
    } else {
      EXPECT_TRUE(a.empty()) << c.mittente;
    }
  }
  // Surrounding spaces and final dots go and the case is lowered; text without an @ is taken
  // whole, as the next line shows.
  EXPECT_EQ(OMailControlli::Dominio(" x@Posta.Example.. "), "posta.example");
  EXPECT_EQ(OMailControlli::Dominio("senza"), "senza");
}

TEST(MailControlli, DifferenzeDalDominioNoto) {
  using D = std::vector<OMailDifferenza>;
  // Pairs hold the written piece, then the known one, in the order found; an empty side means a
  // letter too many or one left out. They are UTF-32 strings, so the Greek omicron is one unit and
  // not two bytes.
  struct Caso {
    std::string scritto, noto;
    D attese;
  } casi[] = {
      {"fIow.com", "flow.com", {{U"I", U"l"}}},  // capital i for l, case kept
      {"fl0w.com", "flow.com", {{U"0", U"o"}}},
      {"FLOW.com", "flow.com", {}},                                  // case alone is no difference
      {"rnicrosoft.example", "microsoft.example", {{U"rn", U"m"}}},  // two for one read as one change
      {"paypall.example", "paypal.example", {{U"l", U""}}},          // one too many
      {"gogle.example", "google.example", {{U"", U"o"}}},            // one left out
      {"b4nc4.example", "banca.example", {{U"4", U"a"}, {U"4", U"a"}}},
      {"fl\u03bfw.com", "flow.com", {{U"\u03bf", U"o"}}},  // a Greek omicron
  };
  for (const auto& c : casi) EXPECT_EQ(OMailControlli::Differenze(c.scritto, c.noto), c.attese) << c.scritto;
  // An overlong name gives an empty list although the two differ, so an empty result does not
  // prove that the names are equal.
  EXPECT_TRUE(OMailControlli::Differenze(std::string(300, 'a'), "a.example").empty());
}

TEST(MailControlli, CitaAllegato) {
  // The result is the phrase as written, case included. A word must start at a boundary, so
  // "Riallegato" and "x2attach" do not count, yet 添付 is found inside a run of characters without
  // spaces. Lines quoted with ">" are skipped, even when indented, and the search ends at a
  // signature mark or a row of dashes.
  struct Caso {
    std::string testo;
    std::optional<std::string> atteso;
  } casi[] = {
      {"Ciao,\r\nVedi allegato.\r\n", "allegato"},
      {"Ti mando il file in ALLEGATO oggi", "in ALLEGATO"},
      {"Riallegato niente", std::nullopt},
      {"> vedi allegato\n  > anche qui allegato", std::nullopt},
      {"testo\n-- \nallegato nella firma", std::nullopt},
      {"testo\n----------\nallegato", std::nullopt},
      {"See attachment", "attachment"},
      {"Please find enclosed.", "enclosed"},
      {"Voir la pièce jointe", "pièce jointe"},
      {"Siehe Anhänge", "Anhänge"},
      {"Смотрите Вложение", "Вложение"},
      {"資料を添付します", "添付"},
      {"مرفقات", "مرفقات"},
      {"x2attach", std::nullopt},
      {"nulla da segnalare", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(OMailControlli::CitaAllegato(c.testo), c.atteso) << c.testo;
}
