#pragma once
// The tasks tab: the task lists, the chosen list's tasks with a quick-add line, and the card of the
// chosen task. Reads and writes run off the UI thread (the service's task lock may be held by a
// synchronisation); writes run one after another in the order made, and their failures are shown.
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calendar/VelCalendario.h"
#include "core/records/VelDatiAttivita.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace vel {
class VelWorker;
}

namespace vel::ui {

class OCampoData;

class AttivitaVista : public QWidget {
 public:
  AttivitaVista(VelCalendario& servizio, VelWorker& worker, QWidget* parent = nullptr);

  // The task filter (trimmed by the caller; empty: none), applied by the next Aggiorna.
  std::string Filtro;
  void Aggiorna();
  // Opens a mail by its Message-ID; set by the window that holds the view.
  std::function<void(const std::string&)> ApriMail;

  // The card's priority entry for a stored value: 0 none, 1 high (1-4), 2 medium (5), 3 low (6-9).
  static int IndicePriorita(int32_t priorita);
  static int32_t ValorePriorita(int indice);
  // The due text of a row: "Oggi", "domani" or the date.
  static std::string TestoScadenza(ODataOra scadenza, ODataOra oggi);

  // A task row: its check box (done), the marked title, the due text on the trailing side.
  QListWidgetItem* Riga(const VelAttivita& t);
  void MostraScheda(const std::optional<VelAttivita>& t);
  void SalvaScheda();

  // For tests: how many reloads have drawn, the selected task, the notice shown ("" for none).
  uint32_t Disegni() const { return disegni_; }
  bool Occupata() const { return generazione_ != disegnata_ || scrivendo_ || ricarica_.isActive(); }
  const std::optional<std::string>& Selezionata() const { return selezionata_; }
  std::string Avviso() const;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  struct Lettura {
    std::vector<VelElencoAttivita> elenchi;
    std::vector<VelAttivita> tutte;
  };
  void Mostra(Lettura l);
  void Aggiungi();
  void SegnaFatta(const std::string& uid, bool fatta);
  void Elimina();
  // Queues a write; it runs after the ones queued before it.
  void Scrivi(std::string cosa, std::function<void(VelCalendario&)> f);
  void Prossima();
  void MostraAvviso(const std::string& testo);

  VelCalendario& servizio_;
  VelWorker& worker_;
  uint32_t generazione_ = 0, disegnata_ = 0, disegni_ = 0;
  std::vector<VelElencoAttivita> elenchi_;
  std::vector<VelAttivita> mostrate_;  // the rows of the tasks box, in order
  std::string elenco_ = "locale";
  std::optional<std::string> selezionata_;
  std::optional<VelAttivita> scheda_;
  QTimer ricarica_;
  struct Scrittura {
    std::string cosa;
    std::function<void(VelCalendario&)> f;
  };
  std::deque<Scrittura> coda_;
  bool scrivendo_ = false;
  bool avvisoLettura_ = false;  // the notice shown is a failed read's: the next good read clears it

  QListWidget* elenchiBox_ = nullptr;
  QListWidget* compitiBox_ = nullptr;
  QLineEdit* nuova_ = nullptr;
  QCheckBox* mostraFatte_ = nullptr;
  QLabel* avviso_ = nullptr;
  QStackedWidget* pagine_ = nullptr;
  QLineEdit* titolo_ = nullptr;
  OCampoData* scadenza_ = nullptr;
  QComboBox* priorita_ = nullptr;
  QPlainTextEdit* note_ = nullptr;
  QPushButton* mail_ = nullptr;
};

}  // namespace vel::ui
