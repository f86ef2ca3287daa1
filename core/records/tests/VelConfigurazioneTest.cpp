#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Fixture.h"
#include "core/Testi.h"
#include "core/records/VelConfigurazione.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

VelAccount Account(const std::string& id) {
  VelAccount a;
  a.Id = id;
  a.Indirizzo = id + "@example.org";
  return a;
}

}  // namespace

TEST(VelConfigurazione, EsportaSenzaCartellaNeSegreti) {
  test::CartellaTemporanea dir;
  VelSettings s;
  s.CartellaArchivio("/home/anna/Posta-segreta");
  s.Tema(VelTema::Scuro);
  s.Salva(dir / "settings.json");
  const auto file = dir / "velmaris-config.json";
  VelConfigurazione::Esporta(file, s, {Account("a1"), Account("b2")});
  std::string t = prova::LeggiTutto(file);
  EXPECT_EQ(t.find("Posta-segreta"), std::string::npos);
  EXPECT_NE(t.find("\"CartellaArchivio\": null"), std::string::npos);
  EXPECT_EQ(t.find("ChiaveSegreto"), std::string::npos);
  EXPECT_EQ(s.CartellaArchivio(), "/home/anna/Posta-segreta");  // the running settings keep it
  auto letta = VelConfigurazione::Leggi(file);
  ASSERT_TRUE(letta.Impostazioni);
  EXPECT_EQ(letta.Impostazioni->Tema(), VelTema::Scuro);
  EXPECT_FALSE(letta.Impostazioni->CartellaArchivio());
  ASSERT_EQ(letta.Account.size(), 2u);
  EXPECT_EQ(letta.Account[1], Account("b2"));
}

TEST(VelConfigurazione, LeggiRifiutaCioCheNonEUnaConfigurazione) {
  test::CartellaTemporanea dir;
  const auto file = dir / "c.json";
  for (const char* t : {"", "null", "{", "[]", "{\"Programma\": \"velmaris\"}", "{\"Programma\": \"Altro\"}",
                        "{\"Programma\": null}", "{\"Impostazioni\": {\"Tema\": \"Nero\"}}", "{\"Account\": [1]}"}) {
    prova::ScriviTutto(file, t);
    try {
      VelConfigurazione::Leggi(file);
      ADD_FAILURE() << "accettato: " << t;
    } catch (const VelConfigurazioneErrore& e) {
      EXPECT_EQ(std::string(e.what()), Testi::NonConfigurazione()) << t;
    }
  }
  // {} is accepted: the defaults name the product; nothing to import.
  prova::ScriviTutto(file, "{}");
  auto vuota = VelConfigurazione::Leggi(file);
  EXPECT_FALSE(vuota.Impostazioni);
  EXPECT_TRUE(vuota.Account.empty());
  // A file that cannot be read raises its own failure.
  EXPECT_THROW(VelConfigurazione::Leggi(dir / "manca.json"), fs::filesystem_error);
  // The archive folder of another computer never comes in.
  prova::ScriviTutto(file, "{\"Impostazioni\": {\"CartellaArchivio\": \"/altrove\"}}");
  EXPECT_FALSE(VelConfigurazione::Leggi(file).Impostazioni->CartellaArchivio());
}

TEST(VelConfigurazione, ApplicaConLeRegoleDelleImpostazioni) {
  VelSettings imp = *VelJson::Leggi<VelSettings>(
      "{\"IntervalloControlloMinuti\": 500, \"Tema\": \"Scuro\", \"MittentiFidati\": [\"nuovo@x.it\", \"comune@x.it\"],"
      " \"Regole\": [{\"Nome\": \"r\"}], \"Stampante\": \"Ufficio\", \"AvvioAccesso\": true, \"Versione\": 7,"
      " \"Etichette\": [{\"Chiave\": \"k\", \"Colore\": \"#111\"}], \"PromemoriaPredefinitoMinuti\": null}");
  VelSettings att;
  att.ImpostaFidato("vecchio@x.it", true);
  att.ImpostaFidato("comune@x.it", true);
  att.IntervalloControlloMinuti(10);
  std::vector<std::string> nomi;
  auto iscrizione = att.Cambiata.Iscrivi([&](const std::string& n) { nomi.push_back(n); });
  VelConfigurazione::Applica(imp, att);
  EXPECT_EQ(att.IntervalloControlloMinuti(), 120);
  EXPECT_EQ(att.Tema(), VelTema::Scuro);
  EXPECT_EQ(*att.MittentiFidati(), (std::vector<std::string>{"vecchio@x.it", "comune@x.it", "nuovo@x.it"}));
  EXPECT_EQ(att.Regole()->size(), 1u);
  EXPECT_EQ(att.Etichette()->size(), 1u);
  // Not copied.
  EXPECT_EQ(att.Stampante(), "");
  EXPECT_FALSE(att.AvvioAccesso());
  EXPECT_EQ(att.Versione(), 1);
  // A changed rule list is announced like any other setting, so the import gets saved.
  EXPECT_EQ(nomi, (std::vector<std::string>{"Tema", "Regole", "IntervalloControlloMinuti",
                                            "PromemoriaPredefinitoMinuti", "Etichette", "MittentiFidati"}));
  // A second import changes nothing and raises nothing.
  nomi.clear();
  VelConfigurazione::Applica(imp, att);
  EXPECT_TRUE(nomi.empty());
  // A sound outside the list becomes "Campanello".
  att.SuonoPromemoria("Trillo");
  VelConfigurazione::Applica(*VelJson::Leggi<VelSettings>("{\"SuonoPromemoria\": \"Gong\"}"), att);
  EXPECT_EQ(att.SuonoPromemoria(), "Campanello");
}
