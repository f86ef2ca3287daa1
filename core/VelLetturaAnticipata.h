#pragma once
// The few messages a reader thread (an import's file reader, a download) has read ahead of the one
// being stored. The reader waits while `Massimo` wait and stops when told; the taker gets none once
// the reader has ended (or was stopped).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace vel {

template <typename T, size_t Massimo = 16>
class VelLetturaAnticipata {
 public:
  // False when the taker stopped the reading.
  bool Metti(T v) {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return fermato_ || coda_.size() < Massimo; });
    if (fermato_) return false;
    coda_.push_back(std::move(v));
    cv_.notify_all();
    return true;
  }
  std::optional<T> Prendi() {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return fermato_ || finito_ || !coda_.empty(); });
    if (coda_.empty()) return std::nullopt;
    T v = std::move(coda_.front());
    coda_.pop_front();
    cv_.notify_all();
    return v;
  }
  void Finito() {
    std::lock_guard g(m_);
    finito_ = true;
    cv_.notify_all();
  }
  void Ferma() {
    std::lock_guard g(m_);
    fermato_ = true;
    cv_.notify_all();
  }
  bool Fermato() {
    std::lock_guard g(m_);
    return fermato_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<T> coda_;
  bool finito_ = false, fermato_ = false;
};

}  // namespace vel
