#pragma once
// The full-text inverted index of one archive: posting lists per (term, field) key, an append-only
// forward log "diretto.log" of adds and deletes, and the snapshot "inverso.dat", whose lists stay
// in the file (mapped) until a search needs them, while the lists changed since live in memory.
// Everything here can be rebuilt from the archive; damage is cut back to what is sound.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/OAppendLog.h"
#include "mailstore/archive/OMailQuery.h"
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
  void Elimina(int32_t id);
  std::vector<int32_t> Cerca(const OMailQuery& q, int32_t limite, const Filtro& filtro = nullptr,
                             const TestoFrase& testoFrase = nullptr, std::stop_token token = {}) const;
  // `entro`: when given, the ids (ascending) the results are taken from, such as those a date
  // condition allows; the filter is still asked about each.
  std::vector<int32_t> CercaConVerifica(const OMailQuery& q, int32_t limite, const Filtro& filtro,
                                        const VerificaFrasi& frasi, std::stop_token token = {},
                                        const OIdList* entro = nullptr) const;
  void Salva() const;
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
  // A close writes a snapshot of more bytes than this beside the caller (waiting for it a
  // little), a smaller one in line. Tests lower it to take the first way.
  static inline size_t SogliaScritturaInDisparte = size_t(8) << 20;
  // The open reads the snapshot this many bytes at a time. Tests lower it, so that lists lie
  // across the buffer's end or are longer than the buffer.
  static inline size_t BufferLettura = size_t(1) << 20;

 private:
  // The lists of the snapshot read at open, left in the file (mapped read-only) and decoded when
  // a search needs them; sorted by key.
  struct Base;
  using Vista = OElencoCodificato;
  using Posizioni = OPosizioniId;
  // Skip tables of the long lists searched, by key; none for a list found unsound. Filled under
  // the shared lock (hence the mutex), an entry dropped when its list changes.
  struct Salti {
    std::mutex m;
    std::unordered_map<uint32_t, std::shared_ptr<const OSaltiElenco>> perChiave;
  };
  // The coded lists a query term or group stands for, with the keys (for the log) and the
  // sum of their counts.
  struct Liste {
    std::vector<OElencoCodificato> v;
    std::vector<uint32_t> chiavi;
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
    // Lists changed since the snapshot, whole; a key here hides the snapshot's list.
    std::unordered_map<uint32_t, OElenco> inverso;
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
    // The skip table of the list of `chiave`, `v` as Elenco gave it; none when it is unsound.
    std::shared_ptr<const OSaltiElenco> SaltiDi(uint32_t chiave, const Vista& v) const;
    // The live ids in [da, a], ascending; `lontani` the far ones, ascending.
    OIdList ViviTra(int32_t da, int32_t a, const std::vector<int32_t>& lontani) const;
    // Whether `v` lies in the snapshot's mapping (it is then the snapshot's list of its key).
    bool DellaBase(const Vista& v) const;
    // Whether the list is sound; the snapshot's were checked at open.
    bool Sana(uint32_t chiave, const Vista& v) const;
    // The list of a key to change: the snapshot's copied out on first change.
    OElenco& Modificabile(uint32_t chiave);
    uint32_t ChiaveMassima(bool& alcuna) const;
  };
  int64_t ScriviFotogramma(uint8_t tipo, int32_t id, const std::vector<uint32_t>& chiavi, bool scarica = true);
  std::vector<uint32_t> LeggiVettore(int64_t pos) const;
  void Applica(int32_t id, const std::vector<uint32_t>& chiavi, int64_t pos);
  void TogliDaElenchi(int32_t id, const std::vector<uint32_t>& chiavi);
  int64_t CaricaFotografia();
  void Rileggi(int64_t da);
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
  static void ScriviFotografia(const std::string& percorso, const Stato& s, int64_t coperto);
  static size_t StimaFotografia(const Stato& s);
  bool FotografiaDaScrivere(int64_t lunghezza) const;
  void ApriLog();

  std::string cartella_;
  std::string pLog_, pFoto_, pNuovo_;
  mutable std::shared_mutex rw_;
  Stato s_;
  std::unique_ptr<OAppendLog> log_;
  std::unique_ptr<OTermDict> termini_;
  int64_t modifiche_ = 0;
  // What the snapshot on disk covers (log length, change count): a save with nothing new writes nothing.
  mutable std::mutex fotoM_;
  mutable int64_t fotoLog_ = -1;
  mutable int64_t fotoModifiche_ = -1;
  std::atomic<int> compattando_{0};
  bool chiuso_ = false;
  std::atomic<uint64_t> svuotamenti_{0};
};

}  // namespace vel
