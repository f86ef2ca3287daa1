#pragma once
// Shows an editor window modally over its owner and hands back, as a task, the result the window
// left in `esito` when it finished (none when it was cancelled or its owner went away).
#include <QDialog>
#include <memory>
#include <optional>

#include "core/VelTask.h"

namespace vel::ui {

template <class T>
VelTask<std::optional<T>> EsitoModale(QDialog* finestra, std::shared_ptr<std::optional<T>> esito,
                                      QWidget* proprietario) {
  auto promessa = std::make_shared<VelPromessa<std::optional<T>>>();
  finestra->setWindowModality(proprietario ? Qt::WindowModal : Qt::ApplicationModal);
  QObject::connect(finestra, &QDialog::finished, finestra, [finestra, promessa, esito] {
    promessa->Valore(*esito);
    finestra->deleteLater();
  });
  QObject::connect(finestra, &QObject::destroyed, [promessa, esito] { promessa->Valore(*esito); });
  if (proprietario) {
    QRect p = proprietario->window()->frameGeometry();
    finestra->move(p.center() - QPoint(finestra->width() / 2, finestra->height() / 2));
  }
  finestra->show();
  return promessa->Task();
}

}  // namespace vel::ui
