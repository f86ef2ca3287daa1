#pragma once
// The window in which one draft is written and sent now, later or kept as a draft. It never
// builds a message itself: it collects its fields into the draft and hands the draft to the mail
// engine on the job queue, one send at a time, and never blocks the UI thread on it.
#include <QComboBox>
#include <QCompleter>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/ODataOra.h"
#include "core/VelTask.h"
#include "core/records/VelAccount.h"
#include "core/records/VelInUscita.h"
#include "core/records/VelRegola.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/windows/ChiamateScrittura.h"
#include "ui/windows/SettingsWindow.h"

namespace vel {
class VelCautele;
class VelContatti;
class VelFileMessaggi;
class VelNucleoPosta;
class VelScrittura;
class VelSettings;
class VelUscita;
class VelWorker;
}  // namespace vel

namespace vel::ui {

class ComposeWindow : public QWidget {
 public:
  // The engine's parts the window uses, each keeping the engine alive.
  struct Parti {
    std::shared_ptr<VelNucleoPosta> Nucleo;
    std::shared_ptr<VelScrittura> Scrittura;
    std::shared_ptr<VelUscita> Uscita;
    std::shared_ptr<VelCautele> Cautele;
    std::shared_ptr<VelContatti> Contatti;
    std::shared_ptr<VelFileMessaggi> FileMessaggi;
    // Each of them from an owner that holds them all (the application's engine, a test's).
    template <class Proprietario>
    static Parti Di(const std::shared_ptr<Proprietario>& p) {
      if (!p) return {};
      return {std::shared_ptr<VelNucleoPosta>(p, p.get()),
              {p, &p->Scrittura()},
              {p, &p->Uscita()},
              {p, &p->Cautele()},
              {p, &p->Contatti()},
              {p, &p->FileMessaggi()}};
    }
  };
  // The engine operations the window uses; Di() takes each from the part that owns it.
  struct Motore {
    std::function<ListVelAccount()> Account;
    std::function<std::string(const std::string& testo, const std::string& prima, const std::string& dopo)> CambiaFirma;
    std::function<std::vector<std::string>(const std::string& pezzo, int massimo, std::stop_token)> Suggerimenti;
    std::function<std::optional<std::string>(const VelBozza&)> Controlla;
    std::function<std::optional<std::string>(const VelBozza&)> AllegatoDimenticato;
    std::function<bool(const VelBozza&)> PuoCifrare;
    std::function<RisultatoInvio(VelBozza&, bool programmato, std::optional<ODataOra> quando, std::stop_token)> Invia;
    std::function<std::optional<std::string>(VelBozza&, std::stop_token)> SalvaBozza;
    // The bytes of attachment `indice` of stored message `id`.
    std::function<std::string(int32_t id, int32_t indice)> DatiAllegato;
    static Motore Di(const Parti& parti);
  };
  // What the application gives every compose window, once at start.
  struct Ambiente {
    VelWorker* Worker = nullptr;
    // The running engine's parts (none yet: no window opens).
    std::function<ComposeWindow::Parti()> Parti;
    // The parts of the settings window the templates menu opens.
    std::function<SettingsWindow::Parti()> PartiImpostazioni;
    // The main window's undo-send bar for an outcome 3.
    std::function<void(const RisultatoInvio&)> InvioProgrammato;
    // The settings whose templates the window reads and adds to.
    VelSettings* Impostazioni = nullptr;
    // The local clock (tests inject their own).
    std::function<ODataOra()> Adesso;
  };
  static ODataOra Adesso();
  static void ImpostaAmbiente(Ambiente a);
  static Ambiente& Amb();

  // The send job: the draft handed over whole, so the window's later edits never reach it.
  struct InvioBozza {
    Motore M;
    VelBozza Bozza;
    bool Programmato = false;
    std::optional<ODataOra> Quando;
    RisultatoInvio Esegui(std::stop_token t);
  };

  // One thumbnail to load: the chip row it goes into and where its bytes come from.
  struct MiniaturaAllegato {
    static constexpr int64_t kLimite = 26214400;
    // Pictures with more pixels than this get none: their decode alone would take too much memory.
    static constexpr int64_t kPixelMassimi = 40000000;
    QPointer<QWidget> Riga;
    std::string Nome;
    std::optional<std::string> Percorso;
    std::function<std::string(int32_t, int32_t)> DatiAllegato;
    int32_t Id = 0, Indice = 0;
    static bool Pdf(const std::string& nome);
    static bool Immagine(const std::string& nome);
    // The picture 300 high (a PDF's first page inside 300 by 300), or none.
    std::optional<QImage> Crea() const;
    static std::optional<QImage> Decodifica(const std::string& byte, bool pdf);
    // Loads at priority 1 and puts the picture into the row, if the row is still there.
    void CaricaAsync(VelWorker& coda, std::function<void()> fatto = {}) const;
  };

  // Builds the draft on the job queue and shows a window for it; without an engine nothing happens.
  // The task ends once the window is shown (it fails with the build's failure).
  static VelTask<void> ApriAsync(QWidget* proprietario, std::function<VelBozza(VelScrittura&)> costruisci);
  // A window on a draft already at hand (one taken back from the outbox); a failure goes to the log.
  static void Riapri(QWidget* proprietario, VelBozza bozza);

  ComposeWindow(Motore motore, VelBozza bozza, QWidget* proprietario = nullptr);
  ~ComposeWindow() override;

  // ---- operations ----
  void Raccogli();
  void Invia(bool programmato = false, std::optional<ODataOra> quando = std::nullopt);
  // The task ends with true when the engine saved the draft.
  VelTask<bool> SalvaBozza();
  std::string Impronta() const;
  // ---- templates and sending later ----
  struct VocePiuTardi {
    std::string Testo;
    std::optional<ODataOra> Quando;  // none: the picker
  };
  // The send-later entries for a moment: in an hour, tomorrow at 08:00, next Monday at 08:00
  // (not when that is tomorrow), the picker.
  static std::vector<VocePiuTardi> VociPiuTardi(ODataOra adesso);
  void PreparaModelli();
  void InserisciModello(const VelModello& m);
  void SalvaModello();
  void ApriMenuPiuTardi();
  void Programma(std::optional<ODataOra> quando);
  QMenu* MenuModelli() const { return menuModelli_; }
  QMenu* MenuPiuTardi() const { return menuPiuTardi_; }
  QPushButton* PulsanteModelli() const { return modelli_; }

  // ---- attachments ----
  void Allega();
  // The local files among the items, each path once; other items are skipped.
  void AggiungiAllegati(const QList<QUrl>& elementi);
  void MostraAllegati();
  // One chip with its remove button; gives back its inner row.
  QWidget* Chip(const std::string& testo, std::function<void()> togli);
  QWidget* PannelloAllegati() const { return allegati_; }
  // Thumbnail loads started and not yet back.
  int MiniatureInCorso() const { return miniature_; }
  void AggiornaTitolo();
  // What the window writes: a reply, a forward or a new message.
  std::string Genere() const;
  void Stato(const std::string& testo);
  const VelBozza& Bozza() const { return bozza_; }
  bool Newsgroup() const { return newsgroup_; }
  bool Inviato() const { return inviato_; }
  bool InInvio() const { return inInvio_; }

  // The search text of an address box: the trimmed piece after the last ',' or ';'.
  static std::string UltimoPezzo(const std::string& testo);
  // What stays before a picked suggestion: up to the last ',' or ';', trimmed at its end, and a space.
  static std::string Prima(const std::string& testo);
  // The box text once a suggestion was picked.
  static std::string ConSuggerimento(const std::string& testo, const std::string& scelta);

  // ---- controls (tests find them by object name too) ----
  QComboBox* Mittente() const { return mittente_; }
  QLineEdit* CasellaA() const { return a_; }
  QLineEdit* CasellaCc() const { return cc_; }
  QLineEdit* CasellaCcn() const { return ccn_; }
  QLineEdit* CasellaOggetto() const { return oggetto_; }
  QPlainTextEdit* Corpo() const { return corpo_; }
  QLabel* TestoStato() const { return stato_; }
  QPushButton* PulsanteInvia() const { return invia_; }
  QPushButton* PulsanteFirma() const { return firma_; }
  QPushButton* PulsanteCifra() const { return cifra_; }
  QPushButton* PulsantePiuTardi() const { return piuTardi_; }
  QCompleter* Completamento(QLineEdit* casella) const;
  // Completion look-ups started and not yet answered (tests wait for none).
  int RicercheInCorso() const { return ricerche_; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  struct Casella;
  QLineEdit* Indirizzi(const std::string& testo, bool suggerimento);
  QLineEdit* Campo(const std::string& testo);
  void Completa(Casella& c);
  QPushButton* Modelli();
  void PiuTardi();
  void MittenteCambiato();
  void ProponiCifratura();
  void ConfermaChiusura();
  void Spedisci(bool programmato, std::optional<ODataOra> quando);
  void Esito(const RisultatoInvio& r);
  // Runs `poi` on the UI thread when the task has ended, unless the window has gone.
  template <class T, class F>
  void Dopo(const VelTask<T>& t, F&& poi);

  Motore m_;
  VelBozza bozza_;
  ListVelAccount account_;
  std::string firmaDi_;
  std::string impronta_;
  bool cifraToccata_ = false;
  bool inviato_ = false;
  bool chiusuraConfermata_ = false;
  bool newsgroup_ = false;
  bool inInvio_ = false;
  bool domanda_ = false;
  bool mostrata_ = false;
  int ricerche_ = 0;
  int miniature_ = 0;
  QPointer<QWidget> proprietario_;

  QComboBox* mittente_ = nullptr;
  QLineEdit* a_ = nullptr;
  QLineEdit* cc_ = nullptr;
  QLineEdit* ccn_ = nullptr;
  QLineEdit* oggetto_ = nullptr;
  QPlainTextEdit* corpo_ = nullptr;
  QLabel* stato_ = nullptr;
  QPushButton* invia_ = nullptr;
  QPushButton* firma_ = nullptr;
  QPushButton* cifra_ = nullptr;
  QPushButton* piuTardi_ = nullptr;
  QWidget* allegati_ = nullptr;
  QPushButton* modelli_ = nullptr;
  QMenu* menuModelli_ = nullptr;
  QMenu* menuPiuTardi_ = nullptr;
  std::vector<std::unique_ptr<Casella>> caselle_;
};

template <class T, class F>
inline void ComposeWindow::Dopo(const VelTask<T>& t, F&& poi) {
  QPointer<ComposeWindow> io(this);
  t.Poi(VelPostaUi::Dispatcher(), [io, poi = std::forward<F>(poi)](VelTask<T> fine) mutable {
    if (!io) {
      (void)fine.Fallito();
      return;
    }
    poi(std::move(fine));
  });
}

}  // namespace vel::ui
