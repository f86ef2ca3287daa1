/*
 * Checks that one archive folder has one running instance, and that a second start wakes the
 * first. Prendi takes an flock on a file in the folder and listens on a socket; when the lock is
 * held elsewhere it sends a message to that socket and returns null. Lock and socket are separate:
 * the lock can be held with no wake-up socket, and leftovers of a killed process must not stop the
 * next one. The rest covers who may reach the sockets, which folders may hold them, and files on
 * their paths that must be left alone.
 */
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "VelPercorsiProva.h"
#include "platform/OCanaleLocale.h"
#include "platform/OIstanzaUnica.h"
#include "platform/tests/Ambiente.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// Helper program run as a second process. With "tieni" it takes the folder, prints "pronto" and
// stays until its input closes; with "prendi" it exits with 2 if the folder is held.
const std::string kAiuto = VELMARIS_PLATFORM_AIUTO;

// Messages received by a lock object, waited for with a time-out.
struct Ricevuti {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> v;
  void Aggiungi(const std::string& s) {
    std::lock_guard lk(m);
    v.push_back(s);
    cv.notify_all();
  }
  bool Attendi(size_t n) {
    std::unique_lock lk(m);
    // The predicate looks at the count, so messages that came before the call are not missed. The
    // result is false after ten seconds.
    return cv.wait_for(lk, std::chrono::seconds(10), [&] { return v.size() >= n; });
  }
};

// A raw connect() that goes through nothing of ours: 0 connected, else errno.
int ConnettiGrezzo(const fs::path& p, const std::string& manda = {}) {
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
  // errno is saved at once, before close could change it.
  int r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
  // The result of the write is ignored on purpose: the caller learns only whether the connection
  // was made.
  if (r == 0 && !manda.empty()) [[maybe_unused]]
    auto w = ::write(s, manda.data(), manda.size());
  ::close(s);
  return r;
}

class IstanzaTest : public test::Ambiente {
 protected:
  fs::path Archivio() const { return t_ / "posta"; }
};

TEST(NomeCanale, DerivaDalPercorsoSenzaBarreFinaliESenzaMaiuscole) {
  // Case, trailing separators and their mix do not count, so the three spellings share one name.
  // They are Windows paths, yet they give the same fixed name on this platform.
  const std::vector<std::pair<std::string, std::string>> casi = {
      {"C:\\Utenti\\prova\\posta", "Velmaris-E1E1827EF5F3A596"},
      {"C:\\Utenti\\prova\\posta\\", "Velmaris-E1E1827EF5F3A596"},
      {"c:\\UTENTI\\Prova\\POSTA/\\", "Velmaris-E1E1827EF5F3A596"},
  };
  for (auto& [p, atteso] : casi) EXPECT_EQ(OIstanzaUnica::NomeCanaleDaPercorso("Velmaris", p), atteso) << p;
  // Case is folded for accented letters too, not just for ASCII.
  EXPECT_EQ(OIstanzaUnica::NomeCanaleDaPercorso("V", "/home/Àlba/Posta"),
            OIstanzaUnica::NomeCanaleDaPercorso("V", "/home/àlba/posta"));
  EXPECT_EQ(OIstanzaUnica::NomeCanale("V", "/srv/posta/"), OIstanzaUnica::NomeCanale("V", "/srv/posta"));
  // NomeCanale also resolves "..", so two ways of writing the same folder cannot end up with two
  // names.
  EXPECT_EQ(OIstanzaUnica::NomeCanale("V", "/srv/x/../posta"), OIstanzaUnica::NomeCanale("V", "/srv/posta"));
  EXPECT_NE(OIstanzaUnica::NomeCanale("V", "/srv/posta"), OIstanzaUnica::NomeCanale("V", "/srv/posta2"));
  // The suffix keeps the data channel and the wake-up socket of the same folder on different
  // paths.
  EXPECT_EQ(OCanaleLocale::NomeCanale("Velmaris", "/srv/posta"),
            OIstanzaUnica::NomeCanale("Velmaris", "/srv/posta") + "-dr");
}

TEST_F(IstanzaTest, DueProcessiSullaStessaCartella) {
  test::Processo primo({kAiuto, "tieni", Archivio().string()});
  // Waiting for "pronto" makes sure the lock is held before the second process starts.
  ASSERT_EQ(primo.Riga(), "pronto");
  fs::path blocco = Archivio() / ".velmaris.lock";
  EXPECT_EQ(test::LeggiFile(blocco), std::to_string(primo.Pid()));

  test::Processo secondo({kAiuto, "prendi", Archivio().string()});
  EXPECT_EQ(secondo.Attendi(), 2);
  EXPECT_EQ(primo.Riga(), "mostra");
  // This process is refused like any other, and the attempt wakes the holder once more.
  EXPECT_EQ(VelIstanza::Prendi(Archivio()), nullptr);
  EXPECT_EQ(primo.Riga(), "mostra");

  // kill -9: no clean-up at all, the lock file and the socket stay behind.
  primo.Uccidi();
  // Once the process is gone the kernel has dropped its lock, so the file left behind does not
  // block terzo, which writes its own pid over the old one.
  primo.Attendi();
  EXPECT_TRUE(fs::exists(blocco));
  test::Processo terzo({kAiuto, "tieni", Archivio().string()});
  ASSERT_EQ(terzo.Riga(), "pronto");
  EXPECT_EQ(test::LeggiFile(blocco), std::to_string(terzo.Pid()));
  EXPECT_EQ(VelIstanza::Prendi(Archivio()), nullptr);
  EXPECT_EQ(terzo.Riga(), "mostra") << "the stale socket was replaced by a live one";

  // A clean end leaves the lock file in place and free.
  terzo.ChiudiIngresso();
  EXPECT_EQ(terzo.Attendi(), 0);
  EXPECT_TRUE(fs::exists(blocco));
  auto mio = VelIstanza::Prendi(Archivio());
  ASSERT_NE(mio, nullptr);
  EXPECT_EQ(test::LeggiFile(blocco), std::to_string(::getpid()));
}

TEST_F(IstanzaTest, DueArchiviFiancoAFianco) {
  auto a = VelIstanza::Prendi(t_ / "a");
  auto b = VelIstanza::Prendi(t_ / "b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->Unica().Canale(), b->Unica().Canale());
}

TEST_F(IstanzaTest, MessaggiVuotiELunghi) {
  Ricevuti r;
  auto u = OIstanzaUnica::Prendi("Velmaris", Archivio(), "mostra", [&](const std::string& s) { r.Aggiungi(s); });
  ASSERT_NE(u, nullptr);
  EXPECT_TRUE(OIstanzaUnica::Avvisa(u->Canale(), ""));
  std::string lungo(200'000, 'a');
  // A repeating pattern in place of a single letter makes a lost or shifted block show up in the
  // prefix check below.
  for (size_t i = 0; i < lungo.size(); ++i) lungo[i] = char('a' + i % 26);
  EXPECT_TRUE(OIstanzaUnica::Avvisa(u->Canale(), lungo));
  EXPECT_TRUE(OIstanzaUnica::Avvisa(u->Canale(), "mostra"));
  ASSERT_TRUE(r.Attendi(3));
  EXPECT_EQ(r.v[0], "");
  // An over-long message is cut, not refused: at least the limit arrives, with less than 4096
  // bytes beyond it, and the next message still comes through whole.
  EXPECT_GE(r.v[1].size(), OIstanzaUnica::kMassimoMessaggio);
  EXPECT_LT(r.v[1].size(), OIstanzaUnica::kMassimoMessaggio + 4096);
  EXPECT_EQ(r.v[1], lungo.substr(0, r.v[1].size()));
  EXPECT_EQ(r.v[2], "mostra");

  fs::path sock = OIstanzaUnica::PercorsoCanale(u->Canale());
  EXPECT_TRUE(fs::is_socket(sock));
  struct stat st {};
  ::stat(sock.c_str(), &st);
  // Only the owner may connect.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  u->Dispose();
  // A second Dispose must do nothing.
  u->Dispose();
  EXPECT_FALSE(fs::exists(sock));
  // The lock file stays on purpose. If it were deleted, one process could hold the old file while
  // another locked a new one of the same name.
  EXPECT_TRUE(fs::exists(Archivio() / ".velmaris.lock"));
  EXPECT_FALSE(OIstanzaUnica::Avvisa(OIstanzaUnica::NomeCanale("Velmaris", Archivio()), "x"));
  EXPECT_NE(OIstanzaUnica::Prendi("Velmaris", Archivio(), "mostra"), nullptr);
}

TEST_F(IstanzaTest, UnDetentoreCheNonRispondeDopoTreTentativi) {
  // The lock is held (by another open file description) and nobody listens.
  fs::create_directories(Archivio());
  // flock conflicts between two separate opens of a file even within one process, so the test
  // itself can play the silent instance. Closing the descriptor frees the lock, and the last
  // Prendi then succeeds.
  int fd = ::open((Archivio() / ".velmaris.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  AvviaLog();
  EXPECT_EQ(OIstanzaUnica::Prendi("Velmaris", Archivio(), "mostra"), nullptr);
  EXPECT_NE(TestoLog().find("è bloccato da un'altra istanza che non risponde"), std::string::npos);
  ::close(fd);
  EXPECT_NE(OIstanzaUnica::Prendi("Velmaris", Archivio(), "mostra"), nullptr);
}

TEST_F(IstanzaTest, UnAltroUtenteNonRaggiungeIlRisveglioNeIlCanale) {
  if (!test::Root()) GTEST_SKIP() << "needs root to run a client as nobody";
  Ricevuti r;
  auto u = OIstanzaUnica::Prendi("Velmaris", Archivio(), "mostra", [&](const std::string& s) { r.Aggiungi(s); });
  ASSERT_NE(u, nullptr);
  OCanaleLocaleServer server(
      OCanaleLocale::NomeCanale("Velmaris", Archivio()),
      [&](OLettoreRigheFd& l, OScrittoreRighe&) { r.Aggiungi("canale:" + l.LeggiRiga().value_or("")); });
  for (fs::path p : {OIstanzaUnica::PercorsoCanale(u->Canale()),
                     OIstanzaUnica::PercorsoCanale(OCanaleLocale::NomeCanale("Velmaris", Archivio()))}) {
    // Only EACCES counts as a refusal here; another error, such as nobody listening, fails the
    // check.
    EXPECT_EQ(test::ComeNobody([&] { return ConnettiGrezzo(p, "mostra\n") == EACCES ? 0 : 1; }), 0) << p;
    EXPECT_EQ(test::ComeNobody([&] { return OIstanzaUnica::Avvisa(p.filename().string(), "mostra") ? 1 : 0; }), 0);
  }
  EXPECT_TRUE(OIstanzaUnica::Avvisa(u->Canale(), "mio"));
  ASSERT_TRUE(r.Attendi(1));
  // An exact comparison: a message from the other user on either socket would show up next to
  // "mio".
  EXPECT_EQ(r.v, std::vector<std::string>{"mio"});
}

TEST_F(IstanzaTest, IlServerScartaUnPeerDiUnAltroUtenteAncheConIlPercorsoAperto) {
  if (!test::Root()) GTEST_SKIP() << "needs root to run a client as nobody";
  // A folder others may enter and a socket others may open: only the uid check is left.
  ::chmod(t_.Percorso().c_str(), 0755);
  fs::create_directories(t_ / "aperta");
  ::chmod((t_ / "aperta").c_str(), 0755);
  fs::path p = t_ / "aperta" / "s";
  piattaforma::SocketInAscolto s(p, 8);
  ::chmod(p.c_str(), 0666);
  // The connection succeeds without Accetta, because the kernel queues it along with its bytes. It
  // therefore stands ahead of root's in the queue.
  EXPECT_EQ(test::ComeNobody([&] { return ConnettiGrezzo(p, "nobody"); }), 0) << "the kernel let it connect";
  EXPECT_EQ(test::ComeNobody([&] { return piattaforma::Connetti(p, std::chrono::milliseconds(200)) ? 1 : 0; }), 0)
      << "our client refuses a socket owned by someone else";
  ASSERT_EQ(ConnettiGrezzo(p, "root"), 0);
  OSvegliaFd sv;
  // Accetta must pass over the queued connection of the other user and return the next one, whose
  // text is "root".
  auto c = s.Accetta(sv);
  ASSERT_TRUE(c);
  // Zero-filled and read one byte short, so the text always has its terminator.
  char b[16] = {};
  ASSERT_GT(::read(c->get(), b, sizeof b - 1), 0);
  EXPECT_STREQ(b, "root");
}

TEST_F(IstanzaTest, CartellaDeiSocketNonNostraVieneRifiutata) {
  // Both the folder lookup and a server built on it must refuse, so no socket is created in such a
  // folder.
  auto rifiutata = [&](const fs::path& run) {
    Imposta("XDG_RUNTIME_DIR", run.string());
    EXPECT_THROW(piattaforma::CartellaSocket(), OPiattaformaException) << run;
    EXPECT_THROW(OCanaleLocaleServer("Velmaris-X-dr", [](OLettoreRigheFd&, OScrittoreRighe&) {}),
                 OPiattaformaException);
  };
  fs::create_directories(t_ / "larga");
  ::chmod((t_ / "larga").c_str(), 0755);
  rifiutata(t_ / "larga");
  // A link that leads to a folder is refused in place of the folder.
  fs::create_directory_symlink(t_ / "run", t_ / "collegamento");
  rifiutata(t_ / "collegamento");
  if (test::Root()) {
    fs::create_directories(t_ / "altrui");
    ::chmod((t_ / "altrui").c_str(), 0700);
    // The mode is already 0700, so the owner is the only thing left to object to.
    ASSERT_EQ(::chown((t_ / "altrui").c_str(), 65534, 65534), 0);
    rifiutata(t_ / "altrui");
  }

  // Without XDG_RUNTIME_DIR: a folder of ours in the temporary folder, never a loose one reused.
  ::unsetenv("XDG_RUNTIME_DIR");
  fs::create_directories(t_ / "tmp");
  Imposta("TMPDIR", (t_ / "tmp").string());
  // The uid in the name keeps users who share a temporary folder apart.
  fs::path mia = t_ / "tmp" / ("velmaris-" + std::to_string(::geteuid()));
  EXPECT_EQ(piattaforma::CartellaSocket(), mia);
  struct stat st {};
  ::lstat(mia.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(mia.c_str(), 0777);
  // A folder found open to others is refused, not tightened: someone may already have put files in
  // it.
  EXPECT_THROW(piattaforma::CartellaSocket(), OPiattaformaException);
  ::lstat(mia.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0777u) << "left as found";

  // The lock is still taken; only the wake-up is missing, and the log says why.
  AvviaLog();
  auto u = OIstanzaUnica::Prendi("Velmaris", Archivio(), "mostra");
  ASSERT_NE(u, nullptr);
  EXPECT_FALSE(OIstanzaUnica::Avvisa(u->Canale(), "mostra"));
  u->Dispose();
  EXPECT_NE(TestoLog().find("cartella dei canali non sicura: " + mia.string()), std::string::npos);
}

TEST_F(IstanzaTest, UnPercorsoDelCanaleCheNonENostroRestaIntatto) {
  std::string nome = OCanaleLocale::NomeCanale("Velmaris", Archivio());
  fs::path p = OIstanzaUnica::PercorsoCanale(nome);
  std::ofstream(p) << "non un socket";
  auto gestore = [](OLettoreRigheFd&, OScrittoreRighe&) {};
  EXPECT_THROW(OCanaleLocaleServer(nome, gestore), OPiattaformaException);
  EXPECT_EQ(test::LeggiFile(p), "non un socket");
  // Frees the path so that the live server at the end can use it.
  fs::remove(p);

  // The same for the wake-up socket: the lock is taken, the file stays, the log says why.
  fs::path risveglio = OIstanzaUnica::PercorsoCanale(OIstanzaUnica::NomeCanale("Velmaris", Archivio()));
  std::ofstream(risveglio) << "altrui";
  AvviaLog();
  auto u = OIstanzaUnica::Prendi("Velmaris", Archivio(), "mostra");
  ASSERT_NE(u, nullptr);
  EXPECT_FALSE(OIstanzaUnica::Avvisa(u->Canale(), "mostra"));
  // Dispose must not delete a file on the socket's path that this object did not create.
  u->Dispose();
  EXPECT_EQ(test::LeggiFile(risveglio), "altrui");
  EXPECT_NE(TestoLog().find("canale occupato da un file non nostro: " + risveglio.string()), std::string::npos);

  // A live server keeps its socket against a second one.
  OCanaleLocaleServer primo(nome, [](OLettoreRigheFd&, OScrittoreRighe& w) { w.ScriviRiga("primo"); });
  // A leftover socket is replaced, but one that still answers is not. The refused attempt must
  // also leave the first server reachable, as the connection below shows.
  EXPECT_THROW(OCanaleLocaleServer(nome, gestore), OPiattaformaException);
  auto c = OCanaleLocale::Connetti(nome, 2000);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Lettore().LeggiRiga(), "primo");
}

}  // namespace
