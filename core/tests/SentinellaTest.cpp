// The freeze watchdog driven by a test clock: the UI thread "answers" when the test says so.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/OUiWatchdog.h"
#include "core/VelWorker.h"

namespace vel {
namespace {

using namespace std::chrono_literals;
using Orologio = VelSentinella::Orologio;

// A UI thread that is blocked for `blocco` after each probe is posted.
class UiDiProva {
 public:
  explicit UiDiProva() {
    VelSentinella::Ambiente a;
    a.Posta = std::make_shared<Raccolta>(this);
    a.Adesso = [this] { return adesso; };
    a.Log = [this](std::string_view t) { righe.emplace_back(t); };
    s = std::make_unique<VelSentinella>(std::move(a));
    s->AttesaDiProva = [this](std::optional<std::chrono::milliseconds> limite, std::stop_token) {
      // The probe runs once the block is over; the wait ends then, or at the limit.
      const auto risposta = inizioBlocco + blocco;
      if (!limite || risposta <= adesso + *limite) {
        if (risposta > adesso) adesso = risposta;
        if (sonda) sonda();
        sonda = nullptr;
        if (duranteBlocco) duranteBlocco();
        return true;
      }
      adesso += *limite;
      if (duranteBlocco) duranteBlocco();
      return false;
    };
  }
  void Giro(std::chrono::milliseconds b) {
    blocco = b;
    inizioBlocco = adesso;
    s->Giro({});
  }
  struct Raccolta : VelDispatcher {
    explicit Raccolta(UiDiProva* u) : u(u) {}
    void Posta(VelLavoro l) override {
      auto p = std::make_shared<VelLavoro>(std::move(l));
      u->sonda = [p] { (*p)(); };
    }
    UiDiProva* u;
  };
  Orologio::time_point adesso{};
  Orologio::time_point inizioBlocco{};
  std::chrono::milliseconds blocco{0};
  std::function<void()> sonda, duranteBlocco;
  std::vector<std::string> righe;
  std::unique_ptr<VelSentinella> s;
};

TEST(Sentinella, SogliaDi400ms) {
  struct Caso {
    std::chrono::milliseconds blocco;
    bool riga;
  };
  for (Caso c : {Caso{3ms, false}, Caso{399ms, false}, Caso{400ms, true}, Caso{450ms, true}}) {
    UiDiProva ui;
    ui.adesso += 20s;  // past the start-up window
    ui.Giro(c.blocco);
    if (c.riga) {
      ASSERT_EQ(ui.righe.size(), 1u) << c.blocco.count();
      EXPECT_EQ(ui.righe[0], "interfaccia ferma " + std::to_string(c.blocco.count()) + " ms");
    } else {
      EXPECT_TRUE(ui.righe.empty()) << c.blocco.count();
    }
  }
}

TEST(Sentinella, EtichettaEAvvio) {
  UiDiProva ui;
  ui.Giro(450ms);  // no label, first seconds
  ASSERT_EQ(ui.righe.size(), 1u);
  EXPECT_EQ(ui.righe[0], "interfaccia ferma 450 ms durante: avvio");

  auto prima = VelOperazione::Inizia("anteprima della mail");
  ui.adesso += 20s;
  ui.Giro(450ms);
  EXPECT_EQ(ui.righe.back(), "interfaccia ferma 450 ms durante: anteprima della mail");

  // A label set after the probe started and before the 400 ms mark is the one named.
  ui.duranteBlocco = [] { VelOperazione::Inizia("albero delle cartelle"); };
  ui.Giro(600ms);
  EXPECT_EQ(ui.righe.back(), "interfaccia ferma 600 ms durante: albero delle cartelle");
  ui.duranteBlocco = nullptr;
  VelOperazione::Inizia(prima);
}

TEST(Sentinella, FermaOltreDieciSecondi) {
  UiDiProva ui;
  ui.adesso += 20s;
  auto prima = VelOperazione::Inizia("albero delle cartelle");
  ui.Giro(12000ms);
  VelOperazione::Inizia(prima);
  ASSERT_EQ(ui.righe.size(), 2u);
  EXPECT_EQ(ui.righe[0], "interfaccia ferma da oltre 10 s durante: albero delle cartelle");
  EXPECT_EQ(ui.righe[1], "interfaccia ferma 12000 ms durante: albero delle cartelle");
  EXPECT_EQ(ui.s->Misuratore().MassimoTicks(), 12000 * 10000);
}

TEST(LagMeter, MassimoEConteggio) {
  VelLagMeter m(50);
  for (double d : {10.0, 49.9, 50.0, 120.5, 80.0}) m.Registra(d);
  EXPECT_EQ(m.MassimoTicks(), 1205000);
  EXPECT_EQ(m.Conteggio(), 3);
}

TEST(Sentinella, AvviaUnaVoltaSolaEFermaSiUnisce) {
  auto d = std::make_shared<VelDispatcherManuale>();
  OUiWatchdog::Avvia(d);
  const VelLagMeter* primo = OUiWatchdog::Misuratore();
  OUiWatchdog::Avvia(d);
  EXPECT_EQ(OUiWatchdog::Misuratore(), primo);
  d->AttendiTurno(2s);  // the probe arrives and is answered
  OUiWatchdog::Ferma();
  EXPECT_NE(primo, nullptr);
}

}  // namespace
}  // namespace vel
