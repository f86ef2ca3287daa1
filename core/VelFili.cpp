#include "core/VelFili.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

namespace vel {

namespace {

// Threads that ran work for Parallelo, waiting a while for more. Never destroyed: a thread may
// still be waiting when the statics go.
class Riserva {
 public:
  static Riserva& Una() {
    static Riserva* r = [] {
      auto* x = new Riserva;
      ::pthread_atfork([] { Una().m_.lock(); }, [] { Una().m_.unlock(); }, [] { Una().DopoFork(); });
      return x;
    }();
    return *r;
  }

  // Hands `f` to a waiting thread, or to a new one; std::system_error when none can be had.
  void Avvia(std::function<void()> f) {
    std::lock_guard l(m_);
    coda_.push_back(std::move(f));
    if (coda_.size() <= liberi_) {
      cv_->notify_one();
      return;
    }
    try {
      std::thread([this] { Ciclo(); }).detach();
    } catch (...) {
      coda_.pop_back();
      throw;
    }
  }

 private:
  static constexpr auto kAttesa = std::chrono::seconds(5);

  void Ciclo() {
    std::unique_lock l(m_);
    for (;;) {
      ++liberi_;
      const bool lavoro = cv_->wait_for(l, kAttesa, [&] { return !coda_.empty(); });
      --liberi_;
      if (!lavoro) return;
      auto f = std::move(coda_.front());
      coda_.pop_front();
      l.unlock();
      f();
      f = nullptr;  // what the work holds goes before the next wait
      l.lock();
    }
  }

  // In a forked child only the forking thread is left: none waits, and the old condition
  // variable may still count the parent's waiters.
  void DopoFork() {
    liberi_ = 0;
    coda_.clear();
    cv_ = new std::condition_variable;
    m_.unlock();
  }

  std::mutex m_;
  std::condition_variable* cv_ = new std::condition_variable;
  std::deque<std::function<void()>> coda_;
  size_t liberi_ = 0;
};

}  // namespace

void VelFili::Parallelo(size_t fili, const std::function<void()>& lavora) {
  // Shared with the helpers: the last of them may still be leaving when the caller returns.
  struct Stato {
    std::mutex m;
    std::condition_variable cv;
    size_t inCorso = 0;
    std::exception_ptr primo;
  };
  auto st = std::make_shared<Stato>();
  for (size_t i = 1; i < fili; ++i) {
    {
      std::lock_guard g(st->m);
      ++st->inCorso;
    }
    try {
      Riserva::Una().Avvia([st, &lavora] {
        std::exception_ptr e;
        try {
          lavora();
        } catch (...) {
          e = std::current_exception();
        }
        std::lock_guard g(st->m);
        if (e && !st->primo) st->primo = e;
        if (--st->inCorso == 0) st->cv.notify_all();
      });
    } catch (const std::exception&) {  // no thread to be had (or no memory for the work): fewer run
      std::lock_guard g(st->m);
      --st->inCorso;
      break;
    }
  }
  std::exception_ptr proprio;
  try {
    lavora();
  } catch (...) {
    proprio = std::current_exception();
  }
  std::unique_lock l(st->m);
  st->cv.wait(l, [&] { return st->inCorso == 0; });
  if (proprio) std::rethrow_exception(proprio);
  if (st->primo) std::rethrow_exception(st->primo);
}

}  // namespace vel
