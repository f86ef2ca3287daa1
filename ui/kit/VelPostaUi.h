#pragma once
// The one way engines' results reach the UI thread: callbacks posted to the Qt event loop. A
// callback posted after the application has gone is dropped; one that throws is logged.
#include <functional>

namespace vel::ui {

struct VelPostaUi {
  // Once on the UI thread, when the application object exists.
  static void Prepara();
  // Queues `f` on the UI thread after what is already queued.
  static void Invia(std::function<void()> f);
  // Queues `f` ahead of ordinary queued work (the freeze watchdog's probe).
  static void InviaUrgente(std::function<void()> f);
  // The poster to hand to VelTask::Poi and to the engines.
  static std::function<void(std::function<void()>)> Posta();
};

}  // namespace vel::ui
