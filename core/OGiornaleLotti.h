#pragma once
// Makes a batch of new files durable with one flush: the batch, each file's name and bytes, goes
// first into a journal that is forced to the disk once; the files are then written without a flush
// of their own. A journal goes only once the system has the files themselves (one syncfs for every
// batch since the last), on a thread of its own once the writers rest, or at Ritira. Opening over
// the journals of a crash puts back each file of a whole batch that is missing, short or different;
// a batch cut short in its journal was never reported written and is dropped. Those journals go
// after the open, beside it, once the system has what they put back (or at the next Ritira). Each open journal
// keeps its files in a folder of its own that it holds locked, so another open on the same folder
// (a second store on the same root) takes only what a dead one left.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/OFd.h"

namespace vel {

class OGiornaleLotti {
 public:
  struct Voce {
    std::string Relativo;  // the file's path below the root
    std::string_view Byte;
  };
  struct Ripristino {
    int32_t Lotti = 0;     // whole batches found
    int32_t File = 0;      // files put back
    int32_t Scartati = 0;  // batches cut short, dropped
    bool operator==(const Ripristino&) const = default;
  };
  // A batch whose journal is on disk. Let go once its files are written (or given up): until every
  // batch of a journal is, the journal stays.
  class Lotto {
   public:
    Lotto(Lotto&& o) noexcept : g_(o.g_), segmento_(o.segmento_) { o.g_ = nullptr; }
    Lotto(const Lotto&) = delete;
    Lotto& operator=(const Lotto&) = delete;
    Lotto& operator=(Lotto&&) = delete;
    ~Lotto();

   private:
    friend class OGiornaleLotti;
    Lotto(OGiornaleLotti* g, uint64_t segmento) : g_(g), segmento_(segmento) {}
    OGiornaleLotti* g_;
    uint64_t segmento_;
  };

  // Puts back what the dead journals in `cartella` (on the same file system) hold for the files
  // below `radice`; they are made durable and removed as the journals written are, after a rest
  // or at Ritira. Throws std::system_error when a journal cannot be read or a file restored: the
  // journal is kept for the next open. `quiete`: the rest between batches after which the journals
  // written so far are retired.
  OGiornaleLotti(std::filesystem::path cartella, std::filesystem::path radice,
                 std::chrono::milliseconds quiete = std::chrono::milliseconds(kQuieteMs));
  ~OGiornaleLotti();
  OGiornaleLotti(const OGiornaleLotti&) = delete;
  OGiornaleLotti& operator=(const OGiornaleLotti&) = delete;

  const Ripristino& Ripristinati() const { return ripristino_; }
  // Where a writer may set down a batch's files while its journal is flushed, to move them into
  // place after: this journal's own folder, removed at the next open once this one is gone.
  const std::filesystem::path& Cartella() const { return cartella_; }
  // Writes the batch into the journal and forces it to the disk: once this returns the batch
  // survives a crash, whatever becomes of its files. Throws std::system_error.
  Lotto Scrivi(const std::vector<Voce>& voci);
  // Waits for the batches under way, makes their files durable and removes every journal: before a
  // file of a batch is moved or removed, lest a crash put it back. Quick when nothing is pending.
  void Ritira();
  // Ritira, no more retiring beside the owner, and the own folder removed.
  void Chiudi();
  // What forces a journal's bytes to the disk instead of fdatasync (-1 and errno on failure), to
  // see what the batches waiting on a flush are told. Before the first Scrivi.
  void SvuotaPerProva(std::function<int(int)> f) { svuota_ = std::move(f); }

  // The retiring thread waits for this much rest between batches, or for this much journal.
  static constexpr int kQuieteMs = 300;
  static constexpr int64_t kMassimo = int64_t(1) << 30;
  // A journal file takes new batches up to this size; the next ones start another.
  static constexpr int64_t kSegmento = int64_t(64) << 20;

 private:
  // A dead journal's folder whose files are put back, held locked until it is removed.
  struct Morto {
    std::filesystem::path dir;
    OFd blocco;
  };
  struct Segmento {
    OFd fd;
    int64_t lunghezza = 0;
    int32_t inCorso = 0;  // batches written whose files are not yet
    // The batches written while a flush is under way wait for it and are made durable together by
    // the next one, which the first of them to find the disk free starts for all.
    int64_t durevole = 0;  // bytes on disk
    bool inFlush = false;
    bool nomeSuDisco = false;  // the journal's own name in its folder
    int guasto = 0;            // the errno of a failed flush: nothing after it is durable
  };
  Ripristino Ripristina();
  // Makes and locks this journal's own folder.
  void Prendi();
  void Fatto(uint64_t segmento);
  // Returns once the journal `n` is on disk up to `fine`, by a flush of its own or one shared with
  // the batches beside; throws std::system_error when a flush that had to cover it failed.
  void Attendi(std::unique_lock<std::mutex>& l, uint64_t n, int64_t fine);
  uint64_t Corrente(std::unique_lock<std::mutex>& l);
  // Retires every journal there is now; `l` holds m_ and ritiro_ is held.
  void RitiraOra(std::unique_lock<std::mutex>& l);
  void Ciclo(std::stop_token t);

  std::filesystem::path base_, cartella_, radice_;
  OFd blocco_;  // holds cartella_ locked while this journal is open
  std::chrono::milliseconds quiete_;
  Ripristino ripristino_;
  std::mutex ritiro_;  // taken before m_
  std::mutex m_;
  std::condition_variable_any cv_;
  std::condition_variable flushFinito_;
  std::function<int(int)> svuota_;  // none: fdatasync
  std::map<uint64_t, Segmento> segmenti_;
  std::vector<Morto> morti_;
  uint64_t corrente_ = 0;  // 0: none open for new batches
  uint64_t prossimo_ = 1;
  int64_t inAttesa_ = 0;  // bytes of journal not yet retired
  std::chrono::steady_clock::time_point ultimo_;
  bool chiuso_ = false;
  std::jthread ciclo_;
};

}  // namespace vel
