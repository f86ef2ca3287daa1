#include "mailstore/mime/OMimeCharset.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "core/OCharset.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"

namespace vel {

namespace {

// 0x80-0x9F of code page 1252; the five holes map to the C1 controls, as the platform does.
constexpr char16_t k1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes before the first one outside ASCII, eight at a time.
size_t PrefissoAscii(std::string_view byte) {
  size_t i = 0;
  for (uint64_t w; i + 8 <= byte.size(); i += 8) {
    std::memcpy(&w, byte.data() + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  while (i < byte.size() && static_cast<unsigned char>(byte[i]) < 0x80) ++i;
  return i;
}

// The UTF-8 form of each byte in a single-byte charset (ASCII for itself).
struct Alti {
  uint8_t Lunghezza[256];
  char Byte[256][4];
  uint8_t Massima = 1;  // the longest form
};

template <typename F>
Alti FaiAlti(F&& cp) {
  Alti t{};
  for (int b = 0; b < 0x100; ++b) {
    std::string u;
    if (b < 0x80) u = char(b);
    else utf8::Codifica(cp(static_cast<unsigned char>(b)), u);
    t.Lunghezza[b] = uint8_t(u.size());
    std::memcpy(t.Byte[b], u.data(), u.size());
    t.Massima = std::max(t.Massima, t.Lunghezza[b]);
  }
  return t;
}

// A single-byte charset to UTF-8 in one pass: words of eight ASCII bytes copied whole, the others
// a byte at a time from the table. The string is sized by the count of high bytes.
std::string UnByte(std::string_view byte, const Alti& t) {
  const auto* p = reinterpret_cast<const unsigned char*>(byte.data());
  const auto* const e = p + byte.size();
  size_t alti = 0;
  for (const auto* q = p; q < e;) {
    if (e - q >= 8) {
      uint64_t w;
      std::memcpy(&w, q, 8);
      alti += size_t(((w & 0x8080808080808080ull) >> 7) * 0x0101010101010101ull >> 56);
      q += 8;
    } else {
      alti += *q++ >> 7;
    }
  }
  // Eight to spare: a word, or a form of four bytes, is copied whole at the end.
  std::string r(byte.size() + alti * (t.Massima - 1u) + 8, '\0');
  char* o = r.data();
  while (p < e) {
    if (e - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      std::memcpy(o, &w, 8);
      const uint64_t alto = w & 0x8080808080808080ull;
      if (!alto) {
        o += 8;
        p += 8;
        continue;
      }
      // The ASCII bytes before the first high one are in place already (there is room: the
      // eight bytes left in the input need at least eight in the output).
      const size_t k = size_t(__builtin_ctzll(alto)) / 8;
      o += k;
      p += k;
      std::memcpy(o, t.Byte[*p], 4);
      o += t.Lunghezza[*p++];
      continue;
    }
    std::memcpy(o, t.Byte[*p], 4);
    o += t.Lunghezza[*p++];
  }
  r.resize(size_t(o - r.data()));
  return r;
}

std::string Latino1(std::string_view byte) {
  static const Alti t = FaiAlti([](unsigned char b) { return char32_t(b); });
  return UnByte(byte, t);
}

std::string Ascii(std::string_view byte) {
  static const Alti t = FaiAlti([](unsigned char) { return utf8::kSostituto; });
  return UnByte(byte, t);
}

bool SoloAscii(std::string_view byte) { return PrefissoAscii(byte) == byte.size(); }

// utf8::Valido (the same sequences refused: overlong, surrogates, past U+10FFFF, cut short), with
// the ASCII runs (most of a mail's text) skipped eight bytes at a time.
bool Utf8Valido(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const e = p + s.size();
  auto seguito = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  while (p < e) {
    for (uint64_t w; e - p >= 8; p += 8) {
      std::memcpy(&w, p, 8);
      if (const uint64_t alto = w & 0x8080808080808080ull) {
        p += __builtin_ctzll(alto) / 8;  // straight to the first byte outside ASCII
        break;
      }
    }
    if (p >= e) break;
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (e - p < 2 || !seguito(p[1])) return false;
      p += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (e - p < 3 || !seguito(p[1]) || !seguito(p[2])) return false;
      const unsigned cp = (c & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      p += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (e - p < 4 || !seguito(p[1]) || !seguito(p[2]) || !seguito(p[3])) return false;
      const unsigned cp = (c & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
      if (cp < 0x10000 || cp > 0x10FFFF) return false;
      p += 4;
    } else {
      return false;
    }
  }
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
  // The last names this thread asked for, without the lock: a mailbox uses a handful of charsets.
  struct Recente {
    std::string nome;
    std::optional<OMimeConvertitore> esito;
  };
  thread_local Recente recenti[4];
  thread_local unsigned prossimo = 0;
  for (const Recente& v : recenti)
    if (!v.nome.empty() && v.nome == nome) return v.esito;
  auto ricorda = [&](const std::optional<OMimeConvertitore>& esito) {
    recenti[prossimo] = {nome, esito};
    prossimo = (prossimo + 1) % 4;
    return esito;
  };
  Registro& r = registro();
  {
    std::lock_guard l(r.m);
    auto it = r.voci.find(nome);
    if (it != r.voci.end()) return ricorda(it->second);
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
  return ricorda(esito);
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
  // Nearly every part says this: answered before the other names are tried.
  if (n == "utf-8") return OMimeConvertitore{"UTF-8", true, true};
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

namespace {

// The table of a stateless charset of one byte per character (KOI8-R, ISO-8859-5, Windows-1251...)
// from ICU's own answer for each byte, so that its texts take the pass of UnByte; none for
// charsets of several bytes, with shift states, or whose ASCII bytes are not ASCII.
std::unique_ptr<Alti> FaiTabella(const OMimeConvertitore& cv) {
  if (cv.Utf8 || cv.ConStato || !cv.Ascii) return nullptr;
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open(cv.Nome.c_str(), &err);
  const bool unByte = U_SUCCESS(err) && c && ucnv_getMaxCharSize(c) == 1 && ucnv_getMinCharSize(c) == 1;
  if (c) ucnv_close(c);
  if (!unByte) return nullptr;
  auto t = std::make_unique<Alti>();
  for (int b = 0; b < 0x100; ++b) {
    const char byte = char(b);
    const auto u = OCharset::Decodifica(std::string_view(&byte, 1), cv.Nome);
    if (!u || u->empty() || u->size() > 4 || (b < 0x80 && *u != std::string_view(&byte, 1))) return nullptr;
    t->Lunghezza[b] = uint8_t(u->size());
    std::memcpy(t->Byte[b], u->data(), u->size());
    t->Massima = std::max(t->Massima, t->Lunghezza[b]);
  }
  return t;
}

const Alti* TabellaUnByte(const OMimeConvertitore& cv) {
  struct Recente {
    std::string nome;
    const Alti* tabella = nullptr;
  };
  thread_local Recente recenti[4];
  thread_local unsigned prossimo = 0;
  for (const Recente& v : recenti)
    if (!v.nome.empty() && v.nome == cv.Nome) return v.tabella;
  // Kept for the process: one entry per charset name ICU knows, a few hundred at most.
  static std::mutex m;
  static std::unordered_map<std::string, std::unique_ptr<Alti>> tabelle;
  const Alti* esito = nullptr;
  {
    std::lock_guard l(m);
    auto it = tabelle.find(cv.Nome);
    if (it == tabelle.end()) it = tabelle.emplace(cv.Nome, FaiTabella(cv)).first;
    esito = it->second.get();
  }
  recenti[prossimo] = {cv.Nome, esito};
  prossimo = (prossimo + 1) % 4;
  return esito;
}

// `byte`: a std::string_view, or a std::string whose buffer is reused when it is the text already.
template <typename T>
std::string DecodificaDa(T&& byte, std::optional<std::string_view> nome) {
  auto cv = OMimeCharset::Trova(nome);
  if (!cv || cv->Utf8) return OMimeCharset::Indovina(std::forward<T>(byte));
  if (cv->Ascii && SoloAscii(byte)) return std::string(std::forward<T>(byte));
  if (cv->Nome == "ISO-8859-1") return Latino1(byte);
  if (cv->Nome == "US-ASCII") return Ascii(byte);
  if (cv->Nome == "windows-1252") return OMimeCharset::Windows1252(byte);
  if (const Alti* t = TabellaUnByte(*cv)) return UnByte(byte, *t);
  if (auto t = OCharset::Decodifica(byte, cv->Nome)) return *t;
  return OMimeCharset::Indovina(std::forward<T>(byte));
}

}  // namespace

std::string OMimeCharset::Decodifica(std::string_view byte, std::optional<std::string_view> nome) {
  return DecodificaDa(byte, nome);
}

std::string OMimeCharset::Decodifica(std::string&& byte, std::optional<std::string_view> nome) {
  return DecodificaDa(std::move(byte), nome);
}

size_t OMimeCharset::CodaIncompleta(std::string_view byte, std::optional<std::string_view> nome) {
  auto cv = Trova(nome);
  // Without a usable name the bytes are read as UTF-8 first.
  if (!cv || cv->Utf8) return utf8::CodaIncompleta(byte);
  if (cv->ConStato) return 0;
  return OCharset::CodaIncompleta(byte, cv->Nome);
}

std::string OMimeCharset::Windows1252(std::string_view byte) {
  static const Alti t = FaiAlti([](unsigned char b) { return b < 0xA0 ? char32_t(k1252[b - 0x80]) : char32_t(b); });
  return UnByte(byte, t);
}

bool OMimeCharset::Utf8(std::string_view byte) { return Utf8Valido(byte); }

std::string OMimeCharset::Indovina(std::string_view byte) {
  if (Utf8Valido(byte)) return std::string(byte);
  return Windows1252(byte);
}

std::string OMimeCharset::Indovina(std::string&& byte) {
  if (Utf8Valido(byte)) return std::move(byte);
  return Windows1252(byte);
}

}  // namespace vel
