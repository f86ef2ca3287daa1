#pragma once
// Helpers of the window tests: waiting on the event loop, the dialog now open, buttons by text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <functional>
#include <string>

#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"

namespace vel::prova {

// Runs the event loop until the condition holds; false when `ms` ran out first.
inline bool Finche(const std::function<bool()>& c, int ms = 20000) { return QTest::qWaitFor(c, ms); }

// The newest visible shared dialog (confirmation, choice), or none.
inline ui::VelDialogo* DialogoAperto() {
  ui::VelDialogo* d = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* x = dynamic_cast<ui::VelDialogo*>(w); x && x->isVisible()) d = x;
  return d;
}

inline QAbstractButton* Bottone(QWidget* w, const std::string& testo) {
  for (auto* b : w->findChildren<QAbstractButton*>())
    if (b->property("velContenuto").toString() == ui::Q(testo) || b->text() == ui::Q(testo)) return b;
  return nullptr;
}

// Every visible text of the dialog, joined by new lines.
inline std::string Testi(QWidget* w) {
  std::string s;
  for (auto* l : w->findChildren<QLabel*>())
    if (l->isVisibleTo(w)) s += ui::S(l->text()) + "\n";
  return s;
}

// Clicks the button with the text in the open dialog; false when there is none.
inline bool Rispondi(const std::string& testo) {
  if (!Finche([] { return DialogoAperto() != nullptr; }, 5000)) return false;
  auto* b = Bottone(DialogoAperto(), testo);
  if (!b) return false;
  QTest::mouseClick(b, Qt::LeftButton);
  return true;
}

// A list entry's text without the isolate marks that keep its direction.
inline QString SenzaIsolati(QString s) { return s.remove(QChar(0x2068)).remove(QChar(0x2069)); }

}  // namespace vel::prova
