#pragma once
// The event editor: creates, changes and deletes one calendar event through the calendar service,
// never touching the store. Building, saving and deleting run as user jobs; the window only collects
// and checks what the user typed. Outside texts (titles, places, participants) stay plain text.
#include <QDate>
#include <QDialog>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calendar/VelCalendario.h"
#include "core/VelTask.h"
#include "ui/kit/VelDialoghi.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vel {
class VelWorker;
}

namespace vel::ui {

class OCampoData;

// The save job: the model as collected, its scope and the calendar it moves to (if any).
struct SalvaEvento {
  VelCalendario* Calendario = nullptr;
  VelEventoModifica Modello;
  VelAmbito Ambito = VelAmbito::Tutte;
  std::optional<std::string> Destinazione;
  // None when saved (and moved), else the text to show.
  std::optional<std::string> Esegui() const;
};

class EventoWindow : public VelDialogo {
 public:
  using Crea = std::function<std::optional<VelEventoModifica>(VelCalendario&)>;

  // Builds the model on a user job, then the window; with an owner the window is modal to it and the
  // task ends when it closes, without one the task ends once it shows. An event gone meanwhile says so.
  static VelTask<void> ApriAsync(QWidget* proprietario, VelCalendario& calendario, VelWorker& worker, Crea crea);
  // The scope of a change to a recurring event; none when the user gives no answer.
  static VelTask<std::optional<VelAmbito>> ChiediAmbito(QWidget* proprietario, const std::string& domanda);

  // "930", "9.30", " 09:30 ", "9": a time of day under 24 hours; none otherwise.
  static std::optional<ODurata> LeggiOra(const std::string& testo);
  // The reminder offsets offered, in minutes.
  static const std::array<int, 9>& Anticipi();
  // The offset of a newly added reminder, given those in use.
  static int ProssimoAnticipo(const std::vector<int>& inUso);
  static const std::array<const char*, 8>& Tavolozza();

  EventoWindow(QWidget* proprietario, VelCalendario& calendario, VelWorker& worker, VelEventoModifica modello,
               std::vector<VelCalendarioVista> calendari);

  // Reads the form into the model; false (and the error line) when the input does not hold.
  bool Raccogli();
  void Salva();
  void Elimina();
  void AggiungiAvviso(const VelAvviso& avviso);

  const VelEventoModifica& Modello() const { return modello_; }
  const std::optional<std::string>& ColoreCorrente() const { return colore_; }
  const std::optional<std::string>& Destinazione() const { return destinazione_; }
  std::vector<int> MinutiAvvisi() const;
  QLabel* Errore() const { return errore_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  struct RigaAvviso {
    QWidget* riga;
    QComboBox* scelta;
    QCheckBox* suono;
  };
  void PreparaColori();
  void AggiornaAvvisi();
  void MostraErrore(const std::string& testo);
  // The calendars the list offers: the writable ones and the event's own.
  std::vector<VelCalendarioVista> Offerti() const;

  VelCalendario& calendario_;
  VelWorker& worker_;
  VelEventoModifica modello_;
  std::vector<VelCalendarioVista> calendari_;
  std::optional<std::string> colore_;
  std::optional<std::string> destinazione_;
  std::optional<QDate> inizioVisto_;
  bool occupato_ = false;  // a save or delete job is running

  QLineEdit* titolo_;
  QLineEdit* luogo_;
  OCampoData* dataInizio_;
  QLineEdit* oraInizio_;
  QCheckBox* tuttoIlGiorno_;
  OCampoData* dataFine_;
  QLineEdit* oraFine_;
  QComboBox* ripetizione_;
  OCampoData* finoAl_;
  QWidget* avvisi_;
  std::vector<RigaAvviso> righe_;
  QPushButton* aggiungi_;
  QWidget* colori_;
  QComboBox* elenco_;
  QPlainTextEdit* note_;
  QLabel* errore_;
};

}  // namespace vel::ui
