/*
 * Turns text into folded words and keeps the stop word list they are checked against. A table
 * built once on first use folds code points below U+0250, and later ones are just lower-cased. The
 * walk in the header calls back here for each non-ASCII code point and for stop word lookups, and
 * the word lists, address terms and phrase check are built on that walk. The current stop list is
 * the shared state that changes: it is replaced whole through an atomic pointer, so a walk keeps
 * the list it started with.
 */
#include "mailstore/archive/OTokenizer.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <atomic>

#include "core/OTesto.h"

namespace vel {

namespace {

// Entries are written already folded ("piu", "gia") because lookups compare folded words byte for
// byte; an accent or a capital here would never match.
constexpr const char* kParoleVuote[] = {
    // Italian
    "il", "lo", "la", "gli", "le", "un", "uno", "una", "di", "da", "in", "con", "su", "per", "tra", "fra", "ed", "ma",
    "se", "che", "chi", "cui", "non", "piu", "come", "anche", "del", "dello", "della", "dei", "degli", "delle", "al",
    "allo", "alla", "ai", "agli", "alle", "dal", "dallo", "dalla", "dai", "dagli", "dalle", "nel", "nello", "nella",
    "nei", "negli", "nelle", "sul", "sullo", "sulla", "sui", "sugli", "sulle", "col", "coi", "sono", "era", "ho", "ha",
    "hanno", "questo", "questa", "questi", "queste", "quello", "quella", "ci", "si", "ne", "mi", "ti", "vi", "io", "tu",
    "noi", "voi", "loro", "suo", "sua", "suoi", "sue", "mio", "mia", "tuo", "tua", "nostro", "vostro", "poi", "gia",
    "ancora",
    // English
    "the", "an", "and", "or", "of", "to", "on", "for", "with", "at", "by", "from", "is", "are", "was", "were", "be",
    "this", "that", "it", "as", "not", "but", "if", "you", "your", "we", "our", "he", "she", "they", "them", "his",
    "her", "its", "have", "has", "had", "will", "would", "can", "do", "does", "so", "no", "all", "any", "me", "my"};

struct Tabelle {
  std::array<char16_t, 0x250> piega{};
  // Per ASCII byte: folded byte, 0 for a break.
  std::array<char, 128> ascii{};
  OTokenizer::Insieme predefinite;
  Tabelle() {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
    for (UChar32 c = 0; c < 0x250; ++c) {
      UChar32 l = (c >= 'A' && c <= 'Z') ? c + 0x20 : u_tolower(c);
      char16_t voce = char16_t(l);
      if (U_SUCCESS(err) && l <= 0xFFFF) {
        // The first unit of the canonical decomposition is the base letter: U+00C9 is lowered to
        // U+00E9, which decomposes to "e" plus U+0301, and "e" is stored. If the normalizer is
        // unavailable, the lower-case form stays.
        icu::UnicodeString d;
        UErrorCode e2 = U_ZERO_ERROR;
        nfd->normalize(icu::UnicodeString(l), d, e2);
        if (U_SUCCESS(e2) && d.length() > 0) {
          char16_t f = d.charAt(0);
          int8_t cat = u_charType(f);
          bool lettera = cat == U_UPPERCASE_LETTER || cat == U_LOWERCASE_LETTER || cat == U_TITLECASE_LETTER ||
                         cat == U_MODIFIER_LETTER || cat == U_OTHER_LETTER || cat == U_DECIMAL_DIGIT_NUMBER;
          if (f < 0x250 && lettera) voce = f;
        }
      }
      piega[size_t(c)] = voce;
    }
    // These letters have no canonical decomposition, so the loop left them merely lower-cased. An
    // entry holds one unit, hence a single letter for each.
    piega[0xDF] = u's';
    piega[0xE6] = u'a';
    piega[0xC6] = u'a';
    piega[0xF8] = u'o';
    piega[0xD8] = u'o';
    // Must follow the loop above, since it reads the finished folds.
    for (int c = 0; c < 128; ++c) {
      bool parola = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      ascii[size_t(c)] = parola ? char(piega[size_t(c)]) : 0;
    }
    for (const char* w : kParoleVuote) predefinite.insert(w);
  }
};

const Tabelle& T() {
  static const Tabelle t;
  return t;
}

}  // namespace

// The set, and beside it an open-addressing table of views into it with a cheap hash: the walk
// asks about every word it closes, and a node set would want a std::string made for each.
class OTokenizer::Elenco {
 public:
  explicit Elenco(Insieme p) : parole(std::move(p)) {
    // A power of two, so that n - 1 works as a mask, and at least four times the word count: 100
    // words give 512 slots. The free slots this guarantees are what ends the probing here and in
    // Contiene.
    size_t n = 16;
    while (n < parole.size() * 4) n *= 2;
    posti_.resize(n);
    for (const std::string& w : parole) {
      size_t i = Hash(w) & (n - 1);
      while (!posti_[i].empty()) i = (i + 1) & (n - 1);
      posti_[i] = w;
    }
  }
  // The views point into this object's own set.
  Elenco(const Elenco&) = delete;
  Elenco& operator=(const Elenco&) = delete;
  bool Contiene(std::string_view w) const {
    const size_t m = posti_.size() - 1;
    for (size_t i = Hash(w) & m; !posti_[i].empty(); i = (i + 1) & m)
      if (posti_[i] == w) return true;
    return false;
  }
  const Insieme parole;

 private:
  static size_t Hash(std::string_view w) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : w) h = (h ^ c) * 1099511628211ull;
    // The mask keeps the low bits, so the high ones are mixed down into them.
    return size_t(h ^ (h >> 29));
  }
  std::vector<std::string_view> posti_;  // empty when free: no stop word is empty
};

namespace {

std::atomic<std::shared_ptr<const OTokenizer::Elenco>>& Attive() {
  static std::atomic<std::shared_ptr<const OTokenizer::Elenco>> a{
      std::make_shared<const OTokenizer::Elenco>(T().predefinite)};
  return a;
}

bool ParolaCat(int8_t cat) {
  return cat == U_UPPERCASE_LETTER || cat == U_LOWERCASE_LETTER || cat == U_TITLECASE_LETTER ||
         cat == U_MODIFIER_LETTER || cat == U_OTHER_LETTER || cat == U_DECIMAL_DIGIT_NUMBER;
}

char32_t PiegaCp(char32_t cp) {
  if (cp < 0x250) return T().piega[cp];
  // Also keeps the result within one UTF-16 unit for input that was one.
  if (cp > 0xFFFF) return cp;  // two code units, each unchanged by a one-unit mapping
  UChar32 l = u_tolower(UChar32(cp));
  return l <= 0xFFFF ? char32_t(l) : cp;
}

}  // namespace

char16_t OTokenizer::Normalizza(char16_t c) {
  if (c < 0x250) return T().piega[c];
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  UChar32 l = u_tolower(c);
  return l <= 0xFFFF ? char16_t(l) : c;
}

// Folds without splitting: spaces and punctuation stay. Byte length can shrink, as a two-byte
// accented letter becomes one ASCII byte, so offsets into the result do not match the input.
std::string OTokenizer::Normalizza(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      r += char(T().piega[b]);
      ++i;
      continue;
    }
    utf8::Codifica(PiegaCp(utf8::Decodifica(s, i)), r);
  }
  return r;
}

const char* OTokenizer::TabellaAscii() { return T().ascii.data(); }

// Lets the header's template query Elenco, which is just declared there.
bool OTokenizer::Contiene(const Elenco& e, std::string_view parola) { return e.Contiene(parola); }

std::shared_ptr<const OTokenizer::Elenco> OTokenizer::ElencoVuote() { return Attive().load(std::memory_order_acquire); }

int32_t OTokenizer::Classifica(char32_t cp) {
  if (cp < 128) return T().ascii[cp];
  // The walk skips -1 without closing the word, so letters on both sides of such a code point join
  // into one word.
  if (cp > 0xFFFF) return -1;
  if (!ParolaCat(u_charType(UChar32(cp)))) return 0;
  return int32_t(PiegaCp(cp));
}

// Appends to `out` without clearing it, which Indirizzo relies on to gather its terms. `minimo`
// counts UTF-16 units, not bytes.
void OTokenizer::Parole(std::string_view s, std::vector<std::string>& out, bool vuote, size_t minimo) {
  ParoleCon(
      s, [&](std::string&& w) { out.push_back(std::move(w)); }, vuote, minimo);
}

std::vector<std::string> OTokenizer::Parole(std::string_view s, bool vuote) {
  std::vector<std::string> v;
  Parole(s, v, vuote, 2);
  return v;
}

void OTokenizer::Indirizzo(std::string_view nome, std::string_view indirizzo, std::vector<std::string>& out) {
  std::string s{testo::Trim(Normalizza(indirizzo))};
  size_t u = utf8::LunghezzaUtf16(s);
  if (u >= 2 && u <= 128) out.push_back(s);
  // The last '@' splits the address; with none, or with nothing before it, just the whole and its
  // words are added.
  size_t k = s.rfind('@');
  if (k != std::string::npos && k > 0) {
    std::string locale = s.substr(0, k), dominio = s.substr(k + 1);
    // A local part without a separator is left to the word split below, which yields it anyway;
    // "ufficio.vendite" is added whole here, then as "ufficio" and "vendite".
    if (utf8::LunghezzaUtf16(locale) >= 2 && locale.find_first_of("._-+") != std::string::npos) out.push_back(locale);
    if (utf8::LunghezzaUtf16(dominio) >= 2) out.push_back(dominio);
  }
  Parole(s, out, false, 2);
  Parole(nome, out, true, 2);
}

bool OTokenizer::ContieneFrase(std::string_view testo, const std::vector<std::string>& frase) {
  if (frase.empty()) return true;
  std::vector<std::string> parole;
  // Stop words and one-letter words are kept so that neighbours in the text stay neighbours here.
  // `frase` must be folded and split the same way, as words are compared exactly.
  Parole(testo, parole, false, 1);
  // Adding on the left avoids an unsigned wrap when the phrase is longer than the text.
  for (size_t i = 0; i + frase.size() <= parole.size(); ++i) {
    size_t j = 0;
    while (j < frase.size() && parole[i + j] == frase[j]) ++j;
    if (j == frase.size()) return true;
  }
  return false;
}

void OTokenizer::ImpostaVuote(const std::vector<std::string>& escluse, const std::vector<std::string>& incluse) {
  // Starts from the defaults at each call, so earlier settings do not accumulate. Terms pass
  // through the walk, so "Più" is stored as "piu"; `incluse` is applied last and wins over
  // `escluse`.
  auto nuovo = std::make_shared<Insieme>(T().predefinite);
  for (const auto& t : escluse)
    ParoleCon(
        t, [&](std::string&& w) { nuovo->insert(std::move(w)); }, false, 2);
  for (const auto& t : incluse)
    ParoleCon(
        t, [&](std::string&& w) { nuovo->erase(w); }, false, 2);
  Attive().store(std::make_shared<const Elenco>(std::move(*nuovo)), std::memory_order_release);
}

// Expects a word already folded.
bool OTokenizer::Vuota(const std::string& parola) { return ElencoVuote()->Contiene(parola); }

std::shared_ptr<const OTokenizer::Insieme> OTokenizer::Vuote() {
  auto e = ElencoVuote();
  // Points at the set but shares ownership of the whole Elenco, so the set outlives a later
  // ImpostaVuote while the caller holds it.
  return std::shared_ptr<const Insieme>(e, &e->parole);
}

const OTokenizer::Insieme& OTokenizer::Predefinite() { return T().predefinite; }

}  // namespace vel
