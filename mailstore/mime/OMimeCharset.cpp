#include "mailstore/mime/OMimeCharset.h"

#include <unicode/ucnv.h>

#include <mutex>
#include <unordered_map>

#include "core/OCharset.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"

namespace vel {

namespace {

// 0x80-0x9F of code page 1252; the five holes map to the C1 controls, as the platform does.
constexpr char16_t k1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string Latino1(std::string_view byte) {
  std::string r;
  r.reserve(byte.size() + byte.size() / 4);
  for (unsigned char b : byte) utf8::Codifica(char32_t(b), r);
  return r;
}

std::string Ascii(std::string_view byte) {
  std::string r;
  r.reserve(byte.size());
  for (unsigned char b : byte) {
    if (b < 0x80) r += char(b);
    else utf8::Codifica(utf8::Sostituto, r);
  }
  return r;
}

bool SoloAscii(std::string_view byte) {
  for (unsigned char b : byte)
    if (b >= 0x80) return false;
  return true;
}

// Lookups by name go to ICU's alias table once per name; the answers are kept for the process.
struct Registro {
  std::mutex m;
  std::unordered_map<std::string, std::optional<OMimeConvertitore>> voci;
};

Registro& registro() {
  static Registro r;
  return r;
}

std::optional<OMimeConvertitore> Cerca(const std::string& nome) {
  Registro& r = registro();
  {
    std::lock_guard l(r.m);
    auto it = r.voci.find(nome);
    if (it != r.voci.end()) return it->second;
  }
  std::optional<OMimeConvertitore> esito;
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open(nome.c_str(), &err);
  if (U_SUCCESS(err) && c) {
    err = U_ZERO_ERROR;
    const char* canonico = ucnv_getName(c, &err);
    OMimeConvertitore cv;
    cv.Nome = canonico ? canonico : nome;
    const UConverterType tipo = ucnv_getType(c);
    cv.Utf8 = tipo == UCNV_UTF8 || tipo == UCNV_CESU8;
    cv.ConStato = tipo == UCNV_ISO_2022 || tipo == UCNV_HZ || tipo == UCNV_UTF7 || tipo == UCNV_IMAP_MAILBOX ||
                  tipo == UCNV_SCSU || tipo == UCNV_BOCU1 || tipo == UCNV_EBCDIC_STATEFUL;
    if (!cv.Utf8) {
      std::string ascii;
      for (int i = 1; i < 0x80; ++i) ascii += char(i);
      // Stateful encodings read some ASCII sequences as shifts: probe those too.
      ascii += "~{a~}+AGE-\x1B$B\x1B(B\x0E\x0F";
      auto t = OCharset::Decodifica(ascii, cv.Nome);
      cv.Ascii = t && *t == ascii;
    }
    esito = cv;
  }
  if (c) ucnv_close(c);
  std::lock_guard l(r.m);
  // A flood of made-up names must not grow the table without end.
  if (r.voci.size() < 4096) r.voci.emplace(nome, esito);
  return esito;
}

}  // namespace

std::optional<OMimeConvertitore> OMimeCharset::Trova(std::optional<std::string_view> nome) {
  if (!nome) return std::nullopt;
  std::string_view s = testo::Trim(*nome);
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  std::string n = testo::Minuscolo(s);
  if (auto stella = n.find('*'); stella != std::string::npos) n.resize(stella);
  if (n == "latin1" || n == "latin-1" || n == "iso8859-1" || n == "iso_8859-1") n = "iso-8859-1";
  else if (n == "utf8" || n == "unicode-1-1-utf-8") n = "utf-8";
  if (n.empty() || n == "unknown" || n == "unknown-8bit" || n == "x-unknown" || n == "x-user-defined" || n == "default")
    return std::nullopt;
  if (n.size() > 60) return std::nullopt;
  // ICU's lookup ignores punctuation and takes odd spellings; a name with control characters or
  // blanks is no charset name at all.
  for (unsigned char c : n)
    if (c <= 0x20 || c >= 0x7F) return std::nullopt;
  if (n == "utf-8") return OMimeConvertitore{"UTF-8", true, true};
  if (n == "windows-1252" || n == "cp1252") return OMimeConvertitore{"windows-1252", false, true};
  if (n == "us-ascii") return OMimeConvertitore{"US-ASCII", false, true};
  if (n == "iso-8859-1") return OMimeConvertitore{"ISO-8859-1", false, true};
  return Cerca(n);
}

std::string OMimeCharset::Decodifica(std::string_view byte, std::optional<std::string_view> nome) {
  auto cv = Trova(nome);
  if (!cv || cv->Utf8) return Indovina(byte);
  if (cv->Ascii && SoloAscii(byte)) return std::string(byte);
  if (cv->Nome == "ISO-8859-1") return Latino1(byte);
  if (cv->Nome == "US-ASCII") return Ascii(byte);
  if (cv->Nome == "windows-1252") return Windows1252(byte);
  if (auto t = OCharset::Decodifica(byte, cv->Nome)) return *t;
  return Indovina(byte);
}

size_t OMimeCharset::CodaIncompleta(std::string_view byte, std::optional<std::string_view> nome) {
  auto cv = Trova(nome);
  // Without a usable name the bytes are read as UTF-8 first.
  if (!cv || cv->Utf8) return OCharset::CodaIncompleta(byte, "UTF-8");
  if (cv->ConStato) return 0;
  return OCharset::CodaIncompleta(byte, cv->Nome);
}

std::string OMimeCharset::Windows1252(std::string_view byte) {
  std::string r;
  r.reserve(byte.size() + byte.size() / 4);
  for (unsigned char b : byte) {
    if (b < 0x80) r += char(b);
    else if (b < 0xA0) utf8::Codifica(char32_t(k1252[b - 0x80]), r);
    else utf8::Codifica(char32_t(b), r);
  }
  return r;
}

std::string OMimeCharset::Indovina(std::string_view byte) {
  if (utf8::Valido(byte)) return std::string(byte);
  return Windows1252(byte);
}

}  // namespace vel
