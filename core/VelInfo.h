#pragma once
// Version texts of the program and of its general library, as the build stamped them.
#include <string>
#include <string_view>

namespace vel {

struct VelInfo {
  // The informational version cut before "+", else the numeric version's first three numbers, else "0.0.0".
  static std::string Versione();
  // "1.0.0-beta.27" -> "1.0.0 beta 27"; a text without "-" is returned as it is.
  static std::string Leggibile(std::string_view versione);
};

struct OLibInfo {
  // The same rule for one component's stamped versions; "?" when neither is there.
  static std::string VersioneDi(std::string_view informativa, std::string_view numerica);
  static const std::string& Versione();
};

namespace detail {
std::string VersioneDa(std::string_view informativa, std::string_view numerica, std::string_view ripiego);
}

}  // namespace vel
