#pragma once
// The rows of a plain list of the tool windows (storage, attachments): each row's main line,
// detail line and size text, made only when a row is painted, so a list of many thousands of
// entries is replaced in one reset without building its texts.
#include <QAbstractListModel>
#include <QString>
#include <functional>

namespace vel::ui {

struct VoceElenco {
  QString Principale;
  QString Dettaglio;
  QString Dimensione;
};

class ModelloVoci : public QAbstractListModel {
 public:
  enum Ruolo { RuoloDettaglio = Qt::UserRole + 1, RuoloDimensione };
  using Crea = std::function<VoceElenco(int riga)>;

  using QAbstractListModel::QAbstractListModel;
  // `righe` rows made by `crea` from now on.
  void Imposta(int righe, Crea crea);

  int rowCount(const QModelIndex& padre = {}) const override;
  QVariant data(const QModelIndex& i, int ruolo) const override;

 private:
  int righe_ = 0;
  Crea crea_;
};

}  // namespace vel::ui
