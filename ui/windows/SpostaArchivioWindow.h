#pragma once
// The window shown at start instead of the main window while a booked archive move runs: the
// target folder and a progress bar. The mail engine does not exist meanwhile; the window hands
// over to the main window only once the move has ended, so no engine sees a half-moved archive.
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/records/VelInfoBackup.h"
#include "core/records/VelSettings.h"

namespace vel::ui {

class SpostaArchivioWindow : public QWidget {
 public:
  struct Ambiente {
    VelSettings* Impostazioni = nullptr;
    std::filesystem::path CartellaConfig;
    std::filesystem::path CartellaDati;
    // Called on the UI thread once the move has ended, with the message for the main window
    // ("!" first for a failure); it opens the main window.
    std::function<void(std::string)> Fine;
  };
  SpostaArchivioWindow(VelSpostamento spostamento, Ambiente ambiente);
  ~SpostaArchivioWindow() override;

  // Bytes done and in all as the bar's value (0 .. 1000; 0 for no total).
  static int Valore(int64_t fatti, int64_t totale);
  QProgressBar* Barra() const { return barra_; }
  QLabel* Testo() const { return testo_; }
  bool InCorso() const { return inCorso_; }

 protected:
  void showEvent(QShowEvent* e) override;
  // The move cannot be stopped half-way: closing waits for its end.
  void closeEvent(QCloseEvent* e) override;

 private:
  void Avvia();
  void Finito(std::optional<std::string> problema);
  VelSpostamento spostamento_;
  Ambiente amb_;
  QLabel* testo_ = nullptr;
  QProgressBar* barra_ = nullptr;
  bool avviato_ = false;
  bool inCorso_ = false;
  bool finito_ = false;
  std::jthread lavoro_;
};

}  // namespace vel::ui
