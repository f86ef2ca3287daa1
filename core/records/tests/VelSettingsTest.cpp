/*
 * Exercises how the settings read JSON, announce changes, return to defaults and travel to and
 * from disk. The tests start from a default object, a JSON string or a file in a temporary folder,
 * then act through the setters. Change events are gathered as property names in order of arrival,
 * so one expected list proves both which calls announced something and which stayed silent. Steps
 * within a test build on the state left by earlier ones, so reordering them changes the expected
 * values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Fixture.h"
#include "core/records/VelSettings.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// Gathers the names that Cambiata announces. The handler captures this, so an object of this type
// must stay where it was built: after a copy or a move the handler would still write to the old
// address. Declare it after the settings it listens to, so that it is destroyed first.
struct Registro {
  std::vector<std::string> nomi;
  VelIscrizione iscrizione;
  explicit Registro(VelSettings& s) {
    iscrizione = s.Cambiata.Iscrivi([this](const std::string& n) { nomi.push_back(n); });
  }
};

// Dereferences the result at once, so it suits texts that hold a JSON object. A VelJsonErrore from
// Leggi passes straight to the caller, which the throwing cases rely on.
VelSettings DaTesto(const std::string& t) { return *VelJson::Leggi<VelSettings>(t); }

}  // namespace

TEST(VelSettings, ValoriDalFileConLimitiESostituzioni) {
  struct Caso {
    std::string json;
    std::function<bool(const VelSettings&)> atteso;
  };
  // Numbers out of range are pulled to the nearest limit, not refused: 500 seconds becomes 60 and
  // -3 becomes 0, while the minutes end between 1 and 120. Sound names match by exact case, so
  // "campanello" falls back to "Campanello". Null reads as empty text or as absent, depending on
  // the property.
  const std::vector<Caso> casi = {
      {"{\"RitardoInvioSecondi\": 500}", [](const VelSettings& s) { return s.RitardoInvioSecondi() == 60; }},
      {"{\"RitardoInvioSecondi\": -3}", [](const VelSettings& s) { return s.RitardoInvioSecondi() == 0; }},
      {"{\"IntervalloControlloMinuti\": 0}", [](const VelSettings& s) { return s.IntervalloControlloMinuti() == 1; }},
      {"{\"IntervalloControlloMinuti\": 1000}",
       [](const VelSettings& s) { return s.IntervalloControlloMinuti() == 120; }},
      {"{\"SuonoPromemoria\": \"campanello\"}",
       [](const VelSettings& s) { return s.SuonoPromemoria() == "Campanello"; }},
      {"{\"SuonoPromemoria\": \"Trillo\"}", [](const VelSettings& s) { return s.SuonoPromemoria() == "Trillo"; }},
      {"{\"SuonoPromemoria\": null}", [](const VelSettings& s) { return s.SuonoPromemoria() == "Campanello"; }},
      {"{\"Firma\": null, \"FirmaHtml\": null, \"Lingua\": null}",
       [](const VelSettings& s) { return s.Firma() == "" && s.FirmaHtml() == "" && s.Lingua() == ""; }},
      {"{\"Stampante\": null}", [](const VelSettings& s) { return !s.Stampante().has_value(); }},
      {"{\"PromemoriaPredefinitoMinuti\": null}",
       [](const VelSettings& s) { return !s.PromemoriaPredefinitoMinuti(); }},
      {"{\"Versione\": 9}", [](const VelSettings& s) { return s.Versione() == 9; }},
  };
  for (const auto& c : casi) EXPECT_TRUE(c.atteso(DaTesto(c.json))) << c.json;
  // Wrong JSON types make the whole text unreadable.
  for (const char* t : {"{\"MostraHtml\": \"true\"}", "{\"RitardoInvioSecondi\": null}", "{\"Tema\": \"Nero\"}",
                        "{\"RitardoInvioSecondi\": 5.5}"})
    EXPECT_THROW(DaTesto(t), VelJsonErrore) << t;
}

TEST(VelSettings, UnEventoPerCambioVero) {
  VelSettings s;
  Registro r(s);
  s.RitardoInvioSecondi(60);
  s.RitardoInvioSecondi(75);  // clamps to 60: no change
  s.Tema(VelTema::Scuro);
  s.Tema(VelTema::Scuro);
  // Versione and CartellaArchivio do change here, from 1 to 3 and from absent to a path, yet
  // neither is in the expected list: they are stored without an event.
  s.Versione(3);
  s.CartellaArchivio("/x");
  s.ConfigurazioneAutomatica(false);
  // The first call is a change because a new object holds a value here that is not absent; the
  // second finds it absent already.
  s.Stampante(std::nullopt);
  s.Stampante(std::nullopt);
  s.Firma(std::nullopt);         // absent becomes empty, as it is already
  s.SuonoPromemoria("Nessuna");  // not a sound: "Campanello", as it is already
  // Two calls, one event: 15 is the value held from the start, so only the step to absent counts.
  s.PromemoriaPredefinitoMinuti(15);
  s.PromemoriaPredefinitoMinuti(std::nullopt);
  // Equality goes by instant: 12:00 at offset 60 is 11:00 at offset 0. The second call therefore
  // stores nothing either, and the offset read back below is still 60.
  s.UltimoControlloAggiornamenti(ODataOraOffset{ODataOra::Da(2024, 1, 1, 12)->Ticks, 60});
  s.UltimoControlloAggiornamenti(ODataOraOffset{ODataOra::Da(2024, 1, 1, 11)->Ticks, 0});  // same instant
  EXPECT_EQ(r.nomi, (std::vector<std::string>{"RitardoInvioSecondi", "Tema", "Stampante", "PromemoriaPredefinitoMinuti",
                                              "UltimoControlloAggiornamenti"}));
  EXPECT_EQ(s.UltimoControlloAggiornamenti()->OffsetMinuti, 60);
  r.iscrizione.Annulla();
  // A real change, so a count still at 5 proves that Annulla ended the delivery.
  s.MostraHtml(false);
  EXPECT_EQ(r.nomi.size(), 5u);
}

TEST(VelSettings, FidatiEListe) {
  VelSettings s;
  Registro r(s);
  EXPECT_FALSE(s.Fidato(""));
  // The address is stored trimmed and in lower case, and lookups ignore case too.
  s.ImpostaFidato("  Mario.ROSSI@Example.ORG ", true);
  EXPECT_EQ(*s.MittentiFidati(), (std::vector<std::string>{"mario.rossi@example.org"}));
  EXPECT_TRUE(s.Fidato("MARIO.rossi@example.org"));
  // A duplicate and a blank address both leave the list alone and announce nothing.
  s.ImpostaFidato("mario.rossi@example.org", true);
  s.ImpostaFidato("   ", true);
  // Lower-casing must reach beyond ASCII, or the lookup with "à" would miss this entry.
  s.ImpostaFidato("ÀNGEL@example.es", true);
  EXPECT_TRUE(s.Fidato("àngel@example.es"));
  s.ImpostaFidato("mario.rossi@example.org", false);
  // Nothing is left to remove, so the three MittentiFidati events are two additions and the one
  // removal before this.
  s.ImpostaFidato("mario.rossi@example.org", false);
  EXPECT_EQ(*s.MittentiFidati(), (std::vector<std::string>{"àngel@example.es"}));
  s.ImpostaEtichette(VelEtichette::Predefinite());  // equal: nothing
  s.ImpostaEtichette({VelEtichetta{"k", "Nome", "#000"}});
  s.ImpostaModelli({});
  s.ImpostaModelli({});  // always
  s.ImpostaRegole({});
  s.ImpostaRicerche({});
  EXPECT_EQ(r.nomi, (std::vector<std::string>{"MittentiFidati", "MittentiFidati", "MittentiFidati", "Etichette",
                                              "Modelli", "Modelli", "Regole", "RicercheSalvate"}));
}

TEST(VelSettings, SezioniPredefinite) {
  VelSettings s;
  EXPECT_TRUE(s.Predefinita("Lettura"));
  s.MostraHtml(false);
  EXPECT_FALSE(s.Predefinita("Lettura"));
  Registro r(s);
  // Restoring announces just the properties whose value moves, so one name arrives and not the
  // whole section.
  s.Ripristina("Lettura");
  EXPECT_EQ(r.nomi, std::vector<std::string>{"MostraHtml"});
  for (const char* n :
       {"Aspetto", "Lettura", "Scrittura", "Etichette", "Calendario", "Ricerca e indice", "Sincronizzazione"})
    EXPECT_TRUE(VelSettings::HaPredefiniti(n)) << n;
  // Section names are case-sensitive. An unknown or absent one has no defaults to restore, and
  // Predefinita answers true for it.
  for (StringaN n : {StringaN("Generale"), StringaN("lettura"), StringaN()}) {
    EXPECT_FALSE(VelSettings::HaPredefiniti(n));
    EXPECT_TRUE(s.Predefinita(n));
  }
  s.Tema(VelTema::Chiaro);
  r.nomi.clear();
  s.Ripristina("Generale");
  EXPECT_TRUE(r.nomi.empty());
  s.ImpostaEtichette({});
  EXPECT_FALSE(s.Predefinita("Etichette"));
  // Set before Firma but announced after it below: the events of a restore follow the section's
  // own order, not the order of the edits.
  s.RitardoInvioSecondi(0);
  s.Firma("x");
  r.nomi.clear();
  s.Ripristina("Etichette");
  s.Ripristina("Scrittura");
  EXPECT_EQ(r.nomi, (std::vector<std::string>{"Etichette", "Firma", "RitardoInvioSecondi"}));
  EXPECT_TRUE(s.Predefinita("Etichette") && s.Predefinita("Scrittura"));
}

TEST(VelSettings, CaricaDaFile) {
  test::CartellaTemporanea dir;
  const auto file = dir / "settings.json", bak = dir / "settings.json.bak";
  // Missing: defaults, nothing created.
  EXPECT_EQ(VelSettings::Carica(file), VelSettings());
  EXPECT_FALSE(fs::exists(file));
  // The literal null: defaults, no copy.
  prova::ScriviTutto(file, "null");
  EXPECT_EQ(VelSettings::Carica(file), VelSettings());
  EXPECT_FALSE(fs::exists(bak));
  // A byte-order mark of any kind is honoured.
  prova::ScriviTutto(file, "\xEF\xBB\xBF{\"Tema\": \"Scuro\"}");
  EXPECT_EQ(VelSettings::Carica(file).Tema(), VelTema::Scuro);
  // UTF-16 little-endian: two bytes of mark and ten characters of two bytes make 22. The length is
  // explicit because the text contains zero bytes. The digit is written \x32 since a plain 2 after
  // \0 would be read as part of the octal escape. The theme is given as a number here, and 2 reads
  // as Scuro.
  prova::ScriviTutto(file, std::string("\xFF\xFE{\0\"\0T\0e\0m\0a\0\"\0:\0\x32\0}\0", 22));
  EXPECT_EQ(VelSettings::Carica(file).Tema(), VelTema::Scuro);
  // A syntax error: defaults and the bad file copied aside, replacing an older copy.
  prova::ScriviTutto(bak, "vecchio");
  // The trailing comma is the syntax error.
  prova::ScriviTutto(file, "{\"Tema\": \"Scuro\",}");
  EXPECT_EQ(VelSettings::Carica(file), VelSettings());
  EXPECT_EQ(prova::LeggiTutto(bak), "{\"Tema\": \"Scuro\",}");
  EXPECT_EQ(prova::LeggiTutto(file), "{\"Tema\": \"Scuro\",}");
  // The copy cannot be written (a folder holds its name): defaults all the same.
  fs::remove(bak);
  // The inner folder keeps the name occupied, as a folder that is not empty cannot simply be
  // replaced by a file.
  fs::create_directories(bak / "dentro");
  EXPECT_EQ(VelSettings::Carica(file), VelSettings());
  // A file that cannot be read at all is raised.
  fs::remove_all(bak);
  fs::remove(file);
  // A folder at this path exists but cannot be read as text, unlike the missing file above, which
  // gives defaults.
  fs::create_directories(file);
  EXPECT_THROW(VelSettings::Carica(file), fs::filesystem_error);
}

TEST(VelSettings, CaricaAllAvvioNonFallisceMai) {
  test::CartellaTemporanea dir;
  const auto file = dir / "settings.json";
  // Unreadable: defaults, and the file is kept aside so that the next save cannot replace it.
  fs::create_directories(file);
  // The marker shows later that the folder was moved with its content, not recreated empty.
  prova::ScriviTutto(file / "segno", "x");
  EXPECT_EQ(VelSettings::CaricaAllAvvio(file), VelSettings());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(dir / "settings.json.bak" / "segno"));
  // Broken JSON: defaults and ".bak", as with Carica.
  prova::ScriviTutto(file, "{");
  // The folder moved aside still holds the ".bak" name when this load starts; defaults must come
  // back whatever becomes of the copy.
  EXPECT_EQ(VelSettings::CaricaAllAvvio(file), VelSettings());
  // A good file loads.
  prova::ScriviTutto(file, "{\"Lingua\": \"de\"}");
  EXPECT_EQ(VelSettings::CaricaAllAvvio(file).Lingua(), "de");
}

TEST(VelSettings, SalvaERileggi) {
  test::CartellaTemporanea dir;
  const auto file = dir / "sotto" / "cartelle" / "settings.json";
  VelSettings s;
  s.Tema(VelTema::Scuro);
  s.Stampante(std::nullopt);
  s.ImpostaFidato("a@b.it", true);
  s.ImpostaRegole({VelRegola{}});
  // Neither parent folder exists yet, so saving has to create them.
  s.Salva(file);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  std::string t = prova::LeggiTutto(file);
  EXPECT_EQ(t, VelJson::Scrivi(s));
  EXPECT_EQ(VelSettings::Carica(file), s);
  // All forty properties, in order; absent strings and date-time as null.
  size_t proprieta = 0, pos = 0;
  while ((pos = t.find("\r\n  \"", pos)) != std::string::npos) ++proprieta, ++pos;
  // The pattern wants a quote right after two spaces of indent, so the deeper lines of nested
  // lists and objects are not counted.
  EXPECT_EQ(proprieta, 40u);
  EXPECT_NE(t.find("\"CartellaArchivio\": null"), std::string::npos);
  EXPECT_NE(t.find("\"Stampante\": null"), std::string::npos);
  EXPECT_NE(t.find("\"UltimoControlloAggiornamenti\": null\r\n}"), std::string::npos);
  EXPECT_EQ(t.find("\r\n  \"Versione\": 1,"), 1u);
  // A failed save raises and leaves the previous file.
  fs::create_directories(file.string() + ".tmp");
  // A folder with content under the temporary name stops the save before it can touch the real
  // file.
  prova::ScriviTutto(fs::path(file.string() + ".tmp") / "x", "");
  s.Tema(VelTema::Chiaro);
  EXPECT_THROW(s.Salva(file), fs::filesystem_error);
  EXPECT_EQ(prova::LeggiTutto(file), t);
}

TEST(VelSettings, LettureDaAltriThreadDuranteIModifiche) {
  VelSettings s;
  std::atomic<bool> fine{false};
  std::thread lettore([&] {
    while (!fine) {
      auto f = s.Firma();
      auto t = VelJson::Scrivi(s);
      // Holds even when k % 50 is 0, because an empty signature is present, not absent.
      ASSERT_TRUE(f.has_value());
    }
  });
  for (int k = 0; k < 2000; ++k) {
    s.Firma(std::string(size_t(k % 50), 'x'));
    // The 2000 addresses all differ, so a final size below 2000 would mean a lost update.
    s.ImpostaFidato("a" + std::to_string(k) + "@b.it", true);
  }
  // Must come before join, or the reader would never leave its loop.
  fine = true;
  lettore.join();
  EXPECT_EQ(s.MittentiFidati()->size(), 2000u);
}
