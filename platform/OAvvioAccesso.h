#pragma once
// Start at login: an XDG autostart desktop entry named after the program, whose Exec line holds
// the executable and its arguments quoted by the Desktop Entry rules. Failures never escape:
// they come back as false with a text (or as none).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

class OAvvioAccesso {
 public:
  // `nome`: letters, digits, "-", "." and "_" only (std::invalid_argument otherwise). The entry
  // is "<cartella>/<nome>.desktop"; by default the user's autostart folder.
  explicit OAvvioAccesso(std::string nome, std::optional<std::filesystem::path> cartella = std::nullopt);

  bool Installa(const std::string& eseguibile, const std::vector<std::string>& argomenti, std::string& errore) const;
  bool Togli(std::string& errore) const;
  // The stored Exec command line (string escapes undone), or none.
  std::optional<std::string> Comando() const;
  // The entry's file, for log lines.
  std::string Dove() const;
  const std::string& Nome() const { return nome_; }
  const std::filesystem::path& Cartella() const { return cartella_; }

  // The Exec value: every part quoted as needed, then the string escapes of the file format.
  static std::string RigaDesktop(const std::string& eseguibile, const std::vector<std::string>& argomenti);
  static std::string ParteDesktop(std::string_view parte);
  // Splits an Exec value (string escapes already undone) into its parts; none when malformed.
  static std::optional<std::vector<std::string>> DividiRiga(std::string_view riga);
  static std::filesystem::path CartellaUtente();
  // The Exec value (string escapes undone) of a desktop entry file's [Desktop Entry] group.
  static std::optional<std::string> ExecDi(const std::filesystem::path& file);  // "$XDG_CONFIG_HOME/autostart"

 private:
  std::string nome_;
  std::filesystem::path cartella_;
};

struct VelAvvioAccesso {
  // "Velmaris"; with a profile in force its entry lives in the profile's "autostart" folder, so a
  // test profile never registers itself with the user's session.
  static OAvvioAccesso Voce();
  static bool Imposta(bool attivo, std::string& errore);
  // At start: with the setting on, an entry missing or naming another executable is rewritten.
  static void Allinea(bool impostazione);
  // The running executable, or none.
  static std::optional<std::string> Eseguibile();
};

}  // namespace vel
