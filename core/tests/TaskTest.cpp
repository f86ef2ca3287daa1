/*
 * Drives three pieces together: a dispatcher turned by hand, tasks with the promises that end
 * them, and a worker that runs jobs on its threads. Continuations reach a dispatcher's queue and
 * run when the test calls Turno, so one thread can check their order. Where blocking or stopping
 * is the subject, real threads are ordered by latches, joins and short sleeps. The handler for
 * unobserved failures is shared by the whole process, so the test that replaces it restores the
 * earlier one on exit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/VelDispatcher.h"
#include "core/VelTask.h"
#include "core/VelWorker.h"

using namespace vel;
using namespace std::chrono_literals;

namespace {

// Records the failures handed to the process-wide handler while it lives.
struct NonOsservati {
  // Covers writes from the handler. The test reads visti without it, because there the promise and
  // the task both live and die on the test's own thread.
  std::mutex m;
  std::vector<std::string> visti;
  VelGestoreNonOsservato prima;
  NonOsservati() {
    // The lambda keeps this, so the object must stay put while installed; the mutex member already
    // rules out copying and moving. The call returns the previous handler, which the destructor
    // needs.
    prima = ImpostaGestoreNonOsservato([this](std::exception_ptr e) {
      try {
        // An exception_ptr cannot be read directly: rethrowing it is how what() is reached.
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        std::lock_guard lk(m);
        visti.push_back(x.what());
      }
    });
  }
  ~NonOsservati() { ImpostaGestoreNonOsservato(prima); }
};

TEST(VelDispatcherManuale, UnTurnoEsegueSoloCioCheTrova) {
  VelDispatcherManuale d;
  std::vector<int> ordine;
  d.Posta([&] {
    ordine.push_back(1);
    d.Posta([&] { ordine.push_back(3); });  // posted during the turn: waits for the next one
  });
  d.Posta([&] { ordine.push_back(2); });
  EXPECT_EQ(d.InAttesa(), 2u);
  EXPECT_EQ(d.Turno(), 2u);
  EXPECT_EQ(ordine, (std::vector<int>{1, 2}));
  EXPECT_EQ(d.Turno(), 1u);
  EXPECT_EQ(ordine, (std::vector<int>{1, 2, 3}));
  // With the queue empty the timed wait gives up and reports zero jobs run.
  EXPECT_EQ(d.AttendiTurno(10ms), 0u);
}

TEST(VelDispatcherManuale, UnLavoroCheLanciaLasciaInCodaIlResto) {
  VelDispatcherManuale d;
  std::vector<int> ordine;
  d.Posta([&] { ordine.push_back(1); });
  d.Posta([] { throw std::runtime_error("rotto"); });
  d.Posta([&] { ordine.push_back(2); });
  d.Posta([&] { ordine.push_back(3); });
  EXPECT_THROW(d.Turno(), std::runtime_error);
  d.Posta([&] { ordine.push_back(4); });
  // The throwing job left the queue with its turn, so 2 and 3 remain, and 4, posted after the
  // failure, lines up behind them: three jobs, in order.
  EXPECT_EQ(d.Turno(), 3u);
  EXPECT_EQ(ordine, (std::vector<int>{1, 2, 3, 4}));
}

TEST(VelTask, VoidLavoroMoveOnlyEValorePresoPerSpostamento) {
  VelWorker w(2);
  auto buf = std::make_unique<std::string>("contenuto");
  // The captured unique_ptr makes the job move-only. It must be mutable, or b would be const and
  // could not be moved out, and std::move is spelled out because a capture is not a local that
  // return moves by itself.
  VelTask<std::unique_ptr<std::string>> t =
      w.Run(VelPriorita::Utente, [b = std::move(buf)]() mutable { return std::move(b); });
  auto preso = t.Prendi();
  ASSERT_TRUE(preso);
  EXPECT_EQ(*preso, "contenuto");
  EXPECT_THROW(t.Prendi(), std::logic_error);
  EXPECT_THROW(t.Risultato(), std::logic_error);

  std::atomic<int> fatto{0};
  VelTask<void> v = w.Run(VelPriorita::Utente, [&, p = std::make_unique<int>(7)] { fatto = *p; });
  // Waits for the job, which writes fatto by reference, before the value is read.
  v.Risultato();
  EXPECT_EQ(fatto, 7);
  auto rotto = w.Run(VelPriorita::Utente, [] { throw std::runtime_error("giù"); });
  // A lambda that just throws has a deduced return type of void.
  static_assert(std::is_same_v<decltype(rotto), VelTask<void>>);
  EXPECT_THROW(rotto.Risultato(), std::runtime_error);
}

TEST(VelTask, PromessaAbbandonataAnnullaIlTask) {
  VelTask<int> t;
  {
    VelPromessa<int> p;
    t = p.Task();
    VelPromessa<int> spostata = std::move(p);  // the moved-from promise ends nothing
    EXPECT_FALSE(t.Finito());
  }
  ASSERT_TRUE(t.Attendi(1s));
  EXPECT_TRUE(t.Annullato());
  EXPECT_THROW(t.Risultato(), OperazioneAnnullata);
  // A promise that ended its task is dropped without touching it.
  VelTask<void> v;
  {
    VelPromessa<void> p;
    v = p.Task();
    p.Valore();
  }
  EXPECT_FALSE(v.Annullato());
  EXPECT_NO_THROW(v.Risultato());
}

TEST(VelTask, AttendiConTokenEScadenza) {
  VelPromessa<int> p;
  auto t = p.Task();
  // A default stop_token can never be stopped, so the 20 ms deadline has to end this wait.
  EXPECT_FALSE(t.Attendi(std::stop_token{}, std::chrono::steady_clock::now() + 20ms));
  std::stop_source src;
  std::thread ferma([&] {
    std::this_thread::sleep_for(20ms);
    src.request_stop();
  });
  // The deadline is 60 s away and the stop comes after about 20 ms, so false here means the token
  // ended the wait. The task itself is untouched: it still takes the value 3 below.
  EXPECT_FALSE(t.Attendi(src.get_token(), std::chrono::steady_clock::now() + 60s));
  ferma.join();
  p.Valore(3);
  EXPECT_TRUE(t.Attendi(std::stop_token{}, std::chrono::steady_clock::now() + 1s));
  EXPECT_EQ(t.Risultato(), 3);
}

TEST(VelTask, ContinuazioneMoveOnlySulDispatcher) {
  auto d = std::make_shared<VelDispatcherManuale>();
  VelPromessa<std::string> p;
  auto t = p.Task();
  std::string visto;
  // The unique_ptr capture has no other use than making the callable move-only: this would not
  // compile if Poi had to copy it.
  t.Poi(d, [&, testimone = std::make_unique<int>(1)](VelTask<std::string> r) { visto = r.Prendi(); });
  p.Valore("fatto");
  EXPECT_TRUE(visto.empty());  // posted, never run inline
  EXPECT_EQ(d->Turno(), 1u);
  EXPECT_EQ(visto, "fatto");
  EXPECT_THROW(t.Poi(nullptr, [](VelTask<std::string>) {}), std::invalid_argument);
}

TEST(VelTask, FallimentoNonOsservatoSegnalatoAlRilascio) {
  NonOsservati nonOsservati;
  struct Caso {
    const char* nome;
    bool fallisce;
    void (*osserva)(const VelTask<int>&);
    bool segnalato;
  };
  const Caso casi[] = {
      {"nessuno guarda", true, [](const VelTask<int>&) {}, true},
      {"Risultato", true, [](const VelTask<int>& t) { EXPECT_THROW(t.Risultato(), std::runtime_error); }, false},
      {"Prendi", true, [](const VelTask<int>& t) { EXPECT_THROW(t.Prendi(), std::runtime_error); }, false},
      {"Errore", true, [](const VelTask<int>& t) { EXPECT_TRUE(t.Errore()); }, false},
      {"Fallito", true, [](const VelTask<int>& t) { EXPECT_TRUE(t.Fallito()); }, false},
      {"solo Finito", true, [](const VelTask<int>& t) { EXPECT_TRUE(t.Finito()); }, true},
      {"riuscito", false, [](const VelTask<int>&) {}, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    nonOsservati.visti.clear();
    {
      // The inner scope drops promise and task together, which is what triggers the report. Asking
      // Finito does not count as looking at the failure, while Fallito, Errore, Risultato and
      // Prendi do.
      VelPromessa<int> p;
      auto t = p.Task();
      if (c.fallisce) p.Errore(std::make_exception_ptr(std::runtime_error(c.nome)));
      else p.Valore(1);
      c.osserva(t);
      EXPECT_TRUE(nonOsservati.visti.empty());  // nothing until the last handle goes
    }
    EXPECT_EQ(nonOsservati.visti, c.segnalato ? std::vector<std::string>{c.nome} : std::vector<std::string>{});
  }
  // Without a handler a lost failure is simply dropped.
  ImpostaGestoreNonOsservato({});
  {
    // Nothing is asserted: the block passes if the program survives the drop. The recorder's
    // destructor then puts the earlier handler back.
    VelPromessa<int> p;
    p.Errore(std::make_exception_ptr(std::runtime_error("perso")));
  }
}

TEST(VelWorker, OgniLavoroFinisceAncheDopoDispose) {
  auto d = std::make_shared<VelDispatcherManuale>();
  VelWorker w(1);
  std::latch via(1), preso(1);
  auto blocco = w.Run(VelPriorita::Utente, [&] {
    preso.count_down();
    via.wait();
  });
  // The single thread must be inside the first job before the next is queued, so that one cannot
  // start until via opens.
  preso.wait();
  std::atomic<int> eseguiti{0};
  auto inCoda = w.Run(VelPriorita::Sfondo, [&] {
    ++eseguiti;
    return 1;
  });
  std::vector<std::string> continuazioni;
  inCoda.Poi(d, [&](VelTask<int> t) { continuazioni.push_back(t.Annullato() ? "annullato" : "altro"); });
  // A caller blocked on the queued job is released by Dispose.
  std::thread bloccato([&] { EXPECT_THROW(inCoda.Risultato(), OperazioneAnnullata); });
  // The delay lets Dispose begin while the first job is still held; without this thread that job
  // would never end.
  std::thread libera([&] {
    std::this_thread::sleep_for(50ms);
    via.count_down();
  });
  w.Dispose();
  bloccato.join();
  libera.join();
  auto dopo = w.Run(VelPriorita::Utente, [&] { ++eseguiti; });
  ASSERT_TRUE(dopo.Attendi(1s));
  EXPECT_TRUE(dopo.Annullato());
  EXPECT_NO_THROW(blocco.Risultato());  // the job already running ends normally
  // Neither the job queued before Dispose nor the one given after it ran its body, yet both tasks
  // ended as cancelled.
  EXPECT_EQ(eseguiti, 0);
  d->Turno();
  EXPECT_EQ(continuazioni, std::vector<std::string>{"annullato"});
}

}  // namespace
