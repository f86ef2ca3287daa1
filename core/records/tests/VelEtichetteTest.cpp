// Label names and keywords: the defaults, new keywords from display names, and the Gmail mapping.
#include <gtest/gtest.h>

#include "core/records/VelRegola.h"

using namespace vel;

namespace {
VelEtichetta Def(std::string chiave, std::optional<std::string> nome = std::nullopt) {
  return VelEtichetta{std::move(chiave), std::move(nome), "#000000"};
}
}  // namespace

TEST(VelEtichette, NuovaChiaveDaNome) {
  const std::vector<VelEtichetta> definizioni = {Def("progetti"), Def("Progetti_2"), Def("altro")};
  struct Caso {
    const char* nome;
    const char* chiave;
  } casi[] = {
      {"Città & Mare", "citta___mare"},
      {"$lavoro", "lavoro"},
      {"&&", "etichetta"},
      {"   ", "etichetta"},
      {"  Progetti ", "progetti_3"},  // progetti and progetti_2 (any case) are taken
      {"Altro", "altro_2"},
      {"v1.2-beta", "v1.2-beta"},
      {"Ærø Ünïcode", "r__unicode"},  // letters outside a-z become "_"; accents just go
      {"Привет", "etichetta"},
      {"e\u0301te\u0301", "ete"},  // already decomposed
  };
  for (const auto& c : casi) EXPECT_EQ(VelEtichette::NuovaChiave(c.nome, definizioni), c.chiave) << c.nome;
}

TEST(VelEtichette, NomiETrova) {
  const auto predefinite = VelEtichette::Predefinite();
  ASSERT_EQ(predefinite.size(), 6u);
  EXPECT_EQ(VelEtichette::Nome(predefinite[0]), "Importante");
  EXPECT_EQ(VelEtichette::Nome(predefinite[5]), "Più tardi");
  EXPECT_EQ(VelEtichette::Nome(Def("$LABEL2")), "Lavoro");
  EXPECT_EQ(VelEtichette::Nome(Def("$label2", "Ufficio")), "Ufficio");
  EXPECT_EQ(VelEtichette::Nome(Def("$label2", "")), "Lavoro");
  EXPECT_EQ(VelEtichette::Nome(Def("viaggi")), "viaggi");
  EXPECT_EQ(VelEtichette::NomePredefinito("viaggi"), std::nullopt);
  const VelEtichetta* t = VelEtichette::Trova(predefinite, "URGENTE");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Colore, "#C2255C");
  EXPECT_EQ(VelEtichette::Trova(predefinite, "$label9"), nullptr);
}

TEST(VelEtichette, VersoGmailEIndietro) {
  std::vector<VelEtichetta> d = VelEtichette::Predefinite();
  d.push_back(Def("inviate", "Sent"));
  d.push_back(Def("viaggi", "Viaggi"));
  d.push_back(Def("posta", "  posteingang "));
  struct Caso {
    const char* chiave;
    const char* gmail;
  } andata[] = {
      {"inviate", "Velmaris/Sent"},
      {"$label1", "Velmaris/Importante"},  // its default name is reserved
      {"$label2", "Lavoro"},
      {"viaggi", "Viaggi"},
      {"posta", "Velmaris/posteingang"},
      {"sconosciuta", "sconosciuta"},
      {"Trash", "Velmaris/Trash"},
  };
  for (const auto& c : andata) EXPECT_EQ(VelEtichette::AGmail(c.chiave, d), c.gmail) << c.chiave;
  struct Ritorno {
    const char* gmail;
    const char* chiave;
  } ritorno[] = {
      {"Velmaris/Sent", "inviate"},
      {"velmaris/sent", "inviate"},
      {"Lavoro", "$label2"},
      {"LAVORO", "$label2"},
      {"Velmaris/Importante", "$label1"},
      {"viaggi", "viaggi"},
      {"Fatture", "Fatture"},
      {"Velmaris/Fatture", "Velmaris/Fatture"},
      {"Velmaris/", "Velmaris/"},
  };
  for (const auto& c : ritorno) EXPECT_EQ(VelEtichette::DaGmail(c.gmail, d), c.chiave) << c.gmail;
  EXPECT_TRUE(VelEtichette::NomeRiservatoGmail("ПОМЕЧЕННЫЕ"));
  EXPECT_TRUE(VelEtichette::NomeRiservatoGmail("boîte de réception"));
  EXPECT_FALSE(VelEtichette::NomeRiservatoGmail("Viaggi"));
}
