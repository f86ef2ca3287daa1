#pragma once
// The word printed beside a benchmark's figure: whether it meets its goal.

namespace vel::bench {

// "met" or "MISSED" (lower is better unless `almeno`).
inline const char* Esito(double valore, double obiettivo, bool almeno = false) {
  return (almeno ? valore >= obiettivo : valore <= obiettivo) ? "met" : "MISSED";
}

}  // namespace vel::bench
