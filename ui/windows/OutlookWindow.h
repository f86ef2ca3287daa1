#pragma once
// The modal window that imports mail and contacts from an Outlook data file: the files found on
// the computer (or one picked), the chosen file's folders with their counts and what was already
// imported, and the import of the ticked folders with progress, a stop button and its outcome.
// The searches, the description of a picked file and the import run on threads of their own,
// the content read on the job queue; closing is refused while an import runs.
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "import/VelFilePst.h"
#include "import/VelImportaOutlook.h"
#include "ui/windows/ImportaCornice.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace vel {
class VelWorker;
}  // namespace vel

namespace vel::ui {

class OutlookWindow : public QDialog {
 public:
  // What the window takes of the engine: the import job.
  struct Parti {
    // A fresh job over the engine, keeping it alive while a read or an import of a closed window ends.
    std::function<std::shared_ptr<VelImportaOutlook>()> Importazione;
    template <class Proprietario>
    static Parti Di(const std::shared_ptr<Proprietario>& p) {
      if (!p) return {};
      return {[p] {
        return std::shared_ptr<VelImportaOutlook>(new VelImportaOutlook(VelPartiImporta::Di(*p)),
                                                  [p](VelImportaOutlook* j) { delete j; });
      }};
    }
  };
  // `percorso`: a file to show first (the main window's offer passes the one it found). The
  // openers open it only once the engine exists.
  OutlookWindow(Parti parti, VelWorker& worker, std::optional<std::string> percorso = std::nullopt,
                QWidget* proprietario = nullptr);
  ~OutlookWindow() override;

  // Lists the files found (and the given one first when the search lacks it), then loads one.
  void File(const std::optional<std::string>& percorso);
  void Mostra();
  // The file picker; Scelto is what a picked path does.
  void Sfoglia();
  void Scelto(const std::string& percorso);
  void Carica(const VelFilePst& file);
  void Importa();
  void Interrompi();

  bool InCorso() const { return annulla_ != nullptr; }
  // True while a list, a description or a content read is under way.
  bool Occupata() const { return letture_ > 0; }
  const std::vector<VelFilePst>& FileElencati() const { return file_; }
  QComboBox* ListaFile() const { return lista_; }
  QLabel* NotaFile() const { return notaFile_; }
  const ImportaCornice& Cornice() const { return c_; }
  std::vector<QCheckBox*> Caselle() const;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void Inserisci(const VelFilePst& f);
  void Seleziona(size_t i);
  void NonLeggibile(const std::string& messaggio);

  VelWorker& worker_;
  std::shared_ptr<VelImportaOutlook> job_;
  std::optional<std::string> daAprire_;
  std::vector<VelFilePst> file_;
  std::optional<std::string> corrente_;
  std::vector<std::pair<QCheckBox*, VelCartellaPst>> cartelle_;
  std::unique_ptr<std::stop_source> annulla_;
  int letture_ = 0;
  bool mostrando_ = false;

  ImportaCornice c_;
  QComboBox* lista_ = nullptr;
  QPushButton* sfoglia_ = nullptr;
  QLabel* notaFile_ = nullptr;
  QWidget* pannelloCartelle_ = nullptr;
};

}  // namespace vel::ui
