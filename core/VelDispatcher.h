#pragma once
// The dispatcher: "run this on the thread that owns me". The UI gives it an implementation over
// its event loop; engines and tests pump a VelDispatcherManuale themselves. Work posted is never
// run inline by Posta, and work posted from one thread runs in the order posted.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "core/VelLavoro.h"

namespace vel {

class VelDispatcher {
 public:
  virtual ~VelDispatcher() = default;
  // Safe from any thread; returns at once.
  virtual void Posta(VelLavoro lavoro) = 0;
};

// A dispatcher whose owner runs the posted work by calling Turno().
class VelDispatcherManuale final : public VelDispatcher {
 public:
  void Posta(VelLavoro lavoro) override;
  // One turn: runs the work posted before the turn began, in order; work posted meanwhile waits
  // for the next turn. A piece of work that throws ends the turn there (the rest stays queued)
  // and the exception reaches the caller. Returns how many ran.
  size_t Turno();
  // Waits up to `limite` for work to be posted, then runs one turn. Returns how many ran.
  size_t AttendiTurno(std::chrono::milliseconds limite);
  size_t InAttesa() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<VelLavoro> coda_;
};

}  // namespace vel
