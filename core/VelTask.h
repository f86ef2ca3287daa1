#pragma once
// The task model of the whole program.
//
// Work that may block (disk, network) runs on the job queue (VelWorker) and hands back a
// VelTask<T>: a future-like handle that ends with a value, a failure (the work's own exception) or
// a cancellation. The UI never blocks on it: it calls Poi(posta, continuation), and the
// continuation is handed to `posta` (the UI thread's dispatcher: e.g. a function that queues a
// callback onto the Qt event loop) once the task has ended; it never runs inline on the worker
// that finished the job. Blocking callers (tests, engines on their own threads) use Risultato().
// Cancellation is std::stop_token; work signals it by throwing vel::OperazioneAnnullata.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/OAnnullamento.h"

namespace vel {

// Posts a callback to the thread that must run it.
using VelPosta = std::function<void(std::function<void()>)>;

template <typename T>
class VelTask;

namespace detail {
template <typename T>
struct StatoTask {
  std::mutex m;
  std::condition_variable cv;
  bool finito = false;
  bool annullato = false;
  std::optional<T> valore;
  std::exception_ptr errore;
  std::vector<std::function<void()>> continuazioni;

  void Concludi(std::unique_lock<std::mutex>& lk) {
    finito = true;
    auto c = std::move(continuazioni);
    continuazioni.clear();
    lk.unlock();
    cv.notify_all();
    for (auto& f : c) f();
  }
};
}  // namespace detail

// The producer side of a task.
template <typename T>
class VelPromessa {
 public:
  VelPromessa() : s_(std::make_shared<detail::StatoTask<T>>()) {}
  VelTask<T> Task() const;
  void Valore(T v) {
    std::unique_lock lk(s_->m);
    if (s_->finito) return;
    s_->valore.emplace(std::move(v));
    s_->Concludi(lk);
  }
  void Errore(std::exception_ptr e) {
    std::unique_lock lk(s_->m);
    if (s_->finito) return;
    s_->errore = std::move(e);
    s_->Concludi(lk);
  }
  void Annulla() {
    std::unique_lock lk(s_->m);
    if (s_->finito) return;
    s_->annullato = true;
    s_->Concludi(lk);
  }

 private:
  std::shared_ptr<detail::StatoTask<T>> s_;
};

template <typename T>
class VelTask {
 public:
  VelTask() = default;
  explicit VelTask(std::shared_ptr<detail::StatoTask<T>> s) : s_(std::move(s)) {}

  bool Valido() const { return s_ != nullptr; }
  bool Finito() const {
    std::lock_guard lk(s_->m);
    return s_->finito;
  }
  bool Annullato() const {
    std::lock_guard lk(s_->m);
    return s_->annullato;
  }
  bool Fallito() const {
    std::lock_guard lk(s_->m);
    return s_->errore != nullptr;
  }
  std::exception_ptr Errore() const {
    std::lock_guard lk(s_->m);
    return s_->errore;
  }
  void Attendi() const {
    std::unique_lock lk(s_->m);
    s_->cv.wait(lk, [&] { return s_->finito; });
  }
  // False when the time ran out first.
  template <typename R, typename P>
  bool Attendi(std::chrono::duration<R, P> limite) const {
    std::unique_lock lk(s_->m);
    return s_->cv.wait_for(lk, limite, [&] { return s_->finito; });
  }
  // Waits; gives the value, rethrows the work's failure, or throws OperazioneAnnullata.
  const T& Risultato() const {
    Attendi();
    std::lock_guard lk(s_->m);
    if (s_->errore) std::rethrow_exception(s_->errore);
    if (s_->annullato) throw OperazioneAnnullata();
    return *s_->valore;
  }
  // Runs `continuazione(task)` through `posta` once the task has ended (at once if it has).
  void Poi(const VelPosta& posta, std::function<void(VelTask<T>)> continuazione) const {
    auto self = *this;
    auto lancia = [posta, continuazione = std::move(continuazione), self]() mutable {
      posta([continuazione, self]() { continuazione(self); });
    };
    std::unique_lock lk(s_->m);
    if (s_->finito) {
      lk.unlock();
      lancia();
      return;
    }
    s_->continuazioni.push_back(std::move(lancia));
  }

 private:
  std::shared_ptr<detail::StatoTask<T>> s_;
};

template <typename T>
VelTask<T> VelPromessa<T>::Task() const {
  return VelTask<T>(s_);
}

}  // namespace vel
