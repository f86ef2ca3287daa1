/*
 * Turns numbers, names and byte strings into the text tokens the PDF objects emit. Numbers take
 * one of two paths: small whole values print as integers, and the rest go through decimal rounding
 * done on digit characters. Text also splits in two, with printable ASCII written as an escaped
 * literal and anything else as UTF-16 hexadecimal digits. The functions share no mutable state and
 * can be called in any order.
 */
#include "pdf/writer/OPdfFmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/OUtf8.h"

namespace vel {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The value taken to 15 significant digits, then rounded at the fourth decimal (5 away from
// zero), trailing zeros and point dropped: the decimal digits are handled as text, so no binary
// rounding creeps in after the first step.
std::string QuattroDecimali(double v) {
  char buf[64];
  // d.dddddddddddddde+XX: 15 significant digits.
  auto [fine, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
  if (ec != std::errc()) return "0";
  // The digits are collected without their point and the exponent is read apart: 1.23456 gives
  // 123456000000000 with esp 0.
  std::string_view s(buf, static_cast<size_t>(fine - buf));
  const size_t e = s.find('e');
  std::string cifre;
  for (char c : s.substr(0, e))
    if (c != '.') cifre.push_back(c);
  int esp = 0;
  // from_chars accepts a minus sign but not a plus, so the plus is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), esp);
  // Value = 0.cifre × 10^(esp+1): intera = the digits before the point.
  int puntoDopo = esp + 1;  // number of integer digits (may be <= 0)
  std::string intera, decimali;
  // Places the point by exponent. For 0.00123 esp is -3 and puntoDopo -2, so two zeros go before
  // the digits and the decimals start 00123.
  if (puntoDopo <= 0) {
    intera = "0";
    decimali = std::string(static_cast<size_t>(-puntoDopo), '0') + cifre;
  } else if (static_cast<size_t>(puntoDopo) >= cifre.size()) {
    intera = cifre + std::string(static_cast<size_t>(puntoDopo) - cifre.size(), '0');
  } else {
    intera = cifre.substr(0, static_cast<size_t>(puntoDopo));
    decimali = cifre.substr(static_cast<size_t>(puntoDopo));
  }
  // The fifth decimal decides, and must be looked at before the resize cuts it off.
  const bool suArrotonda = decimali.size() > 4 && decimali[4] >= '5';
  if (decimali.size() > 4) decimali.resize(4);
  // The carry runs over integer and decimal digits joined together. 9.99996 is cut to 99999, the
  // nines turn to 00000 and a leading 1 is inserted; splitting off the four decimals again leaves
  // 10 and 0000, which prints as 10.
  if (suArrotonda) {
    std::string tutto = intera + decimali;
    int i = static_cast<int>(tutto.size()) - 1;
    while (i >= 0 && tutto[static_cast<size_t>(i)] == '9') tutto[static_cast<size_t>(i--)] = '0';
    if (i < 0) tutto.insert(tutto.begin(), '1');
    else tutto[static_cast<size_t>(i)]++;
    intera = tutto.substr(0, tutto.size() - decimali.size());
    decimali = tutto.substr(tutto.size() - decimali.size());
  }
  while (!decimali.empty() && decimali.back() == '0') decimali.pop_back();
  size_t z = 0;
  while (z + 1 < intera.size() && intera[z] == '0') ++z;
  intera.erase(0, z);
  std::string r = intera;
  if (!decimali.empty()) r += "." + decimali;
  // A tiny negative value such as -0.00001 rounds to nothing and must not come out as "-0".
  if (r == "0") return r;
  return v < 0 ? "-" + r : r;
}

}  // namespace

std::string OPdfFmt::Num(double v) {
  if (!std::isfinite(v)) return "0";
  // The 1e9 bound also keeps the cast to int64_t well within range.
  if (v == std::floor(v) && std::fabs(v) < 1e9) {
    const auto n = static_cast<int64_t>(v);
    return std::to_string(n);  // -0 converts to 0
  }
  return QuattroDecimali(v);
}

std::string OPdfFmt::Name(std::string_view testo) {
  std::string r = "/";
  for (char16_t u : utf8::AUtf16(testo)) {
    const bool libero = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '+' || u == '_' || u == '.';
    // Everything outside this set is escaped, including the characters that would end a name: "A
    // B" becomes /A#20B.
    if (libero) {
      r.push_back(static_cast<char>(u));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "#%02X", static_cast<unsigned>(u));
      r += buf;
    }
  }
  return r;
}

std::string OPdfFmt::Hex(std::span<const uint8_t> dati) {
  std::string r;
  r.reserve(dati.size() * 2);
  for (uint8_t b : dati) {
    r.push_back(kHex[b >> 4]);
    r.push_back(kHex[b & 15]);
  }
  return r;
}

std::string OPdfFmt::LiteralString(std::span<const uint8_t> dati) {
  std::string r = "(";
  for (uint8_t b : dati) {
    if (b == '(' || b == ')' || b == '\\') {
      r.push_back('\\');
      r.push_back(static_cast<char>(b));
    } else if (b < 32 || b >= 127) {
      // Three digits are always written, so a digit that follows in the text cannot be read as
      // part of the escape. Byte 233 gives \351.
      r.push_back('\\');
      r.push_back(static_cast<char>('0' + (b >> 6)));
      r.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
      r.push_back(static_cast<char>('0' + (b & 7)));
    } else {
      r.push_back(static_cast<char>(b));
    }
  }
  r.push_back(')');
  return r;
}

// One character outside 32..126 switches the whole text to the hexadecimal form. The leading FEFF
// is the byte order mark that tells readers it is UTF-16BE, so U+00E8 alone gives <FEFF00E8>.
// Empty text stays a literal, "()".
std::string OPdfFmt::TextString(std::string_view testo) {
  bool stampabile = true;
  for (char c : testo) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b > 126) {
      stampabile = false;
      break;
    }
  }
  if (stampabile) return LiteralString(std::span(reinterpret_cast<const uint8_t*>(testo.data()), testo.size()));
  std::string r = "<FEFF";
  for (char16_t u : utf8::AUtf16(testo)) {
    r.push_back(kHex[(u >> 12) & 15]);
    r.push_back(kHex[(u >> 8) & 15]);
    r.push_back(kHex[(u >> 4) & 15]);
    r.push_back(kHex[u & 15]);
  }
  r.push_back('>');
  return r;
}

}  // namespace vel
