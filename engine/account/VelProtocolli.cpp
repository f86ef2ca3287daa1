/*
 * Builds the four protocol back-ends from the parts they share and picks one by an account's
 * protocol.
 */
#include "engine/account/VelProtocolli.h"

namespace vel {

VelProtocolli::VelProtocolli(Parti parti, Opzioni opzioni)
    : imap_(parti.Nucleo, parti.Connessioni, parti.Stato, parti.Sincronizzazione, parti.Albero, parti.Etichette,
            opzioni.Imap),
      pop_(parti.Nucleo, parti.Connessioni, parti.Stato, parti.Mappe),
      jmap_(parti.Nucleo, parti.Connessioni, parti.Albero, parti.Mappe, parti.Azioni, parti.Stato),
      graph_(parti.Nucleo, parti.Connessioni, parti.Mappe, parti.Azioni, parti.Stato, std::move(opzioni.Graph)) {}

IVelAccountServer* VelProtocolli::Di(const VelAccount& account) {
  switch (account.Protocollo) {
    case VelProtocollo::Imap: return &imap_;
    case VelProtocollo::Pop3: return &pop_;
    case VelProtocollo::Jmap: return &jmap_;
    case VelProtocollo::Graph: return &graph_;
  }
  // The switch has no default, so a value outside the four cases lands here; SincronizzaAsync of
  // the receive cycle logs the null and skips the account.
  return nullptr;
}

}  // namespace vel
