// Creating, renaming and deleting folders against a real dovecot, with "/" and "." as the
// server's hierarchy separator: the server first, then the archive, its state files and queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/tests/Banco.h"
#include "protocols/imap/sync/OImapSync.h"
#include "protocols/imap/sync/tests/peer/Banco.h"
#include "protocols/imap/tests/peer/Dovecot.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

constexpr const char* kR = "testuser@prova.test";

class CartelleSulServer : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Pronto) << server.Log();
    Client()->AggiungiMessaggioAsync("INBOX", prova::Byte(prova::Messaggio("uno")), OMailFlags::Nessuno, {});
    p = &b.Apri();
    account = BancoPosta::Account(kR, server.Imap);
    account.Utente = std::string("testuser");
    p->GestioneAccount().Salva(account, std::string("testpass"));
    p->Sincronizzazione().GiroAsync(account.Id, std::nullopt, {}, false);
  }
  std::unique_ptr<OImapClient> Client() {
    auto c = std::make_unique<OImapClient>();
    c->ConnettiAsync("127.0.0.1", server.Imap, OImapSicurezza::Nessuna, {});
    c->LoginAsync("testuser", "testpass", {});
    return c;
  }
  std::vector<std::string> SulServer() {
    std::vector<std::string> nomi;
    for (const auto& f : Client()->ElencaAsync({})) nomi.push_back(f.Nome);
    return nomi;
  }
  bool Ha(const std::string& nome) {
    auto v = SulServer();
    return std::find(v.begin(), v.end(), nome) != v.end();
  }
  std::string Sep() const { return GetParam(); }
  static std::string K(const std::string& c) { return std::string(kR) + "/" + c; }
  std::optional<std::string> NomeServer(const std::string& chiave) {
    return OImapSync::InfoCartella(p->Archivio().PercorsoAssoluto(chiave)).Nome;
  }

  prova::Dovecot server{std::string("SEPARATOR='") + GetParam() + "'"};
  BancoPosta b;
  VelPosta* p = nullptr;
  VelAccount account;
};

}  // namespace

TEST_P(CartelleSulServer, CreaRinominaElimina) {
  const std::string s = Sep();
  ASSERT_TRUE(fs::is_directory(p->Archivio().PercorsoAssoluto(K("INBOX"))));

  // Create: a top-level folder, then one inside it under the server's own name.
  EXPECT_EQ(p->OperazioniCartelle().CreaCartellaAsync(kR, "  Progetti  ", {}), std::nullopt);
  EXPECT_TRUE(Ha("Progetti"));
  EXPECT_EQ(NomeServer(K("Progetti")), "Progetti") << "the cycle that follows brings the folder in";
  EXPECT_EQ(p->OperazioniCartelle().CreaCartellaAsync(K("Progetti"), "Alfa", {}), std::nullopt);
  EXPECT_TRUE(Ha("Progetti" + s + "Alfa"));
  EXPECT_EQ(NomeServer(K("Progetti/Alfa")), "Progetti" + s + "Alfa");
  // The separator inside a name would nest folders: refused before any contact.
  auto refuso = p->OperazioniCartelle().CreaCartellaAsync(K("Progetti"), "x" + s + "y", {});
  ASSERT_TRUE(refuso);
  EXPECT_NE(refuso->find(s), std::string::npos) << *refuso;
  EXPECT_FALSE(Ha("Progetti" + s + "x"));

  // A move still queued into the folder follows the rename: the cycle after it carries the
  // message into the renamed folder on the server.
  p->OperazioniCartelle().CreaCartellaAsync(K("Progetti/Alfa"), "Dentro", {});
  ASSERT_EQ(NomeServer(K("Progetti/Alfa/Dentro")), "Progetti" + s + "Alfa" + s + "Dentro");
  auto tutti = p->Archivio().Tabella().Tutti();
  ASSERT_EQ(tutti.size(), 1u);
  const int32_t id = tutti[0].Id;
  ASSERT_EQ(p->Operazioni().Sposta({id}, K("Progetti/Alfa")), 1);
  ASSERT_TRUE(p->ProvaBloccoMotore());  // no push before the rename
  p->RilasciaBloccoMotore();
  EXPECT_EQ(p->OperazioniCartelle().RinominaCartellaAsync(K("Progetti/Alfa"), "Beta", {}), std::nullopt);
  EXPECT_TRUE(Ha("Progetti" + s + "Beta"));
  EXPECT_FALSE(Ha("Progetti" + s + "Alfa"));
  EXPECT_FALSE(fs::exists(p->Archivio().PercorsoAssoluto(K("Progetti")) + "/Alfa"));
  EXPECT_EQ(NomeServer(K("Progetti/Beta")), "Progetti" + s + "Beta");
  EXPECT_EQ(NomeServer(K("Progetti/Beta/Dentro")), "Progetti" + s + "Beta" + s + "Dentro");
  EXPECT_TRUE(p->Archivio().Azioni().Tutte().empty());
  EXPECT_EQ(Client()->SelezionaAsync("Progetti" + s + "Beta", true, {}).Esistenti, 1);
  EXPECT_EQ(Client()->SelezionaAsync("INBOX", true, {}).Esistenti, 0);
  auto r = p->Archivio().Tabella().Trova(id);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Cartella, K("Progetti/Beta"));
  EXPECT_NE(r->Uid, 0u);
  // A top-level rename sends the new name alone.
  EXPECT_EQ(p->OperazioniCartelle().RinominaCartellaAsync(K("Progetti"), "Lavori", {}), std::nullopt);
  EXPECT_TRUE(Ha("Lavori" + s + "Beta"));

  // Delete: gone from the server, the archive and the queue.
  EXPECT_EQ(p->OperazioniCartelle().EliminaCartellaAsync(K("Lavori/Beta"), {}), std::nullopt);
  EXPECT_FALSE(Ha("Lavori" + s + "Beta"));
  EXPECT_FALSE(Ha("Lavori" + s + "Beta" + s + "Dentro")) << "its subfolders go too";
  EXPECT_FALSE(fs::exists(p->Archivio().PercorsoAssoluto(K("Lavori")) + "/Beta"));
  EXPECT_FALSE(p->Archivio().Tabella().Trova(id));

  // The server's refusal comes back as a sentence and changes nothing here.
  auto no = p->OperazioniCartelle().RinominaCartellaAsync(K("Lavori"), "Trash", {});
  ASSERT_TRUE(no);
  EXPECT_NE(no->find("Il server ha risposto"), std::string::npos) << *no;
  EXPECT_TRUE(fs::is_directory(p->Archivio().PercorsoAssoluto(K("Lavori"))));
}

TEST_P(CartelleSulServer, CredenzialiErrateSpiegate) {
  p->GestioneAccount().Salva(account, std::string("sbagliata"));
  EXPECT_EQ(p->OperazioniCartelle().CreaCartellaAsync(kR, "Nuova", {}), "Utente o password non corretti.");
  EXPECT_FALSE(Ha("Nuova"));
}

INSTANTIATE_TEST_SUITE_P(Separatori, CartelleSulServer, ::testing::Values("/", "."),
                         [](const auto& i) { return std::string(i.param[0] == '/' ? "barra" : "punto"); });
