#pragma once
// What became of a send request, and an outbox entry as the outbox window lists it.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "core/ODataOra.h"

namespace vel {

enum class VelEsitoInvio : int32_t { Inviato = 0, InCoda = 1, Errore = 2, Programmato = 3 };

struct VelRisultatoInvio {
  VelEsitoInvio Esito = VelEsitoInvio::Errore;
  std::string Messaggio;
  std::optional<std::string> Coda;  // the outbox item, for Programmato (and InCoda)
  std::optional<ODataOra> Quando;   // local time of departure, for Programmato

  VelRisultatoInvio() = default;
  VelRisultatoInvio(VelEsitoInvio esito, std::string messaggio) : Esito(esito), Messaggio(std::move(messaggio)) {}
  friend bool operator==(const VelRisultatoInvio&, const VelRisultatoInvio&) = default;
  friend std::ostream& operator<<(std::ostream& o, const VelRisultatoInvio& r) {
    return o << "VelRisultatoInvio{Esito=" << int32_t(r.Esito) << ", Messaggio=" << r.Messaggio
             << ", Coda=" << r.Coda.value_or("(nessuna)") << ", Quando=" << (r.Quando ? r.Quando->Iso() : "(nessuno)")
             << "}";
  }
};

struct VelVoceUscita {
  std::string Coda;
  std::string Oggetto;
  std::string Destinatari;
  std::optional<ODataOra> Quando;
  int32_t Tentativi = 0;
  std::string Errore;  // why the last try did not leave; empty when none is known
  friend bool operator==(const VelVoceUscita&, const VelVoceUscita&) = default;
  friend std::ostream& operator<<(std::ostream& o, const VelVoceUscita& v) {
    return o << "VelVoceUscita{" << v.Coda << ", " << v.Oggetto << ", " << v.Destinatari << ", "
             << (v.Quando ? v.Quando->Iso() : "(subito)") << ", " << v.Tentativi << ", " << v.Errore << "}";
  }
};

// What became of a held outbox item when its time came.
enum class VelPartenza : int32_t {
  Partita = 0,  // it left (with this run or with one that ran first)
  Rimasta = 1,  // it is still in the outbox: a failure, or a time still ahead
  Assente = 2,  // it was no longer in the outbox (withdrawn)
};

enum class VelProtezione : int32_t { OpenPgp = 0, Smime = 1 };

}  // namespace vel
