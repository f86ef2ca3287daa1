// POP3 accounts against a real dovecot: mail left on the server or deleted after some days
// (with a clock of the test's own), deletion right after download, a session killed mid-way,
// and the account check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/OAppendLog.h"
#include "core/tests/TestUtil.h"
#include "engine/comune/VelComune.h"
#include "engine/tests/Banco.h"
#include "protocols/imap/sync/OImapSync.h"
#include "protocols/imap/sync/tests/peer/Banco.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "tests/peers/Attese.h"

using namespace vel;
using vel::prova::BancoPosta;
using namespace std::chrono_literals;

namespace {

// A new fixture object is built for each test, so a test starts with its own server and clock.
// Consegna and SulServer reach that server through clients of their own, without the engine, so a
// test can compare three things: what the server lists, what the archive table holds, and which
// unique ids the engine has written down as known. Time moves only when a test adds to ora.
class PopPosta : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a server that
  // did not start.
  void SetUp() override { ASSERT_TRUE(server.Pronto) << server.Log(); }
  // The id "pop1" is relied on elsewhere: tests ask for Problema("pop1"), and the kill test builds
  // the file name pop3-pop1.uid from it.
  VelAccount Account(bool lascia, int giorni) {
    VelAccount a = BancoPosta::Account("testuser@prova.test", server.Pop3);
    a.Id = std::string("pop1");
    a.Utente = std::string("testuser");
    a.Protocollo = VelProtocollo::Pop3;
    a.LasciaSulServer = lascia;
    a.GiorniSulServer = giorni;
    return a;
  }
  // Puts mail into the mailbox through IMAP. Messages are numbered from da to da + n - 1, so
  // Consegna(2, 1) adds message 2 alone; reusing a number would give two messages the same
  // Message-ID and upset the counts from MessageId.
  void Consegna(int da, int n, size_t dimensione = 600) {
    OImapClient c;
    c.TempoLimite = 20s;
    c.ConnettiAsync("127.0.0.1", server.Imap, OImapSicurezza::Nessuna, {});
    c.LoginAsync("testuser", "testpass", {});
    for (int i = da; i < da + n; ++i)
      c.AggiungiMessaggioAsync("INBOX", prova::Byte(prova::Messaggio(std::to_string(i), dimensione)),
                               OMailFlags::Nessuno, {});
  }
  // (number, unique id) as the server lists them now.
  std::vector<std::pair<int32_t, std::string>> SulServer() {
    // The list is read before QUIT, and no DELE is sent, so looking at the mailbox leaves it
    // unchanged.
    OPop3Client c;
    c.ConnettiAsync("127.0.0.1", server.Pop3, OImapSicurezza::Nessuna);
    c.LoginAsync("testuser", "testpass");
    auto u = c.UidAsync();
    c.QuitAsync();
    return u;
  }
  // Counts archive rows per Message-ID: the size of the map is the number of distinct messages,
  // and a value of 2 means that one was stored twice.
  static std::map<std::string, int> MessageId(VelPosta& p) {
    std::map<std::string, int> m;
    for (const auto& r : p.Archivio().Tabella().Tutti()) ++m[r.MessageId];
    return m;
  }
  // Counts line ends, so a last line still being written by another process is not counted.
  static size_t Righe(const std::string& file) {
    std::string s = test::LeggiFile(file);
    return size_t(std::count(s.begin(), s.end(), '\n'));
  }

  prova::Dovecot server;
  std::chrono::system_clock::time_point ora = std::chrono::system_clock::now();
  // The lambda reads ora through this at each call, so moving ora later also moves the time of an
  // engine that is already open.
  void Orologio(BancoPosta& b) {
    b.opzioni.Tempo.Adesso = [this] { return ora; };
  }
};

}  // namespace

TEST_F(PopPosta, PrimaSincronizzazioneLasciaTuttoSulServer) {
  // 25 messages pass the notification after the 20th and leave five more for the one at the end.
  Consegna(1, 25);
  BancoPosta b;
  Orologio(b);
  VelPosta& p = b.Apri();
  VelAccount a = Account(true, 0);
  std::vector<std::string> stati;
  int cambiata = 0;
  auto s1 = p.Stato.Iscrivi([&](const std::string& s) { stati.push_back(s); });
  auto s2 = p.PostaCambiata.Iscrivi([&] { ++cambiata; });
  p.Sincronizzazione().SincronizzaAsync(a, {}, std::nullopt);  // no secret saved: nothing is tried
  EXPECT_TRUE(p.Archivio().Tabella().Tutti().empty());
  p.GestioneAccount().Salva(a, std::string("testpass"));
  // Drops what the attempt without a secret and the saving of the account reported, so the checks
  // below see the second run alone.
  stati.clear();
  cambiata = 0;
  p.Sincronizzazione().SincronizzaAsync(a, {}, std::nullopt);

  auto tutti = p.Archivio().Tabella().Tutti();
  ASSERT_EQ(tutti.size(), 25u) << testing::PrintToString(stati);
  for (const auto& r : tutti) {
    EXPECT_EQ(r.Cartella, "testuser@prova.test/INBOX");
    // POP3 has no IMAP UID, so the rows carry 0; a message is recognised by its unique id, kept in
    // the file checked next.
    EXPECT_EQ(r.Uid, 0u);
  }
  EXPECT_EQ(Righe(p.Pop().FileUidPop(a)), 25u);
  EXPECT_EQ(cambiata, 3);  // after the 20th, the missing-secret problem cleared, and at the end
  // Guards front(), back() and size() - 2 below: with fewer than two entries that unsigned
  // subtraction would wrap around.
  ASSERT_GE(stati.size(), 3u);
  EXPECT_EQ(stati.front(), "testuser@prova.test: connessione...");
  EXPECT_EQ(stati[stati.size() - 2], "testuser@prova.test: INBOX 25/25");
  EXPECT_EQ(stati.back(), "testuser@prova.test: 25 messaggi nuovi");
  for (const auto& [nome, uso] : CartelleLocali()) {
    auto dir = p.Archivio().PercorsoAssoluto("testuser@prova.test/" + nome);
    EXPECT_EQ(OImapSync::InfoCartella(dir).Uso, uso) << nome;
  }
  EXPECT_EQ(SulServer().size(), 25u);

  // Days later, with no limit of days: nothing new, nothing deleted.
  ora += std::chrono::hours(24 * 100);
  p.Sincronizzazione().SincronizzaAsync(a, {}, std::nullopt);
  EXPECT_EQ(stati.back(), "testuser@prova.test: nessun messaggio nuovo");
  EXPECT_EQ(p.Archivio().Tabella().Tutti().size(), 25u);
  EXPECT_EQ(SulServer().size(), 25u);
  EXPECT_FALSE(p.StatoAccount().Problema("pop1"));
}

TEST_F(PopPosta, EliminaDalServerDopoIGiorni) {
  BancoPosta b;
  Orologio(b);
  VelPosta& p = b.Apri();
  // Seven days is the limit the ages below are measured against: the sessions run on day 0, day 2
  // and day 8.
  VelAccount a = Account(true, 7);
  Consegna(1, 1);
  p.Pop().SincronizzaPopAsync(a, "testpass", {});
  ora += std::chrono::hours(24 * 2);
  Consegna(2, 1);
  p.Pop().SincronizzaPopAsync(a, "testpass", {});
  // The ids are noted while both messages are present: uid[0] is message 1 and uid[1] message 2,
  // in order of delivery.
  auto uid = SulServer();
  ASSERT_EQ(uid.size(), 2u);

  // Message 1 is 8 days old, message 2 six; message 3 comes in this session.
  ora += std::chrono::hours(24 * 6);
  Consegna(3, 1);
  p.Pop().SincronizzaPopAsync(a, "testpass", {});
  auto resta = SulServer();
  ASSERT_EQ(resta.size(), 2u);
  // On day 8 message 1 is past the limit (8 > 7) and message 2 is not (6 < 7), so message 2 now
  // comes first in the list.
  EXPECT_EQ(resta[0].second, uid[1].second);
  // Its DELE was sent in this session: it stays known until the server no longer lists it.
  EXPECT_EQ(p.Pop().LeggiUidPop(a).size(), 3u);
  p.Pop().SincronizzaPopAsync(a, "testpass", {});
  auto noti = p.Pop().LeggiUidPop(a);
  // The server no longer lists message 1, so its id is dropped: three known ids become two.
  EXPECT_EQ(noti.size(), 2u);
  EXPECT_FALSE(noti.count(uid[0].second));
  // Deleting on the server does not touch the archive. Three distinct ids here and three rows
  // below also show that no message was downloaded twice.
  EXPECT_EQ(MessageId(p).size(), 3u);
  EXPECT_EQ(p.Archivio().Tabella().Tutti().size(), 3u);
}

TEST_F(PopPosta, NonLasciareEliminaAncheICancellatiPersi) {
  Consegna(1, 3);
  auto uid = SulServer();
  ASSERT_EQ(uid.size(), 3u);
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = Account(false, 0);
  // An earlier session stored the first two, sent their DELE and broke before QUIT.
  p.Pop().ScriviUidPop(a, {{uid[0].second, {638000000000000000, ODataOraTipo::Utc}},
                           {uid[1].second, {638000000000000000, ODataOraTipo::Utc}}});
  p.Pop().SincronizzaPopAsync(a, "testpass", {});
  // All three are gone: the two already known are deleted without a new download, the third after
  // it has been stored.
  EXPECT_TRUE(SulServer().empty());
  auto m = MessageId(p);
  // The archive holds message 3 alone, because ids 1 and 2 were written as known by hand and their
  // messages never stored here. Had the engine ignored that list, they would appear too.
  EXPECT_EQ(m, (std::map<std::string, int>{{"3@prova.test", 1}}));
  EXPECT_EQ(p.Pop().LeggiUidPop(a).size(), 3u);
  p.Pop().SincronizzaPopAsync(a, "testpass", {});
  // This session finds an empty mailbox, so the three remembered ids can go, while the stored
  // message stays.
  EXPECT_TRUE(p.Pop().LeggiUidPop(a).empty());
  EXPECT_EQ(p.Archivio().Tabella().Tutti().size(), 1u);
}

TEST_F(PopPosta, UccisoDuranteLoScaricamentoNienteSiPerde) {
  constexpr int n = 300;
  // 300 messages of 40,000 bytes make about 12 MB, enough work for the parent to catch the session
  // half done.
  Consegna(1, n, 40'000);
  test::CartellaTemporanea cartella;
  const auto dir = cartella.Percorso();
  const std::string fileAccount = (dir / "accounts.json").string(), archivio = (dir / "archivio").string();
  // Built by hand because the parent has no engine open yet to ask for FileUidPop.
  const std::string uid = archivio + "/.omail/pop3-pop1.uid";
  VelAccount a = Account(true, 0);
  // The child writes no log (none is started in it) and keeps its keys in the throwaway profile.
  ::setenv("VELMARIS_PROFILO", (dir / "profilo").c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  pid_t figlio = ::fork();
  ASSERT_GE(figlio, 0);
  // The child runs one session and leaves through _exit, which skips destructors and exit
  // handlers; otherwise it would tear down its copy of the fixture and carry on with the rest of
  // the test.
  if (figlio == 0) {
    auto segreti = std::make_shared<VelSegretiDpapi>(dir / "segreti");
    VelPosta p(fileAccount, archivio, segreti);
    p.Pop().SincronizzaPopAsync(a, "testpass", {});
    ::_exit(0);
  }
  // Thirty complete lines show that the session is well under way. The file may not exist at
  // first, and the error_code form of exists returns false instead of throwing.
  bool inCorso = prova::Finche([&] {
    std::error_code ec;
    return std::filesystem::exists(uid, ec) && Righe(uid) >= 30;
  });
  ::kill(figlio, SIGKILL);
  int stato = 0;
  ::waitpid(figlio, &stato, 0);
  // Checked only after the kill and waitpid, so that a failure here leaves no child running and no
  // zombie.
  ASSERT_TRUE(inCorso);
  // WIFSIGNALED is false if the child reached _exit by itself, in which case nothing was
  // interrupted and the rest would prove nothing.
  ASSERT_TRUE(WIFSIGNALED(stato)) << "the session ended before it was killed";

  BancoPosta b;
  auto segreti = std::make_shared<VelSegretiDpapi>(dir / "segreti");
  // Opens the same account file, archive and secrets folder that the child used, as a restart
  // after a crash would.
  VelPosta p(fileAccount, archivio, segreti);
  size_t prima = p.Pop().LeggiUidPop(a).size();
  EXPECT_LT(prima, size_t(n));
  p.Pop().SincronizzaPopAsync(a, "testpass", {});
  auto m = MessageId(p);
  EXPECT_EQ(m.size(), size_t(n));
  int doppi = 0;
  // Adds the surplus copies: a message stored once adds 0, one stored twice adds 1.
  for (const auto& [id, volte] : m) doppi += volte - 1;
  // One repeat is allowed: the kill can fall after a message reached the archive and before its id
  // reached the file, and that message is downloaded again. A lost message would instead show as
  // fewer than n distinct ids above.
  EXPECT_LE(doppi, 1);
  EXPECT_EQ(p.Pop().LeggiUidPop(a).size(), size_t(n));
  // The line count must match the number of ids too, so the kill left no repeated or half-written
  // line behind.
  EXPECT_EQ(Righe(uid), size_t(n));
}

TEST_F(PopPosta, VerificaESincronizzazioneRifiutate) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = Account(true, 0);
  // An empty result means that the account works; otherwise the text is the message for the user.
  EXPECT_EQ(p.GestioneAccount().VerificaAsync(a, "testpass", {}), std::nullopt);
  EXPECT_EQ(p.GestioneAccount().VerificaAsync(a, "sbagliata", {}), "Utente o password non corretti.");
  VelAccount chiuso = a;
  // PortaImap holds the port of a POP3 account as well; nothing is expected to listen on port 1,
  // so the connection fails before any login.
  chiuso.PortaImap = 1;
  EXPECT_EQ(p.GestioneAccount().VerificaAsync(chiuso, "testpass", {}), "Server 127.0.0.1 non raggiungibile.");

  // Unlike the check above, a refused login in a session gives no text back to the caller: it is
  // kept as the account's problem, under its id.
  p.Pop().SincronizzaPopAsync(a, "sbagliata", {});
  auto problema = p.StatoAccount().Problema("pop1");
  ASSERT_TRUE(problema);
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(problema->rfind("Il server ha risposto: accesso rifiutato", 0), 0u) << *problema;
  auto righe = b.Righe();
  // The port changes from run to run, so the log line is matched by the pieces before and after
  // it.
  EXPECT_TRUE(std::any_of(righe.begin(), righe.end(), [](const std::string& r) {
    return r.find("verifica POP3 di testuser@prova.test (127.0.0.1:") != std::string::npos &&
           r.find(") non riuscita: Utente o password non corretti.") != std::string::npos;
  }));
}
