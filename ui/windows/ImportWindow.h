#pragma once
// The modal window that brings a Thunderbird profile in: the profiles found (or a folder picked),
// the profile's accounts, local folders and address books, then in one run the chosen address
// books, each chosen account through the account window (already filled in), and the mail that
// exists only on this computer, with progress, a stop button and the outcome. Reads and the copy
// run on threads of their own; closing is refused while any step of the import runs.
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "import/VelImportaThunderbird.h"
#include "import/VelSceltaTb.h"
#include "ui/windows/AccountWindow.h"
#include "ui/windows/ImportaCornice.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace vel {
class VelWorker;
}  // namespace vel

namespace vel::ui {

class ImportWindow : public QDialog {
 public:
  // What the window takes of the engine: the import job and the account window's parts.
  struct Parti {
    // A fresh job over the engine, keeping it alive while a read or a copy of a closed window ends.
    std::function<std::shared_ptr<VelImportaThunderbird>()> Importazione;
    AccountWindow::Parti Account;
    template <class Proprietario>
    static Parti Di(const std::shared_ptr<Proprietario>& p) {
      if (!p) return {};
      return {[p] {
                return std::shared_ptr<VelImportaThunderbird>(new VelImportaThunderbird(VelPartiImporta::Di(*p)),
                                                              [p](VelImportaThunderbird* j) { delete j; });
              },
              AccountWindow::Parti::Di(p)};
    }
  };
  // The openers open it only once the engine exists.
  ImportWindow(Parti parti, VelWorker& worker, QWidget* proprietario = nullptr);
  ~ImportWindow() override;

  // The job the window drives (its contact-list hooks are the opener's to set).
  VelImportaThunderbird& Job() { return *job_; }

  // ---- the handlers ----
  void Aperta();
  void ProfiloCambiato(int indice);
  void SfogliaScelto();
  void CosaCambiato();
  void AvviaScelto() { Importa(); }
  void FermaScelto();
  void ChiudiScelto() { close(); }

  void CercaProfili();
  void MostraProfili(std::vector<VelProfiloTb> profili);
  // What a folder picked with Sfoglia does.
  void CartellaScelta(const std::string& cartella);
  void Carica(const VelProfiloTb& profilo);
  void Importa();

  // Called with each account window as it opens (tests type the password into it).
  std::function<void(AccountWindow&)> FinestraAccountAperta;

  bool Occupata() const { return letture_ > 0; }
  bool Importando() const { return importando_; }
  bool Copiando() const { return annulla_ != nullptr; }
  const std::vector<VelProfiloTb>& Profili() const { return profili_; }
  QComboBox* ListaProfili() const { return lista_; }
  QLabel* NotaProfilo() const { return notaProfilo_; }
  std::vector<QCheckBox*> CaselleAccount() const;
  QRadioButton* SoloConfigurazione() const { return solo_; }
  QRadioButton* ConPosta() const { return conPosta_; }
  QCheckBox* CasellaCartelleLocali() const { return locali_; }
  QCheckBox* CasellaRubrica() const { return rubrica_; }
  const ImportaCornice& Cornice() const { return c_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  struct Letto;
  void Mostra(const Letto& l, const VelProfiloTb& profilo);
  void ApriAccount(std::shared_ptr<std::vector<VelAccountTb>> coda, size_t i, int aggiunti,
                   std::function<void(int)> fine);
  void Copia(const VelSceltaTb& scelta, std::function<void(std::optional<std::string>)> fine);
  void Fallito(const std::string& messaggio);
  void Righe(const std::vector<std::string>& righe);

  Parti parti_;
  VelWorker& worker_;
  std::shared_ptr<VelImportaThunderbird> job_;
  std::vector<VelProfiloTb> profili_;
  std::optional<std::string> corrente_;
  std::vector<std::pair<QCheckBox*, VelAccountTb>> account_;
  std::vector<VelRubricaTb> rubriche_;
  std::unique_ptr<std::stop_source> annulla_;
  int letture_ = 0;
  bool importando_ = false;
  bool aperta_ = false;
  bool mostrando_ = false;

  ImportaCornice c_;
  QComboBox* lista_ = nullptr;
  QLabel* notaProfilo_ = nullptr;
  QWidget* pannelloAccount_ = nullptr;
  QRadioButton* solo_ = nullptr;
  QRadioButton* conPosta_ = nullptr;
  QCheckBox* locali_ = nullptr;
  QCheckBox* rubrica_ = nullptr;
};

}  // namespace vel::ui
