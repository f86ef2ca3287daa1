/*
 * Drives the process-wide log from start to Quit and reads back what reached the file, stderr and
 * stdout. Texts are queued by the caller and written by another thread, so the tests call Quit, or
 * poll the file, before they judge its content. The last tests need no running log: they check the
 * text made from nested exceptions and the exception block.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/OLog.h"
#include "core/VelLog.h"
#include "core/tests/TestUtil.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// The log is process-wide: each test starts it on its own file and stops it at the end.
class LogTest : public ::testing::Test {
 protected:
  // The queue's capacity is configured before the start; the default of 100,000 is large enough
  // that only tests passing a small value expect drops.
  void Avvia(size_t capacita = 100'000) {
    OLog::Configurazione c;
    c.CapacitaCoda = capacita;
    OLog::Configura(c);
    VelLog::Avvia((dir_ / "log" / "velmaris.log").string());
  }
  // Runs after a test's own Quit as well, so a second Quit must do no harm. It also stops the
  // writer when a failed ASSERT leaves a test early, before t_ is destroyed.
  void TearDown() override { OLog::Quit(); }
  fs::path File() const { return dir_ / "log" / "velmaris.log"; }
  // Splits the file at CRLF and leaves out a last piece without one. The byte order mark stays at
  // the front of the first line, which Corpo tolerates because it cuts after the first "]:".
  std::vector<std::string> Righe() {
    std::string s = test::LeggiFile(File());
    std::vector<std::string> r;
    size_t start = 0;
    while (start < s.size()) {
      size_t e = s.find("\r\n", start);
      if (e == std::string::npos) break;
      r.push_back(s.substr(start, e - start));
      start = e + 2;
    }
    return r;
  }
  // Text after "Velmaris[yy-MM-dd HH:mm:ss.ffff]:".
  static std::string Corpo(const std::string& riga) { return riga.substr(riga.find("]:") + 2); }
  test::CartellaTemporanea t_;
  // Must stay declared after t_: members are initialized in declaration order, and this one reads
  // t_.
  fs::path dir_ = t_.Percorso();
};

TEST_F(LogTest, FormaEsattaDelleRighe) {
  Avvia();
  // Both CRLF and LF end a line, so this text gives "a", "b", an empty line and "c". The empty
  // text after it gives no line and the lone CR gives one: with the two start lines, 2 + 4 + 0 + 1
  // = 7.
  OLog::Log("a\r\nb\n\nc");
  OLog::Log("");
  OLog::Log("\r");
  OLog::Quit();
  std::string raw = test::LeggiFile(File());
  ASSERT_EQ(raw.substr(0, 3), "\xEF\xBB\xBF");
  auto r = Righe();
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(Corpo(r[0]), "===== START LOG THREAD =====");
  EXPECT_EQ(Corpo(r[1]).rfind("Velmaris ", 0), 0u);
  EXPECT_NE(r[1].find(" avviato · ONLIB "), std::string::npos);
  EXPECT_EQ(Corpo(r[2]), "a");
  EXPECT_EQ(Corpo(r[3]), "b");
  EXPECT_EQ(Corpo(r[4]), "");
  EXPECT_EQ(Corpo(r[5]), "c");
  // "Velmaris[" takes 9 characters and the time 22, so the line equals this only if nothing
  // follows "]:".
  EXPECT_EQ(r[6], "Velmaris[" + r[6].substr(9, 22) + "]:");  // a lone CR: the prefix alone
  // Velmaris[yy-MM-dd HH:mm:ss.ffff]:
  std::string pre = r[2].substr(0, r[2].find("]:") + 2);
  ASSERT_EQ(pre.size(), std::string("Velmaris[26-12-21 19:20:00.1234]:").size()) << pre;
  // Offsets count from the start of the prefix: 9 + 2 is the first dash, 9 + 8 the space between
  // date and time, 9 + 17 the point before the fraction.
  EXPECT_EQ(pre[11], '-');
  EXPECT_EQ(pre[17], ' ');
  EXPECT_EQ(pre[26], '.');
  // One text, one prefix: the four lines share the time.
  EXPECT_EQ(r[2].substr(0, pre.size()), r[5].substr(0, pre.size()));
}

TEST_F(LogTest, PrimaDellAvvioEDopoLaFineNonLasciaTraccia) {
  OLog::Log("perduto");
  Avvia();
  OLog::Quit();
  OLog::Log("anche questo");
  VelLog::Errore("e questo");
  for (auto& r : Righe()) {
    EXPECT_EQ(r.find("perduto"), std::string::npos);
    EXPECT_EQ(r.find("questo"), std::string::npos);
  }
}

TEST_F(LogTest, DiagnosticheSoloSuStderr) {
  // stdout carries the assistant bridge's messages: the log never writes a byte there.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // A capacity of 1 against 1000 texts provokes the full-queue message; the second Start below
  // provokes the ignored one.
  Avvia(1);
  OLog::Start();  // already started
  for (int i = 0; i < 1000; ++i) OLog::Log("riga");
  // Has to precede reading the captured stderr, since the closing message is expected there too.
  OLog::Quit();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(err.find("Start ignorato"), std::string::npos);
  EXPECT_NE(err.find("Coda Piena"), std::string::npos);
  EXPECT_NE(err.find("LOG TERMINATO\n"), std::string::npos);
}

TEST_F(LogTest, CodaPienaScartaSenzaAttendere) {
  Avvia(50);
  // 10,000 texts queued at once overflow a capacity of 50 long before the writer drains them:
  // the surplus is dropped and the caller never waits for the disk.
  for (int i = 0; i < 10000; ++i) OLog::Log("riga " + std::to_string(i));
  OLog::Quit();
  auto r = Righe();
  // With nothing dropped there would be 10,002 lines, counting the two at the start. The lower
  // bound asks that some texts got through as well.
  EXPECT_LT(r.size(), 10000u);
  EXPECT_GT(r.size(), 2u);
}

TEST_F(LogTest, RotazioneAlLimiteNelleCinqueGenerazioni) {
  fs::create_directories(dir_ / "log");
  // Each old generation holds its own number, so the checks at the end can tell which file moved
  // where.
  for (int g = 1; g <= 5; ++g) {
    std::ofstream(dir_ / "log" / ("velmaris_" + std::to_string(g) + ".log")) << "gen" << g;
  }
  {
    std::ofstream big(File(), std::ios::binary);
    // Already at 10 MiB before the log opens it, so size is no obstacle and only the count of
    // texts holds the rotation back.
    big << std::string(10 * 1048576, 'x');
  }
  Avvia();
  // The check runs at every 200th text: 198 more texts after the two start lines.
  for (int i = 0; i < 197; ++i) OLog::Log("t");
  // The writer thread has written them all: else "not yet" would hold only because it lags.
  const auto scritti = [&] {
    const std::string nuovo = test::LeggiFile(File());
    size_t n = 0;
    for (size_t p = nuovo.find("]:t\r\n"); p != std::string::npos; p = nuovo.find("]:t\r\n", p + 1)) ++n;
    return n;
  };
  // Polls for at most 500 × 20 ms, about ten seconds, so a stuck writer fails the test and does
  // not hang it.
  for (int i = 0; i < 500 && scritti() < 197; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(scritti(), 197u);
  EXPECT_FALSE(fs::exists(dir_ / "log" / "velmaris_6.log"));
  EXPECT_GT(fs::file_size(File()), 10u * 1048576);  // not yet: 199 texts so far
  // This is text 2 + 197 + 1 = 200, which triggers the check. Which file it lands in is not
  // tested; only the text after it must be in the new one.
  OLog::Log("la duecentesima");
  OLog::Log("dopo la rotazione");
  OLog::Quit();
  // Every generation moves up by one: 1 becomes 2, 4 becomes 5, and the large file becomes 1.
  EXPECT_EQ(test::LeggiFile(dir_ / "log" / "velmaris_2.log"), "gen1");
  EXPECT_EQ(test::LeggiFile(dir_ / "log" / "velmaris_5.log"), "gen4");  // the old _5 is gone
  EXPECT_FALSE(fs::exists(dir_ / "log" / "velmaris_6.log"));
  EXPECT_GT(fs::file_size(dir_ / "log" / "velmaris_1.log"), 10u * 1048576);
  std::string nuovo = test::LeggiFile(File());
  EXPECT_EQ(nuovo.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(nuovo.find("dopo la rotazione"), std::string::npos);
  EXPECT_LT(nuovo.size(), 1000u);
}

TEST_F(LogTest, QuitSvuotaLaCodaEntroIlLimite) {
  Avvia();
  // 20,000 texts stay below the default capacity, so none may be dropped: 20,002 lines with the
  // two at the start, the last text at the end.
  for (int i = 0; i < 20000; ++i) OLog::Log("riga " + std::to_string(i));
  auto inizio = std::chrono::steady_clock::now();
  OLog::Quit();
  EXPECT_LT(std::chrono::steady_clock::now() - inizio, std::chrono::milliseconds(3500));
  auto r = Righe();
  ASSERT_EQ(r.size(), 20002u);
  EXPECT_EQ(Corpo(r.back()), "riga 19999");
}

TEST_F(LogTest, UnSecondoProcessoNonScriveNelloStessoFile) {
  fs::create_directories(dir_ / "log");
  // flock belongs to the open file description, so this separate open conflicts with the log's own
  // even inside one process and stands in for a second one.
  int fd = ::open(File().c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // another holder of the file
  Avvia();
  OLog::Log("persa");
  OLog::Quit();
  ::close(fd);
  // Not even the byte order mark may be written to a file someone else holds.
  EXPECT_EQ(fs::file_size(File()), 0u);
}

struct ErroreA : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct ErroreB : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The innermost error is thrown first and each catch wraps it in another, so the chain reads from
// outside in: esterna, prima, seconda, terza, quarta, quinta. Descrivi names the outer one and
// three inner ones, and stops before quarta.
TEST(VelLogDescrivi, NomeMessaggioETreInterneAlPiu) {
  try {
    try {
      try {
        try {
          try {
            try {
              throw ErroreA("quinta");
            } catch (...) {
              std::throw_with_nested(ErroreB("quarta"));
            }
          } catch (...) {
            std::throw_with_nested(ErroreA("terza"));
          }
        } catch (...) {
          std::throw_with_nested(ErroreB("seconda"));
        }
      } catch (...) {
        std::throw_with_nested(ErroreA("prima"));
      }
    } catch (...) {
      std::throw_with_nested(std::runtime_error("esterna"));
    }
  } catch (const std::exception& e) {
    // throw_with_nested throws a type derived from both the given error and std::nested_exception;
    // the text must still show the plain name, without namespace.
    std::string d = VelLog::Descrivi(e);
    EXPECT_EQ(d.rfind("runtime_error: esterna ← ", 0), 0u) << d;
    EXPECT_NE(d.find("prima"), std::string::npos);
    EXPECT_NE(d.find("seconda"), std::string::npos);
    EXPECT_NE(d.find("terza"), std::string::npos);
    EXPECT_EQ(d.find("quarta"), std::string::npos) << d;
    EXPECT_NE(d.find("ErroreA: prima"), std::string::npos) << d;
  }
  EXPECT_EQ(VelLog::Descrivi(ErroreB("sola")), "ErroreB: sola");
}

TEST(OLogBlocco, BloccoEccezione) {
  // Lines are joined by CRLF, with none after the closing one.
  std::string b = OLog::BloccoEccezione("contesto", std::runtime_error("guasto"));
  EXPECT_EQ(b,
            "~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~= EXCEPTION =~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=\r\n"
            "contesto\r\n~=~= MSG  :guasto\r\n"
            "~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~= END EXCEPTION =~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=~=");
}

}  // namespace
