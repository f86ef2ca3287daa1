#pragma once
// What the window benchmarks share: the one application (offscreen unless a display is set, as
// under xvfb-run), a watcher of the first paint below a named widget, and the median and p95.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"

namespace vel::bench {

inline QApplication& Applicazione() {
  static int argc = 1;
  static char nome[] = "bench_ui";
  static char* argv[] = {nome, nullptr};
  if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance())) return *a;
  if (qgetenv("QT_QPA_PLATFORM").isEmpty() && qgetenv("DISPLAY").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  auto* a = new QApplication(argc, argv);
  ui::VelPostaUi::Prepara();
  ui::VelTheme::Registra(a);
  return *a;
}

// Waits for the first paint of a widget whose parent (or, with `sotto`, any ancestor) carries the name.
class PrimoDisegno : public QObject {
 public:
  explicit PrimoDisegno(QString padre, bool sotto = false) : padre_(std::move(padre)), sotto_(sotto) {
    qApp->installEventFilter(this);
  }
  ~PrimoDisegno() override { qApp->removeEventFilter(this); }
  bool Fatto() const { return fatto_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint || fatto_) return false;
    for (QObject* p = o->parent(); p; p = sotto_ ? p->parent() : nullptr)
      if (p->objectName() == padre_) {
        fatto_ = true;
        break;
      }
    return false;
  }

 private:
  QString padre_;
  bool sotto_;
  bool fatto_ = false;
};

inline void Riporta(benchmark::State& s, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  s.counters["mediana_ms"] = ms[ms.size() / 2];
  s.counters["p95_ms"] = ms[std::min(ms.size() - 1, size_t(0.95 * double(ms.size())))];
}

}  // namespace vel::bench
