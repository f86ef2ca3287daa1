#pragma once
// The calendar tab: a pane with the month calendar and the calendars, a toolbar, and one of four
// views of the events (day, week, month, agenda) or the results of a search. Reads run off the UI
// thread; a generation counter lets only the latest refresh or search draw.
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/VelCalendario.h"
#include "core/ODataOra.h"
#include "ui/views/ChipEvento.h"

class QCalendarWidget;
class QLabel;
class QMouseEvent;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace vel {
class VelSettings;
class VelWorker;
}  // namespace vel

namespace vel::ui {

enum class VelVistaCalendario : int32_t { Giorno = 0, Settimana = 1, Mese = 2, Agenda = 3 };

class CalendarioVista : public QWidget {
 public:
  CalendarioVista(VelCalendario& servizio, VelWorker& worker, VelSettings* impostazioni, QWidget* parent = nullptr);

  // The first day of the week of the interface's language (0 = Sunday), Monday without one.
  static int PrimoGiorno();
  // Date arithmetic of the views, on local dates; weeks start on `primo` (0 = Sunday).
  static ODataOra InizioSettimana(ODataOra data, int primo);
  static std::pair<ODataOra, ODataOra> Intervallo(VelVistaCalendario vista, ODataOra data, int primo = PrimoGiorno());
  static ODataOra Spostata(VelVistaCalendario vista, ODataOra data, int passi);
  // The next half hour from a time of day (exactly on one gives itself).
  static ODurata ProssimaMezzOra(ODurata oraDelGiorno);
  static ODurata ProssimaMezzOra();
  // An exact member name or 0-3; anything else is the week.
  static VelVistaCalendario VistaDa(const std::optional<std::string>& impostazione);
  static const char* NomeVista(VelVistaCalendario vista);
  static std::string Titolo(VelVistaCalendario vista, ODataOra data);
  static const std::array<const char*, 8>& Tavolozza();
  static QColor Colore(const std::string& testo, int alfa);
  static std::string Maiuscola(const std::string& testo);
  // A calendar's address as shown: without the user name and password some addresses carry.
  static std::string IndirizzoMostrato(std::string_view indirizzo);

  std::pair<ODataOra, ODataOra> Intervallo() const { return Intervallo(vista_, data_); }
  VelVistaCalendario Vista() const { return vista_; }
  ODataOra Data() const { return data_; }
  void ImpostaData(ODataOra data);
  // The local clock the views take today from (the system's by default); goes to its today.
  void ImpostaOrologio(std::function<ODataOra()> adesso);
  ODataOra Adesso() const;
  ODataOra Oggi() const;
  void ImpostaVista(VelVistaCalendario vista);
  void Sposta(int passi);
  void Aggiorna();
  void Cerca(const std::string& testo);
  void MostraCalendari(const std::vector<VelCalendarioVista>& calendari);
  void NuovoCalendario();
  // Open the event editor over the view's window: a new event in the first writable visible
  // calendar, or the occurrence. Clicks while an editor is being built are ignored.
  void NuovoEvento(ODataOra inizio, bool tuttoIlGiorno);
  void Apri(const VelOccorrenza& o);
  bool EditorInArrivo() const { return aprendo_; }

  // Hit tests over the grid just built: the cell or column under a global position.
  using Bersagli = std::vector<std::pair<QPointer<QWidget>, ODataOra>>;
  static std::optional<ODataOra> CellaSotto(const Bersagli& celle, const QPointF& globale);
  // The column's day and the minute under the pointer (not limited to the day).
  static std::optional<std::pair<ODataOra, double>> GiornoSotto(const Bersagli& colonne, const QPointF& globale);
  // A timed chip's new start: the minute under the pointer less the grab, snapped to 15 minutes
  // (halves to the even multiple) within 00:00-23:45 of that day.
  static ODataOra Aggancia(ODataOra giorno, double minuto, double presa);
  static bool Lungo(const VelOccorrenza& o);
  // Moves the occurrence (asking the scope of a recurring one) and redraws.
  void SpostaEvento(const VelOccorrenza& o, ODurata scarto);
  // A right-button release on a cell or column: a new event at its day (with a reference control,
  // at the half hour under the pointer).
  struct NuovoConTastoDestro {
    CalendarioVista* Vista;
    ODataOra Inizio;
    bool TuttoIlGiorno = false;
    QWidget* Riferimento = nullptr;
    bool Rilasciato(const QMouseEvent& e) const;
    static ODataOra Mezzora(ODataOra giorno, double y);
  };
  const Bersagli& Celle() const { return celle_; }
  const Bersagli& Colonne() const { return colonne_; }

  // For tests: runs on the reading thread before the read, with the refresh's generation.
  std::function<void(uint32_t)> PrimaDellaLettura;
  uint32_t Generazione() const { return generazione_; }
  uint32_t Disegnata() const { return disegnata_; }
  // For tests: refresh reads whose result reached the view, drawn or left as stale.
  uint32_t LettureArrivate() const { return lettureArrivate_; }
  const std::string& TestoTitolo() const { return titolo_; }
  QWidget* Contenuto() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  // Cells and columns: double clicks and right-button releases make new events; timed chips: the
  // grab offset, seen before the chip's own press.
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  struct Lettura {
    std::vector<VelCalendarioVista> calendari;
    std::vector<VelOccorrenza> occorrenze;
    double attesaMs = 0, letturaMs = 0;
  };
  void Disegna(QWidget* contenuto);
  QWidget* Mese(ODataOra inizio, const std::vector<VelOccorrenza>& occorrenze);
  QWidget* Agenda(ODataOra inizio, const std::vector<VelOccorrenza>& occorrenze);
  QWidget* Ore(ODataOra inizio, int giorni, const std::vector<VelOccorrenza>& occorrenze);
  QWidget* Risultati(const std::vector<VelOccorrenza>& trovate);
  // A chip; with a drop function it can be dragged to move the occurrence.
  QWidget* Etichetta(const VelOccorrenza& o, bool mostraOra, ChipEvento::Rilascio rilascio, int dimensione);
  void Bersaglio(QWidget* w, ODataOra giorno, int tipo);
  // Today on the month calendar, and a redraw just after the next midnight.
  void SegnaOggi();

  VelCalendario& servizio_;
  VelWorker& worker_;
  VelSettings* impostazioni_;
  std::function<ODataOra()> orologio_;
  ODataOra data_;
  ODataOra oggiSegnato_;
  QTimer* mezzanotte_ = nullptr;
  VelVistaCalendario vista_ = VelVistaCalendario::Settimana;
  uint32_t generazione_ = 0;
  uint32_t disegnata_ = 0;
  uint32_t lettureArrivate_ = 0;
  bool aprendo_ = false;
  Bersagli celle_, colonne_;
  double presa_ = 0;  // minutes between the grabbed point and the occurrence's start
  std::string titolo_;
  std::map<int, QPushButton*> pulsantiVista_;
  QLabel* titoloTb_ = nullptr;
  QCalendarWidget* mese_ = nullptr;
  QVBoxLayout* elencoCalendari_ = nullptr;
  int righeCalendari_ = 0;
  std::optional<std::vector<VelCalendarioVista>> calendariMostrati_;
  QScrollArea* ospite_ = nullptr;
};

}  // namespace vel::ui
