#include "core/OUtf8.h"

#include <unicode/uchar.h>

namespace vel::utf8 {

char32_t Decodifica(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t cp, min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return kSostituto;
  }
  if (i + len > s.size()) {
    ++i;
    return kSostituto;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kSostituto;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kSostituto;
  }
  i += len;
  return cp;
}

void Codifica(char32_t cp, std::string& out) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kSostituto;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::string Codifica(char32_t cp) {
  std::string s;
  Codifica(cp, s);
  return s;
}

bool Valido(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t prima = i;
    if (Decodifica(s, i) == kSostituto) {
      // A real U+FFFD in the text is valid: it takes three bytes.
      if (i - prima != 3) return false;
    }
  }
  return true;
}

size_t CodaIncompleta(std::string_view s) {
  for (size_t k = 1; k <= 3 && k <= s.size(); ++k) {
    const auto c = static_cast<unsigned char>(s[s.size() - k]);
    if ((c & 0xC0) == 0x80) continue;
    const size_t serve = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (serve <= k) return 0;
    if (k >= 2) {
      // The second byte's range narrows after E0, ED, F0 and F4 (no overlong forms, surrogates
      // or values past U+10FFFF).
      const auto t = static_cast<unsigned char>(s[s.size() - k + 1]);
      const unsigned char basso = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
      const unsigned char alto = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
      if (t < basso || t > alto) return 0;
    }
    return k;
  }
  return 0;
}

std::string Ripara(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t prima = i;
    char32_t cp = Decodifica(s, i);
    if (cp == kSostituto && i - prima != 3) Codifica(cp, out);
    else out.append(s.substr(prima, i - prima));
  }
  return out;
}

size_t LunghezzaUtf16(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) n += Decodifica(s, i) >= 0x10000 ? 2 : 1;
  return n;
}

std::string_view TagliaUtf16(std::string_view s, size_t unita) {
  size_t n = 0, i = 0;
  while (i < s.size()) {
    size_t prima = i;
    size_t w = Decodifica(s, i) >= 0x10000 ? 2 : 1;
    if (n + w > unita) return s.substr(0, prima);
    n += w;
  }
  return s;
}

size_t LunghezzaCodePoint(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) Decodifica(s, i);
  return n;
}

std::u16string AUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = Decodifica(s, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

std::string DaUtf16(std::u16string_view s) {
  // Sized first, then written in place: code pages of East Asian mail come through here.
  auto coppia = [&](size_t i) {
    return s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
  };
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (coppia(i)) {
      n += 4;
      ++i;
    } else n += 3;  // a lone surrogate's U+FFFD too
  }
  std::string out(n, '\0');
  char* o = out.data();
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c < 0x80) {
      *o++ = char(c);
    } else if (c < 0x800) {
      *o++ = char(0xC0 | (c >> 6));
      *o++ = char(0x80 | (c & 0x3F));
    } else if (coppia(i)) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
      *o++ = char(0xF0 | (c >> 18));
      *o++ = char(0x80 | ((c >> 12) & 0x3F));
      *o++ = char(0x80 | ((c >> 6) & 0x3F));
      *o++ = char(0x80 | (c & 0x3F));
    } else {
      if (c >= 0xD800 && c <= 0xDFFF) c = kSostituto;
      *o++ = char(0xE0 | (c >> 12));
      *o++ = char(0x80 | ((c >> 6) & 0x3F));
      *o++ = char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string AUtf16Be(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char16_t u : AUtf16(s)) {
    out += char(u >> 8);
    out += char(u & 0xFF);
  }
  return out;
}

std::string DaUtf16Be(std::string_view b) {
  std::u16string u(b.size() / 2, u'\0');
  for (size_t i = 0; i < u.size(); ++i)
    u[i] = char16_t(static_cast<unsigned char>(b[2 * i]) << 8 | static_cast<unsigned char>(b[2 * i + 1]));
  std::string out = DaUtf16(u);
  if (b.size() % 2) Codifica(kSostituto, out);
  return out;
}

std::u32string ACodePoint(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out += Decodifica(s, i);
  return out;
}

std::string DaCodePoint(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) Codifica(c, out);
  return out;
}

std::string MinuscoloInvariante(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c);
      ++i;
      continue;
    }
    Codifica(char32_t(u_tolower(UChar32(Decodifica(s, i)))), out);
  }
  return out;
}

}  // namespace vel::utf8
