// Shared read-only tables of the font model: encodings, glyph names and standard widths.
#include "pdf/reader/OPdfLTabelle.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/OUtf8.h"
#include "pdf/reader/OPdfLCarattere.h"

namespace vel::pdfl {

namespace {

// The tables hold UTF-8 text rather than code points, so an entry can be several bytes long and
// can even stand for several letters, as the ligature names in Glifi do.
std::string U(uint32_t cp) { return utf8::Codifica(char32_t(cp)); }

// Code points for bytes 128 to 159, the range where code page 1252 departs from Latin-1. The index
// is the byte minus 128, so slot 0 gives the euro sign, 0x20AC, for byte 128. The slots holding
// 0x81, 0x8D, 0x8F, 0x90 and 0x9D repeat their own byte value, which keeps the positions after
// them aligned; removing one would shift the characters that follow.
const uint16_t kCp1252[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021, 0x2C6,  0x2030, 0x160,
                              0x2039, 0x152,  0x8D,   0x17D,  0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                              0x2013, 0x2014, 0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};

// Code points for bytes 128 to 255, again indexed by the byte minus 128, so the order of the
// entries is the encoding itself. Slot 74, byte 202, holds a plain space, 0x20, and slot 112, byte
// 240, holds 0xF8FF, which is in Unicode's private use area and has no standard meaning there.
const uint16_t kMacRoman[128] = {
    0xC4,   0xC5,   0xC7,   0xC9,   0xD1,   0xD6,   0xDC,   0xE1,   0xE0,   0xE2,   0xE4, 0xE3,   0xE5,
    0xE7,   0xE9,   0xE8,   0xEA,   0xEB,   0xED,   0xEC,   0xEE,   0xEF,   0xF1,   0xF3, 0xF2,   0xF4,
    0xF6,   0xF5,   0xFA,   0xF9,   0xFB,   0xFC,   0x2020, 0xB0,   0xA2,   0xA3,   0xA7, 0x2022, 0xB6,
    0xDF,   0xAE,   0xA9,   0x2122, 0xB4,   0xA8,   0x2260, 0xC6,   0xD8,   0x221E, 0xB1, 0x2264, 0x2265,
    0xA5,   0xB5,   0x2202, 0x2211, 0x220F, 0x3C0,  0x222B, 0xAA,   0xBA,   0x3A9,  0xE6, 0xF8,   0xBF,
    0xA1,   0xAC,   0x221A, 0x192,  0x2248, 0x2206, 0xAB,   0xBB,   0x2026, 0x20,   0xC0, 0xC3,   0xD5,
    0x152,  0x153,  0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0xF7,   0x25CA, 0xFF, 0x178,  0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0xB7,   0x201A, 0x201E, 0x2030, 0xC2, 0xCA,   0xC1,
    0xCB,   0xC8,   0xCD,   0xCE,   0xCF,   0xCC,   0xD3,   0xD4,   0xF8FF, 0xD2,   0xDA, 0xDB,   0xD9,
    0x131,  0x2C6,  0x2DC,  0xAF,   0x2D8,  0x2D9,  0x2DA,  0xB8,   0x2DD,  0x2DB,  0x2C7};

#include "pdf/reader/OPdfLLarghezze.inc"

}  // namespace

// Maps a byte to its text by direct indexing, so the index must be within 0 to 255. An empty
// string means that the table has no character for the byte; here that is the case for 0 to 31 and
// for 127.
const std::array<std::string, 256>& WinAnsi() {
  // The lambda runs on the first call only, and C++ makes other threads wait until it has
  // finished. After that the array is const and shared, so callers can keep the reference instead
  // of copying 256 strings.
  static const std::array<std::string, 256> t = [] {
    std::array<std::string, 256> a;
    // Printable ASCII codes are their own code points. The loop stops before 127, which leaves
    // that entry empty.
    for (int c = 32; c < 127; ++c) a[c] = U(static_cast<uint32_t>(c));
    // Only this range needs the table: byte 150 reads slot 22 and becomes the en dash, 0x2013.
    for (int c = 128; c < 160; ++c) a[c] = U(kCp1252[c - 128]);
    // From 160 upwards the byte equals the Unicode code point, as in Latin-1, so byte 233 becomes
    // 0xE9, the e with an acute accent, without a lookup.
    for (int c = 160; c < 256; ++c) a[c] = U(static_cast<uint32_t>(c));
    return a;
  }();
  return t;
}

// Has the same shape as WinAnsi and the same meaning for an empty entry, but the two disagree
// above 127. Byte 142 reads slot 14 and gives 0xE9, an e with an acute accent, where WinAnsi gives
// 0x17D, a Z with a caron. Text read with the wrong one of these arrays is therefore wrong without
// any error being raised.
const std::array<std::string, 256>& MacRoman() {
  static const std::array<std::string, 256> t = [] {
    std::array<std::string, 256> a;
    // Unlike the WinAnsi loop, this one includes 127, so that entry holds the control character
    // 0x7F and only 0 to 31 stay empty.
    for (int c = 32; c < 128; ++c) a[c] = U(static_cast<uint32_t>(c));
    // The table covers the whole upper half, so there are no gaps from 128 to 255.
    for (int c = 128; c < 256; ++c) a[c] = U(kMacRoman[c - 128]);
    return a;
  }();
  return t;
}

// Built in three layers: ASCII first, then two quotes that differ from ASCII, then a sparse list
// for the upper half. A code from 128 to 255 that is not in the list keeps its empty string, so
// callers must expect more empty entries here than in the other two arrays.
const std::array<std::string, 256>& StandardEnc() {
  static const std::array<std::string, 256> t = [] {
    std::array<std::string, 256> a;
    for (int c = 32; c < 128; ++c) a[c] = U(static_cast<uint32_t>(c));
    // This and the next line must come after the loop, which would otherwise put the ASCII
    // characters back. Code 39 becomes the right curly quote and code 96 the left one.
    a[39] = U(0x2019);
    a[96] = U(0x2018);
    // Pairs of byte code and code point, as the codes are too scattered for an array indexed by
    // offset. The upper half does not follow Latin-1: code 225 gives 0xC6, the AE letter, while
    // the same byte in WinAnsi is 0xE1. The plain grave accent, 0x60, sits at 193 because code 96
    // is taken by the quote. Codes must stay within 0 to 255, since the loop below indexes the
    // array without a check.
    const std::pair<int, uint32_t> alte[] = {{161, 0xA1},   {162, 0xA2},   {163, 0xA3},   {165, 0xA5},   {167, 0xA7},
                                             {170, 0x201C}, {171, 0xAB},   {174, 0xFB01}, {175, 0xFB02}, {177, 0x2013},
                                             {183, 0x2022}, {186, 0x201D}, {187, 0xBB},   {188, 0x2026}, {193, 0x60},
                                             {194, 0xB4},   {208, 0x2014}, {225, 0xC6},   {233, 0xD8},   {234, 0x152},
                                             {241, 0xE6},   {245, 0x131},  {249, 0xF8},   {250, 0x153},  {251, 0xDF}};
    for (auto [c, u] : alte) a[c] = U(u);
    return a;
  }();
  return t;
}

// Maps a glyph name to its text. The map is filled in four steps: common names, symbols,
// ligatures, and accented letters composed with ICU. Names are case-sensitive, so Delta and delta
// are different entries. A name that is absent has no entry at all rather than an empty one, and
// the map is const, so callers look names up with find, or with at, which throws when the name is
// missing.
const std::unordered_map<std::string, std::string>& Glifi() {
  // Building costs a few hundred string insertions and up to 160 normalizations, all paid by the
  // first caller. Later calls only return the reference.
  static const std::unordered_map<std::string, std::string> t = [] {
    std::unordered_map<std::string, std::string> m;
    // Different names may share a character, as Euro and euro do, or periodcentered and middot.
    // Names that look alike may also differ: hyphen is the ASCII 0x2D, while minus is the
    // mathematical sign 0x2212. Single-letter names such as A are not listed here or added later,
    // so a lookup of one finds nothing in this map.
    const std::pair<const char*, uint32_t> fissi[] = {{"space", 0x20},
                                                      {"exclam", 0x21},
                                                      {"quotedbl", 0x22},
                                                      {"numbersign", 0x23},
                                                      {"dollar", 0x24},
                                                      {"percent", 0x25},
                                                      {"ampersand", 0x26},
                                                      {"quotesingle", 0x27},
                                                      {"quoteright", 0x2019},
                                                      {"quoteleft", 0x2018},
                                                      {"parenleft", 0x28},
                                                      {"parenright", 0x29},
                                                      {"asterisk", 0x2A},
                                                      {"plus", 0x2B},
                                                      {"comma", 0x2C},
                                                      {"hyphen", 0x2D},
                                                      {"minus", 0x2212},
                                                      {"period", 0x2E},
                                                      {"slash", 0x2F},
                                                      {"colon", 0x3A},
                                                      {"semicolon", 0x3B},
                                                      {"less", 0x3C},
                                                      {"equal", 0x3D},
                                                      {"greater", 0x3E},
                                                      {"question", 0x3F},
                                                      {"at", 0x40},
                                                      {"bracketleft", 0x5B},
                                                      {"backslash", 0x5C},
                                                      {"bracketright", 0x5D},
                                                      {"asciicircum", 0x5E},
                                                      {"underscore", 0x5F},
                                                      {"grave", 0x60},
                                                      {"braceleft", 0x7B},
                                                      {"bar", 0x7C},
                                                      {"braceright", 0x7D},
                                                      {"asciitilde", 0x7E},
                                                      {"zero", 0x30},
                                                      {"one", 0x31},
                                                      {"two", 0x32},
                                                      {"three", 0x33},
                                                      {"four", 0x34},
                                                      {"five", 0x35},
                                                      {"six", 0x36},
                                                      {"seven", 0x37},
                                                      {"eight", 0x38},
                                                      {"nine", 0x39},
                                                      {"quotedblleft", 0x201C},
                                                      {"quotedblright", 0x201D},
                                                      {"quotesinglbase", 0x201A},
                                                      {"quotedblbase", 0x201E},
                                                      {"endash", 0x2013},
                                                      {"emdash", 0x2014},
                                                      {"bullet", 0x2022},
                                                      {"ellipsis", 0x2026},
                                                      {"dagger", 0x2020},
                                                      {"daggerdbl", 0x2021},
                                                      {"perthousand", 0x2030},
                                                      {"trademark", 0x2122},
                                                      {"copyright", 0xA9},
                                                      {"registered", 0xAE},
                                                      {"degree", 0xB0},
                                                      {"section", 0xA7},
                                                      {"paragraph", 0xB6},
                                                      {"Euro", 0x20AC},
                                                      {"euro", 0x20AC},
                                                      {"sterling", 0xA3},
                                                      {"yen", 0xA5},
                                                      {"cent", 0xA2},
                                                      {"currency", 0xA4},
                                                      {"guillemotleft", 0xAB},
                                                      {"guillemotright", 0xBB},
                                                      {"guilsinglleft", 0x2039},
                                                      {"guilsinglright", 0x203A},
                                                      {"exclamdown", 0xA1},
                                                      {"questiondown", 0xBF},
                                                      {"germandbls", 0xDF},
                                                      {"multiply", 0xD7},
                                                      {"divide", 0xF7},
                                                      {"plusminus", 0xB1},
                                                      {"mu", 0xB5},
                                                      {"onehalf", 0xBD},
                                                      {"onequarter", 0xBC},
                                                      {"threequarters", 0xBE},
                                                      {"ordfeminine", 0xAA},
                                                      {"ordmasculine", 0xBA},
                                                      {"nbspace", 0xA0},
                                                      {"periodcentered", 0xB7},
                                                      {"middot", 0xB7},
                                                      {"dotlessi", 0x131},
                                                      {"AE", 0xC6},
                                                      {"ae", 0xE6},
                                                      {"OE", 0x152},
                                                      {"oe", 0x153},
                                                      {"Oslash", 0xD8},
                                                      {"oslash", 0xF8},
                                                      {"Eth", 0xD0},
                                                      {"eth", 0xF0},
                                                      {"Thorn", 0xDE},
                                                      {"thorn", 0xFE},
                                                      {"Lslash", 0x141},
                                                      {"lslash", 0x142},
                                                      {"Scaron", 0x160},
                                                      {"scaron", 0x161},
                                                      {"Zcaron", 0x17D},
                                                      {"zcaron", 0x17E},
                                                      {"Ydieresis", 0x178},
                                                      {"florin", 0x192},
                                                      {"acute", 0xB4},
                                                      {"dieresis", 0xA8},
                                                      {"cedilla", 0xB8},
                                                      {"circumflex", 0x2C6},
                                                      {"tilde", 0x2DC},
                                                      {"macron", 0xAF},
                                                      {"logicalnot", 0xAC},
                                                      {"brokenbar", 0xA6},
                                                      {"onesuperior", 0xB9},
                                                      {"twosuperior", 0xB2},
                                                      {"threesuperior", 0xB3}};
    // Greek, mathematics and spacing accents: the names TeX's text and math fonts use.
    const std::pair<const char*, uint32_t> simboli[] = {{"Alpha", 0x391},
                                                        {"Beta", 0x392},
                                                        {"Gamma", 0x393},
                                                        {"Delta", 0x394},
                                                        {"Epsilon", 0x395},
                                                        {"Zeta", 0x396},
                                                        {"Eta", 0x397},
                                                        {"Theta", 0x398},
                                                        {"Iota", 0x399},
                                                        {"Kappa", 0x39A},
                                                        {"Lambda", 0x39B},
                                                        {"Mu", 0x39C},
                                                        {"Nu", 0x39D},
                                                        {"Xi", 0x39E},
                                                        {"Omicron", 0x39F},
                                                        {"Pi", 0x3A0},
                                                        {"Rho", 0x3A1},
                                                        {"Sigma", 0x3A3},
                                                        {"Tau", 0x3A4},
                                                        {"Upsilon", 0x3A5},
                                                        {"Phi", 0x3A6},
                                                        {"Chi", 0x3A7},
                                                        {"Psi", 0x3A8},
                                                        {"Omega", 0x3A9},
                                                        {"alpha", 0x3B1},
                                                        {"beta", 0x3B2},
                                                        {"gamma", 0x3B3},
                                                        {"delta", 0x3B4},
                                                        {"epsilon", 0x3B5},
                                                        {"zeta", 0x3B6},
                                                        {"eta", 0x3B7},
                                                        {"theta", 0x3B8},
                                                        {"iota", 0x3B9},
                                                        {"kappa", 0x3BA},
                                                        {"lambda", 0x3BB},
                                                        {"nu", 0x3BD},
                                                        {"xi", 0x3BE},
                                                        {"omicron", 0x3BF},
                                                        {"pi", 0x3C0},
                                                        {"rho", 0x3C1},
                                                        {"sigma", 0x3C3},
                                                        {"sigma1", 0x3C2},
                                                        {"tau", 0x3C4},
                                                        {"upsilon", 0x3C5},
                                                        {"phi", 0x3C6},
                                                        {"phi1", 0x3D5},
                                                        {"chi", 0x3C7},
                                                        {"psi", 0x3C8},
                                                        {"omega", 0x3C9},
                                                        {"theta1", 0x3D1},
                                                        {"omega1", 0x3D6},
                                                        {"lessequal", 0x2264},
                                                        {"greaterequal", 0x2265},
                                                        {"notequal", 0x2260},
                                                        {"equivalence", 0x2261},
                                                        {"approxequal", 0x2248},
                                                        {"similar", 0x223C},
                                                        {"proportional", 0x221D},
                                                        {"infinity", 0x221E},
                                                        {"element", 0x2208},
                                                        {"notelement", 0x2209},
                                                        {"universal", 0x2200},
                                                        {"existential", 0x2203},
                                                        {"emptyset", 0x2205},
                                                        {"intersection", 0x2229},
                                                        {"union", 0x222A},
                                                        {"propersubset", 0x2282},
                                                        {"propersuperset", 0x2283},
                                                        {"reflexsubset", 0x2286},
                                                        {"reflexsuperset", 0x2287},
                                                        {"logicaland", 0x2227},
                                                        {"logicalor", 0x2228},
                                                        {"radical", 0x221A},
                                                        {"integral", 0x222B},
                                                        {"summation", 0x2211},
                                                        {"product", 0x220F},
                                                        {"partialdiff", 0x2202},
                                                        {"gradient", 0x2207},
                                                        {"nabla", 0x2207},
                                                        {"angle", 0x2220},
                                                        {"therefore", 0x2234},
                                                        {"perpendicular", 0x22A5},
                                                        {"asteriskmath", 0x2217},
                                                        {"dotmath", 0x22C5},
                                                        {"circleplus", 0x2295},
                                                        {"circlemultiply", 0x2297},
                                                        {"minusplus", 0x2213},
                                                        {"prime", 0x2032},
                                                        {"arrowleft", 0x2190},
                                                        {"arrowup", 0x2191},
                                                        {"arrowright", 0x2192},
                                                        {"arrowdown", 0x2193},
                                                        {"arrowboth", 0x2194},
                                                        {"arrowupdn", 0x2195},
                                                        {"arrowdblleft", 0x21D0},
                                                        {"arrowdblup", 0x21D1},
                                                        {"arrowdblright", 0x21D2},
                                                        {"arrowdbldown", 0x21D3},
                                                        {"arrowdblboth", 0x21D4},
                                                        {"angleleft", 0x2329},
                                                        {"angleright", 0x232A},
                                                        {"lozenge", 0x25CA},
                                                        {"openbullet", 0x25E6},
                                                        {"aleph", 0x2135},
                                                        {"Ifraktur", 0x2111},
                                                        {"Rfraktur", 0x211C},
                                                        {"weierstrass", 0x2118},
                                                        {"dotlessj", 0x237},
                                                        {"breve", 0x2D8},
                                                        {"caron", 0x2C7},
                                                        {"dotaccent", 0x2D9},
                                                        {"ring", 0x2DA},
                                                        {"ogonek", 0x2DB},
                                                        {"hungarumlaut", 0x2DD}};
    // Assignment through the brackets overwrites, so a name present in both lists would end with
    // the value from simboli. No name is in both now, which makes the order of these two loops
    // irrelevant until someone adds one.
    for (auto [n, u] : fissi) m[n] = U(u);
    for (auto [n, u] : simboli) m[n] = U(u);
    // Ligature names expand to separate ASCII letters, so text obtained by glyph name contains
    // ordinary letters: ffi yields three characters. MacRoman and StandardEnc work differently,
    // giving the single characters 0xFB01 and 0xFB02 for their fi and fl codes.
    m["fi"] = "fi";
    m["fl"] = "fl";
    m["ff"] = "ff";
    m["ffi"] = "ffi";
    m["ffl"] = "ffl";
    // ICU functions do nothing when the status passed in already holds a failure, so it has to
    // start as U_ZERO_ERROR.
    UErrorCode err = U_ZERO_ERROR;
    // The normalizer is a shared instance owned by ICU and must not be deleted.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
    // These are combining marks, not the spacing accents that carry the same names in the map.
    // There acute alone is 0xB4, here it is 0x301, because normalization joins a base letter only
    // with a combining mark. The name doubles as the suffix of the glyph name, so it must be
    // spelled as fonts write it.
    const std::pair<const char*, char16_t> accenti[] = {{"acute", 0x301},    {"grave", 0x300}, {"circumflex", 0x302},
                                                        {"dieresis", 0x308}, {"tilde", 0x303}, {"ring", 0x30A},
                                                        {"cedilla", 0x327},  {"caron", 0x30C}};
    // Without a normalizer the map simply lacks the composed names. The lists above still supply
    // the few accented letters they name themselves, such as Scaron and Ydieresis.
    if (U_SUCCESS(err)) {
      // Tries 20 letters with 8 accents each, 160 pairs, including many that no alphabet uses. The
      // test on the result decides which of them become entries.
      for (char base : std::string_view("AEIOUYCNSZaeiouycnsz")) {
        for (auto [nome, comb] : accenti) {
          icu::UnicodeString s;
          // The base letter must precede the mark, since a combining mark applies to the character
          // before it. The letters and marks all fit in one UTF-16 unit, so a char16_t is enough
          // for each.
          s.append(static_cast<char16_t>(base));
          s.append(comb);
          // A fresh status for each pair keeps one failure from making ICU skip all the pairs
          // after it.
          UErrorCode e2 = U_ZERO_ERROR;
          icu::UnicodeString r = nfc->normalize(s, e2);
          // One code point means that Unicode has a composed form: e with 0x301 becomes 0xE9 and
          // is stored as eacute. C with a ring has none, stays two code points and is left out.
          // countChar32 counts code points, not UTF-16 units. For Scaron, scaron, Zcaron, zcaron
          // and Ydieresis the assignment rewrites the existing entry with the same value.
          if (U_SUCCESS(e2) && r.countChar32() == 1)
            m[std::string(1, base) + nome] = U(static_cast<uint32_t>(r.char32At(0)));
        }
      }
    }
    return m;
  }();
  return t;
}

// Picks the width table of a standard font by number. The result is a bare pointer with no length,
// so the caller has to keep its own index in range. The arrays are shared, and the caller must not
// free them.
const int16_t* Larghezze(int indice) {
  switch (indice) {
    case 0: return kHelvetica;
    case 1: return kHelveticaBold;
    case 2: return kTimesRoman;
    case 3: return kTimesBold;
    case 4: return kTimesItalic;
    case 5: return kTimesBoldItalic;
    // Any number other than 0 to 5, negative ones included, gets the Courier widths, so no index
    // is rejected. A new font needs its own case above, or it silently takes these widths.
    default: {
      // The array has to be static because a pointer to its data leaves the function. It is built
      // the first time this branch is reached.
      static const std::array<int16_t, 224> courier = [] {
        std::array<int16_t, 224> a;
        // Courier is a fixed-pitch font, so one value serves all 224 entries. The fill is
        // required, because a local std::array of integers starts with indeterminate contents.
        a.fill(600);
        return a;
      }();
      // Valid offsets from this pointer are 0 to 223.
      return courier.data();
    }
  }
}

}  // namespace vel::pdfl
