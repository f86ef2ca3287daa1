// An IMAP account whose server has INBOX alone: the Sent copies and the drafts stay in folders of
// the archive, told once, until the person picks a server folder for them.
#include <gtest/gtest.h>

#include "engine/tests/peer/Spedizione.h"

using namespace vel;

namespace {

struct SoloInbox : prova::Spedizione {
  SoloInbox() : Spedizione("INBOX_ONLY=1") {}
  int Avvisi(const std::string& parole) {
    auto righe = b.Righe();
    return int(std::count_if(righe.begin(), righe.end(),
                             [&](const std::string& r) { return r.find(parole) != std::string::npos; }));
  }
  std::vector<std::string> CartelleDelServer() {
    OImapClient c;
    c.ConnettiAsync("127.0.0.1", imap.Imap, OImapSicurezza::Nessuna, {});
    c.LoginAsync("testuser", "testpass", {});
    std::vector<std::string> r;
    for (const auto& x : c.ElencaAsync({})) r.push_back(x.Nome);
    c.LogoutAsync({});
    return r;
  }
};

}  // namespace

TEST_F(SoloInbox, InviateTenuteQuiPoiNellaCartellaScelta) {
  ASSERT_EQ(CartelleDelServer(), (std::vector<std::string>{"INBOX"}));
  VelPosta& p = *b.posta;
  for (const char* oggetto : {"uno", "due"}) {
    auto r = p.Uscita().InviaAsync(Bozza("dest@prova.test", oggetto), {});
    ASSERT_EQ(r.Esito, VelEsitoInvio::Inviato) << r;
  }
  EXPECT_EQ(smtp.Spool().size(), 2u);
  auto inviate = Locali("\\Sent");
  ASSERT_EQ(inviate.size(), 2u);
  EXPECT_EQ(inviate[0].Uid, 0u);
  EXPECT_EQ(inviate[0].Cartella, p.Archivio().Cartella("testuser@prova.test", {"Posta inviata"}));
  EXPECT_EQ(Avvisi("non ha una cartella Posta inviata"), 1);
  EXPECT_TRUE(p.Archivio().Azioni().Tutte().empty());  // nothing waits for a folder the server lacks

  // A sync and a restart keep them.
  p.Sincronizzazione().GiroAsync(account.Id, std::nullopt, {}, false);
  Apri();
  EXPECT_EQ(Locali("\\Sent").size(), 2u);
  EXPECT_EQ(CartelleDelServer(), (std::vector<std::string>{"INBOX"}));

  // Chosen by hand, a server folder takes the next copies; the ones kept here stay.
  VelPosta& q = *b.posta;
  ASSERT_EQ(q.OperazioniCartelle().CreaCartellaAsync("testuser@prova.test", "Spedite", {}), std::nullopt);
  const std::string spedite = q.Archivio().Cartella("testuser@prova.test", {"Spedite"});
  q.AlberoCartelle().ScegliCartellaSpeciale(spedite, "\\Sent");
  ASSERT_EQ(q.Uscita().InviaAsync(Bozza("dest@prova.test", "tre"), {}).Esito, VelEsitoInvio::Inviato);
  EXPECT_EQ(SulServer("Spedite").size(), 1u);
  inviate = Locali("\\Sent");
  ASSERT_EQ(inviate.size(), 1u);
  EXPECT_EQ(inviate[0].Cartella, spedite);
  EXPECT_GT(inviate[0].Uid, 0u);
  int32_t qui = 0;
  q.Archivio().Tabella().PerOgniFissi(q.Archivio().Cartella("testuser@prova.test", {"Posta inviata"}),
                                      [&](const OMailFissi&) { ++qui; });
  EXPECT_EQ(qui, 2);
  EXPECT_EQ(Avvisi("non ha una cartella Posta inviata"), 1);
}

TEST_F(SoloInbox, BozzaTenutaQuiRiapertaDopoIlRiavvioEInviata) {
  VelPosta& p = *b.posta;
  VelBozza d = Bozza("dest@prova.test", "da finire");
  d.Testo = "prima stesura\n";
  EXPECT_EQ(p.Scrittura().SalvaBozzaAsync(d, {}), std::nullopt);
  d.Testo = "seconda stesura\n";
  EXPECT_EQ(p.Scrittura().SalvaBozzaAsync(d, {}), std::nullopt);
  ASSERT_TRUE(d.BozzaId);
  auto bozze = Locali("\\Drafts");
  ASSERT_EQ(bozze.size(), 1u);  // the first copy went
  EXPECT_EQ(bozze[0].Uid, 0u);
  EXPECT_EQ(bozze[0].Flag, OMailFlags::Letto | OMailFlags::Bozza);
  EXPECT_EQ(Avvisi("non ha una cartella Bozze"), 1);
  EXPECT_TRUE(p.Archivio().Azioni().Tutte().empty());

  // The window is gone and the program restarted: the draft is still there.
  const int32_t id = *d.BozzaId;
  VelPosta& q = Apri();
  ASSERT_EQ(Locali("\\Drafts").size(), 1u);
  EXPECT_TRUE(q.Scrittura().EBozza(id));
  VelBozza riaperta = q.Scrittura().ApriBozza(id);
  EXPECT_EQ(riaperta.Oggetto, "da finire");
  EXPECT_EQ(riaperta.Testo, "seconda stesura");
  EXPECT_EQ(riaperta.A, "dest@prova.test");

  auto r = q.Uscita().InviaAsync(riaperta, {});
  ASSERT_EQ(r.Esito, VelEsitoInvio::Inviato) << r;
  ASSERT_EQ(smtp.Spool().size(), 1u);
  EXPECT_NE(smtp.Spool()[0].find("seconda stesura"), std::string::npos);
  EXPECT_TRUE(Locali("\\Drafts").empty());
  EXPECT_EQ(Locali("\\Sent").size(), 1u);
  EXPECT_TRUE(q.Archivio().Azioni().Tutte().empty());
}

// A Sent folder appearing on the server (known by its name only) takes over from the archive's.
TEST_F(SoloInbox, CartellaInviataComparsaSulServerPrendeIlPosto) {
  VelPosta& p = *b.posta;
  ASSERT_EQ(p.Uscita().InviaAsync(Bozza("dest@prova.test", "uno"), {}).Esito, VelEsitoInvio::Inviato);
  ASSERT_EQ(Locali("\\Sent").size(), 1u);
  ASSERT_EQ(p.OperazioniCartelle().CreaCartellaAsync("testuser@prova.test", "Sent", {}), std::nullopt);
  p.AlberoCartelle().DimenticaCartelleSpeciali();  // else the map read before the folder came is kept a few seconds
  ASSERT_EQ(p.Uscita().InviaAsync(Bozza("dest@prova.test", "due"), {}).Esito, VelEsitoInvio::Inviato);
  EXPECT_EQ(SulServer("Sent").size(), 1u);
  auto inviate = Locali("\\Sent");
  ASSERT_EQ(inviate.size(), 1u);
  EXPECT_EQ(inviate[0].Cartella, p.Archivio().Cartella("testuser@prova.test", {"Sent"}));
  EXPECT_GT(inviate[0].Uid, 0u);
}
