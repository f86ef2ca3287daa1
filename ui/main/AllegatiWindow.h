#pragma once
// The attachments window: every attachment of the archive, narrowed by typing (200 ms after the
// last key), opened, saved or shown in its message. The catalogue is read once on the job queue;
// the filter works on that copy on the UI thread.
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/elenchi/VelVoceAllegato.h"
#include "ui/main/FinestraStrumento.h"

class QLabel;
class QLineEdit;
class QListView;

namespace vel {
class VelCatalogoAllegati;
class VelFileMessaggi;
class VelWorker;
}  // namespace vel

namespace vel::ui {

class ModelloVoci;

class AllegatiWindow : public FinestraStrumento {
 public:
  AllegatiWindow(std::shared_ptr<VelCatalogoAllegati> catalogo, std::shared_ptr<VelFileMessaggi> file,
                 VelWorker& worker, ApriMessaggio apriMail, QWidget* proprietario = nullptr);
  // Reads the catalogue, reporting progress in the status line.
  void Carica() override;
  // The catalogue to show, filtered as the box says.
  void Mostra(std::vector<VelVoceAllegato> catalogo);
  // Shows the catalogue's entries that match the filter text.
  void Filtra();
  void Apri();
  void SalvaConNome();
  void Salva(const VelVoceAllegato& v);
  void ApriLaMail();
  // The entries shown, in order.
  const std::vector<VelVoceAllegato>& Mostrate() const { return mostrate_; }
  QLineEdit* Filtro() const { return filtro_; }
  QListView* Elenco() const { return elenco_; }
  QLabel* StatoTesto() const { return stato_; }
  QTimer& TimerFiltro() { return timerFiltro_; }
  int Filtraggi() const { return filtraggi_; }
  // The save picker (the platform's dialog unless a test puts its own), given the folder it opens
  // in: the chosen path or none.
  std::function<std::optional<std::string>(const std::string& titolo, const std::string& nome,
                                           const std::string& inizio)>
      ChiediFile;

 private:
  std::optional<VelVoceAllegato> Scelta() const;
  void Fallito(const std::string& cosa, const std::exception& e);

  std::shared_ptr<VelCatalogoAllegati> catalogoAllegati_;
  std::shared_ptr<VelFileMessaggi> file_;
  VelWorker& worker_;
  const ApriMessaggio apriMail_;
  QLineEdit* filtro_ = nullptr;
  QListView* elenco_ = nullptr;
  ModelloVoci* modello_ = nullptr;
  QLabel* stato_ = nullptr;
  QTimer timerFiltro_;
  std::vector<VelVoceAllegato> catalogo_, mostrate_;
  int filtraggi_ = 0;
};

}  // namespace vel::ui
