#pragma once
// The common ground of the line-protocol clients (SMTP, POP3, NNTP): one connection, TLS from the
// first byte or as an upgrade, a line reader rebuilt after every upgrade, the trace, and the limit
// of each step (optionally an inactivity limit that restarts whenever data arrives).
#include <chrono>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "core/OAnnullamento.h"
#include "protocols/net/OCertificato.h"
#include "protocols/net/OLimite.h"
#include "protocols/net/OTraccia.h"

namespace vel::net {

class OConnessione;
class OLettoreRighe;

class OClienteRighe {
 public:
  // What one message or one listing from a server may hold, whatever the server sends.
  static constexpr size_t kMessaggioMassimo = size_t(512) * 1024 * 1024;
  static constexpr size_t kRigheMassime = 10'000'000;

  std::chrono::milliseconds TempoLimite{60'000};
  OConvalida ConvalidaCertificato;
  ORegistro Registro;

 protected:
  // `protocollo` names over-long lines; `chiusa` is the text of the error when the server hangs up.
  OClienteRighe(std::string protocollo, std::string chiusa, bool inattivita);
  ~OClienteRighe();
  OClienteRighe(const OClienteRighe&) = delete;
  OClienteRighe& operator=(const OClienteRighe&) = delete;

  // TCP, then TLS when asked, then a fresh reader; all under `limite`.
  void Apri(const std::string& host, int porta, bool tls, const OLimite& limite);
  // The STARTTLS/STLS upgrade: bytes buffered before the handshake are dropped, never trusted.
  void Cifra(const std::string& host, std::stop_token token);
  std::string Riga(OLimite& limite, size_t massimo);
  void Scrivi(const std::string& dati, const OLimite& limite);
  void Traccia(const std::string& riga) const;
  OLimite Limite(std::stop_token token) const { return OLimite::Tra(TempoLimite, std::move(token)); }
  bool Connesso() const { return conn_ && lettore_; }
  bool Cifrata() const { return cifrata_; }
  void ChiudiConnessione();
  // Runs a closing command, swallowing the failures a dying connection gives and, by name, a
  // cancellation: the connection is closed right after in every case.
  template <typename F>
  void Silenzioso(F&& comando) {
    try {
      comando();
    } catch (const std::runtime_error&) {
    } catch (const OperazioneAnnullata&) {
    }
  }

 private:
  void NuovoLettore();

  std::string protocollo_, chiusa_;
  bool inattivita_;
  std::unique_ptr<OConnessione> conn_;
  std::unique_ptr<OLettoreRighe> lettore_;
  OLimite* limiteAttivo_ = nullptr;
  bool cifrata_ = false;
};

}  // namespace vel::net
