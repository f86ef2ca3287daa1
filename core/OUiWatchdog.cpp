#include "core/OUiWatchdog.h"

#include <pthread.h>

#include <cmath>
#include <thread>

#include "core/VelLog.h"
#include "core/VelWorker.h"

namespace vel {

using namespace std::chrono_literals;

VelSentinella::VelSentinella(Ambiente a) : a_(std::move(a)) {
  if (!a_.Adesso) a_.Adesso = [] { return Orologio::now(); };
  if (!a_.Log) a_.Log = [](std::string_view t) { VelLog::Info(t); };
  if (!a_.Dormi) {
    a_.Dormi = [](std::chrono::milliseconds d, std::stop_token token) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lk(m);
      cv.wait_for(lk, token, d, [] { return false; });
    };
  }
  inizio_ = a_.Adesso();
}

void VelSentinella::SondaArrivata() { segnale_->Imposta(); }

bool VelSentinella::AttendiSonda(std::optional<std::chrono::milliseconds> limite, std::stop_token token) {
  if (AttesaDiProva) return AttesaDiProva(limite, token);
  std::unique_lock lk(segnale_->m);
  auto pronta = [&] { return segnale_->arrivata; };
  if (limite) return segnale_->cv.wait_for(lk, token, *limite, pronta);
  return segnale_->cv.wait(lk, token, pronta);
}

std::string VelSentinella::Durante(const std::shared_ptr<const std::string>& etichetta) const {
  if (etichetta) return " durante: " + *etichetta;
  if (a_.Adesso() - inizio_ < 10s) return " durante: avvio";
  return {};
}

bool VelSentinella::Giro(std::stop_token token) {
  {
    std::lock_guard lk(segnale_->m);
    segnale_->arrivata = false;
  }
  const auto t0 = a_.Adesso();
  auto etichetta = VelOperazione::Corrente();
  std::weak_ptr<Segnale> s = segnale_;
  a_.Posta->Posta([s] {
    if (auto p = s.lock()) p->Imposta();
  });
  if (!AttendiSonda(400ms, token)) {
    if (token.stop_requested()) return false;
    if (auto dopo = VelOperazione::Corrente()) etichetta = dopo;
    if (!AttendiSonda(10s, token)) {
      if (token.stop_requested()) return false;
      a_.Log("interfaccia ferma da oltre 10 s" + Durante(etichetta));
      if (!AttendiSonda(std::nullopt, token)) return false;
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(a_.Adesso() - t0).count();
  lag_.Registra(ms);
  if (ms >= 400.0) a_.Log("interfaccia ferma " + std::to_string(std::llround(ms)) + " ms" + Durante(etichetta));
  return true;
}

void VelSentinella::Ciclo(std::stop_token token) {
  while (!token.stop_requested()) {
    if (!Giro(token)) return;
    a_.Dormi(200ms, token);
  }
}

namespace {
struct Guardia {
  std::mutex m;
  std::unique_ptr<VelSentinella> sentinella;
  std::jthread filo;
};
Guardia& G() {
  static Guardia g;
  return g;
}
}  // namespace

void OUiWatchdog::Avvia(std::shared_ptr<VelDispatcher> posta) {
  auto& g = G();
  std::lock_guard lk(g.m);
  if (g.sentinella) return;
  VelSentinella::Ambiente a;
  a.Posta = std::move(posta);
  g.sentinella = std::make_unique<VelSentinella>(std::move(a));
  g.filo = std::jthread([s = g.sentinella.get()](std::stop_token token) {
    pthread_setname_np(pthread_self(), "Velmaris sentin");  // 15 bytes at most
    s->Ciclo(token);
  });
}

void OUiWatchdog::Ferma() {
  auto& g = G();
  std::lock_guard lk(g.m);
  if (g.filo.joinable()) {
    g.filo.request_stop();
    g.filo.join();
  }
}

const VelLagMeter* OUiWatchdog::Misuratore() {
  auto& g = G();
  std::lock_guard lk(g.m);
  return g.sentinella ? &g.sentinella->Misuratore() : nullptr;
}

}  // namespace vel
