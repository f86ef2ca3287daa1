#pragma once
// The storage window: the archive's size, its largest messages, the senders whose mail takes the
// most space and the attachments stored more than once; a large message opens or goes to the
// Trash, a sender's mail or an attachment's copies are searched in the main window. The analysis
// runs on the job queue; a failing job is said in the window and logged.
#include <memory>
#include <string>
#include <vector>

#include "engine/elenchi/VelVoceAllegato.h"
#include "ui/main/FinestraStrumento.h"

class QLabel;
class QListView;
class QTabWidget;

namespace vel {
class VelCatalogoAllegati;
class VelOperazioni;
class VelWorker;
}  // namespace vel

namespace vel::ui {

class ModelloVoci;

class SpazioWindow : public FinestraStrumento {
 public:
  SpazioWindow(std::shared_ptr<VelCatalogoAllegati> catalogo, std::shared_ptr<VelOperazioni> operazioni,
               VelWorker& worker, ApriMessaggio apriMail, QWidget* proprietario = nullptr);
  // Reads the whole analysis again.
  void Carica() override;
  void ApriMail();
  void SpostaNelCestino();
  void CercaMittente();
  void CercaDoppio();
  // The main window's search for a sender's mail: the address quoted when it holds a blank or a quote.
  static std::string RicercaMittente(const std::string& indirizzo);
  // The search for an attachment's copies: its name with every double quote made a blank.
  static std::string RicercaDoppio(const std::string& nome);
  QLabel* Riepilogo() const { return riepilogo_; }
  QLabel* Nota() const { return nota_; }
  QTabWidget* Schede() const { return schede_; }
  // 0: largest messages, 1: senders, 2: duplicate attachments.
  QListView* Elenco(int scheda) const { return elenchi_[scheda]; }

 private:
  QWidget* Scheda(int n, QWidget* sopra, const std::vector<QWidget*>& bottoni);
  std::vector<int> Scelte(int scheda) const;
  void Fallito(const std::string& cosa, const std::exception& e);

  std::shared_ptr<VelCatalogoAllegati> catalogo_;
  std::shared_ptr<VelOperazioni> operazioni_;
  VelWorker& worker_;
  const ApriMessaggio apriMail_;
  QLabel* riepilogo_ = nullptr;
  QLabel* nota_ = nullptr;
  QTabWidget* schede_ = nullptr;
  QListView* elenchi_[3] = {};
  ModelloVoci* modelli_[3] = {};
  std::vector<VelMailGrande> grandi_;
  std::vector<VelMittenteSpazio> mittenti_;
  std::vector<VelAllegatoDoppio> doppi_;
};

}  // namespace vel::ui
