#pragma once
// A snoozed message that came back, as the main window announces it.
#include <cstdint>
#include <string>

namespace vel {

struct VelRisveglio {
  int32_t Id = 0;
  std::string Oggetto;
  std::string Da;  // display name, else address, else the raw sender text
  std::string Cartella;
  bool operator==(const VelRisveglio&) const = default;
  std::string ToString() const { return std::to_string(Id) + " " + Oggetto + " (" + Da + ", " + Cartella + ")"; }
};

}  // namespace vel
