// A JMAP account's full listing against the scripted JMAP server of the HTTP fake, where cyrus
// cannot be led: a listing whose pages end before the server's total removes nothing and keeps
// the old state; one that reaches the total removes what the server no longer has.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/OFile.h"
#include "engine/VelMappaRemota.h"
#include "engine/tests/Banco.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using vel::prova::BancoPosta;

TEST(JmapElenco, ElencoPiuCortoDelTotaleNonTogliNulla) {
  prova::HttpFinto server("jmap");
  ASSERT_TRUE(server.Pronto()) << server.Log();
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("utente@esempio.it");
  a.Id = std::string("j2");
  a.Protocollo = VelProtocollo::Jmap;
  a.Utente = std::string("utente");
  // A message the server no longer lists, archived and paired by an earlier run.
  auto vecchio = p.Archivio().Salva("utente@esempio.it", {"INBOX"}, "Subject: vecchio\r\n\r\nx\r\n", 7,
                                    OMailFlags::Nessuno, true, std::nullopt);
  p.Mappa(a)->Imposta(7, "sparito-dal-server");
  p.Mappa(a)->Salva();

  struct Caso {
    const char* scenario;
    size_t righe;  // archived afterwards
    bool tolto;
  } casi[] = {{"corto", 301, false}, {"pagine", 451, true}};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.scenario);
    a.ServerImap = server.Url(std::string("/") + c.scenario + "/.well-known/jmap");
    p.Salva(a, std::string("segreto"));
    p.SincronizzaAsync(a, {}, std::nullopt);
    ASSERT_FALSE(p.Problema("j2")) << *p.Problema("j2");
    EXPECT_EQ(p.Archivio().Tabella().Trova(vecchio.Id).has_value(), !c.tolto);
    EXPECT_EQ(p.Archivio().Tabella().Tutti().size(), c.righe - (c.tolto ? 1 : 0));
    // Cut short: no state, so the next run lists everything again.
    EXPECT_EQ(OFile::LeggiSeEsiste(p.FileStatoJmap(a)).value_or(""), c.tolto ? "st-pagine" : "");
  }
}

// A state the server cannot compute changes from gives a full listing; a refused sign-in and a
// failing server become the account's problem with nothing removed.
TEST(JmapElenco, ModificheNonCalcolabiliEServerCheRifiuta) {
  prova::HttpFinto server("jmap");
  ASSERT_TRUE(server.Pronto()) << server.Log();
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("utente@esempio.it");
  a.Id = std::string("j3");
  a.Protocollo = VelProtocollo::Jmap;
  a.Utente = std::string("utente");
  auto tenuto = p.Archivio().Salva("utente@esempio.it", {"INBOX"}, "Subject: tenuto\r\n\r\nx\r\n", 7,
                                   OMailFlags::Nessuno, true, std::nullopt);
  p.Mappa(a)->Imposta(7, "e-tenuto");
  p.Mappa(a)->Salva();
  struct Caso {
    const char* scenario;
    std::optional<std::string> problema;
  } casi[] = {
      {"chiuso", "Utente o password non corretti."},
      {"rotto", std::nullopt},  // "Il server ha risposto: ..." with the server's text
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.scenario);
    a.ServerImap = server.Url(std::string("/") + c.scenario + "/.well-known/jmap");
    p.Salva(a, std::string("segreto"));
    p.SincronizzaAsync(a, {}, std::nullopt);
    auto problema = p.Problema("j3");
    ASSERT_TRUE(problema);
    if (c.problema) EXPECT_EQ(*problema, *c.problema);
    else EXPECT_TRUE(problema->starts_with("Il server ha risposto: ")) << *problema;
    EXPECT_TRUE(p.Archivio().Tabella().Trova(tenuto.Id));
  }
  std::ofstream(p.FileStatoJmap(a), std::ios::binary) << "s-vecchio\n";
  a.ServerImap = server.Url("/noncalcola/.well-known/jmap");
  p.Salva(a, std::string("segreto"));
  p.SincronizzaAsync(a, {}, std::nullopt);
  EXPECT_FALSE(p.Problema("j3")) << *p.Problema("j3");
  EXPECT_EQ(OFile::LeggiSeEsiste(p.FileStatoJmap(a)).value_or(""), "st-noncalcola");
  auto righe = b.Righe();
  EXPECT_TRUE(std::any_of(righe.begin(), righe.end(), [](const std::string& r) {
    return r.find("utente@esempio.it: il server non calcola le modifiche dallo stato salvato, elenco completo") !=
           std::string::npos;
  }));
}
