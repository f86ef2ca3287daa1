#include <gtest/gtest.h>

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

}  // namespace
