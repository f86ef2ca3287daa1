/*
 * Reads the date of a mail header into a local time with its offset, in two stages. Analizza
 * removes comments and commas and reads day, month, year, time and zone by their position among
 * the words. If that gives no valid date, Ripiego splits the original text into numbers, words and
 * signs and works out the role of each. Both end in Componi, which checks the ranges, and a text
 * neither can read gives nullopt.
 */
#include "mailstore/mime/OMailDate.h"

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "core/OTesto.h"

namespace vel {

namespace {

constexpr std::array<std::string_view, 12> kMesi = {"jan", "feb", "mar", "apr", "may", "jun",
                                                    "jul", "aug", "sep", "oct", "nov", "dec"};

// An offset in minutes, positive east of UTC: EST is -300, five hours behind.
struct Zona {
  std::string_view nome;
  int minuti;
};
constexpr std::array<Zona, 21> kZone = {
    {{"UT", 0},     {"UTC", 0},    {"GMT", 0},    {"Z", 0},      {"WET", 0},    {"EST", -300}, {"EDT", -240},
     {"CST", -360}, {"CDT", -300}, {"MST", -420}, {"MDT", -360}, {"PST", -480}, {"PDT", -420}, {"CET", 60},
     {"MET", 60},   {"BST", 60},   {"WEST", 60},  {"CEST", 120}, {"MEST", 120}, {"", 0},       {"", 0}}};

// Bytes from 0x80 count as letters, so a word in UTF-8 stays in one piece.
bool Lettera(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
}
bool Cifra(char c) { return c >= '0' && c <= '9'; }

// Month 1-12 from the first three letters, or 0.
int Mese(std::string_view t) {
  // Three letters decide, so "Sept" and "September" both give 9. Ripiego checks the rest of the
  // word itself.
  if (t.size() < 3) return 0;
  std::string p = testo::Minuscolo(t.substr(0, 3));
  for (size_t i = 0; i < kMesi.size(); ++i)
    if (p == kMesi[i]) return int(i) + 1;
  return 0;
}

// A decimal integer with optional surrounding blanks and sign.
std::optional<int> Intero(std::string_view s) {
  s = testo::Trim(s);
  // from_chars accepts a minus but no plus. The whole text must be used up: "12a" gives nullopt,
  // as does a number too large for int.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

int Fuso(std::string_view t) {
  if (t.size() > 4 && (t[0] == '+' || t[0] == '-')) {
    std::string_view q = t.substr(1, 4);
    bool cifre = true;
    for (char c : q) cifre = cifre && Cifra(c);
    if (cifre) {
      // "+0530" gives v = 530, then 5 * 60 + 30 = 330 minutes.
      int v = (q[0] - '0') * 1000 + (q[1] - '0') * 100 + (q[2] - '0') * 10 + (q[3] - '0');
      int m = (v / 100) * 60 + v % 100;
      // Beyond 14 hours, as for an unknown zone name, the offset becomes 0 and the date is still
      // read.
      if (m > 840) return 0;
      return t[0] == '-' ? -m : m;
    }
  }
  for (const Zona& z : kZone)
    if (!z.nome.empty() && testo::UgualeIgnoraCase(z.nome, t)) return z.minuti;
  return 0;
}

// Nested parentheses are counted, so "(a (b) c)" goes as a whole. An unclosed one drops the rest
// of the text; a lone closing one is kept.
std::string TogliCommenti(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  int livello = 0;
  for (char c : s) {
    if (c == '(') ++livello;
    else if (c == ')' && livello > 0) --livello;
    else if (livello == 0) r += c;
  }
  return r;
}

std::optional<ODataOraOffset> Componi(int anno, int mese, int giorno, int ora, int minuto, int secondo,
                                      int64_t frazione, int offset) {
  // Second 60 is refused here, which is why Analizza lowers it to 59 before calling.
  if (anno < 1 || anno > 9999 || mese < 1 || mese > 12 || giorno < 1 || giorno > dataora::GiorniNelMese(anno, mese) ||
      ora < 0 || ora > 23 || minuto < 0 || minuto > 59 || secondo < 0 || secondo > 59)
    return std::nullopt;
  auto d = ODataOra::Da(anno, mese, giorno, ora, minuto, secondo);
  if (!d) return std::nullopt;
  ODataOraOffset r{d->Ticks + frazione, offset};
  // The instant must stay inside the representable range too.
  if (r.UtcTicks() < 0 || r.UtcTicks() > kTicksMassimi) return std::nullopt;
  return r;
}

// --- the general reader ---

struct Pezzo {
  enum Tipo { Numero, Parola, Segno } tipo;
  // A view into the text given to Pezzi, which has to outlive the pieces.
  std::string_view testo;
};

std::vector<Pezzo> Pezzi(std::string_view s) {
  std::vector<Pezzo> r;
  size_t i = 0;
  // Stops at 64 pieces. Ripiego refuses a list of that size, because it may have been cut short.
  while (i < s.size() && r.size() < 64) {
    const char c = s[i];
    if (Cifra(c)) {
      size_t j = i;
      while (j < s.size() && Cifra(s[j])) ++j;
      r.push_back({Pezzo::Numero, s.substr(i, j - i)});
      i = j;
    } else if (Lettera(c)) {
      size_t j = i;
      while (j < s.size() && Lettera(s[j])) ++j;
      r.push_back({Pezzo::Parola, s.substr(i, j - i)});
      i = j;
    } else if (testo::IsSpazio(c)) {
      ++i;
    } else {
      r.push_back({Pezzo::Segno, s.substr(i, 1)});
      ++i;
    }
  }
  return r;
}

// Seven digits, the unit of Ticks: "25" is filled up with five zeros to 2500000, and digits after
// the seventh are dropped.
int64_t Frazione(std::string_view cifre) {
  int64_t f = 0;
  int n = 0;
  for (char c : cifre) {
    if (n == 7) break;
    f = f * 10 + (c - '0');
    ++n;
  }
  while (n++ < 7) f *= 10;
  return f;
}

bool GiornoSettimana(std::string_view w) {
  static constexpr std::array<std::string_view, 7> giorni = {"sunday",   "monday", "tuesday", "wednesday",
                                                             "thursday", "friday", "saturday"};
  std::string p = testo::Minuscolo(w);
  for (auto g : giorni)
    if (p == g || (p.size() == 3 && g.substr(0, 3) == p)) return true;
  return false;
}

}  // namespace

// Takes the pieces in almost free order, but one it cannot place makes the whole text fail instead
// of being skipped. The numbers left after time and offset are assigned to day, month and year at
// the end.
std::optional<ODataOraOffset> OMailDate::Ripiego(std::string_view s) {
  auto p = Pezzi(s);
  if (p.empty() || p.size() >= 64) return std::nullopt;
  std::vector<int> numeriData;    // numbers outside the time, in order
  std::vector<size_t> cifreData;  // their digit counts
  int mese = 0;
  bool meseParola = false;
  int ora = 0, minuto = 0, secondo = 0;
  int64_t frazione = 0;
  bool conOra = false, pm = false, am = false;
  std::optional<int> offset;
  bool isoData = false;
  char separatoreData = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Pezzo& x = p[i];
    if (x.tipo == Pezzo::Numero) {
      // A colon between two numbers marks the time, and only the first such pair is taken.
      if (i + 2 < p.size() && p[i + 1].testo == ":" && p[i + 2].tipo == Pezzo::Numero && !conOra) {
        auto h = Intero(x.testo), m = Intero(p[i + 2].testo);
        if (!h || !m || x.testo.size() > 2 || p[i + 2].testo.size() > 2) return std::nullopt;
        ora = *h;
        minuto = *m;
        conOra = true;
        i += 2;
        if (i + 2 < p.size() && p[i + 1].testo == ":" && p[i + 2].tipo == Pezzo::Numero) {
          if (p[i + 2].testo.size() > 2) return std::nullopt;
          secondo = *Intero(p[i + 2].testo);
          i += 2;
          if (i + 2 < p.size() && (p[i + 1].testo == "." || p[i + 1].testo == ",") && p[i + 2].tipo == Pezzo::Numero) {
            frazione = Frazione(p[i + 2].testo);
            i += 2;
          }
        }
        continue;
      }
      // Nine digits always fit in an int, so the conversion below needs no check.
      if (x.testo.size() > 9) return std::nullopt;
      numeriData.push_back(*Intero(x.testo));
      cifreData.push_back(x.testo.size());
      continue;
    }
    if (x.tipo == Pezzo::Parola) {
      std::string w = testo::Minuscolo(x.testo);
      if (w == "t" && conOra == false && !numeriData.empty()) continue;
      if (w == "am") {
        am = true;
        continue;
      }
      if (w == "pm") {
        pm = true;
        continue;
      }
      if (w == "z" || w == "gmt" || w == "utc" || w == "ut") {
        // A zone name does not replace an offset already read, whereas a numeric one does:
        // "GMT+0200" ends as 120.
        if (!offset) offset = 0;
        continue;
      }
      if (GiornoSettimana(w)) continue;
      if (int m = Mese(w); m && !meseParola) {
        // A month name spelled out in full or abbreviated (with or without a dot).
        static constexpr std::array<std::string_view, 12> interi = {"january",   "february", "march",    "april",
                                                                    "may",       "june",     "july",     "august",
                                                                    "september", "october",  "november", "december"};
        if (w.size() == 3 || w == interi[size_t(m - 1)] || w == "sept") {
          mese = m;
          meseParola = true;
          continue;
        }
      }
      if (w == "of" || w == "at") continue;
      // Ordinal endings arrive as separate words: "5th" is split into 5 and th.
      if ((w == "st" || w == "nd" || w == "rd" || w == "th") && !numeriData.empty()) continue;
      return std::nullopt;
    }
    // Signs.
    const char c = x.testo[0];
    // Before the time a minus separates parts of the date; after it, a sign and a number are an
    // offset, as "+0100", "+1" or "+01:30".
    if ((c == '+' || c == '-') && conOra && i + 1 < p.size() && p[i + 1].tipo == Pezzo::Numero) {
      std::string_view n = p[i + 1].testo;
      int hh = 0, mm = 0;
      if (n.size() == 4) {
        hh = *Intero(n.substr(0, 2));
        mm = *Intero(n.substr(2, 2));
        i += 1;
      } else if (n.size() <= 2) {
        hh = *Intero(n);
        i += 1;
        if (i + 2 < p.size() && p[i + 1].testo == ":" && p[i + 2].tipo == Pezzo::Numero && p[i + 2].testo.size() == 2) {
          mm = *Intero(p[i + 2].testo);
          i += 2;
        }
      } else {
        return std::nullopt;
      }
      // Same limit as in Fuso, but here a larger offset makes the reading fail.
      if (hh > 14 || mm > 59 || hh * 60 + mm > 840) return std::nullopt;
      offset = c == '-' ? -(hh * 60 + mm) : hh * 60 + mm;
      continue;
    }
    if (c == '-' || c == '/' || c == '.') {
      if (!conOra) {
        if (separatoreData == 0) separatoreData = c;
        if (c == '-' && cifreData.size() == 1 && cifreData[0] == 4) isoData = true;
      }
      continue;
    }
    if (c == ',') continue;
    return std::nullopt;
  }
  if (pm || am) {
    if (!conOra || ora < 1 || ora > 12) return std::nullopt;
    // 3 pm becomes 15, 12 pm stays 12 and 12 am becomes 0.
    if (pm && ora != 12) ora += 12;
    if (am && ora == 12) ora = 0;
  }
  int anno = 0, giorno = 0;
  if (meseParola) {
    if (numeriData.size() != 2) return std::nullopt;
    // The year is the four-digit number, or the one that cannot be a day.
    if (cifreData[0] >= 3 || numeriData[0] > 31) {
      anno = numeriData[0];
      giorno = numeriData[1];
    } else {
      giorno = numeriData[0];
      anno = numeriData[1];
      // Two-digit years turn at 50: 49 is 2049, 50 is 1950.
      if (cifreData[1] <= 2) anno += anno < 50 ? 2000 : 1900;
    }
  } else {
    if (numeriData.size() != 3) return std::nullopt;
    // A long first number is the year: 2024-03-05 is 5 March. Otherwise 03/05/24 is also 5 March
    // 2024.
    if (cifreData[0] >= 3 || isoData) {
      anno = numeriData[0];
      mese = numeriData[1];
      giorno = numeriData[2];
    } else {
      // Invariant culture: month first.
      mese = numeriData[0];
      giorno = numeriData[1];
      anno = numeriData[2];
      if (cifreData[2] <= 2) anno += anno < 50 ? 2000 : 1900;
    }
    (void)separatoreData;
  }
  // Without a time the result is midnight, without an offset UTC.
  return Componi(anno, mese, giorno, ora, minuto, secondo, frazione, offset.value_or(0));
}

std::optional<ODataOraOffset> OMailDate::Analizza(std::optional<std::string_view> ingresso) {
  if (!ingresso || testo::Trim(*ingresso).empty()) return std::nullopt;
  const std::string_view dato = *ingresso;
  // The words in t are views into this string, so it must live as long as they do.
  std::string senza = TogliCommenti(dato);
  for (char& c : senza)
    if (c == ',') c = ' ';
  std::vector<std::string_view> t;
  t.reserve(17);  // the most words read
  {
    std::string_view s = senza;
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && testo::IsSpazio(s[i])) ++i;
      size_t j = i;
      while (j < s.size() && !testo::IsSpazio(s[j])) ++j;
      if (j > i) t.push_back(s.substr(i, j - i));
      i = j;
      if (t.size() > 16) break;
    }
  }
  // Removes one leading word that is not a month, usually the weekday, whatever it says.
  if (!t.empty() && Lettera(t[0][0]) && Mese(t[0]) == 0) t.erase(t.begin());
  // Turns "Mar 5" into "5 Mar", the order expected below.
  if (t.size() >= 2 && Mese(t[0]) != 0 && Intero(t[1])) std::swap(t[0], t[1]);
  if (t.size() >= 4) {
    auto giorno = Intero(t[0]);
    auto anno = Intero(t[2]);
    const int mese = Mese(t[1]);
    if (giorno && anno && mese) {
      int a = *anno;
      const std::string_view cifreAnno = testo::Trim(t[2]);
      if (a < 100 && cifreAnno.size() < 3) a += a < 50 ? 2000 : 1900;
      std::vector<std::string_view> hms;
      hms.reserve(3);
      {
        size_t i = 0;
        std::string_view tt = t[3];
        while (true) {
          size_t c = tt.find(':', i);
          hms.push_back(tt.substr(i, c == std::string_view::npos ? std::string_view::npos : c - i));
          if (c == std::string_view::npos) break;
          i = c + 1;
        }
      }
      if (hms.size() >= 2) {
        auto h = Intero(hms[0]), m = Intero(hms[1]);
        if (h && m) {
          int sec = 0;
          if (hms.size() >= 3) {
            std::string_view sp = hms[2];
            // The fraction is cut off in this stage; "30.5" counts as 30, and unreadable seconds
            // as 0.
            sp = sp.substr(0, sp.find('.'));
            sec = Intero(sp).value_or(0);
          }
          // A leap second, 23:59:60, is read as 23:59:59.
          if (sec > 59) sec = 59;
          const int zona = t.size() >= 5 ? Fuso(t[4]) : 0;
          if (auto r = Componi(a, mese, *giorno, *h, *m, sec, 0, zona)) return r;
        }
      }
    }
  }
  // Receives the text as written, not senza: Ripiego passes over commas, but a parenthesis makes
  // it give up.
  return Ripiego(dato);
}

}  // namespace vel
