#include "chat/OFlussoChat.h"

#include <thread>

#include "core/OAnnullamento.h"
#include "protocols/net/OConnessione.h"
#include "protocols/net/ONetException.h"

namespace vel {

namespace {

using namespace std::chrono_literals;

net::OLimite Entro(const net::OLimite& l, net::Orologio::duration durata) {
  net::OLimite r = l;
  auto t = net::Orologio::now() + durata;
  if (t < r.Scadenza) r.Scadenza = t;
  return r;
}

[[noreturn]] void NonConnesso() { throw ONetException(OGenereErrore::Chiusa, "non connesso"); }

}  // namespace

OFlussoChat::OFlussoChat() = default;
OFlussoChat::~OFlussoChat() { Chiudi(); }

void OFlussoChat::Connetti(const std::string& host, int porta, const net::OLimite& limite) {
  auto c = std::make_unique<net::OConnessione>();
  c->Connetti(host, uint16_t(porta), limite);
  c->Keepalive(60, 20);
  std::lock_guard lk(io_);
  conn_ = std::move(c);
  tls_ = false;
}

void OFlussoChat::AvviaTls(const std::string& host, const net::OConvalida& convalida, const net::OLimite& limite) {
  std::lock_guard lk(io_);
  if (!conn_) NonConnesso();
  conn_->AvviaTls(host, convalida, limite);
  tls_ = true;
}

void OFlussoChat::Chiudi() {
  std::lock_guard lk(io_);
  if (conn_) conn_->Chiudi();
  conn_.reset();
}

size_t OFlussoChat::Leggi(char* dati, size_t n, const net::OLimite& limite) {
  for (;;) {
    if (limite.Token.stop_requested()) throw OperazioneAnnullata();
    while (scrittori_.load() > 0) {  // a send is waiting: let it through
      if (limite.Token.stop_requested()) throw OperazioneAnnullata();
      std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lk(io_);
    if (!conn_) NonConnesso();
    try {
      conn_->AttendiLettura(Entro(limite, 100ms));
    } catch (const ONetTempoScaduto&) {
      if (limite.Scaduto()) throw;
      continue;
    }
    return conn_->Leggi(dati, n, Entro(limite, 60s));
  }
}

void OFlussoChat::Scrivi(std::string_view byte, const net::OLimite& limite) {
  std::lock_guard ordine(ordine_);
  struct Attesa {
    std::atomic<int>& n;
    explicit Attesa(std::atomic<int>& x) : n(x) { ++n; }
    ~Attesa() { --n; }
  } attesa(scrittori_);
  // Polled, not a timed lock: the reader lets go within its 100 ms wait, and a timed lock
  // (pthread_mutex_clocklock) is invisible to GCC 12's ThreadSanitizer, which then saw no lock at all.
  std::unique_lock lk(io_, std::defer_lock);
  while (!lk.try_lock()) {
    if (limite.Token.stop_requested()) throw OperazioneAnnullata();
    if (limite.Scaduto()) throw ONetTempoScaduto();
    std::this_thread::sleep_for(1ms);
  }
  if (!conn_) NonConnesso();
  conn_->Scrivi(byte.data(), byte.size(), limite);
}

}  // namespace vel
