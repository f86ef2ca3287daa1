#pragma once
// Starting other programs without a shell: each argument is one argv entry, nothing is
// interpreted. Children started detached are reaped by one background thread, never by the caller.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vel {

struct OProcesso {
  // Finds a program on PATH (or checks an absolute path); none when it is not an executable file.
  static std::optional<std::string> Trova(const std::string& programma);
  // Starts argv[0] (looked up on PATH) with stdin/stdout/stderr on /dev/null and returns at once;
  // false when it could not be started.
  static bool AvviaStaccato(const std::vector<std::string>& argv);
  // As AvviaStaccato, then waits up to `attesa` for the child: false when it could not start or
  // ended in that time with a non-zero code or by a signal; true when it ended with 0 or still runs
  // (it is then reaped in the background).
  static bool AvviaEVerifica(const std::vector<std::string>& argv, std::chrono::milliseconds attesa);
  // Runs the program and returns what it wrote on stdout (at most 64 KiB), or none when it could not
  // start, ended with a non-zero code, or ran past `limite` (it is then killed).
  static std::optional<std::string> Esegui(const std::vector<std::string>& argv, std::chrono::milliseconds limite);
};

}  // namespace vel
