#pragma once
// What one new-mail notification says, and the folder it opens.
#include <ostream>
#include <string>

namespace vel {

struct VelNotificaPosta {
  std::string Titolo;
  std::string Testo;
  std::string Cartella;
  friend bool operator==(const VelNotificaPosta&, const VelNotificaPosta&) = default;
  friend std::ostream& operator<<(std::ostream& o, const VelNotificaPosta& n) {
    return o << "VelNotificaPosta{" << n.Titolo << ", " << n.Testo << ", " << n.Cartella << "}";
  }
};

}  // namespace vel
