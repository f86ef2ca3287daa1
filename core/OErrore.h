#pragma once
// What kind of failure an exception is, so that a caller decides what to do (try again later, ask
// for the sign-in again, give up, stop) without listing exception types or reading their texts.
// Every area exception derives from OErrore and carries its kind; cancellation is apart.
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace vel {

enum class OGenereErrore : uint8_t {
  // The network kinds: the link failed, the same step may well succeed later.
  TempoScaduto,  // the peer did not answer in time
  Chiusa,        // the connection was closed by the peer, or is no longer open
  IO,            // refused or reset connection, failed name lookup, a failed read or write
  Tls,           // the TLS handshake failed or the server certificate was refused
  Http,          // the HTTP exchange failed (an answer with an error status is an answer, not this)
  // The others.
  Temporaneo,  // the peer refused for now (busy, unavailable): the same request may pass later
  Protocollo,  // the peer answered outside its protocol or beyond a limit we keep
  Accesso,     // the sign-in was refused
  Permanente,  // refused for good, or input that cannot be used: the same request fails again
  Annullato,   // the caller's cancellation
  Imprevisto,  // anything else: a fault of the program
};

// True for the network kinds.
constexpr bool DiRete(OGenereErrore g) { return g <= OGenereErrore::Http; }

// The base of every area exception: a short Italian message and the kind.
class OErrore : public std::runtime_error {
 public:
  OErrore(OGenereErrore genere, const std::string& messaggio) : std::runtime_error(messaggio), genere_(genere) {}
  OGenereErrore Genere() const noexcept { return genere_; }

 private:
  OGenereErrore genere_;
};

// The kind of any failure: an area exception's own, Annullato for OperazioneAnnullata, IO for a
// failed system call (files, threads), Imprevisto for the rest (logic errors, exhausted memory,
// a thrown value that is no std::exception, an empty pointer).
OGenereErrore GenereDi(const std::exception& e) noexcept;
OGenereErrore GenereDi(const std::exception_ptr& e) noexcept;

}  // namespace vel
