#pragma once
// The one main window: header with tabs, search and commands; the mail body of folder tree,
// message list and preview; the status line with the synchronisation progress. It has the
// application make the mail engine over the user's archive when it opens, takes the engine's
// parts it uses and never blocks on them: every load runs on
// the job queue and comes back through the UI dispatcher, the newest load of each kind winning.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSplitter>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "calendar/VelPromemoria.h"
#include "core/ODataOra.h"
#include "core/VelEvento.h"
#include "core/VelFili.h"
#include "core/VelTask.h"
#include "core/records/VelRegola.h"
#include "engine/account/VelAvanzamento.h"
#include "engine/elenchi/VelViste.h"
#include "engine/messaggi/VelRisveglio.h"
#include "maintenance/VelAggiornamenti.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/VelLatest.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUiBatcher.h"
#include "ui/main/VelLettore.h"
#include "ui/views/ChatVista.h"
#include "ui/windows/AccountWindow.h"
#include "ui/windows/ChiamateScrittura.h"
#include "ui/windows/ComposeWindow.h"
#include "ui/windows/ImportWindow.h"
#include "ui/windows/OutlookWindow.h"
#include "ui/windows/SettingsWindow.h"

class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace vel {
class IVelSegreti;
struct VelContenutoPst;
struct VelFilePst;
struct VelTrovatoTb;
class VelFontiChat;
class VelCalendario;
class IVelSegreti;
class VelMessaggioVista;
class VelAlberoCartelle;
class VelArchiviLocali;
class VelAscolto;
class VelCatalogoAllegati;
class VelCautele;
class VelConnessioni;
class VelConversazioni;
class VelElenchiPosta;
class VelEtichettePosta;
class VelFeedSeguiti;
class VelFileMessaggi;
class VelGestioneAccount;
class VelGruppiNews;
class VelInviti;
class VelLetture;
class VelNotifichePosta;
class VelNucleoPosta;
class VelOperazioni;
class VelOperazioniCartelle;
class VelPosticipate;
class VelRegolePosta;
class VelScrittura;
class VelSincronizzazione;
class VelUscita;
class VelSettings;
struct VelStatoUi;
class VelWorker;
}  // namespace vel

namespace vel::ui {

class AlberoVista;
class CalendarioVista;
class AttivitaVista;
class ChatVista;
class ElencoVista;
class ModelloCartelle;
class ModelloRighe;
class OScheda;

class MainWindow : public QWidget {
 public:
  // The engine's parts the window uses (most of them: it is the main window), each keeping the
  // engine alive, and those of the windows and panes it opens, each handed only its own.
  struct Parti {
    std::shared_ptr<VelNucleoPosta> Nucleo;
    std::shared_ptr<VelConnessioni> Connessioni;
    std::shared_ptr<VelAlberoCartelle> Albero;
    std::shared_ptr<VelPosticipate> Posticipate;
    std::shared_ptr<VelEtichettePosta> Etichettatura;
    std::shared_ptr<VelRegolePosta> Regole;
    std::shared_ptr<VelArchiviLocali> ArchiviLocali;
    std::shared_ptr<VelGruppiNews> News;
    std::shared_ptr<VelCatalogoAllegati> Catalogo;
    std::shared_ptr<VelFeedSeguiti> Feed;
    std::shared_ptr<VelConversazioni> Conversazioni;
    std::shared_ptr<VelElenchiPosta> Elenchi;
    std::shared_ptr<VelCautele> Cautele;
    std::shared_ptr<VelLetture> Letture;
    std::shared_ptr<VelFileMessaggi> FileMessaggi;
    std::shared_ptr<VelOperazioni> Operazioni;
    std::shared_ptr<VelScrittura> Scrittura;
    std::shared_ptr<VelUscita> Uscita;
    std::shared_ptr<VelInviti> Inviti;
    std::shared_ptr<VelNotifichePosta> Notifiche;
    std::shared_ptr<VelSincronizzazione> Sincronizzazione;
    std::shared_ptr<VelAscolto> Ascolto;
    std::shared_ptr<VelGestioneAccount> GestioneAccount;
    std::shared_ptr<VelOperazioniCartelle> OperazioniCartelle;
    VelLettore::Parti Lettore;
    ComposeWindow::Parti Composizione;
    SettingsWindow::Parti Impostazioni;
    AccountWindow::Parti FinestraAccount;
    ImportWindow::Parti Thunderbird;
    OutlookWindow::Parti Outlook;
    ChatVista::Parti VistaChat;
    // Each of them from an owner that holds them all (the application's engine, a test's).
    template <class Proprietario>
    static Parti Di(const std::shared_ptr<Proprietario>& p) {
      if (!p) return {};
      return {std::shared_ptr<VelNucleoPosta>(p, p.get()),
              {p, &p->Connessioni()},
              {p, &p->AlberoCartelle()},
              {p, &p->Posticipate()},
              {p, &p->EtichettePosta()},
              {p, &p->Regole()},
              {p, &p->ArchiviLocali()},
              {p, &p->GruppiNews()},
              {p, &p->CatalogoAllegati()},
              {p, &p->FeedSeguiti()},
              {p, &p->Conversazioni()},
              {p, &p->Elenchi()},
              {p, &p->Cautele()},
              {p, &p->Letture()},
              {p, &p->FileMessaggi()},
              {p, &p->Operazioni()},
              {p, &p->Scrittura()},
              {p, &p->Uscita()},
              {p, &p->Inviti()},
              {p, &p->Notifiche()},
              {p, &p->Sincronizzazione()},
              {p, &p->Ascolto()},
              {p, &p->GestioneAccount()},
              {p, &p->OperazioniCartelle()},
              VelLettore::Parti::Di(p),
              ComposeWindow::Parti::Di(p),
              SettingsWindow::Parti::Di(p),
              AccountWindow::Parti::Di(p),
              ImportWindow::Parti::Di(p),
              OutlookWindow::Parti::Di(p),
              ChatVista::Parti::Di(p)};
    }
  };

  // What the window works with: the application's settings, UI state and job queue, and where
  // the account list, the secrets and the archive live.
  struct Ambiente {
    VelSettings* Impostazioni = nullptr;
    VelStatoUi* StatoUi = nullptr;
    VelWorker* Worker = nullptr;
    std::filesystem::path CartellaConfig;
    std::string CartellaArchivio;
    // The data folder the window's own calendar lives in; empty: the window opens none.
    std::filesystem::path CartellaDati;
    // Makes the engine over those and hands over its parts, on the job queue (the application's
    // engine; tests hand their engine options over here); none: the window runs without one.
    std::function<Parti(std::string fileAccount, const std::string& archivio, std::shared_ptr<IVelSegreti> segreti)>
        NuovaPosta;
    // The inbox's first rows kept from the last run (its folder and rows), read on the job queue
    // beside the archive's open and shown until the engine gives its own; none when there is no
    // such page. Unset: the window waits for the engine's rows.
    std::function<std::optional<std::pair<std::string, std::vector<RigaMessaggio>>>()> PaginaSalvata;
    // Told once on the UI thread when the engine has its preferences, before anyone else uses it.
    std::function<void()> PostaPronta;
    // Both of them over an owner: `fai` makes it on the job queue, `pronta` is handed it on the UI
    // thread when it is ready (the application keeps it for the other windows, a test for itself).
    template <class Fai, class Pronta>
    void ImpostaMotore(Fai fai, Pronta pronta) {
      using Proprietario = decltype(fai(std::string(), std::string(), std::shared_ptr<IVelSegreti>()));
      auto fatto = std::make_shared<Proprietario>();
      NuovaPosta = [fatto, fai](std::string file, const std::string& archivio, std::shared_ptr<IVelSegreti> segreti) {
        *fatto = fai(std::move(file), archivio, std::move(segreti));
        return Parti::Di(*fatto);
      };
      PostaPronta = [fatto, pronta] { pronta(std::exchange(*fatto, nullptr)); };
    }
    // The chat engines the chat tab lists besides the mail chats.
    VelFontiChat* FontiChat = nullptr;
    // A calendar service the caller keeps (tests); none: the window opens its own at start-up.
    VelCalendario* Calendario = nullptr;
    // The update service and its check (which notes the time of the check); none: no offers.
    std::shared_ptr<VelAggiornamenti> Aggiornamenti;
    std::function<VelTask<VelControlloAggiornamenti>()> ControllaAggiornamenti;
    // The product's web site, opened by the site offer (empty: none).
    std::string Sito;
    // The outbox round's period, and how long its task-list pass waits after the last one.
    std::chrono::milliseconds GiroUscita{15000};
    std::chrono::seconds IntervalloAttivita{15 * 60};
  };

  // The first rows the archive at `archivio` saved, as Ambiente::PaginaSalvata hands them: those a
  // first screen of them would show, in the whole list's order.
  static std::optional<std::pair<std::string, std::vector<RigaMessaggio>>> PaginaSalvataDi(const std::string& archivio);

  explicit MainWindow(Ambiente ambiente);
  ~MainWindow() override;
  static MainWindow* Corrente();

  // ---- frame and layout ----
  // The status line: the last writer wins, except over a notice still within its reading time.
  void Stato(const std::string& testo);
  // A notice that must be read: it holds the status line for DurataAvviso, what comes meanwhile
  // shows after it.
  void Avviso(const std::string& testo);
  static std::chrono::milliseconds DurataAvviso(const std::string& testo);
  QTimer& TimerAvviso() { return timerAvviso_; }
  QLabel* BarraStato() const { return testoStato_; }
  // Registers a context menu with the open-menu count; tree rebuilds wait while one is open.
  QMenu* Segui(QMenu* menu);
  void MenuChiuso();
  int MenuAperti() const { return menuAperti_; }
  void ApplicaDisposizione();
  // Stores the folder-panel width and the list/preview proportion into the UI state.
  void RicordaPannelli();
  void MostraPosta();
  // The chat tab: its view is made the first time it shows (once the engine exists).
  void MostraChat();
  // The calendar: the service is created at start-up; the tab's view the first time it shows.
  void MostraCalendario();
  VelCalendario* Calendario() const { return calendario_.get(); }
  const std::shared_ptr<VelCalendario>& ServizioCalendario() const { return calendario_; }
  CalendarioVista* VistaCalendario() const { return vistaCalendario_; }
  // The tasks tab: its view is made the first time it shows, over the calendar service.
  void MostraAttivita();
  void SchedaAttivitaPremuta() { MostraAttivita(); }
  // True when the task page is the one shown; it is then filtered by the trimmed text.
  bool CercaInAttivita(const std::string& testo);
  AttivitaVista* PaginaAttivita() const { return paginaAttivita_; }
  ChatVista* Chat() const { return chat_; }
  // Row definitions of the right column for a list share p ("0.3*,6,0.7*"), culture-free.
  static std::string RigheDestra(double p);
  // Column definitions of the body for a folder-panel width ("280,6,*").
  static std::string ColonneCorpo(double larghezza);
  void AggiornaIntestazioni();
  // A click on a column header of the given sort kind.
  void IntestazioneCliccata(int tipo);
  std::string TestoTema() const;

  // ---- start-up and periodic work ----
  // Creates the engine and fills the window; runs once when the window is first shown.
  void Avvia();
  // A receive of calendars and mail in the background; returns at once.
  void Ricevi();
  // The linked task lists' pass, at most once per interval (the first at once); from the outbox round.
  void SincronizzaAttivita();
  // The calendar service's status text (any thread).
  void StatoCalendari(const std::string& testo);
  void ApplicaImpostazioni();
  void RiavviaAscolto();
  void AvanzamentoArrivato(std::optional<VelAvanzamento> a);
  void MostraAvanzamento();
  VelUiBatcher& Batcher() { return batcher_; }
  // True once the first tree and list are on screen (or start-up ended without an engine).
  bool Avviato() const { return avviato_; }
  QTimer& TimerRicevi() { return timerRicevi_; }
  // How many times the progress display was refreshed.
  int AggiornamentiAvanzamento() const { return aggiornamentiAvanzamento_; }
  QWidget* PannelloAvanzamento() const { return pannelloAvanzamento_; }
  QProgressBar* BarraAvanzamento() const { return barraAvanzamento_; }

  // ---- folder tree ----
  // Rebuilds the folder tree from the engine; with `riapri` the current folder opens again.
  void AggiornaCartelle(bool riapri);
  // The first non-root node with the key, depth first.
  static const VelCartellaVista* Trova(const std::vector<VelCartellaVista>& nodi, const std::string& chiave);
  static std::vector<const VelCartellaVista*> Discendenti(const VelCartellaVista& nodo);
  // Every descendant of the roots with the key.
  std::vector<const VelCartellaVista*> CartelleAccount(const std::string& chiave) const;
  // Whether mails of the list showing `corrente` may be dropped on the node.
  static bool AccettaRilascio(const VelCartellaVista& nodo, const std::string& corrente);
  const std::vector<VelCartellaVista>& Nodi() const;
  AlberoVista* Albero() const { return albero_; }
  // How many tree rebuilds were applied.
  int Ricostruzioni() const { return ricostruzioni_; }
  QWidget* OspiteAlbero() const;

  // ---- message list ----
  // The rows to show: all of them, or with the unread-only filter the unread ones plus those
  // kept visible (read while shown) and the selected one; every row shown is kept visible.
  static std::vector<VoceElenco> Visibili(const std::vector<VoceElenco>& voci, bool soloDaLeggere,
                                          std::set<int32_t>& rimaste, std::optional<int32_t> selezionata);
  static std::vector<RigaMessaggio> Visibili(const std::vector<RigaMessaggio>& righe, bool soloDaLeggere,
                                             std::set<int32_t>& rimaste, std::optional<int32_t> selezionata);
  // The row to select once the given ids are gone from the rows shown.
  static std::optional<int32_t> Successiva(const std::vector<int32_t>& mostrati, const std::set<int32_t>& via);
  std::vector<RigaMessaggio> Selezionate() const;
  std::vector<RigaMessaggio> Ordinate(const std::vector<RigaMessaggio>& righe) const;
  void Riordina();
  // Of a folder's first `chieste` rows by the engine's order (newest first by instant), those that
  // head the whole list sorted by date, newest first, whatever the rows not read: a row past the
  // last one read may stand above rows read within a change of the local offset, or in a tie.
  static std::vector<RigaMessaggio> PrimaSchermata(std::vector<RigaMessaggio> prime, size_t chieste);
  // Test hook: runs on the UI thread once a folder's first screen is shown, before its whole list.
  std::function<void()> PrimaSchermataMostrata;
  ElencoVista* Elenco() const { return elenco_; }
  ModelloRighe* Righe() const { return modelloRighe_; }

  // ---- opening, preview, search ----
  // `fatto` runs once the rows are on screen (or the open was dropped).
  void ApriCartella(const VelCartellaVista& nodo, std::function<void()> fatto = {});
  // `scelta`: the person picked the row (a click, a key); a row shown by itself after a move,
  // a delete or a refresh is not marked read.
  void MostraAnteprima(std::optional<RigaMessaggio> riga, bool scelta = true);
  void ApriInFinestra();
  void Cerca();
  // The message ids the rows stand for: a conversation row widened to its messages in the open folder.
  void ConFilo(std::vector<RigaMessaggio> righe, std::function<void(std::vector<int32_t>)> poi);
  void ApriMailDaMessageId(const std::string& messageId);
  VelLettore* Lettore() const { return lettore_; }
  const std::string& CartellaCorrente() const { return cartellaCorrente_; }
  QLineEdit* CasellaCerca() const { return casellaCerca_; }
  QLabel* TestoElenco() const { return testoElenco_; }
  std::optional<int32_t> AnteprimaMostrata() const { return anteprimaMostrata_; }
  // Posted work (loads, previews) still running: for tests that wait for a quiet window.
  int InCorso() const { return inCorso_; }

  // ---- saved searches ----
  static std::optional<std::string> ProblemaNome(const std::vector<VelRicercaSalvata>& ricerche,
                                                 const std::string& nome, const std::optional<std::string>& vecchio);
  void AggiornaSalvaRicerca(const std::string& testo);
  void SalvaRicerca();
  void ApriRicerca(const VelCartellaVista& nodo);
  std::string TitoloRicerca(const std::string& testo) const;
  QMenu* MenuRicerca(const VelCartellaVista& nodo);
  void RinominaRicerca(const VelCartellaVista& nodo);
  void ModificaRicerca(const VelCartellaVista& nodo);
  void EliminaRicerca(const VelCartellaVista& nodo);
  void CercaDaFuori(const std::string& testo);
  QPushButton* PulsanteSalvaRicerca() const { return pulsanteSalvaRicerca_; }
  const std::optional<std::string>& RicercaAperta() const { return ricercaAperta_; }

  // ---- message commands and undo ----
  // A row change: the new row, or nothing when the row leaves the list.
  using Cambio = std::function<std::optional<RigaMessaggio>(const RigaMessaggio&)>;
  static Cambio CambioLetto(bool letto);
  static Cambio CambioStella(bool contrassegnata);
  static Cambio CambioEtichetta(const std::string& chiave, bool aggiungi);
  static Cambio Togli();
  static Cambio SenzaEtichette();
  // Every row has the label (ignoring case); false for no rows.
  static bool HannoTutte(const std::vector<RigaMessaggio>& righe, const std::string& chiave);
  // The rows with those in `ids` changed, in the same order; `tolta` tells whether one left.
  static std::vector<RigaMessaggio> Cambiate(const std::vector<RigaMessaggio>& righe, const std::set<int32_t>& ids,
                                             const Cambio& cambio, bool& tolta);
  // Applies the change to the rows at once, keeping selection, scrolling and focus.
  void CambiaSubito(const std::vector<int32_t>& ids, const Cambio& cambio);
  void SegnaLetto(std::vector<int32_t> ids, bool letto);
  void CambiaLetto();
  void Contrassegna(int32_t id, bool valore);
  void InvertiStella(const RigaMessaggio& riga);
  void EtichettaSelezionate(const VelEtichetta& etichetta);
  // The digit keys: 0 takes every label away, n puts or takes the n-th label.
  void EtichettaNumero(int n);
  void TogliEtichetteSelezionate();
  void EliminaSelezionate();
  void SpostaSelezionate(const std::string& chiave);
  void SpostaMail(std::vector<int32_t> ids, const std::string& chiave);
  void SegnaCartellaLetta(const VelCartellaVista& nodo);
  void SegnaAperta(int32_t id);
  // The row shown in the preview marked read, when unread and the setting asks for it.
  void SegnaAnteprima(int32_t id);
  void Annulla();
  void MostraAnnullabile();
  void InviaAzioni();
  void PortaAlServerLeAccodate();
  QPushButton* PulsanteAnnulla() const { return pulsanteAnnulla_; }
  QTimer& TimerAzioni() { return timerAzioni_; }
  QTimer& TimerAnnulla() { return timerAnnulla_; }
  // How many pushes of queued changes were started.
  int Invii() const { return invii_; }

  // ---- outbox, scheduled sending and undo-send ----
  void AggiornaInUscita();
  void InUscitaClic();
  void AnnullaInvio();
  void FineAnnullaInvio();
  // A held message's delay has ended: it leaves now; `nelloStato` says the outcome in the status bar.
  void SpedisciAllaScadenza(const std::string& nome, bool nelloStato);
  void SpedisciProgrammati();
  void RisvegliaPosticipate();
  // The 15-second tick.
  void ControlloUscita();
  // How long the undo-send offer lasts for a departure at `quando`, rounded up so that it never
  // ends before it: none beyond 60 s, at least 100 ms.
  static std::optional<int64_t> MsAnnullaInvio(const ODataOra& quando, const ODataOra& adessoUtc);
  // The title of the notification for woken snoozed mail.
  static std::string TitoloRisvegli(const std::vector<VelRisveglio>& risvegli);
  // A notification's click: "posta:" and a folder key selects that folder.
  void NotificaCliccata(const std::string& clic);
  // New mail: one notification 5 s after the last change of a burst.
  void RiprogrammaNotificaPosta();
  void NotificaPostaNuova();
  QTimer& TimerNotificaPosta() { return timerNotificaPosta_; }
  // How many times the new mail was looked at for a notification.
  int VerifichePosta() const { return notifichePosta_; }
  QPushButton* PulsanteAnnullaInvio() const { return pulsanteAnnullaInvio_; }
  QPushButton* PulsanteInUscita() const { return pulsanteInUscita_; }
  QTimer& TimerAnnullaInvio() { return timerAnnullaInvio_; }
  QTimer& TimerUscita() { return timerUscita_; }

  // ---- list, folder and account menus ----
  // The list's menu, built once; its entries are enabled and filled each time it opens.
  QMenu* MenuElenco();
  void RiempiMenuEtichette(QMenu* menu, const std::vector<RigaMessaggio>& righe);
  // The menu of a tree node: a saved search's, an account's, or the folder menu.
  QMenu* MenuCartella(const VelCartellaVista& nodo);
  QMenu* MenuAccount(const std::string& id);
  void ApplicaRegole(const VelCartellaVista& nodo);
  void SalvaEmlSelezionate();
  // A text from data shown in a menu: "&" stays a character, never an access key.
  static QString TestoMenu(const std::string& testo);

  // ---- folder operations ----
  void NuovaCartella(const VelCartellaVista& nodo);
  void RinominaCartella(const VelCartellaVista& nodo);
  void EliminaCartella(const VelCartellaVista& nodo);
  void SvuotaCartella(const VelCartellaVista& nodo);
  void RimuoviArchivio(const VelCartellaVista& nodo);
  // A dialog title from a menu text: the trailing ellipsis goes.
  static std::string SenzaPuntini(std::string testo);

  // ---- newsgroups and feeds ----
  // New articles of every group, or new items of every feed; `esplicito` from the menus, false
  // from the 15-second tick (the engine then reads only what is due).
  void AggiornaNews(bool esplicito);
  void AggiornaNotizie(bool esplicito);
  void AggiungiFeedClic();
  void AggiungiFeed();
  void TogliFeed(const VelCartellaVista& nodo);
  void DisiscrivitiDaQui(const VelCartellaVista& nodo);
  void ScriviNelGruppo(const VelCartellaVista& nodo);
  // The folder menu's group and feed entries, hidden until the menu opens on such a folder.
  void VociNotizie(QMenu* menu, const VelCartellaVista& nodo);
  // ---- end of newsgroups and feeds ----

  // ---- tools menu and import ----
  // The tools button with its menu, built once.
  OBottone* Strumenti();
  void AllegatiClic();
  void SpazioClic();
  void NewsClic();
  void IrcClic();
  void XmppClic();
  void MatrixClic();
  void TeamsClic();
  // The import windows, modal over this one.
  void ImportaThunderbird();
  void ImportaOutlook(std::optional<std::string> percorso = std::nullopt);
  // With no account after start-up: what Thunderbird, then an Outlook file, would bring.
  void ProponiThunderbird();
  void ProponiOutlook();
  static std::string TestoTrovatoThunderbird(const VelTrovatoTb& t);
  static std::string TestoTrovatoOutlook(const VelFilePst& f, const VelContenutoPst& c);
  // ---- end of tools menu and import ----

  // ---- reminders ----
  // The 30-second check: what fell due since the last one, and snoozed reminders whose time came.
  void ControllaPromemoria();
  // A reminder's pop-up action and a click on its notification: the event in its editor.
  void ApriEvento(const VelOccorrenza& o);
  // The clock of the reminder checks (tests put a fixed one).
  std::function<ODataOraOffset()> Orologio = [] { return ODataOraOffset::Adesso(); };
  QTimer& TimerPromemoria() { return timerPromemoria_; }
  // How many times the reminder sound was asked for.
  int SuoniPromemoria() const { return suoniPromemoria_; }
  const std::map<std::string, VelOccorrenza>& PromemoriaNotificati() const { return promemoriaNotificati_; }
  // ---- end of reminders ----

  // ---- update offer ----
  // A check on the job queue; none when skipped (not manual and automatic updates off, or the
  // last check less than 20 hours ago). A version this install cannot take becomes the site offer.
  std::optional<VelTask<VelControlloAggiornamenti>> ControllaAggiornamenti(bool manuale);
  // The ready update, when there is one, as the offer to restart.
  void MostraAggiornamentoPronto();
  // The offer's click: the site, or the installation once no message is being written.
  void Aggiorna();
  QPushButton* PulsanteAggiornamento() const { return pulsanteAggiornamento_; }
  bool AggiornamentoDalSito() const { return aggiornamentoDalSito_; }
  QTimer& TimerAggiornamenti() { return timerAggiornamenti_; }
  // ---- end of update offer ----

  // ---- agenda and tasks from mail ----
  // The list menu's "Metti in agenda" on the one selected row: 0 to answer it, 1 to review it.
  void AgendaDaElenco(int tipo);
  // A task made of the message (its subject the title, due tomorrow, in the local list) on the job
  // queue; the status line says how it went.
  void TrasformaInAttivita(const VelMessaggioVista& v);
  // Raised when a task from mail was saved or failed (tests).
  VelEvento<> AttivitaFinita;
  // ---- end of agenda and tasks from mail ----

  // ---- writing ----
  // A new message in the compose window, from the current folder's account.
  void Scrivi();
  // A reply, forward or stored draft of the message (the selected one without an id).
  void ScriviDa(scrittura::Da tipo, std::optional<int32_t> id = std::nullopt);
  // An outcome the compose window put in the outbox with a not-before time.
  void InvioProgrammato(const RisultatoInvio& r);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* Intestazione();
  QWidget* Corpo();
  QWidget* CostruisciBarraStato();
  QWidget* StatoVuoto();
  QWidget* CostruisciElenco();
  void DaLeggereCambiato();
  void SelezioneCambiata();
  bool TastiElenco(QKeyEvent* e);
  void MostraRighe(const std::vector<RigaMessaggio>& righe, bool tieniSelezionata);
  // The folder's own rows, whether read whole or as they are looked at.
  void MostraCartella(bool tieniSelezionata);
  // The model from the rows of a search (`ricerca`) or of the folder (none), under the unread filter.
  void ImpostaModello(const std::vector<RigaMessaggio>* ricerca, std::optional<int32_t> selezionata);
  // Reads the rows of the folder shown, as a list read as looked at asks.
  std::function<std::vector<RigaMessaggio>(const std::vector<int32_t>&)> LettoreCartella() const;
  // The folder's rows, every one of them: a list read as looked at is read whole here.
  const std::vector<RigaMessaggio>& TutteLeRighe();
  // The folder's rows of those ids, with what changed on screen meanwhile.
  std::vector<RigaMessaggio> RigheDi(const std::vector<int32_t>& ids);
  // The open folder went (a feed no longer followed, the last account removed): nothing of it stays shown.
  void SvuotaElenco();
  // A folder's first screen while its whole list is built; `stato` is the open's (see ApriCartella).
  void MostraPrimaSchermata(const std::stop_token& token, std::vector<RigaMessaggio> righe, int& stato);
  // The saved first rows of the inbox `cartella`, while no folder is open yet.
  void MostraPaginaSalvata(const std::string& cartella, std::vector<RigaMessaggio> righe);
  std::optional<int32_t> IdSelezionato() const;
  void Seleziona(const std::set<int32_t>& ids, std::optional<int32_t> corrente);
  void Precarica(int32_t id, std::stop_token token);
  // The same without rebuilding the list, when no row leaves it or has to join it; false otherwise.
  bool CambiaSulPosto(const std::vector<int32_t>& ids, const Cambio& cambio);
  // The folder's rows of `ids` changed, for a list read as looked at; none when the change takes
  // one away, unless `togliere`, when those leave the order.
  std::optional<std::vector<RigaMessaggio>> NuoveNellOrdine(const std::unordered_set<int32_t>& ids,
                                                            const Cambio& cambio, bool togliere);
  void ApplicaAllOrdine(std::vector<RigaMessaggio> cambiate);
  void ContaRisultati(std::stop_token token, const std::string& testo, const VelEsitoRicerca& esito);
  void RisultatiRicerca(std::optional<std::stop_token> token,
                        std::function<void(std::optional<std::vector<RigaMessaggio>>)> poi);
  // The people column's heading: the recipients in a folder of outgoing mail, else the senders.
  void ColonnaPersone(bool destinatari);
  std::vector<VelRicercaSalvata> Ricerche() const;
  QLabel* IntestazioneColonna(int tipo, const std::string& etichetta);
  // The settings window, modal over this one, on the section given (else "Generale").
  void ApriImpostazioni(const std::optional<std::string>& sezione = std::nullopt);
  void PreparaScrittura();
  void Impostazione(const std::string& proprieta);
  // Runs `poi` on the UI thread when `task` has ended, unless the window has gone meanwhile.
  template <class T, class F>
  void Dopo(const VelTask<T>& task, F&& poi);
  void PostaAperta(Parti parti, int64_t inizioMs);
  void Manutenzione();
  // The start is over (ready, failed or without an engine).
  void AvvioFinito();
  void AvvioFallito(const std::string& motivo);

  // Mail commands run one after another in the user's order, so undo reverses the last one.
  struct Comando {
    std::string Nome;
    std::function<void(const Parti&, std::stop_token)> Lavoro;
    std::function<void()> Poi;
  };
  void Esegui(std::string nome, std::function<void(const Parti&, std::stop_token)> lavoro, std::function<void()> poi);
  void ProssimoComando();
  void ComandoFallito(const std::string& nome, const std::exception& e);
  // The undo offer and the push after a command that changed messages.
  void DopoComando();
  void PreparaUscita();
  // A download of new articles (groups or feeds) as a background job; what it says when asked for.
  // `fatto`: what the status line says of n new articles, after a refresh asked for.
  void Scarica(bool esplicito, const std::string& nome,
               std::function<int32_t(const Parti&, bool, std::stop_token)> giro,
               std::function<std::string(int32_t)> fatto, const std::string& fallito);

  Ambiente amb_;
  // None until the engine exists; shared with the jobs the window starts.
  std::shared_ptr<const Parti> posta_;
  std::vector<VelIscrizione> iscrizioni_;
  VelIscrizione iscrizioneImpostazioni_;
  VelUiBatcher batcher_;
  VelLatest ultimaRicerca_, ultimaCartella_, ultimaAnteprima_;
  std::atomic<std::shared_ptr<const std::optional<VelAvanzamento>>> avanzamento_;
  bool avviato_ = false;
  bool avvioChiesto_ = false;
  bool ascoltoAttivo_ = false;
  int aggiornamentiAvanzamento_ = 0;
  // Runs once after the first tree rebuild (the rest of the start-up).
  std::function<void()> primoAlbero_;
  // The inbox opened at start before the first tree came (cleared by that tree).
  std::optional<std::string> inboxAnticipata_;

  // Controls.
  QLineEdit* casellaCerca_ = nullptr;
  QLabel* testoStato_ = nullptr;
  QPushButton* pulsanteAnnulla_ = nullptr;
  QWidget* pannelloAvanzamento_ = nullptr;
  QProgressBar* barraAvanzamento_ = nullptr;
  QLabel* testoElenco_ = nullptr;
  OBottone* pulsanteTema_ = nullptr;
  QPushButton* pulsanteSalvaRicerca_ = nullptr;
  QPushButton* interruttoreDaLeggere_ = nullptr;
  QPushButton* interruttoreConversazioni_ = nullptr;
  OScheda* schedaPosta_ = nullptr;
  OScheda* schedaCalendario_ = nullptr;
  OScheda* schedaAttivita_ = nullptr;
  OScheda* schedaChat_ = nullptr;
  QStackedWidget* corpoSchede_ = nullptr;
  ChatVista* chat_ = nullptr;
  void AvviaCalendario();
  void CalendarioAlMotore();
  // One calendar cycle on a thread of its own, outside the job queue; the service skips it while one runs.
  void GiraCalendari();
  // The calendar cycles started by the receives, joined (cancelled) when the window goes.
  struct GiroCalendari {
    std::shared_ptr<std::atomic<bool>> Finito;
    VelFili::Affiancato Filo;
  };
  std::vector<GiroCalendari> giriCalendari_;
  std::stop_source fermaCalendari_;
  // Lets the calendar service's status handler reach the window only while it exists.
  struct Raggiungibile {
    std::mutex Blocco;
    MainWindow* Finestra = nullptr;
  };
  std::shared_ptr<Raggiungibile> raggiungibile_ = std::make_shared<Raggiungibile>();
  std::optional<std::chrono::steady_clock::time_point> ultimaSincronizzazioneAttivita_;
  std::shared_ptr<VelCalendario> calendario_;
  CalendarioVista* vistaCalendario_ = nullptr;
  AttivitaVista* paginaAttivita_ = nullptr;
  QStackedWidget* ospiteAlbero_ = nullptr;
  QWidget* caricamentoAlbero_ = nullptr;
  QWidget* statoVuoto_ = nullptr;
  QSplitter* grigliaCorpo_ = nullptr;
  QSplitter* grigliaDestra_ = nullptr;
  QWidget* pannelloMessaggi_ = nullptr;
  QWidget* pannelloAnteprima_ = nullptr;
  QWidget* elencoSegnaposto_ = nullptr;
  VelLettore* lettore_ = nullptr;
  std::map<int, QLabel*> intestazioniColonne_;
  ModelloCartelle* modelloCartelle_ = nullptr;
  AlberoVista* albero_ = nullptr;
  ModelloRighe* modelloRighe_ = nullptr;
  ElencoVista* elenco_ = nullptr;

  // Timers.
  QTimer timerAnnulla_, timerCerca_, timerRicevi_, timerAzioni_;
  QTimer timerAvviso_;
  std::optional<std::string> statoInAttesa_;  // arrived while a notice was held

  // Folder, list and search state.
  std::string cartellaCorrente_;
  std::string nomeCartellaCorrente_;
  bool cartellaInUscita_ = false;
  std::vector<RigaMessaggio> righe_;
  // A folder's list read as looked at: its order (righe_ then empty), and the rows changed on
  // screen that the archive may not hold yet.
  std::optional<std::vector<VoceElenco>> ordine_;
  std::unordered_map<int32_t, RigaMessaggio> nuove_;
  std::optional<std::vector<RigaMessaggio>> righeRicerca_;
  std::set<int32_t> rimasteVisibili_;
  bool selezioneInCorso_ = false;
  std::optional<int32_t> anteprimaMostrata_;
  std::optional<int32_t> anteprimaInLettura_;  // the row whose read is under way
  bool anteprimaScelta_ = false;               // that row was picked by the person
  std::optional<int32_t> daSelezionare_;
  bool posizioneAlberoSospesa_ = false;
  int posizioneAlbero_ = 0;
  std::optional<std::string> ricercaAperta_;
  std::string testoRicercaAperta_;
  int inCorso_ = 0;
  int ricostruzioni_ = 0;
  int menuAperti_ = 0;
  std::deque<Comando> comandi_;
  QMenu* menuElenco_ = nullptr;
  QPushButton* pulsanteAnnullaInvio_ = nullptr;
  QPushButton* pulsanteInUscita_ = nullptr;
  QTimer timerUscita_, timerAnnullaInvio_, timerNotificaPosta_;
  int notifichePosta_ = 0;
  std::optional<std::string> invioDaAnnullare_;
  VelIscrizione iscrizioneNotifiche_;
  bool comandoInCorso_ = false;
  bool rinnovoDopoComandi_ = false;  // a refresh of the rows put off until the commands are done
  int invii_ = 0;
  bool cartelleRinviate_ = false;
  bool cartelleRinviateArg_ = false;
  OBottone* pulsanteStrumenti_ = nullptr;
  // Update offer.
  void PreparaAggiornamenti();
  OBottone* pulsanteAggiornamento_ = nullptr;
  bool aggiornamentoDalSito_ = false;
  QTimer timerAggiornamenti_;
  QTimer primoControlloAggiornamenti_;
  VelIscrizione iscrizioneAggiornamenti_;
  // Reminders.
  void PreparaPromemoria();
  QTimer timerPromemoria_;
  ODataOraOffset ultimoControlloPromemoria_;
  std::set<std::string> promemoriaMostrati_;
  std::vector<std::pair<VelPromemoria, ODataOraOffset>> promemoriaRinviati_;
  std::map<std::string, VelOccorrenza> promemoriaNotificati_;
  int suoniPromemoria_ = 0;
};

template <class T, class F>
void MainWindow::Dopo(const VelTask<T>& task, F&& poi) {
  ++inCorso_;
  task.Poi(VelPostaUi::Dispatcher(),
           [w = QPointer<MainWindow>(this), poi = std::forward<F>(poi)](VelTask<T> t) mutable {
             if (!w) return;
             --w->inCorso_;
             poi(std::move(t));
           });
}

}  // namespace vel::ui
