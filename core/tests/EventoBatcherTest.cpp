#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/VelBatcher.h"
#include "core/VelDispatcher.h"
#include "core/VelEvento.h"

using namespace vel;
using namespace std::chrono_literals;

namespace {

TEST(VelEvento, IscrizioneRaiiESollevaSulThreadCheSolleva) {
  VelEvento<std::string, int> e;
  std::vector<std::string> visti;
  std::thread::id dove;
  {
    auto a = e.Iscrivi([&](const std::string& s, int n) {
      visti.push_back("a:" + s + std::to_string(n));
      dove = std::this_thread::get_id();
    });
    auto b = e.Iscrivi([&](const std::string& s, int) { visti.push_back("b:" + s); });
    EXPECT_EQ(e.Iscritti(), 2u);
    std::thread t([&] { e.Solleva("x", 1); });
    auto id = t.get_id();
    t.join();
    EXPECT_EQ(dove, id);
    b.Annulla();
    e.Solleva("y", 2);
  }
  e.Solleva("z", 3);  // both gone
  EXPECT_EQ(visti, (std::vector<std::string>{"a:x1", "b:x", "a:y2"}));
  EXPECT_EQ(e.Iscritti(), 0u);
  EXPECT_FALSE(e.Iscrivi(nullptr).Attiva());
}

TEST(VelEvento, CambiDellaListaDuranteUnaSollevazione) {
  VelEvento<int> e;
  std::vector<std::string> visti;
  VelIscrizione dopo, seconda;
  auto prima = e.Iscrivi([&](int n) {
    visti.push_back("prima" + std::to_string(n));
    // Joins from inside a raise: not called by the raise under way.
    if (!dopo.Attiva()) dopo = e.Iscrivi([&](int m) { visti.push_back("dopo" + std::to_string(m)); });
    seconda.Annulla();  // leaves before its turn in this raise: not called
  });
  seconda = e.Iscrivi([&](int n) { visti.push_back("seconda" + std::to_string(n)); });
  VelIscrizione sola;
  sola = e.Iscrivi([&](int n) {
    visti.push_back("sola" + std::to_string(n));
    sola.Annulla();  // leaves from inside its own handler
  });
  e.Solleva(1);
  e.Solleva(2);
  EXPECT_EQ(visti, (std::vector<std::string>{"prima1", "sola1", "prima2", "dopo2"}));
}

TEST(VelEvento, AnnullaAttendeIlGestoreInCorso) {
  VelEvento<> e;
  std::latch dentro(1);
  std::atomic<bool> finito{false};
  auto i = e.Iscrivi([&] {
    dentro.count_down();
    std::this_thread::sleep_for(50ms);
    finito = true;
  });
  std::thread t([&] { e.Solleva(); });
  dentro.wait();
  i.Annulla();
  EXPECT_TRUE(finito);  // Annulla came back only after the running handler
  t.join();
}

TEST(VelEvento, CopiaSenzaIscrittiEIscrizioneCheSopravviveAllEvento) {
  auto e = std::make_unique<VelEvento<int>>();
  int chiamate = 0;
  auto i = e->Iscrivi([&](int) { ++chiamate; });
  VelEvento<int> copia = *e;
  copia.Solleva(1);
  EXPECT_EQ(chiamate, 0);
  e->Solleva(1);
  EXPECT_EQ(chiamate, 1);
  e.reset();
  i.Annulla();  // the event is gone: nothing to remove, nothing breaks
  EXPECT_FALSE(i.Attiva());
}

TEST(VelEvento, UnGestoreCheLancia) {
  VelEvento<> e;
  int dopo = 0;
  auto a = e.Iscrivi([] { throw std::runtime_error("rotto"); });
  auto b = e.Iscrivi([&] { ++dopo; });
  EXPECT_THROW(e.Solleva(), std::runtime_error);  // ends the raise
  EXPECT_EQ(dopo, 0);
  int errori = 0;
  e.SollevaTutti([&](std::exception_ptr x) {
    ++errori;
    EXPECT_THROW(std::rethrow_exception(x), std::runtime_error);
  });
  EXPECT_EQ(errori, 1);
  EXPECT_EQ(dopo, 1);  // the others still ran
}

// A batcher over a manual dispatcher: one turn of the dispatcher is one UI turn.
struct Banco {
  std::shared_ptr<VelDispatcherManuale> d = std::make_shared<VelDispatcherManuale>();
  VelBatcher b{d};
  std::vector<std::string> fatti;
  VelLavoro Nota(std::string s) {
    return [this, s] { fatti.push_back(s); };
  }
};

TEST(VelBatcher, UltimaAzionePerChiaveInUnSoloTurno) {
  Banco t;
  std::thread pool([&] {
    for (int i = 1; i <= 3; ++i) t.b.Imposta("stato", t.Nota("stato" + std::to_string(i)));
  });
  pool.join();
  EXPECT_EQ(t.d->InAttesa(), 1u);  // one post for three updates
  EXPECT_EQ(t.d->Turno(), 1u);
  EXPECT_EQ(t.fatti, std::vector<std::string>{"stato3"});
  EXPECT_EQ(t.d->InAttesa(), 0u);

  t.fatti.clear();
  t.b.Imposta("posta", t.Nota("posta1"));
  t.b.Imposta("stato", t.Nota("stato"));
  t.b.Imposta("posta", t.Nota("posta2"));  // keeps its first place
  t.d->Turno();
  EXPECT_EQ(t.fatti, (std::vector<std::string>{"posta2", "stato"}));
}

TEST(VelBatcher, AggiornamentoDaUnAzioneVaAlTurnoDopo) {
  Banco t;
  t.b.Imposta("avanzamento", [&] {
    t.fatti.push_back("primo");
    t.b.Imposta("avanzamento", t.Nota("secondo"));
  });
  t.d->Turno();
  EXPECT_EQ(t.fatti, std::vector<std::string>{"primo"});
  EXPECT_EQ(t.d->InAttesa(), 1u);  // exactly one new post
  t.d->Turno();
  EXPECT_EQ(t.fatti, (std::vector<std::string>{"primo", "secondo"}));
}

TEST(VelBatcher, AzioneCheLanciaEBatcherDistrutto) {
  Banco t;
  t.b.Imposta("a", [] { throw std::runtime_error("rotto"); });
  t.b.Imposta("b", t.Nota("b"));
  EXPECT_THROW(t.d->Turno(), std::runtime_error);
  t.b.Imposta("c", t.Nota("c"));
  t.d->Turno();
  EXPECT_EQ(t.fatti, std::vector<std::string>{"c"});  // "b" was dropped with its batch

  // A batch posted for a batcher that is gone does nothing.
  auto d = std::make_shared<VelDispatcherManuale>();
  bool eseguita = false;
  {
    VelBatcher b(d);
    b.Imposta("x", [&] { eseguita = true; });
  }
  EXPECT_EQ(d->Turno(), 1u);
  EXPECT_FALSE(eseguita);
}

TEST(VelBatcher, AccodaCheFallisceNonBloccaIlBatcher) {
  int chiamate = 0;
  std::vector<VelLavoro> posti;
  VelBatcher b([&](VelLavoro l) {
    if (++chiamate == 1) throw std::runtime_error("coda chiusa");
    posti.push_back(std::move(l));
  });
  bool fatto = false;
  EXPECT_THROW(b.Imposta("k", [] {}), std::runtime_error);
  b.Imposta("k", [&] { fatto = true; });
  ASSERT_EQ(posti.size(), 1u);
  posti[0]();
  EXPECT_TRUE(fatto);
}

}  // namespace
