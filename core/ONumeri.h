#pragma once
// Locale-free number text: persisted numbers never depend on the process's locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vel::numeri {

std::string Testo(int64_t v);
std::string Testo(uint64_t v);
inline std::string Testo(int v) { return Testo(int64_t(v)); }
// Shortest text that reads back to the same double ("0.1", "1e+20"); NaN and infinities as "NaN",
// "Infinity", "-Infinity".
std::string Testo(double v);

// Whole text only (no blanks, no trailing characters); none on overflow.
std::optional<int64_t> LeggiInt64(std::string_view s);
std::optional<uint64_t> LeggiUInt64(std::string_view s);
std::optional<int32_t> LeggiInt32(std::string_view s);
std::optional<double> LeggiDouble(std::string_view s);

}  // namespace vel::numeri
