#pragma once
// The calendar service: the calendars as the views list them, creating, changing and deleting
// them, occurrences for the views and the search. Never blocks the UI thread (callers run it on
// the job queue) and never holds a lock across a callback; the views marshal `Cambiato` themselves.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/VelCalendarioVista.h"
#include "calendar/VelEventoModifica.h"
#include "calendar/VelOccorrenza.h"
#include "calendar/VelPromemoria.h"
#include "calendar/ical/OCalAttivita.h"
#include "calendar/ical/OCalInvito.h"
#include "calendar/ical/OCalOccorrenza.h"
#include "calendar/ical/ORecurrenceRule.h"
#include "calendar/remote/OCalDavClient.h"
#include "calendar/remote/OCalHttp.h"
#include "calendar/remote/OGraphAttivita.h"
#include "calendar/remote/OGraphCalendari.h"
#include "calendar/store/OCalendarStore.h"
#include "core/records/VelDatiAttivita.h"
#include "platform/VelSegreti.h"
#include "protocols/oauth2/OOAuth2Fornitore.h"
#include "protocols/oauth2/OOAuth2Token.h"

namespace vel {

class OConfrontoCultura;

class VelCalendario {
 public:
  // Creates the default calendar when the store has none.
  explicit VelCalendario(const std::filesystem::path& radice);

  OCalendarStore Store;
  std::optional<int32_t> PromemoriaPredefinitoMinuti = 15;

  // Handlers run on the thread of the operation, after the data is on disk.
  void Cambiato(std::function<void()> gestore);
  void StatoSincronizzazione(std::function<void(const std::string&)> gestore);

  // The local zone's IANA name (a Windows name mapped; the name itself when it maps to none).
  static const std::string& FusoLocale();
  void Precarica();
  std::vector<VelCalendarioVista> Calendari();
  VelCalendarioVista CreaCalendario(std::string_view nome, std::string_view colore);
  void Imposta(std::string_view id, std::optional<bool> visibile, std::optional<std::string> colore,
               std::optional<std::string> nome);
  // Drops the calendar's problem text too; the last calendar's place is taken by a new default one.
  void EliminaCalendario(std::string_view id);
  // "#" and six lower-case hex digits, from "#rgb", "#rrggbb" or a colour name; none otherwise.
  static std::optional<std::string> ColoreValido(std::optional<std::string_view> testo);

  // The last synchronisation problem of a calendar.
  std::optional<std::string> Problema(std::string_view id) const;
  void SegnaProblema(std::string_view id, std::optional<std::string> testo);
  // Marks a series of a remote calendar as changed ("scrivi") or deleted ("elimina") locally, under
  // the calendar's own lock, so a mark made during a synchronisation walk is never lost.
  void Pendente(std::string_view id, std::string_view uid, std::string_view cosa);
  // The lock around every read-change-save of one calendar's metadata.
  std::mutex& BloccoCalendario(std::string_view id);

  // Access tokens for the run, by secret key: token and its expiry (UTC).
  std::map<std::string, std::pair<std::string, ODataOra>> TokenInMemoria;
  std::mutex BloccoToken;

  std::vector<VelOccorrenza> Occorrenze(ODataOra da, ODataOra a, bool soloVisibili);
  struct IndiceLista;
  static VelOccorrenza Vista(const OCalSerie& serie, const OCalOccorrenza& o);
  std::vector<VelOccorrenza> Cerca(std::string_view ricerca, size_t massimo);
  std::optional<std::string> CalendarioDi(std::string_view uid);

  // Brings the calendar in line with an answered invitation: a REQUEST stores the events with my
  // status (a refusal removes them), a CANCEL removes them. A stored event changes only for its own
  // organizer and a SEQUENCE not older, and never in a read-only calendar. Returns none when
  // applied, else the reason to show; a refusal changes nothing.
  std::optional<std::string> ApplicaInvito(OCalInvito invito, std::string_view mioIndirizzo,
                                           std::optional<std::string> mioStato);
  std::optional<std::string> MioStato(std::string_view uid, std::string_view mioIndirizzo);

  // Reminders due in (da, adesso], or with `recupero` up to a day late for events not yet begun;
  // earliest first, without those already shown (SegnaMostrato), even by an earlier run.
  std::vector<VelPromemoria> Promemoria(ODataOraOffset da, ODataOraOffset adesso, bool recupero);
  // Records a reminder as shown; the keys of the last two days are kept in the calendar root.
  void SegnaMostrato(const VelPromemoria& p);

  // Editing events with a scope (VelCalendarioModifica.cpp). Every write goes through the store as
  // a whole series, is marked for the server and raises Cambiato.
  VelEventoModifica Nuovo(std::string_view calendario, ODataOra inizio, std::optional<ODataOra> fine,
                          bool tuttoIlGiorno) const;
  // None when the series is gone. `occorrenza`: the wall-clock start within the series.
  std::optional<VelEventoModifica> PerModifica(std::string_view calendario, std::string_view uid,
                                               std::optional<ODataOra> occorrenza);
  // The UID of the series edited; a series gone meanwhile is written as a new event.
  std::string Salva(const VelEventoModifica& m, VelAmbito ambito);
  // None when moved (or nothing to do), else the text to show.
  std::optional<std::string> Sposta(const VelOccorrenza& o, ODurata scarto, VelAmbito ambito);
  std::optional<std::string> SpostaInCalendario(std::string_view da, std::string_view uid, std::string_view a);
  void Elimina(std::string_view calendario, std::string_view uid, std::optional<ODataOra> occorrenza, VelAmbito ambito);
  // A participation status (PARTSTAT) for people.
  static std::string Stato(std::string_view partstat);
  // The editor's choice for a stored rule: (none, a simple choice), or (its text, Personalizzata).
  static std::pair<std::optional<std::string>, VelRipetizione> Semplice(const ORecurrenceRule& regola,
                                                                        const OCalEvento& principale);
  static std::optional<ORecurrenceRule> Regola(const VelEventoModifica& m);
  // DTSTART and DTEND for the model: DATEs, or wall-clock times in FusoLocale.
  static std::pair<OCalTempo, OCalTempo> Tempi(const VelEventoModifica& m);
  // Copies the model's own fields into the event (never organizer, attendees, status or rule).
  static void Campi(OCalEvento& e, const VelEventoModifica& m);
  // Ends the master's rule before the occurrence.
  static void Tronca(OCalEvento& principale, ODataOra occorrenza, const OCalFusi* fusi);

  // ---- Remote calendars: linking, credentials, synchronisation (VelCalendarioRemoto.cpp) ----
  // Credentials go only to the origin of a calendar's stored address; linking asks for https
  // except to loopback or with the user's consent; every answer is bounded (OCalHttp).
  std::shared_ptr<IVelSegreti> Segreti;
  std::optional<oauth2::OOAuth2Fornitore> ClientGoogle = ClientGooglePredefinito();
  std::function<bool(const std::string&)> ApriBrowser;
  OCalHttp::Trasporto GestoreHttp;  // when set, every request of the service goes through it
  net::OConvalida ConvalidaHttp;    // the owner's trust decision (none: only a flawless certificate)
  std::filesystem::path FileCaHttp;
  std::string BaseGoogleCalDav = "https://apidata.googleusercontent.com/caldav/v2/";
  std::string AmbitoGoogle = "https://www.googleapis.com/auth/calendar";
  std::string BaseGraph = "https://graph.microsoft.com/v1.0";

  static std::optional<oauth2::OOAuth2Fornitore> ClientGooglePredefinito();
  // 60 s per request, "Velmaris/" and the version as User-Agent.
  OCalHttp NuovoHttp() const;
  std::optional<oauth2::OOAuth2Fornitore> GoogleCalendario() const;
  // The client with the credentials stored under the key, limited to `origine`'s origin.
  OCalDavClient Client(const OCalHttp& http, std::string_view chiave,
                       std::optional<std::string> origine = std::nullopt);
  // None when linked, else the text to show. `consentiHttp`: the user accepted plain http.
  std::optional<std::string> CollegaCalDavAsync(std::string_view indirizzo, std::string_view utente,
                                                std::string_view password, std::stop_token token,
                                                bool consentiHttp = false);
  std::optional<std::string> CollegaGoogleAsync(std::string_view account, std::stop_token token);
  std::optional<std::string> AnnullaSeNonSincronizzati(const std::vector<std::string>& ids, std::string_view chiave);
  std::string SpiegaCalDav(const std::exception& e, std::optional<std::string_view> indirizzo) const;
  // Every linked calendar once; the number of series changed locally.
  int32_t SincronizzaCalDavAsync(std::stop_token token);
  // Sends the marked changes, saving after each; the reason of a permanent refusal, if any.
  std::optional<std::string> InviaPendentiAsync(const OCalDavClient& client, OCalCalendario& c, std::stop_token token);

  // Microsoft 365 calendars (VelCalendarioGraph.cpp).
  std::optional<oauth2::OOAuth2Fornitore> ClientMicrosoft = ClientMicrosoftPredefinito();
  static std::optional<oauth2::OOAuth2Fornitore> ClientMicrosoftPredefinito();
  std::optional<oauth2::OOAuth2Fornitore> MicrosoftCalendario() const;
  std::optional<std::string> CollegaMicrosoftAsync(std::string_view suggerimento, std::stop_token token);
  OGraphCalendari Graph(const OCalHttp& http, std::string_view chiave);
  // The bearer value of a link's requests, or none without a usable secret or registration.
  std::optional<std::string> TokenGraph(const OCalHttp& http, const std::string& chiave, std::stop_token token);
  // Sends the marked changes, then applies the delta of the calendar view; the changes applied.
  int32_t SincronizzaGraphAsync(const OCalHttp& http, OCalCalendario& c, std::stop_token token);
  // The reason of a change refused for good, if any.
  std::optional<std::string> InviaPendentiGraphAsync(const OGraphCalendari& g, OCalCalendario& c,
                                                     std::stop_token token);

  // Subscriptions (VelCalendarioAbbonamenti.cpp): none when subscribed, else the text to show.
  static constexpr size_t kMassimoSerieAbbonamento = 50000;
  std::optional<std::string> AbbonatiAsync(std::string_view indirizzo, std::string_view nome, std::stop_token token);
  // The number of subscriptions whose content was replaced.
  int32_t AggiornaAbbonamentiAsync(std::stop_token token);
  // The whole cycle with its summary text; a cycle asked while one runs is skipped (false).
  bool SincronizzaTuttoAsync(std::stop_token token = {});

  // ---- Tasks (VelCalendarioAttivita.cpp): the lists and tasks of "attivita.json" ----
  // Loaded on first use and guarded, for reading and writing alike, by BloccoAttivita.
  std::optional<VelDatiAttivita> DatiAttivita;
  std::recursive_mutex BloccoAttivita;
  // One task-list pass at a time; a pass that finds it taken is skipped.
  std::binary_semaphore Sincronizzazione{1};

  std::filesystem::path FileAttivita() const;
  // The loaded data (loading it on first use); callers hold BloccoAttivita.
  VelDatiAttivita& Dati();
  // Writes the file, flushed to disk, when its text changed; callers hold BloccoAttivita.
  void ScriviAttivita();
  std::vector<VelElencoAttivita> ElenchiAttivita();
  // The tasks of one list, or of all, in display order.
  std::vector<VelAttivita> Attivita(std::optional<std::string_view> elenco = std::nullopt);
  // Negative when a comes first. Without a comparer, one of the interface culture is made.
  static int32_t OrdineAttivita(const VelAttivita& a, const VelAttivita& b, const OConfrontoCultura* cultura = nullptr);
  void SalvaAttivita(VelAttivita t);
  void TogliAttivita(std::string_view uid);
  static VelAttivita AttivitaDaMail(std::string_view oggetto, std::string_view messageId,
                                    std::optional<std::string_view> elenco);
  // Callers hold BloccoAttivita; the pointer is valid while they do and the lists do not change.
  VelElencoAttivita* ElencoDi(std::string_view id);
  static bool ELocale(const VelElencoAttivita& e);

  // ---- Task-list linking and synchronisation (VelCalendarioSincroAttivita.cpp) ----
  // None when linked, else the text to show. The address obeys the rules of CollegaCalDavAsync.
  std::optional<std::string> CollegaAttivitaCalDavAsync(std::string_view indirizzo, std::string_view utente,
                                                        std::string_view password, std::stop_token token,
                                                        bool consentiHttp = false);
  std::optional<std::string> CollegaToDoAsync(std::string_view suggerimento, std::stop_token token);
  std::optional<oauth2::OOAuth2Fornitore> MicrosoftToDo() const;
  // A client for one To Do account; `http` must outlive it.
  OGraphAttivita ToDo(const OCalHttp& http, std::string_view chiave);
  // Sends and reads every linked list; returns at once when a pass is running.
  void SincronizzaAttivitaAsync(std::stop_token token);
  // The list's deletions and changes; true when anything went to the server.
  bool MandaAsync(const OCalHttp& http, const VelElencoAttivita& elenco, std::stop_token token);
  // None when the collection's tag is the one of its last read in this run and `forza` is false.
  std::optional<std::vector<VelAttivita>> LeggiCalDavAsync(const OCalHttp& http, const VelElencoAttivita& elenco,
                                                           std::stop_token token, bool forza = true);
  std::vector<VelAttivita> LeggiToDoAsync(const OCalHttp& http, const VelElencoAttivita& elenco, std::stop_token token);
  VelAttivita DaONLib(const OCalAttivita& o, std::string_view elenco);
  static OCalAttivita InONLib(const VelAttivita& t);

  // Waits for a running cycle.
  ~VelCalendario();

 private:
  friend struct VelCalendarioRemoto;
  friend struct TokenToDo;
  std::mutex bloccoCiclo_;
  std::string TokenAccesso(const std::string& chiave, const oauth2::OOAuth2Fornitore& fornitore,
                           const std::string& rinnovo, const OCalHttp& http, std::stop_token token,
                           std::string_view marca);
  void MemorizzaToken(const std::string& chiave, const oauth2::OOAuth2Token& t);
  std::vector<std::string> CreaCollegati(const std::vector<OCalDavCalendario>& trovati, std::string_view colore,
                                         const std::string& chiave);

  void Avvisa();
  void CalendarioPredefinito();

  std::vector<std::function<void()>> cambiato_;
  std::vector<std::function<void(const std::string&)>> stato_;
  std::mutex bloccoGestori_;
  mutable std::mutex bloccoProblemi_;
  std::map<std::string, std::string> problemi_;
  std::mutex bloccoCalendari_;
  std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> blocchiCalendario_;
  std::mutex bloccoMostrati_;
  std::optional<std::map<std::string, int64_t>> mostrati_;  // key to due time, Unix seconds
  std::map<std::string, int64_t>& Mostrati();
  std::map<std::string, std::string> ctagAttivita_;  // list Id to the collection tag of its last read
  // Each shared list laid out for the views (VelCalendario.cpp), while the list lives, in one culture.
  std::shared_ptr<const IndiceLista> IndiceDi(const OCalendarStore::ListaSerie& lista, const std::string& cultura);
  std::shared_ptr<const IndiceLista> IndiceFatto(const OCalendarStore::ListaSerie& lista, const std::string& cultura);
  std::mutex bloccoIndici_;
  std::map<const void*, std::shared_ptr<const IndiceLista>> indici_;
  std::optional<std::string> testoAttivita_;  // the text of "attivita.json" as last read or written
};

}  // namespace vel
