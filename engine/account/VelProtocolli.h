#pragma once
// The account back-ends, one per protocol, made once with the engine; an account's protocol picks
// its back-end here and nowhere else. A protocol this program does not know has none.
#include "core/records/VelAccount.h"
#include "engine/account/IVelAccountServer.h"
#include "engine/account/VelAccountGraph.h"
#include "engine/account/VelAccountImap.h"
#include "engine/account/VelAccountJmap.h"
#include "engine/account/VelAccountPop.h"

namespace vel {

class VelAlberoCartelle;
class VelAzioniRemote;
class VelConnessioni;
class VelEtichettePosta;
class VelMappeRemote;
class VelNucleoPosta;
class VelSincronizzazione;
class VelStatoAccount;

class VelProtocolli {
 public:
  // The parts the back-ends work with.
  struct Parti {
    VelNucleoPosta& Nucleo;
    VelConnessioni& Connessioni;
    VelStatoAccount& Stato;
    VelSincronizzazione& Sincronizzazione;
    VelAlberoCartelle& Albero;
    VelMappeRemote& Mappe;
    VelAzioniRemote& Azioni;
    VelEtichettePosta& Etichette;
  };
  // What tests set in place of the real servers.
  struct Opzioni {
    VelAccountImap::Opzioni Imap;
    VelAccountGraph::Opzioni Graph;
  };

  VelProtocolli(Parti parti, Opzioni opzioni);
  VelProtocolli(const VelProtocolli&) = delete;
  VelProtocolli& operator=(const VelProtocolli&) = delete;

  // The back-end of the account's protocol; none for a protocol this program does not know.
  IVelAccountServer* Di(const VelAccount& account);

  VelAccountImap& Imap() { return imap_; }
  VelAccountPop& Pop() { return pop_; }
  VelAccountJmap& Jmap() { return jmap_; }
  VelAccountGraph& Graph() { return graph_; }

 private:
  VelAccountImap imap_;
  VelAccountPop pop_;
  VelAccountJmap jmap_;
  VelAccountGraph graph_;
};

}  // namespace vel
