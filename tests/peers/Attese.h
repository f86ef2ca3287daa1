#pragma once
// Waiting in the tests for what a server, a child process or the engine's threads do in their own time.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace vel::prova {

// Polls until `cond` holds or `limite` passes; its last answer. Window tests wait on the event loop
// instead (ui/windows/tests/ProveFinestre.h).
inline bool Finche(const std::function<bool()>& cond, std::chrono::milliseconds limite = std::chrono::seconds(30)) {
  for (auto fine = std::chrono::steady_clock::now() + limite; !cond();) {
    if (std::chrono::steady_clock::now() >= fine) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// How many times `pezzo` occurs in `testo`.
inline size_t Conta(const std::string& testo, const std::string& pezzo) {
  size_t n = 0;
  for (size_t i = testo.find(pezzo); i != std::string::npos; i = testo.find(pezzo, i + 1)) ++n;
  return n;
}

}  // namespace vel::prova
