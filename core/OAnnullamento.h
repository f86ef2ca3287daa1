#pragma once
// Cancellation, the one way for the whole program: every blocking operation (names ending in
// Async) takes a std::stop_token and, when it fires, throws OperazioneAnnullata. The job queue turns
// that exception, with the job's token requested, into a cancelled task.
// It is no std::runtime_error, so that no handler of failures swallows a cancellation by mistake.
#include <exception>
#include <stdexcept>
#include <stop_token>

namespace vel {

class OperazioneAnnullata : public std::exception {
 public:
  OperazioneAnnullata() : messaggio_("operazione annullata") {}
  explicit OperazioneAnnullata(const char* msg) : messaggio_(msg) {}
  const char* what() const noexcept override { return messaggio_.what(); }

 private:
  std::runtime_error messaggio_;  // holds the text, copied without throwing
};

inline void LanciaSeAnnullato(const std::stop_token& token) {
  if (token.stop_requested()) throw OperazioneAnnullata();
}

}  // namespace vel
