/*
 * Turns text from logical order into what is drawn from left to right, and finds line breaks in
 * CJK text. Visuale shows the path: Forme picks the joined Arabic shapes, Livelli gives each
 * character a level, and Ordina reverses runs by level and mirrors brackets. Shaping comes first
 * because joining depends on logical neighbours and because it can shorten the text, so levels
 * must be computed on its result. Lettere undoes the shaping through the reverse half of the same
 * table, which is built once and then only read.
 */
#include "render/OTestoBidi.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "render/OUnicode.h"

namespace vel {

namespace {

using Forme4 = std::array<char32_t, 4>;  // isolated, final, initial, medial

// Both directions of Arabic shaping: forme leads from a letter to its shapes, with 0 for a shape
// it lacks, and inverso from a shape back to its letter.
struct TabellaForme {
  std::unordered_map<char32_t, Forme4> forme;
  std::unordered_map<char32_t, char32_t> inverso;

  // The n shapes are consecutive code points in the order of Forme4. A letter with n = 2 has no
  // initial or medial shape, which is how the joining tests know that it never connects to the
  // letter after it.
  void Registra(char32_t lettera, char32_t primo, int n) {
    Forme4 f{0, 0, 0, 0};
    for (int k = 0; k < n; ++k) f[size_t(k)] = primo + char32_t(k);
    forme[lettera] = f;
    for (int k = 0; k < n; ++k) inverso[primo + char32_t(k)] = lettera;
  }

  TabellaForme() {
    static const char32_t due[] = {0x622, 0x623, 0x624, 0x625, 0x627, 0x629, 0x62F, 0x630, 0x631, 0x632, 0x648, 0x649};
    // The shapes of both blocks follow one another without gaps, so codice runs on from the first
    // call into the second, and a wrong count in due would shift every later letter. 0x621 takes
    // 0xFE80, 0x622 takes 0xFE81 and 0xFE82, and 0x641 starts at 0xFED1.
    char32_t codice = 0xFE80;
    auto registraBlocco = [&](char32_t da, char32_t a) {
      for (char32_t c = da; c <= a; ++c) {
        int n = 4;
        if (c == 0x621) n = 1;
        else if (std::find(std::begin(due), std::end(due), c) != std::end(due)) n = 2;
        Registra(c, codice, n);
        codice += char32_t(n);
      }
    };
    registraBlocco(0x621, 0x63A);
    registraBlocco(0x641, 0x64A);
    Registra(0x67E, 0xFB56, 4);
    Registra(0x686, 0xFB7A, 4);
    Registra(0x698, 0xFB8A, 2);
    Registra(0x6A9, 0xFB8E, 4);
    Registra(0x6AF, 0xFB92, 4);
    Registra(0x6CC, 0xFBFC, 4);
    Registra(0x679, 0xFB66, 4);
    Registra(0x688, 0xFB88, 2);
    Registra(0x691, 0xFB8C, 2);
    Registra(0x6BA, 0xFB9E, 2);
    Registra(0x6BE, 0xFBAA, 4);
    Registra(0x6C1, 0xFBA6, 4);
    Registra(0x6D2, 0xFBAE, 2);
    // Lam-alef ligatures, for reading shaped text back.
    inverso[0xFEF5] = inverso[0xFEF6] = 0x644;
    inverso[0xFEF7] = inverso[0xFEF8] = 0x644;
    inverso[0xFEF9] = inverso[0xFEFA] = 0x644;
    inverso[0xFEFB] = inverso[0xFEFC] = 0x644;
  }
};

const TabellaForme& Tabella() {
  static const TabellaForme t;
  return t;
}

// Null for a character without shapes. The pointer stays valid, since the table does not change
// after it is built.
const Forme4* FormeDi(char32_t c) {
  const auto& f = Tabella().forme;
  auto it = f.find(c);
  return it == f.end() ? nullptr : &it->second;
}

bool Tra(char32_t c, char32_t a, char32_t b) { return c >= a && c <= b; }

// Characters that may not begin a line, and below them those that may not end one. ASCII marks are
// listed too, because they can stand next to a CJK character.
constexpr std::u32string_view kNonInizio =
    U"、。，．・：；？！ヽヾゝゞ々ー」』）〕］｝〉》】〙〗〟’”ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶㇰㇱㇲㇳ"
    U"ㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿ゠–〜‼⁇⁈⁉)]},.!?:;%";
constexpr std::u32string_view kNonFine = U"「『（〔［｛〈《【〘〖〝‘“([{";

}  // namespace

// The order of the tests matters. Arabic digits, separators and vowel marks lie inside the AL
// range, so they must be picked out before it is tested. Explicit embedding and isolate controls
// have no class of their own here and end as ON.
OTestoBidi::Tipo OTestoBidi::TipoDi(char32_t c) {
  if ((c >= '0' && c <= '9') || c == 0xB2 || c == 0xB3 || c == 0xB9 || Tra(c, 0x6F0, 0x6F9)) return EN;
  if (Tra(c, 0x660, 0x669) || c == 0x66B || c == 0x66C) return AN;
  if (c == 0x20 || c == 0x3000 || Tra(c, 0x2000, 0x200A)) return WS;
  if (c == 0x09) return S;
  if (c == 0x0A || c == 0x0D || c == 0x2029) return B;
  if (c == '+' || c == '-' || c == 0x2212) return ES;
  if (c == '#' || c == '$' || c == '%' || c == 0xA2 || c == 0xA3 || c == 0xA5 || c == 0xB0 || c == 0x66A ||
      c == 0x2030 || c == 0x20AC)
    return ET;
  if (c == ',' || c == '.' || c == '/' || c == ':' || c == 0xA0 || c == 0x60C || c == 0x202F) return CS;
  if (unicode::MarcaNonSpaziante(c)) return NSM;
  if (Tra(c, 0x590, 0x5FF) || Tra(c, 0x7C0, 0x85F) || Tra(c, 0xFB1D, 0xFB4F) || c == 0x200F) return R;
  if (Tra(c, 0x600, 0x7BF) || Tra(c, 0x860, 0x8FF) || Tra(c, 0xFB50, 0xFDFF) || Tra(c, 0xFE70, 0xFEFE)) return AL;
  if (c == 0x200E || unicode::Lettera(c) || unicode::CifraDecimale(c) || c > 0xFFFF) return L;
  return ON;
}

bool OTestoBidi::ContieneRtl(std::u32string_view t) {
  for (char32_t c : t) {
    if (c < 0x590) continue;
    Tipo k = TipoDi(c);
    if (k == R || k == AL || k == AN) return true;
  }
  return false;
}

// The byte scan only saves decoding. A euro sign, with first byte 0xE2, passes it too and is then
// rejected by the test on code points.
bool OTestoBidi::ContieneRtl(std::string_view s) {
  bool alto = false;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0xD6) alto = true;  // U+0590 and above start with byte >= 0xD6
  return alto && ContieneRtl(unicode::InPunti(s));
}

// Applies the implicit rules of the Unicode Bidirectional Algorithm in sequence, each pass relying
// on the classes left by the one before. Both ends of the text count as having the base direction.
// For base left-to-right, a Latin letter, two Hebrew letters, a space and "12" get levels 0, 1, 1,
// 1, 2, 2.
std::vector<uint8_t> OTestoBidi::Livelli(std::u32string_view t, bool rtl) {
  const size_t n = t.size();
  const uint8_t e = rtl ? 1 : 0;
  const Tipo sos = rtl ? R : L;
  std::vector<Tipo> k(n), primi(n);
  // The original classes are kept in primi because k is overwritten, and the last step must still
  // recognise spaces.
  for (size_t i = 0; i < n; ++i) primi[i] = k[i] = TipoDi(t[i]);
  for (size_t i = 0; i < n; ++i)
    if (k[i] == NSM) k[i] = i == 0 ? sos : k[i - 1];
  // European digits after an Arabic letter become AN. This must happen before AL is merged into R,
  // which would hide the difference from Hebrew.
  Tipo forte = sos;
  for (size_t i = 0; i < n; ++i) {
    if (k[i] == L || k[i] == R || k[i] == AL) forte = k[i];
    else if (k[i] == EN && forte == AL) k[i] = AN;
  }
  for (auto& x : k)
    if (x == AL) x = R;
  // A single separator between two numbers of one kind joins them, so "1,5" stays one number. In
  // "1,,5" neither comma has a number on both sides, and both end up neutral.
  for (size_t i = 1; i + 1 < n; ++i) {
    if (k[i] == ES && k[i - 1] == EN && k[i + 1] == EN) k[i] = EN;
    else if (k[i] == CS && k[i - 1] == EN && k[i + 1] == EN) k[i] = EN;
    else if (k[i] == CS && k[i - 1] == AN && k[i + 1] == AN) k[i] = AN;
  }
  for (size_t i = 0; i < n;) {
    if (k[i] != ET) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && k[j] == ET) ++j;
    // A whole run of signs such as % or $ joins a European number that touches it on either side,
    // as in "50%" or "$5".
    bool vicino = (i > 0 && k[i - 1] == EN) || (j < n && k[j] == EN);
    if (vicino)
      for (size_t q = i; q < j; ++q) k[q] = EN;
    i = j;
  }
  for (auto& x : k)
    if (x == ES || x == ET || x == CS) x = ON;
  forte = sos;
  for (size_t i = 0; i < n; ++i) {
    if (k[i] == L || k[i] == R) forte = k[i];
    else if (k[i] == EN && forte == L) k[i] = L;
  }
  // For the neutrals beside them, numbers count as right-to-left.
  auto direzione = [](Tipo x) { return x == L ? L : R; };
  for (size_t i = 0; i < n;) {
    if (!Neutro(k[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && Neutro(k[j])) ++j;
    Tipo prima = i == 0 ? sos : direzione(k[i - 1]);
    Tipo dopo = j == n ? sos : direzione(k[j]);
    // Neutrals between equal directions take that direction, otherwise the base one.
    Tipo d = prima == dopo ? prima : (rtl ? R : L);
    for (size_t q = i; q < j; ++q) k[q] = d;
    i = j;
  }
  std::vector<uint8_t> lv(n);
  for (size_t i = 0; i < n; ++i) {
    if (e == 0) lv[i] = k[i] == R ? 1 : (k[i] == EN || k[i] == AN) ? 2 : 0;
    else lv[i] = k[i] == R ? 1 : 2;
  }
  // Spaces at the end return to the base level, so they go to the end of the line in the base
  // direction instead of staying with the run before them.
  for (size_t i = n; i-- > 0;) {
    if (primi[i] == B || primi[i] == S || primi[i] == WS) lv[i] = e;
    else break;
  }
  return lv;
}

// The result gives, for each visual position, the logical index shown there. Runs are reversed
// from the highest level down to the lowest odd one. Levels 0, 1, 1, 1, 2, 2 first swap the two
// digits, then turn positions 1 to 5, giving 0, 4, 5, 3, 2, 1, so the number still reads forwards.
std::vector<int> OTestoBidi::OrdineVisivo(const std::vector<uint8_t>& livelli) {
  const int n = static_cast<int>(livelli.size());
  std::vector<int> ordine(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) ordine[size_t(i)] = i;
  uint8_t alto = 0, bassoDispari = 255;
  for (uint8_t l : livelli) {
    alto = std::max(alto, l);
    if (l & 1) bassoDispari = std::min(bassoDispari, l);
  }
  if (bassoDispari == 255) return ordine;
  std::vector<uint8_t> lv = livelli;
  for (int livello = alto; livello >= bassoDispari; --livello) {
    for (int i = 0; i < n;) {
      if (lv[size_t(i)] < livello) {
        ++i;
        continue;
      }
      int j = i;
      while (j < n && lv[size_t(j)] >= livello) ++j;
      std::reverse(ordine.begin() + i, ordine.begin() + j);
      // The levels are reversed along with the indexes, so that the next pass finds its runs at
      // the new positions.
      std::reverse(lv.begin() + i, lv.begin() + j);
      i = j;
    }
  }
  return ordine;
}

// Needs one level for each character of t, in logical order. A character on an odd level is
// mirrored, so an opening bracket still opens towards its text.
std::u32string OTestoBidi::Ordina(std::u32string_view t, const std::vector<uint8_t>& livelli) {
  std::u32string r;
  r.reserve(t.size());
  for (int i : OrdineVisivo(livelli)) {
    char32_t c = t[size_t(i)];
    r.push_back((livelli[size_t(i)] & 1) ? Specchio(c) : c);
  }
  return r;
}

char32_t OTestoBidi::Specchio(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> coppie[] = {
      {'(', ')'}, {'<', '>'}, {'[', ']'}, {'{', '}'}, {0xAB, 0xBB}, {0x2039, 0x203A}, {0xFF08, 0xFF09}};
  for (auto [a, b] : coppie) {
    if (c == a) return b;
    if (c == b) return a;
  }
  return c;
}

bool OTestoBidi::ContieneArabo(std::u32string_view t) {
  for (char32_t c : t)
    if (Tra(c, 0x600, 0x6FF) || Tra(c, 0x750, 0x77F) || Tra(c, 0x8A0, 0x8FF)) return true;
  return false;
}

// The isolated lam-alef ligature for this alef. The final shape is the next code point.
std::optional<char32_t> OTestoBidi::Alef(char32_t c) {
  switch (c) {
    case 0x622: return 0xFEF5;
    case 0x623: return 0xFEF7;
    case 0x625: return 0xFEF9;
    case 0x627: return 0xFEFB;
    default: return std::nullopt;
  }
}

// Tatweel (0x640) and the zero width joiner (0x200D) connect on both sides without being in the
// table. For other characters, having an initial shape means joining the next letter.
bool OTestoBidi::UnisceAvanti(char32_t c) {
  if (c == 0x640 || c == 0x200D) return true;
  const Forme4* f = FormeDi(c);
  return f && (*f)[2] != 0;
}

bool OTestoBidi::UnisceIndietro(char32_t c) {
  if (c == 0x640 || c == 0x200D) return true;
  const Forme4* f = FormeDi(c);
  return f && (*f)[1] != 0;
}

// Vowel marks are skipped here and in Seguente, because they do not interrupt the joining of the
// letters around them. The result is -1 when there is no such neighbour.
int OTestoBidi::Precedente(std::u32string_view t, int i) {
  for (int k = i - 1; k >= 0; --k)
    if (!unicode::MarcaNonSpaziante(t[size_t(k)])) return k;
  return -1;
}

int OTestoBidi::Seguente(std::u32string_view t, int i) {
  for (int k = i + 1; k < static_cast<int>(t.size()); ++k)
    if (!unicode::MarcaNonSpaziante(t[size_t(k)])) return k;
  return -1;
}

// Each letter's shape depends on whether its neighbours can join it. In 0x628 0x627 0x628 the
// first becomes initial 0xFE91 and the alef final 0xFE8E. The last stays isolated, 0xFE8F, because
// an alef does not connect forwards.
std::u32string OTestoBidi::Forme(std::u32string_view t) {
  if (!ContieneArabo(t)) return std::u32string(t);
  std::u32string r;
  r.reserve(t.size());
  const int n = static_cast<int>(t.size());
  for (int i = 0; i < n; ++i) {
    char32_t c = t[size_t(i)];
    const Forme4* f = FormeDi(c);
    if (!f) {
      r.push_back(c);
      continue;
    }
    int p = Precedente(t, i);
    bool uniscePrima = p >= 0 && UnisceAvanti(t[size_t(p)]);
    // Lam directly followed by an alef becomes one ligature, and the alef is consumed, so the
    // result is a character shorter and indexes into t no longer fit it.
    if (c == 0x644 && i + 1 < n) {
      if (auto lig = Alef(t[size_t(i + 1)])) {
        r.push_back(*lig + (uniscePrima ? 1 : 0));
        ++i;
        continue;
      }
    }
    int q = Seguente(t, i);
    bool unisceDopo = q >= 0 && (*f)[2] != 0 && UnisceIndietro(t[size_t(q)]);
    bool finale = uniscePrima && (*f)[1] != 0;
    char32_t codice = unisceDopo && finale ? (*f)[3] : finale ? (*f)[1] : unisceDopo ? (*f)[2] : (*f)[0];
    r.push_back(codice ? codice : c);
  }
  return r;
}

std::string OTestoBidi::Forme(std::string_view s) {
  bool arabo = false;
  for (char c : s) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0xD8 && b <= 0xDB) arabo = true;  // U+0600..U+06FF, U+0750..U+077F lead bytes
    if (b == 0xE0) arabo = true;               // may be U+08A0..U+08FF
  }
  if (!arabo) return std::string(s);
  auto p = unicode::InPunti(s);
  // 0xE0 also begins characters of other scripts, so the decoded text is tested again.
  if (!ContieneArabo(p)) return std::string(s);
  return unicode::InUtf8(Forme(p));
}

std::string OTestoBidi::Visuale(std::string_view s, bool rtl) {
  auto f = Forme(unicode::InPunti(s));
  // A right-to-left base is ordered even without right-to-left letters, because trailing spaces
  // move: "ab " becomes " ab".
  if (!rtl && !ContieneRtl(f)) return unicode::InUtf8(f);
  return unicode::InUtf8(Ordina(f, Livelli(f, rtl)));
}

bool OTestoBidi::Cjk(char32_t c) {
  return Tra(c, 0x2E80, 0x2FDF) || Tra(c, 0x3000, 0x30FF) || Tra(c, 0x31C0, 0x31FF) || Tra(c, 0x3400, 0x4DBF) ||
         Tra(c, 0x4E00, 0x9FFF) || Tra(c, 0xF900, 0xFAFF) || Tra(c, 0xFE30, 0xFE4F) || Tra(c, 0xFF00, 0xFF60) ||
         Tra(c, 0xFFE0, 0xFFE6);
}

bool OTestoBidi::ContieneCjk(std::u32string_view t) { return std::any_of(t.begin(), t.end(), Cjk); }

bool OTestoBidi::ContieneCjk(std::string_view s) {
  // The first range of Cjk starts at U+2E80, whose first byte is 0xE2, so text with only lower
  // bytes needs no decoding.
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0xE2) return ContieneCjk(unicode::InPunti(s));
  return false;
}

// A cut falls between two characters if at least one is CJK, the second may begin a line and the
// first may end one. "漢字、AB" gives "漢", "字、" and "AB". The pieces keep their order, and text
// without CJK comes back as one piece.
std::vector<std::string> OTestoBidi::SegmentiCjk(std::string_view s) {
  if (!ContieneCjk(s)) return {std::string(s)};
  auto t = unicode::InPunti(s);
  std::vector<std::string> r;
  size_t inizio = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    if (!Cjk(t[i]) && !Cjk(t[i - 1])) continue;
    if (kNonInizio.find(t[i]) != std::u32string_view::npos) continue;
    if (kNonFine.find(t[i - 1]) != std::u32string_view::npos) continue;
    r.push_back(unicode::InUtf8(std::u32string_view(t).substr(inizio, i - inizio)));
    inizio = i;
  }
  r.push_back(unicode::InUtf8(std::u32string_view(t).substr(inizio)));
  return r;
}

std::u32string OTestoBidi::Lettere(std::u32string_view t) {
  const auto& inv = Tabella().inverso;
  std::u32string r;
  r.reserve(t.size());
  for (char32_t c : t) {
    auto it = inv.find(c);
    if (it == inv.end()) {
      r.push_back(c);
      continue;
    }
    r.push_back(it->second);
    // A ligature stands for two letters, so its alef follows the lam. The shapes come in pairs:
    // 0xFEF8 gives (0xFEF8 - 0xFEF5) / 2 = 1, hence 0x623.
    if (c >= 0xFEF5 && c <= 0xFEFC) {
      static constexpr char32_t alef[] = {0x622, 0x623, 0x625, 0x627};
      r.push_back(alef[(c - 0xFEF5) / 2]);
    }
  }
  return r;
}

}  // namespace vel
