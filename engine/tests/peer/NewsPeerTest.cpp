// Newsgroups against INN on loopback: saving a server, subscribing, downloading in ranges,
// cancelled and removed groups, searches, posting, and a server that never answers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>

#include "core/OTesto.h"
#include "engine/tests/Banco.h"
#include "tests/peers/Inn.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

using prova::Inn;

class News : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    inn = new Inn();
    ASSERT_TRUE(inn->Pronto) << inn->Log();
  }
  static void TearDownTestSuite() { delete inn; }
  void SetUp() override {
    b.opzioni.Connessioni.ConvalidaServer = prova::SoloCertificato(inn->File("inn/etc/cert.pem"));
    p = &b.Apri();
  }
  VelServerNews Server(const std::string& utente = "testuser") {
    VelServerNews s;
    s.Host = std::string("127.0.0.1");
    s.Porta = inn->Porta("NNTPS_PORT");
    s.Sicurezza = VelSicurezzaNews::Tls;
    s.Utente = utente;
    s.Nome = std::string("Tester");
    s.Email = std::string("tester@prova.test");
    return s;
  }
  VelGruppoNews Gruppo(const std::string& id, const std::string& nome) {
    for (const auto& s : p->GruppiNews().ServerDiNews())
      if (s.Id == id)
        for (const auto& g : *s.Gruppi)
          if (g.Nome == nome) return g;
    ADD_FAILURE() << nome;
    return {};
  }
  size_t In(const std::string& gruppo) {
    const std::string c = p->GruppiNews().CartellaGruppo(gruppo);
    size_t n = 0;
    for (const auto& r : p->Archivio().Tabella().Tutti()) n += r.Cartella == c;
    return n;
  }
  static inline Inn* inn = nullptr;
  BancoPosta b;
  VelPosta* p = nullptr;
};

TEST_F(News, SaveSubscribeDownloadAndPost) {
  // A wrong password is not stored, nor the server added.
  VelServerNews s = Server();
  EXPECT_TRUE(p->GruppiNews().SalvaServerNewsAsync(s, std::string("sbagliata"), {}));
  EXPECT_TRUE(p->GruppiNews().ServerDiNews().empty());
  EXPECT_FALSE(b.segreti->Leggi(s.ChiaveSegreto()));
  ASSERT_EQ(p->GruppiNews().SalvaServerNewsAsync(s, std::string("testpass"), {}), std::nullopt);
  // A later wrong password keeps the working one.
  EXPECT_TRUE(p->GruppiNews().SalvaServerNewsAsync(s, std::string("refuso"), {}));
  EXPECT_EQ(b.segreti->Leggi(s.ChiaveSegreto()), "testpass");

  // Searches: a bare word is wrapped in "*", a pattern goes as it is, nothing lists all.
  auto tutti = p->GruppiNews().CercaGruppiAsync(*s.Id, "", {});
  EXPECT_GE(tutti.size(), 2u);
  auto test = p->GruppiNews().CercaGruppiAsync(*s.Id, "test", {});
  ASSERT_EQ(test.size(), 1u);
  EXPECT_EQ(test[0].Nome, "local.test");
  EXPECT_EQ(p->GruppiNews().CercaGruppiAsync(*s.Id, "local.*", {}).size(), 2u);
  EXPECT_THROW(p->GruppiNews().CercaGruppiAsync("nessuno", "", {}), std::out_of_range);

  // 250 articles: a new subscription takes the newest 200.
  ASSERT_EQ(inn->Alimenta("local.test", 1, 250), 250);
  EXPECT_EQ(p->GruppiNews().IscrivitiAsync(*s.Id, "local.test", {}), 200);
  const VelGruppoNews g = Gruppo(*s.Id, "local.test");
  EXPECT_EQ(g.Ultimo, 250);
  EXPECT_EQ(In("local.test"), 200u);
  EXPECT_EQ(p->GruppiNews().IscrivitiAsync(*s.Id, "local.test", {}), 0);  // already subscribed

  // 1,100 more: one run takes the newest 1,000; a cancelled article is stepped over.
  ASSERT_EQ(inn->Alimenta("local.test", 251, 1100), 1100);
  EXPECT_EQ(inn->Ctlinnd("cancel '<art-local.test-1350@prova.test>'"), 0);
  EXPECT_EQ(p->GruppiNews().AggiornaNewsAsync(true, {}), 999);
  EXPECT_EQ(Gruppo(*s.Id, "local.test").Ultimo, 1350);
  EXPECT_FALSE(Gruppo(*s.Id, "local.test").Problema);
  // Checked a moment ago: an unforced run leaves the server alone.
  ASSERT_EQ(inn->Alimenta("local.test", 2000, 1), 1);
  EXPECT_EQ(p->GruppiNews().AggiornaNewsAsync(false, {}), 0);
  EXPECT_EQ(p->GruppiNews().AggiornaNewsAsync(true, {}), 1);

  // Posting after AUTHINFO: the article reaches the group.
  VelBozza bozza;
  bozza.Newsgroups = std::string(" local.test , ");
  bozza.Oggetto = std::string("ciao dal motore");
  bozza.Testo = std::string("riga uno\n.riga con punto\n");
  auto esito = p->Uscita().InviaAsync(bozza, {});
  EXPECT_EQ(esito.Esito, VelEsitoInvio::Inviato) << esito.Messaggio;
  EXPECT_EQ(p->GruppiNews().AggiornaNewsAsync(true, {}), 1);
  bool trovato = false;
  for (const auto& r : p->Archivio().Tabella().Tutti()) trovato = trovato || r.Oggetto == "ciao dal motore";
  EXPECT_TRUE(trovato);

  // Checks before posting.
  bozza.Oggetto = std::string(" ");
  EXPECT_EQ(p->Uscita().InviaAsync(bozza, {}).Messaggio, "Negli articoli l'oggetto è obbligatorio.");

  // A removed group is that group's problem; removing the server takes its folders and secret.
  EXPECT_EQ(p->GruppiNews().IscrivitiAsync(*s.Id, "local.moderated", {}), 0);
  EXPECT_EQ(inn->Ctlinnd("rmgroup local.moderated"), 0);
  p->GruppiNews().AggiornaNewsAsync(true, {});
  EXPECT_EQ(Gruppo(*s.Id, "local.moderated").Problema, "Il gruppo local.moderated non esiste più sul server.");
  p->GruppiNews().TogliServerNews(*s.Id);
  EXPECT_TRUE(p->GruppiNews().ServerDiNews().empty());
  EXPECT_FALSE(b.segreti->Leggi(s.ChiaveSegreto()));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(p->Archivio().Radice()) / "News" / "local.test"));
}

TEST_F(News, ReaderWithoutPostingAndStartTls) {
  VelServerNews s = Server("lettore");
  s.Porta = inn->Porta("NNTP_PORT");
  s.Sicurezza = VelSicurezzaNews::StartTls;
  ASSERT_EQ(p->GruppiNews().SalvaServerNewsAsync(s, std::string("lettore"), {}), std::nullopt);
  VelBozza bozza;
  bozza.Newsgroups = std::string("local.test");
  bozza.Oggetto = std::string("non passa");
  auto esito = p->GruppiNews().ScriviNelGruppoAsync(bozza, {});
  EXPECT_EQ(esito.Esito, VelEsitoInvio::Errore);
  EXPECT_EQ(esito.Messaggio, "Il server 127.0.0.1 non accetta articoli (solo lettura).");
}

TEST_F(News, SilentServerFailsOnlyItself) {
  // A listening socket that never greets.
  int muto = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(muto, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(muto, 4), 0);
  socklen_t la = sizeof a;
  ::getsockname(muto, reinterpret_cast<sockaddr*>(&a), &la);

  VelServerNews buono = Server();
  ASSERT_EQ(p->GruppiNews().SalvaServerNewsAsync(buono, std::string("testpass"), {}), std::nullopt);
  ASSERT_EQ(p->GruppiNews().IscrivitiAsync(*buono.Id, "local.test", {}) >= 0, true);
  // The silent server goes into the list file as a later version would have kept it.
  auto l = p->GruppiNews().ServerDiNews();
  VelServerNews fermo = Server("");
  fermo.Porta = ntohs(a.sin_port);
  fermo.Sicurezza = VelSicurezzaNews::Nessuna;
  fermo.Gruppi = std::vector<VelGruppoNews>{VelGruppoNews{std::string("local.test"), 7, std::nullopt}};
  l.insert(l.begin(), fermo);
  std::ofstream(p->GruppiNews().FileNews()) << VelJson::Scrivi(l);
  p = &b.Apri();
  ASSERT_EQ(inn->Alimenta("local.test", 5000, 3), 3);
  // The silent server would take the NNTP time-out (60 s); the good server is still read.
  std::jthread stacca([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ::shutdown(muto, SHUT_RDWR);
    ::close(muto);
  });
  EXPECT_GE(p->GruppiNews().AggiornaNewsAsync(true, {}), 3);
  const auto dopo = p->GruppiNews().ServerDiNews();
  ASSERT_EQ(dopo.size(), 2u);
  ASSERT_TRUE(dopo[0].Gruppi->at(0).Problema);
  EXPECT_TRUE(dopo[0].Gruppi->at(0).Problema->starts_with("Il server dei newsgroup 127.0.0.1 non risponde"));
  EXPECT_EQ(dopo[0].Gruppi->at(0).Ultimo, 7);  // never moves back
  EXPECT_FALSE(dopo[1].Gruppi->at(0).Problema);
}

TEST(NewsNomi, GroupNamesAndRanges) {
  for (std::string_view n : {"comp.lang.c++", "local.test", "alt.binaries.x-y_z"})
    EXPECT_TRUE(VelGruppiNews::NomeGruppoValido(n)) << n;
  for (std::string_view n : {"", "..", ".", "a/b", "a b", "a,b", "a\r\nb", "gr\xC3\xA0ppo", "a\\b"})
    EXPECT_FALSE(VelGruppiNews::NomeGruppoValido(n)) << n;
  constexpr int64_t kM = std::numeric_limits<int64_t>::max();
  struct Caso {
    int64_t ultimo, primo, ultimoServer, atteso;
  } casi[] = {
      {0, 1, 12345, 12146},      // new: the newest 200
      {0, 1, 50, 1},             // new, fewer than 200
      {0, 300, 350, 300},        // new, the server starts above
      {7000, 1, 12345, 11346},   // far behind: the newest 1,000
      {12000, 1, 12345, 12001},  // resumes after the last fetched
      {100, 500, 900, 500},      // the server's numbering moved past the gap
      {12345, 1, 12345, 12346},  // nothing new: the loop runs none
      {0, 0, 0, 1},              // an empty group
      {kM - 5, 1, kM, kM - 4},   // near 2^63
      {kM, 1, kM, kM},
  };
  for (const auto& c : casi)
    EXPECT_EQ(VelGruppiNews::PrimoDaScaricare(c.ultimo, c.primo, c.ultimoServer), c.atteso)
        << c.ultimo << " " << c.primo << " " << c.ultimoServer;
}

}  // namespace
