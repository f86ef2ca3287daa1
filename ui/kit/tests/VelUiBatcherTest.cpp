// The update batcher and the latest-load guard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ui/kit/VelLatest.h"
#include "ui/kit/VelUiBatcher.h"

namespace vel::ui {
namespace {

// A batcher whose posts are counted and run by hand.
struct Banco {
  // Work handed over by the batcher waits here until Turno runs it.
  std::vector<VelLavoro> post;
  std::vector<std::string> eseguite;
  // The lambda holds this bench's address, so a Banco must not be copied or moved.
  VelUiBatcher b{[this](VelLavoro l) { post.push_back(std::move(l)); }};
  void Registra(const std::string& chiave, const std::string& nome) {
    b.Imposta(chiave, [this, nome] { eseguite.push_back(nome); });
  }
  void Turno() {
    // The queue is emptied before its work runs: a post made by a running action then waits for
    // the next turn, instead of growing the vector being walked.
    auto p = std::move(post);
    post.clear();
    for (auto& l : p) l();
  }
};

struct Caso {
  const char* nome;
  std::vector<std::pair<std::string, std::string>> prima;  // (key, action) recorded before the turn
  bool rientra;                                            // the first action records its own key again
  bool lancia;                                             // the first action throws
  // Posts expected before the first turn: one for any number of updates, none without updates.
  size_t post;
  std::vector<std::string> eseguite;
};

TEST(VelUiBatcher, Casi) {
  const std::vector<Caso> casi = {
      {"tre aggiornamenti della stessa chiave",
       {{"stato", "s1"}, {"stato", "s2"}, {"stato", "s3"}},
       false,
       false,
       1,
       {"s3"}},
      {"la chiave tiene il primo posto",
       {{"posta", "p1"}, {"stato", "s"}, {"posta", "p2"}},
       false,
       false,
       1,
       {"p2", "s"}},
      {"un'azione che registra la sua chiave va al lotto dopo", {{"posta", "p1"}}, true, false, 1, {"p1", "p-ancora"}},
      {"un'azione che lancia non ferma le altre",
       {{"posta", "p1"}, {"stato", "s"}, {"avanzamento", "a"}},
       false,
       true,
       1,
       {"s", "a"}},
      {"nessun aggiornamento, nessun invio", {}, false, false, 0, {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Banco t;
    for (size_t i = 0; i < c.prima.size(); ++i) {
      const auto& [chiave, nome] = c.prima[i];
      // The action records its own key while its batch is running. The new action must cause a
      // second post and run in that later turn, not in the current one.
      if (i == 0 && c.rientra)
        t.b.Imposta(chiave, [&t, chiave, nome] {
          t.eseguite.push_back(nome);
          t.Registra(chiave, "p-ancora");
        });
      else if (i == 0 && c.lancia) t.b.Imposta(chiave, [] { throw std::runtime_error("guasto"); });
      else t.Registra(chiave, nome);
    }
    EXPECT_EQ(t.post.size(), c.post);
    t.Turno();
    if (c.rientra) {
      EXPECT_EQ(t.post.size(), 1u) << "exactly one new post";
      t.Turno();
    }
    EXPECT_TRUE(t.post.empty());
    EXPECT_EQ(t.eseguite, c.eseguite);
  }
}

TEST(VelUiBatcher, QuattroFiliUnSoloInvioPerTurno) {
  std::atomic<int> post{0};
  std::vector<VelLavoro> coda;
  std::mutex m;
  // This is called from the recording threads, so the counter is atomic and the queue is locked.
  VelUiBatcher b([&](VelLavoro l) {
    ++post;
    std::lock_guard lk(m);
    coda.push_back(std::move(l));
  });
  std::atomic<int> ultimo{-1};
  std::vector<std::jthread> fili;
  for (int f = 0; f < 4; ++f)
    fili.emplace_back([&, f] {
      // Each value tells its thread and step: thread 2 writes 2000 to 2499.
      for (int i = 0; i < 500; ++i) b.Imposta("avanzamento", [&ultimo, v = f * 1000 + i] { ultimo = v; });
    });
  // Destroying the jthreads joins them, so all 2000 updates are recorded before the single post
  // runs.
  fili.clear();
  ASSERT_EQ(post.load(), 1);
  std::lock_guard lk(m);
  coda.front()();
  // Which thread recorded last is not fixed, but its last value is: 499, 1499, 2499 and 3499 all
  // leave 499.
  EXPECT_EQ(ultimo.load() % 1000, 499);
}

TEST(VelUiBatcher, SulFiloDellInterfacciaUnTurno) {
  VelUiBatcher b;
  int volte = 0;
  for (int i = 0; i < 50; ++i) b.Imposta("avanzamento", [&volte] { ++volte; });
  // The macro runs the event loop until the value arrives; the further pass below would show a
  // second run.
  QTRY_COMPARE(volte, 1);
  QApplication::processEvents();
  EXPECT_EQ(volte, 1);
}

TEST(VelLatest, SoloLUltimoCaricamentoVale) {
  VelLatest l;
  std::stop_token niente;
  EXPECT_FALSE(l.Attuale(niente)) << "before any load";
  auto primo = l.Nuova();
  EXPECT_TRUE(l.Attuale(primo));
  auto secondo = l.Nuova();
  EXPECT_TRUE(primo.stop_requested());
  EXPECT_FALSE(l.Attuale(primo));
  EXPECT_TRUE(l.Attuale(secondo));
  EXPECT_FALSE(secondo.stop_requested());
  // A token without a stop state is never the current load, even while a load is active.
  EXPECT_FALSE(l.Attuale(niente));
}

}  // namespace
}  // namespace vel::ui
