/*
 * Turns a logical folder name into a directory name by percent-escaping, and back. NomeDirectory
 * runs ToFs, then escapes a leading full stop, then lets Accorcia shorten the result, with a hash
 * taken from the logical name rather than the escaped one. Because ToFs escapes '%' itself, a "%!"
 * or "%~" in a result can only be a suffix added afterwards, and FromFs relies on this when it
 * strips a clash suffix.
 */
#include "mailstore/archive/OFolderName.h"

#include <unicode/uchar.h>

#include "core/OFile.h"
#include "core/OHex.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "mailstore/archive/OArchivioErrore.h"

namespace vel {

namespace {

const char* kHex = "0123456789ABCDEF";

void Escape(std::string& out, unsigned v) {
  out += '%';
  out += kHex[(v >> 4) & 15];
  out += kHex[v & 15];
}

// Windows device names, in either letter case; `base` is the part before the first full stop, as
// "con.txt" is reserved too.
bool Riservato(std::string_view base) {
  std::string b = testo::Maiuscolo(base);
  if (b == "CON" || b == "PRN" || b == "AUX" || b == "NUL") return true;
  if (b.size() == 4 && (b.starts_with("COM") || b.starts_with("LPT")) && b[3] >= '1' && b[3] <= '9') return true;
  return false;
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string OFolderName::ToFs(std::string_view nome) {
  if (nome.empty()) throw OArchivioException("nome di cartella vuoto");
  std::string r;
  r.reserve(nome.size() + 8);
  for (char ch : nome) {
    auto c = static_cast<unsigned char>(ch);
    // Bytes from 128 up belong to characters from U+0080 up, which are copied unchanged.
    if (c >= 128 || (c >= 32 && c != 127 && std::string_view("<>:\"/\\|?*%").find(ch) == std::string_view::npos))
      r += ch;
    else Escape(r, c);
  }
  // Windows drops trailing spaces and full stops, so the whole run is escaped: "a. " becomes
  // "a%2E%20".
  size_t fine = r.size();
  while (fine > 0 && (r[fine - 1] == ' ' || r[fine - 1] == '.')) --fine;
  if (fine < r.size()) {
    std::string coda;
    for (size_t i = fine; i < r.size(); ++i) coda += r[i] == ' ' ? "%20" : "%2E";
    r.resize(fine);
    r += coda;
  }
  size_t punto = r.find('.');
  std::string_view base = std::string_view(r).substr(0, punto);
  // Escaping the first character is enough to break the match and still decodes: "CON.txt" becomes
  // "%43ON.txt".
  if (Riservato(base)) {
    std::string t;
    Escape(t, static_cast<unsigned char>(r[0]));
    r = t + r.substr(1);
  }
  return r;
}

std::string OFolderName::FromFs(std::string_view n) {
  // "Posta%!12" gives "Posta"; without digits up to the end, nothing is stripped.
  size_t k = n.rfind("%!");
  if (k != std::string_view::npos && k + 2 < n.size()) {
    bool cifre = true;
    for (size_t i = k + 2; i < n.size(); ++i)
      if (n[i] < '0' || n[i] > '9') cifre = false;
    if (cifre) n = n.substr(0, k);
  }
  std::string b;
  b.reserve(n.size());
  for (size_t i = 0; i < n.size(); ++i) {
    // A '%' without two hex digits after it is kept as it stands.
    if (n[i] == '%' && i + 2 < n.size()) {
      int h = HexVal(n[i + 1]), l = HexVal(n[i + 2]);
      if (h >= 0 && l >= 0) {
        b += char(h * 16 + l);
        i += 2;
        continue;
      }
    }
    b += n[i];
  }
  // Escapes can decode to bytes that are not valid UTF-8.
  return utf8::Ripara(b);
}

std::optional<std::string> OFolderName::LeggiOriginale(const std::string& dir) {
  std::error_code errore;
  auto letto = OFile::Leggi(dir + "/.omailfolder", errore);
  if (!letto) return std::nullopt;
  std::string s = std::move(*letto);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

std::string OFolderName::NomeDirectory(std::string_view nome) {
  std::string r = ToFs(nome);
  if (r[0] == '.') r = "%2E" + r.substr(1);
  // A clash suffix "%!" and up to ten digits must still fit.
  return Accorcia(std::move(r), nome, kLunghezzaMassima - 12);
}

std::string OFolderName::Accorcia(std::string r, std::string_view nome, size_t kMax) {
  if (r.size() > kMax) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : nome) {
      h ^= static_cast<unsigned char>(c);
      h *= 0x100000001b3ull;
    }
    unsigned char hb[8];
    // Highest byte first, so the suffix is the same whatever the machine's byte order.
    for (int i = 0; i < 8; ++i) hb[i] = static_cast<unsigned char>(h >> (56 - 8 * i));
    std::string suffisso = "%~" + OHex::Testo(hb, 8, true);
    // `kMax` must be at least the suffix's length, or this unsigned subtraction wraps.
    size_t taglio = kMax - suffisso.size();
    // Never cut inside a UTF-8 sequence or a %XX escape.
    while (taglio > 0 && (static_cast<unsigned char>(r[taglio]) & 0xC0) == 0x80) --taglio;
    if (taglio >= 1 && r[taglio - 1] == '%') --taglio;
    else if (taglio >= 2 && r[taglio - 2] == '%') taglio -= 2;
    r = r.substr(0, taglio) + suffisso;
  }
  return r;
}

bool OFolderName::UgualeSenzaCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  // The two positions advance separately, since characters that fold alike can differ in byte
  // length.
  while (i < a.size() && j < b.size()) {
    char32_t x = utf8::Decodifica(a, i), y = utf8::Decodifica(b, j);
    if (x != y && u_foldCase(UChar32(x), U_FOLD_CASE_DEFAULT) != u_foldCase(UChar32(y), U_FOLD_CASE_DEFAULT))
      return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace vel
