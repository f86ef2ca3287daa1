#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <thread>

#include "core/VelWorker.h"

using namespace vel;
using namespace std::chrono_literals;

namespace {

// A dispatcher that runs each callback on a thread of its own, away from the workers.
struct Dispatcher final : VelDispatcher {
  std::mutex m;
  std::vector<std::thread> t;
  void Posta(VelLavoro f) override {
    std::lock_guard lk(m);
    t.emplace_back(std::move(f));
  }
  ~Dispatcher() override {
    for (auto& th : t) th.join();
  }
};

TEST(VelWorker, NumeroDiLavoratori) {
  EXPECT_EQ(VelWorker::NumeroLavoratori(1), 2);
  EXPECT_EQ(VelWorker::NumeroLavoratori(3), 2);
  EXPECT_EQ(VelWorker::NumeroLavoratori(8), 7);
  EXPECT_EQ(VelWorker::NumeroLavoratori(16), 15);
}

TEST(VelWorker, PrioritaPoiOrdineDiArrivo) {
  VelWorker w(1);
  std::latch via(1), preso(1);
  auto blocco = w.Run(VelPriorita::Utente, [&] {
    preso.count_down();
    via.wait();
  });
  preso.wait();  // the only worker is now busy
  std::mutex m;
  std::vector<std::string> ordine;
  auto nota = [&](std::string s) {
    return [&, s] {
      std::lock_guard lk(m);
      ordine.push_back(s);
    };
  };
  auto a = w.Run(VelPriorita::Sfondo, nota("sfondo"));
  auto b = w.Run(VelPriorita::Utente, nota("utente1"));
  auto c = w.Run(VelPriorita::Visibile, nota("visibile"));
  auto d = w.Run(VelPriorita::Utente, nota("utente2"));
  EXPECT_EQ(w.InCoda(), 4);
  via.count_down();
  for (auto* t : {&a, &b, &c, &d}) t->Risultato();
  EXPECT_EQ(ordine, (std::vector<std::string>{"utente1", "utente2", "visibile", "sfondo"}));
}

TEST(VelWorker, RisultatiErroriEAnnullamenti) {
  VelWorker w(2);
  EXPECT_EQ(w.Run(VelPriorita::Visibile, [](std::stop_token) { return 41 + 1; }).Risultato(), 42);
  auto coppia = w.Run(VelPriorita::Visibile, [] { return std::make_pair(std::string("a"), 2); });
  EXPECT_EQ(coppia.Risultato().second, 2);
  auto err = w.Run(VelPriorita::Utente, []() -> int { throw std::invalid_argument("rotto"); });
  EXPECT_THROW(err.Risultato(), std::invalid_argument);
  EXPECT_TRUE(err.Fallito());
  // An OperazioneAnnullata without a stopped token is a failure, not a cancellation.
  auto finto = w.Run(VelPriorita::Utente, [] { throw OperazioneAnnullata(); });
  finto.Attendi();
  EXPECT_TRUE(finto.Fallito());
  std::stop_source src;
  auto vero = w.Run(
      VelPriorita::Utente,
      [&](std::stop_token t) {
        src.request_stop();
        LanciaSeAnnullato(t);
      },
      src.get_token());
  vero.Attendi();
  EXPECT_TRUE(vero.Annullato());
  EXPECT_THROW(vero.Risultato(), OperazioneAnnullata);
  // The workers go on after failures.
  EXPECT_NO_THROW(w.Run(VelPriorita::Sfondo, [] {}).Risultato());
}

TEST(VelWorker, AnnullatoPrimaDiPartireNonEsegue) {
  VelWorker w(1);
  std::stop_source src;
  src.request_stop();
  std::atomic<bool> chiamato{false};
  std::vector<std::string> log;
  auto t = w.Run(
      VelPriorita::Utente, [&] { chiamato = true; }, src.get_token(), "mai");
  t.Attendi();
  EXPECT_TRUE(t.Annullato());
  EXPECT_FALSE(chiamato);
}

TEST(VelWorker, RigheDiLogPerAttesaEDurata) {
  std::atomic<int64_t> ora{0};
  std::mutex m;
  std::vector<std::string> righe;
  VelWorker::Opzioni o;
  o.Lavoratori = 1;
  o.OrologioNs = [&] { return ora.load(); };
  o.Registra = [&](const std::string& r) {
    std::lock_guard lk(m);
    righe.push_back(r);
  };
  VelWorker w(o);
  std::latch via(1), preso(1);
  auto blocco = w.Run(VelPriorita::Sfondo, [&] {
    preso.count_down();
    via.wait();
  });
  preso.wait();
  auto a = w.Run(
      VelPriorita::Utente, [&] { ora += 10'000'000; }, {}, "salva allegato");
  auto b = w.Run(
      VelPriorita::Precarica, [] {}, {}, "in silenzio");
  auto c = w.Run(VelPriorita::Visibile, [&]() -> int {
    ora += 6'000'000'000;
    throw std::runtime_error("x");
  });
  ora = 1'600'000'000;  // everybody waited 1600 ms
  via.count_down();
  a.Attendi();
  b.Attendi();
  c.Attendi();
  std::lock_guard lk(m);
  ASSERT_EQ(righe.size(), 3u);
  EXPECT_EQ(righe[0], "lavoro salva allegato (Utente) rimasto in coda 1600 ms, ancora in coda 2");
  EXPECT_EQ(righe[1], "lavoro senza nome (Visibile) rimasto in coda 1610 ms, ancora in coda 1");
  EXPECT_EQ(righe[2], "lavoro senza nome (Visibile) durato 6000 ms");
}

TEST(VelWorker, DisposeAttendeAlPiuDueSecondi) {
  auto w = std::make_unique<VelWorker>(2);
  std::latch presi(2);
  w->Run(VelPriorita::Sfondo, [&] {
    presi.count_down();
    std::this_thread::sleep_for(10s);
  });
  w->Run(VelPriorita::Sfondo, [&] {
    presi.count_down();
    std::this_thread::sleep_for(10s);
  });
  auto inCoda = w->Run(VelPriorita::Sfondo, [] {});
  presi.wait();
  auto inizio = std::chrono::steady_clock::now();
  w->Dispose();
  auto durata = std::chrono::steady_clock::now() - inizio;
  EXPECT_LT(durata, 5000ms);  // about 2 s; loose, the machine may be busy
  EXPECT_GE(durata, 1900ms);
}

TEST(VelWorker, OccupatiContaAncheILavoriInCorso) {
  // A dispatcher that only keeps what is posted: a test's "idle" wait must see it already there.
  struct Tiene final : VelDispatcher {
    std::mutex m;
    std::vector<VelLavoro> postati;
    void Posta(VelLavoro f) override {
      std::lock_guard lk(m);
      postati.push_back(std::move(f));
    }
  };
  auto d = std::make_shared<Tiene>();
  VelWorker w(1);
  std::latch via(1), preso(1);
  auto t = w.Run(VelPriorita::Utente, [&] {
    preso.count_down();
    via.wait();
    return 1;
  });
  t.Poi(d, [](VelTask<int>) {});
  std::stop_source fermo;
  fermo.request_stop();
  auto annullato = w.Run(
      VelPriorita::Utente, [] {}, fermo.get_token());
  preso.wait();
  EXPECT_EQ(w.InCoda(), 1);
  EXPECT_EQ(w.Occupati(), 2);
  via.count_down();
  while (w.Occupati() != 0) std::this_thread::sleep_for(1ms);
  std::lock_guard lk(d->m);
  EXPECT_EQ(d->postati.size(), 1u);
  EXPECT_TRUE(annullato.Annullato());
}

TEST(VelTask, ContinuazionePostataMaiInLinea) {
  auto d = std::make_shared<Dispatcher>();
  VelWorker w(2);
  std::promise<std::thread::id> dove;
  auto lavoratore = std::make_shared<std::thread::id>();
  auto t = w.Run(VelPriorita::Utente, [lavoratore] {
    *lavoratore = std::this_thread::get_id();
    return 5;
  });
  t.Poi(d, [&](VelTask<int> r) {
    EXPECT_EQ(r.Risultato(), 5);
    dove.set_value(std::this_thread::get_id());
  });
  auto id = dove.get_future().get();
  EXPECT_NE(id, *lavoratore);
  // Already finished: still posted.
  std::promise<int> dopo;
  t.Poi(d, [&](VelTask<int> r) { dopo.set_value(r.Risultato()); });
  EXPECT_EQ(dopo.get_future().get(), 5);
}

TEST(VelOperazione, EtichettaRestituisceLaPrecedente) {
  auto prima = VelOperazione::Inizia("albero delle cartelle");
  auto prec = VelOperazione::Inizia("anteprima della mail");
  ASSERT_TRUE(prec);
  EXPECT_EQ(*prec, "albero delle cartelle");
  VelOperazione::Inizia(prec);
  EXPECT_EQ(*VelOperazione::Corrente(), "albero delle cartelle");
  VelOperazione::Inizia(prima);
}

}  // namespace
