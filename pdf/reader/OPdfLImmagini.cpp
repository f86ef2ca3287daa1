// Images and form XObjects of the content interpreter.
#include <cmath>
#include <stdexcept>

#include "pdf/reader/OPdfLAnalizzatore.h"
#include "pdf/reader/OPdfLDisegno.h"

namespace vel {

namespace {

// Inline images may use the short keys; when both are present, the full one wins.
const OPdfLOggetto& Chiave(const OPdfLDiz& d, std::string_view piena, std::string_view breve) {
  if (const OPdfLOggetto* v = d.Trova(piena)) return *v;
  return d.Valore(breve);
}

// `inizio` is the byte where the row starts and `i` counts samples, not pixels. With b = 2 and i =
// 5 the sample starts at bit 10, so it is byte 1 shifted right by 4. At 16 bits only the high byte
// is returned, and reads past the end give 0.
unsigned Campione(const std::string& dati, size_t inizio, size_t i, int b) {
  auto at = [&](size_t k) -> unsigned { return k < dati.size() ? static_cast<unsigned char>(dati[k]) : 0u; };
  if (b == 8) return at(inizio + i);
  if (b == 16) return at(inizio + 2 * i);
  size_t bit = i * static_cast<size_t>(b);
  unsigned byte = at(inizio + bit / 8);
  int shift = 8 - static_cast<int>(bit % 8) - b;
  if (shift < 0) return 0;
  return (byte >> shift) & ((1u << b) - 1);
}

// The cast drops the fraction, so 0.5 becomes 127.
uint8_t A255(double v) { return static_cast<uint8_t>(OPdfLColore::Lim(v) * 255); }

}  // namespace

// A missing resource, an unknown name or an object that is not a stream draws nothing and raises
// no error.
void OPdfLDisegno::XObject(const std::string& nome, const std::shared_ptr<OPdfLDiz>& risorse) {
  if (!risorse) return;
  auto xo = Documento.Diz(*risorse, "XObject");
  if (!xo) return;
  const OPdfLOggetto* e = xo->Trova(nome);
  if (!e) return;
  OPdfLOggetto r = Documento.Risolvi(*e);
  auto f = r.FlussoCondiviso();
  if (!f) return;
  const OPdfLOggetto& st = f->Diz->Valore("Subtype");
  if (st.ENome("Form")) {
    Forma(*f, risorse);
  } else if (st.ENome("Image")) {
    if (!Tela.VuoleImmagini()) return;
    // Decoded once per page: a page that draws the same image many times pays once. A
    // stencil mask takes the fill colour of the moment, so it is kept with that colour.
    bool maschera = false;
    if (auto* b = Chiave(*f->Diz, "ImageMask", "IM").Booleano()) maschera = *b;
    // Ordinary images get a constant key, so a change of fill colour does not make them decode
    // again.
    OPdfLRgba chiave = maschera ? StatoCorrente.ColoreRiempimento : OPdfLRgba{};
    // Entries are found by the stream's address, so they hold good only while that stream object
    // stays alive.
    auto it = immagini_.find(f.get());
    if (it == immagini_.end() || it->second.first != chiave) {
      // A failed decode is stored as a null pointer and not tried again at the next draw. A
      // stencil has one entry per stream: a new colour replaces the old one.
      auto img = Immagine(*f->Diz, f.get(), nullptr);
      std::shared_ptr<const OPdfLImmagine> p = img ? std::make_shared<const OPdfLImmagine>(std::move(*img)) : nullptr;
      it = immagini_.insert_or_assign(f.get(), std::make_pair(chiave, std::move(p))).first;
    }
    if (it->second.second) Tela.Immagine(*it->second.second, StatoCorrente.Ctm);
  }
}

// Runs the form's content as a nested drawing, with its own matrix, clip, resources and path. The
// depth limit stops forms that call themselves, directly or through others.
void OPdfLDisegno::Forma(const OPdfLFlusso& f, const std::shared_ptr<OPdfLDiz>& risorse) {
  if (Profondita >= kFormeMassime) return;
  ++Profondita;
  // The pushed state, the sink's save and the depth counter belong together: both exits below must
  // undo all three.
  Pila.push_back(StatoCorrente);
  Tela.Salva();
  OPdfLPercorso messoDaParte;
  bool riprendi = false;
  try {
    OPdfLOggetto m = Documento.Risolvi(f.Diz->Valore("Matrix"));
    if (auto a = m.ArrayCondiviso(); a && a->size() >= 6) {
      double v[6];
      for (size_t i = 0; i < 6; ++i) v[i] = OPdfLDocumento::Numero(Documento.Risolvi((*a)[i]), 0);
      // Matrix has to be in the current matrix before BBox is read, because the corners of the box
      // are given in form space and are mapped with it.
      StatoCorrente.Ctm = OPdfLMatrice::Per({v[0], v[1], v[2], v[3], v[4], v[5]}, StatoCorrente.Ctm);
    }
    OPdfLOggetto bb = Documento.Risolvi(f.Diz->Valore("BBox"));
    if (auto a = bb.ArrayCondiviso(); a && a->size() >= 4) {
      double v[4];
      for (size_t i = 0; i < 4; ++i) v[i] = OPdfLDocumento::Numero(Documento.Risolvi((*a)[i]), 0);
      OPdfLPercorso p;
      // Each corner is mapped on its own, since a rotated or skewed box is no longer an upright
      // rectangle. 'Z' adds a command but no coordinates.
      auto add = [&](char c, double x, double y) {
        auto [px, py] = OPdfLMatrice::Punto(StatoCorrente.Ctm, x, y);
        p.Comandi.push_back(c);
        p.Coordinate.push_back(px);
        p.Coordinate.push_back(py);
      };
      add('M', v[0], v[1]);
      add('L', v[2], v[1]);
      add('L', v[2], v[3]);
      add('L', v[0], v[3]);
      p.Comandi.push_back('Z');
      Tela.Ritaglia(p, false);
    }
    std::shared_ptr<OPdfLDiz> ris = Documento.Diz(*f.Diz, "Resources");
    // A form without its own Resources uses those of the content that called it.
    if (!ris) ris = risorse;
    std::shared_ptr<const std::string> dati;
    // Decoded once per stream, however often the form is drawn. The local shared pointer keeps the
    // text alive during Esegui, whatever nested forms do to the map.
    if (auto it = forme_.find(&f); it != forme_.end()) {
      dati = it->second;
    } else {
      dati = std::make_shared<const std::string>(Documento.Decodifica(f));
      forme_[&f] = dati;
    }
    // The caller's unfinished path is put aside so that the form's path operators neither extend
    // it nor use it up.
    messoDaParte = std::move(PercorsoCorrente);
    PercorsoCorrente = OPdfLPercorso();
    riprendi = true;
    Esegui(*dati, ris);
    PercorsoCorrente = std::move(messoDaParte);
  } catch (...) {
    (void)riprendi;
    // Without this undoing, a caller that catches the exception would go on with the form's matrix
    // and clip, and the depth counter would creep towards the limit.
    if (!Pila.empty()) {
      StatoCorrente = std::move(Pila.back());
      Pila.pop_back();
    }
    Tela.Ripristina();
    --Profondita;
    throw;
  }
  if (!Pila.empty()) {
    StatoCorrente = std::move(Pila.back());
    Pila.pop_back();
  }
  Tela.Ripristina();
  --Profondita;
}

void OPdfLDisegno::ImmagineInLinea(OPdfLAnalizzatore& lex, const std::shared_ptr<OPdfLDiz>& risorse) {
  auto d = std::make_shared<OPdfLDiz>();
  while (!lex.Finito()) {
    OPdfLOggetto k = lex.Leggi();
    if (k.EParola("ID")) break;
    auto* n = k.Nome();
    // Anything that is not a name cannot be a key; skipping it lets the reader find the next pair.
    if (!n) continue;
    if (lex.Finito()) break;
    OPdfLOggetto v = lex.Leggi();
    if (v.EParola("ID")) break;
    d->Imposta(n->Nome, std::move(v));
  }
  // The data are read even if the sink wants no images: this is what takes the lexer past them,
  // and otherwise image bytes would be parsed as operators.
  std::string dati = lex.DatiInLinea();
  if (!Tela.VuoleImmagini()) return;
  // Any other name refers to a colour space of the page's resources, so it is replaced here by its
  // definition; Immagine is not given the resources.
  if (auto* cs = d->Valore("CS").Nome()) {
    const std::string& s = cs->Nome;
    if (s != "DeviceRGB" && s != "RGB" && s != "DeviceGray" && s != "G" && s != "DeviceCMYK" && s != "CMYK" && s != "I")
      d->Imposta("CS", SpazioColore(OPdfLOggetto(OPdfLNome{s}), risorse));
  }
  std::optional<OPdfLImmagine> img;
  if (d->Contiene("F") || d->Contiene("Filter")) {
    // A temporary stream lets Decodifica apply the filters just as for an image XObject.
    OPdfLFlusso f;
    f.Diz = d;
    f.Dati = std::move(dati);
    img = Immagine(*d, &f, nullptr);
  } else {
    img = Immagine(*d, nullptr, &dati);
  }
  if (img) Tela.Immagine(*img, StatoCorrente.Ctm);
}

// Gives either still-encoded JPEG data or four RGBA bytes per pixel; nullopt means that the image
// is not drawn. Samples come from `flusso` if set, else from `raw`.
std::optional<OPdfLImmagine> OPdfLDisegno::Immagine(const OPdfLDiz& d, const OPdfLFlusso* flusso,
                                                    const std::string* raw) {
  int64_t W = OPdfLDocumento::Intero(Documento.Risolvi(Chiave(d, "Width", "W")));
  int64_t H = OPdfLDocumento::Intero(Documento.Risolvi(Chiave(d, "Height", "H")));
  // The limit of 40 million pixels keeps the RGBA buffer within 160 million bytes, and the
  // products below far from overflow.
  if (W <= 0 || H <= 0 || static_cast<uint64_t>(W) * static_cast<uint64_t>(H) > 40000000ull) return std::nullopt;
  std::string dati, filtro;
  if (flusso) dati = Documento.Decodifica(*flusso, &filtro);
  else if (raw) dati = *raw;
  // JPEG data go to the sink undecoded, with the size stated in the dictionary; colour space,
  // Decode and SMask are not consulted on this path.
  if (filtro == "DCTDecode" || filtro == "DCT") {
    OPdfLImmagine img;
    img.Codificata = std::move(dati);
    img.Larghezza = static_cast<int32_t>(W);
    img.Altezza = static_cast<int32_t>(H);
    return img;
  }
  // Another filter left unapplied means that the bytes are not samples yet.
  if (!filtro.empty()) return std::nullopt;
  bool maschera = false;
  if (OPdfLOggetto im = Documento.Risolvi(Chiave(d, "ImageMask", "IM")); im.Booleano()) maschera = *im.Booleano();
  int bpc = maschera ? 1 : OPdfLDocumento::Intero(Documento.Risolvi(Chiave(d, "BitsPerComponent", "BPC")));
  if (bpc == 0) bpc = 8;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) return std::nullopt;
  OPdfLOggetto spazio = maschera ? OPdfLOggetto() : Documento.Risolvi(Chiave(d, "ColorSpace", "CS"));
  std::shared_ptr<OPdfLArray> indexed;
  // An indexed space needs all four entries: name, base, highest index and table.
  if (auto a = spazio.ArrayCondiviso(); a && a->size() > 3) {
    OPdfLOggetto f = Documento.Risolvi((*a)[0]);
    if (f.ENome("Indexed") || f.ENome("I")) indexed = a;
  }
  // A stencil or indexed pixel is a single sample, whatever the base space.
  int n = (maschera || indexed) ? 1 : Componenti(spazio);
  bool invertito = false;
  if (auto dec = Documento.Risolvi(Chiave(d, "Decode", "D")).ArrayCondiviso(); dec && dec->size() >= 2) {
    double d0 = OPdfLDocumento::Numero(Documento.Risolvi((*dec)[0]), 0);
    double d1 = OPdfLDocumento::Numero(Documento.Risolvi((*dec)[1]), 0);
    // Only the direction of the first Decode pair counts: [1 0] inverts, while [0 0.5] is treated
    // like [0 1].
    invertito = d1 < d0;
  }
  // Rows are padded to whole bytes: 10 one-bit pixels take 2.
  uint64_t rowBytes = (static_cast<uint64_t>(W) * static_cast<uint64_t>(n) * static_cast<uint64_t>(bpc) + 7) / 8;
  if (rowBytes == 0) return std::nullopt;
  if (dati.size() < rowBytes * static_cast<uint64_t>(H)) {
    if (dati.size() < rowBytes) return std::nullopt;
    // Short data lower the height to the complete rows: 1234 bytes at 100 per row leave 12. The
    // loops and the returned size all use this H.
    H = static_cast<int64_t>(dati.size() / rowBytes);
  }
  // At 16 bits Campione returns just the high byte, so full scale is 255 there too.
  double mx = bpc <= 8 ? static_cast<double>((1 << bpc) - 1) : 255.0;
  std::string px(static_cast<size_t>(W * H * 4), '\0');
  unsigned char* o = reinterpret_cast<unsigned char*>(px.data());
  std::string tab;
  int64_t cBase = 3;
  if (indexed) {
    tab = Tabella(*indexed);
    // Width in bytes of one table entry, taken from the base space.
    cBase = Componenti((*indexed)[1]);
  }
  OPdfLRgba fill = StatoCorrente.ColoreRiempimento;
  uint8_t fr = A255(fill.R), fg = A255(fill.G), fb = A255(fill.B);
  for (int64_t y = 0; y < H; ++y) {
    size_t inizio = static_cast<size_t>(static_cast<uint64_t>(y) * rowBytes);
    for (int64_t x = 0; x < W; ++x) {
      unsigned char* p = o + (y * W + x) * 4;
      if (maschera) {
        unsigned s = Campione(dati, inizio, static_cast<size_t>(x), 1);
        p[0] = fr;
        p[1] = fg;
        p[2] = fb;
        // A 0 sample paints and a 1 leaves the pixel transparent; an inverted Decode swaps them.
        p[3] = s == (invertito ? 1u : 0u) ? 255 : 0;
      } else if (indexed) {
        // Byte offset of the entry: index 5 in a three-byte base starts at 15 and needs a table of
        // 18 bytes. An index beyond the table leaves the pixel opaque black, as the buffer starts
        // zeroed.
        int64_t pos = static_cast<int64_t>(Campione(dati, inizio, static_cast<size_t>(x), bpc)) * cBase;
        p[3] = 255;
        // A base of another width (e.g. an empty DeviceN) reads three entries: check those.
        int64_t letti = cBase == 1 || cBase == 4 ? cBase : 3;
        if (static_cast<int64_t>(tab.size()) >= pos + letti) {
          auto t = [&](int64_t k) { return static_cast<unsigned char>(tab[static_cast<size_t>(pos + k)]); };
          if (cBase == 1) {
            p[0] = p[1] = p[2] = t(0);
          } else if (cBase == 4) {
            OPdfLRgba c = Cmyk(t(0) / 255.0, t(1) / 255.0, t(2) / 255.0, t(3) / 255.0);
            p[0] = A255(c.R);
            p[1] = A255(c.G);
            p[2] = A255(c.B);
          } else {
            p[0] = t(0);
            p[1] = t(1);
            p[2] = t(2);
          }
        }
      } else {
        // Scales a sample to 0..1; `i` counts the samples of the row, so component c of pixel x is
        // at x * n + c.
        auto val = [&](size_t i) {
          double v = Campione(dati, inizio, i, bpc) / mx;
          return invertito ? 1 - v : v;
        };
        p[3] = 255;
        size_t b = static_cast<size_t>(x) * static_cast<size_t>(n);
        if (n == 1) {
          p[0] = p[1] = p[2] = A255(val(b));
        } else if (n == 4) {
          OPdfLRgba c = Cmyk(val(b), val(b + 1), val(b + 2), val(b + 3));
          p[0] = A255(c.R);
          p[1] = A255(c.G);
          p[2] = A255(c.B);
        } else {
          p[0] = A255(val(b));
          p[1] = A255(val(b + 1));
          p[2] = A255(val(b + 2));
        }
      }
    }
  }
  if (!maschera) {
    if (const OPdfLOggetto* sm = d.Trova("SMask")) {
      OPdfLOggetto r = Documento.Risolvi(*sm);
      if (auto* f = r.Flusso()) {
        int64_t mw = OPdfLDocumento::Intero(Documento.Risolvi(f->Diz->Valore("Width")));
        int64_t mh = OPdfLDocumento::Intero(Documento.Risolvi(f->Diz->Valore("Height")));
        int64_t mb = OPdfLDocumento::Intero(Documento.Risolvi(f->Diz->Valore("BitsPerComponent")));
        // The mask is used only at the same width and 8 bits, where its rows have no padding and
        // byte k belongs to pixel k. It may be taller, as H can have been lowered above. Otherwise
        // the image stays opaque.
        if (mw == W && mh >= H && mb == 8) {
          std::string filt;
          std::string m = Documento.Decodifica(*f, &filt);
          if (filt.empty() && static_cast<int64_t>(m.size()) >= W * H)
            for (int64_t k = 0; k < W * H; ++k) o[k * 4 + 3] = static_cast<unsigned char>(m[static_cast<size_t>(k)]);
        }
      }
    }
  }
  OPdfLImmagine img;
  img.Rgba = std::move(px);
  img.Larghezza = static_cast<int32_t>(W);
  img.Altezza = static_cast<int32_t>(H);
  return img;
}

}  // namespace vel
