#pragma once
// The settings window: the section list on the left, the page of the chosen section on the right.
// A page is built afresh from the settings and the engines' snapshots every time its section is
// shown; building writes nothing (controls take their state before their signals connect), and
// every control writes the settings at once through their notifying setters. Pages keep no data
// of their own and never block on an engine.
#include <QDialog>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ODataOra.h"
#include "core/VelEvento.h"
#include "core/VelTask.h"
#include "core/records/VelAccount.h"
#include "core/records/VelRegola.h"
#include "ui/kit/VelCartelleDialoghi.h"
#include "ui/windows/AccountWindow.h"
#include "ui/windows/CollegaRubricaWindow.h"
#include "ui/windows/ImportWindow.h"
#include "ui/windows/OutlookWindow.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace vel {
class VelAlberoCartelle;
class VelArchiviLocali;
class VelElenchiPosta;
class VelEtichettePosta;
class VelGestioneAccount;
class VelLetture;
class VelNucleoPosta;
class VelRubricheCollegate;
class VelSettings;
class VelSincronizzazione;
class VelWorker;
}  // namespace vel

namespace vel::ui {

class SettingsWindow : public QDialog {
 public:
  // The engine's parts the window uses, each keeping the engine alive, and those of the windows
  // it opens.
  struct Parti {
    std::shared_ptr<VelNucleoPosta> Nucleo;
    std::shared_ptr<VelGestioneAccount> GestioneAccount;
    std::shared_ptr<VelSincronizzazione> Sincronizzazione;
    std::shared_ptr<VelEtichettePosta> Etichettatura;
    std::shared_ptr<VelArchiviLocali> ArchiviLocali;
    std::shared_ptr<VelAlberoCartelle> Albero;
    std::shared_ptr<VelElenchiPosta> Elenchi;
    std::shared_ptr<VelLetture> Letture;
    std::shared_ptr<VelRubricheCollegate> Rubriche;
    AccountWindow::Parti Account;
    ImportWindow::Parti Thunderbird;
    OutlookWindow::Parti Outlook;
    // Each of them from an owner that holds them all (the application's engine, a test's).
    template <class Proprietario>
    static Parti Di(const std::shared_ptr<Proprietario>& p) {
      if (!p) return {};
      return {std::shared_ptr<VelNucleoPosta>(p, p.get()),
              {p, &p->GestioneAccount()},
              {p, &p->Sincronizzazione()},
              {p, &p->EtichettePosta()},
              {p, &p->ArchiviLocali()},
              {p, &p->AlberoCartelle()},
              {p, &p->Elenchi()},
              {p, &p->Letture()},
              {p, &p->RubricheCollegate()},
              AccountWindow::Parti::Di(p),
              ImportWindow::Parti::Di(p),
              OutlookWindow::Parti::Di(p)};
    }
  };
  // The parts are absent (`{}`) while the archive is still loading. Without `impostazioni` the
  // window edits settings of its own (defaults). The first page is `sezione`'s, else "Generale".
  SettingsWindow(Parti parti, VelWorker& worker, VelSettings* impostazioni = nullptr,
                 const std::optional<std::string>& sezione = std::nullopt, QWidget* parent = nullptr);
  ~SettingsWindow() override;

  // ---- frame ----
  // Shows the page of the section, built anew; nothing for none or an unknown key. The list's
  // selection stays where it is.
  void Mostra(const std::optional<std::string>& sezione);
  // The same, after the handler that asks for it has returned.
  void MostraPoi(const std::string& sezione);
  // Asks, then puts the section's settings back to their defaults and shows it again.
  void Ripristina(const std::string& sezione);
  // Shrinks the window to the working area of its screen (never enlarges it).
  void DentroLoSchermo();
  // The size of a window shrunk to a working area less 40 on each axis, never enlarged.
  static QSize Adattata(QSize finestra, QRect area);
  const std::optional<std::string>& Corrente() const { return corrente_; }
  QWidget* Pagina() const { return pagina_; }
  QListWidget* Elenco() const { return elenco_; }
  QPushButton* BottoneRipristina() const { return ripristina_; }
  VelSettings& Impostazioni() const { return *imp_; }
  // How many pages were built (tests and the gallery wait on it).
  int Costruite() const { return costruite_; }
  // For tests: reads of the keywords found without a label whose answer reached the window.
  int LettureDaAltri() const { return lettureDaAltri_; }

  // The send-delay choices of the writing section and the label palette.
  static constexpr std::array<int, 5> kRitardi = {0, 5, 10, 20, 30};
  static constexpr std::array<const char*, 12> kTavolozza = {"#E5484D", "#C2255C", "#F08C00", "#FAB005",
                                                             "#2F9E44", "#0CA678", "#1098AD", "#4C6EF5",
                                                             "#7048E8", "#9C36B5", "#868E96", "#5C3D2E"};

  // What the window cannot reach by itself: the program's restart, the reader's HTML switch.
  static inline std::function<void()> Riavvio;
  static inline std::function<void(bool)> InterruttoreHtml;

  // ---- row builders shared by the pages ----
  static QWidget* Sezione();
  static QLabel* Titolo(std::string_view testo);
  static QLabel* Nota(std::string_view testo);
  // A check box ticked by `iniziale`; every later change of its state calls `cambio`.
  static QCheckBox* Scelta(std::string_view testo, bool iniziale, std::function<void(bool)> cambio);
  static QWidget* Testo(std::string_view testo);
  // A list row: a thin rounded border (padding 8, 4) around the content.
  static QWidget* Scheda(QWidget* contenuto);
  // A row's name over its one-line detail, cut with an ellipsis when too long.
  static QWidget* NomeEDettaglio(const std::string& nome, const std::string& dettaglio);

  // ---- "Generale" ----
  QWidget* Generale();
  QWidget* AvvioAccesso();
  // The start-at-login box's change: a refused change puts the box back without asking again.
  struct CasellaAvvio {
    QPointer<QLabel> stato;
    QPointer<QCheckBox> casella;
    bool ripristino = false;
    void Cambio(VelSettings& imp, bool attivo);
  };
  void CambiaCartella(QLabel* notaArchivio);
  void EsportaTutto(QProgressBar* barra, QLabel* stato);
  // The restore flow of the page (the frame's overload restores a section's defaults).
  void Ripristina(QProgressBar* barra, QLabel* stato);
  // "velmaris-backup-yyyy-MM-dd.zip" for the given local day.
  static std::string NomeBackup(const ODataOra& oggi);
  void EsportaConfigurazione(QLabel* stato);
  void ImportaConfigurazione(QLabel* stato);
  // The system language's own name for the first entry of the language list.
  static std::string NomeLinguaSistema();
  // Chooses local regular files and folders only (the tests set them).
  static inline std::function<std::optional<std::string>(QWidget*, const std::string& titolo, const std::string& nome)>
      ScegliSalva;
  static inline std::function<std::optional<std::string>(QWidget*, const std::string& titolo)> ScegliApri;
  static inline std::function<std::optional<std::string>(QWidget*, const std::string& titolo)> ScegliCartella;

  // ---- "Aspetto" and "Lettura" ----
  QWidget* Aspetto();
  QWidget* Lettura();

  // ---- "Ricerca e indice" ----
  QWidget* Ricerca();
  QWidget* ParoleIndice();
  void LeggiStatistiche(QLabel* nota);
  // The index page's controls when it is the page shown (else all none).
  struct Controlli {
    QPushButton* bottone = nullptr;
    QLabel* stato = nullptr;
    QLabel* numeri = nullptr;
  };
  Controlli ControlliRicerca() const;

  // ---- "Sincronizzazione" and "Calendario" ----
  QWidget* Sincronizzazione();
  QWidget* Calendario();
  void ImpostaNotificaPosta(bool attiva);
  // The reminder choices; a stored value that is not among them gets an entry of its own.
  static std::vector<std::pair<std::string, std::optional<int>>> Promemorie(std::optional<int32_t> attuale);

  // ---- "Etichette" ----
  QWidget* Etichette();
  void NuovaEtichetta();
  void EliminaEtichetta(const VelEtichetta& etichetta);
  // A copy of the labels, changed, stored whole; then the page again.
  void CambiaEtichette(const std::function<void(std::vector<VelEtichetta>&)>& cambio);
  void MostraEtichetteDaAltri(QWidget* pila, const std::vector<std::string>& chiavi);

  // ---- "Avanzate" and "Assistenti AI" ----
  QWidget* Avanzate();
  QWidget* AssistentiAi();
  // The outcome of an update check: 0 up to date, 1 ready, 2 only from the site, 3 failed.
  struct EsitoAggiornamento {
    int Esito = 3;
    std::string Versione;
    std::string Messaggio;
  };
  // The main window's manual update check (absent: "Controlla ora" does nothing).
  static inline std::function<VelTask<EsitoAggiornamento>()> ControllaAggiornamenti;
  // False in a build with no update feed: there is nothing to check daily.
  static inline bool ElencoAggiornamenti = true;
  void ControllaOra();
  static std::string TestoControllo(const EsitoAggiornamento& e);
  // The three texts that start the program as an assistant's server.
  static std::string ConfigurazioneDesktop(const std::string& percorso);
  static std::string RigaClaudeCode(const std::string& percorso);
  static std::string RigaAltri(const std::string& percorso);
  QWidget* DaCopiare(const std::string& testo);
  void CopiaClic(QPushButton* bottone);

  // ---- "Scrittura" ----
  QWidget* Scrittura();
  QWidget* FirmaHtml();
  QComboBox* RitardoInvio();
  void ImpostaControllaAllegati(bool v);
  void ImpostaAvvisaMittenti(bool v);
  // A local regular file chosen with the filter ("Name (*.a *.b)"); the tests set ScegliApri.
  std::optional<std::string> ScegliFile(const std::string& titolo, const std::string& filtro,
                                        VelCartelleDialoghi::Tipo tipo = VelCartelleDialoghi::Tipo::Importazione);
  // A local path to write (a new file or a regular one), suggested name `nome`.
  std::optional<std::string> ScegliDove(const std::string& titolo, const std::string& nome,
                                        VelCartelleDialoghi::Tipo tipo = VelCartelleDialoghi::Tipo::Esportazione);

  // ---- "Sicurezza e riservatezza" ----
  QWidget* Sicurezza();
  QWidget* Certificati();
  QWidget* ChiaviPgp();
  // The password prompt: the text typed (empty when confirmed empty), or none when closed otherwise.
  static VelTask<std::optional<std::string>> ChiediPassword(QWidget* proprietario, const std::string& titolo,
                                                            const std::string& nota);

  // ---- the reply templates (on the "Scrittura" page) ----
  QWidget* ElencoModelli();
  // A template's editor: the one at the index, or a new one (appended) for an index outside.
  void ModificaModello(int indice);
  void EliminaModello(int indice);

  // ---- "Regole" ----
  QWidget* Regole();
  // Fills `righe` with the rows of `elenco`: the first at once, the others as they come into view.
  void RigheRegole(QWidget* righe, QWidget* nuova, std::shared_ptr<const std::vector<VelRegola>> elenco);
  QWidget* RigaRegola(const VelRegola& regola, int indice, int totale, const std::vector<VelEtichetta>& etichette);
  // The switch stores at once and leaves the page as it is.
  void CambiaRegola(int indice, bool attiva);
  void SpostaRegola(int indice, int passo);
  void ModificaRegola(int indice);
  void EliminaRegola(int indice);
  void NuovaRegola();

  // ---- the "Rubrica" page ----
  // The engine's linked address books (absent until the engine offers them).
  void ImpostaRubriche(std::shared_ptr<CollegaRubricaWindow::Motore> rubriche) { rubriche_ = std::move(rubriche); }
  QWidget* SezioneRubrica();
  void CollegaRubricaClic();
  void AggiornaRubricheClic();
  void ScollegaRubricaClic(const std::string& id);

  // ---- the "Account" page ----
  QWidget* SezioneAccount();
  void AggiungiAccount();
  void ModificaAccount(const std::string& id);
  void Rimuovi(const VelAccount& account);
  void Importa();
  void ImportaOutlook();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* RigaAccount(const VelAccount& a, int indice, int totale);
  void Attiva(const std::string& id, bool attivo);
  void Sposta(const std::string& id, int direzione);
  void AggiornaRipristina();

  // None without an engine; shared with the jobs the window starts.
  std::shared_ptr<const Parti> posta_;
  std::shared_ptr<CollegaRubricaWindow::Motore> rubriche_;
  VelWorker& worker_;
  std::unique_ptr<VelSettings> proprie_;
  VelSettings* imp_ = nullptr;
  std::optional<std::string> corrente_;
  QListWidget* elenco_ = nullptr;
  QScrollArea* scorrimento_ = nullptr;
  QWidget* pagina_ = nullptr;
  QPointer<QPushButton> ripristina_;
  std::optional<std::string> sezioneRipristina_;
  bool adattata_ = false;
  QPointer<QLabel> statoAggiornamento_;
  std::string testoAggiornamento_;
  // An index rebuild is running (in any settings window of the run).
  static inline std::shared_ptr<bool> ricostruzione_ = std::make_shared<bool>(false);
  int costruite_ = 0;
  int lettureDaAltri_ = 0;
  VelIscrizione iscrizione_;
  std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
};

}  // namespace vel::ui
