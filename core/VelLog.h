#pragma once
// The application's wrapper of the log: its start line, information and error lines, and the
// one-line description of an exception with at most three inner exceptions (std::nested_exception).
#include <exception>
#include <string>
#include <string_view>

namespace vel {

struct VelLog {
  // Creates the folder, configures and starts the log, queues the start line.
  static void Avvia(const std::string& percorso);
  static void Info(std::string_view testo) noexcept;
  static void Errore(std::string_view testo) noexcept;
  static void Errore(std::string_view testo, const std::exception& e) noexcept;
  static void Errore(std::string_view testo, std::exception_ptr e) noexcept;
  static std::string Descrivi(const std::exception& e);
  static std::string Descrivi(std::exception_ptr e);
  static std::string RigaAvvio();
};

}  // namespace vel
