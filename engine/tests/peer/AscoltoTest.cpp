// IDLE listeners against a real dovecot, on a fake clock: news starts an INBOX cycle, our own
// flag pushes are an echo for the window, failures wait 15 s doubling to 300 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"
#include "protocols/imap/sync/tests/peer/Banco.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "tests/peers/Attese.h"
#include "tests/peers/Porte.h"

using namespace vel;
using vel::prova::BancoPosta;
using vel::prova::Conta;
using vel::prova::Finche;
using namespace std::chrono_literals;

namespace {

// The engine's clock in the test's hand: time moves only when told, waits are recorded and pass
// at once until `Passano` of them passed, then block until the listener is stopped.
struct OrologioFinto {
  std::mutex m;
  std::condition_variable_any cv;
  std::chrono::system_clock::time_point ora = std::chrono::system_clock::now();
  std::vector<int64_t> attese;  // seconds
  size_t Passano = 100;
  bool fermato = false;

  VelPosta::Orologio Orologio() {
    return {[this] {
              std::lock_guard g(m);
              return ora;
            },
            [this](std::chrono::milliseconds d, std::stop_token t) {
              std::unique_lock lk(m);
              attese.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
              cv.notify_all();
              if (cv.wait(lk, t, [&] { return attese.size() <= Passano; })) return true;
              fermato = true;
              return false;
            }};
  }
  void Lascia(size_t n) {
    std::lock_guard g(m);
    Passano = n;
    cv.notify_all();
  }
  void Avanza(std::chrono::seconds s) {
    std::lock_guard g(m);
    ora += s;
  }
  bool AttendiAttese(size_t n) {
    std::unique_lock lk(m);
    return cv.wait_for(lk, 30s, [&] { return attese.size() >= n; });
  }
};

class Ascolto : public ::testing::Test {
 protected:
  std::string Log() { return test::LeggiFile(b.dir / "log" / "velmaris.log"); }
  // The whole log once its thread has written everything (stops the log).
  std::string LogFinale() {
    std::string s;
    for (const auto& r : b.Righe()) s += r + "\n";
    return s;
  }
  bool AttendiLog(const std::string& pezzo, size_t n = 1) {
    return Finche([&] { return Conta(Log(), pezzo) >= n; });
  }
  void Deposita(prova::Dovecot& d, const std::string& id) {
    std::string cmd = "printf 'Subject: " + id + "\\r\\nMessage-ID: <" + id +
                      "@prova.test>\\r\\n\\r\\nx\\r\\n' | doveadm -c '" + d.Cartella() +
                      "/dovecot/dovecot.conf' save -u testuser -m INBOX";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  VelPosta& Motore(uint16_t porta, const std::string& password = "testpass") {
    b.opzioni.Tempo = orologio.Orologio();
    VelPosta& p = b.Apri();
    account = BancoPosta::Account("testuser@prova.test", porta);
    account.Utente = std::string("testuser");
    p.GestioneAccount().Salva(account, password);
    novita = p.NovitaDalServer.Iscrivi([this](const std::string&) { ++nNovita; });
    return p;
  }
  int MailInArchivio(VelPosta& p) { return int(p.Archivio().Tabella().Tutti().size()); }

  BancoPosta b;
  OrologioFinto orologio;
  VelAccount account;
  std::atomic<int> nNovita{0};
  VelIscrizione novita;
};

}  // namespace

TEST(AscoltoRegole, SoloFlag) {
  struct Caso {
    std::set<std::string> eventi;
    bool atteso;
  };
  for (const auto& c : std::vector<Caso>{{{"FETCH"}, true},
                                         {{}, false},
                                         {{"EXISTS"}, false},
                                         {{"FETCH", "EXISTS"}, false},
                                         {{"EXPUNGE", "FETCH"}, false},
                                         {{"fetch"}, false}})
    EXPECT_EQ(VelAscolto::SoloFlag(c.eventi), c.atteso) << c.eventi.size();
}

TEST_F(Ascolto, NovitaEcoEdExists) {
  prova::Dovecot server;
  ASSERT_TRUE(server.Pronto) << server.Log();
  VelPosta& p = Motore(server.Imap);
  p.Ascolto().AvviaAscolto();
  ASSERT_TRUE(Finche([&] { return p.Ascolto().AscoltiAttivi() == 1; })) << Log();
  ASSERT_TRUE(AttendiLog("testuser@prova.test: in ascolto della Posta in arrivo (IDLE)"));

  // New mail: one INBOX cycle brings it in.
  Deposita(server, "uno");
  ASSERT_TRUE(Finche([&] { return MailInArchivio(p) == 1; })) << Log();
  EXPECT_EQ(nNovita.load(), 1);
  EXPECT_TRUE(AttendiLog("novita' dall'IDLE (EXISTS")) << Log();

  // Our own flag push seen 10 s later: an echo, nothing asked.
  auto altro = std::make_unique<OImapClient>();
  altro->ConnettiAsync("127.0.0.1", server.Imap, OImapSicurezza::Nessuna, {});
  altro->LoginAsync("testuser", "testpass", {});
  altro->SelezionaAsync("INBOX", false, {});
  uint32_t uid = altro->CercaUidAsync("ALL", {}).at(0);
  p.StatoAccount().SegnaAzioni(account);
  orologio.Avanza(10s);
  altro->ImpostaFlagAsync({uid}, OMailFlags::Letto, true, {});
  ASSERT_TRUE(AttendiLog("(FETCH): eco delle nostre modifiche, ignorata")) << Log();
  EXPECT_EQ(nNovita.load(), 1);

  // The same 70 s after the push: a cycle.
  orologio.Avanza(60s);
  altro->ImpostaFlagAsync({uid}, OMailFlags::Letto, false, {});
  ASSERT_TRUE(AttendiLog("(FETCH): giro della Posta in arrivo")) << Log();
  EXPECT_EQ(nNovita.load(), 2);

  // New mail right after a push is never an echo.
  p.StatoAccount().SegnaAzioni(account);
  Deposita(server, "due");
  ASSERT_TRUE(Finche([&] { return MailInArchivio(p) == 2 && nNovita.load() == 3; })) << Log();
  ASSERT_TRUE(AttendiLog("novita' dall'IDLE (EXISTS", 2)) << Log();
  p.Ascolto().FermaAscolto();
  EXPECT_EQ(Conta(LogFinale(), "eco delle nostre modifiche"), 1u);
  EXPECT_EQ(p.Ascolto().AscoltiAttivi(), 0);
  EXPECT_TRUE(orologio.attese.empty());  // no failure, no wait
}

TEST_F(Ascolto, ServerSenzaIdleUnaVolta) {
  prova::Dovecot server{"IMAP_CAPABILITY='IMAP4rev1 LITERAL+ UIDPLUS'"};
  ASSERT_TRUE(server.Pronto) << server.Log();
  VelPosta& p = Motore(server.Imap);
  p.Ascolto().AvviaAscolto();
  ASSERT_TRUE(AttendiLog("testuser@prova.test: il server non offre IDLE, resta il controllo periodico")) << Log();
  p.Ascolto().FermaAscolto();
  EXPECT_EQ(Conta(LogFinale(), "non offre IDLE"), 1u);
  EXPECT_TRUE(orologio.attese.empty());
  EXPECT_EQ(p.Ascolto().AscoltiAttivi(), 0);
}

TEST_F(Ascolto, AtteseCrescentiEFermoDuranteAttesa) {
  orologio.Passano = 6;
  VelPosta& p = Motore(prova::PortaLibera());  // nothing listens there
  p.Ascolto().AvviaAscolto();
  ASSERT_TRUE(orologio.AttendiAttese(7)) << Log();
  p.Ascolto().FermaAscolto();  // the listener sits in its seventh wait
  {
    std::lock_guard g(orologio.m);
    EXPECT_TRUE(orologio.fermato);
    EXPECT_EQ(orologio.attese, (std::vector<int64_t>{15, 30, 60, 120, 240, 300, 300}));
  }
  std::string log = LogFinale();
  EXPECT_NE(log.find("testuser@prova.test: ascolto interrotto ("), std::string::npos) << log;
  EXPECT_EQ(Conta(log, "nuovo tentativo tra 15 s"), 1u) << log;
  EXPECT_NE(log.find("nuovo tentativo tra 300 s"), std::string::npos);
}

TEST_F(Ascolto, UnaConnessioneRiuscitaAzzeraLAttesa) {
  prova::Dovecot server;
  ASSERT_TRUE(server.Pronto) << server.Log();
  orologio.Passano = 0;  // every wait blocks until the test lets it go
  VelPosta& p = Motore(server.Imap, "sbagliata");
  p.Ascolto().AvviaAscolto();
  // A refused sign-in waits like a lost link; with the right password the listener comes up.
  ASSERT_TRUE(orologio.AttendiAttese(1)) << Log();
  b.segreti->Salva(account.ChiaveSegreto(), "testpass");
  orologio.Lascia(1);
  ASSERT_TRUE(Finche([&] { return p.Ascolto().AscoltiAttivi() == 1; })) << Log();
  // The server drops the connection: the next wait starts again at 15 s.
  std::string kick = "doveadm -c '" + server.Cartella() + "/dovecot/dovecot.conf' kick testuser >/dev/null";
  ASSERT_EQ(std::system(kick.c_str()), 0);
  ASSERT_TRUE(orologio.AttendiAttese(2)) << Log();
  EXPECT_EQ(p.Ascolto().AscoltiAttivi(), 0);
  p.Ascolto().FermaAscolto();
  std::lock_guard g(orologio.m);
  EXPECT_EQ(orologio.attese, (std::vector<int64_t>{15, 15}));
  EXPECT_TRUE(orologio.fermato);
  std::string log = LogFinale();
  EXPECT_EQ(Conta(log, "nuovo tentativo tra 15 s"), 2u) << log;
}

TEST_F(Ascolto, AccountTolto) {
  orologio.Passano = 0;
  VelPosta& p = Motore(prova::PortaLibera());
  p.Ascolto().AvviaAscolto();
  ASSERT_TRUE(orologio.AttendiAttese(1));
  p.GestioneAccount().ImpostaAttivo(account.Id.value_or(""), false);
  orologio.Lascia(1);
  ASSERT_TRUE(AttendiLog("testuser@prova.test: account non piu' in ascolto, ascolto terminato")) << Log();
  p.Ascolto().FermaAscolto();
  std::lock_guard g(orologio.m);
  EXPECT_EQ(orologio.attese.size(), 1u);
}
