#include "assistant/OJsonTool.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/OLog.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "core/VelManuale.h"

namespace vel {

namespace {

// Input past the nesting or node bound: the whole text is unreadable, not just one range.
struct Illeggibile : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool Esa(char c, unsigned& v) {
  if (c >= '0' && c <= '9') v = unsigned(c - '0');
  else if (c >= 'a' && c <= 'f') v = unsigned(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') v = unsigned(c - 'A' + 10);
  else return false;
  return true;
}

std::optional<char16_t> LeggiEsa4(std::string_view quattro) {
  std::string_view t = testo::Trim(quattro);
  if (t.empty()) return std::nullopt;
  unsigned v = 0;
  for (char c : t) {
    unsigned d;
    if (!Esa(c, d)) return std::nullopt;
    v = v * 16 + d;
  }
  return char16_t(v);
}

// Walks a range outside strings, calling `passo` on each structural character until it says stop.
template <typename F>
void Cammina(std::string_view t, size_t inizio, size_t& fine, F passo) {
  bool inStringa = false;
  for (size_t i = inizio; i < fine && i < t.size(); ++i) {
    char c = t[i];
    if (inStringa) {
      if (c == '\\') ++i;
      else if (c == '"') inStringa = false;
      continue;
    }
    if (c == '"') {
      inStringa = true;
      continue;
    }
    if (passo(c)) {
      fine = i;
      return;
    }
  }
}

}  // namespace

OJsonTool::Jnode::~Jnode() {
  auto n = std::move(next);
  while (n) {
    auto precedente = std::move(n->next);
    n.reset();
    n = std::move(precedente);
  }
}

std::string OJsonTool::Jnode::getValueString() const {
  switch (kind) {
    case 1: return value;
    case 2: return OTools::Double_to_string(number);
    case 3: return boolean ? "true" : "false";
    default: return "";
  }
}

bool OJsonTool::is_formattato(std::optional<std::string_view> testo) {
  if (!testo) return false;
  bool inStringa = false;
  long graffe = 0, quadre = 0;
  const std::string_view t = *testo;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (inStringa) {
      if (c == '\\') ++i;
      else if (c == '"') inStringa = false;
      continue;
    }
    switch (c) {
      case '"': inStringa = true; break;
      case '{': ++graffe; break;
      case '}': --graffe; break;
      case '[': ++quadre; break;
      case ']': --quadre; break;
      default: break;
    }
    if (graffe < 0 || quadre < 0) {
      OLog::FineLog("JSON MALFORMATO: bilanciamento negativo");
      return false;
    }
  }
  if (inStringa) {
    OLog::FineLog("JSON MALFORMATO: stringa non chiusa");
    return false;
  }
  if (graffe != 0) {
    OLog::FineLog("JSON MALFORMATO: graffe=" + numeri::Testo(int64_t(graffe)));
    return false;
  }
  if (quadre != 0) {
    OLog::FineLog("JSON MALFORMATO: quadre=" + numeri::Testo(int64_t(quadre)));
    return false;
  }
  return true;
}

void OJsonTool::end_block(std::string_view t, size_t inizio, size_t& fine) {
  int profondita = 1;
  Cammina(t, inizio, fine, [&](char c) {
    if (c == '{') ++profondita;
    else if (c == '}') {
      if (profondita == 1) return true;
      --profondita;
    }
    return false;
  });
}

void OJsonTool::end_array(std::string_view t, size_t inizio, size_t& fine) {
  long quadre = 0, graffe = 0;
  Cammina(t, inizio, fine, [&](char c) {
    if (c == ']' && quadre == 0 && graffe == 0) return true;
    if (c == '[') ++quadre;
    else if (c == ']') --quadre;
    else if (c == '{') ++graffe;
    else if (c == '}') --graffe;
    return false;
  });
}

void OJsonTool::next_array_element(std::string_view t, size_t inizio, size_t& fine) {
  long quadre = 0, graffe = 0;
  Cammina(t, inizio, fine, [&](char c) {
    if ((c == ',' || c == ']') && quadre == 0 && graffe == 0) return true;
    if (c == '[') ++quadre;
    else if (c == ']') --quadre;
    else if (c == '{') ++graffe;
    else if (c == '}') --graffe;
    return false;
  });
}

std::unique_ptr<OJsonTool::Jnode> OJsonTool::Parse(std::optional<std::string_view> testo) {
  if (!testo || !is_formattato(testo)) return nullptr;
  std::string_view t = testo::Trim(*testo);
  if (t.size() > 1 && t.front() == '"' && t.back() == '"') t = testo::Trim(t.substr(1, t.size() - 2));
  try {
    nodi_ = 0;
    auto radice = Scandisci(t, 0, t.size(), 0);
    if (radice) radice->name = "root";
    return radice;
  } catch (const std::exception& e) {
    // The length only: the text may hold mail or secrets.
    OLog::Log("OJson Parse Exception of: " + numeri::Testo(uint64_t(testo->size())) + " bytes", e);
    return nullptr;
  }
}

std::unique_ptr<OJsonTool::Jnode> OJsonTool::ParseRange(std::string_view testo, size_t inizio, size_t fine) {
  try {
    nodi_ = 0;
    return Scandisci(testo, inizio, std::min(fine, testo.size()), 0);
  } catch (const std::exception& e) {
    OLog::Log("OJson ParseRange Exception", e);
    return nullptr;
  }
}

void OJsonTool::ChiudiSurrogato() {
  if (alto_) utf8::Codifica(utf8::kSostituto, token_);
  alto_ = 0;
}

void OJsonTool::AggiungiUnita(char16_t u) {
  const bool alto = u >= 0xD800 && u <= 0xDBFF, basso = u >= 0xDC00 && u <= 0xDFFF;
  if (alto_ && basso) {
    utf8::Codifica(0x10000 + ((char32_t(alto_) - 0xD800) << 10) + (char32_t(u) - 0xDC00), token_);
    alto_ = 0;
    return;
  }
  ChiudiSurrogato();
  if (alto) alto_ = u;
  else utf8::Codifica(basso ? utf8::kSostituto : char32_t(u), token_);
}

std::unique_ptr<OJsonTool::Jnode> OJsonTool::Scandisci(std::string_view t, size_t inizio, size_t fine, int profondita) {
  if (profondita > kMassimaProfondita) throw Illeggibile("annidamento troppo profondo");
  auto nuovo = [this] {
    if (++nodi_ > kMassimiNodi) throw Illeggibile("troppi nodi");
    return std::make_unique<Jnode>();
  };
  try {
    auto testa = nuovo();
    Jnode* n = testa.get();
    size_t pos = inizio;
    while (pos < fine) {
      const char c = t[pos];
      if (inStringa_) {
        if (c == '\\') {
          if (pos + 1 >= fine) break;
          const char d = t[pos + 1];
          pos += 2;
          switch (d) {
            case 'b': AggiungiUnita(u'\b'); break;
            case 'f': AggiungiUnita(u'\f'); break;
            case 'n': AggiungiUnita(u'\n'); break;
            case 'r': AggiungiUnita(u'\r'); break;
            case 't': AggiungiUnita(u'\t'); break;
            case 'u':
              if (pos + 4 <= fine) {
                if (auto u = LeggiEsa4(t.substr(pos, 4))) AggiungiUnita(*u);
                pos += 4;
              }
              break;
            default:  // a quotation mark, a solidus, a backslash or any other character
              ChiudiSurrogato();
              token_ += d;
          }
          continue;
        }
        if (c == '"') inStringa_ = false;
        ChiudiSurrogato();
        if (c != '"') token_ += c;
        ++pos;
        continue;
      }
      if (c == ']' || c == '}') break;
      switch (c) {
        case '"':
          inStringa_ = quotato_ = true;
          token_.clear();
          alto_ = 0;
          break;
        case '{': {
          size_t e = fine;
          end_block(t, pos + 1, e);
          n->child = Scandisci(t, pos + 1, e, profondita + 1);
          pos = e + 1;
          continue;
        }
        case ':':
          n->name = quotato_ ? token_ : std::string(testo::Trim(token_));
          token_.clear();
          quotato_ = false;
          break;
        case '[': {
          n->array = std::make_unique<std::vector<Jnode>>();
          size_t e = fine;
          end_array(t, pos + 1, e);
          for (size_t s = pos + 1; s < e;) {
            size_t fe = e;
            next_array_element(t, s, fe);
            if (auto el = Scandisci(t, s, fe, profondita + 1)) {
              el->isArrayElement = true;
              n->array->push_back(std::move(*el));
            }
            s = fe + 1;
          }
          pos = e + 1;
          continue;
        }
        case ',': {
          if (n->kind == 0) Setval(*n);
          auto m = nuovo();
          m->next = std::move(testa);
          testa = std::move(m);
          n = testa.get();
          quotato_ = false;
          break;
        }
        default:
          if (!testo::IsSpazio(c)) token_ += c;
      }
      ++pos;
    }
    if (n->kind == 0) Setval(*n);
    return testa;
  } catch (const Illeggibile&) {
    throw;
  } catch (const std::exception& e) {
    OLog::Log("OJson ParseRange Exception", e);
    return nullptr;
  }
}

void OJsonTool::Setval(Jnode& n) {
  std::string t = std::move(token_);
  token_.clear();
  if (quotato_) {
    n.kind = 1;
    n.value = std::move(t);
    quotato_ = false;
    return;
  }
  quotato_ = false;
  std::string_view u = testo::Trim(t);
  if (u.empty()) return;
  n.value = std::string(u);
  if (u == "true" || u == "false") {
    n.kind = 3;
    n.boolean = u == "true";
  } else if (u == "null") {
    n.kind = 1;
    n.value.clear();
    n.isNull = true;
  } else if (auto d = LeggiNumero(u, true)) {
    n.kind = 2;
    n.number = *d;
  } else {
    n.kind = 1;
  }
}

std::optional<double> OJsonTool::LeggiNumero(std::string_view testo, bool separatori) {
  std::string_view s = testo::Trim(testo);
  bool negativo = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negativo = s[0] == '-';
    s.remove_prefix(1);
  }
  if (testo::UgualeIgnoraCase(s, "Infinity"))
    return negativo ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (testo::UgualeIgnoraCase(s, "NaN")) return std::numeric_limits<double>::quiet_NaN();
  std::string pulito;
  size_t i = 0, cifreIntere = 0, cifreTotali = 0;
  int zeriIniziali = 0;  // zeros after the point before the first significant digit
  bool significativo = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      pulito += c;
      ++cifreTotali;
      if (c != '0') significativo = true;
      if (significativo) ++cifreIntere;
    } else if (c == ',' && separatori && cifreTotali > 0) {
      continue;
    } else {
      break;
    }
  }
  if (i < s.size() && s[i] == '.') {
    pulito += '.';
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      pulito += s[i];
      ++cifreTotali;
      if (s[i] != '0') significativo = true;
      else if (!significativo) ++zeriIniziali;
    }
  }
  if (cifreTotali == 0) return std::nullopt;
  long esponente = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    bool espNeg = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) espNeg = s[j++] == '-';
    size_t cifre = 0;
    for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j, ++cifre)
      if (esponente < 100000) esponente = esponente * 10 + (s[j] - '0');
    if (cifre == 0) return std::nullopt;
    if (espNeg) esponente = -esponente;
    pulito += 'e';
    pulito += numeri::Testo(int64_t(esponente));
    i = j;
  }
  if (i != s.size()) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(pulito.data(), pulito.data() + pulito.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large gives an infinity, too small zero, as the invariant reader does.
    long grandezza = (cifreIntere > 0 ? long(cifreIntere) : -long(zeriIniziali)) + esponente;
    v = (significativo && grandezza > 0) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != pulito.data() + pulito.size()) {
    return std::nullopt;
  }
  return negativo ? -v : v;
}

}  // namespace vel
