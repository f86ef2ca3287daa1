#pragma once
// Number reading of the client: the lenient form (blanks and a sign allowed) and the strict one.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vel::imap {

// Blanks around and a leading sign allowed; false when out of [min, max] or not a number.
bool LeggiIntero(std::string_view s, int64_t min, int64_t max, int64_t& out);
// Digits only.
bool LeggiCifre(std::string_view s, uint64_t max, uint64_t& out);

uint32_t Uint32OErrore(std::string_view s);  // lenient; std::invalid_argument when unreadable
int64_t Int64OErrore(std::string_view s);

}  // namespace vel::imap
