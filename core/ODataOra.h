#pragma once
// The date-time types the persisted records mirror: 100-ns ticks since 0001-01-01 00:00 with a kind
// (unspecified, UTC, local), a local clock time with its offset from UTC, and a duration in ticks.
// Local time follows the process's time zone (TZ) through the zone service (OFusoOrario.h).
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

constexpr int64_t kTicksPerMillisecondo = 10'000;
constexpr int64_t kTicksPerSecondo = 10'000'000;
constexpr int64_t kTicksPerMinuto = 60 * kTicksPerSecondo;
constexpr int64_t kTicksPerOra = 60 * kTicksPerMinuto;
constexpr int64_t kTicksPerGiorno = 24 * kTicksPerOra;
constexpr int64_t kTicksEpocaUnix = 621'355'968'000'000'000;  // 1970-01-01
constexpr int64_t kTicksMassimi = 3'155'378'975'999'999'999;  // 9999-12-31 23:59:59.9999999

struct ODurata {
  int64_t Ticks = 0;
  static constexpr ODurata Millisecondi(int64_t ms) { return {ms * kTicksPerMillisecondo}; }
  static constexpr ODurata Secondi(int64_t s) { return {s * kTicksPerSecondo}; }
  static constexpr ODurata Minuti(int64_t m) { return {m * kTicksPerMinuto}; }
  static constexpr ODurata Ore(int64_t h) { return {h * kTicksPerOra}; }
  static constexpr ODurata Giorni(int64_t d) { return {d * kTicksPerGiorno}; }
  double TotaleMillisecondi() const { return double(Ticks) / kTicksPerMillisecondo; }
  double TotaleSecondi() const { return double(Ticks) / kTicksPerSecondo; }
  double TotaleMinuti() const { return double(Ticks) / kTicksPerMinuto; }
  // "[-][d.]hh:mm:ss[.fffffff]"
  std::string Testo() const;
  static std::optional<ODurata> DaTesto(std::string_view s);
  auto operator<=>(const ODurata&) const = default;
  ODurata operator-() const { return {-Ticks}; }
};

enum class ODataOraTipo : uint8_t { NonSpecificato = 0, Utc = 1, Locale = 2 };

struct ODataOraOffset;

struct ODataOra {
  int64_t Ticks = 0;
  ODataOraTipo Tipo = ODataOraTipo::NonSpecificato;

  static ODataOra Adesso();     // local clock, kind Locale
  static ODataOra AdessoUtc();  // kind Utc
  static ODataOra Minimo() { return {}; }
  static ODataOra Massimo(ODataOraTipo t = ODataOraTipo::NonSpecificato) { return {kTicksMassimi, t}; }
  static ODataOra DaUnixMs(int64_t ms, ODataOraTipo t = ODataOraTipo::Utc) {
    return {kTicksEpocaUnix + ms * kTicksPerMillisecondo, t};
  }
  static ODataOra DaUnixSecondi(int64_t s, ODataOraTipo t = ODataOraTipo::Utc) { return DaUnixMs(s * 1000, t); }
  // Returns none for a date that does not exist (month 13, 30 February, year 0).
  static std::optional<ODataOra> Da(int anno, int mese, int giorno, int ora = 0, int minuto = 0, int secondo = 0,
                                    int millisecondo = 0, ODataOraTipo t = ODataOraTipo::NonSpecificato);
  // ISO 8601 as the records write it: "2024-05-01T10:00:00", fractions only when not zero (up to
  // seven digits, trailing zeros dropped), "Z" for UTC, the local offset ("+02:00") for local times.
  std::string Iso() const;
  // Reads that form, a date alone, and any offset ("Z", "+hh:mm", "+hhmm"); with an offset the
  // result is local time (kind Locale), as the records read it back.
  static std::optional<ODataOra> DaIso(std::string_view s);

  int Anno() const;
  int Mese() const;
  int Giorno() const;
  int Ora() const { return int((Ticks / kTicksPerOra) % 24); }
  int Minuto() const { return int((Ticks / kTicksPerMinuto) % 60); }
  int Secondo() const { return int((Ticks / kTicksPerSecondo) % 60); }
  int Millisecondo() const { return int((Ticks / kTicksPerMillisecondo) % 1000); }
  int64_t FrazioneTicks() const { return Ticks % kTicksPerSecondo; }
  int GiornoSettimana() const { return int((Ticks / kTicksPerGiorno + 1) % 7); }  // 0 = Sunday
  int GiornoAnno() const;
  ODataOra Data() const { return {Ticks - Ticks % kTicksPerGiorno, Tipo}; }
  ODurata OraDelGiorno() const { return {Ticks % kTicksPerGiorno}; }

  // Unspecified counts as local when going to UTC, and as UTC when going to local, as usual.
  ODataOra Utc() const;
  ODataOra Locale() const;
  int64_t UnixMs() const;  // of the UTC instant
  ODataOra Aggiungi(ODurata d) const { return {Ticks + d.Ticks, Tipo}; }
  ODataOra AggiungiMesi(int mesi) const;
  ODataOra AggiungiAnni(int anni) const { return AggiungiMesi(anni * 12); }

  // Ticks only, whatever the kind.
  friend bool operator==(const ODataOra& a, const ODataOra& b) { return a.Ticks == b.Ticks; }
  friend auto operator<=>(const ODataOra& a, const ODataOra& b) { return a.Ticks <=> b.Ticks; }
  friend ODurata operator-(const ODataOra& a, const ODataOra& b) { return {a.Ticks - b.Ticks}; }
};

// A clock time and its offset from UTC in minutes.
struct ODataOraOffset {
  int64_t Ticks = 0;  // the clock time
  int OffsetMinuti = 0;

  static ODataOraOffset Adesso();
  static ODataOraOffset AdessoUtc() { return {ODataOra::AdessoUtc().Ticks, 0}; }
  static ODataOraOffset DaUtc(ODataOra utc, int offsetMinuti) {
    return {utc.Ticks + offsetMinuti * kTicksPerMinuto, offsetMinuti};
  }
  static ODataOraOffset DaUnixMs(int64_t ms) { return {kTicksEpocaUnix + ms * kTicksPerMillisecondo, 0}; }
  int64_t UtcTicks() const { return Ticks - OffsetMinuti * kTicksPerMinuto; }
  ODataOra Utc() const { return {UtcTicks(), ODataOraTipo::Utc}; }
  ODataOra Locale() const { return Utc().Locale(); }
  ODataOra Orologio() const { return {Ticks, ODataOraTipo::NonSpecificato}; }
  int64_t UnixMs() const { return (UtcTicks() - kTicksEpocaUnix) / kTicksPerMillisecondo; }
  std::string Iso() const;  // "2024-05-01T10:00:00+02:00"
  static std::optional<ODataOraOffset> DaIso(std::string_view s);

  // The same instant is the same value, whatever the offset.
  friend bool operator==(const ODataOraOffset& a, const ODataOraOffset& b) { return a.UtcTicks() == b.UtcTicks(); }
  friend auto operator<=>(const ODataOraOffset& a, const ODataOraOffset& b) { return a.UtcTicks() <=> b.UtcTicks(); }
};

namespace dataora {
bool Bisestile(int anno);
int GiorniNelMese(int anno, int mese);
// Days since 0001-01-01 of a proleptic Gregorian date (mese 1-12), and back; day numbers >= 0.
int64_t GiorniDa(int anno, int mese, int giorno);
void DataDaGiorni(int64_t giorni, int& anno, int& mese, int& giorno);
// Offset of the process's zone from UTC, in minutes, at a UTC instant or at a local clock time.
int OffsetLocaleMinuti(int64_t utcTicks);
int OffsetLocaleDaOrologioMinuti(int64_t localTicks);
}  // namespace dataora

}  // namespace vel
