#include "core/OFormato.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/ONumeri.h"
#include "core/OUtf8.h"

namespace vel::formato {

namespace {

std::string Raggruppa(const std::string& cifre, const std::string& sep) {
  std::string out;
  size_t n = cifre.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += sep;
    out += cifre[i];
  }
  return out;
}

// Fixed decimals of |v|, rounded half away from zero on the shortest decimal form of the value
// (so 2.675 gives 2.68, as people expect, not the binary 2.67499...).
void Fisso(double v, int prec, std::string& interi, std::string& dec) {
  prec = std::clamp(prec, 0, 99);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string s(buf, r.ptr);
  auto e = s.find('e');
  int esp = std::stoi(s.substr(e + 1));
  std::string cifre;
  for (char ch : s.substr(0, e))
    if (ch != '.') cifre += ch;
  // Value = 0.cifre * 10^(esp+1); position of the decimal point within cifre:
  int punto = esp + 1;
  if (punto < 0) {
    cifre.insert(0, size_t(-punto), '0');
    punto = 0;
  }
  if (int(cifre.size()) < punto) cifre.append(size_t(punto - int(cifre.size())), '0');
  int tieni = punto + prec;
  if (int(cifre.size()) > tieni) {
    bool su = cifre[size_t(tieni)] >= '5';
    cifre.resize(size_t(tieni));
    if (su) {
      int k = tieni - 1;
      for (; k >= 0; --k) {
        if (cifre[size_t(k)] == '9') cifre[size_t(k)] = '0';
        else {
          ++cifre[size_t(k)];
          break;
        }
      }
      if (k < 0) {
        cifre.insert(cifre.begin(), '1');
        ++punto;
      }
    }
  }
  cifre.append(size_t(std::max(0, punto + prec - int(cifre.size()))), '0');
  interi = cifre.substr(0, size_t(punto));
  dec = cifre.substr(size_t(punto), size_t(prec));
  size_t nz = interi.find_first_not_of('0');
  interi = nz == std::string::npos ? "0" : interi.substr(nz);
}

std::optional<int> Precisione(std::string_view modello) {
  if (modello.size() <= 1) return std::nullopt;
  auto p = numeri::LeggiInt32(modello.substr(1));
  if (!p || *p < 0 || *p > 99) return std::nullopt;
  return *p;
}

std::string Segno(const OCultura& c, bool negativo, std::string s) { return negativo ? c.SegnoMeno + s : s; }

std::string GeneraleDouble(const OCultura& c, double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "∞" : c.SegnoMeno + "∞";
  std::string s = numeri::Testo(std::fabs(v));
  // "1e+20" -> "1E+20"; ".NET" writes exponents from 1E+15 on, shortest digits otherwise.
  auto e = s.find('e');
  std::string mant = e == std::string::npos ? s : s.substr(0, e);
  std::string exp = e == std::string::npos ? "" : s.substr(e + 1);
  auto dot = mant.find('.');
  if (dot != std::string::npos) mant.replace(dot, 1, c.SeparatoreDecimale);
  if (!exp.empty()) {
    int ev = std::stoi(exp);
    char buf[16];
    std::snprintf(buf, sizeof buf, "E%c%02d", ev < 0 ? '-' : '+', std::abs(ev));
    mant += buf;
  }
  return Segno(c, std::signbit(v) && v != 0, mant);
}

// Custom numeric pattern: "0", "00.0", "#,##0.00", "#.##".
std::optional<std::string> Personalizzato(const OCultura& c, double v, std::string_view modello) {
  size_t dot = modello.find('.');
  std::string_view intPart = modello.substr(0, dot),
                   decPart = dot == std::string_view::npos ? "" : modello.substr(dot + 1);
  int minInt = 0, minDec = 0, maxDec = 0;
  bool gruppi = false;
  for (char ch : intPart) {
    if (ch == '0') ++minInt;
    else if (ch == ',') gruppi = true;
    else if (ch != '#') return std::nullopt;
  }
  for (char ch : decPart) {
    if (ch == '0') ++minDec, ++maxDec;
    else if (ch == '#') ++maxDec;
    else return std::nullopt;
  }
  std::string interi, dec;
  Fisso(v, maxDec, interi, dec);
  while (int(dec.size()) > minDec && !dec.empty() && dec.back() == '0') dec.pop_back();
  if (interi == "0" && minInt == 0) interi.clear();
  while (int(interi.size()) < minInt) interi.insert(interi.begin(), '0');
  if (gruppi) interi = Raggruppa(interi, c.SeparatoreMigliaia);
  std::string s = interi;
  if (!dec.empty()) s += c.SeparatoreDecimale + dec;
  if (s.empty()) s = "0";
  bool zero = s.find_first_not_of("0.,") == std::string::npos;
  return Segno(c, v < 0 && !zero, s);
}

std::string NumeroDouble(const OCultura& c, double v, std::string_view modello, bool intero, int64_t iv, bool unsign,
                         uint64_t uv) {
  char k = modello.empty() ? 'G' : modello[0];
  auto prec = Precisione(modello);
  bool neg = intero ? (!unsign && iv < 0) : (v < 0);
  auto assoluto = [&]() -> std::string {
    if (unsign) return std::to_string(uv);
    if (iv == INT64_MIN) return "9223372036854775808";
    return std::to_string(iv < 0 ? -iv : iv);
  };
  switch (k) {
    case 'G':
    case 'g':
      if (modello.size() <= 1 || prec) {
        if (intero) return Segno(c, neg, assoluto());
        return GeneraleDouble(c, v);
      }
      break;
    case 'N':
    case 'n':
    case 'F':
    case 'f': {
      if (modello.size() > 1 && !prec) break;
      int p = prec.value_or(2);
      std::string interi, dec;
      if (intero) {
        interi = assoluto();
        dec = std::string(size_t(p), '0');
      } else {
        Fisso(v, p, interi, dec);
      }
      if (k == 'N' || k == 'n') interi = Raggruppa(interi, c.SeparatoreMigliaia);
      std::string s = dec.empty() ? interi : interi + c.SeparatoreDecimale + dec;
      bool zero =
          s.find_first_not_of("0") == std::string::npos ||
          (interi.find_first_not_of('0') == std::string::npos && dec.find_first_not_of('0') == std::string::npos);
      return Segno(c, neg && !zero, s);
    }
    case 'D':
    case 'd':
      if (intero && (modello.size() == 1 || prec)) {
        std::string s = assoluto();
        while (int(s.size()) < prec.value_or(0)) s.insert(s.begin(), '0');
        return Segno(c, neg, s);
      }
      break;
    case 'X':
    case 'x':
      if (intero && (modello.size() == 1 || prec)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, k == 'X' ? "%llX" : "%llx",
                      static_cast<unsigned long long>(unsign ? uv : uint64_t(iv)));
        std::string s(buf);
        while (int(s.size()) < prec.value_or(0)) s.insert(s.begin(), '0');
        return s;
      }
      break;
    case 'P':
    case 'p': {
      if (modello.size() > 1 && !prec) break;
      double pv = (intero ? (unsign ? double(uv) : double(iv)) : v) * 100.0;
      std::string s = NumeroDouble(c, std::fabs(pv), "N" + std::to_string(prec.value_or(2)), false, 0, false, 0);
      s += (c.SpazioPrimaDiPercentuale ? "\u00a0" : "") + c.SimboloPercentuale;
      return Segno(c, pv < 0, s);
    }
    case 'E':
    case 'e': {
      if (modello.size() > 1 && !prec) break;
      char buf[64];
      double dv = intero ? (unsign ? double(uv) : double(iv)) : v;
      std::snprintf(buf, sizeof buf, "%.*e", prec.value_or(6), std::fabs(dv));
      std::string s(buf);
      auto e = s.find('e');
      std::string mant = s.substr(0, e), exp = s.substr(e + 1);
      auto dot = mant.find('.');
      if (dot != std::string::npos) mant.replace(dot, 1, c.SeparatoreDecimale);
      int ev = std::stoi(exp);
      std::snprintf(buf, sizeof buf, "%c%c%03d", k, ev < 0 ? '-' : '+', std::abs(ev));
      return Segno(c, dv < 0, mant + buf);
    }
    default: break;
  }
  if (auto p = Personalizzato(c, intero ? (unsign ? double(uv) : double(iv)) : v, modello)) return *p;
  return std::string(modello);
}

std::string Due(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

std::string Offset(int minuti, int cifre) {
  char b[16];
  int a = std::abs(minuti);
  char s = minuti < 0 ? '-' : '+';
  if (cifre == 1) std::snprintf(b, sizeof b, "%c%d", s, a / 60);
  else if (cifre == 2) std::snprintf(b, sizeof b, "%c%02d", s, a / 60);
  else std::snprintf(b, sizeof b, "%c%02d:%02d", s, a / 60, a % 60);
  return b;
}

std::string DataCustom(const OCultura& c, const ODataOra& d, std::string_view p, std::optional<int> offset) {
  std::string out;
  bool conGiorno = p.find('d') != std::string_view::npos;
  auto conta = [&](size_t i) {
    size_t n = 1;
    while (i + n < p.size() && p[i + n] == p[i]) ++n;
    return n;
  };
  for (size_t i = 0; i < p.size();) {
    char ch = p[i];
    size_t n = conta(i);
    switch (ch) {
      case 'd':
        if (n == 1) out += std::to_string(d.Giorno());
        else if (n == 2) out += Due(d.Giorno());
        else if (n == 3) out += c.GiorniBrevi[size_t(d.GiornoSettimana())];
        else out += c.Giorni[size_t(d.GiornoSettimana())];
        break;
      case 'M':
        if (n == 1) out += std::to_string(d.Mese());
        else if (n == 2) out += Due(d.Mese());
        else if (n == 3) out += (conGiorno ? c.MesiBreviGenitivo : c.MesiBrevi)[size_t(d.Mese() - 1)];
        else out += (conGiorno ? c.MesiGenitivo : c.Mesi)[size_t(d.Mese() - 1)];
        break;
      case 'y': {
        int y = d.Anno();
        if (n == 1) out += std::to_string(y % 100);
        else if (n == 2) out += Due(y % 100);
        else {
          std::string s = std::to_string(y);
          while (s.size() < n) s.insert(s.begin(), '0');
          out += s;
        }
        break;
      }
      case 'h': {
        int h = d.Ora() % 12;
        if (h == 0) h = 12;
        out += n == 1 ? std::to_string(h) : Due(h);
        break;
      }
      case 'H': out += n == 1 ? std::to_string(d.Ora()) : Due(d.Ora()); break;
      case 'm': out += n == 1 ? std::to_string(d.Minuto()) : Due(d.Minuto()); break;
      case 's': out += n == 1 ? std::to_string(d.Secondo()) : Due(d.Secondo()); break;
      case 'f':
      case 'F': {
        size_t k = std::min<size_t>(n, 7);
        char b[16];
        std::snprintf(b, sizeof b, "%07lld", static_cast<long long>(d.FrazioneTicks()));
        std::string f(b, k);
        if (ch == 'F') {
          while (!f.empty() && f.back() == '0') f.pop_back();
          if (f.empty() && !out.empty() && out.back() == '.') out.pop_back();
        }
        out += f;
        break;
      }
      case 't': {
        const std::string& s = d.Ora() < 12 ? c.Am : c.Pm;
        if (n == 1) {
          size_t j = 0;
          utf8::Decodifica(s, j);
          out += s.substr(0, j);
        } else {
          out += s;
        }
        break;
      }
      case 'z': {
        int off = offset ? *offset : dataora::OffsetLocaleDaOrologioMinuti(d.Ticks);
        out += Offset(off, int(std::min<size_t>(n, 3)));
        break;
      }
      case 'K':
        if (offset) out += Offset(*offset, 3);
        else if (d.Tipo == ODataOraTipo::Utc) out += 'Z';
        else if (d.Tipo == ODataOraTipo::Locale) out += Offset(dataora::OffsetLocaleDaOrologioMinuti(d.Ticks), 3);
        n = 1;
        break;
      case '/':
        out += c.SeparatoreData;
        n = 1;
        break;
      case ':':
        out += ':';
        n = 1;
        break;
      case '\'':
      case '"': {
        size_t j = i + 1;
        while (j < p.size() && p[j] != ch) {
          if (p[j] == '\\' && j + 1 < p.size()) ++j;
          out += p[j++];
        }
        n = j - i + 1;
        break;
      }
      case '\\':
        if (i + 1 < p.size()) out += p[i + 1];
        n = 2;
        break;
      case '%': n = 1; break;
      default:
        out += ch;
        n = 1;
        break;
    }
    i += n;
  }
  return out;
}

std::string DataStandard(const OCultura& c, const ODataOra& d, std::string_view modello, std::optional<int> offset) {
  if (modello.size() == 1) {
    switch (modello[0]) {
      case 'd': return DataCustom(c, d, c.DataBreve, offset);
      case 'D': return DataCustom(c, d, c.DataLunga, offset);
      case 't': return DataCustom(c, d, c.OraBreve, offset);
      case 'T': return DataCustom(c, d, c.OraLunga, offset);
      case 'f': return DataCustom(c, d, c.DataLunga + " " + c.OraBreve, offset);
      case 'F': return DataCustom(c, d, c.DataLunga + " " + c.OraLunga, offset);
      case 'g': return DataCustom(c, d, c.DataBreve + " " + c.OraBreve, offset);
      case 'G': return DataCustom(c, d, c.DataBreve + " " + c.OraLunga, offset);
      case 'M':
      case 'm': return DataCustom(c, d, "d MMMM", offset);
      case 'Y':
      case 'y': return DataCustom(c, d, "MMMM yyyy", offset);
      case 's': return DataCustom(OCultura::Invariante(), d, "yyyy'-'MM'-'dd'T'HH':'mm':'ss", offset);
      case 'u':
        return DataCustom(OCultura::Invariante(), offset ? ODataOra{d.Ticks - *offset * kTicksPerMinuto} : d,
                          "yyyy'-'MM'-'dd HH':'mm':'ss'Z'", std::nullopt);
      case 'o':
      case 'O': return DataCustom(OCultura::Invariante(), d, "yyyy'-'MM'-'dd'T'HH':'mm':'ss.fffffffK", offset);
      default: break;
    }
  }
  return DataCustom(c, d, modello, offset);
}

std::string FormattaArg(const OCultura& c, const OArg& a, std::string_view modello) {
  return std::visit(
      [&](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) return v;
        else if constexpr (std::is_same_v<T, int64_t>) return Numero(c, v, modello);
        else if constexpr (std::is_same_v<T, uint64_t>) return Numero(c, v, modello);
        else if constexpr (std::is_same_v<T, double>) return Numero(c, v, modello);
        else if constexpr (std::is_same_v<T, ODataOra>) return Data(c, v, modello.empty() ? "G" : modello);
        else if constexpr (std::is_same_v<T, ODataOraOffset>) return Data(c, v, modello.empty() ? "G" : modello);
        else return Durata(v);
      },
      a.valore());
}

}  // namespace

std::string Numero(const OCultura& c, int64_t v, std::string_view modello) {
  return NumeroDouble(c, double(v), modello, true, v, false, 0);
}
std::string Numero(const OCultura& c, uint64_t v, std::string_view modello) {
  return NumeroDouble(c, double(v), modello, true, 0, true, v);
}
std::string Numero(const OCultura& c, double v, std::string_view modello) {
  return NumeroDouble(c, v, modello, false, 0, false, 0);
}

std::string Data(const OCultura& c, const ODataOra& d, std::string_view modello) {
  return DataStandard(c, d, modello, std::nullopt);
}
std::string Data(const OCultura& c, const ODataOraOffset& d, std::string_view modello) {
  return DataStandard(c, d.Orologio(), modello, d.OffsetMinuti);
}

std::string Durata(const ODurata& d) { return d.Testo(); }

std::string Componi(const OCultura& c, std::string_view fmt, std::initializer_list<OArg> args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  const OArg* argv = args.begin();
  size_t argc = args.size();
  for (size_t i = 0; i < fmt.size(); ++i) {
    char ch = fmt[i];
    if (ch == '}') {
      if (i + 1 < fmt.size() && fmt[i + 1] == '}') ++i;
      out += '}';
      continue;
    }
    if (ch != '{') {
      out += ch;
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    size_t chiusa = fmt.find('}', i);
    if (chiusa == std::string_view::npos) {
      out.append(fmt.substr(i));
      break;
    }
    std::string_view dentro = fmt.substr(i + 1, chiusa - i - 1);
    std::string_view modello;
    if (auto colon = dentro.find(':'); colon != std::string_view::npos) {
      modello = dentro.substr(colon + 1);
      dentro = dentro.substr(0, colon);
    }
    int allinea = 0;
    if (auto comma = dentro.find(','); comma != std::string_view::npos) {
      allinea = std::clamp(numeri::LeggiInt32(dentro.substr(comma + 1)).value_or(0), -1000, 1000);
      dentro = dentro.substr(0, comma);
    }
    auto idx = numeri::LeggiInt32(dentro);
    if (!idx || *idx < 0 || size_t(*idx) >= argc) {
      out.append(fmt.substr(i, chiusa - i + 1));
      i = chiusa;
      continue;
    }
    std::string val = FormattaArg(c, argv[*idx], modello);
    size_t len = utf8::LunghezzaUtf16(val);
    size_t larghezza = size_t(std::abs(allinea));
    if (len < larghezza) {
      std::string pad(larghezza - len, ' ');
      val = allinea < 0 ? val + pad : pad + val;
    }
    out += val;
    i = chiusa;
  }
  return out;
}

std::string Dimensione(const OCultura& c, int64_t byte) {
  if (byte < 1024) return std::to_string(byte) + " B";
  if (byte < 1048576) return std::to_string(byte / 1024) + " KB";
  return Numero(c, double(byte) / 1048576.0, "0.0") + " MB";
}

}  // namespace vel::formato
