// The smallest Qt program that shows a window: the yardstick for the program's start.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.resize(640, 480);
  w.show();
  QTimer::singleShot(0, [] {
    std::puts("finestra");
    std::fflush(stdout);
  });
  return app.exec();
}
