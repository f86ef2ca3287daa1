#pragma once
// Notices when the UI thread stops answering and writes it into the log, naming what the UI thread
// was busy with (VelOperazione). It only reports: it never kills, aborts or recovers anything.
// Qt-free: the UI hands it a poster that runs a callback on the UI thread ahead of queued work.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/VelDispatcher.h"
#include "core/VelLagMeter.h"

namespace vel {

// One watchdog: the probe loop with its clock, waits and log line writer injectable for tests.
class VelSentinella {
 public:
  using Orologio = std::chrono::steady_clock;
  struct Ambiente {
    // Runs the probe on the UI thread, before other queued work.
    std::shared_ptr<VelDispatcher> Posta;
    std::function<Orologio::time_point()> Adesso = [] { return Orologio::now(); };
    std::function<void(std::string_view)> Log;
    // Sleeps between probes; returns early when the token asks to stop.
    std::function<void(std::chrono::milliseconds, std::stop_token)> Dormi;
  };
  explicit VelSentinella(Ambiente a);

  // One probe: post, wait, measure, log. False when the token stopped it.
  bool Giro(std::stop_token token);
  // The probe body, run on the UI thread.
  void SondaArrivata();
  // Loop until stopped: probe, then sleep 200 ms.
  void Ciclo(std::stop_token token);

  // " durante: <label>", " durante: avvio" in the first 10 s without a label, else nothing.
  std::string Durante(const std::shared_ptr<const std::string>& etichetta) const;
  const VelLagMeter& Misuratore() const { return lag_; }

  // Test hook: replaces the real wait for the probe (limit none: without limit); the test then
  // drives its own clock and calls SondaArrivata.
  std::function<bool(std::optional<std::chrono::milliseconds>, std::stop_token)> AttesaDiProva;

 private:
  struct Segnale {
    std::mutex m;
    std::condition_variable_any cv;
    bool arrivata = false;
    void Imposta() {
      {
        std::lock_guard lk(m);
        arrivata = true;
      }
      cv.notify_all();
    }
  };
  bool AttendiSonda(std::optional<std::chrono::milliseconds> limite, std::stop_token token);
  Ambiente a_;
  Orologio::time_point inizio_;
  // Shared with the posted probe, which may run after the watchdog has gone.
  std::shared_ptr<Segnale> segnale_ = std::make_shared<Segnale>();
  VelLagMeter lag_{50.0};
};

// The process's watchdog on its own thread "Velmaris sentinella UI".
class OUiWatchdog {
 public:
  // Starts once; later calls do nothing.
  static void Avvia(std::shared_ptr<VelDispatcher> posta);
  // Stops and joins the thread (before the UI toolkit goes away).
  static void Ferma();
  static const VelLagMeter* Misuratore();
};

}  // namespace vel
