#include "core/VelDispatcher.h"

namespace vel {

void VelDispatcherManuale::Posta(VelLavoro lavoro) {
  {
    std::lock_guard lk(m_);
    coda_.push_back(std::move(lavoro));
  }
  cv_.notify_all();
}

size_t VelDispatcherManuale::Turno() {
  std::deque<VelLavoro> turno;
  {
    std::lock_guard lk(m_);
    turno.swap(coda_);
  }
  size_t n = 0;
  try {
    for (; n < turno.size(); ++n) turno[n]();
  } catch (...) {
    // What the turn did not reach goes back in front of what was posted meanwhile.
    std::lock_guard lk(m_);
    for (size_t i = turno.size(); i > n + 1; --i) coda_.push_front(std::move(turno[i - 1]));
    throw;
  }
  return n;
}

size_t VelDispatcherManuale::AttendiTurno(std::chrono::milliseconds limite) {
  {
    std::unique_lock lk(m_);
    cv_.wait_for(lk, limite, [&] { return !coda_.empty(); });
  }
  return Turno();
}

size_t VelDispatcherManuale::InAttesa() const {
  std::lock_guard lk(m_);
  return coda_.size();
}

}  // namespace vel
