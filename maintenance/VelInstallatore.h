#pragma once
// The update installer: the new version's executable started from the staging folder with
// "--installa". It waits for the old program to end, swaps the program folder for the new one,
// starts the new version and, when that does not come up, puts the previous one back. It runs
// before and outside the application: its only record is a log of its own.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vel {

struct VelInstallatore {
  // A started process: its id, or none.
  using Processo = std::optional<pid_t>;
  using Avviatore = std::function<Processo(const std::string&, const std::vector<std::string>&)>;
  using Localizzatore = std::function<std::string(const std::string&)>;

  // The installer mode on its arguments ("--installa", the old pid, the program folder, the new
  // folder): 0 the new version started, 1 bad arguments or the install failed (the previous
  // version kept and started), 2 the new version did not start (the previous one put back).
  static int Esegui(const std::vector<std::string>& argomenti, const Avviatore& avvia = nullptr,
                    const Localizzatore& eseguibileIn = nullptr);
  // Waits (at most `AttesaChiusura`) for the process to end, but only while it is the program of
  // that folder: an id reused by another program is not waited for.
  static void AspettaChiusura(pid_t pid, const std::string& cartellaProgramma);
  // Whether the new version counts as started: the confirmation file appeared, or the process
  // still runs after `AttesaConferma`.
  static bool AspettaConferma(Processo processo, const std::string& fileConferma);
  // The executable directly (no shell), in its own folder, in a session of its own, with the
  // standard streams on /dev/null; none when it could not start.
  static Processo Avvia(const std::string& eseguibile, const std::vector<std::string>& argomenti);
  // One line in "log/aggiornamento.log" of the default data folder; a line that cannot be written is dropped.
  static void Racconta(const std::string& testo);
  // The new version's first start: writes "ok" into the file after "--dopo-aggiornamento", which
  // must be a new confirmation file in the confirmation folder (created, never replaced).
  static bool ConfermaAvvio(const std::vector<std::string>& argomenti);
  // A new confirmation file's name: "velmaris-conferma-" + 32 hex in the user's private folder.
  static std::string NuovoFileConferma();

  static inline std::chrono::milliseconds AttesaChiusura{60000};
  static inline std::chrono::milliseconds AttesaConferma{90000};
};

}  // namespace vel
