/*
 * Covers the saved window state and the mail list helpers of VelStatoUi: loading with limits,
 * saving, placing a window on the available screens, stripping subject prefixes and sorting rows.
 * Loading and saving are expected to absorb failures, so those tests look at the returned values
 * and at what is left on disk. The sorting tests reduce rows to their ids and compare the
 * sequences, first on a small hand-made list and then on 400 generated rows against a pairwise
 * comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Fixture.h"
#include "core/records/VelStatoUi.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// Ordinate and ConfrontoRighe work directly on this local type, so the member names are part of
// what they require. Only A can be absent.
struct Riga {
  int64_t Id = 0;
  ODataOra Data;
  std::string Da, Oggetto;
  StringaN A;
};

// Noon UTC on a day of May 2024. The result is dereferenced unchecked, so g must be from 1 to 31.
ODataOra Giorno(int g) { return *ODataOra::Da(2024, 5, g, 12, 0, 0, 0, ODataOraTipo::Utc); }

std::vector<int64_t> Ids(const std::vector<Riga>& r) {
  std::vector<int64_t> out;
  for (const auto& x : r) out.push_back(x.Id);
  return out;
}

}  // namespace

TEST(VelStatoUi, CaricaConLimitiEPredefiniti) {
  test::CartellaTemporanea dir;
  const auto file = dir / "ui.json";
  struct Caso {
    std::string testo;
    double larghezza, proporzione;
  };
  // Width is held between 160 and 700 and the proportion between 0.15 and 0.85; 300.5 and 0.3 lie
  // inside and pass unchanged. An unknown column name or broken text gives 280 and 0.5, with no
  // exception.
  for (const auto& c :
       {Caso{"{\"LarghezzaCartelle\": 100, \"ProporzioneElenco\": 0.05}", 160, 0.15},
        Caso{"{\"LarghezzaCartelle\": 1000, \"ProporzioneElenco\": 0.95}", 700, 0.85},
        Caso{"{\"LarghezzaCartelle\": 300.5, \"ProporzioneElenco\": 0.3}", 300.5, 0.3}, Caso{"{}", 280, 0.5},
        Caso{"null", 280, 0.5}, Caso{"{\"Ordina\": \"Nessuna\"}", 280, 0.5}, Caso{"{{{", 280, 0.5}}) {
    prova::ScriviTutto(file, c.testo);
    auto s = VelStatoUi::Carica(file);
    EXPECT_EQ(s.LarghezzaCartelle, c.larghezza) << c.testo;
    EXPECT_EQ(s.ProporzioneElenco, c.proporzione) << c.testo;
    EXPECT_EQ(prova::LeggiTutto(file), c.testo);  // never touched
    EXPECT_FALSE(fs::exists(dir / "ui.json.bak"));
  }
  prova::ScriviTutto(file, "{}");
  EXPECT_EQ(VelStatoUi::Carica(file), VelStatoUi{});
  EXPECT_EQ(VelStatoUi::Carica(dir / "manca.json"), VelStatoUi{});
  fs::remove(file);
  fs::create_directories(file);  // unreadable
  EXPECT_EQ(VelStatoUi::Carica(file), VelStatoUi{});
}

TEST(VelStatoUi, SalvaERileggi) {
  test::CartellaTemporanea dir;
  const auto file = dir / "config" / "ui.json";
  VelStatoUi s;
  s.Finestre->Imposta("principale", VelFinestra{10, 20, 1024, 768, true});
  s.Ordina = VelColonna::A;
  s.Salva(file);
  EXPECT_EQ(VelStatoUi::Carica(file), s);
  // A failure to write is logged, not raised.
  fs::create_directories(dir / "bloccato");
  prova::ScriviTutto(dir / "bloccato" / "file", "");
  // Here "file" is a regular file, so no folder can be made under that name and the write has to
  // fail.
  EXPECT_NO_THROW(s.Salva(dir / "bloccato" / "file" / "ui.json"));
}

TEST(VelStatoUi, DentroGliSchermi) {
  const std::vector<VelAreaSchermo> uno{{0, 0, 1920, 1040}};
  struct Caso {
    const char* nome;
    VelFinestra f;
    std::vector<VelAreaSchermo> aree;
    double scala;
    VelFinestra atteso;
  };
  // Position is in pixels, size in units multiplied by the scale. At 1.5 the width 2500 is cut to
  // 1152, which is 1728 pixels or 90% of 1920, and centring gives (1920 - 1728) / 2 = 96 and (1040
  // - 900) / 2 = 70. A window stays put if at least 120 x 80 of it is visible: from x 1800 exactly
  // 120 remain, from 1801 only 119, so that one is centred at (1920 - 200) / 2 = 860.
  const Caso casi[] = {
      {"fuori a destra: centrata, larghezza tenuta", {3000, 100, 800, 600, true}, uno, 1.0, {560, 220, 800, 600, true}},
      {"troppo larga, scala 1.5", {5000, 5000, 2500, 600, false}, uno, 1.5, {96, 70, 1152, 600, false}},
      {"sovrapposta 120 x 80 esatti", {1800, 960, 200, 200, false}, uno, 1.0, {1800, 960, 200, 200, false}},
      {"sovrapposta 119 x 200", {1801, 100, 200, 200, false}, uno, 1.0, {860, 420, 200, 200, false}},
      {"nessuno schermo", {-9999, 0, 10, 10, false}, {}, 1.0, {-9999, 0, 10, 10, false}},
      {"sul secondo schermo",
       {2000, 100, 800, 600, false},
       {{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}},
       1.0,
       {2000, 100, 800, 600, false}},
  };
  for (const auto& c : casi) EXPECT_EQ(VelStatoUi::DentroGliSchermi(c.f, c.aree, c.scala), c.atteso) << c.nome;
}

TEST(VelStatoUi, SenzaPrefissi) {
  struct Caso {
    const char* oggetto;
    const char* atteso;
  };
  // Known prefixes are removed repeatedly from the start, in any case and with a space allowed
  // before the colon. The whole word must match, so "Riunione:" survives, and a prefix after other
  // text stays. Trailing spaces are kept, as in "Offerta ".
  for (auto c : {Caso{"re: fwd: Ciao", "Ciao"}, Caso{"RE : FWD:Ciao", "Ciao"}, Caso{"I: R: Offerta ", "Offerta "},
                 Caso{"rif: Ordine", "rif: Ordine"}, Caso{"Riunione: domani", "Riunione: domani"},
                 Caso{"Inoltra: x", "x"}, Caso{"re:", ""}, Caso{"  Re: AW: SV: TR: WG: x", "x"},
                 Caso{": niente", ": niente"}, Caso{"Oggetto lungo senza due punti", "Oggetto lungo senza due punti"},
                 Caso{"Ordine: re: x", "Ordine: re: x"}}) {
    EXPECT_EQ(VelStatoUi::SenzaPrefissi(c.oggetto), c.atteso) << c.oggetto;
  }
}

TEST(VelStatoUi, Ordinate) {
  std::vector<Riga> righe{{1, Giorno(1), "bruno", "Beta", "x"},
                          {2, Giorno(3), "Anna", "Re: alfa", std::nullopt},
                          {3, Giorno(2), "carla", "alfa", "y"},
                          {4, Giorno(3), "anna", "beta", "z"}};
  // Rows 2 and 4 share a date, and the higher id comes first in both directions; only the date
  // order is reversed.
  EXPECT_EQ(Ids(VelStatoUi::Ordinate(righe, VelColonna::Data, true)), (std::vector<int64_t>{4, 2, 3, 1}));
  EXPECT_EQ(Ids(VelStatoUi::Ordinate(righe, VelColonna::Data, false)), (std::vector<int64_t>{1, 3, 4, 2}));
  // Equal subjects (after the prefixes) come newer first whatever the direction.
  EXPECT_EQ(Ids(VelStatoUi::Ordinate(righe, VelColonna::Oggetto, false)), (std::vector<int64_t>{2, 3, 4, 1}));
  EXPECT_EQ(Ids(VelStatoUi::Ordinate(righe, VelColonna::Oggetto, true)), (std::vector<int64_t>{4, 1, 2, 3}));
  // Case ignored; an absent text first.
  EXPECT_EQ(Ids(VelStatoUi::Ordinate(righe, VelColonna::Da, false)), (std::vector<int64_t>{4, 2, 1, 3}));
  EXPECT_EQ(Ids(VelStatoUi::Ordinate(righe, VelColonna::A, false)), (std::vector<int64_t>{2, 1, 3, 4}));
}

// The text columns sort by keys made once per row: the order must be the one that comparing the
// rows pair by pair gives, over accents, case, other scripts, prefixes, absent and broken texts.
TEST(VelStatoUi, OrdinateConChiaviComeIlConfrontoACoppie) {
  const StringaN testi[] = {"Élodie",         "elodie", "Elodie", "Zoë",        "zoe",      "Ärger", "arger",
                            "أحمد",           "山田",   "",       std::nullopt, "Re: alfa", "alfa",  "Fwd: Alfa",
                            "\xff\xfe rotto", "b",      "B",      "ß",          "ss",       "Ñandú"};
  std::vector<Riga> righe;
  // The steps 7 and 3 have no common factor with the 20 texts, so both columns run through all of
  // them. Rows 20 apart agree in texts and day, which leaves the id alone to decide their order.
  for (int i = 0; i < 400; ++i) {
    const auto& t = testi[(i * 7) % std::size(testi)];
    righe.push_back(
        {i + 1, Giorno(1 + (i * 13) % 5), t.value_or(""), testi[(i * 3) % std::size(testi)].value_or(""), t});
  }
  for (VelColonna col : {VelColonna::Da, VelColonna::Oggetto, VelColonna::A})
    for (bool disc : {false, true}) {
      ConfrontoRighe c(col, disc);
      std::vector<Riga> attese = righe;
      // std::sort is not stable, so the sequences can be compared only because Confronta never
      // ties two different rows: the ids are unique and settle what is otherwise equal.
      std::sort(attese.begin(), attese.end(), [&](const Riga& a, const Riga& b) { return c.Confronta(a, b) < 0; });
      EXPECT_EQ(Ids(VelStatoUi::Ordinate(righe, col, disc)), Ids(attese)) << int(col) << " " << disc;
    }
}
