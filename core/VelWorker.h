#pragma once
// The application-wide queue of background jobs: jobs start strictly by priority (lower first)
// and, within one priority, in the order queued, on max(processors - 1, 2) worker threads, each
// running one job at a time. See core/VelTask.h for the task model the callers get back.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <type_traits>

#include "core/VelTask.h"

namespace vel {

enum class VelPriorita : int { Utente = 0, Visibile = 1, Precarica = 2, Sfondo = 3 };
const char* NomePriorita(VelPriorita p);

class VelWorker {
 public:
  struct Opzioni {
    int Lavoratori = 0;                                // 0 or less: max(processors - 1, 2)
    std::function<int64_t()> OrologioNs;               // monotonic nanoseconds; steady_clock by default
    std::function<void(const std::string&)> Registra;  // log line sink; VelLog::Info by default
  };

  explicit VelWorker(int lavoratori = 0);
  explicit VelWorker(Opzioni opzioni);
  ~VelWorker();
  VelWorker(const VelWorker&) = delete;
  VelWorker& operator=(const VelWorker&) = delete;

  static int NumeroLavoratori(int processori);
  int Lavoratori() const;
  int InCoda() const;
  int ContaInCoda() const { return InCoda(); }
  // Jobs queued or running; a job counts until its task has ended and its continuations are posted.
  int Occupati() const;

  // `lavoro` (move-only is fine) takes the job's std::stop_token (or nothing) and returns a value,
  // or nothing (a VelTask<void>). A token already stopped when a worker takes the job cancels it
  // without calling the work; OperazioneAnnullata thrown while the token is stopped cancels it;
  // any other exception fails the task with that very exception.
  template <typename F>
  auto Run(VelPriorita p, F&& lavoro, std::stop_token token = {}, std::string nome = {});

  // Stops the workers; waits at most 2 s for them. Jobs still queued, and jobs queued from now
  // on, never start: their tasks end cancelled.
  void Dispose();

 private:
  struct Lavoro {
    VelPriorita priorita;
    std::string nome;
    std::stop_token token;
    int64_t accodatoNs = 0;
    VelLavoro esegui;  // runs the work and ends the task; dropped unrun, it cancels the task
  };
  struct Stato;

  void Accoda(Lavoro l);
  int64_t OraNs() const;

  std::shared_ptr<Stato> s_;
};

template <typename F>
auto VelWorker::Run(VelPriorita p, F&& lavoro, std::stop_token token, std::string nome) {
  using Fd = std::decay_t<F>;
  constexpr bool conToken = std::is_invocable_v<Fd&, std::stop_token>;
  using R = std::conditional_t<conToken, std::invoke_result<Fd&, std::stop_token>, std::invoke_result<Fd&>>;
  using T = typename R::type;
  VelPromessa<T> prom;
  auto task = prom.Task();
  Lavoro l;
  l.priorita = p;
  l.nome = std::move(nome);
  l.token = token;
  l.esegui = [prom = std::move(prom), token, f = std::forward<F>(lavoro)]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        if constexpr (conToken) f(token);
        else f();
        prom.Valore();
      } else {
        if constexpr (conToken) prom.Valore(f(token));
        else prom.Valore(f());
      }
    } catch (const OperazioneAnnullata&) {
      if (token.stop_requested()) prom.Annulla();
      else prom.Errore(std::current_exception());
    } catch (...) {
      prom.Errore(std::current_exception());
    }
  };
  Accoda(std::move(l));
  return task;
}

// The process-wide label of what the UI thread is busy with, read by the freeze watchdog.
struct VelOperazione {
  // Sets the label and returns the previous one, which the caller puts back when its step ends.
  static std::shared_ptr<const std::string> Inizia(std::shared_ptr<const std::string> etichetta);
  static std::shared_ptr<const std::string> Inizia(const std::string& etichetta) {
    return Inizia(std::make_shared<const std::string>(etichetta));
  }
  static std::shared_ptr<const std::string> Corrente();
};

}  // namespace vel
