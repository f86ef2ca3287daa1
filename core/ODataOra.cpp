#include "core/ODataOra.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/OFusoOrario.h"
#include "core/OTesto.h"

namespace vel {

using dataora::DataDaGiorni;
using dataora::GiorniDa;

namespace {

bool Cifre(std::string_view s, size_t pos, size_t n, int& v) {
  if (pos + n > s.size()) return false;
  v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

// Fractions ".fffffff" written without trailing zeros.
void ScriviFrazione(std::string& out, int64_t frazione) {
  if (frazione == 0) return;
  char buf[16];
  std::snprintf(buf, sizeof buf, ".%07lld", static_cast<long long>(frazione));
  std::string f(buf);
  while (f.back() == '0') f.pop_back();
  out += f;
}

void ScriviOffset(std::string& out, int minuti) {
  char buf[16];
  int a = minuti < 0 ? -minuti : minuti;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", minuti < 0 ? '-' : '+', a / 60, a % 60);
  out += buf;
}

struct IsoLetto {
  int64_t ticks = 0;
  bool haOffset = false;
  bool zulu = false;
  int offset = 0;
};

std::optional<IsoLetto> LeggiIso(std::string_view s) {
  s = testo::Trim(s);
  int y, mo, d;
  if (!Cifre(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !Cifre(s, 5, 2, mo) || s[7] != '-' || !Cifre(s, 8, 2, d))
    return std::nullopt;
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > dataora::GiorniNelMese(y, mo)) return std::nullopt;
  IsoLetto r;
  r.ticks = GiorniDa(y, mo, d) * kTicksPerGiorno;
  size_t p = 10;
  if (p < s.size() && (s[p] == 'T' || s[p] == 't' || s[p] == ' ')) {
    int h, mi, se = 0;
    if (!Cifre(s, p + 1, 2, h) || p + 3 >= s.size() || s[p + 3] != ':' || !Cifre(s, p + 4, 2, mi)) return std::nullopt;
    p += 6;
    if (p < s.size() && s[p] == ':') {
      if (!Cifre(s, p + 1, 2, se)) return std::nullopt;
      p += 3;
    }
    if (h > 24 || mi > 59 || se > 59 || (h == 24 && (mi || se))) return std::nullopt;
    int64_t frazione = 0;
    if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
      ++p;
      int n = 0;
      while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        if (n < 7) frazione = frazione * 10 + (s[p] - '0');
        ++n;
        ++p;
      }
      if (n == 0) return std::nullopt;
      for (int k = n; k < 7; ++k) frazione *= 10;
    }
    r.ticks += h * kTicksPerOra + mi * kTicksPerMinuto + se * kTicksPerSecondo + frazione;
  }
  if (p < s.size()) {
    if (s[p] == 'Z' || s[p] == 'z') {
      r.haOffset = true;
      r.zulu = true;
      ++p;
    } else if (s[p] == '+' || s[p] == '-') {
      int oh, om = 0;
      if (!Cifre(s, p + 1, 2, oh)) return std::nullopt;
      size_t q = p + 3;
      if (q < s.size() && s[q] == ':') ++q;
      if (q < s.size() && !Cifre(s, q, 2, om)) return std::nullopt;
      if (q < s.size()) q += 2;
      if (oh > 14 || om > 59) return std::nullopt;
      r.haOffset = true;
      r.offset = (oh * 60 + om) * (s[p] == '-' ? -1 : 1);
      p = q;
    }
  }
  if (p != s.size()) return std::nullopt;
  if (r.ticks < 0 || r.ticks > kTicksMassimi) return std::nullopt;
  return r;
}

}  // namespace

namespace dataora {
bool Bisestile(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int GiorniNelMese(int y, int m) {
  static const int g[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Bisestile(y) ? 29 : g[m - 1];
}

// Days since 0001-01-01 for a proleptic Gregorian date (mese 1-12).
int64_t GiorniDa(int y, int m, int d) {
  static const int cum[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int64_t yy = y - 1;
  int64_t g = yy * 365 + yy / 4 - yy / 100 + yy / 400 + cum[m - 1] + d - 1;
  if (m > 2 && Bisestile(y)) ++g;
  return g;
}

void DataDaGiorni(int64_t n, int& y, int& m, int& d) {
  int64_t y400 = n / 146097;
  n %= 146097;
  int64_t y100 = n / 36524;
  if (y100 == 4) y100 = 3;
  n -= y100 * 36524;
  int64_t y4 = n / 1461;
  n %= 1461;
  int64_t y1 = n / 365;
  if (y1 == 4) y1 = 3;
  n -= y1 * 365;
  y = int(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  m = 1;
  while (n >= GiorniNelMese(y, m)) {
    n -= GiorniNelMese(y, m);
    ++m;
  }
  d = int(n + 1);
}

int OffsetLocaleMinuti(int64_t utcTicks) { return OFusiOrari::Locale().ScartoSecondi(utcTicks) / 60; }

// A clock time the spring change skips, or the autumn one repeats, takes the offset before it.
int OffsetLocaleDaOrologioMinuti(int64_t localTicks) {
  return OFusiOrari::Locale().ScartiDaOrologio(localTicks).Prima / 60;
}
}  // namespace dataora

std::string ODurata::Testo() const {
  int64_t t = Ticks < 0 ? -Ticks : Ticks;
  int64_t giorni = t / kTicksPerGiorno;
  char buf[64];
  std::string out = Ticks < 0 ? "-" : "";
  if (giorni) out += std::to_string(giorni) + ".";
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(t / kTicksPerOra % 24), int(t / kTicksPerMinuto % 60),
                int(t / kTicksPerSecondo % 60));
  out += buf;
  if (int64_t f = t % kTicksPerSecondo) {
    std::snprintf(buf, sizeof buf, ".%07lld", static_cast<long long>(f));
    out += buf;
  }
  return out;
}

std::optional<ODurata> ODurata::DaTesto(std::string_view s) {
  s = testo::Trim(s);
  bool neg = !s.empty() && s[0] == '-';
  if (neg) s.remove_prefix(1);
  int64_t giorni = 0;
  size_t colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  size_t dot = s.find('.');
  if (dot != std::string_view::npos && dot < colon) {
    for (char c : s.substr(0, dot)) {
      if (c < '0' || c > '9' || giorni > 10'675'199) return std::nullopt;
      giorni = giorni * 10 + (c - '0');
    }
    s.remove_prefix(dot + 1);
  }
  int h, m, sec = 0;
  size_t p = 0;
  auto numero = [&](int& v, int max) {
    size_t start = p;
    v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9' && p - start < 2) v = v * 10 + (s[p++] - '0');
    return p > start && v <= max;
  };
  if (!numero(h, 23) || p >= s.size() || s[p++] != ':' || !numero(m, 59)) return std::nullopt;
  int64_t frazione = 0;
  if (p < s.size() && s[p] == ':') {
    ++p;
    if (!numero(sec, 59)) return std::nullopt;
    if (p < s.size() && s[p] == '.') {
      ++p;
      int n = 0;
      while (p < s.size() && s[p] >= '0' && s[p] <= '9' && n < 7) frazione = frazione * 10 + (s[p++] - '0'), ++n;
      if (n == 0) return std::nullopt;
      for (; n < 7; ++n) frazione *= 10;
    }
  }
  if (p != s.size()) return std::nullopt;
  int64_t t = giorni * kTicksPerGiorno + h * kTicksPerOra + m * kTicksPerMinuto + sec * kTicksPerSecondo + frazione;
  return ODurata{neg ? -t : t};
}

ODataOra ODataOra::AdessoUtc() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  int64_t t100 = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
  return {kTicksEpocaUnix + t100, ODataOraTipo::Utc};
}

ODataOra ODataOra::Adesso() { return AdessoUtc().Locale(); }

std::optional<ODataOra> ODataOra::Da(int y, int mo, int d, int h, int mi, int s, int ms, ODataOraTipo t) {
  if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > dataora::GiorniNelMese(y, mo) || h < 0 || h > 23 ||
      mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
    return std::nullopt;
  return ODataOra{GiorniDa(y, mo, d) * kTicksPerGiorno + h * kTicksPerOra + mi * kTicksPerMinuto +
                      s * kTicksPerSecondo + ms * kTicksPerMillisecondo,
                  t};
}

int ODataOra::Anno() const {
  int y, m, d;
  DataDaGiorni(Ticks / kTicksPerGiorno, y, m, d);
  return y;
}
int ODataOra::Mese() const {
  int y, m, d;
  DataDaGiorni(Ticks / kTicksPerGiorno, y, m, d);
  return m;
}
int ODataOra::Giorno() const {
  int y, m, d;
  DataDaGiorni(Ticks / kTicksPerGiorno, y, m, d);
  return d;
}
int ODataOra::GiornoAnno() const { return int(Ticks / kTicksPerGiorno - GiorniDa(Anno(), 1, 1)) + 1; }

ODataOra ODataOra::AggiungiMesi(int mesi) const {
  int y, m, d;
  DataDaGiorni(Ticks / kTicksPerGiorno, y, m, d);
  int totale = y * 12 + (m - 1) + mesi;
  y = totale / 12;
  m = totale % 12 + 1;
  if (y < 1) return {0, Tipo};
  if (y > 9999) return {kTicksMassimi, Tipo};
  d = std::min(d, dataora::GiorniNelMese(y, m));
  return {GiorniDa(y, m, d) * kTicksPerGiorno + Ticks % kTicksPerGiorno, Tipo};
}

ODataOra ODataOra::Utc() const {
  if (Tipo == ODataOraTipo::Utc) return *this;
  int64_t t = Ticks - dataora::OffsetLocaleDaOrologioMinuti(Ticks) * kTicksPerMinuto;
  return {std::clamp<int64_t>(t, 0, kTicksMassimi), ODataOraTipo::Utc};
}

ODataOra ODataOra::Locale() const {
  if (Tipo == ODataOraTipo::Locale) return *this;
  int64_t t = Ticks + dataora::OffsetLocaleMinuti(Ticks) * kTicksPerMinuto;
  return {std::clamp<int64_t>(t, 0, kTicksMassimi), ODataOraTipo::Locale};
}

int64_t ODataOra::UnixMs() const { return (Utc().Ticks - kTicksEpocaUnix) / kTicksPerMillisecondo; }

std::string ODataOra::Iso() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", Anno(), Mese(), Giorno(), Ora(), Minuto(), Secondo());
  std::string out(buf);
  ScriviFrazione(out, FrazioneTicks());
  if (Tipo == ODataOraTipo::Utc) out += 'Z';
  else if (Tipo == ODataOraTipo::Locale) ScriviOffset(out, dataora::OffsetLocaleDaOrologioMinuti(Ticks));
  return out;
}

std::optional<ODataOra> ODataOra::DaIso(std::string_view s) {
  auto r = LeggiIso(s);
  if (!r) return std::nullopt;
  if (!r->haOffset) return ODataOra{r->ticks, ODataOraTipo::NonSpecificato};
  ODataOra utc{r->ticks - r->offset * kTicksPerMinuto, ODataOraTipo::Utc};
  if (utc.Ticks < 0 || utc.Ticks > kTicksMassimi) return std::nullopt;
  // "Z" reads back as UTC; an explicit offset as local time.
  if (r->zulu) return utc;
  return utc.Locale();
}

ODataOraOffset ODataOraOffset::Adesso() {
  ODataOra u = ODataOra::AdessoUtc();
  return DaUtc(u, dataora::OffsetLocaleMinuti(u.Ticks));
}

std::string ODataOraOffset::Iso() const {
  ODataOra clock{Ticks, ODataOraTipo::NonSpecificato};
  std::string out = clock.Iso();
  ScriviOffset(out, OffsetMinuti);
  return out;
}

std::optional<ODataOraOffset> ODataOraOffset::DaIso(std::string_view s) {
  auto r = LeggiIso(s);
  if (!r) return std::nullopt;
  if (!r->haOffset) {
    // No offset: the clock time in the local zone.
    return ODataOraOffset{r->ticks, dataora::OffsetLocaleDaOrologioMinuti(r->ticks)};
  }
  return ODataOraOffset{r->ticks, r->offset};
}

}  // namespace vel
