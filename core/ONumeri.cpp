#include "core/ONumeri.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vel::numeri {

std::string Testo(int64_t v) { return std::to_string(v); }
std::string Testo(uint64_t v) { return std::to_string(v); }

std::string Testo(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

template <typename T>
static std::optional<T> Leggi(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (s[0] == '+') s.remove_prefix(1);
  T v{};
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<int64_t> LeggiInt64(std::string_view s) { return Leggi<int64_t>(s); }
std::optional<uint64_t> LeggiUInt64(std::string_view s) {
  if (!s.empty() && s[0] == '-') return std::nullopt;
  return Leggi<uint64_t>(s);
}
std::optional<int32_t> LeggiInt32(std::string_view s) { return Leggi<int32_t>(s); }
std::optional<double> LeggiDouble(std::string_view s) {
  if (!s.empty() && s[0] == '+' && s.size() > 1 && s[1] == '-') return std::nullopt;
  auto v = Leggi<double>(s);
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

}  // namespace vel::numeri
