#pragma once
// The record table: one record per archived message, and the append-only log "tabella.log" that
// replays it. Every change is one checked entry at the end of the log. In memory the records are
// columns of their fixed fields; their texts stay in the log, read through a mapping of the file
// (what was appended since the mapping is kept beside it until the file is mapped again), and a
// record is built when it is asked for.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/OAppendLog.h"
#include "core/ODataOra.h"
#include "core/VelFili.h"
#include "mailstore/archive/OMailFlags.h"

namespace vel {

struct OMailRecord {
  int32_t Id = 0;
  uint32_t Uid = 0;
  std::optional<ODataOraOffset> Data;
  int64_t Dimensione = 0;
  int64_t ModificaTick = 0;
  OMailFlags Flag = OMailFlags::Nessuno;
  std::string Cartella;
  std::string Da;
  std::string Oggetto;
  std::string MessageId;
  std::optional<std::string> A;
  std::vector<std::string> Etichette;

  std::string NomeFile() const { return std::to_string(Id) + ".eml"; }
  std::string PercorsoRelativo() const { return Cartella.empty() ? NomeFile() : Cartella + "/" + NomeFile(); }
  std::string ToString() const;
  // Dates compare as the same instant and offset.
  friend bool operator==(const OMailRecord& a, const OMailRecord& b);
};

// A record's fields but its texts: what a walk reads without touching the log. `Cartella` holds
// while the visit lasts.
struct OMailFissi {
  int32_t Id = 0;
  uint32_t Uid = 0;
  std::optional<ODataOraOffset> Data;
  int64_t Dimensione = 0;
  int64_t ModificaTick = 0;
  OMailFlags Flag = OMailFlags::Nessuno;
  std::string_view Cartella;
  // The folder's number in this table: the same folder keeps it while the table is open.
  uint32_t NumeroCartella = 0;
};

namespace archivio {
// Entry payload codec of "tabella.log" (exposed for tests and fuzzing). Decoding never reads
// past `n` and fails (returns none) on anything that does not fit.
std::string CodificaRecord(const OMailRecord& r);
std::optional<OMailRecord> DecodificaRecord(const unsigned char* p, size_t n);
// The layout of "tabella.log": an entry's body is its type byte and payload.
const OFormatoLog& FormatoLog();
std::string Entry(uint8_t tipo, const std::string& payload);
}  // namespace archivio

class OMailTable {
 public:
  explicit OMailTable(std::string percorso);
  ~OMailTable();
  OMailTable(const OMailTable&) = delete;
  OMailTable& operator=(const OMailTable&) = delete;

  int32_t Conteggio() const;
  std::optional<OMailRecord> Trova(int32_t id) const;
  // Every record built at once (its texts too): for tests and tools. Callers that run with a
  // large archive walk it instead.
  std::vector<OMailRecord> Tutti() const;
  int32_t IdMassimo() const;
  void Scrivi(const OMailRecord& r);
  void Elimina(int32_t id);
  void Dispose();
  // Grows with every change of the records: what was built from the table at one value still
  // holds while the value stays.
  uint64_t Versione() const;
  // Visits every record under the table's lock, without copying; `f` must not call the table.
  // Walks and questions share the lock, so that a question from another thread (a row to paint) is
  // answered while a walk goes on; only changes wait for them.
  // Returns the version visited; a walk that Dispose or `token` cut short returns UINT64_MAX, a
  // version nothing was built at.
  uint64_t PerOgni(const std::function<void(const OMailRecord&)>& f, std::stop_token token = {}) const;
  // The same for one record, or for the records of `ids` that exist (in that order); `Con` says
  // whether the record exists.
  // Walks that never read the texts: the fixed fields of every record, or of the records of one
  // folder. Under the table's lock; `f` must not call the table.
  uint64_t PerOgniFissi(const std::function<void(const OMailFissi&)>& f, std::stop_token token = {}) const;
  uint64_t PerOgniFissi(const std::string& cartella, const std::function<void(const OMailFissi&)>& f) const;
  // The whole records of those `scegli` takes from their fixed fields (only their texts are read).
  uint64_t PerOgni(const std::function<bool(const OMailFissi&)>& scegli,
                   const std::function<void(const OMailRecord&)>& f, std::stop_token token = {}) const;
  // The folders that hold at least one record, each once.
  std::vector<std::string> Cartelle() const;
  // The folder of a number a walk gave.
  std::string Cartella(uint32_t numero) const;
  bool Con(int32_t id, const std::function<void(const OMailRecord&)>& f) const;
  // The fixed fields of one record, without reading its texts; false when there is none.
  bool ConFissi(int32_t id, const std::function<void(const OMailFissi&)>& f) const;
  void ConOgni(const std::vector<int32_t>& ids, const std::function<void(const OMailRecord&)>& f) const;
  // The ids written or removed since version `da` (repeats possible); none when the table no
  // longer remembers that far back, and then anything may have changed.
  std::optional<std::vector<int32_t>> CambiatiDopo(uint64_t da) const;
  // The ids, ascending, of the records dated from `da` to `a` (UTC ticks, both included; either
  // open when none): a slice of the date order found by binary search, no record read.
  std::vector<int32_t> IdTraDate(std::optional<int64_t> da, std::optional<int64_t> a) const;
  // About how many records IdTraDate would give (those changed since the order was saved counted
  // as if all in the range), from the same binary search, no id copied.
  size_t ContaTraDate(std::optional<int64_t> da, std::optional<int64_t> a) const;
  // The ids of the `quante` newest records of folder `cartella` but those of `fuori`: newest
  // first, equal dates the lower id first, the undated last. Read from the end of the date order,
  // so that a folder's first screen costs no walk of every record.
  std::vector<int32_t> UltimiDi(const std::string& cartella, size_t quante,
                                const std::unordered_set<int32_t>& fuori = {}) const;
  // The first screen of a folder as the table last held it: the records UltimiDi gave for the
  // first folder asked of it, saved beside the log ("primapagina.dat") then and at Dispose.
  struct PaginaSalvata {
    std::string Cartella;
    std::vector<OMailRecord> Record;  // in UltimiDi's order
    bool Intera = false;              // the whole folder: no record of it comes after them
    bool operator==(const PaginaSalvata&) const = default;
  };
  // The saved page of the log at `percorsoLog`, with what the log holds past it applied: the rows
  // it gives are the folder's first ones (fewer than saved when some went). Reads that file and the
  // log's tail, never the whole log; none when the page is missing, damaged, does not fit the log,
  // or the log grew too much since.
  static std::optional<PaginaSalvata> LeggiPaginaSalvata(const std::string& percorsoLog);
  // Whether record `id` is dated from `da` to `a`, from its fixed fields.
  bool DatatoTra(int32_t id, std::optional<int64_t> da, std::optional<int64_t> a) const;
  // Whether the file was present but not a record table (then kept aside, never overwritten).
  bool FileEstraneo() const { return estraneo_; }
  // The opening checks the log this many bytes at a time (a window ends at the first frame past
  // it), and notes the CRC-32C of the pieces of each window found sound in "<log>.verificata": a
  // later opening takes a window whose bytes give the same values as checked.
  static inline size_t PassoVerifica = size_t(8) << 20;
  // An open that finds many records changed since the date order was saved saves it again beside
  // itself, after the open; off, it is left to the next change or the close.
  static inline bool RinnovoDopoApertura = true;
  // The columns are saved beside the log ("<log>.colonne") as they stand at a length of it, so
  // that an open reads them and replays only the log past that length. Saved again, beside the
  // table, after an open or a merge of the date order, and at the close, once the log has grown
  // past the last copy by this much (and by a sixteenth of what that copy covers).
  static inline size_t CodaColonne = size_t(16) << 20;
  // Bytes of one column copied at a time for that file: a change waits for one piece at most.
  static inline size_t PezzoColonne = size_t(1) << 20;
  // The log length the open took from the saved columns; 0 when it replayed the whole log.
  size_t DallaCopia() const { return dallaCopia_; }
  // Waits for what the table writes beside itself after an open or a merge (the date order, the
  // columns' copy).
  void AttendiAccanto();

 private:
  void Appendi(const std::string& entry);
  std::string percorso_;
  std::unique_ptr<OAppendLog> log_;
  bool estraneo_ = false;
  // Shared by walks and questions, taken alone by changes and by the date order's upkeep.
  mutable std::shared_mutex m_;
  // Set as Dispose begins, without the lock: a walk over every record stops at the next one.
  std::atomic<bool> chiudendo_{false};
  bool Chiudendo() const { return chiudendo_.load(std::memory_order_relaxed); }
  // The records in columns (see the source file).
  struct Colonne;
  std::unique_ptr<Colonne> c_;
  uint64_t versione_ = 0;
  std::deque<int32_t> cambiati_;  // the ids of the last changes, the newest last (version versione_)
  void Cambiato(int32_t id);
  // The date order: the (UTC ticks, id) of the dated records by date, kept in "perdata.dat" beside
  // the log as the table stood at a length of the log, mapped, each block checked the first time a
  // question reads it; the ids written or removed since are kept apart with their dates. Too many of
  // those and the order is saved again, merged with them; a copy that does not fit the log, and the
  // order is built again from the records.
  struct OrdineDate;
  std::unique_ptr<OrdineDate> ordine_;
  std::string pDate_;
  // The first folder asked of UltimiDi, how many rows and which ids left out: its page is saved.
  struct Pagina {
    std::string Cartella;
    size_t Quante = 0;
    std::unordered_set<int32_t> Fuori;
  };
  mutable std::optional<Pagina> pagina_;
  std::string pPagina_;
  std::vector<int32_t> Ultimi(const std::string& cartella, size_t quante,
                              const std::unordered_set<int32_t>& fuori) const;
  void ScriviPagina(const std::vector<int32_t>& ids) const;
  // A window of the log whose frames were found sound, and per piece of its bytes (pieces of the
  // same size from its start, the last one shorter) their CRC-32C and where in the piece the first
  // frame starting there starts (UINT32_MAX for none): the pieces are framed each on its own.
  struct Verificata {
    size_t Da = 0, A = 0;
    std::vector<uint32_t> Crc, Primo;
    bool operator==(const Verificata&) const = default;
  };
  std::string pVerificate_;
  static std::vector<Verificata> LeggiVerificate(const std::string& percorso, size_t pezzo);
  static void ScriviVerificate(const std::string& percorso, size_t pezzo, const std::vector<Verificata>& v);
  // The note of window [da, a), its frames starting at `inizi`.
  static Verificata Annota(std::string_view d, size_t da, size_t a, size_t pezzo, size_t fili,
                           const std::vector<size_t>& inizi);
  void Toccato(int32_t id, std::optional<int64_t> utc);
  void OrdineDopoApertura(int64_t coperto, const std::vector<int32_t>& dopo);
  void PreparaOrdine(bool nelFile = true) const;
  void ScriviOrdine(const std::vector<std::pair<int64_t, int32_t>>& voci, bool soloInMemoria = false) const;
  void RinnovaOrdine() const;
  std::optional<std::vector<std::pair<int64_t, int32_t>>> OrdineFuso(bool segna) const;
  void SalvaOrdine(const std::string& corpo, const std::vector<int64_t>& primi, const std::vector<uint32_t>& somme,
                   int64_t coperto) const;
  void RinnovaAccanto();
  // One thread at a time beside the table: the date order merged (`ordine`), then the columns saved
  // when due. Started by the open or under the lock taken alone.
  void AvviaAccanto(bool ordine);
  void Accanto(bool ordine);
  VelFili::Affiancato accanto_;
  std::atomic<bool> accantoInCorso_{false};
  // The columns' copy: read by the open (false when it is missing or does not fit the log; then
  // nothing of it is kept), written as the table stands (`accanto`: beside changes, a piece of a
  // column under the lock at a time; else under the caller's lock).
  std::string pColonne_;
  size_t dallaCopia_ = 0;
  size_t copiaColonne_ = 0;  // the log length the latest copy stands for
  bool LeggiColonne(size_t inizio, size_t fine, int64_t& ordine, std::vector<int32_t>& toccati);
  bool ColonneDovute() const;
  void ScriviColonne(bool accanto);
  // [lo, hi) of the saved order's entries dated from `min` to `max`, its blocks checked.
  void TrattoOrdine(int64_t min, int64_t max, size_t& lo, size_t& hi) const;
};

class OMailIdCounter {
 public:
  explicit OMailIdCounter(std::string percorso);
  int32_t Prossimo();
  void AlmenoDa(int32_t n);
  // Reserves on disk at least the next `n` ids now, so that the Prossimo calls for them, made
  // under the caller's own lock, need no durable write of their own.
  void Riserva(int32_t n);

 private:
  void ScriviFine(int64_t fine);
  static constexpr int64_t kPassoMassimo = 4096;
  std::string percorso_;
  std::mutex m_;
  int64_t prossimo_ = 1;
  int64_t fine_ = 1;
  int64_t passo_ = 64;
};

}  // namespace vel

template <>
struct std::hash<vel::OMailRecord> {
  size_t operator()(const vel::OMailRecord& r) const noexcept {
    return std::hash<int32_t>()(r.Id) ^ (std::hash<int64_t>()(r.ModificaTick) << 1) ^
           std::hash<std::string>()(r.Cartella);
  }
};
