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
#include "core/VelEvento.h"
#include "core/records/VelAccount.h"
#include "core/records/VelChat.h"
#include "core/records/VelInUscita.h"
#include "core/records/VelRegola.h"
#include "core/records/VelServerNews.h"
#include "engine/VelAllegati.h"
#include "engine/VelAvanzamento.h"
#include "engine/VelAvanzamentoGiro.h"
#include "engine/VelCatalogoAllegati.h"
#include "engine/VelCautele.h"
#include "engine/VelCertificato.h"
#include "engine/VelConnessioni.h"
#include "engine/VelContatto.h"
#include "engine/VelConversazioni.h"
#include "engine/VelFeedSeguiti.h"
#include "engine/VelGruppiNews.h"
#include "engine/VelImprontaFile.h"
#include "engine/VelInvio.h"
#include "engine/VelInviti.h"
#include "engine/VelMailConUid.h"
#include "engine/VelMappaSpeciali.h"
#include "engine/VelMessaggioVista.h"
#include "engine/VelNotifichePosta.h"
#include "engine/VelNucleoPosta.h"
#include "engine/VelPreferenzePosta.h"
#include "engine/VelRisveglio.h"
#include "engine/VelScrittura.h"
#include "engine/VelUscita.h"
#include "engine/VelViste.h"
#include "engine/VelVoceAllegato.h"
#include "engine/rubriche/ORubricheRemote.h"
#include "mailstore/archive/OLruCache.h"
#include "mailstore/archive/OMailStore.h"
#include "mailstore/mime/OMailControlli.h"
#include "mailstore/mime/OMailDisiscrizione.h"
#include "mailstore/mime/OMailMessage.h"
#include "maintenance/VelBackup.h"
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
#include "security/VelChiaviPgp.h"

namespace vel {

class VelWorker;

// The owner: the shared core (VelNucleoPosta) and the parts built on it.
class VelPosta : public VelNucleoPosta {
 public:
  using Richieste_t = std::map<std::string, std::optional<std::string>>;

  // What the parts still on the owner read that tests change: limits, pauses, service roots.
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
    VelUscita::Opzioni Uscita;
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

  static const std::vector<std::string> UsiSpeciali;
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
  VelGruppiNews& News() { return news_; }
  VelCatalogoAllegati& Catalogo() { return catalogo_; }
  VelFeedSeguiti& Feed() { return feed_; }
  VelConversazioni& Conversazioni() { return conversazioni_; }
  VelCautele& Cautele() { return cautele_; }
  VelScrittura& Scrittura() { return scrittura_; }
  VelUscita& Uscita() { return uscita_; }
  VelInviti& Inviti() { return inviti_; }
  VelNotifichePosta& Notifiche() { return notifiche_; }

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
  void MandaAzioniRemoteAsync(const VelAccount& account, const std::string& segreto, std::stop_token token);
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

  // ---- attachments and message files ----
  // Where attachments opened by the user are written, one folder per message (per user, 0700).
  const std::string CartellaAllegatiTemporanei = VelAllegati::CartellaTemporanea().string();
  // Throws std::out_of_range("indice") for an index outside the message's attachments.
  std::string DatiAllegato(int32_t id, int32_t indice);
  // Every attachment as a new file in `cartella`, in attachment order; the paths written.
  std::vector<std::string> SalvaAllegati(int32_t id, const std::string& cartella);
  // The attachment written afresh in the message's temporary folder; its path.
  std::string PreparaAllegato(int32_t id, int32_t indice);
  // Hands the attachment to the desktop; a dangerous one is only shown in its folder.
  bool ApriAllegato(int32_t id, int32_t indice);
  void PulisciAllegati();
  // Messages that cannot be read are skipped; the paths written.
  std::vector<std::string> CopiaComeEml(const std::vector<int32_t>& ids, const std::string& cartella);
  // A path in `cartella` where nothing exists yet: "nome", else "nome (2)", "nome (3)", ...
  static std::string Libero(const std::string& cartella, const std::string& nome);

  // ---- message operations and undo ----
  // The archive changes at once; the server actions wait in the archive's queue. Folder keys from
  // any caller pass the archive's path check (OArchivioException otherwise).
  struct Prima {
    int32_t Id = 0;
    std::string Cartella;
    OMailFlags Flag = OMailFlags::Nessuno;
    std::vector<std::string> Etichette;
    bool operator==(const Prima&) const = default;
  };
  struct Annullabile {
    std::string Descrizione;
    std::vector<Prima> Stato;
    bool Spostamento = false;
    // UIDVALIDITY of each origin folder when the operation was recorded (moves only).
    std::map<std::string, uint32_t> Validita;
    bool operator==(const Annullabile&) const = default;
  };
  void CambiaFlag(const std::vector<int32_t>& ids, OMailFlags bit, bool imposta,
                  const std::optional<std::string>& descrizione);
  void SegnaApertaComeLetta(int32_t id);
  int32_t SegnaCartellaLetta(const std::string& cartella);
  // Only into an existing folder of the same account root; the number moved.
  int32_t Sposta(const std::vector<int32_t>& ids, const std::string& destinazione);
  int32_t SpostaSenzaRicordare(const std::vector<int32_t>& ids, const std::string& destinazione);
  // Moves without queuing: the queue changes to make are added to `azioni` / `ritirate`.
  int32_t SpostaSenzaRicordare(const std::vector<int32_t>& ids, const std::string& destinazione,
                               std::vector<OMailAzione>& azioni, std::vector<OMailAzione>& ritirate);
  // Into the account's Trash, or for good when there is none or the message is there; the number
  // deleted for good.
  int32_t Elimina(const std::vector<int32_t>& ids);
  int32_t Definitivi(const std::vector<int32_t>& ids);
  static std::string RadiceAccount(const std::string& cartella);
  std::optional<std::string> DaAnnullare();
  std::optional<std::string> AnnullaAsync(std::stop_token token);
  std::vector<Prima> Fotografa(const std::vector<int32_t>& ids);
  // `descrizione` is "singular|plural" with {0} for the count.
  void Ricorda(const std::string& descrizione, const std::vector<Prima>& stato, bool spostamento);
  // The same with the text made for the number of messages that changed.
  void Ricorda(const std::function<std::string(size_t n)>& descrizione, const std::vector<Prima>& stato,
               bool spostamento);
  void Dimentica();
  void AnnullaFlag(const std::vector<Prima>& stato);
  void AnnullaSpostamenti(const std::vector<Prima>& stato, const std::map<std::string, uint32_t>& validita = {});
  // The label actions that turn `vecchie` into `nuove` (added first, then taken off), collected
  // whatever the uid: the caller decides whether the server is to hear of them.
  static void AccodaEtichette(const OMailRecord& r, const std::vector<std::string>& vecchie,
                              const std::vector<std::string>& nuove, std::vector<OMailAzione>& azioni);

  // ---- opening messages ----
  // Opened views are kept by id, folder and file stamp: a moved or rewritten message opens afresh.
  static constexpr int64_t CapacitaLetture = 50331648;  // 48 MiB of estimated weight
  VelMessaggioVista Leggi(int32_t id);
  // Opens and keeps the messages not kept yet; one that fails is skipped; the token ends the run.
  void Precarica(const std::vector<int32_t>& ids, std::stop_token token);
  void SvuotaLetture();
  std::optional<std::string> ChiaveLettura(int32_t id);
  VelMessaggioVista LeggiDalDisco(int32_t id);
  // The message as shown, with the outcome of S/MIME or OpenPGP decryption and signature checks
  // (none for a plain message); its Autocrypt key is collected first. Archive errors reach the
  // caller; security problems end up in Problema.
  std::pair<OMailMessage, std::optional<VelSicurezza>> Apri(int32_t id);
  std::pair<OMailMessage, VelSicurezza> ApriPgp(std::string_view byte);
  // Stores the sender's key from an "Autocrypt" header; a key that cannot be stored is logged.
  void LeggiAutocrypt(std::string_view byte);
  // The S/MIME store, made on first use in "certificati" beside the account file.
  VelCertificati& Certificati();
  // The OpenPGP key store, made on first use in "openpgp" beside the account file.
  VelChiaviPgp& ChiaviPgp();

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

  // ---- folder tree and special folders ----
  // Keys of the tree's virtual nodes: U+0001 never begins a directory name.
  static constexpr std::string_view ChiavePosticipate = "\x01posticipate";
  static constexpr std::string_view ChiaveRicerche = "\x01ricerche";
  static constexpr std::string_view PrefissoRicerca = "\x01ricerche/";
  static bool ChiaveVirtuale(std::string_view chiave) { return !chiave.empty() && chiave[0] == '\x01'; }
  // Special use -> well-known folder names (compared without regard to case), uses in the order of UsiSpeciali.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> NomiSpeciali;
  struct VoceCartella {
    std::string Rel;
    std::optional<std::string> Uso;
    std::string Nome;
    bool operator==(const VoceCartella&) const = default;
    std::string ToString() const { return Rel + " (" + Nome + (Uso ? ", " + *Uso : "") + ")"; }
  };
  struct InfoCartella {
    std::string Nome;
    std::optional<std::string> Uso;
    bool operator==(const InfoCartella&) const = default;
  };
  // Accounts in list order, then the local archives that hold folders.
  std::vector<VelCartellaVista> Cartelle();
  // Display name and server special use of a folder directory (cached until its ".omailimap" changes).
  InfoCartella InfoNodo(const std::string& directory);
  std::optional<std::string> UsoEffettivo(const std::string& chiave);
  VelMappaSpeciali CartelleSpecialiDi(const std::string& radice);
  VelMappaSpeciali MappaSpeciali(const std::string& radice, const std::vector<VoceCartella>& voci);
  void DimenticaCartelleSpeciali();
  void ScegliCartellaSpeciale(const std::string& chiave, const std::optional<std::string>& uso);
  bool UsoSceltoAMano(const std::string& chiave) const;
  bool CartellaProtetta(const std::string& chiave);
  static std::optional<std::string> NomeNonValido(std::string_view nome);
  int32_t MailInCartella(const std::string& chiave);
  static bool Dentro(std::string_view chiave, std::string_view contenitore);
  static std::string NomeCartella(std::string_view chiave);
  std::optional<VelAccount> AccountDi(std::string_view chiave) const;
  std::optional<VelAccount> AccountDiRadice(std::string_view radice) const;
  static int32_t NonLetteInArrivo(const VelCartellaVista& radice);
  static bool UsoDiUscita(const std::optional<std::string>& uso);
  // Queued actions of a renamed folder (and its subfolders) follow it to the new key.
  void SpostaAzioni(const std::string& vecchia, const std::string& nuova);
  // The directory of a folder key, or none for a key the archive refuses.
  std::optional<std::string> DirectoryDi(const std::string& chiave) const;
  // ---- end of folder tree and special folders ----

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
  // Snoozed mail as lists and searches need it.
  std::string FilePosticipate() const;
  bool Posticipata(int32_t id);
  bool Visibile(const OMailRecord& r);
  int32_t QuantePosticipate();
  std::vector<RigaMessaggio> MessaggiPosticipati();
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

  // Snooze: the wake-up time is kept in UTC; the clock is Tempo's.
  void Posticipa(const std::vector<int32_t>& ids, const ODataOra& fino);
  // Given ids, those; none, every message due. The messages that came back, marked unread.
  std::vector<VelRisveglio> Risveglia(const std::optional<std::vector<int32_t>>& ids = std::nullopt);
  std::optional<ODataOra> TornaIl(int32_t id);
  static bool PrimaChiTorna(const std::pair<OMailRecord, ODataOra>& a, const std::pair<OMailRecord, ODataOra>& b);
  void SalvaPosticipate();  // with bloccoPosticipate_ held
  // ---- end of labels, rules and snooze ----

  // ---- local archives, emptying, export ----
  // A top-level folder no account owns; never a name beginning with ".".
  bool ArchivioLocale(std::string_view radice) const;
  int32_t MailInArchivioLocale(const std::string& radice);
  // The number of messages removed, or -1 when the name is no local archive.
  int32_t RimuoviArchivioLocaleAsync(const std::string& radice, std::stop_token token);
  // What filled a local archive of that name (compared without regard to case) forgets it when
  // the archive goes: importers and readers register here.
  void RegistraDimentica(const std::string& nome, std::function<void()> dimentica);
  // 0: may not be emptied; 1: a Trash folder; 2: a Junk folder.
  int32_t Svuotabile(const std::string& chiave);
  std::optional<std::string> UsoArchivioLocale(const std::string& chiave);
  int32_t MailDirette(const std::string& chiave);
  // Deletes the folder's own messages for good (not its subfolders'); drops the undo.
  int32_t SvuotaCartella(const std::string& chiave);
  std::unordered_set<std::string> MessageIdPresenti();
  static std::string NormalizzaMessageId(std::string_view id);
  // Waits for the engine lock (the token ends the wait), saves the index, writes the backup.
  VelInfoBackup EsportaTuttoAsync(const std::string& destinazione, const VelPercorsiBackup& percorsi,
                                  const VelBackup::Progresso& progresso, std::stop_token token);
  // ---- end of local archives, emptying, export ----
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
  static std::optional<CartellaLocale> Destinazione(
      const std::string& id, const std::vector<std::string>& caselle, const MappaRemota& mappa,
      const VelMailConUid& mail, const std::unordered_map<std::string, CartellaLocale>& perCasella, const std::vector<CartellaLocale>& ordine);
  // Applies the server's state to the archived copy; false when there is none.
  bool AggiornaNota(const MappaRemota& mappa, VelMailConUid& mail, const std::string& id,
                    const std::string& relativo, OMailFlags flag, OMailFlags maschera,
                    const std::optional<std::vector<std::string>>& etichette);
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
                             CartelleRemote& cartelle, const CartellaLocale& cartella,
                             VelMailConUid& mail, std::unordered_set<std::string>& visti,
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

  // ---- contacts, address completion, linked books, mail chat ----
  std::string FileContatti() const;
  // A copy of the contact list (loaded on first use, kept for the run).
  ListVelContattoRubrica Contatti();
  // Merges contacts from an importer or a gatherer; (added, updated). Write failures reach the caller.
  std::pair<int32_t, int32_t> AggiungiContatti(const ListVelContattoRubrica& contatti);
  // The completion list, most used first; rebuilt when older than DurataRubrica or after a merge.
  std::vector<VelContatto> Rubrica();
  // The entries whose address, a word of whose name, or whose whole name begins with the text.
  std::vector<VelContatto> Suggerimenti(const std::string& testo, int32_t massimo);
  std::chrono::seconds DurataRubrica{600};

  // Linked remote address books ("rubriche.json"); their contacts live in the contact list under
  // the book's Id. Results of the linking calls: a user text on failure, none on success.
  std::string FileRubriche() const;
  ListVelRubricaCollegata Rubriche();
  std::optional<std::string> CollegaCardDavAsync(const std::string& indirizzo, const std::string& utente,
                                                 const std::string& password, std::stop_token token);
  std::optional<std::string> CollegaRubricaOAuthAsync(bool google, const std::string& indirizzo,
                                                      std::stop_token token);
  std::optional<std::string> AggiungiRubricaAsync(VelRubricaCollegata rubrica, std::stop_token token);
  // Reads one book into the contact list; sets its count, time and problem (the list is not saved).
  std::optional<std::string> SincronizzaRubricaAsync(VelRubricaCollegata& rubrica, std::stop_token token);
  // The books due (every one when forced); the sum of their counts. 0 at once when another run
  // holds the slot and the run is not forced.
  int32_t SincronizzaRubricheAsync(bool forza, std::stop_token token);
  void SostituisciContattiDi(const std::string& idRubrica, ListVelContattoRubrica contatti);
  // Removes the book and its contacts; its credential goes when no other book shares it.
  void ScollegaRubrica(const std::string& id);
  static std::string SpiegaRubrica(const std::exception& errore, const std::string& luogo);
  std::optional<oauth2::OOAuth2Fornitore> FornitoreContatti(bool google) const;
  // The Authorization header of one book's requests, from its credential.
  struct TokenRubrica {
    VelPosta& Posta;
    std::string Chiave;
    std::optional<std::string> Intestazione(std::stop_token token) const;
  };
  ORubricheRemote Lettore(const net::OClienteHttp& http, const std::string& chiave);
  net::OClienteHttp HttpRubriche() const;
  std::chrono::hours IntervalloRubriche{6};
  // The contact services' addresses (tests point them at loopback).
  std::string BaseGoogleContatti = "https://people.googleapis.com/v1";
  std::string BaseGraphContatti = "https://graph.microsoft.com/v1.0";

  // Mail chat: messages that carry "Chat-Version", or answer one, grouped into conversations.
  struct VoceChat {
    std::string Chiave;
    std::string AccountId;
    std::optional<std::string> Gruppo;
    std::optional<std::string> NomeGruppo;
    std::string Altro;      // the other party's address, lower case
    std::string AltroNome;
    std::string Membri;     // groups: the From, To and Cc addresses, lower case, joined by ","
    bool operator==(const VoceChat&) const = default;
  };
  using CoppieChat_t = std::map<std::string, std::vector<std::pair<OMailRecord, VoceChat>>>;
  std::string FileChat() const;
  // Newest first; a started conversation without messages first of all.
  std::vector<VelChat> Chat(std::stop_token token);
  // Oldest first; empty for a key no scan knows.
  std::vector<VelMessaggioChat> MessaggiChat(const std::string& chiave, std::stop_token token);
  void SegnaChatLetta(const std::string& chiave);
  // Throws std::invalid_argument("nessun indirizzo") when no address is left.
  std::string NuovaChat(const std::string& accountId, const std::vector<std::string>& indirizzi,
                        const std::optional<std::string>& nomeGruppo);
  VelRisultatoInvio ScriviInChatAsync(const std::string& chiave, const std::string& testo, std::stop_token token);
  std::optional<VelChat> ChatDi(const std::string& chiave);
  CoppieChat_t MessaggiPerChat(std::stop_token token);
  // Archive folder -> account Id: each enabled account's INBOX, DeltaChat and Sent folders.
  std::map<std::string, std::string> CartelleChat();
  std::optional<VoceChat> RiconosciChat(const OMailRecord& r, const std::string& accountId);
  static std::string NomeBreve(std::string_view da);
  std::string Anteprima(int32_t id);
  // ---- end of contacts, address completion, linked books, mail chat ----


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
  std::mutex bloccoMappe_;
  std::map<std::string, std::shared_ptr<MappaRemota>> mappeRemote_;
  std::map<std::string, std::shared_ptr<std::mutex>> bloccoCartelle_;
  // The Graph requests' client when HttpGraph is not set.
  net::OClienteHttp httpCondiviso_ = [] {
    net::OClienteHttp h;
    h.TempoLimite = std::chrono::seconds(100);
    return h;
  }();
  struct Elenco {
    std::chrono::system_clock::time_point Ora;
    std::vector<OImapCartella> Cartelle;
  };
  void SalvaElenco();  // with bloccoAccount_ held
  void Passo(const std::optional<Richieste_t>& richieste, std::stop_token token);
  std::string CartellaRadice(const VelAccount& account);
  // One message moved to `destinazione` with the queue kept true (see VelPostaOperazioni.cpp).
  class CodaAzioni;
  enum class Esito { Server, Ritirata, Riscritta, SoloLocale };
  Esito SpostaUno(const OMailRecord& r, const std::string& destinazione, CodaAzioni& coda,
                  std::optional<uint32_t> validitaNotata = std::nullopt);
  std::string CartellaEsistente(const std::string& cartella);
  uint32_t ValiditaDi(const std::string& cartella);  // the folder's UIDVALIDITY as last synchronised
  std::optional<std::string> CestinoDi(const std::string& radice);
  // The server's hierarchy delimiter recorded for a folder (or its account), "/" when none is.
  std::string DelimitatoreDi(const std::string& chiave);
  void RinominaNomiServer(const std::string& chiave, const std::string& vecchio, const std::string& nuovo,
                          const std::string& delimitatore);
  std::mutex BloccoAnnulla;
  std::optional<Annullabile> UltimaAnnullabile;
  OLruCache<std::string, VelMessaggioVista> cacheLetture_{CapacitaLetture,
                                                          [](const VelMessaggioVista& v) { return v.Peso(); }};
  std::mutex bloccoArchivioCertificati_;
  std::unique_ptr<VelCertificati> certificati_;
  VelIscrizione certificatiCambiati_;
  std::unique_ptr<VelChiaviPgp> chiaviPgp_;
  VelIscrizione chiaviPgpCambiate_;
  // The message with its attachments, as the attachment operations see it.
  OMailMessage MessaggioConAllegati(int32_t id);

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

  // ---- folder tree and special folders ----
  struct InfoMemorizzata {
    InfoCartella Info;
    int64_t Tick = 0;
  };
  struct MappaMemorizzata {
    VelMappaSpeciali Mappa;
    int64_t Ms = 0;
  };
  using Conteggi_t = std::unordered_map<std::string, std::pair<int32_t, int32_t>>;
  // Adds the subfolders of `nodo` (directory `directory`), in tree order; entries collected when `voci`.
  void AggiungiFigli(VelCartellaVista& nodo, const std::string& directory, const Conteggi_t* conteggi,
                     std::vector<VoceCartella>* voci, std::map<std::string, VelCartellaVista*>* nodi, int profondita);
  std::mutex bloccoInfo_;
  std::map<std::string, InfoMemorizzata> infoCartelle_;
  std::mutex bloccoSpeciali_;
  std::map<std::string, MappaMemorizzata> cacheSpeciali_;
  // ---- end of folder tree and special folders ----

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
  // With bloccoPosticipate_ held.
  DictionaryStringVelPosticipata& Posticipate();
  std::unordered_set<int32_t> IdPosticipati();
  std::mutex bloccoElenchi_;
  std::vector<std::pair<std::string, ElencoPronto>> elenchi_;  // most recently used first
  std::mutex bloccoPosticipate_;
  std::optional<DictionaryStringVelPosticipata> mappaPosticipate_;
  std::mutex bloccoAllineamento_;
  std::shared_ptr<std::stop_source> allineamentoIndice_;
  VelIscrizione riconciliata_;
  // ---- end of message lists, search and index upkeep ----

  // ---- labels, rules and snooze ----
  void AccodaEtichette(const OMailRecord& r, const std::vector<std::string>& vecchie,
                       const std::vector<std::string>& nuove, CodaAzioni& coda);
  // ---- end of labels, rules and snooze ----

  std::mutex bloccoDimentica_;
  std::map<std::string, std::function<void()>> dimentica_;
  void EliminaPerSempre(const OMailRecord& r, CodaAzioni& coda);

  // ---- contacts, address completion, linked books, mail chat ----
  // With BloccoContatti held.
  ListVelContattoRubrica& CaricaContatti();
  void ScriviContatti();  // with BloccoContatti held
  struct RubricaPronta;
  std::shared_ptr<const RubricaPronta> RubricaAttuale();
  std::mutex BloccoContatti;
  std::optional<ListVelContattoRubrica> elencoContatti_;
  VelImprontaFile improntaContatti_;  // of "contatti.json" as last read or written
  std::mutex bloccoRubrica_;
  std::shared_ptr<const RubricaPronta> cacheRubrica_;
  std::mutex bloccoRubriche_;
  std::optional<ListVelRubricaCollegata> rubriche_;
  ListVelRubricaCollegata& CaricaRubriche();  // with bloccoRubriche_ held
  void SalvaRubriche();                       // with bloccoRubriche_ held
  std::binary_semaphore giroRubriche_{1};
  std::mutex bloccoTokenRubriche_;
  std::map<std::string, std::pair<std::string, std::chrono::system_clock::time_point>> tokenRubriche_;
  struct VoceCacheChat {
    int64_t Tick = 0;
    std::optional<VoceChat> Voce;
  };
  using CacheChat_t = std::unordered_map<int32_t, VoceCacheChat>;
  CacheChat_t LeggiCacheChat() const;
  void ScriviCacheChat(const CacheChat_t& cache);  // with BloccoChat held
  std::unordered_set<std::string> MieiIndirizzi() const;
  std::mutex BloccoChat;
  std::optional<CacheChat_t> cacheChat_;
  VelImprontaFile improntaChat_;  // of "chat.cache" as last read or written
  std::unordered_set<std::string> idChat_;
  std::map<std::string, VelChat> chatAvviate_;
  // ---- end of contacts, address completion, linked books, mail chat ----

  const Regolazioni regolazioni_;
  // The parts, each declared after what it uses.
  VelGruppiNews news_;
  VelCatalogoAllegati catalogo_;
  VelFeedSeguiti feed_;
  VelConversazioni conversazioni_;
  VelCautele cautele_;
  VelScrittura scrittura_;
  VelUscita uscita_;
  VelInviti inviti_;
  VelNotifichePosta notifiche_;
};

}  // namespace vel
