#pragma once
// The process's one log: callers queue texts and never block or fail; a single background thread
// writes them to the file, one prefixed line per text line, and rotates the file by size.
// Its own problems go to standard output, never into the log.
#include <exception>
#include <string>
#include <string_view>

namespace vel {

class OLog {
 public:
  struct Configurazione {
    bool LogEnabled = false;
    bool LogToFile = false;
    std::string LogFileName = "log.txt";
    bool RotateEnabled = false;
    int RotateMaxFiles = 5;
    int RotateMaxMb = 10;
    std::string AppName;
    size_t CapacitaCoda = 100'000;
  };

  // Takes effect for the texts queued afterwards; the capacity at the next Start.
  static void Configura(const Configurazione& c);
  static Configurazione Config();

  static void Start();
  // Stops queueing, lets the writer drain for at most 3 s, closes the file.
  static void Quit();

  static void Log(std::string_view testo) noexcept;
  static void Log(std::string_view testo, const std::exception& e) noexcept;
  static void Log(std::string_view testo, int rosso, int verde, int blu) noexcept;
  static void FineLog(std::string_view testo) noexcept;

  // The exception block that Log(text, exception) queues (exposed for its tests).
  static std::string BloccoEccezione(std::string_view testo, const std::exception& e);
  // "yy-MM-dd HH:mm:ss.ffff" of the local time now.
  static std::string Ora();
};

// Type name of an exception without namespace ("OImapException").
std::string NomeTipo(const std::exception& e);

}  // namespace vel
