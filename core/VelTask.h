#pragma once
// The task model of the whole program.
//
// Work that may block (disk, network) runs on the job queue (VelWorker) and hands back a
// VelTask<T>: a future-like handle that always ends, with a value, a failure (the work's own
// exception) or a cancellation. A producer dropped before it ended its task cancels it, so nobody
// waits for work that will never run. The UI never blocks on a task: it calls
// Poi(dispatcher, continuation), and the continuation is posted to that dispatcher once the task
// has ended; it never runs inline on the worker that finished the job. Blocking callers (tests,
// engines on their own threads) use Risultato() or Prendi().
// Cancellation is std::stop_token; work signals it by throwing vel::OperazioneAnnullata.
// A failed task released without anyone having looked at its failure is handed to the
// process-wide handler of ImpostaGestoreNonOsservato (none by default).
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/OAnnullamento.h"
#include "core/VelDispatcher.h"
#include "core/VelLavoro.h"

namespace vel {

// Takes the failure of a task that nobody observed; an empty handler (the default) ignores it.
// What the handler throws is swallowed: it runs while a task is being released.
using VelGestoreNonOsservato = std::function<void(std::exception_ptr)>;
// Returns the handler in force before.
VelGestoreNonOsservato ImpostaGestoreNonOsservato(VelGestoreNonOsservato gestore);

template <typename T>
class VelTask;

namespace detail {
void SegnalaNonOsservato(std::exception_ptr errore) noexcept;

template <typename T>
struct StatoTask {
  using Valore = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::mutex m;
  std::condition_variable_any cv;
  bool finito = false;
  bool annullato = false;
  bool osservato = false;
  bool preso = false;
  std::optional<Valore> valore;
  std::exception_ptr errore;
  std::vector<VelLavoro> continuazioni;

  ~StatoTask() {
    if (errore && !osservato) SegnalaNonOsservato(errore);
  }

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

// The producer side of a task: move-only; dropping it before it ended the task cancels the task.
template <typename T>
class VelPromessa {
 public:
  VelPromessa() : s_(std::make_shared<detail::StatoTask<T>>()) {}
  VelPromessa(VelPromessa&&) noexcept = default;
  VelPromessa& operator=(VelPromessa&& o) noexcept {
    if (this != &o) {
      Abbandona();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  VelPromessa(const VelPromessa&) = delete;
  VelPromessa& operator=(const VelPromessa&) = delete;
  ~VelPromessa() { Abbandona(); }

  VelTask<T> Task() const;

  template <typename U = T>
  requires(!std::is_void_v<T>) void Valore(U&& v) {
    std::unique_lock lk(s_->m);
    if (s_->finito) return;
    s_->valore.emplace(std::forward<U>(v));
    s_->Concludi(lk);
  }
  void Valore() requires std::is_void_v<T> {
    std::unique_lock lk(s_->m);
    if (s_->finito) return;
    s_->valore.emplace();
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
  void Abbandona() noexcept {
    if (!s_) return;
    try {
      Annulla();
    } catch (...) {  // a continuation that could not be posted: nothing more to do for it
    }
  }
  std::shared_ptr<detail::StatoTask<T>> s_;
};

template <typename T>
class VelTask {
  using Rif = std::conditional_t<std::is_void_v<T>, void, const typename detail::StatoTask<T>::Valore&>;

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
  // Looking at the failure counts as observing it.
  bool Fallito() const {
    std::lock_guard lk(s_->m);
    s_->osservato = true;
    return s_->errore != nullptr;
  }
  std::exception_ptr Errore() const {
    std::lock_guard lk(s_->m);
    s_->osservato = true;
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
  // False when the token was stopped or the deadline passed first.
  template <typename C, typename D>
  bool Attendi(std::stop_token token, std::chrono::time_point<C, D> scadenza) const {
    std::unique_lock lk(s_->m);
    return s_->cv.wait_until(lk, token, scadenza, [&] { return s_->finito; });
  }
  // Waits; gives the value, rethrows the work's failure, or throws OperazioneAnnullata.
  Rif Risultato() const {
    std::unique_lock lk(s_->m);
    Verifica(lk);
    if constexpr (!std::is_void_v<T>) return *s_->valore;
  }
  // As Risultato, but moves the value out of the task: a later Risultato or Prendi throws
  // std::logic_error.
  T Prendi() const {
    std::unique_lock lk(s_->m);
    Verifica(lk);
    if constexpr (!std::is_void_v<T>) {
      s_->preso = true;
      T v = std::move(*s_->valore);
      s_->valore.reset();
      return v;
    }
  }
  // Posts `continuazione(task)` to `dispatcher` once the task has ended (at once if it has). The
  // continuation may be move-only; a dispatcher that drops its work drops the continuation.
  template <typename F>
  void Poi(std::shared_ptr<VelDispatcher> dispatcher, F&& continuazione) const {
    static_assert(std::is_invocable_v<std::decay_t<F>&, VelTask<T>>, "the continuation takes the task");
    if (!dispatcher) throw std::invalid_argument("VelTask::Poi senza dispatcher");
    VelLavoro lancia = [d = std::move(dispatcher), c = std::forward<F>(continuazione), self = *this]() mutable {
      d->Posta([c = std::move(c), self = std::move(self)]() mutable { c(std::move(self)); });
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
  void Verifica(std::unique_lock<std::mutex>& lk) const {
    s_->cv.wait(lk, [&] { return s_->finito; });
    s_->osservato = true;
    if (s_->errore) std::rethrow_exception(s_->errore);
    if (s_->annullato) throw OperazioneAnnullata();
    if (s_->preso) throw std::logic_error("risultato del lavoro già preso");
  }

  std::shared_ptr<detail::StatoTask<T>> s_;
};

template <typename T>
VelTask<T> VelPromessa<T>::Task() const {
  return VelTask<T>(s_);
}

}  // namespace vel
