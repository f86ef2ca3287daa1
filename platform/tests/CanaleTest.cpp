/*
 * Runs the line reader, the local channel and the bridge over real pipes and connections. A server
 * hands each connection to a handler with a reader and a writer, and the client talks to it
 * through Lettore and Scrittore. The tests fix what ends a connection: an over-long line, a
 * handler that returns or throws, or a disposed server. Several of them depend on the order of
 * closing, since a reader sees the end only when the last write end is closed.
 */
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/OCanaleLocale.h"
#include "platform/OIstanzaUnica.h"
#include "platform/tests/Ambiente.h"

using namespace vel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Lines read from a pipe that holds `dati`.
std::vector<std::string> Righe(const std::string& dati, size_t massimo = OLettoreRigheFd::kMassimoPredefinito) {
  int p[2];
  EXPECT_EQ(::pipe(p), 0);
  // The writer needs a thread of its own: a pipe holds only a limited amount, so writing the 1 MiB
  // line with nobody reading yet would block for good. Closing p[1] at the end is what lets the
  // reading loop finish.
  std::thread w([&] {
    piattaforma::ScriviTutto(p[1], dati.data(), dati.size());
    ::close(p[1]);
  });
  OLettoreRigheFd r(p[0], massimo);
  std::vector<std::string> v;
  while (auto l = r.LeggiRiga()) v.push_back(*l);
  // The read end stays open until the writer is done, because closing it first would break a write
  // still under way.
  w.join();
  ::close(p[0]);
  return v;
}

TEST(LettoreRighe, FineRigaECodifica) {
  using V = std::vector<std::string>;
  // CR LF is one line ending, but a lone CR is one too, so "a\rb\r\rc" has an empty third line. A
  // last line without an ending still counts, while empty input gives no line at all. Each stray
  // byte becomes U+FFFD, and a leading byte order mark is kept.
  const std::vector<std::pair<std::string, V>> casi = {
      {"a\nb\n", V{"a", "b"}},
      {"a\r\nb\r\n", V{"a", "b"}},
      {"a\rb\r\rc", V{"a", "b", "", "c"}},
      {"\n\n", V{"", ""}},
      {"senza fine", V{"senza fine"}},
      {"", V{}},
      {"rotto \xC3 e \xFF\n", V{"rotto \xEF\xBF\xBD e \xEF\xBF\xBD"}},
      {"\xEF\xBB\xBFx\n", V{"\xEF\xBB\xBFx"}},
  };
  for (auto& [in, atteso] : casi) EXPECT_EQ(Righe(in), atteso) << in;

  // 1,048,576 characters fit under the default limit, and "dopo" coming right after shows that the
  // LF of the pair was not taken for another line.
  std::string mega(1 << 20, 'm');
  auto v = Righe(mega + "\r\n" + "dopo\n");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], mega);
  EXPECT_EQ(v[1], "dopo");
}

class CanaleTest : public test::Ambiente {
 protected:
  std::string Nome() const { return OCanaleLocale::NomeCanale("Velmaris", t_ / "posta"); }
  static void Eco(OLettoreRigheFd& l, OScrittoreRighe& w) {
    while (auto r = l.LeggiRiga()) w.ScriviRiga("eco:" + *r);
  }
};

TEST_F(CanaleTest, RigheOltreIlLimiteChiudonoLaConnessione) {
  AvviaLog();
  // Reading stops for good at the long line: "mai" is short enough, yet it must not be returned.
  auto v = Righe("breve\n" + std::string(5000, 'x') + "\nmai\n", 1000);
  EXPECT_EQ(v, std::vector<std::string>{"breve"});

  OCanaleLocaleServer s(Nome(), Eco, 1000);
  auto c = OCanaleLocale::Connetti(Nome(), 2000);
  ASSERT_NE(c, nullptr);
  c->Scrittore().ScriviRiga("uno");
  EXPECT_EQ(c->Lettore().LeggiRiga(), "eco:uno");
  // No line ending is included, so the limit has to act on the bytes gathered so far and not wait
  // for a complete line.
  std::string lunga(5000, 'y');
  // The server may close while the client is still writing, so a failed write is allowed here.
  // What counts is that no answer comes.
  try {
    c->Scrittore().Scrivi(lunga);
  } catch (const OPiattaformaException&) {
  }
  EXPECT_EQ(c->Lettore().LeggiRiga(), std::nullopt);
  EXPECT_NE(TestoLog().find("canale locale: riga oltre 1000 byte, lettura terminata"), std::string::npos);
}

TEST_F(CanaleTest, DueClientInParallelo) {
  std::mutex m;
  std::condition_variable cv;
  int dentro = 0;
  OCanaleLocaleServer s(Nome(), [&](OLettoreRigheFd& l, OScrittoreRighe& w) {
    auto r = l.LeggiRiga();
    std::unique_lock lk(m);
    ++dentro;
    cv.notify_all();
    // Answers only once both handlers run at the same time.
    bool insieme = cv.wait_for(lk, 10s, [&] { return dentro >= 2; });
    // Released before answering, so that a slow write does not hold up the other handler.
    lk.unlock();
    w.ScriviRiga((insieme ? "insieme:" : "da solo:") + r.value_or(""));
  });
  auto a = OCanaleLocale::Connetti(Nome(), 2000);
  auto b = OCanaleLocale::Connetti(Nome(), 2000);
  ASSERT_TRUE(a && b);
  a->Scrittore().ScriviRiga("a");
  b->Scrittore().ScriviRiga("b \xF0\x9F\x98\x80");
  EXPECT_EQ(a->Lettore().LeggiRiga(), "insieme:a");
  EXPECT_EQ(b->Lettore().LeggiRiga(), "insieme:b \xF0\x9F\x98\x80");
  EXPECT_EQ(a->Lettore().LeggiRiga(), std::nullopt) << "the handler returned: the connection ends";
}

TEST_F(CanaleTest, UnGestoreCheFallisceNonFermaIlServer) {
  std::atomic<int> n{0};
  OCanaleLocaleServer s(Nome(), [&](OLettoreRigheFd& l, OScrittoreRighe& w) {
    // Only the first connection fails. Its client sees the connection end, and the next one is
    // served as usual.
    if (n++ == 0) throw std::runtime_error("guasto");
    Eco(l, w);
  });
  auto a = OCanaleLocale::Connetti(Nome(), 2000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Lettore().LeggiRiga(), std::nullopt);
  auto b = OCanaleLocale::Connetti(Nome(), 2000);
  ASSERT_NE(b, nullptr);
  b->Scrittore().ScriviRiga("ancora");
  EXPECT_EQ(b->Lettore().LeggiRiga(), "eco:ancora");
}

TEST_F(CanaleTest, SenzaServerConnettiScadeENessunoResta) {
  EXPECT_EQ(OCanaleLocale::Connetti(Nome(), 100), nullptr);
  std::atomic<bool> finito{false};
  auto s = std::make_unique<OCanaleLocaleServer>(Nome(), [&](OLettoreRigheFd& l, OScrittoreRighe&) {
    while (l.LeggiRiga()) {
    }
    finito = true;
  });
  auto c = OCanaleLocale::Connetti(Nome(), 2000);
  ASSERT_NE(c, nullptr);
  c->Scrittore().ScriviRiga("x");
  // The server may count the connection a little after Connetti returns, so the test polls for up
  // to 500 times 10 ms, five seconds.
  for (int i = 0; i < 500 && s->ConnessioniAperte() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(s->ConnessioniAperte(), 1u);
  // The handler is blocked reading: disposing the server ends it.
  s->Dispose();
  // Checked right after Dispose: it must have waited for the handler, not merely told it to stop.
  EXPECT_TRUE(finito);
  EXPECT_EQ(c->Lettore().LeggiRiga(), std::nullopt);
  EXPECT_FALSE(fs::exists(OIstanzaUnica::PercorsoCanale(Nome())));
  EXPECT_EQ(OCanaleLocale::Connetti(Nome(), 100), nullptr);
}

TEST_F(CanaleTest, DisposeDalGestoreLoAttendeNelDistruttore) {
  std::promise<void> disposto;
  std::atomic<bool> finito{false};
  // Set after the server is built. The handler uses it only after reading a line, and that line is
  // sent once the pointer is in place.
  OCanaleLocaleServer* server = nullptr;
  auto s = std::make_unique<OCanaleLocaleServer>(Nome(), [&](OLettoreRigheFd& l, OScrittoreRighe&) {
    l.LeggiRiga();
    server->Dispose();  // from inside its own handler: it cannot wait for itself
    disposto.set_value();
    // Keeps the handler busy after its own Dispose has returned, so that the destructor really has
    // something to wait for.
    std::this_thread::sleep_for(100ms);
    finito = true;
  });
  server = s.get();
  auto c = OCanaleLocale::Connetti(Nome(), 2000);
  ASSERT_NE(c, nullptr);
  c->Scrittore().ScriviRiga("chiudi");
  disposto.get_future().wait();
  s.reset();
  EXPECT_TRUE(finito) << "the handler outlived its server";
  EXPECT_EQ(c->Lettore().LeggiRiga(), std::nullopt);
}

// The bridge over pipes standing in for standard input and output.
struct Tubi {
  // The bridge reads in[0] and writes out[1]; the test holds the opposite ends. A descriptor set
  // to -1 is already closed, and the destructor skips it so as not to close a number that may
  // since have been reused.
  int in[2], out[2];
  Tubi() {
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
  }
  ~Tubi() {
    for (int fd : {in[0], in[1], out[0], out[1]})
      if (fd >= 0) ::close(fd);
  }
  void Scrivi(const std::string& s) { piattaforma::ScriviTutto(in[1], s.data(), s.size()); }
  void ChiudiIngresso() {
    ::close(in[1]);
    in[1] = -1;
  }
  void ChiudiUscita() {
    ::close(out[1]);
    out[1] = -1;
  }
  std::vector<std::string> Uscita() {
    // This process holds the write end itself, so without closing it the loop below would never
    // see the end. Call this only when the bridge has finished writing.
    ChiudiUscita();
    OLettoreRigheFd r(out[0]);
    std::vector<std::string> v;
    while (auto l = r.LeggiRiga()) v.push_back(*l);
    return v;
  }
};

TEST_F(CanaleTest, PonteAttendeLeRisposteQuandoFinisceLIngresso) {
  OCanaleLocaleServer s(Nome(), [](OLettoreRigheFd& l, OScrittoreRighe& w) {
    while (auto r = l.LeggiRiga()) {
      std::this_thread::sleep_for(200ms);  // still answering when the input is over
      w.ScriviRiga("eco:" + *r);
    }
  });
  auto c = OCanaleLocale::Connetti(Nome(), 2000);
  ASSERT_NE(c, nullptr);
  Tubi t;
  t.Scrivi("uno\r\ndue\r\n");
  t.ChiudiIngresso();
  OLettoreRigheFd in(t.in[0]);
  OScrittoreRighe out(t.out[1]);
  // The two answers take about 400 ms together, within the 1500 passed here.
  c->Ponte(in, out, 1500);
  EXPECT_EQ(t.Uscita(), (std::vector<std::string>{"eco:uno", "eco:due"}));
}

TEST_F(CanaleTest, PonteFinisceQuandoIlProgrammaChiude) {
  OCanaleLocaleServer s(Nome(), [](OLettoreRigheFd&, OScrittoreRighe& w) { w.ScriviRiga("ciao"); });
  auto c = OCanaleLocale::Connetti(Nome(), 2000);
  ASSERT_NE(c, nullptr);
  Tubi t;  // the input stays open
  OLettoreRigheFd in(t.in[0]);
  OScrittoreRighe out(t.out[1]);
  // The 60'000 is far above the 20 s waited below, so only the server's closing can end the bridge
  // in time, with its input still open.
  auto f = std::async(std::launch::async, [&] { c->Ponte(in, out, 60'000); });
  ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(t.Uscita(), std::vector<std::string>{"ciao"});
}

}  // namespace
