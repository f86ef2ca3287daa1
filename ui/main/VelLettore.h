#pragma once
// The reader pane: one message as the engine prepared it, or a header alone (nothing selected, a
// message loading, a message gone from the disk). The HTML body loads remote images only after a
// download the user asked for (or for a trusted sender); the plain-text form shows the message's
// own text. The controls are built once and reused.
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/ODataOra.h"
#include "core/VelEvento.h"
#include "core/VelTask.h"
#include "core/VelWorker.h"
#include "engine/messaggi/VelMessaggioVista.h"
#include "ui/kit/OPrint.h"
#include "ui/kit/VelCartelleDialoghi.h"

class QImage;
class QMenu;
class QTimer;

namespace vel {
class OHtmlView;
class VelCalendario;
class VelCautele;
class VelConversazioni;
class VelFileMessaggi;
class VelGruppiNews;
class VelInviti;
class VelLetture;
class VelPosticipate;
class VelSettings;
}  // namespace vel

namespace vel::ui {

class OBordo;
class TestoLungo;

class VelLettore : public QWidget {
 public:
  using Messaggio = VelMessaggioVista;
  // Downloads remote images into the view; the number held. The engine's download when unset.
  using Scaricatore = std::function<int(VelMessaggioVista&, const std::vector<std::string>&, std::stop_token)>;

  explicit VelLettore(VelWorker& coda, QWidget* parent = nullptr);
  ~VelLettore() override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 public:
  // HTML or plain text, one switch for every pane of the process (the setting `MostraHtml`).
  static inline bool ModoHtml = true;
  // Told when the user switches the mode (the window stores it in the settings).
  std::function<void(bool)> ModoCambiato;
  // The action row's reply, reply-to-all and forward on the message shown; the buttons show only
  // where the pane's owner writes mail.
  enum class Azione { Rispondi, RispondiTutti, Inoltra };
  std::function<void(Azione, int32_t id)> Scrivi;
  // The engine's parts the pane acts with, each keeping the engine alive; without them the pane
  // only reads.
  struct Parti {
    std::shared_ptr<VelLetture> Letture;
    std::shared_ptr<VelFileMessaggi> FileMessaggi;
    std::shared_ptr<VelCautele> Cautele;
    std::shared_ptr<VelPosticipate> Posticipate;
    std::shared_ptr<VelConversazioni> Conversazioni;
    std::shared_ptr<VelGruppiNews> News;
    std::shared_ptr<VelInviti> Inviti;
    // Each of them from an owner that holds them all (the application's engine, a test's).
    template <class Proprietario>
    static Parti Di(const std::shared_ptr<Proprietario>& p) {
      if (!p) return {};
      return {{p, &p->Letture()},       {p, &p->FileMessaggi()}, {p, &p->Cautele()}, {p, &p->Posticipate()},
              {p, &p->Conversazioni()}, {p, &p->GruppiNews()},   {p, &p->Inviti()}};
    }
  };
  // The parts and the settings (trusted senders).
  void Collega(Parti parti, VelSettings* impostazioni);
  Scaricatore Scarica;

  void Mostra(Messaggio m);
  void Intestazione(const std::string& titolo, const std::string& dettagli);
  void Modo(bool html);
  // Redraws the body in the current mode.
  void Aggiorna();
  // The remote-image bar; a note replaces the counts (a download running, files saved).
  void AggiornaNota(const std::optional<std::string>& nota = std::nullopt);
  // Downloads the message's remote images and shows them.
  void MostraRemote();
  void CambiaFiducia();
  void MostraSicurezza(const std::optional<VelSicurezza>& s);
  void MostraAvvisiMittente(const std::vector<std::string>& avvisi);

  // Sender, recipients and date, one line each; every address or name in its own direction.
  static std::string Dettagli(const VelMessaggioVista& v);
  // A text kept in its own direction inside a line of the other (Unicode first-strong isolate).
  static std::string Isolato(const std::string& testo);
  // The security banner's lines.
  static std::vector<std::string> RigheSicurezza(const VelSicurezza& s);
  static QColor ColoreSicurezza(const VelSicurezza& s);
  // Remote images may come without a click: a trusted sender, no warning, no failed signature.
  static bool ScaricaDaSola(const VelMessaggioVista& v, bool fidato);
  // Opens on each of the pane's layout threads the fonts most mail is laid out with, in short
  // steps that let a waiting layout go first; stopped and joined when the pane goes.
  void PreparaCaratteri();

  // ---- attachments (VelLettoreAllegati.cpp) ----
  static constexpr int64_t kLimiteAnteprima = 26'214'400;
  static constexpr int kMassimoAnteprime = 12;
  static constexpr int kLarghezzaAnteprima = 720;
  // Chips built at a time; a button adds the next ones.
  static constexpr int kMassimoChip = 40;
  // The chips' band is at most this share of the pane's height (and at least this many pixels).
  static constexpr double kQuotaAllegati = 0.25;
  static constexpr int kMinimoAllegati = 72;
  static bool Immagine(const VelAllegato& a);
  static bool Pdf(const VelAllegato& a);
  static bool ConAnteprima(const VelAllegato& a);
  // The bitmap of a preview, scaled to 720 px wide; none for bytes that do not decode (or whose
  // picture is too large to decode safely). Throws on a failure worth logging.
  static QImage Miniatura(const std::string& byte, bool pdf);
  void ApriAllegato(const VelAllegato& a);
  void SalvaAllegato(const VelAllegato& a);
  void SalvaTutti();
  // Where the save dialogs answer: a test sets them; the Qt file dialogs otherwise. Both get the
  // folder the dialog would open in.
  std::function<std::optional<std::string>(const std::string& titolo, const std::string& nome,
                                           const std::string& inizio)>
      ChiediFile;
  std::function<std::optional<std::string>(const std::string& titolo, const std::string& inizio)> ChiediCartella;
  // Shows a folder the files were saved into (the desktop's file manager by default).
  std::function<bool(const std::string&)> ApriCartella;

  // ---- printing and saving (VelLettoreStampa.cpp) ----
  // The print dialog over the message's page images, then the print on the job queue.
  void Stampa();
  // The print dialog's texts in the interface language.
  static OPrintTexts TestiStampa();
  void ApriPdf();
  void SalvaPdf();
  void SalvaEml();
  // Asks for a folder and copies the messages there as .eml files; `fatto` gets the number written,
  // or -1 when nothing was attempted.
  // `fatto` gets what to tell the person (where the mail went, or how many could not be saved);
  // nothing when the folder dialog was cancelled or the save failed (that is said in a dialog).
  void SalvaComeEml(std::vector<int32_t> ids, std::function<void(const std::string&)> fatto = {});
  // Hands a file to the desktop (VelApri by default).
  std::function<bool(const std::string&)> ApriFile;
  // The print and save menu of the action row.
  QMenu* MenuStampa() const { return menuStampa_; }

  // ---- links ----
  // What a click on a link does: only http and https leave the program; mailto does nothing here;
  // any other scheme (file, javascript, data, a program's own) is refused with a notice, and a link
  // whose text or address hides where it leads opens only after a warning.
  enum class EsitoLink { Apri, Niente, NonApribile };
  static EsitoLink Link(const std::string& destinazione);
  void ApriLink(const std::string& destinazione, const std::string& testo);
  // Hands a web address to the browser (VelApri by default).
  std::function<bool(const std::string&)> ApriUrl;

  // ---- further actions (VelLettoreAzioni.cpp) ----
  // An entry of the snooze menu; none for the one that asks for a day and a time.
  struct VocePosticipa {
    std::string Testo;
    std::optional<ODataOra> Quando;
  };
  // The snooze menu's entries counted from a local time.
  static std::vector<VocePosticipa> VociPosticipa(ODataOra adesso);
  // The local clock the snooze menu counts from; tests set their own.
  std::function<ODataOra()> Adesso;
  // Where the day-and-time question answers: the shared picker unless a test sets it.
  std::function<VelTask<std::optional<ODataOra>>(QWidget*, ODataOra)> ChiediDataOra;
  QMenu* MenuPosticipa() const { return menuPosticipa_; }
  void PreparaPosticipa();
  // Snoozes the message shown until that time; without one, asks for it first.
  void Posticipa(std::optional<ODataOra> quando);
  void TornaAdesso();
  // The unsubscribe question for a list message.
  static std::string DomandaDisiscrizione(const VelDisiscrizione& d);
  void Disiscriviti();
  // Opens the compose window on a follow-up to the article's groups.
  void RispondiGruppoClic();
  // Loads the mails of the message's conversation once the message has stayed on screen for
  // AttesaConversazioneMs (a look-up walks the archive: rows passed through quickly start none);
  // offered when there is more than one.
  void CaricaConversazione(int32_t id);
  static constexpr int kAttesaConversazioneMs = 250;
  // The text of a mail in the conversation menu.
  static std::string VoceFilo(const VelVoceConversazione& v);
  QMenu* MenuConversazione() const { return menuConversazione_; }
  VelEvento<> ConversazioneCaricata;
  // Raised when an action of the pane finished its engine work (tests, the gallery).
  VelEvento<> AzioneFinita;

  // ---- agenda and tasks (VelLettoreAgenda.cpp) ----
  // The calendar service the agenda's events go into: the main window's unless a test sets one.
  std::function<VelCalendario*()> Calendario;
  void AgendaRispondere();
  void AgendaRivedere();
  // An event proposed from the message shown in the event editor: 0 to answer it, 1 to review it.
  void MettiInAgendaAsync(int tipo);
  // The same for a message view over an owner window (also the list menu's); ends when the editor
  // closes, or at once without a calendar service. With no calendar at all the owner is told.
  static VelTask<void> MettiInAgendaAsync(QWidget* proprietario, VelCalendario* calendario, VelWorker& coda,
                                          const VelMessaggioVista& v, int tipo, ODataOra adesso);
  // A task made of the message shown, by the main window.
  void InAttivitaClic();
  QMenu* MenuAgenda() const { return menuAgenda_; }
  // Where an action-row menu opens: under its button from the button's left edge, or right to
  // left from its right edge; above it when there is no room below; on the screen.
  static QPoint PosizioneMenu(const QRect& bottone, const QSize& menu, const QRect& schermo,
                              Qt::LayoutDirection direzione);
  void ApriMenu(QPushButton* bottone, QMenu* menu);

  // ---- invitation card (VelLettoreInvito.cpp) ----
  // A participation status in words ("ACCEPTED" -> "accettato"); other texts unchanged.
  static std::string Stato(const std::string& stato);
  // The card's heading, time line and further lines.
  static std::string TitoloInvito(const VelInvito& i);
  static std::string TempoInvito(const VelInvito& i);
  static std::vector<std::string> RigheInvito(const VelInvito& i);
  // Sends the answer ("ACCEPTED", "TENTATIVE", "DECLINED") through the engine; the status line
  // says how it went.
  void RispondiInvito(const std::string& risposta);
  QWidget* OspiteInvito() const { return ospiteInvito_; }

  // The message shown, or null.
  const VelMessaggioVista* Vista() const { return vista_.get(); }
  // The whole subject and details, as copying them gives them (the labels show their heads).
  QString Titolo() const;
  QString TestoDettagli() const;
  // What the header's labels lay out of a long value: characters a line, and lines.
  static constexpr qsizetype kMassimoOggetto = 300;
  static constexpr int kRigheOggetto = 3;
  static constexpr qsizetype kMassimoDettaglio = 600;
  static constexpr int kRigheDettagli = 8;
  bool CorpoHtml() const;
  OHtmlView* VistaHtml() const { return vistaHtml_; }
  // The context menu of the HTML body: copy (when something is selected) and select all.
  std::unique_ptr<QMenu> Menu();
  // Raised when the previews of the message shown are all done (tests, the gallery).
  VelEvento<> AnteprimeFinite;
  // Plain texts up to this many bytes show in a label; longer ones in a view that lays out only
  // what is on screen, prepared on the layout threads.
  static constexpr size_t kLimiteEtichetta = 16 * 1024;

 private:
  void AggiungiAltreAzioni(QWidget* riga, const std::vector<QWidget*>& risposte, QPushButton* stampa);
  // The agenda button with its menu.
  QPushButton* MettiInAgenda();
  // The button opens the menu where PosizioneMenu says.
  void ConMenu(QPushButton* bottone, QMenu* menu);
  void AggiornaAltreAzioni(const VelMessaggioVista& v);
  void CercaConversazione();
  void MostraInvito(const VelMessaggioVista& v);
  void MostraAllegati();
  // The chips from attachment `da` on, a page of them.
  void MostraChip(size_t da);
  void MostraAnteprime();
  void ProssimaAnteprima(std::shared_ptr<const VelMessaggioVista> v, std::vector<VelAllegato> coda, size_t i);
  void AggiungiAnteprima(const VelAllegato& a, const QImage& img);
  void SvuotaAnteprime();
  void Avvisa(const std::string& titolo, const std::string& testo);
  std::optional<std::string> FileDaSalvare(VelCartelleDialoghi::Tipo tipo, const std::string& titolo,
                                           const std::string& nome, const std::string& filtro);
  std::optional<std::string> CartellaDaScegliere(VelCartelleDialoghi::Tipo tipo, const std::string& titolo);
  // Makes the PDF of the message shown on the job queue, then `poi` with its bytes on the UI thread.
  void ConPdf(std::function<void(const std::string&, const VelMessaggioVista&)> poi);
  // The outcome of a save in the body bar's note, the bar shown for it on a plain-text message too.
  void Esito(const std::string& testo);
  void Pronta();
  void Direzione(QLabel* l);
  bool Fidato() const;
  std::shared_ptr<const VelMessaggioVista> Corrente() const;
  void Imposta(std::shared_ptr<const VelMessaggioVista> v);
  // Takes the body out of the scroll area (the pane keeps it).
  void Stacca();
  // The plain-text body's widget, filled (a long text: its preparation started).
  QWidget* MostraTesto();
  // Stops a long text's preparation and lets its document go.
  void LiberaTesto();

  VelWorker& coda_;
  // The HTML body is laid out on threads of the pane's own: Qt keeps fonts per thread, and a
  // layout on a thread that has not met the message's fonts yet takes several times longer, so
  // two threads that stay warm beat the shared queue, which spreads layouts over cold ones.
  std::unique_ptr<VelWorker> impaginazione_ = std::make_unique<VelWorker>(2);
  std::stop_source arrestoCaratteri_;
  Parti parti_;
  VelSettings* impostazioni_ = nullptr;
  // The view as the image callback reads it on the job queue's threads (which may outlive the
  // pane): replaced whole, under the lock. vista_ is the UI thread's copy of the same pointer.
  struct Condivisa {
    std::mutex Blocco;
    std::shared_ptr<const VelMessaggioVista> Vista;
  };
  std::shared_ptr<Condivisa> condivisa_ = std::make_shared<Condivisa>();
  std::shared_ptr<const VelMessaggioVista> vista_;
  uint64_t generazione_ = 0;
  std::optional<std::stop_source> annullaImmagini_;
  std::stop_source annullaAzioni_;  // the engine jobs of the actions, stopped when the pane goes
  bool notaAttiva_ = false;
  bool controlloFiducia_ = false;
  VelIscrizione pronta_;
  VelIscrizione link_;
  QLabel* oggetto_;
  QLabel* dettagli_;
  QWidget* barraAzioni_;
  QMenu* menuStampa_;
  QMenu* menuPosticipa_ = nullptr;
  QPushButton* pulsantePosticipa_ = nullptr;
  QPushButton* pulsanteTorna_ = nullptr;
  QPushButton* pulsanteDisiscriviti_ = nullptr;
  QPushButton* pulsanteGruppo_ = nullptr;
  QPushButton* pulsanteConversazione_ = nullptr;
  QPushButton* pulsanteAttivita_ = nullptr;
  QMenu* menuAgenda_ = nullptr;
  QMenu* menuConversazione_ = nullptr;
  std::optional<std::stop_source> annullaConversazione_;
  QTimer* attesaConversazione_ = nullptr;
  int32_t conversazioneDi_ = 0;
  QWidget* ospiteInvito_ = nullptr;
  QLabel* statoInvito_ = nullptr;
  std::pair<int32_t, std::string> statoRisposta_;  // the last answer sent from here: message id, status
  OBordo* fasciaMittente_;
  QLabel* testoMittente_;
  OBordo* fasciaSicurezza_;
  QLabel* testoSicurezza_;
  QWidget* pannelloAllegati_;
  QScrollArea* areaAllegati_;
  QWidget* barraCorpo_;
  QPushButton* pulsanteHtml_;
  QPushButton* pulsanteTesto_;
  QLabel* notaImmagini_;
  QPushButton* pulsanteImmagini_;
  QPushButton* pulsanteFiducia_;
  QScrollArea* scorrimento_;
  QWidget* contenuto_ = nullptr;
  OHtmlView* vistaHtml_;
  QLabel* testoSemplice_;
  TestoLungo* testoLungo_;
  std::optional<std::stop_source> annullaTesto_;
  uint64_t testoDi_ = 0;  // the generation whose long text the view holds or prepares
  QWidget* pannelloAnteprime_;
  std::map<int32_t, QWidget*> chipPdf_;
};

}  // namespace vel::ui
