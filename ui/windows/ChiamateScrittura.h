#pragma once
// What the compose window makes of the mail engine's drafts and sends.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/ODataOra.h"
#include "engine/messaggi/VelInvio.h"
#include "engine/messaggi/VelScrittura.h"

namespace vel::ui {

// What became of a send: 0 sent, 1 queued (server unreachable), 2 error, 3 in the outbox with a
// not-before time (`Coda` its item name, `Quando` that local time).
struct RisultatoInvio {
  int Esito = 2;
  std::string Messaggio;
  std::string Coda;
  std::optional<ODataOra> Quando;
  friend bool operator==(const RisultatoInvio&, const RisultatoInvio&) = default;
};

namespace scrittura {

inline RisultatoInvio DaRisultato(const VelRisultatoInvio& r) {
  return {int(r.Esito), r.Messaggio, r.Coda.value_or(""), r.Quando};
}

enum class Da { Risposta, RispostaATutti, Inoltro, Bozza };

// The builder of a draft from a stored message.
inline std::function<VelBozza(VelScrittura&)> Costruttore(Da tipo, int32_t id) {
  switch (tipo) {
    case Da::Risposta: return [id](VelScrittura& s) { return s.Rispondi(id, false); };
    case Da::RispostaATutti: return [id](VelScrittura& s) { return s.Rispondi(id, true); };
    case Da::Inoltro: return [id](VelScrittura& s) { return s.Inoltra(id); };
    case Da::Bozza: break;
  }
  return [id](VelScrittura& s) { return s.ApriBozza(id); };
}

}  // namespace scrittura
}  // namespace vel::ui
