#pragma once
// Whether a host name or address is this machine (nothing typed there crosses a network).
#include <string>
#include <string_view>

#include "core/OTesto.h"

namespace vel::ui {

inline bool HostLocale(std::string_view host) {
  const std::string h = testo::Minuscolo(testo::Trim(host));
  return h == "localhost" || h.ends_with(".localhost") || h.starts_with("127.") || h == "::1" || h == "[::1]";
}

}  // namespace vel::ui
