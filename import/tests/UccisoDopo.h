#pragma once
// Kills an import running in a child process once its state file holds some lines.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace vel::prova {

inline void UccisoDopo(pid_t figlio, const std::filesystem::path& stato, size_t righe) {
  for (int i = 0; i < 4000; ++i) {
    std::ifstream s(stato);
    size_t n = 0;
    std::string l;
    while (std::getline(s, l)) ++n;
    if (n >= righe) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(figlio, SIGKILL);
  int st = 0;
  ::waitpid(figlio, &st, 0);
}

}  // namespace vel::prova
