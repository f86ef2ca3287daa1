/*
 * Builds version texts from the two build stamps by one fallback order: informational text, then
 * numeric text, then a word the caller supplies.
 */
#include "core/VelInfo.h"

#include "VelVersioneBuild.h"

namespace vel {

namespace detail {
std::string VersioneDa(std::string_view informativa, std::string_view numerica, std::string_view ripiego) {
  // Without a "+", find gives npos and substr keeps the whole text; "1.2.0+abc" gives "1.2.0".
  if (!informativa.empty()) return std::string(informativa.substr(0, informativa.find('+')));
  if (!numerica.empty()) {
    // First three numbers of "a.b.c.d".
    size_t dots = 0, i = 0;
    for (; i < numerica.size(); ++i) {
      if (numerica[i] == '.' && ++dots == 3) break;
    }
    return std::string(numerica.substr(0, i));
  }
  return std::string(ripiego);
}
}  // namespace detail

std::string VelInfo::Versione() {
  return detail::VersioneDa(VELMARIS_VERSIONE_INFORMATIVA, VELMARIS_VERSIONE_NUMERICA, "0.0.0");
}

std::string VelInfo::Leggibile(std::string_view v) {
  // Only the first dash splits, so later dashes stay in the rest.
  auto dash = v.find('-');
  if (dash == std::string_view::npos) return std::string(v);
  std::string rest(v.substr(dash + 1));
  for (char& c : rest)
    if (c == '.') c = ' ';
  return std::string(v.substr(0, dash)) + " " + rest;
}

std::string OLibInfo::VersioneDi(std::string_view informativa, std::string_view numerica) {
  return detail::VersioneDa(informativa, numerica, "?");
}

const std::string& OLibInfo::Versione() {
  // The general library is built with the program and carries the same stamp.
  static const std::string v = VersioneDi(VELMARIS_VERSIONE_INFORMATIVA, VELMARIS_VERSIONE_NUMERICA);
  return v;
}

}  // namespace vel
