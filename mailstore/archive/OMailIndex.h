#pragma once
// The full-text inverted index of one archive: posting lists per (term, field) key, an append-only
// forward log "diretto.log" of adds and deletes, and the snapshot "inverso.dat", whose lists stay
// in the file (mapped) until a search needs them. What the log holds past the snapshot is the
// delta: replayed at open, kept in memory as the ids added to each list since, and merged into a
// new snapshot beside the caller once it reaches a share of the snapshot's size (or a bound), so
// that a receive costs what it brings, not what the archive holds. The merge writes the new
// snapshot in pieces, each forced to the disk with a record of how far it got: one cut short by a
// close or a kill is taken up again by the next merge, started at open when the delta is large.
// As the delta grows, its lists are also written whole beside the snapshot ("inverso.recenti"): an
// open reads them and replays only the log after them, however long merges are kept from ending.
// Everything here can be rebuilt from the archive; damage is cut back to what is sound.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/OAppendLog.h"
#include "core/VelFili.h"
#include "mailstore/archive/OMailQuery.h"
#include "mailstore/archive/OMappaElenchi.h"
#include "mailstore/archive/OMessaggioArchivio.h"
#include "mailstore/archive/OPosizioniId.h"
#include "mailstore/archive/OPostings.h"
#include "mailstore/archive/OSaltiElenco.h"
#include "mailstore/archive/OTermDict.h"

namespace vel {

class OMailIndex {
 public:
  using Filtro = std::function<bool(int32_t)>;
  using TestoFrase = std::function<std::optional<std::string>(int32_t)>;
  // Whether the message holds every phrase (folded words, each a contiguous run).
  using VerificaFrasi = std::function<bool(int32_t, const std::vector<std::vector<std::string>>&)>;

  explicit OMailIndex(std::string cartella);
  ~OMailIndex();
  OMailIndex(const OMailIndex&) = delete;
  OMailIndex& operator=(const OMailIndex&) = delete;

  int32_t Conteggio() const;
  std::vector<int32_t> Id() const;
  std::vector<uint32_t> Vettore(const OMessaggioArchivio& m);
  std::vector<uint32_t> Vettore(const OMailMessage& m) { return Vettore(OMessaggioArchivio::DaMessaggio(m)); }
  void Aggiungi(int32_t id, const std::vector<uint32_t>& chiavi);
  // Aggiungi of several messages under one lock, their frames in one write. Ids must differ.
  void AggiungiLotto(const std::vector<std::pair<int32_t, std::vector<uint32_t>>>& voci);
  // What AggiungiLotto writes and adds, made on any thread without the lock: the frames, and every
  // (key, id) pair sorted by key, so that under the lock each list is found once and grows in order.
  struct LottoPronto {
    std::vector<int32_t> Id;
    std::string Fotogrammi;
    std::vector<int64_t> Inizi;  // of each one's frame in Fotogrammi
    std::vector<uint64_t> Coppie;
  };
  // Throws OArchivioException("id non crescenti") when two ids are equal or one is not positive.
  static LottoPronto PreparaLotto(const std::vector<std::pair<int32_t, std::vector<uint32_t>>>& voci);
  void AggiungiLotto(const LottoPronto& lotto);
  void Elimina(int32_t id);
  std::vector<int32_t> Cerca(const OMailQuery& q, int32_t limite, const Filtro& filtro = nullptr,
                             const TestoFrase& testoFrase = nullptr, std::stop_token token = {}) const;
  // `entro`: when given, the ids (ascending) the results are taken from, such as those a date
  // condition allows; the filter is still asked about each.
  std::vector<int32_t> CercaConVerifica(const OMailQuery& q, int32_t limite, const Filtro& filtro,
                                        const VerificaFrasi& frasi, std::stop_token token = {},
                                        const OIdList* entro = nullptr) const;
  // Writes a snapshot of the whole log now, on the caller's thread.
  void Salva();
  // The save after a receive: starts a merge beside the caller when the delta has reached its
  // share of the snapshot (see SogliaFusione, RapportoFusione), else writes nothing.
  void SalvaSeServe();
  // Waits up to `attesa` for a merge under way; whether none is left running.
  bool AttendiFusione(std::chrono::milliseconds attesa) const;
  bool DaCompattare() const;
  int32_t CompattaSeServe();
  void Compatta();
  void Svuota();
  // How many times Svuota has emptied the index: keys that Vettore gave before an emptying name
  // terms the dictionary no longer has.
  uint64_t Svuotamenti() const { return svuotamenti_.load(); }
  void Dispose();

  // Bytes of one frame's payload (exposed for tests and fuzzing of the log format).
  static std::string Payload(uint8_t tipo, int32_t id, const std::vector<uint32_t>& chiavi);
  // Decodes the keys of a payload; none when it does not fit in `n` bytes.
  static std::optional<std::vector<uint32_t>> ChiaviDaPayload(const uint8_t* p, size_t n);
  const std::string& Cartella() const { return cartella_; }
  // A merge starts once the log past the snapshot holds at least SogliaFusione bytes and
  // 1/RapportoFusione of the snapshot's size, or TettoFusione bytes whatever that size: the open
  // replays the delta. Tests lower the first.
  static inline size_t SogliaFusione = size_t(2) << 20;
  static inline size_t RapportoFusione = 16;
  static inline size_t TettoFusione = size_t(4) << 20;
  // About how many bytes of the new snapshot a merge writes between two records of its progress.
  // Tests lower it.
  static inline size_t BytePerPezzo = size_t(16) << 20;
  // The delta, in bytes of the log, at which a merge becomes due over a snapshot of `byteFoto` bytes.
  static uint64_t DeltaDovuto(uint64_t byteFoto);
  // How long a close waits for a merge under way (or one it starts); a longer one stops after the
  // piece it is writing, the next merge going on from there.
  static inline std::chrono::milliseconds AttesaChiusura{2000};
  // The open reads the snapshot's head (ids and list directory) this many bytes at a time.
  // Tests lower it, so that entries lie across the buffer's end.
  static inline size_t BufferLettura = size_t(1) << 20;
  // A replay adds the ids it has gathered once they come to this many (key, id) pairs. Tests lower it.
  static inline size_t CoppiePerScarico = size_t(1) << 21;
  // Once the log holds this many bytes past what an open would take from files, a save (or the
  // close) writes the delta as it stands in memory to "inverso.recenti": the open then reads it
  // and replays only the log after it, whatever the merges have been kept from. Tests lower it.
  static inline size_t SogliaRecenti = size_t(256) << 10;
  // Where the last open started replaying the log (past the snapshot, or past "inverso.recenti").
  int64_t RilettoDa() const { return rilettoDa_; }

 private:
  // The lists of the snapshot read at open, left in the file (mapped read-only) and decoded when
  // a search needs them; sorted by key.
  struct Base;
  struct Disposizione;
  struct Rilettura;
  // What a merge has written of the next snapshot, kept beside it: the snapshot and log length it
  // started from, the log length it covers (and a check of the log's last bytes there), the check
  // of its layout, how many lists it has written and the check of the head so far.
  struct Avanzamento {
    int64_t daCoperto = 8;
    uint64_t daByte = 0;
    int64_t coperto = 8;
    uint32_t codaLog = 0, impronta = 0;
    int32_t liste = 0, fatte = 0;
    uint32_t testa = 0;
    static constexpr size_t kByte = 56;
    std::string Codifica() const;
    static std::optional<Avanzamento> Decodifica(std::string_view s);
  };
  using Vista = OElencoCodificato;
  using Posizioni = OPosizioniId;
  // Skip tables of the long lists searched; none for a list found unsound. Filled under the
  // shared lock by searches that may read thousands of lists on several threads at once, hence
  // in parts, each with its mutex; an entry dropped when its list changes.
  struct Salti {
    struct Parte {
      std::mutex m;
      // By key, the snapshot's lists with bit 32 set.
      std::unordered_map<uint64_t, std::shared_ptr<const OSaltiElenco>> perChiave;
    };
    static constexpr size_t kParti = 64;
    std::array<Parte, kParti> parti;
    Parte& Di(uint64_t chiave) { return parti[(chiave ^ (chiave >> 32)) % kParti]; }
    void Togli(uint32_t chiave) {  // under the exclusive lock
      auto& p = Di(chiave);
      if (!p.perChiave.empty()) p.perChiave.erase(chiave);
    }
  };
  // The coded lists a query term or group stands for, with the keys (for the log) and the
  // sum of their counts.
  struct Liste {
    std::vector<OElencoCodificato> v;
    std::vector<uint32_t> chiavi;
    // Beside each list, the skip table it was checked by (none for a short or an added list).
    std::vector<std::shared_ptr<const OSaltiElenco>> salti;
    size_t stima = 0;
  };
  // The lists of a group made ready to read in parts: long ones by their skip tables, short
  // ones decoded; an unsound list has neither and is left out.
  struct Lettura {
    std::vector<std::shared_ptr<const OSaltiElenco>> salti;
    std::vector<OIdList> corte;
    // Short lists read from the newest id down: bytes and id left of each (OSaltiElenco::DallaFine),
    // and whether it is still to be checked (when a range first reaches its last id).
    std::vector<std::pair<size_t, int64_t>> coda;
    std::vector<uint8_t> daVerificare;
    int32_t massimo = 0;
    int32_t piuLunga = 0;
  };
  struct Stato {
    std::shared_ptr<const Base> base;
    // Lists changed since the snapshot, whole; a key here hides the snapshot's list. Only a
    // removal (a message indexed again) copies a list here.
    OMappaElenchi inverso;
    // The ids added since the snapshot to a list it holds (all above its last id), or the whole
    // list of a key it lacks: searched beside the snapshot's list.
    OMappaElenchi aggiunte;
    Posizioni vivi;
    std::unordered_map<int32_t, int64_t> eliminati;
    // The ids of `vivi` as one bit each over the id space: a search checks every hit, and a
    // bitmap stays in cache where a hash table of a million entries does not.
    std::vector<uint64_t> bitVivi;
    void Vivo(int32_t id, int64_t pos);
    void Morto(int32_t id);
    bool EVivo(int32_t id) const {
      const size_t i = size_t(uint32_t(id)) >> 6;
      if (i < bitVivi.size()) return bitVivi[i] >> (uint32_t(id) & 63) & 1;
      return !vivi.lontani.empty() && vivi.lontani.count(id);
    }
    std::shared_ptr<Salti> salti = std::make_shared<Salti>();
    std::optional<Vista> Elenco(uint32_t chiave) const;
    std::optional<Vista> Aggiunte(uint32_t chiave) const;
    // The list that `id` (and ids above it) go into: the delta's, or the snapshot's list copied
    // out when `id` is not above every id that list has.
    OElenco& PerAggiungere(uint32_t chiave, int32_t id);
    void Rimuovi(uint32_t chiave, int32_t id);
    // Pairs (key << 32 | id), sorted by key, added to their lists: each list looked up once.
    void AggiungiCoppie(const std::vector<uint64_t>& coppie);
    // The skip table of the list of `chiave`, `v` as Elenco gave it; none when it is unsound.
    std::shared_ptr<const OSaltiElenco> SaltiDi(uint32_t chiave, const Vista& v) const;
    // The live ids in [da, a], ascending; `lontani` the far ones, ascending.
    OIdList ViviTra(int32_t da, int32_t a, const std::vector<int32_t>& lontani) const;
    // Whether `v` lies in the snapshot's mapping (it is then the snapshot's list of its key).
    bool DellaBase(const Vista& v) const;
    // Whether the list is sound; a snapshot's list is checked on first use.
    bool Sana(uint32_t chiave, const Vista& v) const;
    // The list of a key to change: the snapshot's (and the ids added since) copied out.
    OElenco& Modificabile(uint32_t chiave);
    uint32_t ChiaveMassima(bool& alcuna) const;
  };
  int64_t ScriviFotogramma(uint8_t tipo, int32_t id, const std::vector<uint32_t>& chiavi, bool scarica = true);
  std::vector<uint32_t> LeggiVettore(int64_t pos) const;
  void Applica(int32_t id, const std::vector<uint32_t>& chiavi, int64_t pos);
  void TogliDaElenchi(int32_t id, const std::vector<uint32_t>& chiavi);
  // What a snapshot is written from, taken under the shared lock.
  struct Cattura;
  std::shared_ptr<const Cattura> Istantanea() const;
  // The snapshot on disk read into `s` (its head checked; lists mapped); the log length it covers,
  // 8 when there is none usable. With `soloId`, only its ids are read (and nothing is mapped).
  int64_t CaricaFotografia(Stato& s, int64_t lunghezzaLog, uint64_t& byte, bool soloId = false) const;
  void Rileggi(int64_t da);
  // What "inverso.recenti" holds, read and checked (against the log too); none when it is not usable.
  struct Recenti;
  std::unique_ptr<Recenti> LeggiRecenti() const;
  // `r` added to the snapshot read into `s` (covering the log to `da`, of `byteFoto` bytes) when it
  // was made over that snapshot; the log length it covers, else `da` (`s` then untouched).
  static int64_t AggiungiRecenti(Stato& s, Recenti& r, int64_t da, uint64_t byteFoto);
  // Writes "inverso.recenti" when the log has grown SogliaRecenti past it (or past the snapshot).
  void ScriviRecentiSeServe();
  // The log's frames in [da, a) replayed into `s` through a descriptor of its own (no lock needed);
  // false when one is not sound or `fermo` asks to stop.
  bool RileggiIntervallo(Stato& s, int64_t da, int64_t a, std::stop_token fermo = {}) const;
  // A merge written: its snapshot taken in place of the state it was made from, the log past it replayed.
  void Adotta(const Cattura& c);
  // The merge beside the caller: the state the log held at its end (or where a merge cut short
  // stopped) made again from the snapshot and the log, then written in pieces.
  void Fondi(std::stop_token fermo);
  // The record of a merge cut short, when it can still be taken up over the snapshot and log in place.
  std::optional<Avanzamento> Ripresa() const;
  // Removes the snapshot and what a merge left of the next one.
  void TogliFotografia();
  // A snapshot list found damaged: the state is made again from the log alone.
  void RicostruisciSeGuasta();
  std::vector<int32_t> CercaInStato(const OMailQuery& q, int32_t limite, const Filtro& filtro,
                                    const VerificaFrasi& frasi, std::stop_token token, const OIdList* entro) const;
  bool FusioneDovuta() const;
  void AvviaFusione();
  OIdList IdDelTermine(const OTermineQuery& t) const;
  void ListeDelTermine(const OTermineQuery& t, Liste& l) const;
  OIdList Unione(const Liste& l) const;
  // The ids of `cand` (ascending) that any of the lists holds, long lists read only in the blocks
  // that may hold them.
  OIdList FiltraPerListe(const OIdList& cand, const Liste& l, const Lettura& let) const;
  // `dallaFine`: for UnioneTra, else for FiltraPerListe.
  Lettura Prepara(const Liste& l, bool dallaFine) const;
  // The union of the lists, only its ids in [da, a]; called for ranges of ids going down, each
  // below the last.
  OIdList UnioneTra(const Liste& l, Lettura& let, int32_t da, int32_t a) const;
  // Writes the snapshot of `c` in pieces (taking up the pieces a merge of the same state wrote),
  // forced to the disk and renamed over the old; false when `fermo` stopped it between two pieces.
  bool ScriviFotografia(const Cattura& c, std::stop_token fermo = {}) const;
  bool FotografiaDaScrivere(int64_t lunghezza) const;
  // Salva with fusioneM_ held and no merge under way.
  void SalvaOra();
  // Waits for the merge under way, fusioneM_ held; with `ferma`, stops it after its piece.
  void AttendiInCorso(bool ferma = false);
  void ApriLog();

  std::string cartella_;
  std::string pLog_, pFoto_, pNuovo_, pParziale_, pAvanzamento_, pRecenti_;
  mutable std::shared_mutex rw_;
  Stato s_;
  std::unique_ptr<OAppendLog> log_;
  std::unique_ptr<OTermDict> termini_;
  int64_t modifiche_ = 0;
  // What the snapshot on disk covers (log length, change count): a save with nothing new writes nothing.
  mutable std::mutex fotoM_;
  mutable int64_t fotoLog_ = -1;
  mutable int64_t fotoModifiche_ = -1;
  // The log length the snapshot on disk covers and its size: what the delta is measured against.
  mutable int64_t coperto_ = 8;
  mutable uint64_t fotoByte_ = 0;
  // What "inverso.recenti" on disk covers: the snapshot it is over and the log length it reaches.
  int64_t recentiSu_ = -1, recentiFino_ = 0;
  std::mutex recentiM_;  // one writer of it at a time
  int64_t rilettoDa_ = 8;
  // The merge under way, if any, and what stops it (a close waits for it to stop).
  mutable std::mutex fusioneM_;
  mutable std::optional<VelTask<void>> fusione_;
  std::stop_source fermaFusione_;
  // The process that started it: a child made by fork has none of its parent's threads to wait for.
  pid_t processoFusione_ = 0;
  uint64_t generazione_ = 0;  // grows when the log is written anew (compaction, emptying)
  std::atomic<int> compattando_{0};
  bool chiuso_ = false;
  std::atomic<uint64_t> svuotamenti_{0};
};

}  // namespace vel
