#pragma once
// The text a phrase is checked against, kept beside the index so that a phrase query never
// re-reads and re-parses messages: each message's words (split as the phrase check splits them)
// as numbers into one dictionary of words. Built when a message is saved; a message it does not
// hold (an older archive, a crash, a damaged file) is answered "unknown" and the caller looks at
// the message itself. Never trusts a number read from its files.
#include <algorithm>
#include <atomic>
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
#include <utility>
#include <vector>

#include "core/OAppendLog.h"
#include "core/VelFili.h"
#include "mailstore/archive/ONumeriParole.h"
#include "mailstore/archive/OPezzoFrasi.h"
#include "mailstore/archive/OPosizioniId.h"

namespace vel {

class OFrasi {
 public:
  // Opens (or makes) "parole.log" and "testi.log" in the folder and reads the words back; the
  // texts are read back (where each message's starts) by Prepara, or by the first call that
  // needs them.
  explicit OFrasi(const std::string& cartella);
  ~OFrasi();
  OFrasi(const OFrasi&) = delete;
  OFrasi& operator=(const OFrasi&) = delete;

  // The words of a text as the phrase check sees them (folded, at least one code unit, stop words
  // kept): each distinct word once, in the order it first occurs, and the text as positions into
  // that list. Made by the caller's thread, so the dictionary's lock is held per distinct word only.
  struct Testo {
    std::vector<std::string> Distinte;
    std::vector<uint32_t> Sequenza;
  };
  static Testo Parole(std::string_view testo);

  // Reads the texts back now, unless `token` stops it first (then the next call that needs them does).
  // `annunciata`: a reading AnnunciaLettura told of.
  void Prepara(std::stop_token token = {}, bool annunciata = false) const;
  // Tells that a reading back is about to start on another thread (Prepara with `annunciata`), so
  // that saves before it starts are kept aside for it too.
  void AnnunciaLettura() const { leggono_.fetch_add(1); }
  // Texts registered while a reading back is under way are kept aside and written by it once it
  // is over: a receive never waits for the reading. Only a close before then loses them (the
  // messages themselves are there to be read again).
  void Registra(int32_t id, const Testo& parole);
  void RegistraLotto(const std::vector<std::pair<int32_t, Testo>>& voci);
  // Whether every phrase (folded words) occurs as a contiguous run in the message's words; none
  // when the message is not held here.
  std::optional<bool> Contiene(int32_t id, const std::vector<std::vector<std::string>>& frasi) const;

  // The same check for many messages of one search: the phrases' words are looked up once, and the
  // texts are read a block at a time (a search walks them from the newest, so mostly backwards).
  // A message a piece of the words' places covers is answered from it, no text read.
  class Verifica {
   public:
    // `tutte`: every message that holds them is wanted (the pieces are asked at once); else they
    // are found from the newest id down, a range of ids at a time as the search asks about them.
    Verifica(const OFrasi& frasi, const std::vector<std::vector<std::string>>& cercate, bool tutte = true);
    Verifica(const Verifica&) = delete;
    Verifica& operator=(const Verifica&) = delete;
    // Inline: asked of every message of a search, most answered by the bits alone.
    std::optional<bool> Contiene(int32_t id) {
      if (pronti_ && coperti_.Ha(id)) return esatti_.Ha(id);
      return Risposta(id);
    }

   private:
    const OFrasi& f_;
    // The sound pieces asked; one found damaged leaves them, and its texts answer.
    std::vector<std::shared_ptr<const OPezzoFrasi>> pezzi_;
    struct Bit {
      std::vector<uint64_t> bit;
      std::vector<int32_t> lontani;  // sorted once filled
      void Metti(int32_t id);
      // Asked of every message of a search: inline.
      bool Ha(int32_t id) const {
        if (id >= 0 && size_t(id) >> 6 < bit.size() && (bit[size_t(id) >> 6] >> (id & 63) & 1)) return true;
        return !lontani.empty() && std::binary_search(lontani.begin(), lontani.end(), id);
      }
    } esatti_;
    // Asked of every message: the ids whose latest text the pieces hold, answered by esatti_
    // alone, without the owner's lock, once the pieces have answered (pronti_).
    Bit coperti_;
    bool pronti_ = false;
    std::optional<bool> Risposta(int32_t id);
    bool aTratti_ = false;
    // The span of the texts the run of pieces from the first one covers.
    std::pair<int64_t, int64_t> contigui_{0, 0};
    void Contigui();
    // By ranges: every id in [fondo_, cima_] is in esatti_ when it holds them.
    int64_t fondo_ = 0, cima_ = 0, largo_ = 0, largoSu_ = 0;
    bool iniziato_ = false;
    // The pieces' ids in [da, a] holding every phrase put in esatti_, where the text a piece holds
    // is the message's latest; under the owner's lock.
    void Raccogli(const std::vector<OIdList>& trovati);
    std::vector<OIdList> Chiedi(int32_t da, int32_t a);
    void ChiediTutti();
    // Every message asked and most hold the words: the texts no piece covers are read beside the
    // pieces' lists, not one by one after them. The ids, where their texts lie and the answers.
    std::vector<std::pair<int64_t, int64_t>> scoperti_;
    std::string percorsoTesti_;
    uint64_t parole_ = 0;
    struct Letto {
      int32_t id;
      int64_t pos;
      bool tiene;
    };
    std::vector<Letto> LeggiScoperti() const;
    bool Densa() const;
    void Tratto(int32_t id);
    std::vector<std::vector<uint32_t>> cercate_;
    bool impossibile_ = false;  // a word no message held here has
    std::string blocco_;
    int64_t base_ = 0;
    int64_t ultima_ = -1;  // the position of the last text asked about
    // Every message asked: the pieces are walked beside the caller's own search of candidates,
    // and the first question waits for them. Last, so that it is joined first.
    VelFili::Affiancato pezziChiesti_;
  };
  // Where each message's text starts is kept in "posizioni.dat" too, so that a later reading back
  // starts from the texts written after it: a reading back writes it anew (beside the searches,
  // never at close) once the texts past it reach this many bytes and 1/32 of those it covers.
  // Tests lower it.
  static inline int64_t SogliaPosizioni = int64_t(1) << 20;
  // Called as a reading back starts, on its thread; tests hold the reading there.
  static inline std::function<void()> InizioLettura;

  // The words' places are kept in pieces of the texts' log ("pezzi/"), made beside the program at
  // low priority: the texts past the last piece are checked as they are until they reach
  // SogliaCoda bytes, then made a piece; a first making over an older log goes from its start, a
  // piece of at most MemoriaPezzo bytes of places at a time, each kept as it is done. Runs of
  // Ventaglio adjacent pieces of one size class are merged, up to MassimoFuso bytes of texts.
  // Tests lower them.
  static inline int64_t SogliaCoda = int64_t(2) << 20;
  static inline size_t MemoriaPezzo = size_t(8) << 20;
  static inline size_t Ventaglio = 8;
  static inline int64_t MassimoFuso = int64_t(64) << 20;
  // The first range of ids a search by ranges finds its phrases in, and the threads a search of
  // every message asks the pieces on.
  static inline int64_t PrimoTratto = int64_t(1) << 12;
  static inline size_t FiliRicerca = 6;
  // A piece's ids are asked in slices of at least this many ids, the work shared by the threads.
  static inline int64_t FettaMinima = int64_t(1) << 11;
  // Called before each piece is made or merged, on the maker's thread; tests stop it there.
  static inline std::function<void()> AlPezzo;
  // Never made nor asked: phrases answered by the texts (benchmarks compare the two).
  static inline bool Spente = false;

  // Waits for the pieces' making under way, if any.
  void AttendiPezzi() const;
  // The pieces held, and the bytes of the texts' log they cover and do not.
  struct StatoPezzi {
    size_t Quanti = 0;
    int64_t Coperti = 0, Scoperti = 0;
  };
  StatoPezzi Pezzi() const;

  bool Conosce(int32_t id) const;
  int32_t Conteggio() const;
  void Svuota();
  void Dispose();

 private:
  // Numbers of the words, new words appended to the dictionary; under the exclusive lock.
  std::string Corpo(int32_t id, const Testo& parole, std::string& nuoveParole);
  void Scrivi(const std::string& nuoveParole, const std::string& fotogrammi, const std::vector<int32_t>& id);
  // RegistraLotto's writing, under the exclusive lock with the texts read back.
  void ScriviLotto(const std::vector<std::pair<int32_t, Testo>>& voci);
  std::optional<std::vector<uint32_t>> Sequenza(int32_t id) const;
  static std::optional<bool> Dentro(std::string_view corpo, int32_t id, uint64_t parole,
                                    const std::vector<std::vector<uint32_t>>& cercate);

  void Pronto() const { Prepara(); }
  // Under the exclusive lock; false when stopped.
  bool Carica(std::stop_token token);
  // The positions of "posizioni.dat" taken when they still fit the texts and the words; the length
  // of the texts they cover, or none.
  std::optional<int64_t> CaricaPosizioni();
  // Whether the texts past the saved positions are worth a new copy; under a lock.
  bool PosizioniDaScrivere() const;
  // The saved positions' bytes, the texts forced to the disk first; under the exclusive lock.
  std::string CodificaPosizioni();
  void ScriviPosizioni(const std::string& byte) const;
  std::string pPosizioni_;
  int64_t copertoPosizioni_ = 0;
  uint64_t svuotamenti_ = 0;  // under the lock
  mutable std::atomic<bool> caricato_{false};
  // The readings back under way, and what was registered meanwhile; caricato_ changes under attesaM_.
  mutable std::atomic<int> leggono_{0};
  mutable std::mutex attesaM_;
  mutable std::vector<std::pair<int32_t, Testo>> inAttesa_;
  mutable std::shared_mutex m_;
  std::unique_ptr<OAppendLog> parole_, testi_;
  ONumeriParole numeri_;
  OPosizioniId posizioni_;

  // The pieces ascending by span, none overlapping; under m_.
  using ListaPezzi = std::vector<std::shared_ptr<const OPezzoFrasi>>;
  mutable ListaPezzi pezzi_;
  std::string pPezzi_;
  static const OPezzoFrasi* Di(const ListaPezzi& pezzi, int64_t pos);
  // The pieces' files that fit the texts read back; under the exclusive lock.
  void CaricaPezzi();
  void AvviaPezzi() const;
  void Fabbrica(std::stop_token token) const;
  struct Piano;
  // The next piece to make or merge; under the exclusive lock.
  Piano Pianifica() const;
  bool FaiPezzo(const Piano& p, std::stop_token token) const;
  bool Fondi(const Piano& p, std::stop_token token) const;
  void Adotta(const Piano& p, std::shared_ptr<const OPezzoFrasi> nuovo) const;
  mutable std::mutex fabbricaM_;
  mutable VelFili::Affiancato fabbrica_;
  mutable std::atomic<bool> fabbricando_{false};
  std::stop_source fermaFabbrica_;
};

}  // namespace vel
