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
#include "engine/VelAccountGraph.h"
#include "engine/VelAccountJmap.h"
#include "engine/VelAccountPop.h"
#include "engine/VelAllegati.h"
#include "engine/VelArchiviLocali.h"
#include "engine/VelAlberoCartelle.h"
#include "engine/VelMappaSpeciali.h"
#include "engine/VelViste.h"
#include "engine/VelMessaggioVista.h"
#include "engine/VelPosticipate.h"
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
#include "engine/VelAvanzamentoGiro.h"
#include "engine/VelAzioniRemote.h"
#include "engine/VelCatalogoAllegati.h"
#include "engine/VelCertificato.h"
#include "engine/VelConnessioni.h"
#include "engine/VelContatto.h"
#include "engine/VelConversazioni.h"
#include "engine/VelFeedSeguiti.h"
#include "engine/VelGruppiNews.h"
#include "engine/VelInvio.h"
#include "engine/VelInviti.h"
#include "engine/VelMappeRemote.h"
#include "engine/VelNotifichePosta.h"
#include "engine/VelNucleoPosta.h"
#include "engine/VelPreferenzePosta.h"
#include "engine/VelScrittura.h"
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
#include "protocols/imap/OImapClient.h"
#include "protocols/imap/sync/OImapSync.h"
#include "protocols/nntp/ONntpClient.h"
#include "protocols/oauth2/OOAuth2Fornitore.h"
#include "protocols/oauth2/OOAuth2Token.h"
#include "security/VelCertificati.h"

namespace vel {

class VelWorker;

// The owner: the shared core (VelNucleoPosta) and the parts built on it.
class VelPosta : public VelNucleoPosta {
 public:
  using Richieste_t = std::map<std::string, std::optional<std::string>>;

  // What the parts still on the owner read that tests change: limits and pauses.
  struct Regolazioni {
    // Connections a large folder is downloaded over (Gmail takes more).
    int32_t ConnessioniGmail = 10;
    int32_t ConnessioniMassime = 4;
    // How long a server's notice after our own change counts as its echo.
    std::chrono::seconds FinestraEco{60};
    // How long a server's folder list is reused.
    std::chrono::seconds DurataElenco{900};
    // A listener renews its IDLE this often; a failing one waits at most this long.
    std::chrono::seconds RinnovoIdle{1500};
    std::chrono::seconds AttesaMassima{300};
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
    VelAccountGraph::Opzioni Graph;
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
  // The job queue the cycles run on, for the timing line's figures (not owned; may be none).
  const VelWorker* Coda = nullptr;
  // Threads of the engine's own at work (accounts and extra connections).
  std::atomic<int32_t> FiliMotore{0};
  struct FiloMotore {
    explicit FiloMotore(std::atomic<int32_t>& n) : n_(n) { ++n_; }
    ~FiloMotore() { --n_; }
    FiloMotore(const FiloMotore&) = delete;
    FiloMotore& operator=(const FiloMotore&) = delete;
    std::atomic<int32_t>& n_;
  };
  VelAvanzamentoGiro AvanzamentoGiro;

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
  VelArchiviLocali& ArchiviLocali() { return archiviLocali_; }
  VelGruppiNews& News() { return news_; }
  VelCatalogoAllegati& Catalogo() { return catalogo_; }
  VelFeedSeguiti& Feed() { return feed_; }
  VelConversazioni& Conversazioni() { return conversazioni_; }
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
  VelMappeRemote& MappeRemote() { return mappeRemote_; }
  VelAccountPop& Pop() { return pop_; }
  VelAzioniRemote& AzioniRemote() { return azioniRemote_; }
  VelAccountJmap& Jmap() { return jmap_; }
  VelAccountGraph& Graph() { return graph_; }

  // ---- accounts ----
  void Salva(VelAccount account, const std::optional<std::string>& segreto);
  int32_t ImportaAccount(const ListVelAccount& account);
  std::pair<int32_t, int32_t> PosizioneAccount(const std::string& id) const;
  void Elimina(const std::string& id);
  void Elimina(const std::string& id, bool ancheArchivio);
  std::optional<VelAccount> CopiaAccount(const std::string& id) const;
  std::optional<std::string> ModificaAsync(VelAccount modificato, const std::optional<std::string>& password,
                                           std::stop_token token);
  std::optional<std::string> AggiungiConPasswordAsync(VelAccount nuovo, const std::string& password,
                                                      std::stop_token token);
  // Signs in in the browser, checks the account with the token and saves it; none, or the problem.
  std::optional<std::string> AggiungiConOAuthAsync(VelAccount nuovo, VelAutenticazione tipo, std::stop_token token);
  std::optional<std::string> VerificaAsync(const VelAccount& account, const std::string& segreto,
                                           std::stop_token token);
  void ImpostaPasswordSmtp(const std::string& id, const std::optional<std::string>& password);
  bool HaPasswordSmtp(const std::string& id);
  void ImpostaAttivo(const std::string& id, bool attivo);
  void SpostaAccount(const std::string& id, int direzione);
  int32_t MailInArchivio(const std::string& id);

  // ---- synchronisation requests and account state ----
  // One cycle, blocking its caller (a queue job) until it and its repetitions end; returns at
  // once when the request was queued for the running cycle or refused.
  void GiroAsync(const std::optional<std::string>& account, const std::optional<std::string>& cartella,
                 std::stop_token token, bool accodaSeOccupato);
  static void Aggiungi(Richieste_t& richieste, const std::string& account, const std::optional<std::string>& cartella);
  // Whether the cycle runs again; none as map means every account.
  std::pair<bool, std::optional<Richieste_t>> Ancora();
  void InterrompiSincronizzazione();
  void SincronizzaAsync(const VelAccount& account, std::stop_token token, const std::optional<std::string>& cartella);

  void SegnaAzioni(const VelAccount& account);
  bool EcoDelleNostreAzioni(const VelAccount& account);
  bool HaAzioni(const VelAccount& account);
  std::optional<std::vector<OImapCartella>> ElencoRecente(const VelAccount& account);
  void RicordaElenco(const VelAccount& account, std::vector<OImapCartella> elenco);
  void DimenticaElenco(const VelAccount& account);
  std::optional<std::string> Problema(const std::string& id);
  void SegnaProblema(const VelAccount& account, const std::optional<std::string>& testo);
  bool ProntaRicarica();
  void SegnaRicarica();  // a reload made now, whatever the pace
  static bool Virtuale(const OImapCartella& cartella);
  bool TogliCopiaLocale(const VelAccount& account, const OImapCartella& cartella);
  class AvanzamentoCartella;
  // The synchroniser with the engine's handlers subscribed for as long as it lives.
  struct SyncAccount {
    std::unique_ptr<OImapSync> Sync;
    std::shared_ptr<AvanzamentoCartella> Avanzamento;
    VelIscrizione Progresso, Scartate;
    OImapSync* operator->() const { return Sync.get(); }
  };
  SyncAccount NuovaSync(const VelAccount& account, OImapClient& client);
  // `rifiutato`: the certificate refused for the account's host, which a TLS failure names.
  static std::string Spiega(const std::exception_ptr& errore, const VelAccount& account,
                            const std::optional<VelCertificato>& rifiutato = std::nullopt);

  class ScaricoAccount;  // one account's download over several connections
  class TempiGiro;
  struct AzioniScartate {
    std::string Indirizzo;
    void Registra(const std::string& motivo) const;
  };

  // Removes one local folder of the archive while no cycle runs.
  struct Rimozione {
    VelPosta& Posta;
    std::string Cartella;
    int32_t Esegui();
  };

  // ---- listeners and pushes of queued changes ----
  std::atomic<int32_t> AscoltiAttivi{0};

  void AvviaAscolto();
  void FermaAscolto();
  void AscoltaAsync(const VelAccount& account, std::stop_token token);
  // True when the notices that ended an IDLE wait are flag changes only.
  static bool SoloFlag(const std::set<std::string>& eventi);
  // Pushes the queued changes unless the engine lock is taken, else leaves them to its holder.
  void InviaAzioniAsync(std::stop_token token);
  // The same with the engine lock held by the caller.
  void MandaAzioniAsync(std::stop_token token);
  // The link, server and sign-in failures that a listener, a push or a check outlives.
  static bool GuastoDiRete(const std::exception_ptr& errore);
  // The type name of the failure ("OImapException"), for the log lines.
  static std::string NomeGuasto(const std::exception_ptr& errore);

  // An INBOX cycle of one account asked by its listener; never awaited by it.
  struct GiroAccount {
    VelPosta& Posta;
    std::string Id;
    void Esegui();
  };

  // ---- folder operations ----
  // The server first, then the archive; none on success, else the sentence to show. Keys from any
  // caller pass the archive's path check (OArchivioException otherwise).
  std::optional<std::string> CreaCartellaAsync(const std::string& padre, const std::string& nome,
                                               std::stop_token token);
  std::optional<std::string> RinominaCartellaAsync(const std::string& chiave, const std::string& nome,
                                                   std::stop_token token);
  std::optional<std::string> EliminaCartellaAsync(const std::string& chiave, std::stop_token token);
  // One operation on a fresh signed-in connection of the account; network and server failures
  // come back as the account's one-sentence explanation, anything else is thrown.
  std::optional<std::string> SulServerAsync(const VelAccount& account,
                                            const std::function<void(OImapClient&, std::stop_token)>& operazione,
                                            std::stop_token token);

  // Requests waiting for the running cycle, and its flags (read by the tests through Ancora).
  std::atomic<int32_t> RipetiTutti{0};
  std::atomic<int32_t> AzioniRichieste{0};

  // ---- message lists, search and index upkeep ----
  static constexpr int32_t kMassimoRicerca = 50'000;
  // The rows of one folder (not its subfolders), newest first, snoozed mail left out.
  std::vector<RigaMessaggio> Messaggi(const std::string& chiave);
  // The first `limite` rows of that list that `tiene` keeps (all without it), and the list's size.
  std::pair<std::vector<RigaMessaggio>, size_t> Messaggi(const std::string& chiave, size_t limite,
                                                         const std::function<bool(const RigaMessaggio&)>& tiene);
  // The first `quante` rows of Messaggi(chiave), taken from the records' dates without building
  // the folder's whole list when it is not ready: a large folder's first screen at once.
  std::vector<RigaMessaggio> PrimeRighe(const std::string& chiave, size_t quante);
  VelEsitoRicerca Cerca(std::string_view testo, int32_t massimo, std::stop_token token);
  std::vector<OMailRecord> Trovate(const OMailQuery& q, std::stop_token token);
  // (results, unread results)
  std::pair<int32_t, int32_t> ContaRicerca(std::string_view testo, std::stop_token token);
  // Later first, undated last, equal dates by the higher id first.
  static int PiuRecentePrima(const OMailRecord& a, const OMailRecord& b);
  std::optional<VelCartellaVista> NodoRicerche(const std::vector<VelRicercaSalvata>& ricerche, std::stop_token token);
  std::vector<VelCartellaVista> CartelleERicerche(const std::vector<VelRicercaSalvata>& ricerche,
                                                  std::stop_token token);
  ORiconciliazione Riconcilia();
  void AvviaOsservazione();
  bool CompletaDestinatari(std::stop_token token);
  struct StatisticheIndice_t {
    int32_t Record = 0;
    int32_t Indicizzati = 0;
    int64_t Byte = 0;
    bool operator==(const StatisticheIndice_t&) const = default;
  };
  StatisticheIndice_t StatisticheIndice();
  int32_t CompattaIndiceSeServe();
  static int64_t DimensioneCartella(const std::string& directory);
  static void ImpostaParoleVuote(const std::string& escluse, const std::string& incluse);
  int32_t AllineaIndice(std::stop_token token);
  int32_t RicostruisciIndice(std::stop_token token);
  // ---- end of message lists, search and index upkeep ----

  // The folder's rows, one per conversation (NelFilo: how many messages it stands for).
  std::vector<RigaMessaggio> MessaggiPerConversazione(const std::string& chiave) {
    return conversazioni_.PerFilo(Messaggi(chiave));
  }

  // ---- labels, rules and snooze ----
  using Trasformazione_t = std::function<std::vector<std::string>(const std::vector<std::string>&)>;
  // `nome`: the label's display name, shown in the undo text as it stands.
  void Etichetta(const std::vector<int32_t>& ids, const std::string& chiave, bool metti, const std::string& nome);
  // Takes the label off when every message has it, else puts it on all.
  void InvertiEtichetta(const std::vector<int32_t>& ids, const std::string& chiave, const std::string& nome);
  void TogliEtichette(const std::vector<int32_t>& ids);
  void CambiaEtichette(const std::vector<int32_t>& ids, const Trasformazione_t& trasforma,
                       const std::function<std::string(size_t n)>& descrizione);
  // Queues at once the label actions of one record (none for a message that lives only here).
  void AccodaEtichette(const OMailRecord& r, const std::vector<std::string>& vecchie,
                       const std::vector<std::string>& nuove);
  static bool Contiene(const std::vector<std::string>& etichette, std::string_view chiave);
  bool MettiEtichettaSenzaRicordare(const OMailRecord& r, const std::string& chiave);
  // Installs the keyword <-> Gmail label translation of the current definitions.
  void EtichetteGmail(OImapSync& sync);
  // Once per account on Gmail: every local label queued for the server; sets both account flags.
  void PortaEtichetteSuGmail(VelAccount& account, const OImapClient& client);
  std::vector<std::string> EtichetteSenzaDefinizione(const std::vector<VelEtichetta>& definizioni);
  int32_t TogliEtichettaOvunque(const std::string& chiave);

  // One message while the rules look at it: the file is read and parsed once, when first needed.
  class DatiRegola {
   public:
    DatiRegola(VelPosta& posta, std::optional<OMailRecord> record) : posta_(posta), record_(std::move(record)) {}
    const std::optional<OMailRecord>& Record() const { return record_; }
    std::string Campo(VelCampoRegola campo);
    std::string Destinatari();
    // None when the file cannot be read.
    const OMailMessage* Messaggio();
    // How a field is trimmed before it is folded.
    enum class Taglio { Nessuno, Entrambi, Inizio, Fine };
    // The field, and the field trimmed and folded, each worked out once per message: several rules on
    // the text would otherwise fold the whole body once each.
    const std::string& CampoUnaVolta(VelCampoRegola campo);
    const std::string& Piegato(VelCampoRegola campo, Taglio taglio);

   private:
    static constexpr size_t kCampi = 5;
    VelPosta& posta_;
    std::optional<OMailRecord> record_;
    std::optional<OMailMessage> messaggio_;
    bool letto_ = false;
    std::array<std::optional<std::string>, kCampi> campi_;
    std::array<std::optional<std::string>, kCampi * 4> piegati_;
  };
  int32_t RegoleSuNuove(const std::vector<VelRegola>& regole);
  int32_t ApplicaRegoleACartella(const std::string& chiave, const std::vector<VelRegola>& regole);
  int32_t ApplicaRegole(const std::vector<int32_t>& ids, const std::vector<VelRegola>& regole);
  static bool InArrivoDiUnAccount(std::string_view chiave);
  static bool Vale(const VelRegola& regola, DatiRegola& dati);
  static bool Vale(const VelCondizioneRegola& condizione, DatiRegola& dati);
  static bool UnIndirizzoUguale(std::string_view elenco, std::string_view valore);
  // True when the message left its folder (or is gone); `cambiato` is set when it changed.
  bool Esegui(const VelAzioneDiRegola& azione, int32_t id, bool& cambiato);
  std::mutex BloccoRegole;
  int32_t UltimaConRegole = -1;

  // ---- end of labels, rules and snooze ----

 private:
  VelConnessioni connessioni_;
  // One search result as ordering and counting see it.
  struct Trovata {
    int64_t Utc;
    int32_t Id;
    bool Letto;
  };
  // `Trovate` without copying the records, snoozed mail left out: all of them, the first
  // `ordinate` newest first in order.
  std::vector<Trovata> TrovateOrdinate(const OMailQuery& q, std::stop_token token, size_t ordinate);
  // The records of the first `quante` results, in their order.
  std::vector<OMailRecord> Record(const std::vector<Trovata>& trovate, size_t quante);
  struct Elenco {
    std::chrono::system_clock::time_point Ora;
    std::vector<OImapCartella> Cartelle;
  };
  void SalvaElenco();  // with bloccoAccount_ held
  void Passo(const std::optional<Richieste_t>& richieste, std::stop_token token);
  // The queue of one message operation (the labels and the emptying share it).
  using CodaAzioni = VelCodaAzioni;
  // The server's hierarchy delimiter recorded for a folder (or its account), "/" when none is.
  std::string DelimitatoreDi(const std::string& chiave);
  void RinominaNomiServer(const std::string& chiave, const std::string& vecchio, const std::string& nuovo,
                          const std::string& delimitatore);

  // Listeners and the cycles they asked for (see VelPostaAscolto.cpp).
  struct Filo {
    std::shared_ptr<std::atomic<bool>> Finito = std::make_shared<std::atomic<bool>>(false);
    std::jthread Corsa;
  };
  static void Unisci(std::vector<Filo>& fili, std::chrono::milliseconds attesa);
  void ChiediGiro(const std::string& id);
  void FineAscolti();
  std::mutex bloccoAscolto_;
  std::shared_ptr<std::stop_source> ascolto_;
  std::vector<Filo> ascoltatori_;
  std::vector<Filo> inChiusura_;  // listeners still closing after a stop, joined by Dispose
  std::mutex bloccoGiriAscolto_;
  std::vector<Filo> giriAscolto_;

  std::mutex bloccoRichieste_;
  Richieste_t richieste_;
  std::mutex bloccoGiro_;
  std::shared_ptr<std::stop_source> giroCorrente_;

  std::mutex bloccoStato_;  // UltimeAzioni, ElenchiRecenti, Problemi
  std::map<std::string, std::chrono::system_clock::time_point> ultimeAzioni_;
  std::map<std::string, Elenco> elenchiRecenti_;
  std::map<std::string, std::string> problemi_;
  std::atomic<int64_t> ultimaRicarica_{0};
  std::atomic<bool> chiuso_{false};

  // ---- message lists, search and index upkeep ----
  struct RigaPronta {
    RigaMessaggio Riga;
    uint64_t Impronta = 0;
    int64_t Utc = 0;
  };
  struct ElencoPronto {
    uint64_t Versione = UINT64_MAX;
    bool Uscita = false;
    std::vector<RigaPronta> Righe;
    std::unordered_map<int32_t, size_t> Posizione;  // id -> index in Righe
  };
  // With bloccoElenchi_ held: the folder's list, brought up to date with the record table.
  ElencoPronto& ElencoDi(const std::string& chiave, bool uscita);
  // Whether a folder's rows show the recipients (a folder of outgoing mail).
  bool ElencoInUscita(const std::string& chiave);
  std::mutex bloccoElenchi_;
  std::vector<std::pair<std::string, ElencoPronto>> elenchi_;  // most recently used first
  std::mutex bloccoAllineamento_;
  std::shared_ptr<std::stop_source> allineamentoIndice_;
  VelIscrizione riconciliata_;
  // ---- end of message lists, search and index upkeep ----

  // ---- labels, rules and snooze ----
  void AccodaEtichette(const OMailRecord& r, const std::vector<std::string>& vecchie,
                       const std::vector<std::string>& nuove, CodaAzioni& coda);
  // ---- end of labels, rules and snooze ----

  const Regolazioni regolazioni_;
  // The parts, each declared after what it uses.
  VelAlberoCartelle albero_;
  VelLetture letture_;
  VelFileMessaggi fileMessaggi_;
  VelOperazioni operazioni_;
  VelPosticipate posticipate_;
  VelArchiviLocali archiviLocali_;
  VelGruppiNews news_;
  VelCatalogoAllegati catalogo_;
  VelFeedSeguiti feed_;
  VelConversazioni conversazioni_;
  VelCautele cautele_;
  VelScrittura scrittura_;
  VelUscita uscita_;
  VelInviti inviti_;
  VelNotifichePosta notifiche_;
  VelContatti contatti_;
  VelRubricheCollegate rubriche_;
  VelChatPosta chat_;
  VelMappeRemote mappeRemote_;
  VelAccountPop pop_;
  VelAzioniRemote azioniRemote_;
  VelAccountJmap jmap_;
  VelAccountGraph graph_;
};

}  // namespace vel
