// Receive cycles against a real dovecot: three users as three accounts, nested folders and a
// mailbox with the \All attribute; a second client changes the server between cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/tests/Banco.h"
#include "protocols/imap/sync/tests/peer/Banco.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "tests/peers/Staffetta.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

class SyncPosta : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Pronto) << server.Log();
    for (const auto& [u, pw] :
         std::vector<std::pair<std::string, std::string>>{{"testuser", "testpass"}, {"u2", "p2"}, {"u3", "p3"}}) {
      VelAccount a = BancoPosta::Account(u + "@prova.test", server.Imap);
      a.Utente = u;
      account.push_back(a);
      password[u] = pw;
    }
  }
  std::unique_ptr<OImapClient> Altro(const std::string& utente) {
    auto c = std::make_unique<OImapClient>();
    c->TempoLimite = std::chrono::seconds(20);
    c->ConnettiAsync("127.0.0.1", server.Imap, OImapSicurezza::Nessuna, {});
    c->LoginAsync(utente, password[utente], {});
    return c;
  }
  void Appendi(OImapClient& c, const std::string& cartella, int da, int n) {
    for (int i = da; i < da + n; ++i)
      c.AggiungiMessaggioAsync(cartella, prova::Byte(prova::Messaggio(std::to_string(i))), OMailFlags::Nessuno, {});
  }
  // Records per archive folder.
  std::map<std::string, int> PerCartella(VelPosta& p) {
    std::map<std::string, int> m;
    for (const auto& r : p.Archivio().Tabella().Tutti()) ++m[r.Cartella];
    return m;
  }

  prova::Dovecot server{"EXTRA_USERS='u2:p2\nu3:p3' MAILBOX_ALL=Tutta"};
  std::vector<VelAccount> account;
  std::map<std::string, std::string> password;
};

}  // namespace

TEST_F(SyncPosta, GiroSuPiuAccountInParallelo) {
  {
    auto t = Altro("testuser");
    t->CreaCartellaAsync("Lavoro/Progetti", {});
    Appendi(*t, "INBOX", 1, 5);
    Appendi(*t, "Lavoro/Progetti", 10, 3);
    Appendi(*Altro("u2"), "INBOX", 20, 4);
    Appendi(*Altro("u3"), "INBOX", 30, 2);
  }
  BancoPosta b;
  VelPosta& p = b.Apri();
  for (const auto& a : account) p.GestioneAccount().Salva(a, password[a.Utente.value_or("")]);
  VelAccount spento = BancoPosta::Account("spento@prova.test", 1);  // nothing listens there
  p.GestioneAccount().Salva(spento, std::string("x"));
  VelAccount errato = BancoPosta::Account("errato@prova.test", server.Imap);
  errato.Utente = std::string("u2");
  p.GestioneAccount().Salva(errato, std::string("sbagliata"));

  // A mirrored copy of the \All mailbox, from before the server said it was virtual, and a
  // message never pushed there.
  std::string tutta = p.Archivio().Cartella("testuser@prova.test", {"Tutta"});
  p.Archivio().Salva("testuser@prova.test", {"Tutta"}, prova::Messaggio("v1"), 3, OMailFlags::Nessuno, false,
                     std::nullopt);
  p.Archivio().Salva("testuser@prova.test", {"Tutta"}, prova::Messaggio("v2"), 0, OMailFlags::Nessuno, false,
                     std::nullopt);

  std::vector<std::string> stati;
  std::mutex m;
  auto iscr = p.Stato.Iscrivi([&](const std::string& s) {
    std::lock_guard lk(m);
    stati.push_back(s);
  });
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  auto n = PerCartella(p);
  EXPECT_EQ(n["testuser@prova.test/INBOX"], 5);
  EXPECT_EQ(n["testuser@prova.test/Lavoro/Progetti"], 3);
  EXPECT_EQ(n["u2@prova.test/INBOX"], 4);
  EXPECT_EQ(n["u3@prova.test/INBOX"], 2);
  EXPECT_EQ(n[tutta], 1) << "only the mirrored copy of the virtual folder goes";
  EXPECT_EQ(p.GestioneAccount().MailInArchivio(*account[0].Id), 9);
  for (const auto& a : account) EXPECT_FALSE(p.StatoAccount().Problema(*a.Id)) << *a.Indirizzo;
  EXPECT_EQ(p.StatoAccount().Problema(*spento.Id), "Server 127.0.0.1 non raggiungibile.");
  EXPECT_EQ(p.StatoAccount().Problema(*errato.Id), "Utente o password non corretti.");
  {
    std::lock_guard lk(m);
    EXPECT_NE(std::find(stati.begin(), stati.end(), "testuser@prova.test: 8 messaggi nuovi"), stati.end());
  }

  // Changes from another client: new mail, a flag, an expunge.
  {
    Appendi(*Altro("u2"), "INBOX", 40, 2);
    auto t = Altro("testuser");
    t->SelezionaAsync("INBOX", false, {});
    t->ImpostaFlagAsync({2}, OMailFlags::Letto, true, {});
    auto u3 = Altro("u3");
    u3->SelezionaAsync("INBOX", false, {});
    u3->ImpostaFlagAsync({1}, OMailFlags::Eliminato, true, {});
    u3->CancellaDefinitivoAsync({1}, {});
  }
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  n = PerCartella(p);
  EXPECT_EQ(n["u2@prova.test/INBOX"], 6);
  EXPECT_EQ(n["u3@prova.test/INBOX"], 1);
  int letti = 0;
  for (const auto& r : p.Archivio().Tabella().Tutti())
    if (r.Cartella == "testuser@prova.test/INBOX" && Ha(r.Flag, OMailFlags::Letto)) ++letti;
  EXPECT_EQ(letti, 1);

  // A folder the server lacks: nothing downloaded, the account still reports.
  p.Sincronizzazione().GiroAsync(*account[1].Id, std::string("NonEsiste"), {}, false);
  EXPECT_EQ(PerCartella(p), n);
  iscr.Annulla();
  {
    std::lock_guard lk(m);
    EXPECT_EQ(stati.back(), "u2@prova.test: nessun messaggio nuovo");
  }
  auto righe = b.Righe();
  int inMemoria = 0;
  for (const auto& r : righe)
    if (r.starts_with("testuser@prova.test: tempi accesso ") && r.find(", elenco in memoria ") != std::string::npos &&
        r.find(", cartelle (") != std::string::npos && r.find(" thread (minimo ") != std::string::npos)
      ++inMemoria;
  EXPECT_EQ(inMemoria, 1) << "the second cycle lists nothing within 900 s";
}

TEST_F(SyncPosta, CertificatoAccettatoDallUtente) {
  Appendi(*Altro("testuser"), "INBOX", 1, 2);
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = account[0];
  a.PortaImap = server.Imaps;
  a.Sicurezza = OImapSicurezza::Tls;
  p.GestioneAccount().Salva(a, std::string("testpass"));
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  EXPECT_EQ(p.StatoAccount().Problema(*a.Id),
            "Certificato del server 127.0.0.1 non valido: il certificato è autofirmato.")
      << "a self-signed certificate nobody accepted";
  EXPECT_EQ(p.Archivio().Tabella().Conteggio(), 0);

  // Another certificate accepted for the host does not open the door either.
  a.CertificatiAccettati->Imposta("127.0.0.1", std::string(64, 'A'));
  p.GestioneAccount().Salva(a, std::nullopt);
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  EXPECT_TRUE(p.StatoAccount().Problema(*a.Id));

  a.CertificatiAccettati->Imposta("127.0.0.1", net::OCertificato::DaPem(server.CertificatoPem).ImprontaSha256());
  p.GestioneAccount().Salva(a, std::nullopt);
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  EXPECT_FALSE(p.StatoAccount().Problema(*a.Id));
  EXPECT_EQ(p.Archivio().Tabella().Conteggio(), 2);
}

TEST_F(SyncPosta, LogoutFallitoENomiDiCartellaStrani) {
  const std::vector<std::string> nomi{"Virgolette \"doppie\"", "Ünïcödé/Sotto", "a&b", "100% spam",
                                      "Spazio finale ",        "[parentesi]"};
  {
    auto t = Altro("testuser");
    for (const auto& n : nomi) {
      t->CreaCartellaAsync(n, {});
      Appendi(*t, n, 1, 1);
    }
    Appendi(*t, "INBOX", 10, 2);
  }
  BancoPosta b;
  VelPosta& p = b.Apri();
  std::vector<std::string> stati;
  std::mutex m;
  auto iscr = p.Stato.Iscrivi([&](const std::string& s) {
    std::lock_guard lk(m);
    stati.push_back(s);
  });
  // The server side goes away the moment LOGOUT is sent.
  prova::Staffetta staffetta(server.Imap, 1u << 30, " LOGOUT");
  VelAccount a = account[0];
  a.PortaImap = staffetta.Porta;
  p.GestioneAccount().Salva(a, std::string("testpass"));
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  EXPECT_GT(staffetta.Tagli.load(), 0);
  EXPECT_FALSE(p.StatoAccount().Problema(*a.Id)) << *p.StatoAccount().Problema(*a.Id);
  EXPECT_EQ(p.GestioneAccount().MailInArchivio(*a.Id), int32_t(nomi.size()) + 2);
  std::lock_guard lk(m);
  EXPECT_NE(std::find(stati.begin(), stati.end(), "testuser@prova.test: 8 messaggi nuovi"), stati.end());
}

TEST_F(SyncPosta, RegistroDeiProtocolliSenzaPassword) {
  Appendi(*Altro("testuser"), "INBOX", 1, 1);
  BancoPosta b;
  VelPosta& p = b.Apri();
  prova::Preferisci(p, [](VelPreferenzePosta& v) { v.RegistroProtocolli = true; });
  p.GestioneAccount().Salva(account[0], std::string("testpass"));
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  EXPECT_FALSE(p.StatoAccount().Problema(*account[0].Id));
  auto righe = b.Righe();
  int traccia = 0;
  for (const auto& r : righe) {
    if (r.starts_with("testuser@prova.test IMAP ")) ++traccia;
    EXPECT_EQ(r.find("testpass"), std::string::npos) << r;
  }
  EXPECT_GT(traccia, 5) << "the exchange is in the log";
}

TEST_F(SyncPosta, FileDiStatoRovinati) {
  Appendi(*Altro("testuser"), "INBOX", 1, 4);
  Appendi(*Altro("u2"), "INBOX", 10, 3);
  BancoPosta b;
  VelPosta& p = b.Apri();
  p.GestioneAccount().Salva(account[0], std::string("testpass"));
  p.GestioneAccount().Salva(account[1], std::string("p2"));
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  ASSERT_EQ(p.Archivio().Tabella().Conteggio(), 7);

  int rovinati = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(b.dir / "archivio"))
    if (e.path().filename().string().starts_with(".omailimap")) {
      std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << "\x01garbage\xff{{{";
      ++rovinati;
    }
  ASSERT_GT(rovinati, 0);
  Appendi(*Altro("testuser"), "INBOX", 5, 1);
  p.StatoAccount().DimenticaElenco(account[0]);
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  for (const auto& a : account) EXPECT_FALSE(p.StatoAccount().Problema(*a.Id)) << *a.Indirizzo;
  auto n = PerCartella(p);
  EXPECT_EQ(n["testuser@prova.test/INBOX"], 5) << "the new one came, nothing twice";
  EXPECT_EQ(n["u2@prova.test/INBOX"], 3);
}
