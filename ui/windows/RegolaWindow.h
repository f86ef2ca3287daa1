#pragma once
// The modal editor of one mail rule: name, all or any, conditions, actions and the stop flag.
// It edits a copy and yields the saved rule; it never stores or applies anything. Values it does
// not know (an enumeration number from a newer version) are shown as unknown and kept unless
// the user picks another entry.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/VelTask.h"
#include "core/records/VelRegola.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vel {
class VelAlberoCartelle;
class VelWorker;
class VelCartellaVista;
}  // namespace vel

namespace vel::ui {

class RegolaWindow : public QDialog {
 public:
  // A target folder of the "Sposta in" list: its key and "account · path".
  struct Voce {
    std::string Chiave, Nome;
    bool operator==(const Voce&) const = default;
  };

  class RigaCondizione;
  class RigaAzione;

  // `albero` absent: no folder list (a "Sposta in" row offers only its own target).
  RegolaWindow(std::optional<VelRegola> regola, std::shared_ptr<VelAlberoCartelle> albero, VelWorker& worker,
               std::vector<VelEtichetta> etichette, QWidget* proprietario = nullptr);
  ~RegolaWindow() override;

  // Opens the editor modally over the owner; the saved rule, or none when cancelled.
  static VelTask<std::optional<VelRegola>> Modifica(QWidget* proprietario, std::optional<VelRegola> regola,
                                                    std::shared_ptr<VelAlberoCartelle> albero, VelWorker& worker,
                                                    std::vector<VelEtichetta> etichette);

  // The one-line summary of a rule as the rules page shows it.
  static std::string Riassunto(const VelRegola& regola, const std::vector<VelEtichetta>& etichette);
  static std::string NomeCampo(VelCampoRegola campo);
  static std::string NomeConfronto(VelConfrontoRegola confronto);
  static std::string NomeAzione(VelAzioneRegola azione);
  // The label's name for a label action, else the folder path without its account part.
  static std::string NomeValore(const VelAzioneDiRegola& azione, const std::vector<VelEtichetta>& etichette);
  // Every folder below the roots, each before its subfolders.
  static std::vector<Voce> Raccogli(const std::vector<VelCartellaVista>& radici);

  // Reads the folder tree off the UI thread and refreshes the action rows.
  void CaricaCartelle();
  // Checks the rows; on success the rule becomes the result and the window closes.
  void Salva();
  void AggiungiCondizione(const VelCondizioneRegola& c = {});
  void AggiungiAzione(const VelAzioneDiRegola& a = {});

  const std::optional<VelRegola>& Risultato() const { return *risultato_; }
  const std::vector<Voce>& Cartelle() const { return cartelle_; }
  const std::vector<VelEtichetta>& Etichette() const { return etichette_; }
  const std::vector<RigaCondizione*>& Condizioni() const { return condizioni_; }
  const std::vector<RigaAzione*>& Azioni() const { return azioni_; }
  QLineEdit* CampoNome() const { return nome_; }
  QComboBox* SceltaTutte() const { return tutte_; }
  QCheckBox* CasellaFerma() const { return ferma_; }
  QLabel* Errore() const { return errore_; }
  // How many folder lists arrived (tests wait on it).
  int Caricate() const { return caricate_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Togli(QWidget* riga);

  std::shared_ptr<VelAlberoCartelle> albero_;
  VelWorker& worker_;
  std::vector<VelEtichetta> etichette_;
  std::vector<Voce> cartelle_;
  bool attiva_ = true;
  bool aperta_ = false;
  int caricate_ = 0;
  std::shared_ptr<std::optional<VelRegola>> risultato_ = std::make_shared<std::optional<VelRegola>>();
  std::vector<RigaCondizione*> condizioni_;
  std::vector<RigaAzione*> azioni_;
  QLineEdit* nome_ = nullptr;
  QComboBox* tutte_ = nullptr;
  QCheckBox* ferma_ = nullptr;
  QLabel* errore_ = nullptr;
  QWidget* pilaCondizioni_ = nullptr;
  QWidget* pilaAzioni_ = nullptr;
};

// One condition: field, comparison, the text to look for, and "✕".
class RegolaWindow::RigaCondizione : public QWidget {
 public:
  RigaCondizione(const VelCondizioneRegola& c, std::function<void(QWidget*)> togli);
  // The condition the row describes now (the text trimmed).
  VelCondizioneRegola Valore() const;
  void TogliClic();
  QComboBox* Campo() const { return campo_; }
  QComboBox* Confronto() const { return confronto_; }
  QLineEdit* Testo() const { return testo_; }
  QPushButton* BottoneTogli() const { return togli_; }

 private:
  std::function<void(QWidget*)> azioneTogli_;
  QComboBox* campo_ = nullptr;
  QComboBox* confronto_ = nullptr;
  QLineEdit* testo_ = nullptr;
  QPushButton* togli_ = nullptr;
};

// One action: its kind and, for "Sposta in" and labels, the target.
class RegolaWindow::RigaAzione : public QWidget {
 public:
  RigaAzione(const VelAzioneDiRegola& a, const RegolaWindow& finestra, std::function<void(QWidget*)> togli);
  VelAzioneDiRegola Valore() const;
  // Rebuilds the target list from the window's folders and labels; the current target stays.
  void Aggiorna();
  void TogliClic();
  QComboBox* Tipo() const { return tipo_; }
  QComboBox* Bersaglio() const { return bersaglio_; }
  const std::string& Attuale() const { return attuale_; }
  const std::vector<std::string>& Valori() const { return valori_; }
  QPushButton* BottoneTogli() const { return togli_; }

 private:
  const RegolaWindow& finestra_;
  std::function<void(QWidget*)> azioneTogli_;
  std::string attuale_;
  // The target of a kind this version does not know, kept as it came.
  std::string originale_;
  std::vector<std::string> valori_;
  QComboBox* tipo_ = nullptr;
  QComboBox* bersaglio_ = nullptr;
  QPushButton* togli_ = nullptr;
};

}  // namespace vel::ui
