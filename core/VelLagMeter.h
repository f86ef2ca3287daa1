#pragma once
// Statistics of the UI thread's answer delays: the largest delay and how many reached the threshold.
// Any thread may record; the figures only grow.
#include <atomic>
#include <cstdint>

namespace vel {

class VelLagMeter {
 public:
  explicit VelLagMeter(double sogliaMs = 50.0) : soglia_(sogliaMs) {}
  void Registra(double ritardoMs);
  int64_t MassimoTicks() const { return massimo_.load(std::memory_order_relaxed); }
  int32_t Conteggio() const { return conteggio_.load(std::memory_order_relaxed); }
  double SogliaMs() const { return soglia_; }

 private:
  std::atomic<int64_t> massimo_{0};
  std::atomic<int32_t> conteggio_{0};
  double soglia_;
};

}  // namespace vel
