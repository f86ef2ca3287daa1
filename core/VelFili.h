#pragma once
// The few extra threads libraries need, each kind through one helper, never an ad-hoc
// std::thread, std::async or detached thread:
// - Abbandonabile: a blocking call that cannot be interrupted (name look-up, a desktop service);
//   the caller waits on the task as long as it likes and may walk away, the call then ends alone.
// - Affiancato: work beside the caller (a durable write waiting for its fsync, a batch being
//   stored) that the caller joins later; it is always joined, never left behind.
// - Parallelo: the same loop on several threads at once (the writers of a batch save), on threads
//   that then wait a few seconds for the next such loop before they end.
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/VelTask.h"

namespace vel {

class VelFili {
 public:
  // Runs `f` on a thread of its own that nobody joins; its value or failure ends the task. Keep
  // what `f` captures by value: it may outlive the caller. A failure to start the thread
  // (std::system_error) reaches the caller.
  template <typename F>
  static auto Abbandonabile(F&& f) {
    using T = std::invoke_result_t<std::decay_t<F>&>;
    VelPromessa<T> prom;
    auto task = prom.Task();
    std::thread([prom = std::move(prom), f = std::forward<F>(f)]() mutable {
      try {
        if constexpr (std::is_void_v<T>) {
          f();
          prom.Valore();
        } else {
          prom.Valore(f());
        }
      } catch (...) {
        prom.Errore(std::current_exception());
      }
    }).detach();
    return task;
  }

  // Work running beside its owner: started by the constructor (in line when no thread can be
  // had), joined by Attendi, which rethrows the work's failure, or by the destructor, which drops it.
  class Affiancato {
   public:
    Affiancato() = default;
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Affiancato>>>
    explicit Affiancato(F&& f) : errore_(std::make_unique<std::exception_ptr>()) {
      auto corsa = [e = errore_.get(), f = std::forward<F>(f)]() mutable {
        try {
          f();
        } catch (...) {
          *e = std::current_exception();
        }
      };
      try {
        filo_ = std::thread(std::move(corsa));
      } catch (const std::system_error&) {
        corsa();
      }
    }
    Affiancato(Affiancato&&) noexcept = default;
    Affiancato& operator=(Affiancato&& o) noexcept {
      if (this != &o) {
        Unisci();
        filo_ = std::move(o.filo_);
        errore_ = std::move(o.errore_);
      }
      return *this;
    }
    ~Affiancato() { Unisci(); }

    // True from the start until Attendi.
    bool Valido() const { return errore_ != nullptr; }
    void Attendi() {
      Unisci();
      auto e = std::move(errore_);
      if (e && *e) std::rethrow_exception(*e);
    }

   private:
    void Unisci() noexcept {
      if (filo_.joinable()) filo_.join();
    }
    std::thread filo_;
    std::unique_ptr<std::exception_ptr> errore_;
  };

  // Runs `lavora` on `fili` threads at once, the calling one included, and returns when every run
  // has ended. With fewer threads to be had, fewer run (at least the caller's). `lavora` catches
  // its own failures: one that escapes is rethrown here once every run has ended. The other
  // threads are kept a few seconds for the next call: starting one costs far more than the work
  // some loops hand it.
  static void Parallelo(size_t fili, const std::function<void()>& lavora);
};

}  // namespace vel
