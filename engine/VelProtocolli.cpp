#include "engine/VelProtocolli.h"

#include <functional>

#include "engine/VelAscolto.h"
#include "engine/VelEtichettePosta.h"
#include "engine/VelStatoAccount.h"

namespace vel {

VelProtocolli::VelProtocolli(Parti parti, Opzioni opzioni)
    : imap_(parti.Nucleo, parti.Connessioni, parti.Stato, parti.Sincronizzazione, parti.Albero,
            {.EtichetteGmail = [&e = parti.Etichette](OImapSync& sync) { e.EtichetteGmail(sync); },
             .PortaEtichetteSuGmail = [&e = parti.Etichette](VelAccount& a,
                                                             const OImapClient& client) {
               e.PortaEtichetteSuGmail(a, client);
             }},
            opzioni.Imap),
      pop_(parti.Nucleo, parti.Connessioni, parti.Mappe,
           {.CartelleLocali = [&c = parti.CartelleLocali]() -> const auto& { return c; },
            .GuastoDiRete = &VelAscolto::GuastoDiRete,
            .Spiega = &VelSincronizzazione::Spiega,
            .SegnaProblema = std::bind_front(&VelStatoAccount::SegnaProblema, &parti.Stato)}),
      jmap_(parti.Nucleo, parti.Connessioni, parti.Albero, parti.Mappe, parti.Azioni,
            {.SegnaProblema = std::bind_front(&VelStatoAccount::SegnaProblema, &parti.Stato)}),
      graph_(parti.Nucleo, parti.Connessioni, parti.Mappe, parti.Azioni,
             {.SegnaProblema = std::bind_front(&VelStatoAccount::SegnaProblema, &parti.Stato)},
             std::move(opzioni.Graph)) {}

IVelAccountServer* VelProtocolli::Di(const VelAccount& account) {
  switch (account.Protocollo) {
    case VelProtocollo::Imap: return &imap_;
    case VelProtocollo::Pop3: return &pop_;
    case VelProtocollo::Jmap: return &jmap_;
    case VelProtocollo::Graph: return &graph_;
  }
  return nullptr;
}

}  // namespace vel
