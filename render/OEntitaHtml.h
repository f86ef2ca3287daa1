#pragma once
// Named character references of HTML 4.01 (case-sensitive names).
#include <cstddef>
#include <optional>
#include <string_view>

namespace vel::entita {
std::optional<char32_t> Nome(std::string_view nome);
size_t Numero();
}  // namespace vel::entita
