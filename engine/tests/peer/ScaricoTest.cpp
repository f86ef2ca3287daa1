// One account's download over several connections, against a real dovecot: a server that
// allows fewer connections than asked for, and a link that drops mid-download every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "engine/tests/Banco.h"
#include "protocols/imap/sync/tests/peer/Banco.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "tests/peers/Staffetta.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

std::unique_ptr<OImapClient> Altro(uint16_t porta, const std::string& utente, const std::string& pw) {
  auto c = std::make_unique<OImapClient>();
  c->TempoLimite = std::chrono::seconds(20);
  c->ConnettiAsync("127.0.0.1", porta, OImapSicurezza::Nessuna, {});
  c->LoginAsync(utente, pw, {});
  return c;
}

void Appendi(OImapClient& c, const std::string& cartella, int da, int n, size_t dimensione = 600) {
  for (int i = da; i < da + n; ++i)
    c.AggiungiMessaggioAsync(cartella, prova::Byte(prova::Messaggio(std::to_string(i), dimensione)),
                             OMailFlags::Nessuno, {});
}

std::map<std::string, int> PerCartella(VelPosta& p) {
  std::map<std::string, int> m;
  for (const auto& r : p.Archivio().Tabella().Tutti()) ++m[r.Cartella];
  return m;
}

bool Contiene(const std::vector<std::string>& righe, const std::string& t) {
  return std::any_of(righe.begin(), righe.end(), [&](const std::string& r) { return r.find(t) != std::string::npos; });
}

}  // namespace

// One connection per user and address: the main connection holds it for the whole cycle, so every
// extra connection is refused whatever the timing (slow sanitizer runs included), and the main
// one does all the work.
TEST(ScaricoDovecot, ServerConMenoConnessioniDelLimite) {
  prova::Dovecot server("EXTRA_CONF='mail_max_userip_connections = 1'");
  ASSERT_TRUE(server.Pronto) << server.Log();
  {
    auto c = Altro(server.Imap, "testuser", "testpass");
    c->CreaCartellaAsync("A", {});
    c->CreaCartellaAsync("B", {});
    Appendi(*c, "INBOX", 1, 60);
    Appendi(*c, "A", 100, 60);
    Appendi(*c, "B", 200, 60);
    c->LogoutAsync({});
  }
  BancoPosta b;
  b.opzioni.Imap.ConnessioniMassime = 4;
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("testuser@prova.test", server.Imap);
  a.Utente = std::string("testuser");
  p.GestioneAccount().Salva(a, std::string("testpass"));
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  auto n = PerCartella(p);
  EXPECT_EQ(n["testuser@prova.test/INBOX"], 60);
  EXPECT_EQ(n["testuser@prova.test/A"], 60);
  EXPECT_EQ(n["testuser@prova.test/B"], 60);
  EXPECT_FALSE(p.StatoAccount().Problema(*a.Id)) << *p.StatoAccount().Problema(*a.Id);
  auto righe = b.Righe();
  EXPECT_TRUE(
      Contiene(righe, "testuser@prova.test: connessione in piu' non riuscita (OImapException), si continua con meno"));
}

TEST(ScaricoDovecot, CollegamentoCheCadeAMetaScaricamento) {
  prova::Dovecot server("EXTRA_USERS='u2:p2'");
  ASSERT_TRUE(server.Pronto) << server.Log();
  {
    auto c = Altro(server.Imap, "testuser", "testpass");
    c->CreaCartellaAsync("Grandi", {});
    Appendi(*c, "INBOX", 1, 20);
    Appendi(*c, "Grandi", 100, 3, 120'000);
    Appendi(*Altro(server.Imap, "u2", "p2"), "INBOX", 200, 10);
  }
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("testuser@prova.test");
  a.Utente = std::string("testuser");
  VelAccount c = BancoPosta::Account("u2@prova.test", server.Imap);
  c.Utente = std::string("u2");
  p.GestioneAccount().Salva(c, std::string("p2"));
  {
    // Every connection of testuser that fetches a large message is cut.
    prova::Staffetta staffetta(server.Imap, 60'000);
    a.PortaImap = staffetta.Porta;
    p.GestioneAccount().Salva(a, std::string("testpass"));
    p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
    EXPECT_GT(staffetta.Tagli.load(), 0);
    EXPECT_LE(staffetta.Tagli.load(), 3) << "the one batch of large mail is tried three times at most";
  }
  ASSERT_TRUE(p.StatoAccount().Problema(*a.Id)) << "the cut account has its problem";
  EXPECT_FALSE(p.StatoAccount().Problema(*c.Id)) << "the other account finished";
  EXPECT_EQ(PerCartella(p)["u2@prova.test/INBOX"], 10);

  // The next cycle over a sound link completes the mail, with nothing twice.
  a.PortaImap = server.Imap;
  p.GestioneAccount().Salva(a, std::nullopt);
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  EXPECT_FALSE(p.StatoAccount().Problema(*a.Id));
  auto n = PerCartella(p);
  EXPECT_EQ(n["testuser@prova.test/INBOX"], 20);
  EXPECT_EQ(n["testuser@prova.test/Grandi"], 3);
  std::set<std::string> id;
  for (const auto& r : p.Archivio().Tabella().Tutti()) EXPECT_TRUE(id.insert(r.MessageId).second) << r.MessageId;
  auto righe = b.Righe();
  EXPECT_TRUE(Contiene(righe, "testuser@prova.test: connessione caduta ("));
}

// A link that drops once while its connection has several batches of a folder in flight: what it
// stored stays, the batches not handed over go back to the queue and the other connection fetches
// them in the same cycle, each message once.
TEST(ScaricoDovecot, CollegamentoCadutoConLottiInVoloRimetteIlRestoInCoda) {
  prova::Dovecot server;
  ASSERT_TRUE(server.Pronto) << server.Log();
  Appendi(*Altro(server.Imap, "testuser", "testpass"), "INBOX", 1, 400, 2000);
  BancoPosta b;
  b.opzioni.Imap.ConnessioniMassime = 2;
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("testuser@prova.test");
  a.Utente = std::string("testuser");
  {
    prova::Staffetta staffetta(server.Imap, 300'000, {}, 1);
    a.PortaImap = staffetta.Porta;
    p.GestioneAccount().Salva(a, std::string("testpass"));
    p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
    EXPECT_EQ(staffetta.Tagli.load(), 1);
  }
  EXPECT_FALSE(p.StatoAccount().Problema(*a.Id)) << *p.StatoAccount().Problema(*a.Id);
  std::vector<uint32_t> uid;
  for (const auto& r : p.Archivio().Tabella().Tutti())
    if (r.Cartella == "testuser@prova.test/INBOX") uid.push_back(r.Uid);
  std::sort(uid.begin(), uid.end());
  EXPECT_EQ(uid, prova::Sequenza(1, 400));
  EXPECT_TRUE(Contiene(b.Righe(), "testuser@prova.test: connessione caduta ("));
}

// The link drops while a folder is being concluded (its flag listing), after its batches are
// stored: another connection concludes it, and nothing is downloaded a second time.
TEST(ScaricoDovecot, ConclusioneRitentataNonRiscarica) {
  prova::Dovecot server;
  ASSERT_TRUE(server.Pronto) << server.Log();
  {
    auto c = Altro(server.Imap, "testuser", "testpass");
    c->CreaCartellaAsync("B", {});
    Appendi(*c, "INBOX", 1, 120);
    Appendi(*c, "B", 500, 60);
  }
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("testuser@prova.test");
  a.Utente = std::string("testuser");
  {
    prova::Staffetta staffetta(server.Imap, SIZE_MAX, "(UID FLAGS)", 1, "BODY.PEEK[])");
    a.PortaImap = staffetta.Porta;
    p.GestioneAccount().Salva(a, std::string("testpass"));
    p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
    EXPECT_EQ(staffetta.Tagli.load(), 1);
    // 120 messages in batches of 100 and 60 in one: three fetches of message bytes.
    EXPECT_EQ(staffetta.Visti.load(), 3) << "a retried conclusion fetches no batch again";
  }
  EXPECT_FALSE(p.StatoAccount().Problema(*a.Id)) << *p.StatoAccount().Problema(*a.Id);
  auto n = PerCartella(p);
  EXPECT_EQ(n["testuser@prova.test/INBOX"], 120);
  EXPECT_EQ(n["testuser@prova.test/B"], 60);
  std::set<std::string> id;
  for (const auto& r : p.Archivio().Tabella().Tutti()) EXPECT_TRUE(id.insert(r.MessageId).second) << r.MessageId;
  EXPECT_TRUE(Contiene(b.Righe(), "testuser@prova.test: connessione caduta ("));
}

// A first sync of a large folder shows rows before it ends: the newest batch first, and every
// reload holds the rows of the one before (4 batches of 100, over one connection).
TEST(ScaricoDovecot, RigheMentreScarica) {
  prova::Dovecot server;
  ASSERT_TRUE(server.Pronto) << server.Log();
  Appendi(*Altro(server.Imap, "testuser", "testpass"), "INBOX", 1, 400);
  BancoPosta b;
  b.opzioni.Imap.ConnessioniMassime = 1;
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("testuser@prova.test", server.Imap);
  a.Utente = std::string("testuser");
  p.GestioneAccount().Salva(a, std::string("testpass"));
  std::mutex m;
  std::vector<std::set<uint32_t>> viste;
  auto iscrizione = p.PostaCambiata.Iscrivi([&] {
    std::set<uint32_t> uid;
    for (const auto& r : p.Archivio().Tabella().Tutti())
      if (r.Cartella == "testuser@prova.test/INBOX") uid.insert(r.Uid);
    std::lock_guard g(m);
    viste.push_back(std::move(uid));
  });
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  EXPECT_FALSE(p.StatoAccount().Problema(*a.Id));
  std::lock_guard g(m);
  auto prima = std::find_if(viste.begin(), viste.end(), [](const auto& v) { return !v.empty(); });
  ASSERT_NE(prima, viste.end());
  EXPECT_LT(prima->size(), 400u) << "rows shown before the folder was done";
  EXPECT_TRUE(prima->count(400)) << "the newest message is among the first rows";
  for (size_t i = 1; i < viste.size(); ++i)
    EXPECT_TRUE(std::includes(viste[i].begin(), viste[i].end(), viste[i - 1].begin(), viste[i - 1].end())) << i;
  EXPECT_EQ(viste.back().size(), 400u);
}
