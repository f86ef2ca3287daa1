#pragma once
// The mail engine: accounts, the local archive, and the receive cycle that mirrors every enabled
// account's server into it. Qt-free; it never blocks a UI thread (its Async calls block their
// caller, which is a job of the queue) and raises its events on the thread that causes them.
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
#include "security/VelChiaviPgp.h"
#include "engine/VelAllegati.h"
#include "engine/VelArchiviLocali.h"
#include "engine/VelAscolto.h"
#include "engine/VelAlberoCartelle.h"
#include "engine/VelMappaSpeciali.h"
#include "engine/VelViste.h"
#include "engine/VelMessaggioVista.h"
#include "engine/VelPosticipate.h"
#include "engine/VelEtichettePosta.h"
#include "engine/VelRegolePosta.h"
#include "engine/VelLetture.h"
#include "engine/VelFileMessaggi.h"
#include "engine/VelOperazioni.h"
#include "engine/VelRisveglio.h"
#include "engine/VelCautele.h"
#include "engine/VelChatPosta.h"
#include "engine/VelContatti.h"
#include "engine/VelImprontaFile.h"
#include "core/VelEvento.h"
#include "core/records/VelAccount.h"
#include "core/records/VelChat.h"
#include "core/records/VelInUscita.h"
#include "core/records/VelRegola.h"
#include "core/records/VelServerNews.h"
#include "engine/VelAvanzamento.h"
#include "engine/VelCatalogoAllegati.h"
#include "engine/VelCertificato.h"
#include "engine/VelConnessioni.h"
#include "engine/VelContatto.h"
#include "engine/VelConversazioni.h"
#include "engine/VelElenchiPosta.h"
#include "engine/VelFeedSeguiti.h"
#include "engine/VelGestioneAccount.h"
#include "engine/VelGruppiNews.h"
#include "engine/VelInvio.h"
#include "engine/VelInviti.h"
#include "engine/VelMailConUid.h"
#include "engine/VelNotifichePosta.h"
#include "engine/VelNucleoPosta.h"
#include "engine/VelOperazioniCartelle.h"
#include "engine/VelPreferenzePosta.h"
#include "engine/VelScrittura.h"
#include "engine/VelSincronizzazione.h"
#include "engine/VelStatoAccount.h"
#include "engine/VelUscita.h"
#include "engine/VelVoceAllegato.h"
#include "engine/VelRubricheCollegate.h"
#include "mailstore/mime/OMailControlli.h"
#include "mailstore/mime/OMailDisiscrizione.h"
#include "maintenance/VelBackup.h"
#include "mailstore/archive/OLruCache.h"
#include "mailstore/archive/OMailStore.h"
#include "mailstore/mime/OMailMessage.h"
#include "platform/VelSegreti.h"
#include "protocols/graph/OGraphPosta.h"
#include "protocols/imap/OImapClient.h"
#include "protocols/imap/sync/OImapSync.h"
#include "protocols/jmap/OJmapClient.h"
#include "protocols/net/OClienteHttp.h"
#include "protocols/nntp/ONntpClient.h"
#include "protocols/oauth2/OOAuth2Fornitore.h"
#include "protocols/oauth2/OOAuth2Token.h"
#include "protocols/pop3/OPop3Client.h"
#include "security/VelCertificati.h"

namespace vel {

// The owner: the shared core (VelNucleoPosta) and the parts built on it.
class VelPosta : public VelNucleoPosta {
 public:
  // What the parts still on the owner read that tests change: limits, pauses, service roots.
  struct Regolazioni {
    // Microsoft Graph's root and the HTTP client of every Graph request (none: one shared client
    // with a 100 s time-out); the wait before a throttled request is tried again (none: a real one).
    std::string IndirizzoGraph = "https://graph.microsoft.com/v1.0";
    std::optional<net::OClienteHttp> HttpGraph;
    OGraphHttp::Pausa PausaGraph;
  };
  // What tests set in place of the real clock, servers and desktop.
  struct Opzioni {
    Orologio Tempo = Orologio::DiSistema();
    VelConnessioni::Opzioni Connessioni;
    VelFeedSeguiti::Opzioni Feed;
    VelCautele::Opzioni Cautele;
    VelContatti::Opzioni Contatti;
    VelRubricheCollegate::Opzioni Rubriche;
    VelUscita::Opzioni Uscita;
    VelStatoAccount::Opzioni StatoAccount;
    VelSincronizzazione::Opzioni Sincronizzazione;
    VelAscolto::Opzioni Ascolto;
    Regolazioni Posta;
  };

  // Never fails on a bad account file; a failure to open the archive reaches the caller.
  VelPosta(std::string fileAccount, const std::string& cartellaArchivio, std::shared_ptr<IVelSegreti> segreti);
  VelPosta(std::string fileAccount, const std::string& cartellaArchivio, std::shared_ptr<IVelSegreti> segreti,
           Opzioni opzioni);
  ~VelPosta();
  VelPosta(const VelPosta&) = delete;
  VelPosta& operator=(const VelPosta&) = delete;

  // ---- the object ----
  static const std::vector<std::pair<std::string, std::string>> CartelleLocali;

  // Holds the engine lock while no cycle runs; released once by Dispose or the destructor.
  class Sospensione {
   public:
    explicit Sospensione(VelPosta* posta) : posta_(posta) {}
    Sospensione(Sospensione&& o) noexcept : posta_(std::exchange(o.posta_, nullptr)) {}
    Sospensione& operator=(Sospensione&&) = delete;
    ~Sospensione() { Dispose(); }
    void Dispose();

   private:
    VelPosta* posta_;
  };
  [[nodiscard]] Sospensione SospendiSincronizzazione();

  // Stops every cycle, waits for it to let go, closes the archive. A second call does nothing.
  void Dispose();

  // ---- the parts (each its own header) ----
  VelConnessioni& Connessioni() { return connessioni_; }
  VelAlberoCartelle& Albero() { return albero_; }
  VelPosticipate& Posticipate() { return posticipate_; }
  VelEtichettePosta& Etichettatura() { return etichettatura_; }
  VelRegolePosta& Regole() { return regole_; }
  VelArchiviLocali& ArchiviLocali() { return archiviLocali_; }
  VelGruppiNews& News() { return news_; }
  VelCatalogoAllegati& Catalogo() { return catalogo_; }
  VelFeedSeguiti& Feed() { return feed_; }
  VelConversazioni& Conversazioni() { return conversazioni_; }
  VelElenchiPosta& Elenchi() { return elenchi_; }
  VelCautele& Cautele() { return cautele_; }
  VelContatti& Contatti() { return contatti_; }
  VelRubricheCollegate& Rubriche() { return rubriche_; }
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

  // Queued changes of a JMAP or Graph account pushed to its server.
  void MandaAzioniRemoteAsync(const VelAccount& account, const std::string& segreto, std::stop_token token);


  // ---- POP3, JMAP and Graph accounts ----
  // Known POP3 messages: unique id (compared byte for byte) -> first download (UTC).
  using UidPop_t = std::unordered_map<std::string, ODataOra>;
  std::string FileUidPop(const VelAccount& account) const;
  // Lines that do not read are skipped, and so is a last line cut short.
  UidPop_t LeggiUidPop(const VelAccount& account) const;
  void ScriviUidPop(const VelAccount& account, const UidPop_t& noti) const;
  std::unique_ptr<OPop3Client> NuovoClientPop(const VelAccount& account);
  void AutenticaPopAsync(OPop3Client& client, const VelAccount& account, const std::string& segreto,
                         std::stop_token token);
  void PreparaCartellePop(const VelAccount& account);
  void SincronizzaPopAsync(const VelAccount& account, const std::string& segreto, std::stop_token token);
  std::optional<std::string> VerificaPopAsync(const VelAccount& account, const std::string& segreto,
                                              std::stop_token token);

  // Remote accounts (JMAP, Graph): their ids paired with the archive's uids and folders.
  class MappaRemota;
  class CartelleRemote;
  struct CartellaRemota;
  struct CartellaLocale;
  static std::string PrefissoRemoto(const VelAccount& account);
  // The account's one uid map for the life of the engine.
  std::shared_ptr<MappaRemota> Mappa(const VelAccount& account);
  // A fresh copy of the folder map; change and save it while holding BloccoCartelle.
  CartelleRemote Cartelle(const VelAccount& account);
  [[nodiscard]] std::unique_lock<std::mutex> BloccoCartelle(const VelAccount& account);
  std::string FileStatoJmap(const VelAccount& account) const;
  static std::optional<std::string> UsoGraph(std::string_view nome);
  static std::optional<std::string> UsoJmap(std::string_view ruolo);
  static std::pair<std::vector<std::string>, OMailFlags> DaParoleChiave(const std::vector<std::string>& parole);
  static constexpr int MassimoLivelli = 50;
  // Level names from the top down; a cycle or a chain deeper than MassimoLivelli is cut.
  static std::vector<std::string> Livelli(const CartellaRemota& cartella,
                                          const std::unordered_map<std::string, CartellaRemota>& perId);
  static bool OrdineCartelle(const CartellaLocale& a, const CartellaLocale& b);
  // The account's archived mail that carries a uid, by uid (ids and folders: no record's texts).
  VelMailConUid MailPerUid(const VelAccount& account);
  // Folders of the server mirrored into the archive: created, renamed, removed; the entries of
  // the folder map follow. A folder whose copy holds mail the server lacks is left unmapped.
  // `tolti`: how many archived messages went with the folders removed.
  std::vector<CartellaLocale> AllineaCartelle(const VelAccount& account, const std::vector<CartellaRemota>& remote,
                                              CartelleRemote& cartelle, int32_t* tolti = nullptr);
  // The folder a remote message belongs in (it stays where it is when that is one of its folders).
  static std::optional<CartellaLocale> Destinazione(const std::string& id, const std::vector<std::string>& caselle,
                                                    const MappaRemota& mappa, const VelMailConUid& mail,
                                                    const std::unordered_map<std::string, CartellaLocale>& perCasella,
                                                    const std::vector<CartellaLocale>& ordine);
  // Applies the server's state to the archived copy; false when there is none.
  bool AggiornaNota(const MappaRemota& mappa, VelMailConUid& mail, const std::string& id, const std::string& relativo,
                    OMailFlags flag, OMailFlags maschera, const std::optional<std::vector<std::string>>& etichette);
  static bool ErroreRemoto(const std::exception_ptr& errore, std::stop_token token = {});
  // The end of a good synchronisation: how many came, the problem cleared, mail changed.
  void Sincronizzata(const VelAccount& account, int32_t nuovi);
  static std::string SpiegaRemoto(const std::exception_ptr& errore, const VelAccount& account);

  // One JMAP session: the client over an HTTP client that checks the account's certificate.
  struct SessioneJmap {
    net::OClienteHttp Http;
    OJmapClient Client{Http};
  };
  std::unique_ptr<SessioneJmap> NuovoJmapAsync(const VelAccount& account, const std::string& segreto,
                                               std::stop_token token);
  void SincronizzaJmapAsync(const VelAccount& account, const std::string& segreto, std::stop_token token);
  std::optional<std::string> VerificaJmapAsync(const VelAccount& account, const std::string& segreto,
                                               std::stop_token token);
  // The mailbox of a special use: the account's chosen folder when the folder map pairs it, else
  // the first mailbox whose role gives the use.
  std::optional<std::string> CasellaJmapAsync(const VelAccount& account, OJmapClient& client, const std::string& uso,
                                              std::stop_token token);
  // Failures come as the send path reads them: OSmtpException 554 or 535, else a network error.
  void SpedisciJmapAsync(const VelAccount& account, const std::string& segreto, const std::string& mittente,
                         const std::vector<std::string>& destinatari, std::string_view messaggio,
                         std::stop_token token);
  // A draft `crea` stored on the server (none: no drafts folder) paired with a new uid; 0 when it
  // stays only local.
  uint32_t BozzaRemota(const VelAccount& account, const std::function<std::optional<std::string>()>& crea,
                       std::stop_token token);
  // The uid the draft got, 0 when it stays only local.
  uint32_t BozzaJmapAsync(const VelAccount& account, const std::string& segreto, std::string_view messaggio,
                          std::stop_token token);

  // Microsoft Graph accounts.
  // The Authorization value of one Graph client: the account's access token.
  struct TokenGraph {
    VelPosta& Posta;
    VelAccount Account;
    std::string Segreto;
    OGraphAutorizzazione IntestazioneAsync(std::stop_token token) const;
  };
  OGraphPosta NuovoGraph(const VelAccount& account, const std::string& segreto);
  void SincronizzaGraphAsync(const VelAccount& account, const std::string& segreto, std::stop_token token);
  // One folder's changes since its delta link (a full listing without one); messages downloaded.
  int32_t CartellaGraphAsync(const VelAccount& account, const OGraphPosta& client, MappaRemota& mappa,
                             CartelleRemote& cartelle, const CartellaLocale& cartella, VelMailConUid& mail,
                             std::unordered_set<std::string>& visti,
                             std::vector<std::pair<std::string, std::string>>& candidati, std::stop_token token);
  std::optional<std::string> VerificaGraphAsync(const VelAccount& account, const std::string& segreto,
                                                std::stop_token token);
  // Failures come as the send path reads them: OSmtpException 554, else a network error.
  void SpedisciGraphAsync(const VelAccount& account, const std::string& segreto, std::string_view messaggio,
                          std::stop_token token);
  uint32_t BozzaGraphAsync(const VelAccount& account, const std::string& segreto, std::string_view messaggio,
                           std::stop_token token);

  // Queued changes carried to JMAP and Graph servers, and the server side of folder operations.
  class IPostaRemota;
  class GraphRemota;
  class JmapRemota;
  std::unique_ptr<IPostaRemota> RemotaAsync(const VelAccount& account, const std::string& segreto,
                                            std::stop_token token);
  // The actions taken off the queue: performed, refused by the server, or without a remote message.
  int32_t AzioniRemoteAsync(const VelAccount& account, IPostaRemota& remota, MappaRemota& mappa,
                            CartelleRemote& cartelle, std::stop_token token);
  void AzioneRemotaAsync(IPostaRemota& remota, MappaRemota& mappa, CartelleRemote& cartelle, const OMailAzione& azione,
                         const std::string& id, std::stop_token token);
  // The server id of a local folder, created on the server (with its missing parents) when it has none.
  std::string CartellaSulServerAsync(IPostaRemota& remota, CartelleRemote& cartelle, const std::string& relativo,
                                     std::stop_token token);
  // Create (`padre` given), rename (`nome` given) or delete on the server; none, or the reason.
  std::optional<std::string> CartellaRemotaAsync(const VelAccount& account, const std::optional<std::string>& padre,
                                                 const std::string& relativo, const std::optional<std::string>& nome,
                                                 std::stop_token token);
  // ---- end of POP3, JMAP and Graph accounts ----

 private:
  VelConnessioni connessioni_;
  std::mutex bloccoMappe_;
  std::map<std::string, std::shared_ptr<MappaRemota>> mappeRemote_;
  std::map<std::string, std::shared_ptr<std::mutex>> bloccoCartelle_;
  // The Graph requests' client when HttpGraph is not set.
  net::OClienteHttp httpCondiviso_ = [] {
    net::OClienteHttp h;
    h.TempoLimite = std::chrono::seconds(100);
    return h;
  }();
  // Removes one local folder of the archive while no cycle runs.
  int32_t RimuoviSospeso(const std::string& cartella);


  const Regolazioni regolazioni_;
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
};

}  // namespace vel
