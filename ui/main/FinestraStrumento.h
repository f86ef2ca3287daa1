#pragma once
// What the tool windows of the main window share: a titled card over the window's background,
// placed over its owner, loaded when first shown, and jobs whose results come back only while
// the window lives.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/kit/VelPostaUi.h"

class QPushButton;

namespace vel::ui {

class FinestraStrumento : public QWidget {
 public:
  // Opens an archived message in the reader, in a window over `sopra`; the main window hands it over.
  using ApriMessaggio = std::function<void(QWidget* sopra, int32_t id)>;
  // Reads what the window shows.
  virtual void Carica() = 0;
  // Jobs of the window still running (tests wait on it).
  int InCorso() const { return inCorso_; }

 protected:
  FinestraStrumento(const std::string& titolo, QSize dimensione, QSize minima, QWidget* proprietario);
  // The window's content, in the card titled like the window.
  void Contenuto(QWidget* corpo);
  void showEvent(QShowEvent* e) override;
  static QPushButton* Bottone(const std::string& testo, const char* nome);
  template <class T, class F>
  void Dopo(const T& task, F&& poi);

 private:
  std::string titolo_;
  bool caricata_ = false;
  int inCorso_ = 0;
};

template <class T, class F>
void FinestraStrumento::Dopo(const T& task, F&& poi) {
  ++inCorso_;
  task.Poi(VelPostaUi::Dispatcher(), [w = QPointer<FinestraStrumento>(this), poi = std::forward<F>(poi)](T t) mutable {
    if (!w) return;
    --w->inCorso_;
    poi(std::move(t));
  });
}

}  // namespace vel::ui
