// A sending process killed with SIGKILL at each step of an outbox send, and at random moments:
// a new engine on the same archive finishes the work, and no message reaches the server twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "core/OAtomicFile.h"
#include "engine/tests/peer/Spedizione.h"
#include "tests/peers/Attese.h"

using namespace vel;
using vel::prova::Spedizione;
namespace fs = std::filesystem;

namespace {

// The child: an engine on the parent's profile runs the outbox once. With VEL_FIGLIO_FERMA it
// stops for good right after that journal state reached the disk, waiting for its SIGKILL; with
// VEL_FIGLIO_PASSO at that step of an item's removal, once it has said so in the file "fermo".
TEST(UscitaFiglio, Invia) {
  const char* dir = std::getenv("VEL_FIGLIO_DIR");
  if (!dir) GTEST_SKIP() << "runs only as the child of the crash tests";
  const char* f = std::getenv("VEL_FIGLIO_FERMA");
  const std::string ferma = f ? f : "";
  const char* passo = std::getenv("VEL_FIGLIO_PASSO");
  const int fermaAlPasso = passo && *passo ? std::atoi(passo) : -1;
  const fs::path d = dir;
  ::setenv("VELMARIS_PROFILO", (d / "profilo").c_str(), 1);
  auto segreti = std::make_shared<VelSegretiDpapi>(d / "segreti");
  VelPosta::Opzioni opzioni;
  opzioni.Uscita.StatoScritto = [&](const std::string&, std::string_view stato) {
    if (stato == ferma)
      for (;;) ::pause();
  };
  opzioni.Uscita.PassoTogli = [&](const std::string&, int n) {
    if (n != fermaAlPasso) return;
    test::ScriviFile(d / "fermo", std::to_string(n));
    for (;;) ::pause();
  };
  VelPosta p((d / "accounts.json").string(), (d / "archivio").string(), segreti, std::move(opzioni));
  p.Uscita().InviaInUscitaAsync({}, false);
  for (;;) ::pause();  // the parent kills it either way
}

class Crash : public Spedizione {
 protected:
  std::string Metti(const std::string& destinatario, const std::string& id) {
    VelBozza d = Bozza(destinatario, "crash " + id);
    auto c = b.posta->Scrittura().Componi(d, false);
    VelInUscita v;
    v.AccountId = account.Id;
    v.Mittente = c.Mittente;
    v.Destinatari = c.Destinatari;
    v.Oggetto = "crash " + id;
    v.Bozza = VelUscita::CopiaPerUscita(d);
    return b.posta->Uscita().MettiInUscita(v, c.Byte);
  }
  // Starts the child on this profile (the engine here closed first).
  pid_t Figlio(const std::string& ferma, int passo = -1) {
    b.posta.reset();
    // Everything the child needs is made before fork: after it, only exec.
    std::vector<std::string> ambiente{"VEL_FIGLIO_DIR=" + b.dir.string(), "VEL_FIGLIO_FERMA=" + ferma,
                                      "VEL_FIGLIO_PASSO=" + (passo >= 0 ? std::to_string(passo) : std::string())};
    for (char** e = environ; *e; ++e) ambiente.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : ambiente) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string programma = fs::read_symlink("/proc/self/exe").string(), nome = "test_engine_peer",
                filtro = "--gtest_filter=UscitaFiglio.Invia";
    char* argv[] = {nome.data(), filtro.data(), nullptr};
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execve(programma.c_str(), argv, envp.data());
      ::_exit(127);
    }
    return pid;
  }
  // The server may still finish the killed child's last command (an APPEND to Sent) after the child is
  // gone; the next run would look for that copy too early. So this waits until the server holds no
  // session of the account any more.
  void Uccidi(pid_t pid) {
    ::kill(pid, SIGKILL);
    int stato = 0;
    ::waitpid(pid, &stato, 0);
    const std::string chi = "doveadm -c '" + imap.Cartella() + "/dovecot/dovecot.conf' who testuser 2>/dev/null";
    EXPECT_TRUE(prova::Finche([&] { return UscitaComando(chi).find("testuser") == std::string::npos; }))
        << "the server kept the killed child's session";
  }
  static std::string UscitaComando(const std::string& comando) {
    std::string r;
    if (FILE* f = ::popen(comando.c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) r.append(buf, n);
      ::pclose(f);
    }
    return r;
  }
  std::string Stato(const std::string& nome) {
    return test::LeggiFile(b.dir / "archivio" / ".omail" / "uscita" / (nome + ".stato"));
  }
  // Waits (at most 30 s) until the item's state file reads `atteso`.
  bool Attendi(const std::string& nome, const std::string& atteso) {
    return prova::Finche([&] { return Stato(nome) == atteso; });
  }
  // Waits (at most 30 s) until the child says it stopped.
  bool AttendiFermo() {
    return prova::Finche([&] { return fs::exists(b.dir / "fermo"); });
  }
  // A new engine on the archive runs the whole outbox.
  int32_t Riprendi() {
    VelPosta& p = b.Apri();
    return p.Uscita().InviaInUscitaAsync({}, false);
  }
  std::vector<std::string> Uscita() {
    std::vector<std::string> r;
    for (auto& e : fs::directory_iterator(b.dir / "archivio" / ".omail" / "uscita"))
      r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }
};

}  // namespace

TEST_F(Crash, UccisoInOgniStato) {
  struct {
    std::string ferma, destinatario;
    int spool, inviate;
    bool resta;
  } casi[] = {
      {"pronto", "a@prova.test", 1, 1, false},     // nothing left: sent by the next run
      {"accettato", "b@prova.test", 1, 1, false},  // left once: the next run only files the copies
  };
  int spool = 0, inviate = 0;
  for (const auto& c : casi) {
    const std::string nome = Metti(c.destinatario, c.ferma);
    pid_t pid = Figlio(c.ferma);
    ASSERT_TRUE(Attendi(nome, c.ferma)) << c.ferma;
    Uccidi(pid);
    spool += c.spool;
    inviate += c.inviate;
    EXPECT_EQ(Riprendi(), 1) << c.ferma;
    EXPECT_EQ(int(smtp.Spool().size()), spool) << c.ferma;
    EXPECT_EQ(int(SulServer("Sent").size()), inviate) << c.ferma;
    EXPECT_EQ(int(Locali("\\Sent").size()), inviate) << c.ferma;
    EXPECT_TRUE(Uscita().empty()) << c.ferma;
  }
  for (const auto& [id, n] : prova::PerMessageId(smtp.Spool())) EXPECT_EQ(n, 1) << id;
  for (const auto& [id, n] : prova::PerMessageId(SulServer("Sent"))) EXPECT_EQ(n, 1) << id;
}

TEST_F(Crash, UccisoMentreIlServerTrattieneIl250) {
  const std::string nome = Metti("lento@slow.test", "dati");
  pid_t pid = Figlio("");
  ASSERT_TRUE(Attendi(nome, "dati"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Uccidi(pid);
  EXPECT_EQ(Riprendi(), 0);  // may have left: never sent again on its own
  EXPECT_EQ(Riprendi(), 0);
  EXPECT_EQ(Uscita(), (std::vector<std::string>{nome + ".eml", nome + ".json", nome + ".stato"}));
  // Past the server's hold: it kept the message at most once (aiosmtpd drops it with the client).
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_LE(smtp.Spool().size(), 1u);
  auto righe = b.Righe();
  EXPECT_EQ(
      std::count_if(righe.begin(), righe.end(),
                    [](const std::string& r) { return r.find("potrebbe essere già partito") != std::string::npos; }),
      1);
  // The user decides: withdrawn, it comes back as a draft and nothing is sent.
  VelPosta& p = b.Apri();
  auto bozza = p.Uscita().Ritira(nome);
  ASSERT_TRUE(bozza);
  EXPECT_EQ(bozza->Oggetto, "crash dati");
  EXPECT_TRUE(Uscita().empty());
}

// Killed at random moments, round after round: nothing is lost or sent twice, and after each
// next start the outbox holds only the items caught in "dati" (no temporary file of a write cut short).
TEST_F(Crash, UccisoACasoMaiDueVolte) {
  constexpr int kGiri = 20;
  std::mt19937 caso(std::random_device{}());
  std::vector<std::string> nomi;
  int sporchi = 0;
  for (int giro = 0; giro < kGiri; ++giro) {
    for (int i = 0; i < 2; ++i)
      nomi.push_back(Metti("c" + std::to_string(i) + "@prova.test", std::to_string(giro) + "-" + std::to_string(i)));
    pid_t pid = Figlio("");
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(caso)));
    Uccidi(pid);
    Riprendi();
    bool sporco = false;
    for (const auto& f : Uscita()) {
      const std::string nome = f.substr(0, f.find('.'));
      if (OAtomicFile::ETemporaneo(f) || Stato(nome).substr(0, 4) != "dati") {
        sporco = true;
        ADD_FAILURE() << "giro " << giro << ": resta " << f;
      }
    }
    sporchi += sporco;
  }
  Riprendi();
  const auto spool = prova::PerMessageId(smtp.Spool());
  const auto inviate = prova::PerMessageId(SulServer("Sent"));
  int doppie = 0;
  for (const auto* m : {&spool, &inviate})
    for (const auto& [id, n] : *m)
      if (n > 1) {
        doppie += n - 1;
        ADD_FAILURE() << id << " " << n << " volte " << (m == &spool ? "al server di invio" : "in Sent sul server");
      }
  // What stays is only an item caught in "dati" (it may have reached the server); every other one
  // left exactly once and has its two copies.
  std::set<std::string> restano;
  for (const auto& f : Uscita())
    if (f.ends_with(".eml"))
      restano.insert(OMailMessage::AnalizzaIntestazioni(test::LeggiFile(b.dir / "archivio" / ".omail" / "uscita" / f))
                         .MessageId.value_or(""));
  size_t partiti = 0;
  for (const auto& [id, n] : spool)
    if (!restano.count(id)) {
      ++partiti;
      EXPECT_EQ(inviate.count(id), 1u) << id;
    }
  const int perse = int(nomi.size()) - int(partiti + restano.size());
  std::printf("uccisioni a caso: %d giri, %d perse, %d doppie, %d con file rimasti\n", kGiri, perse, doppie, sporchi);
  EXPECT_EQ(perse, 0);
  EXPECT_EQ(doppie, 0);
  EXPECT_EQ(sporchi, 0);
  EXPECT_EQ(Locali("\\Sent").size(), partiti);
}

// Killed at each step of removing a sent item, round after round: every message reaches the
// server once, has one Sent copy, and no item or file is left in the outbox.
TEST_F(Crash, UccisoInOgniPassoDellaRimozione) {
  constexpr int kPassi = 5, kGiri = 4;
  int giri = 0, rimaste = 0;
  for (int giro = 0; giro < kGiri; ++giro)
    for (int passo = 0; passo < kPassi; ++passo) {
      const std::string id = std::to_string(giro) + "-" + std::to_string(passo);
      Metti("r" + id + "@prova.test", id);
      fs::remove(b.dir / "fermo");
      pid_t pid = Figlio("", passo);
      const bool fermo = AttendiFermo();
      Uccidi(pid);
      ASSERT_TRUE(fermo) << id;
      Riprendi();
      ++giri;
      if (!Uscita().empty()) ++rimaste;
      EXPECT_TRUE(Uscita().empty()) << id;
    }
  std::map<std::string, int> locali;
  for (const auto& r : Locali("\\Sent")) ++locali[r.MessageId];
  // Counted apart for the delivered messages, the server's Sent copies and the archive's.
  int perse = 0, doppie = 0;
  for (const auto& m : {prova::PerMessageId(smtp.Spool()), prova::PerMessageId(SulServer("Sent")), locali}) {
    perse += giri - int(m.size());
    for (const auto& [id, n] : m) doppie += n - 1;
  }
  std::printf("rimozione interrotta: %d giri, %d perse, %d doppie, %d con voci rimaste\n", giri, perse, doppie,
              rimaste);
  EXPECT_EQ(giri, kPassi * kGiri);
  EXPECT_EQ(perse, 0);
  EXPECT_EQ(doppie, 0);
  EXPECT_EQ(rimaste, 0);
}
