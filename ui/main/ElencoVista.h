#pragma once
// The message list's view: uniform rows, several selected at once; its own keys come before the
// list's type-ahead search; a press on a row that moves 8 pixels drags the selected mails.
#include <QKeyEvent>
#include <QListView>
#include <functional>
#include <optional>

#include "ui/main/RigaVista.h"

namespace vel::ui {

class ModelloRighe;
class RigaVista;

class ElencoVista : public QListView {
 public:
  ElencoVista(ModelloRighe* modello, RigaVista* delegato, QWidget* parent = nullptr);
  // The list's own keys; true when the key was taken (it then goes no further).
  std::function<bool(QKeyEvent*)> Tasti;
  std::function<void()> DoppioClic;
  // The ids the drag carries (the selected rows).
  std::function<std::vector<int32_t>()> DaTrascinare;
  // A left press on a row's star or dot; the press goes no further (the selection stays).
  std::function<void(int riga, RigaVista::Parte)> Premuta;
  // 8 pixels or more in either direction starts a drag.
  static bool Trascina(QPoint da, QPoint a) { return std::abs(a.x() - da.x()) >= 8 || std::abs(a.y() - da.y()) >= 8; }
  // True while a right press (the context menu's) changes the selection: the row is picked to act
  // on, not to be read.
  bool PressioneDestra() const { return destra_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  std::optional<QPoint> pressione_;
  bool destra_ = false;
};

}  // namespace vel::ui
