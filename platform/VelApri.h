#pragma once
// Hands a web address, a folder or a file to the desktop's handler (xdg-open), and opens https
// addresses in a private window of the default browser. Nothing here goes through a shell, and a
// file that could run as a program is never handed over.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

struct VelApri {
  // http:// or https:// (any letter case) with no blank or control character.
  static bool Url(const std::string& indirizzo);
  static bool Cartella(const std::string& cartella);
  // Refuses programs and launchers (exec bit, ELF or "#!" start, .desktop, .sh, .run, .AppImage, .jar).
  static bool File(const std::string& file);
  // As File, but waits up to `attesa` for the desktop's answer: false too when the opener gave up
  // in that time (no program for this kind of file). Blocks: never on the UI thread.
  static bool FileVerificato(const std::string& file, std::chrono::milliseconds attesa = std::chrono::seconds(5));

  static bool UrlAccettabile(std::string_view indirizzo);
  static bool FileEseguibile(const std::string& file);
};

struct VelBrowser {
  // https only; the browser's own executable with [switch, address], never its Exec line.
  static bool ApriAnonimo(const std::string& indirizzo);

  // The executable of a desktop entry's Exec value: its first part; none when malformed or empty.
  static std::optional<std::string> Eseguibile(std::string_view exec);
  // The private-window switch for a browser's executable file name; none when unknown.
  static std::optional<std::string> Opzione(std::string_view eseguibile);
  // The default browser's desktop entry file (xdg-settings, 2 s at most), or none.
  static std::optional<std::string> DesktopPredefinito();
  // Where a desktop id ("firefox.desktop") lives under the XDG data folders.
  static std::optional<std::string> TrovaDesktop(std::string_view id);
  // Used when the default browser is unknown or has no private switch.
  static constexpr std::string_view kRiserva = "/usr/bin/microsoft-edge";
};

}  // namespace vel
