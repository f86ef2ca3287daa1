#pragma once
// The folder tree's view: expanded, no header, one delegate; mails dragged from this program's
// list may be dropped on a folder that accepts them.
#include <QTreeView>
#include <functional>
#include <optional>
#include <vector>

#include "engine/elenchi/VelViste.h"

namespace vel::ui {

class ModelloCartelle;

class AlberoVista : public QTreeView {
 public:
  static constexpr const char* kFormatoTrascina = "velmaris-mail";
  explicit AlberoVista(ModelloCartelle* modello, QWidget* parent = nullptr);
  // Whether mails of the open list may go to the node.
  std::function<bool(const VelCartellaVista&)> Accetta;
  // Mails dropped on a node that accepted them.
  std::function<void(std::vector<int32_t>, const VelCartellaVista&)> Rilasciate;
  // While set, the tree does not scroll to show its current item (a rebuild keeps its offset).
  bool FermaScorrimento = false;

  // The ids of a drag's data ("12,40,7"); none when any piece is not a message id.
  static std::optional<std::vector<int32_t>> Ids(const QByteArray& dati);
  void scrollTo(const QModelIndex& i, ScrollHint hint = EnsureVisible) override;

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  const VelCartellaVista* Bersaglio(const QDropEvent* e) const;
  ModelloCartelle* modello_;
};

}  // namespace vel::ui
