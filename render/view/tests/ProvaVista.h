#pragma once
// The view tests' job queue, and a wait for a view to show the text it was given.
#include <QTest>
#include <optional>
#include <string>

#include "core/VelWorker.h"
#include "render/view/OHtmlView.h"

namespace vel::prova {

// One queue for the whole test program, kept until the process ends.
inline VelWorker& Coda() {
  static VelWorker* coda = new VelWorker(2);
  return *coda;
}

// Sets the text and runs the event loop until the view shows it.
inline bool Mostra(OHtmlView& v, std::optional<std::string> html) {
  bool pronta = false;
  auto iscrizione = v.Pronta.Iscrivi([&pronta] { pronta = true; });
  v.SetHtml(std::move(html));
  return QTest::qWaitFor([&pronta] { return pronta; }, 10000);
}

}  // namespace vel::prova
