/*
 * Runs page content operator by operator and turns it into drawing calls on Tela. Esegui gathers
 * operands until a keyword arrives, then Operatore applies it to StatoCorrente, to the path being
 * built or to the text matrices. Path points are transformed as they are added and colours become
 * RGBA when they are set, so the sink gets finished values. The q and Q operators copy the state
 * to and from Pila; the path and the text matrices lie outside that copy. An exception caught in
 * Operatore costs one operator, while a lexer error ends the stream with what was drawn so far
 * kept.
 */
#include "pdf/reader/OPdfLDisegno.h"

#include <cmath>
#include <stdexcept>
#include <typeinfo>

#include "pdf/reader/OPdfLAnalizzatore.h"

namespace vel {

// Takes the square root of the absolute determinant, a mean scale over all directions. For A = 2
// and D = 8 it gives sqrt(16) = 4, so a line of width 1 becomes 4 wide whichever way it runs.
double OPdfLMatrice::Scala() const { return std::sqrt(std::fabs(A * D - B * C)); }

OPdfLDisegno::OPdfLDisegno(OPdfLDocumento& doc, IOPdfLTela& tela) : Documento(doc), Tela(tela) {}

// A missing or non-numeric operand reads as 0, which lets the operator cases index operands
// without checking how many there are.
double OPdfLDisegno::N(const std::vector<OPdfLOggetto>& o, size_t i) {
  if (i >= o.size()) return 0;
  auto* n = o[i].Numero();
  return n ? *n : 0;
}

void OPdfLDisegno::Pagina(const OPdfLPagina& p) { Esegui(p.Contenuto, p.Risorse); }

// Operatori is a member and is not reset here, so repeated calls on one object draw on a single
// operator budget.
void OPdfLDisegno::Esegui(std::string_view contenuto, const std::shared_ptr<OPdfLDiz>& risorse) {
  OPdfLAnalizzatore lex(contenuto);
  std::vector<OPdfLOggetto> operandi;
  while (Operatori < kOperatoriMassimi) {
    OPdfLOggetto o;
    try {
      if (lex.Finito()) break;
      o = lex.Leggi();
    } catch (const OPdfLException&) {
      break;
    }
    if (auto* p = o.Parola()) {
      ++Operatori;
      // An inline image is followed by raw bytes, not operands, so the lexer itself is handed over
      // to get past them.
      if (p->Testo == "BI") {
        ImmagineInLinea(lex, risorse);
      } else {
        // A failing operator is skipped and the loop goes on. For instance, a negative palette
        // index throws in DaIndice before the colour is assigned, so the previous colour stays.
        try {
          Operatore(p->Testo, operandi, risorse);
        } catch (const OPdfLException&) {
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        } catch (const std::bad_cast&) {
        }
      }
      // Unknown keywords also consume their operands, so leftovers cannot shift the arguments of
      // the next operator.
      operandi.clear();
    } else if (operandi.size() < kOperandiMassimi) {
      // Past the limit further operands are dropped and the first ones kept.
      operandi.push_back(std::move(o));
    }
  }
}

// The point is stored after the current CTM is applied, so a later cm does not move what is
// already in the path.
void OPdfLDisegno::Aggiungi(char comando, double x, double y) {
  auto [px, py] = OPdfLMatrice::Punto(StatoCorrente.Ctm, x, y);
  PercorsoCorrente.Comandi.push_back(comando);
  PercorsoCorrente.Coordinate.push_back(px);
  PercorsoCorrente.Coordinate.push_back(py);
}

// Ends the current path for every painting operator. The fill comes first so that the stroke lies
// over it, and a pending clip comes last so that it does not cut the path's own painting. With all
// flags false (operator n) only the clip is applied.
void OPdfLDisegno::Usa(bool riempi, bool traccia, bool pariDispari) {
  if (!PercorsoCorrente.Vuoto()) {
    const Stato& s = StatoCorrente;
    if (riempi)
      Tela.Riempi(PercorsoCorrente, pariDispari, OPdfLColore::Lim(s.ColoreRiempimento.R),
                  OPdfLColore::Lim(s.ColoreRiempimento.G), OPdfLColore::Lim(s.ColoreRiempimento.B),
                  OPdfLColore::Lim(s.ColoreRiempimento.A * s.AlfaRiempimento));
    if (traccia) {
      double w = s.Spessore * s.Ctm.Scala();
      // The negated test also catches NaN, which fails every comparison. A width of 0.5 at scale
      // 0.1 gives 0.05 and is raised to 0.1, so hairlines stay visible.
      if (!(w >= 0.1)) w = 0.1;
      Tela.Traccia(PercorsoCorrente, w, OPdfLColore::Lim(s.ColoreTratto.R), OPdfLColore::Lim(s.ColoreTratto.G),
                   OPdfLColore::Lim(s.ColoreTratto.B), OPdfLColore::Lim(s.ColoreTratto.A * s.AlfaTratto));
    }
    if (RitaglioInAttesa) Tela.Ritaglia(PercorsoCorrente, RegolaRitaglio == 1);
  }
  // Cleared even when the path was empty; otherwise a W without a path would clip with some later,
  // unrelated path.
  RitaglioInAttesa = false;
  RegolaRitaglio = 0;
  PercorsoCorrente = OPdfLPercorso();
}

void OPdfLDisegno::Operatore(const std::string& op, const std::vector<OPdfLOggetto>& o,
                             const std::shared_ptr<OPdfLDiz>& risorse) {
  // A reference to the member itself, not a copy: Q assigns into the same object, so s stays
  // valid.
  Stato& s = StatoCorrente;
  // Shared by c, v and y. It leaves the current point in untransformed coordinates, because v
  // feeds it back in as a control point and would otherwise have the CTM applied twice.
  auto curva = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
    // A curve needs a starting point, so an empty path is opened at the last current point.
    if (PercorsoCorrente.Vuoto()) Aggiungi('M', PuntoX, PuntoY);
    for (auto [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}, std::pair{x3, y3}}) {
      auto [px, py] = OPdfLMatrice::Punto(s.Ctm, x, y);
      PercorsoCorrente.Coordinate.push_back(px);
      PercorsoCorrente.Coordinate.push_back(py);
    }
    PercorsoCorrente.Comandi.push_back('C');
    PuntoX = x3;
    PuntoY = y3;
  };
  const std::string_view v(op);
  if (v.size() == 1) {
    switch (v[0]) {
      case 'q':
        // A q beyond the limit is only counted, and the same number of Q are then absorbed. At
        // depth 4096, "q q Q Q" leaves both Pila and the sink as they were, and the outer pairs
        // still match.
        if (Pila.size() >= kPilaMassima) {
          ++qIgnorati_;
          return;
        }
        Pila.push_back(s);
        Tela.Salva();
        return;
      case 'Q':
        if (qIgnorati_ > 0) {
          --qIgnorati_;
          return;
        }
        // A Q with no saved state is ignored, and the sink is not told to restore either.
        if (!Pila.empty()) {
          StatoCorrente = std::move(Pila.back());
          Pila.pop_back();
          Tela.Ripristina();
        }
        return;
      case 'w': s.Spessore = N(o, 0); return;
      case 'm':
        PuntoX = N(o, 0);
        PuntoY = N(o, 1);
        Aggiungi('M', PuntoX, PuntoY);
        return;
      case 'l':
        PuntoX = N(o, 0);
        PuntoY = N(o, 1);
        Aggiungi('L', PuntoX, PuntoY);
        return;
      case 'c': curva(N(o, 0), N(o, 1), N(o, 2), N(o, 3), N(o, 4), N(o, 5)); return;
      // In v the first control point is the current point; in y the second control point is the
      // end point.
      case 'v': curva(PuntoX, PuntoY, N(o, 0), N(o, 1), N(o, 2), N(o, 3)); return;
      case 'y': curva(N(o, 0), N(o, 1), N(o, 2), N(o, 3), N(o, 2), N(o, 3)); return;
      case 'h': PercorsoCorrente.Comandi.push_back('Z'); return;
      case 'S': Usa(false, true, false); return;
      case 's':
        PercorsoCorrente.Comandi.push_back('Z');
        Usa(false, true, false);
        return;
      case 'f':
      case 'F': Usa(true, false, false); return;
      case 'B': Usa(true, true, false); return;
      case 'b':
        PercorsoCorrente.Comandi.push_back('Z');
        Usa(true, true, false);
        return;
      case 'n': Usa(false, false, false); return;
      // Only marks the clip. Usa applies it when the next painting operator ends the path.
      case 'W':
        RitaglioInAttesa = true;
        RegolaRitaglio = 0;
        return;
      case 'g':
        s.SpazioRiempimento = {};
        s.ColoreRiempimento = Grigio(N(o, 0));
        return;
      case 'G':
        s.SpazioTratto = {};
        s.ColoreTratto = Grigio(N(o, 0));
        return;
      case 'k':
        s.SpazioRiempimento = {};
        s.ColoreRiempimento = Cmyk(N(o, 0), N(o, 1), N(o, 2), N(o, 3));
        return;
      case 'K':
        s.SpazioTratto = {};
        s.ColoreTratto = Cmyk(N(o, 0), N(o, 1), N(o, 2), N(o, 3));
        return;
      case '\'':
        ACapo();
        if (!o.empty() && o[0].Stringa()) Mostra(o[0].Stringa()->Dati);
        return;
      case '"':
        // Both spacings stay in the state after this string has been shown.
        s.SpazioParole = N(o, 0);
        s.SpazioCaratteri = N(o, 1);
        ACapo();
        if (o.size() >= 3 && o[2].Stringa()) Mostra(o[2].Stringa()->Dati);
        return;
      default: return;
    }
  }
  // Two-letter operators by their two bytes, as one number: no chain of comparisons per operator.
  constexpr auto due = [](char a, char b) {
    // For "re" this gives 0x72 << 8 | 0x65 = 0x7265. The casts to unsigned char keep a negative
    // char from filling the upper bits.
    return static_cast<unsigned>(static_cast<unsigned char>(a)) << 8 | static_cast<unsigned char>(b);
  };
  if (v.size() == 3) {
    if (v == "scn") s.ColoreRiempimento = Colore(s.SpazioRiempimento, o);
    else if (v == "SCN") s.ColoreTratto = Colore(s.SpazioTratto, o);
    return;
  }
  if (v.size() != 2) return;
  switch (due(v[0], v[1])) {
    case due('c', 'm'):
      // The new matrix is applied before the existing CTM. With fewer than six operands the
      // operator is ignored, since the zeros N supplies could collapse everything drawn
      // afterwards.
      if (o.size() >= 6) s.Ctm = OPdfLMatrice::Per({N(o, 0), N(o, 1), N(o, 2), N(o, 3), N(o, 4), N(o, 5)}, s.Ctm);
      return;
    case due('r', 'e'): {
      // Each corner goes through the CTM by itself, so a rotated CTM gives a rotated rectangle,
      // and negative widths or heights work too.
      double x = N(o, 0), y = N(o, 1), w = N(o, 2), h = N(o, 3);
      Aggiungi('M', x, y);
      Aggiungi('L', x + w, y);
      Aggiungi('L', x + w, y + h);
      Aggiungi('L', x, y + h);
      PercorsoCorrente.Comandi.push_back('Z');
      PuntoX = x;
      PuntoY = y;
      return;
    }
    case due('f', '*'): Usa(true, false, true); return;
    case due('B', '*'): Usa(true, true, true); return;
    case due('b', '*'):
      PercorsoCorrente.Comandi.push_back('Z');
      Usa(true, true, true);
      return;
    case due('W', '*'):
      RitaglioInAttesa = true;
      RegolaRitaglio = 1;
      return;
    case due('r', 'g'):
      s.SpazioRiempimento = {};
      s.ColoreRiempimento = {OPdfLColore::Lim(N(o, 0)), OPdfLColore::Lim(N(o, 1)), OPdfLColore::Lim(N(o, 2)), 1};
      return;
    case due('R', 'G'):
      s.SpazioTratto = {};
      s.ColoreTratto = {OPdfLColore::Lim(N(o, 0)), OPdfLColore::Lim(N(o, 1)), OPdfLColore::Lim(N(o, 2)), 1};
      return;
    case due('c', 's'):
    case due('C', 'S'): {
      // Choosing a space also resets the colour to that space's initial value, so a colour set in
      // the previous space does not carry over. An operand that is not a name gives a null space
      // and black.
      OPdfLOggetto sp = (!o.empty() && o[0].Nome()) ? SpazioColore(o[0], risorse) : OPdfLOggetto();
      OPdfLRgba c = sp.Nullo() ? OPdfLColore::Nero() : ColoreIniziale(sp);
      if (v == "cs") {
        s.SpazioRiempimento = sp;
        s.ColoreRiempimento = c;
      } else {
        s.SpazioTratto = sp;
        s.ColoreTratto = c;
      }
      return;
    }
    case due('s', 'c'): s.ColoreRiempimento = Colore(s.SpazioRiempimento, o); return;
    case due('S', 'C'): s.ColoreTratto = Colore(s.SpazioTratto, o); return;
    case due('g', 's'): {
      if (o.empty() || !o[0].Nome()) return;
      auto eg = Documento.Diz(*risorse, "ExtGState");
      if (!eg) return;
      auto d = Documento.Risolvi(eg->Valore(o[0].Nome()->Nome)).DizCondiviso();
      if (!d) return;
      // Only the line width and the two opacities are taken from the dictionary. An entry that is
      // absent or not a number leaves the current value alone.
      if (auto lw = Documento.Risolvi(d->Valore("LW")); lw.Numero()) s.Spessore = *lw.Numero();
      if (auto ca = Documento.Risolvi(d->Valore("ca")); ca.Numero()) s.AlfaRiempimento = *ca.Numero();
      if (auto CA = Documento.Risolvi(d->Valore("CA")); CA.Numero()) s.AlfaTratto = *CA.Numero();
      return;
    }
    case due('D', 'o'):
      if (!o.empty() && o[0].Nome()) XObject(o[0].Nome()->Nome, risorse);
      return;
    case due('B', 'T'): MatriceTesto = MatriceRiga = OPdfLMatrice::Identita(); return;
    case due('T', 'c'): s.SpazioCaratteri = N(o, 0); return;
    case due('T', 'w'): s.SpazioParole = N(o, 0); return;
    // The operand is a percentage: 50 becomes a factor of 0.5.
    case due('T', 'z'): s.ScalaOrizzontale = N(o, 0) / 100; return;
    case due('T', 'L'): s.Interlinea = N(o, 0); return;
    case due('T', 's'): s.Alzata = N(o, 0); return;
    case due('T', 'r'): s.ModoResa = pdfl::Tronca(N(o, 0)); return;
    case due('T', 'f'):
      // The size is set even when the font is not found. A name that leads to no font stores null,
      // and Mostra then shows nothing until another Tf succeeds.
      s.DimensioneCarattere = N(o, 1);
      if (!o.empty() && o[0].Nome()) {
        auto c = Carattere(o[0].Nome()->Nome, risorse);
        StatoCorrente.CarattereCorrente = c;
      }
      return;
    case due('T', 'd'):
    case due('T', 'D'):
      // TD also sets the leading: "0 -14 TD" stores 14, so a following T* moves down another 14.
      if (v == "TD") s.Interlinea = -N(o, 1);
      MatriceRiga = OPdfLMatrice::Per({1, 0, 0, 1, N(o, 0), N(o, 1)}, MatriceRiga);
      MatriceTesto = MatriceRiga;
      return;
    case due('T', 'm'): MatriceTesto = MatriceRiga = {N(o, 0), N(o, 1), N(o, 2), N(o, 3), N(o, 4), N(o, 5)}; return;
    case due('T', '*'): ACapo(); return;
    case due('T', 'j'):
      if (!o.empty() && o[0].Stringa()) Mostra(o[0].Stringa()->Dati);
      return;
    case due('T', 'J'): {
      if (o.empty() || !o[0].Array()) return;
      auto arr = o[0].ArrayCondiviso();
      for (auto& e : *arr) {
        // Numbers are thousandths of the font size and are subtracted: -120 at size 10 and scale 1
        // advances by 1.2, while positive numbers pull the next glyph back.
        if (auto* st = e.Stringa()) Mostra(st->Dati);
        else if (auto* n = e.Numero())
          Avanza(-*n / 1000 * StatoCorrente.DimensioneCarattere * StatoCorrente.ScalaOrizzontale);
      }
      return;
    }
    default: return;
  }
}

// ---- colours ----

OPdfLRgba OPdfLDisegno::Grigio(double v) {
  double g = OPdfLColore::Lim(v);
  return {g, g, g, 1};
}

// Plain arithmetic conversion without colour profiles: c = 0.2 with k = 0.5 gives red 0.8 * 0.5 =
// 0.4.
OPdfLRgba OPdfLDisegno::Cmyk(double c, double m, double y, double k) {
  return {OPdfLColore::Lim((1 - c) * (1 - k)), OPdfLColore::Lim((1 - m) * (1 - k)), OPdfLColore::Lim((1 - y) * (1 - k)),
          1};
}

OPdfLOggetto OPdfLDisegno::SpazioColore(const OPdfLOggetto& op, const std::shared_ptr<OPdfLDiz>& risorse) {
  auto* n = op.Nome();
  if (!n) return {};
  const std::string& s = n->Nome;
  // These names are returned before the resources are searched, so a ColorSpace entry cannot
  // redefine them.
  if (s == "DeviceGray" || s == "G" || s == "DeviceRGB" || s == "RGB" || s == "DeviceCMYK" || s == "CMYK" ||
      s == "Pattern")
    return op;
  if (risorse)
    if (auto cs = Documento.Diz(*risorse, "ColorSpace"))
      if (const OPdfLOggetto* e = cs->Trova(s)) {
        OPdfLOggetto r = Documento.Risolvi(*e);
        if (!r.Nullo()) return r;
      }
  // A name that cannot be resolved is returned as it is; Componenti then counts three components
  // for it, unless it is CalGray.
  return op;
}

// Tells how many operands a colour takes in this space. Anything unrecognised counts as three,
// that is, as RGB.
int OPdfLDisegno::Componenti(const OPdfLOggetto& sp0) {
  OPdfLOggetto sp = Documento.Risolvi(sp0);
  if (auto* n = sp.Nome()) {
    if (n->Nome == "DeviceGray" || n->Nome == "G" || n->Nome == "CalGray") return 1;
    if (n->Nome == "DeviceCMYK" || n->Nome == "CMYK") return 4;
    return 3;
  }
  auto arr = sp.ArrayCondiviso();
  if (!arr || arr->empty()) return 3;
  OPdfLOggetto f = Documento.Risolvi((*arr)[0]);
  auto* fn = f.Nome();
  if (!fn) return 3;
  const std::string& s = fn->Nome;
  if (s == "DeviceN") {
    if (arr->size() > 1)
      if (auto a2 = Documento.Risolvi((*arr)[1]).ArrayCondiviso())
        return static_cast<int>(std::min<size_t>(a2->size(), 32));
    return 1;
  }
  // An Indexed colour is one operand, the index, however many components its base space has.
  if (s == "CalGray" || s == "Separation" || s == "Indexed" || s == "I") return 1;
  if (s == "ICCBased") {
    if (arr->size() < 2) return 3;
    OPdfLOggetto st = Documento.Risolvi((*arr)[1]);
    auto* f2 = st.Flusso();
    if (!f2) return 3;
    // A missing or non-numeric N reads as 0 and so counts as one component; large values stop at
    // 32.
    int n = OPdfLDocumento::Intero(Documento.Risolvi(f2->Diz->Valore("N")));
    return n < 2 ? 1 : std::min(n, 32);
  }
  return 3;
}

// The special families are handled before the component count, because a tint or an index would
// otherwise pass for a grey level.
OPdfLRgba OPdfLDisegno::Colore(const OPdfLOggetto& sp0, const std::vector<OPdfLOggetto>& o) {
  OPdfLOggetto sp = Documento.Risolvi(sp0);
  if (auto arr = sp.ArrayCondiviso(); arr && !arr->empty()) {
    OPdfLOggetto f = Documento.Risolvi((*arr)[0]);
    if (auto* fn = f.Nome()) {
      const std::string& s = fn->Nome;
      if ((s == "Indexed" || s == "I") && arr->size() > 3) return DaIndice(*arr, pdfl::Tronca64(N(o, 0)));
      // A tint measures ink, so it is inverted: 0.3 becomes grey 0.7. The space's own tint
      // function is not evaluated, and for DeviceN only the first colorant counts.
      if (s == "Separation" || s == "DeviceN") return Grigio(1 - N(o, 0));
      if (s == "Pattern") return Grigio(0.85);
      // Only the lightness is used: L = 50 gives grey 0.5, and a and b are ignored.
      if (s == "Lab") return Grigio(N(o, 0) / 100);
    }
  }
  if (sp.ENome("Pattern")) return Grigio(0.85);
  int c = Componenti(sp);
  if (c == 1) return Grigio(N(o, 0));
  if (c == 4) return Cmyk(N(o, 0), N(o, 1), N(o, 2), N(o, 3));
  return {OPdfLColore::Lim(N(o, 0)), OPdfLColore::Lim(N(o, 1)), OPdfLColore::Lim(N(o, 2)), 1};
}

OPdfLRgba OPdfLDisegno::ColoreIniziale(const OPdfLOggetto& sp0) {
  OPdfLOggetto sp = Documento.Risolvi(sp0);
  // Zero in all components would mean white in CMYK, so black has to be asked for through k.
  // Separation and DeviceN likewise start at full tint below.
  if (Componenti(sp) == 4) return Cmyk(0, 0, 0, 1);
  double t = 0;
  if (auto arr = sp.ArrayCondiviso(); arr && !arr->empty())
    if (auto f = Documento.Risolvi((*arr)[0]); f.ENome("Separation") || f.ENome("DeviceN")) t = 1;
  return Colore(sp, {OPdfLOggetto(t), OPdfLOggetto(0.0), OPdfLOggetto(0.0)});
}

// The palette may be a string or a stream. The result is remembered even when empty, so an
// unusable palette is not decoded again for each colour.
std::string OPdfLDisegno::Tabella(const OPdfLArray& a) {
  if (auto it = tabelle_.find(&a); it != tabelle_.end()) return it->second;
  std::string t;
  if (a.size() > 3) {
    OPdfLOggetto e = Documento.Risolvi(a[3]);
    if (auto* s = e.Stringa()) t = s->Dati;
    else if (auto* f = e.Flusso()) t = Documento.Decodifica(*f);
  }
  tabelle_[&a] = t;
  return t;
}

OPdfLRgba OPdfLDisegno::DaIndice(const OPdfLArray& a, int64_t indice) {
  if (indice < 0) throw std::out_of_range("indice di colore negativo");
  std::string t = Tabella(a);
  int64_t c = Componenti(a.size() > 1 ? a[1] : OPdfLOggetto());
  int64_t i = indice * c;
  // With an RGB base c is 3, so index 2 uses bytes 6, 7 and 8 and the table must hold at least 9.
  // A shorter table gives black.
  if (indice > (int64_t(1) << 40) || static_cast<int64_t>(t.size()) < i + c) return OPdfLColore::Nero();
  auto b = [&](int64_t k) { return static_cast<unsigned char>(t[static_cast<size_t>(i + k)]) / 255.0; };
  if (c == 1) return Grigio(b(0));
  if (c == 4) return Cmyk(b(0), b(1), b(2), b(3));
  return {OPdfLColore::Lim(b(0)), OPdfLColore::Lim(b(1)), OPdfLColore::Lim(b(2)), 1};
}

// ---- text ----

std::shared_ptr<OPdfLCarattere> OPdfLDisegno::Carattere(const std::string& nome,
                                                        const std::shared_ptr<OPdfLDiz>& risorse) {
  if (!risorse) return nullptr;
  auto fonts = Documento.Diz(*risorse, "Font");
  if (!fonts) return nullptr;
  const OPdfLOggetto* e = fonts->Trova(nome);
  if (!e) return nullptr;
  auto d = Documento.Risolvi(*e).DizCondiviso();
  if (!d) return nullptr;
  auto& caratteri = Documento.Caratteri;
  // The cache belongs to the document, so a font built for one page is found again on the next.
  if (auto it = caratteri.find(d.get()); it != caratteri.end()) return it->second.second;
  auto c = std::make_shared<OPdfLCarattere>(Documento, *d);
  // The dictionary is stored beside the font because the key is only its address.
  caratteri[d.get()] = {d, c};
  return c;
}

void OPdfLDisegno::ACapo() {
  // Moves from the start of the current line, not from the end of the shown text: a leading of 14
  // translates by (0, -14).
  MatriceRiga = OPdfLMatrice::Per({1, 0, 0, 1, 0, -StatoCorrente.Interlinea}, MatriceRiga);
  MatriceTesto = MatriceRiga;
}

// Only the text matrix moves; MatriceRiga keeps the line start that Td and T* count from.
void OPdfLDisegno::Avanza(double tx) { MatriceTesto = OPdfLMatrice::Per({1, 0, 0, 1, tx, 0}, MatriceTesto); }

void OPdfLDisegno::Mostra(std::string_view bytes) {
  std::shared_ptr<OPdfLCarattere> font = StatoCorrente.CarattereCorrente;
  if (!font) return;
  font->Codici(bytes, codici_);
  const Stato& s = StatoCorrente;
  // Modes 3 and 7 paint nothing, but the loop still advances so that later text lands in the right
  // place.
  bool visibile = s.ModoResa != 3 && s.ModoResa != 7;
  // Taken, not copied: the member only keeps its room from one string to the next.
  std::vector<uint32_t> codici = std::move(codici_);
  // References into an unordered_map survive later insertions, so this pointer holds for the whole
  // loop.
  Codici1* uno = font->Cid ? nullptr : &codici1_[font.get()];
  // Widths are in thousandths of the font size, except in Type3 fonts, which bring their own
  // scale.
  const double scala = font->Type3 ? font->ScalaType3 : 0.001;
  for (uint32_t c : codici) {
    const std::string* testo = nullptr;
    double w;
    if (uno && c < 256) {
      // A null pointer marks a code not looked up yet. The address is kept instead of a copy, so
      // the string that Testo returns has to stay in place while the cache is in use.
      if (!uno->Testo[c]) {
        uno->Testo[c] = &font->Testo(c);
        uno->Larghezza[c] = font->Larghezza(c);
      }
      testo = uno->Testo[c];
      w = uno->Larghezza[c] * scala;
    } else {
      w = font->Larghezza(c) * scala;
    }
    if (visibile) {
      const std::string& t = testo ? *testo : font->Testo(c);
      bool spazio = t == " ";
      // A code without text is still passed on when the font has Programma, since the sink also
      // receives the code and the font.
      if (spazio || !t.empty() || font->Programma) {
        // Font size, horizontal scale and rise apply first, then the text matrix, then the CTM;
        // another order would scale the position along with the glyph.
        OPdfLMatrice trm = OPdfLMatrice::Per(
            OPdfLMatrice::Per({s.DimensioneCarattere * s.ScalaOrizzontale, 0, 0, s.DimensioneCarattere, 0, s.Alzata},
                              MatriceTesto),
            s.Ctm);
        if (spazio) Tela.Spazio(trm, w);
        else
          Tela.Glifo(t, c, trm, *font, w, OPdfLColore::Lim(s.ColoreRiempimento.R),
                     OPdfLColore::Lim(s.ColoreRiempimento.G), OPdfLColore::Lim(s.ColoreRiempimento.B),
                     OPdfLColore::Lim(s.ColoreRiempimento.A * s.AlfaRiempimento));
      }
    }
    // Width 0.5 at size 12 with character spacing 1 and word spacing 2 advances code 32 by 6 + 1 +
    // 2 = 9. Word spacing depends on the code, not on whether the text is a space.
    double tx = (w * s.DimensioneCarattere + s.SpazioCaratteri + (c == 32 ? s.SpazioParole : 0)) * s.ScalaOrizzontale;
    Avanza(tx);
  }
  codici_ = std::move(codici);
}

}  // namespace vel
