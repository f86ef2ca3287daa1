#pragma once
// The wait of a connection loop before it tries again: 5 s after a failure, doubling up to
// 120 s, back to 5 s after a good connection. The clock is the owner's, so tests need not sleep.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

namespace vel {

// Waits `durata` unless `token` stops first; false when it was stopped.
using VelOrologioChat = std::function<bool(std::chrono::seconds durata, std::stop_token token)>;

inline bool AttendiDavvero(std::chrono::milliseconds durata, std::stop_token token) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lk(m);
  return !cv.wait_for(lk, token, durata, [] { return false; }) && !token.stop_requested();
}

class VelAttesa {
 public:
  static constexpr std::chrono::seconds kIniziale{5};
  static constexpr std::chrono::seconds kMassima{120};

  std::chrono::seconds Attuale() const { return attuale_; }
  void Riuscita() { attuale_ = kIniziale; }
  // Waits the current time on `orologio`, then doubles it; false when the wait was stopped.
  bool Attendi(const VelOrologioChat& orologio, std::stop_token token) {
    bool ok = orologio(attuale_, token);
    attuale_ = std::min(attuale_ * 2, kMassima);
    return ok && !token.stop_requested();
  }

 private:
  std::chrono::seconds attuale_ = kIniziale;
};

}  // namespace vel
