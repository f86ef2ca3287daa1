#pragma once
// The pop-up of one due reminder: colour, title, when it starts; snooze, close, open. It never
// touches the calendar service (the two actions decide), stays on top without taking the focus, and
// stacks upwards from the bottom-right corner of the primary screen with the other open pop-ups.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calendar/VelPromemoria.h"
#include "core/ODataOra.h"

namespace vel::ui {

class PromemoriaWindow : public QDialog {
 public:
  // The working area in logical pixels and the scale that turns them into physical ones.
  struct Schermo {
    QRect Area;
    double Scala = 1;
  };
  // The primary screen; tests put their own.
  static std::function<std::optional<Schermo>()> SchermoPrimario;

  PromemoriaWindow(const VelPromemoria& promemoria, std::function<void()> apri, std::function<void(ODurata)> rimanda);
  ~PromemoriaWindow() override;

  static std::string Quando(const VelOccorrenza& o);
  static std::string Quando(const VelOccorrenza& o, ODataOra adesso);
  static void Posiziona(PromemoriaWindow* finestra);
  // The top-left corner (logical pixels) of a pop-up whose outer size is `esterno`, above the earlier ones.
  static QPoint Posto(const Schermo& s, QSize esterno, const std::vector<QSize>& prima);
  static const std::vector<PromemoriaWindow*>& Aperte();

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void Togli();
  std::function<void()> apri_;
  std::function<void(ODurata)> rimanda_;
};

}  // namespace vel::ui
