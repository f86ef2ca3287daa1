#include "core/OTesto.h"

#include <algorithm>

namespace vel::testo {

std::string_view TrimInizio(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSpazio(s[i])) ++i;
  return s.substr(i);
}

std::string_view TrimFine(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsSpazio(s[n - 1])) --n;
  return s.substr(0, n);
}

std::string_view Trim(std::string_view s) { return TrimFine(TrimInizio(s)); }

void TrimSulPosto(std::string& s) {
  const std::string_view t = Trim(s);
  const size_t davanti = size_t(t.data() - s.data()), lunghezza = t.size();
  s.resize(davanti + lunghezza);
  s.erase(0, davanti);
}

std::string Minuscolo(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = MinuscoloAscii(c);
  return r;
}

std::string Maiuscolo(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = MaiuscoloAscii(c);
  return r;
}

bool UgualeIgnoraCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (MinuscoloAscii(a[i]) != MinuscoloAscii(b[i])) return false;
  return true;
}

bool MinoreIgnoraCase::operator()(std::string_view a, std::string_view b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(MinuscoloAscii(a[i])),
               y = static_cast<unsigned char>(MinuscoloAscii(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

bool IniziaIgnoraCase(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && UgualeIgnoraCase(s.substr(0, p.size()), p);
}

bool FinisceIgnoraCase(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && UgualeIgnoraCase(s.substr(s.size() - p.size()), p);
}

size_t TrovaIgnoraCase(std::string_view s, std::string_view ago, size_t da) {
  if (ago.empty()) return da <= s.size() ? da : std::string_view::npos;
  for (size_t i = da; i + ago.size() <= s.size(); ++i)
    if (UgualeIgnoraCase(s.substr(i, ago.size()), ago)) return i;
  return std::string_view::npos;
}

std::vector<std::string_view> Dividi(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string Unisci(const std::vector<std::string>& parti, std::string_view sep) {
  std::string r;
  for (size_t i = 0; i < parti.size(); ++i) {
    if (i) r += sep;
    r += parti[i];
  }
  return r;
}

std::string Sostituisci(std::string_view s, std::string_view da, std::string_view a) {
  if (da.empty()) return std::string(s);
  std::string r;
  size_t pos = 0;
  for (;;) {
    size_t f = s.find(da, pos);
    if (f == std::string_view::npos) break;
    r.append(s.substr(pos, f - pos));
    r.append(a);
    pos = f + da.size();
  }
  r.append(s.substr(pos));
  return r;
}

}  // namespace vel::testo
