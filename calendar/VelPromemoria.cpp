#include "calendar/VelPromemoria.h"

#include <cstdio>
#include <cstdlib>

namespace vel {

std::string VelPromemoria::Chiave() const {
  const ODataOra& t = Occorrenza.Inizio;
  const int off = dataora::OffsetLocaleDaOrologioMinuti(t.Ticks), a = std::abs(off);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%07lld%c%02d:%02d", t.Anno(), t.Mese(), t.Giorno(),
                t.Ora(), t.Minuto(), t.Secondo(), static_cast<long long>(t.FrazioneTicks()), off < 0 ? '-' : '+',
                a / 60, a % 60);
  const int64_t s = (Quando.UtcTicks() - kTicksEpocaUnix) / kTicksPerSecondo;
  return Occorrenza.Calendario + "|" + Occorrenza.Uid + "|" + buf + "|" + std::to_string(s);
}

int VelPromemoria::PrimaIlPiuVecchio(const VelPromemoria& a, const VelPromemoria& b) {
  const int64_t x = a.Quando.UtcTicks(), y = b.Quando.UtcTicks();
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace vel
