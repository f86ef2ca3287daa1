#include "protocols/imap/OImapUtf7.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "core/OUtf8.h"

namespace vel {

namespace {

const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Valore64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict standard Base64 (length a multiple of 4, at most two "=" at the end).
std::optional<std::vector<uint8_t>> DaBase64(const std::string& s) {
  if (s.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  while (pad < s.size() && s[s.size() - 1 - pad] == '=') ++pad;
  if (pad > 2) return std::nullopt;
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bit = 0;
  for (size_t i = 0; i < s.size() - pad; ++i) {
    int v = Valore64(s[i]);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | uint32_t(v);
    bit += 6;
    if (bit >= 8) {
      bit -= 8;
      out.push_back(uint8_t(acc >> bit));
    }
  }
  return out;
}

}  // namespace

std::string OImapUtf7::Decodifica(std::string_view nome) {
  if (nome.find('&') == std::string_view::npos) return std::string(nome);
  std::string out;
  size_t i = 0;
  while (i < nome.size()) {
    if (nome[i] != '&') {
      out += nome[i++];
      continue;
    }
    size_t meno = nome.find('-', i + 1);
    if (meno == std::string_view::npos) {
      out.append(nome.substr(i));
      break;
    }
    if (meno == i + 1) {
      out += '&';
      i = meno + 1;
      continue;
    }
    std::string b64(nome.substr(i + 1, meno - i - 1));
    for (char& c : b64)
      if (c == ',') c = '/';
    while (b64.size() % 4) b64 += '=';
    auto byte = DaBase64(b64);
    if (!byte) {
      out.append(nome.substr(i, meno - i + 1));
    } else {
      // UTF-16 big-endian; a lone surrogate or an odd last byte becomes U+FFFD.
      const auto& b = *byte;
      size_t k = 0;
      while (k + 1 < b.size()) {
        uint32_t u = uint32_t(b[k]) << 8 | b[k + 1];
        k += 2;
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < b.size()) {
          uint32_t v = uint32_t(b[k]) << 8 | b[k + 1];
          if (v >= 0xDC00 && v <= 0xDFFF) {
            k += 2;
            utf8::Codifica(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00), out);
            continue;
          }
        }
        utf8::Codifica((u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u, out);
      }
      if (k < b.size()) utf8::Codifica(0xFFFD, out);
    }
    i = meno + 1;
  }
  return out;
}

std::string OImapUtf7::Codifica(std::string_view testo) {
  std::string out;
  size_t i = 0;
  while (i < testo.size()) {
    unsigned char c = testo[i];
    if (c == '&') {
      out += "&-";
      ++i;
      continue;
    }
    if (c >= 0x20 && c <= 0x7E) {
      out += char(c);
      ++i;
      continue;
    }
    std::vector<uint8_t> u16;
    while (i < testo.size()) {
      unsigned char d = testo[i];
      if (d >= 0x20 && d <= 0x7E) break;
      uint32_t cp = utf8::Decodifica(testo, i);
      if (cp >= 0x10000) {
        uint32_t v = cp - 0x10000;
        uint32_t alto = 0xD800 + (v >> 10), basso = 0xDC00 + (v & 0x3FF);
        u16.insert(u16.end(), {uint8_t(alto >> 8), uint8_t(alto), uint8_t(basso >> 8), uint8_t(basso)});
      } else {
        u16.insert(u16.end(), {uint8_t(cp >> 8), uint8_t(cp)});
      }
    }
    out += '&';
    uint32_t acc = 0;
    int bit = 0;
    for (uint8_t b : u16) {
      acc = (acc << 8) | b;
      bit += 8;
      while (bit >= 6) {
        bit -= 6;
        char e = kB64[(acc >> bit) & 63];
        out += e == '/' ? ',' : e;
      }
    }
    if (bit > 0) {
      char e = kB64[(acc << (6 - bit)) & 63];
      out += e == '/' ? ',' : e;
    }
    out += '-';
  }
  return out;
}

}  // namespace vel
