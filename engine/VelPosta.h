#pragma once
// The mail engine's owner: builds the shared core and every part on it, wires the parts to each
// other, and closes the whole. Qt-free; windows take the parts they use, never this class.
// The parts live by concern: account/ (accounts and their back-ends), messaggi/ (reading, writing,
// sending), elenchi/ (lists, folders, search), news/, seguiti/ (feeds), contatti/ (contacts and
// invitations), comune/ (the shared core).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "calendar/VelInvito.h"
#include "calendar/ical/OCalEvento.h"
#include "core/VelEvento.h"
#include "core/records/VelAccount.h"
#include "core/records/VelChat.h"
#include "core/records/VelInUscita.h"
#include "core/records/VelRegola.h"
#include "core/records/VelServerNews.h"
#include "engine/account/VelAccountGraph.h"
#include "engine/account/VelAccountImap.h"
#include "engine/account/VelAccountJmap.h"
#include "engine/account/VelAccountPop.h"
#include "engine/account/VelAscolto.h"
#include "engine/account/VelAvanzamento.h"
#include "engine/account/VelAzioniRemote.h"
#include "engine/account/VelCertificato.h"
#include "engine/account/VelConnessioni.h"
#include "engine/account/VelGestioneAccount.h"
#include "engine/account/VelMappeRemote.h"
#include "engine/account/VelProtocolli.h"
#include "engine/account/VelSincronizzazione.h"
#include "engine/account/VelStatoAccount.h"
#include "engine/comune/VelImprontaFile.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/comune/VelPreferenzePosta.h"
#include "engine/contatti/VelContatti.h"
#include "engine/contatti/VelContatto.h"
#include "engine/contatti/VelInviti.h"
#include "engine/contatti/VelRubricheCollegate.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/elenchi/VelArchiviLocali.h"
#include "engine/elenchi/VelCatalogoAllegati.h"
#include "engine/elenchi/VelConversazioni.h"
#include "engine/elenchi/VelElenchiPosta.h"
#include "engine/elenchi/VelMappaSpeciali.h"
#include "engine/elenchi/VelNotifichePosta.h"
#include "engine/elenchi/VelOperazioniCartelle.h"
#include "engine/elenchi/VelViste.h"
#include "engine/elenchi/VelVoceAllegato.h"
#include "engine/messaggi/VelAllegati.h"
#include "engine/messaggi/VelCautele.h"
#include "engine/messaggi/VelChatPosta.h"
#include "engine/messaggi/VelEtichettePosta.h"
#include "engine/messaggi/VelFileMessaggi.h"
#include "engine/messaggi/VelInvio.h"
#include "engine/messaggi/VelLetture.h"
#include "engine/messaggi/VelMessaggioVista.h"
#include "engine/messaggi/VelOperazioni.h"
#include "engine/messaggi/VelPosticipate.h"
#include "engine/messaggi/VelRegolePosta.h"
#include "engine/messaggi/VelRisveglio.h"
#include "engine/messaggi/VelScrittura.h"
#include "engine/messaggi/VelUscita.h"
#include "engine/news/VelGruppiNews.h"
#include "engine/seguiti/VelFeedSeguiti.h"
#include "mailstore/archive/OLruCache.h"
#include "mailstore/archive/OMailStore.h"
#include "mailstore/mime/OMailControlli.h"
#include "mailstore/mime/OMailDisiscrizione.h"
#include "mailstore/mime/OMailMessage.h"
#include "maintenance/VelBackup.h"
#include "platform/VelSegreti.h"
#include "protocols/imap/OImapClient.h"
#include "protocols/imap/sync/OImapSync.h"
#include "protocols/nntp/ONntpClient.h"
#include "protocols/oauth2/OOAuth2Fornitore.h"
#include "protocols/oauth2/OOAuth2Token.h"
#include "security/VelCertificati.h"
#include "security/VelChiaviPgp.h"

namespace vel {

// The owner: the shared core (VelNucleoPosta) and the parts built on it. A part is handed the parts
// built before it; one built later it calls through a small interface (declared with the part
// that calls) which the owner answers. tools/cablaggio.py reads this wiring.
class VelPosta : public VelNucleoPosta,
                 private IVelScegliServer,
                 private IVelCompitiGiro,
                 private IVelNoteLettura,
                 private IVelCestinoLocale,
                 private IVelBozzeNews,
                 private IVelSpedizione {
 public:
  // What tests set in place of the real clock, servers and desktop.
  struct Opzioni {
    Orologio Tempo = Orologio::DiSistema();
    VelConnessioni::Opzioni Connessioni;
    VelFeedSeguiti::Opzioni FeedSeguiti;
    VelCautele::Opzioni Cautele;
    VelContatti::Opzioni Contatti;
    VelRubricheCollegate::Opzioni RubricheCollegate;
    VelUscita::Opzioni Uscita;
    VelStatoAccount::Opzioni StatoAccount;
    VelAscolto::Opzioni Ascolto;
    VelAccountImap::Opzioni Imap;
    VelAccountGraph::Opzioni Graph;
  };

  // Never fails on a bad account file; a failure to open the archive reaches the caller.
  VelPosta(std::string fileAccount, const std::string& cartellaArchivio, std::shared_ptr<IVelSegreti> segreti);
  VelPosta(std::string fileAccount, const std::string& cartellaArchivio, std::shared_ptr<IVelSegreti> segreti,
           Opzioni opzioni);
  ~VelPosta();
  VelPosta(const VelPosta&) = delete;
  VelPosta& operator=(const VelPosta&) = delete;

  // Holds the engine lock while no cycle runs; released once by Dispose or the destructor.
  using Sospensione = VelSincronizzazione::Sospensione;
  [[nodiscard]] Sospensione SospendiSincronizzazione() { return sincronizzazione_.Sospendi(); }

  // Stops every cycle, waits for it to let go, closes the archive. A second call does nothing.
  void Dispose();

  // ---- the parts (each its own header) ----
  VelConnessioni& Connessioni() { return connessioni_; }
  VelAlberoCartelle& AlberoCartelle() { return albero_; }
  VelPosticipate& Posticipate() { return posticipate_; }
  VelEtichettePosta& EtichettePosta() { return etichettatura_; }
  VelRegolePosta& Regole() { return regole_; }
  VelArchiviLocali& ArchiviLocali() { return archiviLocali_; }
  VelGruppiNews& GruppiNews() { return news_; }
  VelCatalogoAllegati& CatalogoAllegati() { return catalogo_; }
  VelFeedSeguiti& FeedSeguiti() { return feed_; }
  VelConversazioni& Conversazioni() { return conversazioni_; }
  VelElenchiPosta& Elenchi() { return elenchi_; }
  VelCautele& Cautele() { return cautele_; }
  VelContatti& Contatti() { return contatti_; }
  VelRubricheCollegate& RubricheCollegate() { return rubriche_; }
  VelChatPosta& Chat() { return chat_; }
  VelLetture& Letture() { return letture_; }
  VelFileMessaggi& FileMessaggi() { return fileMessaggi_; }
  VelOperazioni& Operazioni() { return operazioni_; }
  VelScrittura& Scrittura() { return scrittura_; }
  VelUscita& Uscita() { return uscita_; }
  VelInviti& Inviti() { return inviti_; }
  VelNotifichePosta& Notifiche() { return notifiche_; }
  VelStatoAccount& StatoAccount() { return statoAccount_; }
  VelSincronizzazione& Sincronizzazione() { return sincronizzazione_; }
  VelAscolto& Ascolto() { return ascolto_; }
  VelGestioneAccount& GestioneAccount() { return gestioneAccount_; }
  VelOperazioniCartelle& OperazioniCartelle() { return operazioniCartelle_; }
  VelMappeRemote& MappeRemote() { return mappeRemote_; }
  VelAzioniRemote& AzioniRemote() { return azioniRemote_; }
  VelProtocolli& Protocolli() { return protocolli_; }
  VelAccountImap& Imap() { return protocolli_.Imap(); }
  VelAccountPop& Pop() { return protocolli_.Pop(); }
  VelAccountJmap& Jmap() { return protocolli_.Jmap(); }
  VelAccountGraph& Graph() { return protocolli_.Graph(); }

 private:
  // ---- what parts ask of parts built after them ----
  IVelAccountServer* Di(const VelAccount& account) override { return protocolli_.Di(account); }
  void FermaAllineamento() override;
  void MandaAzioniAsync(std::stop_token token) override;
  void InviaInUscitaAsync(std::stop_token token) override;
  std::vector<std::string> AvvisiMittente(const OMailMessage& m) override;
  uint64_t BaseAvvisi() override;
  std::optional<VelInvito> InvitoDi(int32_t id, const OMailMessage& m) override;
  std::optional<std::string> CestinoLocale(const std::string& radice, bool crea) override;
  VelBozza Rispondi(int32_t id) override;
  void TogliBozza(VelBozza& bozza) override;
  VelRisultatoInvio InviaAsync(const VelBozza& bozza, std::stop_token token) override;

  VelConnessioni connessioni_;
  // The parts, each declared after what it uses.
  VelStatoAccount statoAccount_;
  VelSincronizzazione sincronizzazione_;
  VelAscolto ascolto_;
  VelAlberoCartelle albero_;
  VelLetture letture_;
  VelFileMessaggi fileMessaggi_;
  VelOperazioni operazioni_;
  VelPosticipate posticipate_;
  VelEtichettePosta etichettatura_;
  VelRegolePosta regole_;
  VelArchiviLocali archiviLocali_;
  VelGruppiNews news_;
  VelCatalogoAllegati catalogo_;
  VelFeedSeguiti feed_;
  VelConversazioni conversazioni_;
  VelElenchiPosta elenchi_;
  VelCautele cautele_;
  VelScrittura scrittura_;
  VelUscita uscita_;
  VelInviti inviti_;
  VelNotifichePosta notifiche_;
  VelContatti contatti_;
  VelRubricheCollegate rubriche_;
  VelChatPosta chat_;
  VelGestioneAccount gestioneAccount_;
  VelOperazioniCartelle operazioniCartelle_;
  VelMappeRemote mappeRemote_;
  VelAzioniRemote azioniRemote_;
  // Built last, on the parts above; the parts before take it to ask each account's back-end.
  VelProtocolli protocolli_;
};

}  // namespace vel
