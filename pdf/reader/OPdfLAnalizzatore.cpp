#include "pdf/reader/OPdfLAnalizzatore.h"

#include <charconv>
#include <cstring>

namespace vel {

namespace {
struct Annidamento {
  int& p;
  explicit Annidamento(int& x) : p(x) {
    if (++p > OPdfLAnalizzatore::kProfonditaMassima) {
      --p;
      throw OPdfLException("annidamento eccessivo");
    }
  }
  ~Annidamento() { --p; }
};
}  // namespace

void OPdfLAnalizzatore::SaltaSpazi() {
  while (Pos < Fine) {
    unsigned char c = At(Pos);
    if (Spazio(c)) {
      ++Pos;
    } else if (c == '%') {
      while (Pos < Fine && At(Pos) != 10 && At(Pos) != 13) ++Pos;
    } else {
      break;
    }
  }
}

bool OPdfLAnalizzatore::Finito() {
  SaltaSpazi();
  return Pos >= Fine;
}

OPdfLOggetto OPdfLAnalizzatore::Leggi() {
  SaltaSpazi();
  if (Pos >= Fine) throw OPdfLException("fine dei dati");
  unsigned char c = At(Pos);
  switch (c) {
    case '(': return LeggiStringaLetterale();
    case '/': return LeggiNome();
    case '<':
      if (Pos + 1 < Fine && At(Pos + 1) == '<') return LeggiDiz();
      return LeggiStringaEsadecimale();
    case '[': return LeggiArray();
    case ')':
    case '>':
    case ']':
    case '{':
    case '}': ++Pos; return OPdfLParola{std::string(1, static_cast<char>(c))};
    default: break;
  }
  if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
    bool intero = true;
    double n = LeggiNumero(intero);
    if (intero && !(n < 0) && c != '-') {
      size_t ricorda = Pos;
      SaltaSpazi();
      if (Pos < Fine && At(Pos) >= '0' && At(Pos) <= '9') {
        bool intero2 = true;
        double g = LeggiNumero(intero2);
        SaltaSpazi();
        if (intero2 && Pos < Fine && At(Pos) == 'R' &&
            (Pos + 1 >= Fine || Spazio(At(Pos + 1)) || Delimitatore(At(Pos + 1)))) {
          ++Pos;
          return OPdfLRif{pdfl::Tronca(n), pdfl::Tronca(g)};
        }
      }
      Pos = ricorda;
    }
    return n;
  }
  return LeggiParola();
}

double OPdfLAnalizzatore::LeggiNumero(bool& intero) {
  size_t inizio = Pos;
  intero = true;
  if (Pos < Fine && (At(Pos) == '+' || At(Pos) == '-')) ++Pos;
  while (Pos < Fine && ((At(Pos) >= '0' && At(Pos) <= '9') || At(Pos) == '.')) {
    if (At(Pos) == '.') intero = false;
    ++Pos;
  }
  std::string_view tok = Dati.substr(inizio, Pos - inizio);
  bool neg = false;
  if (!tok.empty() && (tok[0] == '+' || tok[0] == '-')) {
    neg = tok[0] == '-';
    tok.remove_prefix(1);
  }
  if (tok.empty() || tok == ".") return 0.0;
  // Up to 15 digits: the digits as an integer over a power of ten, both exact, so the one
  // division rounds as the full conversion does.
  if (tok.size() <= 16) {
    static constexpr double kDieci[] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    uint64_t cifre = 0;
    int decimali = -1, n = 0;
    bool semplice = true;
    for (char c : tok) {
      if (c == '.') {
        if (decimali >= 0) {
          semplice = false;
          break;
        }
        decimali = 0;
        continue;
      }
      cifre = cifre * 10 + static_cast<uint64_t>(c - '0');
      ++n;
      if (decimali >= 0) ++decimali;
    }
    if (semplice && n > 0 && n <= 15) {
      double v = static_cast<double>(cifre);
      if (decimali > 0) v /= kDieci[decimali];
      return neg ? -v : v;
    }
  }
  double v = 0;
  auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != tok.data() + tok.size()) return 0.0;
  return neg ? -v : v;
}

OPdfLOggetto OPdfLAnalizzatore::LeggiNome() {
  ++Pos;  // '/'
  std::string nome;
  while (Pos < Fine && !Spazio(At(Pos)) && !Delimitatore(At(Pos))) {
    unsigned char c = At(Pos);
    if (c == '#' && Pos + 2 < Fine && Esa(At(Pos + 1)) >= 0 && Esa(At(Pos + 2)) >= 0) {
      nome += static_cast<char>(Esa(At(Pos + 1)) * 16 + Esa(At(Pos + 2)));
      Pos += 3;
    } else {
      nome += static_cast<char>(c);
      ++Pos;
    }
  }
  return OPdfLNome{std::move(nome)};
}

OPdfLOggetto OPdfLAnalizzatore::LeggiParola() {
  size_t inizio = Pos;
  ++Pos;
  while (Pos < Fine && !Spazio(At(Pos)) && !Delimitatore(At(Pos))) ++Pos;
  std::string_view t = Dati.substr(inizio, Pos - inizio);
  if (t == "true") return true;
  if (t == "false") return false;
  if (t == "null") return OPdfLOggetto();
  return OPdfLParola{std::string(t)};
}

OPdfLOggetto OPdfLAnalizzatore::LeggiStringaLetterale() {
  ++Pos;  // '('
  std::string s;
  int livello = 1;
  while (Pos < Fine) {
    unsigned char c = At(Pos++);
    if (c == '\\') {
      if (Pos >= Fine) break;
      unsigned char e = At(Pos++);
      switch (e) {
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 10: break;
        case 13:
          if (Pos < Fine && At(Pos) == 10) ++Pos;
          break;
        default:
          if (e >= '0' && e <= '7') {
            int v = e - '0';
            for (int k = 0; k < 2 && Pos < Fine && At(Pos) >= '0' && At(Pos) <= '7'; ++k) v = v * 8 + (At(Pos++) - '0');
            s += static_cast<char>(v & 0xFF);
          } else {
            s += static_cast<char>(e);
          }
      }
    } else if (c == '(') {
      ++livello;
      s += '(';
    } else if (c == ')') {
      if (livello == 1) break;
      --livello;
      s += ')';
    } else {
      s += static_cast<char>(c);
    }
  }
  return OPdfLStringa{std::move(s)};
}

OPdfLOggetto OPdfLAnalizzatore::LeggiStringaEsadecimale() {
  ++Pos;  // '<'
  std::string s;
  int alto = -1;
  while (Pos < Fine) {
    unsigned char c = At(Pos++);
    if (c == '>') break;
    int v = Esa(c);
    if (v < 0) continue;
    if (alto < 0) {
      alto = v;
    } else {
      s += static_cast<char>(alto * 16 + v);
      alto = -1;
    }
  }
  if (alto >= 0) s += static_cast<char>(alto * 16);
  return OPdfLStringa{std::move(s)};
}

OPdfLOggetto OPdfLAnalizzatore::LeggiArray() {
  Annidamento guardia(profondita_);
  ++Pos;  // '['
  auto a = std::make_shared<OPdfLArray>();
  for (;;) {
    SaltaSpazi();
    if (Pos >= Fine) break;
    if (At(Pos) == ']') {
      ++Pos;
      break;
    }
    OPdfLOggetto o = Leggi();
    if (auto* p = o.Parola(); p && (p->Testo == "endobj" || p->Testo == "stream" || p->Testo == "endstream")) break;
    a->push_back(std::move(o));
  }
  return a;
}

OPdfLOggetto OPdfLAnalizzatore::LeggiDiz() {
  Annidamento guardia(profondita_);
  Pos += 2;  // '<<'
  auto d = std::make_shared<OPdfLDiz>();
  for (;;) {
    SaltaSpazi();
    if (Pos >= Fine) break;
    if (At(Pos) == '>' && Pos + 1 < Fine && At(Pos + 1) == '>') {
      Pos += 2;
      break;
    }
    size_t inizio = Pos;
    OPdfLOggetto k = Leggi();
    if (auto* p = k.Parola(); p && (p->Testo == "endobj" || p->Testo == "stream")) {
      Pos = inizio;
      break;
    }
    auto* nome = k.Nome();
    if (!nome) continue;
    SaltaSpazi();
    if (Pos + 1 < Fine && At(Pos) == '>' && At(Pos + 1) == '>') {
      d->Imposta(nome->Nome, OPdfLOggetto());
      continue;
    }
    if (Pos >= Fine) {
      d->Imposta(nome->Nome, OPdfLOggetto());
      break;
    }
    size_t prima = Pos;
    OPdfLOggetto v = Leggi();
    if (auto* p = v.Parola(); p && (p->Testo == "endobj" || p->Testo == "stream")) {
      d->Imposta(nome->Nome, OPdfLOggetto());
      Pos = prima;
      break;
    }
    d->Imposta(nome->Nome, std::move(v));
  }
  return d;
}

int64_t OPdfLAnalizzatore::InizioFlusso() {
  size_t ricorda = Pos;
  SaltaSpazi();
  if (Fine - Pos >= 6 && Dati.substr(Pos, 6) == "stream") {
    Pos += 6;
    if (Pos < Fine && At(Pos) == 13) ++Pos;
    if (Pos < Fine && At(Pos) == 10) ++Pos;
    return static_cast<int64_t>(Pos);
  }
  Pos = ricorda;
  return -1;
}

std::string OPdfLAnalizzatore::DatiInLinea() {
  if (Pos < Fine && Spazio(At(Pos))) ++Pos;
  size_t inizio = Pos;
  for (size_t i = Pos; i + 2 < Fine; ++i) {
    if (Spazio(At(i)) && At(i + 1) == 'E' && At(i + 2) == 'I' &&
        (i + 3 >= Fine || Spazio(At(i + 3)) || Delimitatore(At(i + 3)))) {
      Pos = i + 3;
      return std::string(Dati.substr(inizio, i - inizio));
    }
  }
  Pos = Fine;
  return std::string(Dati.substr(inizio, Fine - inizio));
}

int64_t OPdfLAnalizzatore::Cerca(std::string_view dati, std::string_view testo, int64_t da, int64_t a) {
  int64_t n = static_cast<int64_t>(dati.size());
  if (da < 0) da = 0;
  if (a < 0 || a > n) a = n;
  int64_t m = static_cast<int64_t>(testo.size());
  if (m == 0 || da + m > a) return -1;
  auto it = std::string_view(dati.data() + da, static_cast<size_t>(a - da)).find(testo);
  return it == std::string_view::npos ? -1 : da + static_cast<int64_t>(it);
}

int64_t OPdfLAnalizzatore::CercaIndietro(std::string_view dati, std::string_view testo, int64_t da) {
  int64_t n = static_cast<int64_t>(dati.size());
  int64_t m = static_cast<int64_t>(testo.size());
  if (da > n - m) da = n - m;
  if (da < 0 || m == 0) return -1;
  auto it = dati.rfind(testo, static_cast<size_t>(da));
  return it == std::string_view::npos ? -1 : static_cast<int64_t>(it);
}

}  // namespace vel
