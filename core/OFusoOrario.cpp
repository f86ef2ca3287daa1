#include "core/OFusoOrario.h"

#include <date/tz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ODataOra.h"
#include "core/OFile.h"

namespace vel {

namespace {

constexpr const char* kCartellaZone = "/usr/share/zoneinfo/";

// A TZ rule as POSIX writes it ("CET-1CEST,M3.5.0,M10.5.0/3"): the zone files end with one, valid
// after their last listed change (the files list changes only up to 2037), and TZ may hold one.
class RegolaPosix {
 public:
  static std::optional<RegolaPosix> Leggi(std::string_view s) {
    RegolaPosix r;
    size_t i = 0;
    int ovest = 0;
    if (!Nome(s, i) || !Scarto(s, i, ovest)) return std::nullopt;
    r.standard_ = -ovest;
    if (i == s.size()) return r;
    if (!Nome(s, i)) return std::nullopt;
    int estiva = r.standard_ + 3600;
    if (i < s.size() && s[i] != ',') {
      if (!Scarto(s, i, ovest)) return std::nullopt;
      estiva = -ovest;
    }
    r.estiva_ = estiva;
    if (i == s.size()) {
      // No dates: the rule POSIX gives by default.
      r.inizio_ = {'M', 3, 2, 0, 0, 7200};
      r.fine_ = {'M', 11, 1, 0, 0, 7200};
      return r;
    }
    if (s[i++] != ',' || !Giorno(s, i, r.inizio_) || i >= s.size() || s[i++] != ',' || !Giorno(s, i, r.fine_) ||
        i != s.size())
      return std::nullopt;
    return r;
  }

  int ScartoA(int64_t utc) const {
    if (!estiva_) return standard_;
    const int anno = int(
        date::year_month_day{date::floor<date::days>(date::sys_seconds{std::chrono::seconds{utc + standard_}})}.year());
    const int64_t inizio = Locale(inizio_, anno) - standard_;
    const int64_t fine = Locale(fine_, anno) - *estiva_;
    const bool estate = inizio < fine ? (utc >= inizio && utc < fine) : !(utc >= fine && utc < inizio);
    return estate ? *estiva_ : standard_;
  }

 private:
  struct Data {
    char forma = 'M';  // 'M' month.week.day, 'J' day 1-365 without 29 February, 'N' day 0-365
    int mese = 0, settimana = 0, giorno = 0, n = 0;
    int ora = 7200;  // seconds after local midnight, may be negative or past 24 h
  };

  static bool Nome(std::string_view s, size_t& i) {
    size_t da = i;
    if (i < s.size() && s[i] == '<') {
      size_t f = s.find('>', i);
      if (f == std::string_view::npos || f == i + 1) return false;
      i = f + 1;
      return true;
    }
    while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
    return i - da >= 3;
  }

  static bool Numero(std::string_view s, size_t& i, int massimo, int& v) {
    size_t da = i;
    v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - da < 3) v = v * 10 + (s[i++] - '0');
    return i > da && v <= massimo;
  }

  // [+-]hh[:mm[:ss]] in seconds; POSIX counts west of UTC as positive.
  static bool Scarto(std::string_view s, size_t& i, int& secondi, int oreMassime = 24) {
    int segno = 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) segno = s[i++] == '-' ? -1 : 1;
    int h = 0, m = 0, x = 0;
    if (!Numero(s, i, oreMassime, h)) return false;
    if (i < s.size() && s[i] == ':') {
      if (!Numero(s, ++i, 59, m)) return false;
      if (i < s.size() && s[i] == ':' && !Numero(s, ++i, 59, x)) return false;
    }
    secondi = segno * (h * 3600 + m * 60 + x);
    return true;
  }

  static bool Giorno(std::string_view s, size_t& i, Data& d) {
    if (i >= s.size()) return false;
    if (s[i] == 'M') {
      d.forma = 'M';
      if (!Numero(s, ++i, 12, d.mese) || d.mese < 1 || i >= s.size() || s[i] != '.' ||
          !Numero(s, ++i, 5, d.settimana) || d.settimana < 1 || i >= s.size() || s[i] != '.' ||
          !Numero(s, ++i, 6, d.giorno))
        return false;
    } else if (s[i] == 'J') {
      d.forma = 'J';
      if (!Numero(s, ++i, 365, d.n) || d.n < 1) return false;
    } else {
      d.forma = 'N';
      if (!Numero(s, i, 365, d.n)) return false;
    }
    d.ora = 7200;
    if (i < s.size() && s[i] == '/') return Scarto(s, ++i, d.ora, 167);
    return true;
  }

  // The change's local clock time in a year, as seconds since 1970 of that clock.
  static int64_t Locale(const Data& d, int anno) {
    using namespace date;
    const year y{anno};
    sys_days giorno;
    if (d.forma == 'M') {
      const weekday wd{unsigned(d.giorno)};
      giorno = d.settimana == 5 ? sys_days{y / month{unsigned(d.mese)} / wd[last]}
                                : sys_days{y / month{unsigned(d.mese)} / wd[unsigned(d.settimana)]};
    } else if (d.forma == 'J') {
      giorno = sys_days{y / January / 1} + days{d.n - 1 + (y.is_leap() && d.n >= 60 ? 1 : 0)};
    } else {
      giorno = sys_days{y / January / 1} + days{d.n};
    }
    return int64_t(giorno.time_since_epoch().count()) * 86400 + d.ora;
  }

  int standard_ = 0;
  std::optional<int> estiva_;
  Data inizio_, fine_;
};

int64_t SecondiUnix(int64_t ticks) {
  int64_t t = ticks - kTicksEpocaUnix;
  return t / kTicksPerSecondo - (t % kTicksPerSecondo < 0 ? 1 : 0);
}

// The rule at the end of a zone file (version 2 and later), if it reads.
std::optional<RegolaPosix> RegolaDelFile(const std::string& nome) {
  std::error_code ec;
  auto file = OFile::Leggi(kCartellaZone + nome, ec);
  if (!file) return std::nullopt;
  const std::string& d = *file;
  if (d.size() < 6 || d.compare(0, 4, "TZif") != 0 || d[4] < '2' || d.back() != '\n') return std::nullopt;
  size_t a = d.rfind('\n', d.size() - 2);
  if (a == std::string::npos) return std::nullopt;
  return RegolaPosix::Leggi(std::string_view(d).substr(a + 1, d.size() - a - 2));
}

}  // namespace

struct OFusoOrario::Zona {
  std::string nome;
  const date::time_zone* tz = nullptr;  // none for a zone made of a TZ rule alone
  std::optional<RegolaPosix> regola;    // in force after the last change the file lists
};

namespace {

std::mutex& RegistroMutex() {
  static std::mutex m;
  return m;
}

// Every zone handed out lives as long as the process.
std::map<std::string, std::unique_ptr<OFusoOrario::Zona>, std::less<>>& Registro() {
  static std::map<std::string, std::unique_ptr<OFusoOrario::Zona>, std::less<>> r;
  return r;
}

const OFusoOrario::Zona* ZonaDi(const date::time_zone* tz) {
  std::lock_guard g(RegistroMutex());
  auto& r = Registro();
  auto it = r.find(tz->name());
  if (it != r.end()) return it->second.get();
  auto z = std::make_unique<OFusoOrario::Zona>();
  z->nome = std::string(tz->name());
  z->tz = tz;
  z->regola = RegolaDelFile(z->nome);
  return r.emplace(z->nome, std::move(z)).first->second.get();
}

const OFusoOrario::Zona* ZonaDaRegola(std::string_view testo) {
  auto regola = RegolaPosix::Leggi(testo);
  if (!regola) return nullptr;
  std::lock_guard g(RegistroMutex());
  auto& r = Registro();
  std::string chiave = "regola:" + std::string(testo);
  auto it = r.find(chiave);
  if (it != r.end()) return it->second.get();
  auto z = std::make_unique<OFusoOrario::Zona>();
  z->nome = std::string(testo);
  z->regola = regola;
  return r.emplace(chiave, std::move(z)).first->second.get();
}

const date::time_zone* Cerca(std::string_view nome) {
  if (nome.empty() || nome.size() > 200) return nullptr;
  try {
    return date::locate_zone(nome);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::string Utf8(const icu::UnicodeString& u) {
  std::string s;
  u.toUTF8String(s);
  return s;
}

}  // namespace

const std::string& OFusoOrario::Nome() const { return z_->nome; }

int OFusoOrario::ScartoSecondi(int64_t utcTicks) const {
  const int64_t t = SecondiUnix(utcTicks);
  if (!z_->tz) return z_->regola->ScartoA(t);
  auto info = z_->tz->get_info(date::sys_seconds{std::chrono::seconds{t}});
  // The last period the file lists runs on without end; the file's rule says what really follows.
  static const auto kSenzaFine = date::sys_seconds{date::sys_days{date::year{10000} / 1 / 1}};
  if (z_->regola && info.end >= kSenzaFine) return z_->regola->ScartoA(t);
  return int(info.offset.count());
}

OScartiOrologio OFusoOrario::ScartiDaOrologio(int64_t orologioTicks) const {
  // Changes are days apart: the offsets a day either side are the candidates, and a candidate
  // holds when the instant it gives has that very offset.
  const int64_t giorno = kTicksPerGiorno;
  const int prima = ScartoSecondi(orologioTicks - giorno), dopo = ScartoSecondi(orologioTicks + giorno);
  auto vale = [&](int s) { return ScartoSecondi(orologioTicks - int64_t(s) * kTicksPerSecondo) == s; };
  using C = OScartiOrologio::Caso;
  if (prima == dopo) return {C::Unico, prima, prima};
  const bool a = vale(prima), b = vale(dopo);
  if (a && b) return {C::Ambiguo, prima, dopo};
  if (!a && !b) return {C::Inesistente, prima, dopo};
  const int s = a ? prima : dopo;
  return {C::Unico, s, s};
}

std::optional<OFusoOrario> OFusiOrari::Trova(std::string_view id) {
  if (const auto* tz = Cerca(id)) return OFusoOrario(ZonaDi(tz));
  if (auto iana = IanaDaWindows(id))
    if (const auto* tz = Cerca(*iana)) return OFusoOrario(ZonaDi(tz));
  return std::nullopt;
}

OFusoOrario OFusiOrari::Utc() {
  static const OFusoOrario u = [] {
    if (const auto* tz = Cerca("Etc/UTC")) return OFusoOrario(ZonaDi(tz));
    return OFusoOrario(ZonaDaRegola("UTC0"));
  }();
  return u;
}

const OFusoOrario& OFusiOrari::Locale() {
  static const OFusoOrario l = []() -> OFusoOrario {
    if (const char* e = std::getenv("TZ")) {
      std::string_view tz(e);
      if (!tz.empty() && tz[0] == ':') tz.remove_prefix(1);
      // A path ("/etc/localtime") names the zone file it leads to.
      std::string percorso;
      if (tz.starts_with('/')) {
        std::error_code ec;
        percorso = std::filesystem::weakly_canonical(std::filesystem::path(tz), ec).string();
        if (!ec) tz = percorso;
      }
      if (tz.starts_with(kCartellaZone)) tz.remove_prefix(std::string_view(kCartellaZone).size());
      if (const auto* z = Cerca(tz)) return OFusoOrario(ZonaDi(z));
      if (const auto* z = ZonaDaRegola(tz)) return OFusoOrario(z);
      return Utc();
    }
    try {
      return OFusoOrario(ZonaDi(date::current_zone()));
    } catch (const std::exception&) {
      return Utc();
    }
  }();
  return l;
}

std::optional<std::string> OFusiOrari::IanaDaWindows(std::string_view windowsId) {
  if (windowsId.empty() || windowsId.size() > 200) return std::nullopt;
  icu::UnicodeString iana;
  UErrorCode e = U_ZERO_ERROR;
  icu::TimeZone::getIDForWindowsID(
      icu::UnicodeString::fromUTF8(icu::StringPiece(windowsId.data(), int32_t(windowsId.size()))), "001", iana, e);
  // ICU names a zone it cannot place "Etc/Unknown": no mapping.
  if (U_FAILURE(e) || iana.isEmpty() || iana == icu::UnicodeString(u"Etc/Unknown")) return std::nullopt;
  return Utf8(iana);
}

std::optional<std::string> OFusiOrari::WindowsDaIana(std::string_view iana) {
  if (iana.empty() || iana.size() > 200) return std::nullopt;
  icu::UnicodeString w;
  UErrorCode e = U_ZERO_ERROR;
  icu::TimeZone::getWindowsID(icu::UnicodeString::fromUTF8(icu::StringPiece(iana.data(), int32_t(iana.size()))), w, e);
  if (U_FAILURE(e) || w.isEmpty()) return std::nullopt;
  return Utf8(w);
}

}  // namespace vel

namespace vel {

namespace {

struct Cambio {
  int64_t utc;  // ticks of the first instant of the new offset
  int da, a;    // offsets in seconds
};

// The changes in [da, a): a daily scan, each change then found to the second.
std::vector<Cambio> Cambi(const OFusoOrario& z, int64_t da, int64_t a) {
  std::vector<Cambio> v;
  int prima = z.ScartoSecondi(da);
  for (int64_t t = da; t < a;) {
    const int64_t dopoT = std::min(t + kTicksPerGiorno, a);
    const int dopo = z.ScartoSecondi(dopoT);
    if (dopo != prima) {
      int64_t lo = t, hi = dopoT;  // offset at lo is prima, at hi is not
      while (hi - lo > kTicksPerSecondo) {
        const int64_t mid = lo + (hi - lo) / 2 / kTicksPerSecondo * kTicksPerSecondo;
        if (mid <= lo) break;
        (z.ScartoSecondi(mid) == prima ? lo : hi) = mid;
      }
      v.push_back({hi, prima, z.ScartoSecondi(hi)});
      prima = v.back().a;
    }
    t = dopoT;
  }
  return v;
}

std::string Scarto(int s) {
  char buf[16];
  const int a = s < 0 ? -s : s;
  if (a % 60) std::snprintf(buf, sizeof buf, "%c%02d%02d%02d", s < 0 ? '-' : '+', a / 3600, a / 60 % 60, a % 60);
  else std::snprintf(buf, sizeof buf, "%c%02d%02d", s < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return buf;
}

std::string Muro(int64_t ticks) {
  ODataOra t{ticks};
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d", t.Anno(), t.Mese(), t.Giorno(), t.Ora(), t.Minuto(),
                t.Secondo());
  return buf;
}

std::string Osservanza(int64_t muro, int da, int a, const std::string& regola = {}) {
  const char* tipo = a > da ? "DAYLIGHT" : "STANDARD";
  std::string s = std::string("BEGIN:") + tipo + "\r\nDTSTART:" + Muro(muro) + "\r\nTZOFFSETFROM:" + Scarto(da) +
                  "\r\nTZOFFSETTO:" + Scarto(a) + "\r\n";
  if (!regola.empty()) s += "RRULE:" + regola + "\r\n";
  return s + "END:" + tipo + "\r\n";
}

// A yearly rule (month, weekday ordinal or last, time of day) for a change, on the clock before it.
struct Annuale {
  int mese = 0, giornoSettimana = 0, ordinale = 0;  // ordinale -1 = last
  int64_t oraDelGiorno = 0;
  int da = 0, a = 0;

  static Annuale Di(const Cambio& c) {
    const ODataOra muro{c.utc + int64_t(c.da) * kTicksPerSecondo};
    Annuale r;
    r.mese = muro.Mese();
    r.giornoSettimana = muro.GiornoSettimana();
    const int g = muro.Giorno();
    r.ordinale = g + 7 > dataora::GiorniNelMese(muro.Anno(), r.mese) ? -1 : (g - 1) / 7 + 1;
    r.oraDelGiorno = muro.Ticks % kTicksPerGiorno;
    r.da = c.da;
    r.a = c.a;
    return r;
  }
  int64_t MuroIn(int anno) const {
    const int64_t primo = dataora::GiorniDa(anno, mese, 1);
    int64_t g;
    if (ordinale > 0) {
      g = primo + (giornoSettimana - (primo + 1) % 7 + 7) % 7 + 7 * (ordinale - 1);
    } else {
      const int64_t ultimo = primo + dataora::GiorniNelMese(anno, mese) - 1;
      g = ultimo - ((ultimo + 1) % 7 - giornoSettimana + 7) % 7;
    }
    return g * kTicksPerGiorno + oraDelGiorno;
  }
  bool Vale(const Cambio& c, int anno) const {
    return c.da == da && c.a == a && MuroIn(anno) == c.utc + int64_t(c.da) * kTicksPerSecondo;
  }
  std::string Regola() const {
    static const char* codici[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    return "FREQ=YEARLY;BYMONTH=" + std::to_string(mese) + ";BYDAY=" + std::to_string(ordinale) +
           codici[giornoSettimana];
  }
};

}  // namespace

std::string OFusoOrario::VTimezone(int64_t daUtcTicks) const {
  const int annoDa = std::max(ODataOra{daUtcTicks}.Anno() - 1, 1);
  const int annoA = std::max(ODataOra{daUtcTicks}.Anno(), ODataOra::AdessoUtc().Anno()) + 1;
  if (annoA + 8 > 9999) return {};
  auto inizioAnno = [](int anno) { return dataora::GiorniDa(anno, 1, 1) * kTicksPerGiorno; };
  const int64_t da = inizioAnno(annoDa), a = inizioAnno(annoA);
  std::string tzid;  // a TEXT value: a zone made of a TZ rule has commas
  for (char c : Nome()) {
    if (c == ',' || c == ';' || c == '\\') tzid += '\\';
    tzid += c;
  }
  std::string s = "BEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\n";
  const int base = ScartoSecondi(da);
  s += Osservanza(da + int64_t(base) * kTicksPerSecondo, base, base);
  for (const Cambio& c : Cambi(*this, da, a)) s += Osservanza(c.utc + int64_t(c.da) * kTicksPerSecondo, c.da, c.a);

  // What follows: a pair of changes a year that one yearly rule each gives for the years checked.
  constexpr int kAnniProva = 8;
  const auto dopo = Cambi(*this, a, inizioAnno(annoA + kAnniProva));
  bool regola = dopo.size() == 2 * kAnniProva;
  std::array<Annuale, 2> regole;
  if (regola) {
    regole = {Annuale::Di(dopo[0]), Annuale::Di(dopo[1])};
    for (int i = 0; i < kAnniProva && regola; ++i)
      regola = regole[0].Vale(dopo[size_t(2 * i)], annoA + i) && regole[1].Vale(dopo[size_t(2 * i + 1)], annoA + i);
  }
  if (regola) {
    for (const auto& r : regole) s += Osservanza(r.MuroIn(annoA), r.da, r.a, r.Regola());
  } else {
    for (const Cambio& c : Cambi(*this, a, inizioAnno(std::max(annoA, 2037) + 1)))
      s += Osservanza(c.utc + int64_t(c.da) * kTicksPerSecondo, c.da, c.a);
  }
  return s + "END:VTIMEZONE\r\n";
}

}  // namespace vel
