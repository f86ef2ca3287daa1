#pragma once
// The HTTP client of the remote calendars: one OClienteHttp's limits and trust, the program's
// User-Agent on every request, and a transport that tests replace to script answers and record
// what was sent. Redirects: at most 5, never from https to plain http; bodies up to 64 MiB.
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "protocols/net/OClienteHttp.h"
#include "protocols/net/OSessioneHttp.h"

namespace vel {

struct OCalHttp {
  using Trasporto = std::function<net::ORispostaHttp(const net::ORichiestaHttp&, std::stop_token)>;
  static constexpr size_t kCorpoMassimo = size_t(64) << 20;
  static constexpr int kMaxRedirect = 5;

  net::OClienteHttp Cliente;
  std::string UserAgent;
  Trasporto Gestore;  // none: the network, through Cliente
  // When set, requests go through it with Cliente's limits, reusing its connections.
  std::shared_ptr<net::OSessioneHttp> Sessione;

  net::ORispostaHttp Esegui(net::ORichiestaHttp richiesta, std::stop_token token = {}) const;
};

}  // namespace vel
