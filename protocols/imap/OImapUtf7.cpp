/*
 * Converts folder names between UTF-8 and the encoded form in which "&" opens a run of Base64 and
 * "-" closes it. Both directions copy the other characters through and treat "&-" as a plain "&".
 */
#include "protocols/imap/OImapUtf7.h"

#include "core/OBase64.h"
#include "core/OUtf8.h"

namespace vel {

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
    // Without a closing "-" the rest of the name is copied as it stands and the loop ends.
    if (meno == std::string_view::npos) {
      out.append(nome.substr(i));
      break;
    }
    if (meno == i + 1) {
      out += '&';
      i = meno + 1;
      continue;
    }
    // For "&AOk-" the run is "AOk", padded to "AOk=", which decodes to the bytes 00 E9, the letter
    // é.
    std::string b64(nome.substr(i + 1, meno - i - 1));
    for (char& c : b64)
      if (c == ',') c = '/';
    while (b64.size() % 4) b64 += '=';
    if (auto byte = base64::Decodifica(b64)) {
      // A lone surrogate or an odd last byte becomes U+FFFD.
      out += utf8::DaUtf16Be(*byte);
    } else {
      out.append(nome.substr(i, meno - i + 1));
    }
    i = meno + 1;
  }
  return out;
}

std::string OImapUtf7::Codifica(std::string_view testo) {
  auto stampabile = [](char d) {
    return static_cast<unsigned char>(d) >= 0x20 && static_cast<unsigned char>(d) <= 0x7E;
  };
  std::string out;
  size_t i = 0;
  while (i < testo.size()) {
    unsigned char c = testo[i];
    if (c == '&') {
      out += "&-";
      ++i;
      continue;
    }
    if (stampabile(char(c))) {
      out += char(c);
      ++i;
      continue;
    }
    // A run of characters outside printable ASCII: UTF-16 big-endian in Base64 with "," for "/"
    // and no padding.
    size_t inizio = i;
    while (i < testo.size() && !stampabile(testo[i])) utf8::Decodifica(testo, i);
    // A "&" is printable, so it ends the run and gets its own "&-" on the next turn of the loop.
    out += '&';
    for (char e : base64::Codifica(utf8::AUtf16Be(testo.substr(inizio, i - inizio)))) {
      if (e != '=') out += e == '/' ? ',' : e;
    }
    out += '-';
  }
  return out;
}

}  // namespace vel
