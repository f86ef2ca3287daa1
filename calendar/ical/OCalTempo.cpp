#include "calendar/ical/OCalTempo.h"

#include <algorithm>
#include <cstdio>

#include "calendar/ical/OCalFusi.h"
#include "core/OTesto.h"

namespace vel {

namespace {

bool Cifre(std::string_view s, size_t da, size_t n, int& v) {
  v = 0;
  for (size_t i = da; i < da + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  return true;
}

std::optional<ODataOra> Data(std::string_view s) {
  int y, m, d;
  if (!Cifre(s, 0, 4, y) || !Cifre(s, 4, 2, m) || !Cifre(s, 6, 2, d)) return std::nullopt;
  return ODataOra::Da(y, m, d);
}

}  // namespace

std::optional<OCalTempo> OCalTempo::Analizza(std::string_view testo, std::optional<std::string_view> tzid) {
  testo = testo::Trim(testo);
  if (testo.empty()) return std::nullopt;
  OCalTempo t;
  if (testo.size() == 8) {
    auto d = Data(testo);
    if (!d) return std::nullopt;
    t.Muro = *d;
    t.SoloData = true;
    return t;
  }
  if (testo.back() == 'Z' || testo.back() == 'z') {
    t.Utc = true;
    testo.remove_suffix(1);
  }
  if ((testo.size() != 15 && testo.size() != 13) || testo[8] != 'T') return std::nullopt;
  int h, mi, s = 0;
  if (!Cifre(testo, 9, 2, h) || !Cifre(testo, 11, 2, mi) || (testo.size() == 15 && !Cifre(testo, 13, 2, s)))
    return std::nullopt;
  auto d = Data(testo);
  if (!d) return std::nullopt;
  auto muro = ODataOra::Da(d->Anno(), d->Mese(), d->Giorno(), h, mi, s);
  if (!muro) return std::nullopt;
  t.Muro = *muro;
  if (!t.Utc && tzid) t.Tzid = std::string(*tzid);
  return t;
}

std::optional<OCalTempo> OCalTempo::DaProprieta(const OICalProprieta* p) {
  if (!p) return std::nullopt;
  const std::string* tz = p->Parametri.Trova("TZID");
  return Analizza(p->Valore, tz ? std::optional<std::string_view>(*tz) : std::nullopt);
}

std::string OCalTempo::Valore() const {
  char buf[32];
  if (SoloData) {
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", Muro.Anno(), Muro.Mese(), Muro.Giorno());
  } else {
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d%s", Muro.Anno(), Muro.Mese(), Muro.Giorno(), Muro.Ora(),
                  Muro.Minuto(), Muro.Secondo(), Utc ? "Z" : "");
  }
  return buf;
}

OICalProprieta& OCalTempo::ScriviIn(OICalComponente& c, std::string_view nome) const {
  if (SoloData) return c.Imposta(nome, Valore(), {{"VALUE", "DATE"}});
  if (Tzid && !Utc) return c.Imposta(nome, Valore(), {{"TZID", *Tzid}});
  return c.Imposta(nome, Valore());
}

ODataOraOffset OCalTempo::Assoluto(const OCalFusi* fusi) const {
  int secondi;
  if (Utc) secondi = 0;
  else if (Tzid && fusi) secondi = fusi->Scarto(*Tzid, Muro);
  else secondi = OCalFusi::ScartoLocale(Muro);
  // The instant is kept exact; an offset with seconds shows as its whole minutes.
  const int64_t utc = std::clamp<int64_t>(Muro.Ticks - secondi * kTicksPerSecondo, 0, kTicksMassimi);
  const int minuti = secondi / 60;
  return {utc + minuti * kTicksPerMinuto, minuti};
}

}  // namespace vel
