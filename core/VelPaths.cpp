/*
 * Derives the program's paths from the environment, with the home folder as the base for defaults.
 * A profile replaces the config and data roots together, and the archive and backup paths are
 * built on those. The platform folders, such as documents and state, ignore the profile.
 */
#include "core/VelPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/OTesto.h"

namespace fs = std::filesystem;

namespace vel {

namespace {
// Unset and empty variables both come back as empty text, so callers test only for empty.
std::string Env(const char* nome) {
  const char* v = std::getenv(nome);
  return v ? std::string(v) : std::string();
}

// An XDG variable counts only when it holds an absolute path.
fs::path Xdg(const char* nome, const char* predefinito) {
  std::string v = Env(nome);
  if (!v.empty() && v[0] == '/') return fs::path(v);
  return VelPaths::Home() / predefinito;
}
}  // namespace

fs::path VelPaths::Home() {
  std::string h = Env("HOME");
  if (!h.empty()) return fs::path(h);
  // Without HOME, the user database is asked; the temporary folder is the last resort.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
  return fs::temp_directory_path();
}

std::optional<fs::path> VelPaths::Profilo() {
  std::string v = Env("VELMARIS_PROFILO");
  if (v.empty()) return std::nullopt;
  std::error_code ec;
  // A relative profile is resolved against the current directory, so its result changes with that
  // directory; if this fails, the raw text is used.
  fs::path p = fs::absolute(fs::path(v), ec);
  if (ec) return fs::path(v);
  return p.lexically_normal();
}

fs::path VelPaths::DatiApplicazioneRoaming() { return Xdg("XDG_CONFIG_HOME", ".config"); }
fs::path VelPaths::DatiApplicazioneLocali() { return Xdg("XDG_DATA_HOME", ".local/share"); }
fs::path VelPaths::Stato() { return Xdg("XDG_STATE_HOME", ".local/state"); }
fs::path VelPaths::Temporanea() { return fs::temp_directory_path(); }

fs::path VelPaths::Documenti() {
  // user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents"
  fs::path cfg = DatiApplicazioneRoaming() / "user-dirs.dirs";
  std::ifstream in(cfg);
  std::string line;
  // The first line giving an absolute path wins; an unreadable file yields no lines and leads to
  // the default below.
  while (std::getline(in, line)) {
    std::string_view l = testo::Trim(line);
    if (!l.starts_with("XDG_DOCUMENTS_DIR=")) continue;
    // 18 is the length of "XDG_DOCUMENTS_DIR=".
    std::string_view v = l.substr(18);
    // The size test keeps a lone quote from counting as both opening and closing.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    std::string r(v);
    // Only a leading $HOME is expanded: with home "/home/u", "$HOME/Doc" becomes "/home/u/Doc".
    if (r.starts_with("$HOME")) r = Home().string() + r.substr(5);
    if (!r.empty() && r[0] == '/') return fs::path(r);
  }
  fs::path d = Home() / "Documents";
  return d;
}

fs::path VelPaths::CartellaConfig() {
  if (auto p = Profilo()) return *p / "config";
  return DatiApplicazioneRoaming() / "Velmaris";
}

fs::path VelPaths::CartellaDatiPredefinita() {
  if (auto p = Profilo()) return *p / "dati";
  return DatiApplicazioneLocali() / "Velmaris";
}

std::string VelPaths::CartellaArchivio(std::string_view impostazione) {
  // Trimming serves only the test; the setting is returned with its blanks.
  if (!testo::Trim(impostazione).empty()) return std::string(impostazione);
  return (CartellaDatiPredefinita() / "posta").string();
}

VelPercorsiBackup VelPaths::Backup(std::string_view impostazione) {
  VelPercorsiBackup b;
  b.Archivio = CartellaArchivio(impostazione);
  // Calendars stay in the default data folder even when the setting moves the archive.
  b.Calendari = (CartellaDatiPredefinita() / "calendario").string();
  b.FileImpostazioni = (CartellaConfig() / "settings.json").string();
  b.FileAccount = (CartellaConfig() / "accounts.json").string();
  b.CartellaDati = CartellaDatiPredefinita().string();
  return b;
}

}  // namespace vel
