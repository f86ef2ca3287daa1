#include "pdf/reader/OPdfLCarattere.h"

#include <cmath>
#include <stdexcept>

#include "core/OUtf8.h"
#include "pdf/reader/OPdfLAnalizzatore.h"
#include "pdf/reader/OPdfLDocumento.h"
#include "pdf/reader/OPdfLTabelle.h"

namespace vel {

namespace pdfl {
int64_t PrimoCodice(std::string_view s) {
  if (s.empty()) return -1;
  size_t i = 0;
  return utf8::Decodifica(s, i);
}
}  // namespace pdfl

namespace {

std::string Minuscolo(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}
bool Ha(std::string_view s, std::string_view t) { return s.find(t) != std::string_view::npos; }

uint32_t Codice(std::string_view b) {
  uint32_t v = 0;
  for (unsigned char c : b) v = (v << 8) | c;
  return v;
}

std::string Utf16(std::string_view b) {
  if (b.size() == 1) {
    std::string s;
    utf8::Codifica(char32_t(static_cast<unsigned char>(b[0])), s);
    return s;
  }
  return utf8::DaUtf16Be(b);
}

// A hexadecimal number of the whole text, or none.
std::optional<uint32_t> Esa(std::string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    int d = OPdfLAnalizzatore::Esa(static_cast<unsigned char>(c));
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

}  // namespace

std::string OPdfLCarattere::DaNomeGlifo(std::string_view nome) {
  auto& g = pdfl::Glifi();
  if (auto it = g.find(std::string(nome)); it != g.end()) return it->second;
  if (nome.size() == 1) return std::string(nome);
  if (nome.size() > 6 && nome.substr(0, 3) == "uni") {
    if (auto v = Esa(nome.substr(3, 4))) {
      if (*v >= 0xD800 && *v < 0xE000) throw std::invalid_argument("nome di glifo surrogato");
      std::string s;
      utf8::Codifica(char32_t(*v), s);
      return s;
    }
  }
  if (nome.size() >= 5 && nome.size() <= 7 && nome[0] == 'u') {
    if (auto v = Esa(nome.substr(1)); v && *v < 0x110000) {
      if (*v >= 0xD800 && *v < 0xE000) throw std::invalid_argument("nome di glifo surrogato");
      std::string s;
      utf8::Codifica(char32_t(*v), s);
      return s;
    }
  }
  if (auto p = nome.find('.', 1); p != std::string_view::npos && nome.size() > 1) return DaNomeGlifo(nome.substr(0, p));
  return {};
}

const std::array<std::string, 256>* OPdfLCarattere::Codifica(std::string_view nome) {
  if (nome == "WinAnsiEncoding" || nome == "PDFDocEncoding") return &pdfl::WinAnsi();
  if (nome == "MacRomanEncoding") return &pdfl::MacRoman();
  if (nome == "StandardEncoding") return &pdfl::StandardEnc();
  return nullptr;
}

const int16_t* OPdfLCarattere::Standard(std::string_view nome, int famiglia, bool grassetto, bool corsivo) {
  if (famiglia == 2) return pdfl::Larghezze(6);
  if (famiglia == 1) return pdfl::Larghezze(grassetto ? (corsivo ? 5 : 3) : (corsivo ? 4 : 2));
  if (Ha(nome, "symbol") || Ha(nome, "dingbat")) return nullptr;
  return pdfl::Larghezze(grassetto ? 1 : 0);
}

OPdfLCarattere::OPdfLCarattere(OPdfLDocumento& doc, const OPdfLDiz& font) {
  auto* st = font.Valore("Subtype").Nome();
  std::string subtype = st ? st->Nome : "Type1";
  auto* bf = font.Valore("BaseFont").Nome();
  std::string base = bf ? bf->Nome : "";
  auto desc = doc.Diz(font, "FontDescriptor");
  if (!desc) desc = std::make_shared<OPdfLDiz>();
  if (subtype == "Type3") {
    Type3 = true;
    OPdfLOggetto fm = doc.Risolvi(font.Valore("FontMatrix"));
    if (auto* a = fm.Array(); a && !a->empty()) {
      OPdfLOggetto e = doc.Risolvi((*fm.ArrayCondiviso())[0]);
      ScalaType3 = e.Numero() ? std::fabs(*e.Numero()) : 0.001;
      if (!std::isfinite(ScalaType3)) ScalaType3 = 0.001;
    }
  }
  std::shared_ptr<OPdfLDiz> discendente;
  if (subtype == "Type0") {
    Cid = true;
    OPdfLOggetto df = doc.Risolvi(font.Valore("DescendantFonts"));
    if (auto arr = df.ArrayCondiviso(); arr && !arr->empty()) discendente = doc.Risolvi((*arr)[0]).DizCondiviso();
    if (discendente) {
      if (auto d2 = doc.Diz(*discendente, "FontDescriptor")) desc = d2;
      if (base.empty())
        if (auto* b2 = discendente->Valore("BaseFont").Nome()) base = b2->Nome;
    }
    if (auto* en = font.Valore("Encoding").Nome()) {
      const std::string& e = en->Nome;
      if (e.size() < 2 || (e.substr(e.size() - 2) != "-H" && e.substr(e.size() - 2) != "-V")) Cid = false;
    }
  }
  std::string nome = base;
  if (auto p = nome.find('+'); p != std::string::npos) nome = nome.substr(p + 1);
  nome = Minuscolo(nome);
  int F = OPdfLDocumento::Intero(doc.Risolvi(desc->Valore("Flags")));
  bool mono = (F & 1) || Ha(nome, "courier") || Ha(nome, "mono") || Ha(nome, "consol");
  bool serif = (F & 2) || Ha(nome, "times") || Ha(nome, "roman") || Ha(nome, "georgia") || Ha(nome, "garamond") ||
               Ha(nome, "cambria") || Ha(nome, "book") || (Ha(nome, "serif") && !Ha(nome, "sans"));
  Famiglia = mono ? OPdfLFamiglia::Monospaziato : serif ? OPdfLFamiglia::Serif : OPdfLFamiglia::SansSerif;
  Grassetto = Ha(nome, "bold") || Ha(nome, "black") || Ha(nome, "heavy") || Ha(nome, "semibold") || (F & 262144) ||
              OPdfLDocumento::Numero(doc.Risolvi(desc->Valore("FontWeight")), 400) >= 600;
  Corsivo = Ha(nome, "italic") || Ha(nome, "oblique") || (F & 64) ||
            OPdfLDocumento::Numero(doc.Risolvi(desc->Valore("ItalicAngle")), 0) != 0;

  if (discendente) {
    LarghezzaPredefinita = OPdfLDocumento::Numero(doc.Risolvi(discendente->Valore("DW")), 1000);
    LeggiW(doc, *discendente);
  } else {
    LarghezzaPredefinita = OPdfLDocumento::Numero(doc.Risolvi(desc->Valore("MissingWidth")), 0);
    int64_t first = OPdfLDocumento::Intero(doc.Risolvi(font.Valore("FirstChar")));
    OPdfLOggetto w = doc.Risolvi(font.Valore("Widths"));
    if (auto arr = w.ArrayCondiviso()) {
      size_t n = std::min(arr->size(), kVociMassime);
      for (size_t i = 0; i < n; ++i) {
        int64_t c = first + static_cast<int64_t>(i);
        if (c < 0 || c > UINT32_MAX) continue;
        Larghezze[static_cast<uint32_t>(c)] = OPdfLDocumento::Numero(doc.Risolvi((*arr)[i]), 0);
      }
    }
    if (Larghezze.empty()) LarghezzeStandard = Standard(nome, static_cast<int>(Famiglia), Grassetto, Corsivo);
  }

  if (!Cid) {
    const std::array<std::string, 256>* tab =
        (Ha(nome, "symbol") || Ha(nome, "dingbat")) ? &pdfl::StandardEnc() : &pdfl::WinAnsi();
    OPdfLOggetto enc = doc.Risolvi(font.Valore("Encoding"));
    const std::array<std::string, 256>* nominata = nullptr;
    if (auto* n = enc.Nome()) {
      nominata = Codifica(n->Nome);
    } else if (auto* d = enc.Diz()) {
      if (auto* be = d->Valore("BaseEncoding").Nome()) nominata = Codifica(be->Nome);
    }
    // An embedded Type 1 program without a named encoding nor a ToUnicode map says itself what
    // its codes are (TeX's fonts: ligatures and symbols at codes no standard table has).
    std::optional<std::array<std::string, 256>> incorporata;
    if (!nominata && (subtype == "Type1" || subtype == "MMType1") && !doc.Risolvi(font.Valore("ToUnicode")).Flusso())
      incorporata = CodificaIncorporata(doc, *desc);
    if (nominata) tab = nominata;
    CodificaPropria = !nominata;
    TestoCodici = incorporata ? *incorporata : *tab;
    if (auto dd = enc.DizCondiviso()) {
      OPdfLOggetto diff = doc.Risolvi(dd->Valore("Differences"));
      if (auto arr = diff.ArrayCondiviso()) {
        int64_t codice = 0;
        for (auto& e0 : *arr) {
          OPdfLOggetto e = doc.Risolvi(e0);
          if (auto* num = e.Numero()) {
            codice = pdfl::Tronca(*num);
          } else if (auto* nm = e.Nome()) {
            if (codice >= 0 && codice <= 255) {
              TestoCodici[static_cast<size_t>(codice)] = DaNomeGlifo(nm->Nome);
              NomiGlifi[static_cast<size_t>(codice)] = nm->Nome;
              ++codice;
            }
          }
        }
      }
    }
  }

  OPdfLOggetto tu = doc.Risolvi(font.Valore("ToUnicode"));
  if (auto* f = tu.Flusso()) LeggiToUnicode(doc.Decodifica(*f));

  try {
    OPdfLOggetto ff2 = doc.Risolvi(desc->Valore("FontFile2"));
    if (auto* f = ff2.Flusso()) {
      Programma = doc.Decodifica(*f);
    } else {
      OPdfLOggetto ff3 = doc.Risolvi(desc->Valore("FontFile3"));
      if (auto* f3 = ff3.Flusso(); f3 && f3->Diz->Valore("Subtype").ENome("OpenType")) {
        Programma = doc.Decodifica(*f3);
      } else if (!Cid && (subtype == "Type1" || subtype == "MMType1")) {
        OPdfLOggetto ff = doc.Risolvi(desc->Valore("FontFile"));
        if (auto* f1 = ff.Flusso()) {
          Programma = doc.Decodifica(*f1);
          ProgrammaType1 = true;
        }
      }
    }
    if (Programma && Programma->size() < 12) Programma.reset();
    if (!Programma) ProgrammaType1 = false;
    if (discendente) {
      OPdfLOggetto m = doc.Risolvi(discendente->Valore("CIDToGIDMap"));
      if (auto* f = m.Flusso()) MappaCid = doc.Decodifica(*f);
    }
  } catch (const OPdfLException&) {
    Programma.reset();
  } catch (const std::out_of_range&) {
    Programma.reset();
  } catch (const std::invalid_argument&) {
    Programma.reset();
  }
}

std::optional<std::array<std::string, 256>> OPdfLCarattere::CodificaIncorporata(OPdfLDocumento& doc,
                                                                                const OPdfLDiz& desc) {
  try {
    OPdfLOggetto ff = doc.Risolvi(desc.Valore("FontFile"));
    auto* f = ff.Flusso();
    if (!f) return std::nullopt;
    std::string dati = doc.Decodifica(*f);
    // Length1 is the size of the cleartext part; the encrypted part is never needed here.
    int64_t chiaro = OPdfLDocumento::Intero(doc.Risolvi(f->Diz->Valore("Length1")));
    if (chiaro > 0 && static_cast<uint64_t>(chiaro) < dati.size()) dati.resize(static_cast<size_t>(chiaro));
    return CodificaType1(dati);
  } catch (const OPdfLException&) {
  } catch (const std::out_of_range&) {
  } catch (const std::invalid_argument&) {
  }
  return std::nullopt;
}

std::optional<std::array<std::string, 256>> OPdfLCarattere::CodificaType1(std::string_view p) {
  // PFB: the first segment (type 1, ASCII) after its six-byte header is the cleartext part.
  if (p.size() >= 6 && static_cast<unsigned char>(p[0]) == 0x80 && p[1] == 1) {
    uint32_t n = 0;
    for (int i = 5; i >= 2; --i) n = (n << 8) | static_cast<unsigned char>(p[static_cast<size_t>(i)]);
    p = p.substr(6, n);
  }
  if (size_t e = p.find("eexec"); e != std::string_view::npos) p = p.substr(0, e);
  size_t inizio = p.find("/Encoding");
  if (inizio == std::string_view::npos) return std::nullopt;
  p = p.substr(inizio + 9);
  // Tokens split at white space and at the PostScript delimiters; a name keeps its slash.
  auto delimitatore = [](char c) {
    return c == '/' || c == '[' || c == ']' || c == '{' || c == '}' || c == '(' || c == ')';
  };
  auto spazio = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; };
  std::vector<std::string_view> t;
  for (size_t i = 0; i < p.size();) {
    if (spazio(p[i])) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    if (p[i] == '/' || !delimitatore(p[i]))
      while (j < p.size() && !spazio(p[j]) && !delimitatore(p[j])) ++j;
    std::string_view tok = p.substr(i, j - i);
    i = j;
    if (t.empty() && tok == "StandardEncoding") return pdfl::StandardEnc();
    if (tok == "def") break;
    t.push_back(tok);
  }
  std::optional<std::array<std::string, 256>> out;
  for (size_t i = 0; i + 3 < t.size(); ++i) {
    if (t[i] != "dup" || t[i + 2].size() < 2 || t[i + 2][0] != '/' || t[i + 3] != "put") continue;
    int codice = -1;
    if (t[i + 1].size() <= 3 && !t[i + 1].empty()) {
      codice = 0;
      for (char c : t[i + 1]) codice = (c >= '0' && c <= '9' && codice >= 0) ? codice * 10 + (c - '0') : -1;
    }
    if (codice < 0 || codice > 255) continue;
    if (!out) out.emplace();
    try {
      (*out)[static_cast<size_t>(codice)] = DaNomeGlifo(t[i + 2].substr(1));
    } catch (const std::invalid_argument&) {
      // A surrogate "uni" name stands for no character: the code keeps no text.
    }
    i += 3;
  }
  return out;
}

void OPdfLCarattere::LeggiW(OPdfLDocumento& doc, const OPdfLDiz& d) {
  OPdfLOggetto w = doc.Risolvi(d.Valore("W"));
  auto arr = w.ArrayCondiviso();
  if (!arr) return;
  size_t i = 0, n = arr->size();
  // Ranges may overlap: the work is bounded, not only the size of the map.
  size_t lavoro = 0;
  while (i < n && Larghezze.size() < kVociMassime && lavoro < 4 * kVociMassime) {
    int64_t c = OPdfLDocumento::Intero(doc.Risolvi((*arr)[i]));
    if (i + 1 >= n) break;
    OPdfLOggetto nx = doc.Risolvi((*arr)[i + 1]);
    if (auto sub = nx.ArrayCondiviso()) {
      for (size_t j = 0; j < sub->size() && Larghezze.size() < kVociMassime; ++j, ++lavoro) {
        OPdfLOggetto v = doc.Risolvi((*sub)[j]);
        int64_t k = c + static_cast<int64_t>(j);
        if (k >= 0 && k <= UINT32_MAX) Larghezze[static_cast<uint32_t>(k)] = v.Numero() ? *v.Numero() : 0;
      }
      i += 2;
    } else {
      if (i + 2 >= n) break;
      int64_t e = OPdfLDocumento::Intero(nx);
      double wv = OPdfLDocumento::Numero(doc.Risolvi((*arr)[i + 2]), 0);
      int64_t fine = std::min<int64_t>(e, c + 65535);
      for (int64_t k = c; k <= fine && Larghezze.size() < kVociMassime; ++k, ++lavoro)
        if (k >= 0 && k <= UINT32_MAX) Larghezze[static_cast<uint32_t>(k)] = wv;
      i += 3;
    }
  }
}

void OPdfLCarattere::LeggiToUnicode(std::string_view dati) {
  OPdfLAnalizzatore lex(dati);
  size_t lavoro = 0;
  try {
    while (!lex.Finito() && Unicode.size() < kVociMassime && lavoro < 4 * kVociMassime) {
      OPdfLOggetto o = lex.Leggi();
      if (o.EParola("beginbfchar")) {
        for (;;) {
          OPdfLOggetto a = lex.Leggi();
          if (a.Parola()) break;
          OPdfLOggetto b = lex.Leggi();
          if (a.Stringa() && b.Stringa() && Unicode.size() < kVociMassime)
            Unicode[Codice(a.Stringa()->Dati)] = Utf16(b.Stringa()->Dati);
        }
      } else if (o.EParola("beginbfrange")) {
        for (;;) {
          OPdfLOggetto lo = lex.Leggi();
          if (lo.Parola()) break;
          OPdfLOggetto hi = lex.Leggi();
          OPdfLOggetto dst = lex.Leggi();
          if (!lo.Stringa() || !hi.Stringa()) continue;
          int64_t l = Codice(lo.Stringa()->Dati), h = Codice(hi.Stringa()->Dati);
          if (h - l > 65536) continue;
          if (auto* s = dst.Stringa()) {
            std::string cur = s->Dati;
            for (int64_t c = l; c <= h && Unicode.size() < kVociMassime && lavoro < 4 * kVociMassime; ++c, ++lavoro) {
              Unicode[static_cast<uint32_t>(c)] = Utf16(cur);
              if (!cur.empty()) cur.back() = static_cast<char>(static_cast<unsigned char>(cur.back()) + 1);
            }
          } else if (auto* a = dst.Array()) {
            for (size_t j = 0; j < a->size() && l + static_cast<int64_t>(j) <= h; ++j, ++lavoro)
              if (auto* e = (*a)[j].Stringa(); e && Unicode.size() < kVociMassime)
                Unicode[static_cast<uint32_t>(l + static_cast<int64_t>(j))] = Utf16(e->Dati);
          }
        }
      }
    }
  } catch (const OPdfLException&) {
  }
}

void OPdfLCarattere::Codici(std::string_view b, std::vector<uint32_t>& out) const {
  out.clear();
  if (Cid) {
    for (size_t i = 0; i + 1 < b.size(); i += 2)
      out.push_back(static_cast<unsigned char>(b[i]) << 8 | static_cast<unsigned char>(b[i + 1]));
  } else {
    for (unsigned char c : b) out.push_back(c);
  }
}

const std::string& OPdfLCarattere::Testo(uint32_t codice) const {
  static const std::string vuoto;
  if (auto it = Unicode.find(codice); it != Unicode.end()) return it->second;
  if (!Cid && codice < 256) return TestoCodici[codice];
  return vuoto;
}

double OPdfLCarattere::Larghezza(uint32_t codice) const {
  if (auto it = Larghezze.find(codice); it != Larghezze.end()) return it->second;
  if (LarghezzeStandard && codice >= 32 && codice <= 255) return LarghezzeStandard[codice - 32];
  if (LarghezzaPredefinita > 0) return LarghezzaPredefinita;
  return Cid ? 1000 : 500;
}

int64_t OPdfLCarattere::GlifoCid(uint32_t codice) const {
  if (!Cid) return -1;
  if (!MappaCid) return codice;
  size_t i = 2 * static_cast<size_t>(codice);
  if (i + 1 >= MappaCid->size()) return 0;
  return static_cast<unsigned char>((*MappaCid)[i]) << 8 | static_cast<unsigned char>((*MappaCid)[i + 1]);
}

}  // namespace vel
