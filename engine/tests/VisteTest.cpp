// The view records' own rules: rows from records, the verdicts on protected mail, inline images.
#include <gtest/gtest.h>

#include <functional>

#include "engine/elenchi/VelViste.h"
#include "engine/messaggi/VelMessaggioVista.h"

using namespace vel;

// DaRecord takes the display name when the address has one and the bare address otherwise, and
// text that is no address at all is shown unchanged. With the second argument true, Da carries the
// recipients instead of the sender, so an outgoing row has the same text in both fields. A missing
// A and an empty one both give an empty string.
TEST(RigaMessaggio, DaRecord) {
  struct Caso {
    std::string da;
    std::optional<std::string> a;
    bool uscita;
    std::string attesoDa, attesoA;
  };
  for (const auto& c : std::vector<Caso>{
           {"\"Rossi, Anna\" <anna@prova.test>", "b@prova.test", false, "Rossi, Anna", "b@prova.test"},
           {"<anna@prova.test>", std::nullopt, false, "anna@prova.test", ""},
           {"non è un indirizzo", std::string(), false, "non è un indirizzo", ""},
           {"", std::nullopt, false, "", ""},
           {"Io <io@prova.test>", "Bruno <b@prova.test>, c@prova.test", true, "Bruno, c@prova.test",
            "Bruno, c@prova.test"},
       }) {
    OMailRecord r;
    r.Id = 9;
    r.Da = c.da;
    r.A = c.a;
    auto riga = RigaMessaggio::DaRecord(r, c.uscita);
    EXPECT_EQ(riga.Da, c.attesoDa) << c.da;
    EXPECT_EQ(riga.A, c.attesoA) << c.da;
    EXPECT_EQ(riga.Data, ODataOra::Minimo()) << "no date";
  }
  OMailRecord r;
  r.Flag = OMailFlags::Letto | OMailFlags::Allegati | OMailFlags::Contrassegnato;
  // The 120 offset must not shift the row: the expected date is worked out from 08:00 UTC alone,
  // then turned into local time.
  r.Data = ODataOraOffset::DaUtc(*ODataOra::Da(2024, 3, 1, 8), 120);
  r.Etichette = {"Lavoro", "Importante"};
  auto riga = RigaMessaggio::DaRecord(r);
  EXPECT_TRUE(riga.Letto && riga.Allegati && riga.Contrassegnata);
  EXPECT_EQ(riga.Etichette, r.Etichette);
  EXPECT_EQ(riga.Data, ODataOra::Da(2024, 3, 1, 8)->Locale()) << "the instant, in local time";
  EXPECT_EQ(riga.NelFilo, 0);
  // The same record with its flags cleared shows that the three booleans follow the flags and
  // don't just stay true.
  r.Flag = OMailFlags::Nessuno;
  riga = RigaMessaggio::DaRecord(r);
  EXPECT_FALSE(riga.Letto || riga.Allegati || riga.Contrassegnata);
}

// Buona and Grave are not opposites. An untrusted chain, an unknown key and a problem sentence
// give false for both, a middle ground between good and serious, while a view with no protection
// at all counts as good.
TEST(VelSicurezza, BuonaEGrave) {
  struct Caso {
    const char* nome;
    VelSicurezza s;
    bool buona, grave;
  };
  auto firma = [](bool valida, bool attendibile, bool sconosciuta = false) {
    VelSicurezza s;
    s.Firmato = true;
    s.FirmaValida = valida;
    s.Attendibile = attendibile;
    // This flag alone separates the "unknown OpenPGP key" case from the "invalid" one: both have
    // FirmaValida false, but a signature that could not be checked is not serious.
    s.ChiaveSconosciuta = sconosciuta;
    return s;
  };
  auto cifrato = [](bool decifrato) {
    VelSicurezza s;
    s.Cifrato = true;
    s.Decifrato = decifrato;
    return s;
  };
  // Valid and trusted, so the problem sentence is the only thing that can take Buona away.
  VelSicurezza conProblema = firma(true, true);
  conProblema.Problema = "Firmata da x, che non è il mittente indicato.";
  for (const auto& c : std::vector<Caso>{
           {"valid and trusted", firma(true, true), true, false},
           {"valid, untrusted chain", firma(true, false), false, false},
           {"invalid", firma(false, false), false, true},
           {"unknown OpenPGP key", firma(false, false, true), false, false},
           {"decrypted", cifrato(true), true, false},
           {"left encrypted", cifrato(false), false, true},
           {"a problem sentence", conProblema, false, false},
           {"nothing at all", VelSicurezza{}, true, false},
       }) {
    EXPECT_EQ(c.s.Buona(), c.buona) << c.nome;
    EXPECT_EQ(c.s.Grave(), c.grave) << c.nome;
  }
}

TEST(VelMessaggioVista, ImmaginiIncorporateERemote) {
  VelMessaggioVista v;
  EXPECT_EQ(VelMessaggioVista::ChiaveCid(" <Logo.PNG@Mittente.Test> "), "cid:logo.png@mittente.test");
  // Lookups normalise what they are given, so entries must be stored under the key ChiaveCid
  // builds: trimmed, lower case, without angle brackets.
  v.Incorporate[VelMessaggioVista::ChiaveCid("Logo.PNG@Mittente.Test")] = {1, 2, 3};
  v.Remote["https://immagini.test/A.png"] = {4, 5};
  ASSERT_NE(v.Incorporato("  CID:LOGO.png@mittente.TEST\t"), nullptr);
  EXPECT_EQ(*v.Immagine("CID:logo.png@mittente.test "), (VelMessaggioVista::Byte{1, 2, 3}));
  EXPECT_EQ(v.Incorporato("cid:altro@mittente.test"), nullptr);
  ASSERT_NE(v.Immagine(" https://immagini.test/A.png "), nullptr);
  EXPECT_EQ(v.Immagine("https://immagini.test/a.png"), nullptr) << "addresses keep their case";
  v.Testo = "città";    // 5 UTF-16 units in 6 bytes
  v.Html = "<p>😀</p>";  // 9 units
  // Text weighs two bytes per UTF-16 unit. The emoji is a surrogate pair, so the HTML is 3 + 2 + 4
  // = 9 units; 28 for text, 3 for the inline image and 1024 more make 1055.
  EXPECT_EQ(v.Peso(), 2 * (5 + 9) + 3 + 1024);
}

TEST(VelMessaggioVista, IlPesoContaAncheIntestazioniEAllegati) {
  // Weights are compared with an empty view's, so whatever every view costs cancels out.
  const int64_t vuota = VelMessaggioVista{}.Peso();
  const std::string mega(1 << 20, 'x');
  struct Caso {
    const char* nome;
    std::function<void(VelMessaggioVista&)> cambia;
    int64_t almeno;
  } casi[] = {
      {"subject", [&](VelMessaggioVista& v) { v.Oggetto = mega; }, 2 << 20},
      {"sender", [&](VelMessaggioVista& v) { v.Da = mega; }, 2 << 20},
      {"to", [&](VelMessaggioVista& v) { v.A = mega; }, 2 << 20},
      {"cc", [&](VelMessaggioVista& v) { v.Cc = mega; }, 2 << 20},
      {"sender warnings", [&](VelMessaggioVista& v) { v.AvvisiMittente = {mega}; }, 2 << 20},
      {"attachment name",
       [&](VelMessaggioVista& v) {
         v.Allegati = {{mega, "application/pdf", 5, 0}};
       },
       1 << 20},
      {"ten thousand parts",
       [&](VelMessaggioVista& v) {
         // Short strings and many entries: the size of each VelAllegato itself has to be counted,
         // not just its text.
         v.Allegati.assign(10'000, VelAllegato{"parte.bin", "application/octet-stream", 5, 0});
       },
       10'000 * int64_t(sizeof(VelAllegato))},
  };
  for (const auto& c : casi) {
    VelMessaggioVista v;
    c.cambia(v);
    EXPECT_GE(v.Peso() - vuota, c.almeno) << c.nome;
  }
}
