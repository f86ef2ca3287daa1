/*
 * Holds the process-wide handler for unobserved task failures; a mutex guards each swap and read
 * of the shared pointer.
 */
#include "core/VelTask.h"

namespace vel {

namespace {
std::mutex& GestoreMx() {
  static std::mutex m;
  return m;
}
std::shared_ptr<const VelGestoreNonOsservato>& Gestore() {
  static std::shared_ptr<const VelGestoreNonOsservato> g;
  return g;
}
}  // namespace

VelGestoreNonOsservato ImpostaGestoreNonOsservato(VelGestoreNonOsservato gestore) {
  // An empty handler is stored as null, which turns reporting off.
  auto nuovo = gestore ? std::make_shared<const VelGestoreNonOsservato>(std::move(gestore)) : nullptr;
  std::lock_guard lk(GestoreMx());
  auto prima = std::exchange(Gestore(), std::move(nuovo));
  return prima ? *prima : VelGestoreNonOsservato{};
}

namespace detail {
void SegnalaNonOsservato(std::exception_ptr errore) noexcept {
  std::shared_ptr<const VelGestoreNonOsservato> g;
  {
    // Only the pointer is copied under the lock: the handler runs outside it, may itself replace
    // the handler without deadlock, and stays alive meanwhile.
    std::lock_guard lk(GestoreMx());
    g = Gestore();
  }
  if (!g) return;
  try {
    (*g)(std::move(errore));
  } catch (...) {
  }
}
}  // namespace detail

}  // namespace vel
