#pragma once
// The calendars on disk: one folder per calendar below the root (".ocal" metadata and one ".ics"
// file per event series) and, at the root, ".testi.cache" with the text of every series file, so
// a start reads one file instead of hundreds. Parsed series are cached by path and modification
// time and handed out as shared, immutable values. Never trusts sizes read from the cache file;
// names from outside (calendar names, UIDs) never lead outside the root.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "calendar/ical/OCalEvento.h"
#include "calendar/ical/OICalComponente.h"
#include "calendar/store/OCalCalendario.h"
#include "calendar/store/OCalSerie.h"

namespace vel {

class OCalendarStore {
 public:
  explicit OCalendarStore(const std::filesystem::path& radice);

  const std::filesystem::path& Radice() const { return radice_; }

  // Every calendar, read afresh, by folder name ignoring case.
  std::vector<OCalCalendario> Calendari() const;
  std::optional<OCalCalendario> Calendario(std::string_view id) const;
  OCalCalendario CreaCalendario(std::string_view nome, std::string_view colore, OCalTipo tipo,
                                std::optional<std::string> url);
  void SalvaCalendario(const OCalCalendario& c) const;
  void EliminaCalendario(std::string_view id);

  std::filesystem::path FileEvento(std::string_view id, std::string_view uid) const;
  // Every series of one calendar, or of all when no id is given.
  std::vector<OCalSerie> Serie(std::optional<std::string_view> id = std::nullopt);
  // Every series of every calendar, one shared list per calendar in the order of Calendari. A
  // calendar's list is kept while its folder and its ".ocal" keep their modification times (every
  // write through the store drops it too), so a call with nothing changed lists no series file.
  using ListaSerie = std::shared_ptr<const std::vector<OCalSerie>>;
  std::vector<ListaSerie> SerieCondivise();
  std::optional<OCalSerie> Serie(std::string_view id, std::string_view uid);
  std::optional<OCalSerie> Leggi(const OCalCalendario& c, const std::filesystem::path& file);
  // Writes one series file unless it already holds that text. Each TZID the events use gets its
  // VTIMEZONE: from those given, else generated from the system's zone of that name.
  void SalvaSerie(std::string_view id, std::vector<OCalEvento> eventi,
                  const std::optional<std::vector<OICalComponente>>& fusi = std::nullopt);
  void EliminaSerie(std::string_view id, std::string_view uid);
  // Replaces every series of a calendar with the content of one iCalendar text; the number of UIDs.
  int Sostituisci(std::string_view id, std::string_view testo);

  static const OICalComponente* Vcalendar(const std::vector<OICalComponente>& componenti);
  static std::vector<OCalEvento> EventiConUid(const OICalComponente& vcalendar);
  // The file name of a series: ToFs of the UID, cut with a stable hash when too long, and ".ics".
  static std::string NomeFileSerie(std::string_view uid);

 private:
  // A series file's text: a view into the buffer it was read in (the whole cache file, or the file).
  struct Testo {
    std::shared_ptr<const std::string> dati;
    std::string_view testo;
    int64_t ticks = 0;
  };
  struct InCache {
    std::optional<OCalSerie> serie;
    int64_t ticks = 0;
  };
  // One series file's text parsed; none when it holds no event with a UID. Throws on a broken text.
  static std::optional<OCalSerie> AnalizzaSerie(std::string_view testo);
  std::string Relativo(const std::filesystem::path& file) const;
  Testo TestoDi(const std::filesystem::path& file, int64_t ticks, uintmax_t dimensione);
  void CaricaTesti();
  void DimenticaTesti(const std::unordered_set<std::string_view>& visti);
  void SalvaTestiSeCambiati();
  void DimenticaFile(const std::filesystem::path& file);
  std::vector<std::filesystem::path> Cartelle() const;
  void ScriviMeta(const OCalCalendario& c) const;
  OCalCalendario LeggiCalendario(const std::filesystem::path& cartella) const;
  struct Cartella {
    int64_t ticks = 0;      // of the folder
    int64_t ticksMeta = 0;  // of its ".ocal" (0 when missing)
    uintmax_t dimensioneMeta = 0;
    ListaSerie serie;
    // Every series file listed, relative to the root; shared, as a kept folder is copied per call.
    std::shared_ptr<const std::vector<std::string>> relativi;
  };
  // One folder listed: its times and series files into the Cartella, its calendar and files returned.
  struct Elenco {
    OCalCalendario cal;
    std::vector<std::filesystem::path> file;
  };
  Elenco ElencaCartella(const std::filesystem::path& cartella, int64_t adesso, Cartella& c) const;
  // The lists of every calendar, or of the one named.
  std::vector<ListaSerie> Elenca(std::optional<std::string_view> id);

  std::filesystem::path radice_;
  mutable std::mutex blocco_;  // caches, changed flag, creating and deleting folders
  std::mutex bloccoTesti_;     // one save of the text cache at a time; taken before blocco_
  std::unordered_map<std::string, InCache> seriePerFile_;
  std::optional<std::unordered_map<std::string, Testo>> testi_;
  bool testiCambiati_ = false;
  // The series lists by calendar folder name, as SerieCondivise last found them.
  mutable std::map<std::string, Cartella, std::less<>> cartelle_;
  mutable uint64_t versione_ = 0;  // counts the writes that dropped a list
};

}  // namespace vel
