// A JMAP account's listings against the scripted JMAP server of the HTTP fake, where cyrus cannot
// be led: a listing whose pages end before the server's total removes nothing and leaves no
// state; one that reaches the total removes what the server no longer has; a state the server
// cannot compute changes from, a refused sign-in and a failing server, and downloads failing
// after 30.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "core/OFile.h"
#include "engine/account/VelMappaRemota.h"
#include "engine/tests/Banco.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

// An account on a scenario of the scripted server, with one message archived and paired by an
// earlier run ("gia") that the server does not list.
class JmapElenco : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Pronto()) << server.Log();
    a.Id = std::string("j2");
    a.Protocollo = VelProtocollo::Jmap;
    a.Utente = std::string("utente");
    gia = p.Archivio().Salva("utente@esempio.it", {"INBOX"}, "Subject: gia\r\n\r\nx\r\n", 7, OMailFlags::Nessuno, true,
                             std::nullopt);
    p.MappeRemote().Mappa(a)->Imposta(7, "sparito-dal-server");
    p.MappeRemote().Mappa(a)->Salva();
  }
  void Sincronizza(const std::string& scenario) {
    a.ServerImap = server.Url("/" + scenario + "/.well-known/jmap");
    p.GestioneAccount().Salva(a, std::string("segreto"));
    p.Sincronizzazione().SincronizzaAsync(a, {}, std::nullopt);
  }

  prova::HttpFinto server{"jmap"};
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("utente@esempio.it");
  OMailRecord gia;
};

}  // namespace

TEST_F(JmapElenco, ElencoPiuCortoDelTotaleNonTogliNulla) {
  struct Caso {
    const char* scenario;
    size_t righe;  // archived afterwards
    bool tolto;
  } casi[] = {{"corto", 301, false}, {"pagine", 451, true}};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.scenario);
    Sincronizza(c.scenario);
    ASSERT_FALSE(p.StatoAccount().Problema("j2")) << *p.StatoAccount().Problema("j2");
    EXPECT_EQ(p.Archivio().Tabella().Trova(gia.Id).has_value(), !c.tolto);
    EXPECT_EQ(p.Archivio().Tabella().Tutti().size(), c.righe - (c.tolto ? 1 : 0));
    // Cut short: no state, so the next run lists everything again.
    EXPECT_EQ(OFile::LeggiSeEsiste(p.Jmap().FileStatoJmap(a)).value_or(""), c.tolto ? "st-pagine" : "");
  }
}

TEST_F(JmapElenco, ModificheNonCalcolabiliEServerCheRifiuta) {
  struct Caso {
    const char* scenario;
    std::optional<std::string> problema;
  } casi[] = {
      {"chiuso", "Utente o password non corretti."},
      {"rotto", std::nullopt},  // "Il server ha risposto: ..." with the server's text
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.scenario);
    Sincronizza(c.scenario);
    auto problema = p.StatoAccount().Problema("j2");
    ASSERT_TRUE(problema);
    if (c.problema) EXPECT_EQ(*problema, *c.problema);
    else EXPECT_TRUE(problema->starts_with("Il server ha risposto: ")) << *problema;
    EXPECT_TRUE(p.Archivio().Tabella().Trova(gia.Id));
  }
  std::ofstream(p.Jmap().FileStatoJmap(a), std::ios::binary) << "s-vecchio\n";
  Sincronizza("noncalcola");
  EXPECT_FALSE(p.StatoAccount().Problema("j2")) << *p.StatoAccount().Problema("j2");
  EXPECT_EQ(OFile::LeggiSeEsiste(p.Jmap().FileStatoJmap(a)).value_or(""), "st-noncalcola");
  auto righe = b.Righe();
  EXPECT_TRUE(std::any_of(righe.begin(), righe.end(), [](const std::string& r) {
    return r.find("utente@esempio.it: il server non calcola le modifiche dallo stato salvato, elenco completo") !=
           std::string::npos;
  }));
}

// A download failing after 30 leaves those 30 stored and paired and the state where it was; the
// next run brings the other 20, each once.
TEST_F(JmapElenco, GuastoDopoTrentaScaricamentiTieneITrenta) {
  struct Caso {
    const char* scenario;
    const char* stato;  // before the runs; empty: a full listing
    const char* dopo;
  } casi[] = {{"trenta1", "", "st-trenta1"}, {"trenta2", "s0\n", "s-trenta2"}};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.scenario);
    const std::string prefisso = std::string("b") + c.scenario + "-";
    auto scaricati = [&] {
      std::map<std::string, int> m;
      for (const auto& r : p.Archivio().Tabella().Tutti())
        if (r.MessageId.starts_with(prefisso)) ++m[r.MessageId];
      return m;
    };
    if (*c.stato) std::ofstream(p.Jmap().FileStatoJmap(a), std::ios::binary) << c.stato;
    Sincronizza(c.scenario);
    ASSERT_TRUE(p.StatoAccount().Problema("j2"));
    EXPECT_EQ(scaricati().size(), 30u);
    EXPECT_EQ(OFile::LeggiSeEsiste(p.Jmap().FileStatoJmap(a)).value_or(""), c.stato);

    Sincronizza(c.scenario);
    ASSERT_FALSE(p.StatoAccount().Problema("j2")) << *p.StatoAccount().Problema("j2");
    auto m = scaricati();
    EXPECT_EQ(m.size(), 50u);
    for (const auto& [id, volte] : m) EXPECT_EQ(volte, 1) << id;
    EXPECT_EQ(OFile::LeggiSeEsiste(p.Jmap().FileStatoJmap(a)).value_or(""), c.dopo);
    // One blob asked twice (its first answer failed), every other one once.
    std::map<std::string, int> richieste;
    for (const auto& r : server.Richieste()) {
      const std::string percorso = r.at("percorso");
      if (percorso.starts_with(std::string("/") + c.scenario + "/scarica/")) ++richieste[percorso];
    }
    EXPECT_EQ(richieste.size(), 50u);
    EXPECT_EQ(std::count_if(richieste.begin(), richieste.end(), [](const auto& x) { return x.second == 2; }), 1);
    EXPECT_EQ(std::count_if(richieste.begin(), richieste.end(), [](const auto& x) { return x.second == 1; }), 49);
  }
  EXPECT_FALSE(p.Archivio().Tabella().Trova(gia.Id));  // the full listing reached the total
}
