/*
 * Keeps a running maximum and a threshold count in relaxed atomics, without a lock.
 */
#include "core/VelLagMeter.h"

namespace vel {

void VelLagMeter::Registra(double ritardoMs) {
  const auto ticks = static_cast<int64_t>(ritardoMs * 10000.0);
  int64_t visto = massimo_.load(std::memory_order_relaxed);
  // A failed exchange reloads visto, so a larger value stored meanwhile ends the loop.
  while (ticks > visto && !massimo_.compare_exchange_weak(visto, ticks, std::memory_order_relaxed)) {
  }
  if (ritardoMs >= soglia_) conteggio_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace vel
