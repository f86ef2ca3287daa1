#pragma once
// The palette and the theme switch: eight colours every window looks up by key, in a light and a
// dark variant; a control bound to a key follows the variant without being rebuilt.
#include <QBrush>
#include <QColor>
#include <QLinearGradient>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "core/records/VelEnumerazioni.h"

class QApplication;

namespace vel::ui {

// Which property of a control a theme key drives.
enum class OProprieta { Sfondo, Primo, Bordo };

class VelTheme {
 public:
  static inline const QColor Notte{0x0A, 0x1E, 0x2E};
  static inline const QColor Viola{0x7F, 0x77, 0xDD};
  static inline const QColor Ciano{0x00, 0xFF, 0xF0};
  static inline const QColor Accento{0x30, 0xC0, 0xE0};
  static inline const QColor Verde{0x2E, 0xBD, 0x6B};
  static inline const QColor Rosso{0xE5, 0x48, 0x4D};

  // The eight keys, in dictionary order.
  static const std::array<std::string_view, 8>& Chiavi();
  // The colour of a key in a variant (dark or light); transparent for an unknown key.
  static QColor Colore(std::string_view chiave, bool scuro);
  // The colour of a key in the variant now shown.
  static QColor Colore(std::string_view chiave);

  // Once, when the application starts: reads the desktop's light/dark preference and follows it.
  static void Registra(QApplication* app);
  // Switches the variant; from another thread it is applied on the UI thread.
  static void Applica(VelTema tema);
  static bool Scuro();
  static std::string Nome(VelTema tema);
  static VelTema Successivo(VelTema tema);

  static QBrush SfumaturaLogo();
  static QBrush SfumaturaPulsante();

  // Binds a control's property to a key: set now, and again on every variant change.
  static void Lega(QWidget* w, OProprieta p, std::string_view chiave);
  // Applies one key's colour to a control's property (also what Lega does on a change).
  static void Dipingi(QWidget* w, OProprieta p, const QColor& c);

  // The desktop's preference as the XDG portal reports it: none when unknown.
  static std::optional<bool> PreferenzaSistema();
  // For tests: the preference `Automatico` follows.
  static void ImpostaPreferenzaSistema(std::optional<bool> scuro);
};

}  // namespace vel::ui
