#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "calendar/ical/OCalAttivita.h"
#include "calendar/ical/OCalEspansione.h"
#include "calendar/ical/OCalInvito.h"
#include "calendar/ical/OICal.h"

// Outside text through events, tasks, time zones, expansion and invitations: no crash, bounded
// work, every occurrence inside the range asked for, and every task written back read as one task.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  using namespace vel;
  for (const auto& c : OICal::Analizza(s)) {
    const OCalFusi fusi = OCalFusi::Da(c);
    for (const auto& t : c.FigliDi("VTODO")) {
      const auto a = OCalAttivita::DaComponente(t, &fusi);
      if (OCalAttivita::Analizza(a.Ics()).size() != 1) std::abort();
      OICalComponente copia = t;
      a.ScriviIn(copia, &fusi);
    }
    std::vector<std::shared_ptr<const OCalEvento>> eventi;
    for (const auto& ev : c.FigliDi("VEVENT")) {
      auto e = OCalEvento::DaComponente(ev);
      (void)OICal::Scrivi(e.ScriviComponente(ODataOra{}));
      eventi.push_back(std::make_shared<const OCalEvento>(std::move(e)));
    }
    const ODataOraOffset da{ODataOra::Da(2024, 1, 1)->Ticks, 0};
    const ODataOraOffset a{da.Ticks + 400 * kTicksPerGiorno, 0};
    for (const auto& o : OCalEspansione::Occorrenze(eventi, fusi, da, a, 2000))
      if (o.Inizio.UtcTicks() >= a.UtcTicks()) std::abort();
  }
  if (auto i = OCalInvito::Analizza(s)) {
    (void)i->Risposta("io@example.org", "Io", "ACCEPTED", ODataOra{});
    (void)i->ConStato("io@example.org", "DECLINED");
  }
  return 0;
}
