#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/VelFili.h"

using namespace vel;
using namespace std::chrono_literals;

namespace {

TEST(VelFili, AbbandonabileLasciaAndareIlChiamante) {
  auto via = std::make_shared<std::latch>(1);
  auto t = VelFili::Abbandonabile([via] {
    via->wait();
    return std::string("finalmente");
  });
  // The caller stops waiting; the call goes on alone and still ends its task.
  EXPECT_FALSE(t.Attendi(std::stop_token{}, std::chrono::steady_clock::now() + 20ms));
  via->count_down();
  ASSERT_TRUE(t.Attendi(5s));
  EXPECT_EQ(t.Prendi(), "finalmente");
  auto rotto = VelFili::Abbandonabile([] { throw std::runtime_error("giù"); });
  EXPECT_THROW(rotto.Risultato(), std::runtime_error);
}

TEST(VelFili, AffiancatoSempreUnito) {
  std::atomic<bool> finito{false};
  {
    VelFili::Affiancato a([&] {
      std::this_thread::sleep_for(30ms);
      finito = true;
    });
  }
  EXPECT_TRUE(finito);  // the destructor joined it
  VelFili::Affiancato b([] { throw std::runtime_error("scrittura"); });
  EXPECT_TRUE(b.Valido());
  EXPECT_THROW(b.Attendi(), std::runtime_error);
  EXPECT_FALSE(b.Valido());
  VelFili::Affiancato vuoto;
  EXPECT_FALSE(vuoto.Valido());
}

TEST(VelFili, ParalleloSuPiuFiliEPrimoErrore) {
  std::mutex m;
  std::set<std::thread::id> fili;
  std::atomic<int> dentro{0};
  VelFili::Parallelo(4, [&] {
    {
      std::lock_guard lk(m);
      fili.insert(std::this_thread::get_id());
    }
    ++dentro;
    for (auto fine = std::chrono::steady_clock::now() + 2s; dentro < 4 && std::chrono::steady_clock::now() < fine;)
      std::this_thread::sleep_for(1ms);
  });
  EXPECT_EQ(fili.size(), 4u);
  EXPECT_TRUE(fili.count(std::this_thread::get_id()));  // the caller is one of them
  EXPECT_EQ(dentro, 4);

  std::atomic<int> corse{0};
  EXPECT_THROW(VelFili::Parallelo(3,
                                  [&] {
                                    if (++corse == 2) throw std::runtime_error("un filo");
                                  }),
               std::runtime_error);
  EXPECT_EQ(corse, 3);  // every run ended before the failure came back
}

// The helper threads of one call, the caller's left out.
std::set<std::thread::id> AiutiDi(size_t fili) {
  std::mutex m;
  std::set<std::thread::id> visti;
  std::atomic<size_t> dentro{0};
  const auto io = std::this_thread::get_id();
  VelFili::Parallelo(fili, [&] {
    {
      std::lock_guard lk(m);
      if (std::this_thread::get_id() != io) visti.insert(std::this_thread::get_id());
    }
    ++dentro;
    for (auto fine = std::chrono::steady_clock::now() + 2s; dentro < fili && std::chrono::steady_clock::now() < fine;)
      std::this_thread::sleep_for(1ms);
  });
  return visti;
}

TEST(VelFili, ParalleloRiprendeIFiliDellaVoltaPrima) {
  const auto prima = AiutiDi(4);
  ASSERT_EQ(prima.size(), 3u);
  std::this_thread::sleep_for(100ms);  // the helpers are back waiting
  const auto poi = AiutiDi(4);
  EXPECT_EQ(poi, prima);
}

TEST(VelFili, ParalleloNelFiglioDiUnFork) {
  // Threads waiting in the parent are not in a forked child: its calls get threads of their own.
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer cannot start threads in the child of a process with threads";
#endif
  ASSERT_EQ(AiutiDi(4).size(), 3u);
  const pid_t figlio = ::fork();
  ASSERT_GE(figlio, 0);
  if (figlio == 0) ::_exit(AiutiDi(4).size() == 3 && AiutiDi(3).size() == 2 ? 0 : 1);
  int stato = 0;
  for (auto fine = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < fine;) {
    if (::waitpid(figlio, &stato, WNOHANG) == figlio) break;
    std::this_thread::sleep_for(10ms);
  }
  if (::waitpid(figlio, &stato, WNOHANG) == 0) {
    ::kill(figlio, SIGKILL);
    ::waitpid(figlio, &stato, 0);
    FAIL() << "the child's call never ended";
  }
  ASSERT_TRUE(WIFEXITED(stato));
  EXPECT_EQ(WEXITSTATUS(stato), 0);
}

}  // namespace
