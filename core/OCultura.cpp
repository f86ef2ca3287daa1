#include "core/OCultura.h"

#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>

#include "core/OTesto.h"

namespace vel {

namespace {

std::string Utf8(const icu::UnicodeString& u) {
  std::string s;
  u.toUTF8String(s);
  return s;
}

struct Modelli {
  const char* lingua;
  const char* sepData;
  const char* breve;
  const char* lunga;
  const char* oraBreve;
  const char* oraLunga;
};

// Standard patterns of the interface languages (the rest fall back to the invariant ones).
constexpr Modelli kModelli[] = {
    {"it", "/", "dd/MM/yyyy", "dddd d MMMM yyyy", "HH:mm", "HH:mm:ss"},
    {"en", "/", "M/d/yyyy", "dddd, MMMM d, yyyy", "h:mm tt", "h:mm:ss tt"},
    {"fr", "/", "dd/MM/yyyy", "dddd d MMMM yyyy", "HH:mm", "HH:mm:ss"},
    {"de", ".", "dd.MM.yyyy", "dddd, d. MMMM yyyy", "HH:mm", "HH:mm:ss"},
    {"es", "/", "dd/MM/yyyy", "dddd, d 'de' MMMM 'de' yyyy", "H:mm", "H:mm:ss"},
    {"ja", "/", "yyyy/MM/dd", "yyyy'年'M'月'd'日' dddd", "H:mm", "H:mm:ss"},
    {"zh", "/", "yyyy/M/d", "yyyy'年'M'月'd'日' dddd", "H:mm", "H:mm:ss"},
    {"ru", ".", "dd.MM.yyyy", "dddd, d MMMM yyyy 'г.'", "H:mm", "H:mm:ss"},
    {"ar", "/", "dd/MM/yyyy", "dddd, d MMMM, yyyy", "h:mm tt", "h:mm:ss tt"},
};

bool NomeValido(std::string_view n) {
  if (n.empty() || n.size() > 32) return false;
  for (char c : n)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' || (c >= '0' && c <= '9')))
      return false;
  return true;
}

icu::Locale Locale(std::string_view nome) {
  std::string n(nome);
  for (char& c : n)
    if (c == '-') c = '_';
  return icu::Locale(n.c_str());
}

std::unique_ptr<OCultura> Costruisci(std::string_view nome) {
  auto c = std::make_unique<OCultura>();
  c->Nome = std::string(nome);
  icu::Locale loc = Locale(nome);
  std::string lingua = loc.getLanguage();
  {
    UErrorCode err = U_ZERO_ERROR;
    icu::Locale latn = loc;
    latn.setKeywordValue("numbers", "latn", err);
    err = U_ZERO_ERROR;
    icu::DecimalFormatSymbols sym(latn, err);
    if (U_SUCCESS(err)) {
      c->SeparatoreDecimale = Utf8(sym.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
      c->SeparatoreMigliaia = Utf8(sym.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
      c->SegnoMeno = Utf8(sym.getSymbol(icu::DecimalFormatSymbols::kMinusSignSymbol));
      // Bidi marks around the sign are for display engines, not for our texts.
      c->SegnoMeno = testo::Sostituisci(testo::Sostituisci(c->SegnoMeno, "\u200e", ""), "\u200f", "");
      c->SegnoMeno = testo::Sostituisci(c->SegnoMeno, "\u061c", "");
      if (c->SegnoMeno.empty()) c->SegnoMeno = "-";
    }
  }
  {
    UErrorCode err = U_ZERO_ERROR;
    icu::DateFormatSymbols sym(loc, err);
    if (U_SUCCESS(err)) {
      int32_t n = 0;
      auto mesi = [&](icu::DateFormatSymbols::DtContextType ctx, icu::DateFormatSymbols::DtWidthType w,
                      std::array<std::string, 12>& out) {
        const icu::UnicodeString* m = sym.getMonths(n, ctx, w);
        for (int i = 0; i < 12 && i < n; ++i) out[size_t(i)] = Utf8(m[i]);
      };
      mesi(icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE, c->Mesi);
      mesi(icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE, c->MesiGenitivo);
      mesi(icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED, c->MesiBrevi);
      mesi(icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED, c->MesiBreviGenitivo);
      const icu::UnicodeString* g = sym.getWeekdays(n, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
      for (int i = 1; i <= 7 && i < n; ++i) c->Giorni[size_t(i - 1)] = Utf8(g[i]);
      g = sym.getWeekdays(n, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
      for (int i = 1; i <= 7 && i < n; ++i) c->GiorniBrevi[size_t(i - 1)] = Utf8(g[i]);
      const icu::UnicodeString* ap = sym.getAmPmStrings(n);
      if (n >= 2) {
        c->Am = Utf8(ap[0]);
        c->Pm = Utf8(ap[1]);
      }
    }
  }
  for (const auto& m : kModelli) {
    if (lingua == m.lingua) {
      c->SeparatoreData = m.sepData;
      c->DataBreve = m.breve;
      c->DataLunga = m.lunga;
      c->OraBreve = m.oraBreve;
      c->OraLunga = m.oraLunga;
    }
  }
  c->SpazioPrimaDiPercentuale = lingua == "fr" || lingua == "de" || lingua == "es" || lingua == "ru";
  return c;
}

}  // namespace

bool OCultura::Esiste(std::string_view nome) {
  if (!NomeValido(nome)) return false;
  icu::Locale loc = Locale(nome);
  if (loc.isBogus()) return false;
  std::string lingua = loc.getLanguage();
  if (lingua.empty()) return false;
  // ICU accepts any syntactically valid tag; a culture exists when ICU has data for its language.
  int32_t n = 0;
  const icu::Locale* disponibili = icu::Locale::getAvailableLocales(n);
  for (int32_t i = 0; i < n; ++i)
    if (lingua == disponibili[i].getLanguage()) return true;
  return false;
}

const OCultura& OCultura::Invariante() {
  static const OCultura inv = [] {
    OCultura c;
    const char* mesi[] = {"January", "February", "March",     "April",   "May",      "June",
                          "July",    "August",   "September", "October", "November", "December"};
    const char* giorni[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    for (size_t i = 0; i < 12; ++i) {
      c.Mesi[i] = c.MesiGenitivo[i] = mesi[i];
      c.MesiBrevi[i] = c.MesiBreviGenitivo[i] = std::string(mesi[i]).substr(0, 3);
    }
    for (size_t i = 0; i < 7; ++i) {
      c.Giorni[i] = giorni[i];
      c.GiorniBrevi[i] = std::string(giorni[i]).substr(0, 3);
    }
    return c;
  }();
  return inv;
}

const OCultura& OCultura::Di(std::string_view nome) {
  if (!Esiste(nome)) return Invariante();
  static std::mutex m;
  static std::map<std::string, std::unique_ptr<OCultura>, std::less<>> cache;
  std::lock_guard lk(m);
  auto it = cache.find(nome);
  if (it != cache.end()) return *it->second;
  auto [pos, _] = cache.emplace(std::string(nome), Costruisci(nome));
  return *pos->second;  // entries are never removed, so references stay valid
}

}  // namespace vel
