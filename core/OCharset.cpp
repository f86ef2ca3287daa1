/*
 * Converts text between named charsets and UTF-8 through ICU, with UTF-16 as the middle step.
 * Conversions take their converter from Apri, which keeps recently used ones per thread and still
 * owns what it returns. A converter's callbacks outlive a call, so each conversion installs the
 * ones it needs before it starts. Code page numbers are first turned into names and then follow
 * the same path.
 */
#include "core/OCharset.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <list>
#include <memory>

#include "core/OTesto.h"
#include "core/OUtf8.h"

namespace vel {

namespace {

struct ChiudiConv {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Conv = std::unique_ptr<UConverter, ChiudiConv>;

// Opening a converter costs a table lookup; keep the few last ones per thread.
UConverter* Apri(std::string_view nome) {
  struct Voce {
    std::string nome;
    Conv conv;
  };
  // A converter carries conversion state and must not be used by two threads at once, hence one
  // list per thread, most recently used first.
  thread_local std::list<Voce> cache;
  std::string chiave = testo::Minuscolo(testo::Trim(nome));
  if (chiave.empty() || chiave.size() > 64) return nullptr;
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->nome == chiave) {
      // splice moves the entry to the front without copying it. The reset drops state left by an
      // earlier conversion, such as a half-read character.
      cache.splice(cache.begin(), cache, it);
      ucnv_reset(cache.front().conv.get());
      return cache.front().conv.get();
    }
  }
  UErrorCode err = U_ZERO_ERROR;
  Conv c(ucnv_open(chiave.c_str(), &err));
  if (U_FAILURE(err) || !c) return nullptr;
  cache.push_front({chiave, std::move(c)});
  // The new entry is at the front, so trimming to eight closes the least recently used one and
  // never the one returned. A returned pointer therefore lasts only until enough other names are
  // opened on this thread.
  if (cache.size() > 8) cache.pop_back();
  return cache.front().conv.get();
}

}  // namespace

bool OCharset::Conosciuto(std::string_view nome) { return Apri(nome) != nullptr; }

std::optional<std::string> OCharset::Decodifica(std::string_view byte, std::string_view nome) {
  UConverter* c = Apri(nome);
  if (!c) return std::nullopt;
  UErrorCode err = U_ZERO_ERROR;
  // Substitute U+FFFD for anything that does not map.
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
  // ICU functions do nothing when handed an error code that already holds a failure, so it is
  // cleared before each conversion.
  err = U_ZERO_ERROR;
  std::u16string buf(byte.size() * 2 + 16, u'\0');
  int32_t n = ucnv_toUChars(c, reinterpret_cast<UChar*>(buf.data()), int32_t(buf.size()), byte.data(),
                            int32_t(byte.size()), &err);
  // On overflow ICU returns the full length needed, so one retry is enough. The first guess gives
  // 10 bytes room for 36 units.
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    buf.resize(size_t(n) + 1);
    err = U_ZERO_ERROR;
    ucnv_reset(c);
    n = ucnv_toUChars(c, reinterpret_cast<UChar*>(buf.data()), int32_t(buf.size()), byte.data(), int32_t(byte.size()),
                      &err);
  }
  if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  buf.resize(size_t(n));
  return utf8::DaUtf16(buf);
}

// Tells how many bytes at the end of a chunk begin a character that is not finished yet. For "abc"
// followed by E2 82 in UTF-8 the answer is 2, so a caller can hold those back for the next chunk.
// Single-byte charsets, unknown names and failed conversions give 0.
size_t OCharset::CodaIncompleta(std::string_view byte, std::string_view nome) {
  UConverter* c = Apri(nome);
  if (!c || ucnv_getMaxCharSize(c) <= 1 || byte.empty()) return 0;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
  // Converted without the final flush, the converter keeps the unfinished tail to itself.
  std::u16string buf(byte.size() * 2 + 16, u'\0');
  UChar* dest = reinterpret_cast<UChar*>(buf.data());
  const char* src = byte.data();
  err = U_ZERO_ERROR;
  ucnv_toUnicode(c, &dest, dest + buf.size(), &src, byte.data() + byte.size(), nullptr, false, &err);
  if (U_FAILURE(err)) return 0;
  const int32_t resto = ucnv_toUCountPending(c, &err);
  ucnv_reset(c);
  return U_SUCCESS(err) && resto > 0 ? std::min(size_t(resto), byte.size()) : 0;
}

std::string OCharset::NomeCodePage(int cp) {
  switch (cp) {
    case 65001: return "utf-8";
    case 65000: return "utf-7";
    case 1200: return "utf-16le";
    case 1201: return "utf-16be";
    case 12000: return "utf-32le";
    case 12001: return "utf-32be";
    case 20127: return "us-ascii";
    case 932: return "shift_jis";
    case 936: return "gbk";
    case 949: return "windows-949";
    case 950: return "big5";
    case 874: return "windows-874";
    case 20866: return "koi8-r";
    case 21866: return "koi8-u";
    case 51932: return "euc-jp";
    case 51949: return "euc-kr";
    case 50220:
    case 50221:
    case 50222: return "iso-2022-jp";
    case 50225: return "iso-2022-kr";
    case 52936: return "hz-gb-2312";
    case 54936: return "gb18030";
    case 10000: return "macintosh";
    case 28591:
    case 28592:
    case 28593:
    case 28594:
    case 28595:
    case 28596:
    case 28597:
    case 28598:
    // The last digit is the part number: 28592 gives "iso-8859-2".
    case 28599: return "iso-8859-" + std::to_string(cp - 28590);
    case 28603: return "iso-8859-13";
    case 28605: return "iso-8859-15";
    default: break;
  }
  if (cp >= 1250 && cp <= 1258) return "windows-" + std::to_string(cp);
  if (cp == 437 || cp == 737 || cp == 775 || cp == 850 || cp == 852 || cp == 855 || cp == 857 || cp == 860 ||
      cp == 861 || cp == 862 || cp == 863 || cp == 864 || cp == 865 || cp == 866 || cp == 869)
    return "ibm-" + std::to_string(cp);
  // An empty name means an unlisted code page; DecodificaCodePage turns it into no result.
  return "";
}

std::optional<std::string> OCharset::DecodificaCodePage(std::string_view byte, int cp) {
  std::string nome = NomeCodePage(cp);
  if (nome.empty()) return std::nullopt;
  return Decodifica(byte, nome);
}

// Unlike Decodifica it replaces nothing: one invalid sequence gives no result, so it can serve as
// a test for UTF-8. A leading byte-order mark is dropped before the check.
std::optional<std::string> OCharset::Utf8Stretto(std::string_view byte) {
  if (byte.size() >= 3 && byte.substr(0, 3) == "\xEF\xBB\xBF") byte.remove_prefix(3);
  if (!utf8::Valido(byte)) return std::nullopt;
  return std::string(byte);
}

std::optional<std::string> OCharset::Codifica(std::string_view testo, std::string_view nome) {
  UConverter* c = Apri(nome);
  if (!c) return std::nullopt;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
  err = U_ZERO_ERROR;
  // Characters the charset lacks become "?". A charset that cannot take a one-byte substitute,
  // such as UTF-16, refuses this call and keeps its own, as the error is cleared next.
  ucnv_setSubstChars(c, "?", 1, &err);
  err = U_ZERO_ERROR;
  std::u16string u = utf8::AUtf16(testo);
  std::string out(u.size() * 4 + 16, '\0');
  int32_t n = ucnv_fromUChars(c, out.data(), int32_t(out.size()), reinterpret_cast<const UChar*>(u.data()),
                              int32_t(u.size()), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(size_t(n) + 1);
    err = U_ZERO_ERROR;
    ucnv_reset(c);
    n = ucnv_fromUChars(c, out.data(), int32_t(out.size()), reinterpret_cast<const UChar*>(u.data()), int32_t(u.size()),
                        &err);
  }
  if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  out.resize(size_t(n));
  return out;
}

}  // namespace vel
