#pragma once
// Cancellation, the one way for the whole program: every blocking operation (names ending in
// Async) takes a std::stop_token and, when it fires, throws OperazioneAnnullata. The job queue turns
// that exception, with the job's token requested, into a cancelled task.
#include <stdexcept>
#include <stop_token>

namespace vel {

class OperazioneAnnullata : public std::runtime_error {
 public:
  OperazioneAnnullata() : std::runtime_error("operazione annullata") {}
  explicit OperazioneAnnullata(const char* msg) : std::runtime_error(msg) {}
};

inline void LanciaSeAnnullato(const std::stop_token& token) {
  if (token.stop_requested()) throw OperazioneAnnullata();
}

}  // namespace vel
