#pragma once
// System notifications: the desktop's notification service (org.freedesktop.Notifications over the
// session bus), else a balloon from a tray icon. A click reports the text its notification was
// shown with, on the UI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/VelEvento.h"

namespace vel::ui {

class VelNotifiche {
 public:
  // UI thread. False when no service and no tray can show it (the reason is logged).
  static bool Mostra(const std::string& titolo, const std::string& testo, const std::optional<std::string>& clic);
  // Handlers run on the UI thread with the click text of the clicked notification.
  [[nodiscard]] static VelIscrizione Cliccata(std::function<void(const std::string&)> gestore);
  // For tests: notifications sent to the service whose answer (their number) has not arrived yet.
  static int SenzaRisposta();
  // Control characters (line feed aside) become blanks, ends trimmed, at most `limite` UTF-16 units
  // with "…" as the last one when cut.
  static std::string Pulisci(std::string_view testo, size_t limite);
  // "&", "<", ">" as entities, for services that read markup in the body.
  static std::string Escape(std::string_view testo);
};

}  // namespace vel::ui
