#pragma once
// The panels every window is built from, as layouts over plain QWidgets: a stack, a dock panel, a
// grid with Auto / pixel / star tracks and a wrapping flow. Each child carries its own margin,
// alignment, grid cell and dock side (set by OAva), which the layouts honour.
#include <QLayout>
#include <QMargins>
#include <QMetaType>
#include <QWidget>
#include <string_view>
#include <vector>

namespace vel::ui {

enum class OAllinea { Stretch = 0, Inizio = 1, Centro = 2, Fine = 3 };
enum class OLato { Left = 0, Bottom = 1, Right = 2, Top = 3 };

// What a child asks of the panel that holds it.
struct OAttaccato {
  QMargins Margine;
  OAllinea Orizzontale = OAllinea::Stretch;
  OAllinea Verticale = OAllinea::Stretch;
  int Riga = 0, Colonna = 0, Righe = 1, Colonne = 1;
  OLato Lato = OLato::Left;
  static OAttaccato Di(const QWidget* w);
  static void Imposta(QWidget* w, const OAttaccato& a);
};

// Base of the panels: the items, and measuring/placing one child with its margin and alignment.
class OLayoutBase : public QLayout {
 public:
  // Panels start without margins or spacing; the builders set what a window asks for.
  explicit OLayoutBase(QWidget* parent = nullptr) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
  }
  ~OLayoutBase() override;
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? items_[size_t(i)] : nullptr; }
  QLayoutItem* takeAt(int i) override;
  QSize sizeHint() const override { return Misura(QWIDGETSIZE_MAX).expandedTo(QSize(0, 0)); }
  // Windows set their own minimum; a panel may be squeezed (its children are then clipped).
  QSize minimumSize() const override { return QSize(0, 0); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return Misura(w).height(); }

  // Size the child wants with its margin, given at most `larghezza` for it (margin included). With
  // `riempie` the child will get the whole width when it stretches, so its height is taken there.
  static QSize Desiderio(QLayoutItem* it, int larghezza, bool riempie = false);
  // Puts the child inside `cella` after its margin and alignment; mirrored inside `tutto` when the
  // panel runs right to left.
  void Colloca(QLayoutItem* it, const QRect& cella, const QRect& tutto) const;

 protected:
  // The panel's size (its contents margins included) when at most `larghezza` wide.
  virtual QSize Misura(int larghezza) const = 0;
  std::vector<QLayoutItem*> Visibili() const;
  std::vector<QLayoutItem*> items_;
};

class OStackLayout : public OLayoutBase {
 public:
  explicit OStackLayout(Qt::Orientation o, QWidget* parent = nullptr) : OLayoutBase(parent), o_(o) {}
  void setGeometry(const QRect& r) override;

 protected:
  QSize Misura(int larghezza) const override;

 private:
  Qt::Orientation o_;
};

// Children docked to their side in order; the last one fills what is left.
class ODockLayout : public OLayoutBase {
 public:
  explicit ODockLayout(QWidget* parent = nullptr) : OLayoutBase(parent) {}
  void setGeometry(const QRect& r) override;

 protected:
  QSize Misura(int larghezza) const override;
};

// Grid tracks: "Auto", a pixel size, or a share of what is left ("*", "2*").
struct OTraccia {
  enum Tipo { Auto, Pixel, Stella } T = Auto;
  double Valore = 1;
  // "Auto,16,*,16,Auto"
  static std::vector<OTraccia> Elenco(std::string_view testo);
};

class OGridLayout : public OLayoutBase {
 public:
  OGridLayout(std::vector<OTraccia> righe, std::vector<OTraccia> colonne, QWidget* parent = nullptr);
  void setGeometry(const QRect& r) override;
  void ImpostaRighe(std::vector<OTraccia> r) {
    righe_ = std::move(r);
    invalidate();
  }
  // The column widths and row heights the last placement used (for tests).
  const std::vector<int>& Larghezze() const { return ultimeL_; }
  const std::vector<int>& Altezze() const { return ultimeA_; }

 protected:
  QSize Misura(int larghezza) const override;

 private:
  void Calcola(int larghezza, int altezza, std::vector<int>& l, std::vector<int>& a) const;
  std::vector<OTraccia> righe_, colonne_;
  std::vector<int> ultimeL_, ultimeA_;
};

// Children in rows, wrapping to the next row when the width runs out.
class OFlowLayout : public OLayoutBase {
 public:
  explicit OFlowLayout(QWidget* parent = nullptr) : OLayoutBase(parent) {}
  void setGeometry(const QRect& r) override;

 protected:
  QSize Misura(int larghezza) const override;

 private:
  int Disponi(const QRect& r, bool applica) const;
};

}  // namespace vel::ui

Q_DECLARE_METATYPE(vel::ui::OAttaccato)
