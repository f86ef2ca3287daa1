#pragma once
// Waiting in the peer tests for what a server and the engine's threads do in their own time.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace vel::prova {

// Polls until `cond` holds, at most 30 s; its last answer.
inline bool Finche(const std::function<bool()>& cond) {
  for (int i = 0; i < 3000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return cond();
}

// How many times `pezzo` occurs in `testo`.
inline size_t Conta(const std::string& testo, const std::string& pezzo) {
  size_t n = 0;
  for (size_t i = testo.find(pezzo); i != std::string::npos; i = testo.find(pezzo, i + 1)) ++n;
  return n;
}

}  // namespace vel::prova
