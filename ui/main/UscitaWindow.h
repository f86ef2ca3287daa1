#pragma once
// The outbox window: the messages waiting to leave, each to send now, take back into a compose
// window or delete. Every action is the engine's, on the job queue; a row's buttons wait while
// its own job runs.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "engine/messaggi/VelInvio.h"

class QLabel;

namespace vel {
class VelUscita;
class VelWorker;
}  // namespace vel

namespace vel::ui {

class UscitaWindow : public QWidget {
 public:
  UscitaWindow(std::shared_ptr<VelUscita> uscita, VelWorker& worker, QWidget* proprietario = nullptr);
  // Reads the outbox again and rebuilds the rows.
  void Riempi();
  void InviaOra(const std::string& coda);
  void Modifica(const std::string& coda);
  void Elimina(const std::string& coda);
  // The details line of an item: time (or the no-time text), the refusal or failure with its
  // reason, the recipients.
  static std::string Dettagli(const VelVoceUscita& v);
  QLabel* Riepilogo() const { return riepilogo_; }
  QWidget* Righe() const { return righe_; }
  // Jobs of the window still running (tests wait on it).
  int InCorso() const { return inCorso_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* Riga(const VelVoceUscita& v);
  // The row's buttons wait while a job on its item runs.
  void Occupata(const std::string& coda, bool occupata);
  void Fallito(const std::string& cosa, const std::exception& e);
  template <class T, class F>
  void Dopo(const T& task, F&& poi);

  std::shared_ptr<VelUscita> uscita_;
  VelWorker& worker_;
  QWidget* righe_ = nullptr;
  QLabel* riepilogo_ = nullptr;
  bool riempita_ = false;
  int inCorso_ = 0;
};

}  // namespace vel::ui
