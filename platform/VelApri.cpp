/*
 * Checks a web address, folder or file and passes it as a single argument to xdg-open, and builds
 * the command that opens an https address in a private browser window. File and FileVerificato
 * share FileDaAprire, which turns away missing files and programs before an absolute path goes
 * out. For the private window, control runs from DesktopPredefinito to TrovaDesktop; the entry's
 * Exec value is then cut down to its executable, whose file name picks the switch. When one of
 * those steps yields nothing, the kRiserva browser is tried. No state is kept between calls.
 */
#include "platform/VelApri.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include "core/OLog.h"
#include "core/OTesto.h"
#include "platform/OAvvioAccesso.h"
#include "platform/OProcesso.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

bool XdgOpen(const std::string& cosa) { return OProcesso::AvviaStaccato({"xdg-open", cosa}); }

// xdg-open takes its argument as an address when it looks like one: a local path always goes as
// an absolute path, never as something that could read as an option or a scheme.
std::optional<std::string> Assoluto(const std::string& p) {
  std::error_code ec;
  auto a = fs::absolute(p, ec);
  if (ec) return std::nullopt;
  return a.lexically_normal().string();
}

}  // namespace

bool VelApri::UrlAccettabile(std::string_view u) {
  if (!testo::IniziaIgnoraCase(u, "http://") && !testo::IniziaIgnoraCase(u, "https://")) return false;
  // The unsigned type matters: where char is signed, bytes of 0x80 and above would be negative,
  // pass the <= 0x20 test and get a non-ASCII address refused.
  for (unsigned char c : u)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

bool VelApri::Url(const std::string& indirizzo) {
  if (!UrlAccettabile(indirizzo)) return false;
  // Schemes are case-insensitive, but xdg-open looks its handler up by the scheme as written.
  size_t due = indirizzo.find(':');
  return XdgOpen(testo::Minuscolo(indirizzo.substr(0, due)) + indirizzo.substr(due));
}

bool VelApri::Cartella(const std::string& cartella) {
  std::error_code ec;
  // With the error code, a missing or unreadable path gives false instead of an exception.
  if (cartella.empty() || !fs::is_directory(cartella, ec)) return false;
  auto a = Assoluto(cartella);
  return a && XdgOpen(*a);
}

// Runs from the name to the mode bits to the first bytes, and stops at the first sign of a
// program. A file that stat or open cannot reach counts as a program, so the doubt ends in a
// refusal.
bool VelApri::FileEseguibile(const std::string& file) {
  std::string est = testo::Minuscolo(fs::path(file).extension().string());
  static const std::array<std::string_view, 6> lanciatori = {".desktop", ".sh", ".run", ".appimage", ".jar", ".exe"};
  if (std::find(lanciatori.begin(), lanciatori.end(), est) != lanciatori.end()) return true;
  struct stat st {};
  // stat follows symbolic links, so a link is judged by the mode of its target.
  if (::stat(file.c_str(), &st) != 0) return true;
  if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return true;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char testa[4] = {};
  ssize_t n = ::read(fd, testa, sizeof testa);
  ::close(fd);
  // The length is checked first because a file may be shorter than the four bytes asked for.
  if (n >= 4 && testa[0] == 0x7F && testa[1] == 'E' && testa[2] == 'L' && testa[3] == 'F') return true;
  if (n >= 2 && testa[0] == '#' && testa[1] == '!') return true;
  return false;
}

namespace {

// The absolute path of a file that may be handed over; none for a missing file or a program.
std::optional<std::string> FileDaAprire(const std::string& file) {
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(file, ec)) return std::nullopt;
  if (VelApri::FileEseguibile(file)) {
    // Only the file name goes to the log, not the folders that lead to it.
    OLog::Log("apertura rifiutata: il file è un programma (" + fs::path(file).filename().string() + ")");
    return std::nullopt;
  }
  return Assoluto(file);
}

}  // namespace

bool VelApri::File(const std::string& file) {
  auto a = FileDaAprire(file);
  return a && XdgOpen(*a);
}

bool VelApri::FileVerificato(const std::string& file, std::chrono::milliseconds attesa) {
  auto a = FileDaAprire(file);
  if (!a) return false;
  // xdg-open ends at once with a non-zero code when no handler takes the file; a handler it runs
  // itself keeps it alive, so one still running past the wait counts as opened.
  if (OProcesso::AvviaEVerifica({"xdg-open", *a}, attesa)) return true;
  OLog::Log("apertura non riuscita: nessun programma ha aperto " + fs::path(*a).filename().string());
  return false;
}

std::optional<std::string> VelBrowser::Eseguibile(std::string_view exec) {
  auto parti = OAvvioAccesso::DividiRiga(exec);
  if (!parti || parti->empty() || parti->front().empty()) return std::nullopt;
  // The rest of the line, its switches and field codes such as %u, is dropped; ApriAnonimo
  // supplies its own arguments.
  return parti->front();
}

std::optional<std::string> VelBrowser::Opzione(std::string_view eseguibile) {
  // Only the file name is searched, so "/home/x/firefox-dir/sh" matches nothing.
  std::string nome = testo::Minuscolo(fs::path(std::string(eseguibile)).filename().string());
  auto ha = [&](std::string_view s) { return nome.find(s) != std::string::npos; };
  // Must come before the chrome test: "edge-chrome" contains both words and needs --inprivate.
  if (ha("edge")) return "--inprivate";
  if (ha("firefox") || ha("librewolf") || ha("waterfox")) return "--private-window";
  if (ha("opera")) return "--private";
  if (ha("chrome") || ha("chromium") || ha("brave") || ha("vivaldi")) return "--incognito";
  return std::nullopt;
}

std::optional<std::string> VelBrowser::TrovaDesktop(std::string_view id) {
  // A desktop id is a plain file name: no folders, nothing hidden.
  if (id.empty() || id.find('/') != std::string_view::npos || id.front() == '.' || !id.ends_with(".desktop"))
    return std::nullopt;
  // The order is the precedence: the user's own folder comes first, so an entry there hides one
  // with the same id in the system folders.
  std::vector<fs::path> basi;
  if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d) basi.emplace_back(d);
  else if (const char* h = std::getenv("HOME"); h && *h) basi.push_back(fs::path(h) / ".local" / "share");
  std::string_view dirs = "/usr/local/share:/usr/share";
  if (const char* d = std::getenv("XDG_DATA_DIRS"); d && *d) dirs = d;
  while (!dirs.empty()) {
    size_t c = dirs.find(':');
    // Empty pieces are skipped: "/a::/b" gives "/a" and "/b". At the last piece c is npos, and
    // substr then takes all that is left.
    if (c != 0) basi.emplace_back(std::string(dirs.substr(0, c)));
    dirs = c == std::string_view::npos ? std::string_view{} : dirs.substr(c + 1);
  }
  for (const auto& b : basi) {
    std::error_code ec;
    fs::path p = b / "applications" / std::string(id);
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return std::nullopt;
}

std::optional<std::string> VelBrowser::DesktopPredefinito() {
  using namespace std::chrono_literals;
  auto out = OProcesso::Esegui({"xdg-settings", "get", "default-web-browser"}, 2000ms);
  if (!out) return std::nullopt;
  // The command's output ends with a newline, and TrovaDesktop would refuse an id that does not
  // end exactly in ".desktop".
  std::string id(testo::Trim(*out));
  return TrovaDesktop(id);
}

bool VelBrowser::ApriAnonimo(const std::string& indirizzo) {
  if (!testo::IniziaIgnoraCase(indirizzo, "https://") || !VelApri::UrlAccettabile(indirizzo)) return false;
  if (auto desktop = DesktopPredefinito()) {
    if (auto exec = OAvvioAccesso::ExecDi(*desktop)) {
      if (auto exe = Eseguibile(*exec)) {
        auto percorso = OProcesso::Trova(*exe);
        auto opzione = Opzione(*exe);
        // Both are needed: without a known switch the address would open in an ordinary window.
        // Once this launch is tried its result is final, and the reserve browser is not attempted
        // after it.
        if (percorso && opzione) return OProcesso::AvviaStaccato({*percorso, *opzione, indirizzo});
        OLog::Log("finestra anonima del browser: " + std::filesystem::path(*exe).filename().string() +
                  " non ha una finestra anonima nota");
      }
    }
  }
  if (OProcesso::Trova(std::string(kRiserva)))
    return OProcesso::AvviaStaccato({std::string(kRiserva), "--inprivate", indirizzo});
  OLog::Log("finestra anonima del browser non aperta: nessun browser predefinito riconosciuto");
  return false;
}

}  // namespace vel
