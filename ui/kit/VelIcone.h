#pragma once
// Vector icons from SVG path data (a 24-unit square) and the three icon buttons of the header.
#include <QPainterPath>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/OControlli.h"

namespace vel::ui {

class VelIcone {
 public:
  // The path mini-language of SVG's `d` (M L H V C S Q T A Z, absolute and relative). Malformed
  // data ends the path where it breaks; never throws.
  static QPainterPath Percorso(std::string_view dati);
  static OIconaPath* Icona(std::string_view dati, int lato);
  static OBottone* Pulsante(std::string_view dati, std::string_view testo, std::function<void()> azione,
                            std::optional<std::string> scorciatoia = std::nullopt);
  static OBottone* Principale(std::string_view dati, std::string_view testo, std::function<void()> azione,
                              std::optional<std::string> scorciatoia = std::nullopt);
  static OBottone* Secondario(std::string_view dati, std::string_view testo, std::function<void()> azione,
                              std::optional<std::string> scorciatoia = std::nullopt);
  // Tooltip "text  (shortcut)" (or the text alone); the accessible name is the text alone.
  static void ImpostaNome(QWidget* w, std::string_view testo, const std::optional<std::string>& scorciatoia);
};

}  // namespace vel::ui
