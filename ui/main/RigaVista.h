#pragma once
// The message list's rows: one delegate paints every row's cells (star, unread dot, paperclip,
// date, sender, recipients, subject with its label chips) over the row's label tint, in the
// columns the header row shares. Rows are uniform: 26 pixels high.
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <vector>

#include "core/records/VelRegola.h"
#include "engine/elenchi/VelViste.h"

namespace vel::ui {

class RigaVista : public QStyledItemDelegate {
 public:
  static constexpr const char* kColonne = "12,22,20,22,150,185,185,*,12";
  static constexpr int kAltezza = 26;
  static constexpr const char* kStellaPiena =
      "M12,17.27L18.18,21L16.54,13.97L22,9.24L14.81,8.62L12,2L9.19,8.62L2,9.24L7.45,13.97L5.82,21L12,17.27Z";
  static constexpr const char* kStellaVuota =
      "M12,15.39L8.24,17.66L9.23,13.38L5.91,10.5L10.29,10.13L12,6.09L13.71,10.13L18.09,10.5L14.77,13.38L15.76,17.66"
      "M22,9.24L14.81,8.62L12,2L9.19,8.62L2,9.24L7.45,13.97L5.82,21L12,17.27L18.18,21L16.54,13.97L22,9.24Z";
  static constexpr const char* kMolletta =
      "M16.5,6V17.5A4,4 0 0,1 12.5,21.5A4,4 0 0,1 8.5,17.5V5A2.5,2.5 0 0,1 11,2.5A2.5,2.5 0 0,1 13.5,5V15.5"
      "A1,1 0 0,1 12.5,16.5A1,1 0 0,1 11.5,15.5V6H10V15.5A2.5,2.5 0 0,0 12.5,18A2.5,2.5 0 0,0 15,15.5V5"
      "A4,4 0 0,0 11,1A4,4 0 0,0 7,5V17.5A5.5,5.5 0 0,0 12.5,23A5.5,5.5 0 0,0 18,17.5V6H16.5Z";
  static inline const QColor Ambra{0xF5, 0xA5, 0x24};

  // Which part of a row a point falls on.
  enum class Parte { Nessuna, Stella, Pallino, Testo };

  // `etichette` gives the label definitions in settings order.
  explicit RigaVista(std::function<std::vector<VelEtichetta>()> etichette, QObject* parent = nullptr);

  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& i) const override;
  QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& i) const override;

  // Left edges and widths of the nine columns for a row `larghezza` wide.
  static std::vector<std::pair<int, int>> Celle(int larghezza);
  static Parte ParteIn(int x, int larghezza, Qt::LayoutDirection dir);
  // The subject as a row shows it: "(senza oggetto)" for none, the conversation's count after it.
  static std::string Oggetto(const RigaMessaggio& r);
  // One text in its own direction (a Latin name keeps its punctuation in a right-to-left view),
  // placed in `c` where the view's direction puts it.
  static void Scrivi(QPainter* p, const QRectF& c, const QString& t, Qt::Alignment allinea, Qt::LayoutDirection vista);
  // A text safe to paint on one line: no control or bidirectional-override characters, and not
  // longer than a row can show.
  static QString Mostrabile(const std::string& testo);

  // The header row's icons.
  static QWidget* StellaIntestazione();
  static QWidget* PallinoIntestazione();
  static QWidget* MollettaIntestazione();

 private:
  std::function<std::vector<VelEtichetta>()> etichette_;
};

}  // namespace vel::ui
