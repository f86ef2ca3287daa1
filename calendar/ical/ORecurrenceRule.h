#pragma once
// An RRULE value. Parts not understood (X- names, RSCALE, SKIP, ...) are kept in text and written
// back; malformed values are skipped part by part.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/ical/OCalTempo.h"

namespace vel {

// One BYDAY entry: ordinal (0 = every such weekday) and weekday, 0 = Sunday.
struct OGiornoRegola {
  int Ordinale = 0;
  int Giorno = 1;
  friend bool operator==(const OGiornoRegola&, const OGiornoRegola&) = default;
};

struct ORecurrenceRule {
  std::string Frequenza = "DAILY";
  int Intervallo = 1;
  std::optional<int> Conteggio;
  std::optional<OCalTempo> Fino;
  std::vector<int> Mesi;                       // BYMONTH 1..12
  std::vector<int> Settimane;                  // BYWEEKNO, non-zero, -53..53
  std::vector<int> GiorniDelMese;              // BYMONTHDAY, non-zero, -31..31
  std::vector<int> GiorniDellAnno;             // BYYEARDAY, non-zero, -366..366
  std::vector<OGiornoRegola> GiorniSettimana;  // BYDAY
  std::vector<int> Ore;                        // BYHOUR 0..23
  std::vector<int> Minuti;                     // BYMINUTE 0..59
  std::vector<int> Secondi;                    // BYSECOND 0..60
  std::vector<int> Posizioni;                  // BYSETPOS, non-zero
  int InizioSettimana = 1;                     // WKST, 0 = Sunday
  std::vector<std::string> Altre;              // "KEY=VALUE" parts kept as read

  // None when the text has no FREQ part.
  static std::optional<ORecurrenceRule> Analizza(std::string_view testo);
  std::string ToString() const;

  static constexpr const char* kCodiciGiorni[7] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  static std::optional<int> GiornoDaCodice(std::string_view codice);

  friend bool operator==(const ORecurrenceRule&, const ORecurrenceRule&) = default;
};

}  // namespace vel
