#pragma once
// The calendar tab: a pane with the month calendar and the calendars, a toolbar, and one of four
// views of the events (day, week, month, agenda) or the results of a search. Reads run off the UI
// thread; a generation counter lets only the latest refresh or search draw.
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

class QCalendarWidget;
class QLabel;
class QPushButton;
class QScrollArea;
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

  // Date arithmetic of the views, on local dates.
  static ODataOra Lunedi(ODataOra data);
  static std::pair<ODataOra, ODataOra> Intervallo(VelVistaCalendario vista, ODataOra data);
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

  std::pair<ODataOra, ODataOra> Intervallo() const { return Intervallo(vista_, data_); }
  VelVistaCalendario Vista() const { return vista_; }
  ODataOra Data() const { return data_; }
  void ImpostaData(ODataOra data);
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

  // For tests: runs on the reading thread before the read, with the refresh's generation.
  std::function<void(uint32_t)> PrimaDellaLettura;
  uint32_t Generazione() const { return generazione_; }
  uint32_t Disegnata() const { return disegnata_; }
  const std::string& TestoTitolo() const { return titolo_; }
  QWidget* Contenuto() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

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
  QWidget* Etichetta(const VelOccorrenza& o, bool breve);

  VelCalendario& servizio_;
  VelWorker& worker_;
  VelSettings* impostazioni_;
  ODataOra data_;
  VelVistaCalendario vista_ = VelVistaCalendario::Settimana;
  uint32_t generazione_ = 0;
  uint32_t disegnata_ = 0;
  bool aprendo_ = false;
  std::string titolo_;
  std::map<int, QPushButton*> pulsantiVista_;
  QLabel* titoloTb_ = nullptr;
  QCalendarWidget* mese_ = nullptr;
  QVBoxLayout* elencoCalendari_ = nullptr;
  int righeCalendari_ = 0;
  QScrollArea* ospite_ = nullptr;
};

}  // namespace vel::ui
