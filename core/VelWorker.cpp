#include "core/VelWorker.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "core/VelLog.h"

namespace vel {

const char* NomePriorita(VelPriorita p) {
  switch (p) {
    case VelPriorita::Utente: return "Utente";
    case VelPriorita::Visibile: return "Visibile";
    case VelPriorita::Precarica: return "Precarica";
    case VelPriorita::Sfondo: return "Sfondo";
  }
  return "?";
}

struct VelWorker::Stato {
  struct Voce {
    int priorita;
    uint64_t seq;
    std::shared_ptr<Lavoro> lavoro;
    bool operator>(const Voce& o) const { return priorita != o.priorita ? priorita > o.priorita : seq > o.seq; }
  };
  mutable std::mutex m;
  std::condition_variable cv;
  std::priority_queue<Voce, std::vector<Voce>, std::greater<>> coda;
  uint64_t prossimo = 0;
  bool fermo = false;
  int vivi = 0;
  int inCorso = 0;
  std::condition_variable cvFine;
  int lavoratori = 0;
  std::function<int64_t()> orologio;
  std::function<void(const std::string&)> registra;
  // Joined once they have all left their loop: a thread's own teardown (thread-local data of the
  // libraries its jobs used) must not run while the process is already exiting.
  std::vector<std::thread> fili;
};

int VelWorker::NumeroLavoratori(int processori) { return std::max(processori - 1, 2); }

VelWorker::VelWorker(int lavoratori) : VelWorker(Opzioni{lavoratori, {}, {}}) {}

VelWorker::VelWorker(Opzioni o) : s_(std::make_shared<Stato>()) {
  s_->lavoratori = o.Lavoratori > 0 ? o.Lavoratori : NumeroLavoratori(int(std::thread::hardware_concurrency()));
  s_->orologio = o.OrologioNs ? o.OrologioNs : [] {
    return int64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  s_->registra = o.Registra ? o.Registra : [](const std::string& t) { VelLog::Info(t); };
  s_->vivi = s_->lavoratori;
  for (int i = 0; i < s_->lavoratori; ++i) {
    s_->fili.emplace_back([s = s_] {
      for (;;) {
        std::shared_ptr<Lavoro> l;
        {
          std::unique_lock lk(s->m);
          s->cv.wait(lk, [&] { return s->fermo || !s->coda.empty(); });
          if (s->fermo) break;
          l = s->coda.top().lavoro;
          s->coda.pop();
          ++s->inCorso;
        }
        struct Finito {
          Stato& s;
          ~Finito() {
            std::lock_guard lk(s.m);
            --s.inCorso;
          }
        } finito{*s};
        if (l->token.stop_requested()) {
          l->esegui = {};  // cancels without calling the work
          continue;
        }
        bool registrato = l->priorita == VelPriorita::Utente || l->priorita == VelPriorita::Visibile;
        int64_t inizio = s->orologio();
        double attesaMs = double(inizio - l->accodatoNs) / 1e6;
        std::string nome = l->nome.empty() ? "senza nome" : l->nome;
        if (registrato && attesaMs > 1500) {
          int inCoda;
          {
            std::lock_guard lk(s->m);
            inCoda = int(s->coda.size());
          }
          s->registra("lavoro " + nome + " (" + NomePriorita(l->priorita) + ") rimasto in coda " +
                      std::to_string(std::llround(attesaMs)) + " ms, ancora in coda " + std::to_string(inCoda));
        }
        l->esegui();
        double durataMs = double(s->orologio() - inizio) / 1e6;
        if (registrato && durataMs > 5000)
          s->registra("lavoro " + nome + " (" + NomePriorita(l->priorita) + ") durato " +
                      std::to_string(std::llround(durataMs)) + " ms");
      }
      std::lock_guard lk(s->m);
      if (--s->vivi == 0) s->cvFine.notify_all();
    });
  }
}

VelWorker::~VelWorker() { Dispose(); }

int VelWorker::Lavoratori() const { return s_->lavoratori; }

int VelWorker::InCoda() const {
  std::lock_guard lk(s_->m);
  return int(s_->coda.size());
}

int VelWorker::Occupati() const {
  std::lock_guard lk(s_->m);
  return int(s_->coda.size()) + s_->inCorso;
}

int64_t VelWorker::OraNs() const { return s_->orologio(); }

void VelWorker::Accoda(Lavoro l) {
  l.accodatoNs = OraNs();
  auto p = std::make_shared<Lavoro>(std::move(l));
  {
    std::lock_guard lk(s_->m);
    if (s_->fermo) return;  // disposed: the job never starts; `p`, dropped after the lock, cancels it
    s_->coda.push({int(p->priorita), s_->prossimo++, std::move(p)});
  }
  s_->cv.notify_one();
}

void VelWorker::Dispose() {
  std::vector<std::shared_ptr<Lavoro>> rimasti;
  {
    std::lock_guard lk(s_->m);
    if (s_->fermo) return;  // the wait belongs to the first call only
    s_->fermo = true;
    for (; !s_->coda.empty(); s_->coda.pop()) rimasti.push_back(s_->coda.top().lavoro);
  }
  s_->cv.notify_all();
  rimasti.clear();  // their tasks end cancelled, outside the lock: continuations may queue more
  std::vector<std::thread> fili;
  bool finiti;
  {
    std::unique_lock lk(s_->m);
    finiti = s_->cvFine.wait_for(lk, std::chrono::seconds(2), [&] { return s_->vivi == 0; });
    fili.swap(s_->fili);
  }
  // A job still running after the wait is left to end on its own.
  for (auto& f : fili) {
    if (finiti && f.get_id() != std::this_thread::get_id()) f.join();
    else f.detach();
  }
}

namespace {
std::shared_ptr<const std::string>& Etichetta() {
  static std::shared_ptr<const std::string> e;
  return e;
}
}  // namespace

std::shared_ptr<const std::string> VelOperazione::Inizia(std::shared_ptr<const std::string> etichetta) {
  return std::atomic_exchange_explicit(&Etichetta(), std::move(etichetta), std::memory_order_acq_rel);
}

std::shared_ptr<const std::string> VelOperazione::Corrente() {
  return std::atomic_load_explicit(&Etichetta(), std::memory_order_acquire);
}

}  // namespace vel
