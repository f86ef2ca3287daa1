/*
 * Sets up the log and writes its lines, turning exceptions into one line of text. Avvia configures
 * the log before starting it, then logs the start line. The error overloads that take an exception
 * go through Descrivi, whose pointer form rethrows to reach the object and then uses the reference
 * form.
 */
#include "core/VelLog.h"

#include <sys/utsname.h>

#include <filesystem>

#include "core/OCartelle.h"
#include "core/OLog.h"
#include "core/VelInfo.h"

namespace vel {

void VelLog::Avvia(const std::string& percorso) {
  std::filesystem::path p(percorso);
  std::error_code ec;
  // A bare file name has no parent to create; ec is not checked, so a folder failure does not stop
  // the start here.
  if (p.has_parent_path()) OCartelle::CreaPrivate(p.parent_path(), ec);
  // Starting from the current configuration keeps the fields not set below.
  OLog::Configurazione c = OLog::Config();
  c.LogEnabled = true;
  c.LogToFile = true;
  c.LogFileName = percorso;
  c.RotateEnabled = true;
  c.RotateMaxFiles = 5;
  c.RotateMaxMb = 10;
  c.AppName = "Velmaris";
  OLog::Configura(c);
  OLog::Start();
  OLog::Log(RigaAvvio());
}

std::string VelLog::RigaAvvio() {
  std::string os = "Linux";
  struct utsname u {};
  // If uname fails, the plain "Linux" stays.
  if (::uname(&u) == 0) os = std::string(u.sysname) + " " + u.release + " " + u.version;
  // Dividing by 100 drops the month: 202002 becomes 2020.
  std::string runtime = "C++ " + std::to_string(__cplusplus / 100) + " GCC " + __VERSION__;
  return "Velmaris " + VelInfo::Versione() + " avviato · ONLIB " + OLibInfo::Versione() + " · " + os + " · " + runtime;
}

void VelLog::Info(std::string_view testo) noexcept { OLog::Log(testo); }

void VelLog::Errore(std::string_view testo) noexcept {
  // Building the text may throw, and an exception leaving a noexcept function would end the
  // program; the line is dropped instead.
  try {
    OLog::Log("ERRORE: " + std::string(testo), 255, 80, 80);
  } catch (...) {
  }
}

void VelLog::Errore(std::string_view testo, const std::exception& e) noexcept {
  try {
    OLog::Log("ERRORE: " + std::string(testo) + " · " + Descrivi(e), 255, 80, 80);
  } catch (...) {
  }
}

void VelLog::Errore(std::string_view testo, std::exception_ptr e) noexcept {
  try {
    if (!e) return Errore(testo);
    OLog::Log("ERRORE: " + std::string(testo) + " · " + Descrivi(e), 255, 80, 80);
  } catch (...) {
  }
}

std::string VelLog::Descrivi(const std::exception& e) {
  std::string out = NomeTipo(e) + ": " + e.what();
  const std::exception* cur = &e;
  std::exception_ptr keep;
  for (int n = 0; n < 3; ++n) {
    // The cast succeeds only for objects that also derive from std::nested_exception, as
    // std::throw_with_nested makes them; otherwise the chain ends here.
    auto* nested = dynamic_cast<const std::nested_exception*>(cur);
    if (!nested || !nested->nested_ptr()) break;
    keep = nested->nested_ptr();
    try {
      std::rethrow_exception(keep);
    } catch (const std::exception& inner) {
      out += " ← " + NomeTipo(inner) + ": " + inner.what();
      // The chain continues from the inner object itself, which lives in `keep`.
      try {
        std::rethrow_exception(keep);
      } catch (const std::exception& again) {
        cur = &again;
        // `again` refers to the same exception object held alive by `keep`.
      }
    } catch (...) {
      out += " ← eccezione sconosciuta";
      // An object outside std::exception has no what() and cannot become cur, so the walk stops.
      break;
    }
  }
  return out;
}

std::string VelLog::Descrivi(std::exception_ptr e) {
  try {
    // A null pointer skips the rethrow and gets the same final text as an unknown type.
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return Descrivi(x);
  } catch (...) {
  }
  return "eccezione sconosciuta";
}

}  // namespace vel
