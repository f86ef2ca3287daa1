#include "pdf/reader/paint/OPdfSkia.h"

#include <ft2build.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QGlyphRun>
#include <QTextLayout>
#include <QThread>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include <sys/mman.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <typeinfo>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vel {

namespace {

int Arrotonda(double v) {
  double r = std::nearbyint(v);  // default rounding mode: halves to even
  if (!(r >= 1)) return 1;
  if (r > 32767) return 32767;
  return static_cast<int>(r);
}

// The width scale of a glyph, in steps of 1/128: the rasteriser caches glyphs per transform, and
// a scale that differs in the fourth digit would defeat that cache on every glyph.
double Passo(double k) { return std::round(k * 128) / 128; }

QString DaUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// n bytes of ones from p, in 16-byte stores (a string store is slower for blocks of this size).
// Through the cache: a page fits in the last level of it, and stores that bypass it are the
// slower for that.
void Bianco(uchar* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i uni = _mm_set1_epi32(-1);
  for (; i + 64 <= n; i += 64)
    for (size_t k = 0; k < 64; k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + k), uni);
#endif
  std::memset(p + i, 0xFF, n - i);
}

// Each fill of a typeface store has a number of its own: what a document kept that points into
// the store is good only while the number is the same.
uint64_t NuovaGenerazione() {
  static std::atomic<uint64_t> n{0};
  return ++n;
}

// A cmap table with subtables, none of them Unicode ones ((0,*), (3,1), (3,10)).
bool SenzaUnicode(const QByteArray& cmap) {
  auto u16 = [&](qsizetype i) {
    return static_cast<unsigned>(static_cast<unsigned char>(cmap[i]) << 8 | static_cast<unsigned char>(cmap[i + 1]));
  };
  if (cmap.size() < 4) return false;
  const unsigned n = u16(2);
  if (n == 0) return false;
  for (unsigned i = 0; i < n; ++i) {
    const qsizetype r = 4 + 8 * static_cast<qsizetype>(i);
    if (r + 4 > cmap.size()) break;
    const unsigned piattaforma = u16(r), codifica = u16(r + 2);
    if (piattaforma == 0 || (piattaforma == 3 && (codifica == 1 || codifica == 10))) return false;
  }
  return true;
}

}  // namespace

// A font program in the store: Qt's typeface and, for a Type 1 program, a FreeType face of its
// own for what Qt does not offer (glyphs by name and the program's built-in encoding). Qt reads
// the program with FreeType too, so the glyph numbers agree.
struct OPdfSkia::Programma {
  struct Faccia {
    FT_Face F = nullptr;
    explicit Faccia(FT_Face f) : F(f) {}
    Faccia(const Faccia&) = delete;
    Faccia& operator=(const Faccia&) = delete;
    ~Faccia() {
      if (F) FT_Done_Face(F);
    }
  };
  QRawFont Carattere;
  int Glifi = 0;  // from the maxp table, or the Type 1 program's count
  std::unique_ptr<Faccia> Type1;
  bool CodificaPropria = false;       // Type1's charmap is the program's built-in encoding
  mutable FT_F26Dot6 Misura = 0;      // the size Type1 is set to now
  bool SoloCodici = false;            // a cmap without a Unicode subtable: it maps the font's codes
  bool DaCaricare = false;            // Carattere not loaded yet
  const std::string* Dati = nullptr;  // the program's bytes, the store's key
  bool Dimensiona(FT_F26Dot6 misura) const {
    if (Misura == misura) return true;
    Misura = 0;
    if (FT_Set_Char_Size(Type1->F, misura, misura, 0, 0) != 0) return false;
    Misura = misura;
    return true;
  }
};

// Glyph masks of our own: what the painter's glyph cache blends for a glyph of a sized typeface
// under one transform at one quarter-pixel position (the painter's own steps), taken from the
// painter once and blended here in a plain loop.
struct OPdfSkia::Maschere {
  // The painter's horizontal steps: with a 64th more, the fraction's quarters.
  static constexpr uint32_t kQuarti = 4;
  static constexpr uint32_t kByteMassimi = 32u << 20;
  struct Maschera {
    int32_t X = 0, Y = 0;  // top left, from the glyph's pixel origin
    int32_t W = 0, H = 0;
    int32_t Passo = 0;    // bytes a row: W and zeros up to a multiple of 8
    size_t Da = 0;        // into Pixel
    bool Propria = true;  // false: glyphs in colour or an unexpected shape, which the painter draws
  };
  struct Chiave {
    const QRawFont* Base;
    double Px, K, M11, M12, M21, M22;
    bool operator==(const Chiave&) const = default;
  };
  struct HashChiave {
    size_t operator()(const Chiave& c) const {
      size_t h = std::hash<const void*>()(c.Base);
      for (double v : {c.Px, c.K, c.M11, c.M12, c.M21, c.M22}) h = (h ^ std::hash<double>()(v)) * 0x9E3779B97F4A7C15ull;
      return h;
    }
  };
  struct Rilascia {
    void operator()(FT_Glyph g) const { FT_Done_Glyph(g); }
  };
  using Contorno = std::unique_ptr<FT_GlyphRec_, Rilascia>;
  struct Tavola {
    std::vector<int32_t> Indice;  // glyph × kQuarti + quarter: the mask, -1 none yet
    std::vector<Maschera> Tutte;
    std::vector<uint8_t> Pixel;
    const Programma* Type1 = nullptr;  // whose own face makes the masks, else the painter does
    // Type1's glyph outlines by glyph, loaded and hinted once for all the quarter steps: the
    // step moves the hinted outline, as the face's own shift on loading does.
    std::vector<Contorno> Contorni;
  };
  std::unordered_map<Chiave, Tavola, HashChiave> Tavole;
  size_t Byte = 0;
  // Room among tv's pixels for a mask of w × h at (x, y) from the glyph's pixel origin.
  uint8_t* Spazio(Tavola& tv, Maschera& ms, int32_t x, int32_t y, int32_t w, int32_t h) {
    ms.X = x;
    ms.Y = y;
    ms.W = w;
    ms.H = h;
    ms.Passo = (w + 7) & ~7;
    ms.Da = tv.Pixel.size();
    const size_t n = static_cast<size_t>(ms.Passo) * static_cast<size_t>(h);
    tv.Pixel.resize(ms.Da + n, 0);
    Byte += n;
    return tv.Pixel.data() + ms.Da;
  }
  // tv's outline of glyph g, loaded from f (its size and transform set) when first asked for;
  // none when the face cannot load it.
  FT_Glyph ContornoDi(Tavola& tv, FT_Face f, uint32_t g, FT_Int32 caricamento) {
    if (g >= tv.Contorni.size()) tv.Contorni.resize(g + 1);
    Contorno& c = tv.Contorni[g];
    if (c) return c.get();
    FT_Glyph nuovo = nullptr;
    if (FT_Load_Glyph(f, g, caricamento) != 0 || f->glyph->format != FT_GLYPH_FORMAT_OUTLINE ||
        FT_Get_Glyph(f->glyph, &nuovo) != 0)
      return nullptr;
    c.reset(nuovo);
    const FT_Outline& o = reinterpret_cast<FT_OutlineGlyph>(nuovo)->outline;
    Byte += sizeof(FT_OutlineGlyphRec) + static_cast<size_t>(o.n_points) * (sizeof(FT_Vector) + 1) +
            static_cast<size_t>(o.n_contours) * sizeof(short);
    return nuovo;
  }
  // The scratch image the painter draws the masks on, kept from run to run: a fresh one costs its
  // allocation, its page faults and a fill of all of it.
  QImage Foglio;
};

struct OPdfSkia::Riserva {
  struct Libreria {
    FT_Library L = nullptr;
    Libreria() {
      if (FT_Init_FreeType(&L) != 0) L = nullptr;
    }
    ~Libreria() {
      if (L) FT_Done_FreeType(L);
    }
  };
  Libreria FreeType;                                      // before the programs, whose faces it outlives
  std::unordered_map<std::string, Programma> Programmi;   // by the program's bytes
  std::unordered_map<const QRawFont*, Programma*> Type1;  // by the typeface of each
  size_t ByteProgrammi = 0;
  std::unordered_map<int, QRawFont> Stili;
  std::map<std::pair<const QRawFont*, uint32_t>, QRawFont> Ripieghi;
  std::unordered_map<const QRawFont*, std::map<std::pair<double, double>, QRawFont>> Dimensioni;  // by px, k
  Maschere Glifi;   // keyed by the typefaces above
  int Pittori = 0;  // painters using the store now
  uint64_t Generazione = NuovaGenerazione();

  void ApriType1(const std::string& dati, Programma& p);
  // Every pointer into the store goes with it: only between pages.
  void Svuota() {
    Glifi = {};
    Dimensioni.clear();
    Ripieghi.clear();
    Stili.clear();
    Programmi.clear();
    Type1.clear();
    ByteProgrammi = 0;
    Generazione = NuovaGenerazione();
  }
  static Riserva* DellaGui() {
    static Riserva* r = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    if (!r) {
      r = new Riserva;
      // Font engines must go before the application's font database does.
      qAddPostRoutine([] {
        delete r;
        r = nullptr;
      });
    }
    return r;
  }
};

struct OPdfSkia::RiservaDocumento {
  static constexpr size_t kFormeMassime = size_t(1) << 18;
  uint64_t Generazione = 0;
  Forme Tutte;
};

QColor OPdfSkia::Colore(double r, double g, double b, double a) {
  auto c = [](double v) { return static_cast<int>(static_cast<unsigned>(OPdfLColore::Lim(v) * 255) & 0xFF); };
  return QColor(c(r), c(g), c(b), c(a));
}

OPdfSkia::OPdfSkia(QPainter& canvas, const OPdfLPagina& p, double s, OPdfLDocumento* documento, bool bianca,
                   Macchie* macchie)
    : Canvas(canvas) {
  riserva_ = Riserva::DellaGui();
  if (!riserva_) {
    propria_ = std::make_unique<Riserva>();
    riserva_ = propria_.get();
  }
  if (riserva_->Pittori == 0) {
    size_t dimensioni = 0;
    for (auto& [tf, d] : riserva_->Dimensioni) dimensioni += d.size();
    // Each sized copy holds its own rasterised glyphs: they count most.
    if (riserva_->Programmi.size() > kProgrammiMassimi || riserva_->ByteProgrammi > kByteProgrammiMassimi ||
        riserva_->Ripieghi.size() > 4096 || dimensioni > 4096)
      riserva_->Svuota();
    else if (riserva_->Glifi.Byte > Maschere::kByteMassimi) riserva_->Glifi = {};
  }
  ++riserva_->Pittori;
  if (auto* img = dynamic_cast<QImage*>(canvas.device());
      img && (img->format() == QImage::Format_ARGB32_Premultiplied || img->format() == QImage::Format_RGB32))
    immagine_ = img;
  if (canvas.hasClipping()) ritaglio_.Forma = Ritaglio::Tipo::Altro;
  if (bianca) {
    if (!immagine_) throw std::invalid_argument("tela da imbiancare senza immagine");
    bianca_ = 0;
    if (macchie) {
      macchie_ = macchie;
      const auto h = static_cast<size_t>(immagine_->height());
      if (macchie->size() == h) prima_ = std::move(*macchie);
      ora_.assign(h, Tratto{immagine_->width(), 0});
    }
  }
  if (documento) {
    auto r = std::static_pointer_cast<RiservaDocumento>(documento->RiservaTela);
    if (!r) documento->RiservaTela = r = std::make_shared<RiservaDocumento>();
    if (r->Generazione != riserva_->Generazione || r->Tutte.size() > RiservaDocumento::kFormeMassime) {
      r->Tutte.clear();
      r->Generazione = riserva_->Generazione;
    }
    formeDocumento_ = &r->Tutte;
  }
  double x0 = p.Riquadro[0], y1 = p.Riquadro[3], W = p.Larghezza(), H = p.Altezza();
  QTransform t(1, 0, 0, -1, -x0, y1);
  switch (p.Rotazione) {
    case 90: t = t * QTransform(0, 1, -1, 0, H, 0); break;
    case 180: t = t * QTransform(-1, 0, 0, -1, W, H); break;
    case 270: t = t * QTransform(0, -1, 1, 0, 0, W); break;
    default: break;
  }
  MatricePagina = t * QTransform::fromScale(s, s);
  Canvas.setTransform(MatricePagina);
  Canvas.setRenderHint(QPainter::Antialiasing, true);
  Canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// A page may leave q without its Q; the painter is handed back balanced.
OPdfSkia::~OPdfSkia() {
  Svuota();
  if (bianca_ >= 0) Imbianca(immagine_->height());
  if (macchie_) *macchie_ = std::move(ora_);
  while (salvati_-- > 0) Canvas.restore();
  --riserva_->Pittori;
}

// The painter's state that outlasts a drawing is its clip alone (each drawing sets its own
// transform, pen and brush): the painter is saved only for a level that clips, just before it
// does, and the glyphs waiting go on waiting across the levels that do not.
void OPdfSkia::Salva() {
  livelli_.push_back(false);
  ritagli_.push_back(ritaglio_);
}

void OPdfSkia::Ripristina() {
  if (livelli_.empty()) return;
  const bool salvato = livelli_.back();
  livelli_.pop_back();
  const Ritaglio prima = ritagli_.back();
  ritagli_.pop_back();
  if (!salvato) return;
  Svuota();
  ritaglio_ = prima;
  Canvas.restore();
  --salvati_;
}

QPainterPath OPdfSkia::Percorso(const OPdfLPercorso& p, bool pariDispari) {
  QPainterPath path;
  path.setFillRule(pariDispari ? Qt::OddEvenFill : Qt::WindingFill);
  size_t k = 0;
  const auto& c = p.Coordinate;
  auto f = [&](size_t i) { return static_cast<qreal>(static_cast<float>(c[i])); };
  for (char cmd : p.Comandi) {
    switch (cmd) {
      case 'M':
        if (k + 2 > c.size()) return path;
        path.moveTo(f(k), f(k + 1));
        k += 2;
        break;
      case 'L':
        if (k + 2 > c.size()) return path;
        path.lineTo(f(k), f(k + 1));
        k += 2;
        break;
      case 'C':
        if (k + 6 > c.size()) return path;
        path.cubicTo(f(k), f(k + 1), f(k + 2), f(k + 3), f(k + 4), f(k + 5));
        k += 6;
        break;
      case 'Z': path.closeSubpath(); break;
      default: break;
    }
  }
  return path;
}

void OPdfSkia::Riempi(const OPdfLPercorso& p, bool pariDispari, double r, double g, double b, double a) {
  Svuota();
  Canvas.setTransform(MatricePagina);
  QPainterPath path = Percorso(p, pariDispari);
  if (bianca_ >= 0) Imbianca(MatricePagina.mapRect(path.boundingRect()));
  Canvas.fillPath(path, Colore(r, g, b, a));
}

void OPdfSkia::Ritaglia(const OPdfLPercorso& p, bool pariDispari) {
  Svuota();
  if (!livelli_.empty() && !livelli_.back()) {
    Canvas.save();
    livelli_.back() = true;
    ++salvati_;
  }
  Canvas.setTransform(MatricePagina);
  Canvas.setClipPath(Percorso(p, pariDispari), Qt::IntersectClip);
  // A rectangle upright on the device, as the painter gets it: corners in single precision
  // through the page's matrix.
  const auto& c = p.Coordinate;
  const std::string_view comandi(p.Comandi.data(), p.Comandi.size());
  const bool quattro = (comandi == "MLLL" || comandi == "MLLLZ") && c.size() == 8,
             cinque = (comandi == "MLLLL" || comandi == "MLLLLZ") && c.size() == 10 && c[8] == c[0] && c[9] == c[1];
  QPointF v[4];
  for (size_t i = 0; i < 4 && (quattro || cinque); ++i)
    v[i] = MatricePagina.map(QPointF(static_cast<float>(c[2 * i]), static_cast<float>(c[2 * i + 1])));
  const bool dritto = (quattro || cinque) &&
                      ((v[0].x() == v[1].x() && v[1].y() == v[2].y() && v[2].x() == v[3].x() && v[3].y() == v[0].y()) ||
                       (v[0].y() == v[1].y() && v[1].x() == v[2].x() && v[2].y() == v[3].y() && v[3].x() == v[0].x()));
  if (!dritto || ritaglio_.Forma == Ritaglio::Tipo::Altro) {
    ritaglio_ = {Ritaglio::Tipo::Altro, {}};
    return;
  }
  const QRectF r = QRectF(v[0], v[2]).normalized();
  if (ritaglio_.Forma == Ritaglio::Tipo::Nessuno) ritaglio_ = {Ritaglio::Tipo::Rettangolo, r};
  else ritaglio_.R = ritaglio_.R.intersected(r);
}

void OPdfSkia::Traccia(const OPdfLPercorso& p, double spessore, double r, double g, double b, double a) {
  Svuota();
  Canvas.setTransform(MatricePagina);
  double k = std::fabs(MatricePagina.m11());
  if (k == 0) k = std::fabs(MatricePagina.m21());
  double w = std::max(spessore, 1 / std::max(k, 0.0001));
  QPen pen(Colore(r, g, b, a));
  pen.setWidthF(w);
  QPainterPath path = Percorso(p, false);
  // Caps and joins reach past the path: half the width, and more at sharp corners.
  if (bianca_ >= 0) Imbianca(MatricePagina.mapRect(path.boundingRect().adjusted(-5 * w, -5 * w, 5 * w, 5 * w)));
  Canvas.strokePath(path, pen);
}

QImage OPdfSkia::Bitmap(const OPdfLImmagine& img) {
  if (img.Codificata) {
    QImage q = QImage::fromData(reinterpret_cast<const uchar*>(img.Codificata->data()),
                                static_cast<int>(std::min<size_t>(img.Codificata->size(), INT32_MAX)));
    return q;
  }
  if (img.Rgba && img.Larghezza > 0 && img.Altezza > 0) {
    QImage q(img.Larghezza, img.Altezza, QImage::Format_RGBA8888);
    if (q.isNull()) return q;
    size_t n = std::min<size_t>(static_cast<size_t>(q.sizeInBytes()), img.Rgba->size());
    size_t riga = static_cast<size_t>(img.Larghezza) * 4;
    for (int y = 0; y < img.Altezza && static_cast<size_t>(y) * riga < n; ++y)
      std::memcpy(q.scanLine(y), img.Rgba->data() + static_cast<size_t>(y) * riga,
                  std::min(riga, n - static_cast<size_t>(y) * riga));
    return q;
  }
  return {};
}

void OPdfSkia::Immagine(const OPdfLImmagine& img, const OPdfLMatrice& m) {
  Svuota();
  QImage b = Bitmap(img);
  if (b.isNull() || b.width() <= 0 || b.height() <= 0) return;
  Canvas.save();
  QTransform t = QTransform::fromScale(1.0 / b.width(), -1.0 / b.height()) * QTransform::fromTranslate(0, 1) *
                 Matrice(m) * MatricePagina;
  Canvas.setTransform(t);
  if (bianca_ >= 0) Imbianca(t.mapRect(QRectF(0, 0, b.width(), b.height())));
  Canvas.drawImage(QPointF(0, 0), b);
  Canvas.restore();
}

const QRawFont* OPdfSkia::Incorporato(const OPdfLCarattere& font) {
  if (!font.Programma) return nullptr;
  auto it = Incorporati.find(&font);
  if (it == Incorporati.end()) {
    auto [p, nuovo] = riserva_->Programmi.try_emplace(*font.Programma);
    if (nuovo) {
      // A Type 1 program our own face reads waits for Qt's typeface until the painter needs it:
      // Qt's loading from bytes asks fontconfig about the font, most of that load's cost, and our
      // masks need none of it.
      if (font.ProgrammaType1) riserva_->ApriType1(p->first, p->second);
      if (p->second.Type1) {
        p->second.DaCaricare = true;
        riserva_->Type1[&p->second.Carattere] = &p->second;
      } else {
        QRawFont f(QByteArray(font.Programma->data(), static_cast<qsizetype>(font.Programma->size())), 1.0);
        QByteArray maxp = f.isValid() ? f.fontTable("maxp") : QByteArray();
        p->second.Carattere = f;
        p->second.Glifi =
            maxp.size() >= 6 ? (static_cast<unsigned char>(maxp[4]) << 8 | static_cast<unsigned char>(maxp[5])) : 0;
        if (!font.ProgrammaType1 && f.isValid()) p->second.SoloCodici = SenzaUnicode(f.fontTable("cmap"));
      }
      riserva_->ByteProgrammi += font.Programma->size();
    }
    conteggioGlifi_[&font] = p->second.Glifi;
    if (p->second.Type1) type1_[&font] = &p->second;
    soloCodici_[&font] = p->second.SoloCodici;
    it = Incorporati.emplace(&font, &p->second.Carattere).first;
  }
  if (auto t1 = type1_.find(&font); t1 != type1_.end() && t1->second->DaCaricare) return it->second;
  return it->second->isValid() ? it->second : nullptr;
}

const QRawFont& OPdfSkia::Caricato(const QRawFont& tf) {
  if (tf.isValid()) return tf;
  auto t1 = riserva_->Type1.find(&tf);
  if (t1 == riserva_->Type1.end() || !t1->second->DaCaricare) return tf;
  Programma& p = *t1->second;
  p.DaCaricare = false;
  const std::string& dati = *p.Dati;
  p.Carattere = QRawFont(QByteArray(dati.data(), static_cast<qsizetype>(dati.size())), 1.0);
  return p.Carattere;
}

void OPdfSkia::Riserva::ApriType1(const std::string& dati, Programma& p) {
  if (!FreeType.L) return;
  FT_Face f = nullptr;
  // The bytes are the store's key: they stay put as long as the face.
  if (FT_New_Memory_Face(FreeType.L, reinterpret_cast<const FT_Byte*>(dati.data()), static_cast<FT_Long>(dati.size()),
                         0, &f) != 0)
    return;
  p.Type1 = std::make_unique<Programma::Faccia>(f);
  p.Dati = &dati;
  p.Glifi = static_cast<int>(std::min<FT_Long>(f->num_glyphs, 65535));
  for (FT_Int i = 0; i < f->num_charmaps; ++i) {
    FT_Encoding e = f->charmaps[i]->encoding;
    if (e == FT_ENCODING_ADOBE_CUSTOM || e == FT_ENCODING_ADOBE_STANDARD || e == FT_ENCODING_ADOBE_EXPERT ||
        e == FT_ENCODING_ADOBE_LATIN_1) {
      p.CodificaPropria = FT_Set_Charmap(f, f->charmaps[i]) == 0;
      break;
    }
  }
}

uint32_t OPdfSkia::GlifoType1(const OPdfLCarattere& font, uint32_t codice) {
  auto it = type1_.find(&font);
  if (codice > 255 || it == type1_.end()) return 0;
  FT_Face f = it->second->Type1->F;
  const std::string& nome = font.NomiGlifi[codice];
  if (!nome.empty()) return FT_Get_Name_Index(f, nome.c_str());
  if (font.CodificaPropria && it->second->CodificaPropria) return FT_Get_Char_Index(f, codice);
  return 0;
}

uint32_t OPdfSkia::GlifoIncorporato(const QRawFont& tf, const OPdfLCarattere& font, const std::string& testo,
                                    uint32_t codice) {
  int64_t c = font.GlifoCid(codice);
  if (c >= 0) {
    int n = conteggioGlifi_[&font];
    return (c > 0 && c <= 65535 && c < n) ? static_cast<uint32_t>(c) : 0;
  }
  auto glifo = [&](uint32_t cp) -> uint32_t {
    char32_t u = cp;
    QString s = QString::fromUcs4(&u, 1);
    QList<quint32> g = Caricato(tf).glyphIndexesForString(s);
    return g.isEmpty() ? 0 : g[0];
  };
  auto delTesto = [&]() -> uint32_t {
    int64_t u = testo.empty() ? -1 : pdfl::PrimoCodice(testo);
    return u > 0 ? glifo(static_cast<uint32_t>(u)) : 0;
  };
  if (font.ProgrammaType1) {
    // A Type 1 glyph by the name the encoding gives it; a name the program lacks by its text
    // alone, never by the code (which would pick whatever glyph the built-in encoding has there).
    if (uint32_t g = GlifoType1(font, codice); g > 0) return g;
    if (codice < 256 && (!font.NomiGlifi[codice].empty() || font.CodificaPropria)) return delTesto();
  }
  // Subsets with only a symbol or a Mac cmap number their glyphs by code, often in order of first
  // use: asked for a character, such a cmap answers as if it were a code.
  const bool perCodice = soloCodici_[&font];
  if (!perCodice)
    if (uint32_t g = delTesto(); g > 0) return g;
  if (uint32_t g = glifo(0xF000 + codice); g > 0) return g;
  if (uint32_t g = glifo(codice); g > 0) return g;
  return perCodice ? delTesto() : 0;
}

// What the typeface at 1000 pixels gives (its glyphs loaded unhinted at that size): the advance
// without hinting, and the box of the outline's metrics out to whole pixels.
bool OPdfSkia::MisureType1(const Programma& p, uint32_t glifo, double& larghezza, QRectF& riquadro) {
  FT_Face f = p.Type1->F;
  if (!p.Dimensiona(1000 * 64)) return false;
  FT_Set_Transform(f, nullptr, nullptr);
  if (FT_Load_Glyph(f, glifo, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
  const FT_Glyph_Metrics& m = f->glyph->metrics;
  auto giu = [](FT_Pos v) { return v & -64; };
  auto su = [](FT_Pos v) { return (v + 63) & -64; };
  const FT_Pos sinistra = giu(m.horiBearingX), destra = su(m.horiBearingX + m.width), alto = su(m.horiBearingY),
               basso = giu(m.horiBearingY - m.height);
  const QRectF b(sinistra >> 6, -(alto >> 6), (destra - sinistra) >> 6, (alto - basso) >> 6);
  riquadro = QRectF(b.topLeft() / 1000, b.bottomRight() / 1000);
  larghezza = static_cast<double>(f->glyph->linearHoriAdvance >> 10) / 64 / 1000;
  return true;
}

double OPdfSkia::LarghezzaVera(const QRawFont& tf, uint32_t glifo) {
  const QRawFont& f = ADimensione(tf, 1000);
  QList<QPointF> a = f.advancesForGlyphIndexes(QList<quint32>{glifo}, QRawFont::UseDesignMetrics);
  return a.isEmpty() ? 0 : a[0].x() / 1000;
}

const QRawFont& OPdfSkia::ADimensione(const QRawFont& t, double px, double k) {
  const QRawFont& tf = Caricato(t);
  // Keyed by the font engine's identity through the typeface object kept in our own caches.
  auto& d = riserva_->Dimensioni[&tf];
  auto it = d.find({px, k});
  if (it != d.end()) return it->second;
  // Callers copy or use the sized typeface at once, so dropping the sizes here is safe.
  if (d.size() > 1024) d.clear();
  QRawFont c = tf;
  c.setPixelSize(px);
  return d.emplace(std::pair{px, k}, c).first->second;
}

const QRawFont& OPdfSkia::Carattere(const OPdfLCarattere& font) {
  int chiave = static_cast<int>(font.Famiglia) * 4 + (font.Grassetto ? 2 : 0) + (font.Corsivo ? 1 : 0);
  auto it = PerStile.find(chiave);
  if (it != PerStile.end()) return *it->second;
  if (auto st = riserva_->Stili.find(chiave); st != riserva_->Stili.end())
    return *PerStile.emplace(chiave, &st->second).first->second;
  const char* famiglia = font.Famiglia == OPdfLFamiglia::Serif          ? "Times New Roman"
                         : font.Famiglia == OPdfLFamiglia::Monospaziato ? "Courier New"
                                                                        : "Arial";
  QFont q(QString::fromLatin1(famiglia));
  q.setWeight(font.Grassetto ? QFont::Bold : QFont::Normal);
  q.setItalic(font.Corsivo);
  q.setPixelSize(100);
  QRawFont r = QRawFont::fromFont(q);
  if (!r.isValid()) r = QRawFont::fromFont(QFont());
  const QRawFont* nuovo = &riserva_->Stili.emplace(chiave, r).first->second;
  return *PerStile.emplace(chiave, nuovo).first->second;
}

const QRawFont& OPdfSkia::Ripiego(const QRawFont& tf, const QString& testo) {
  if (testo.isEmpty()) return tf;
  char32_t u = testo.at(0).isHighSurrogate() && testo.size() > 1 ? QChar::surrogateToUcs4(testo.at(0), testo.at(1))
                                                                 : testo.at(0).unicode();
  if (tf.supportsCharacter(u)) return tf;
  auto it = Ripieghi.find(u);
  if (it != Ripieghi.end()) return *it->second;
  // The store keeps what each typeface falls back on for u; the page keeps the first one found.
  if (auto r = riserva_->Ripieghi.find({&tf, static_cast<uint32_t>(u)}); r != riserva_->Ripieghi.end())
    return *Ripieghi.emplace(u, &r->second).first->second;
  QRawFont scelto = tf;
  QFont q(tf.familyName());
  q.setWeight(tf.weight() >= 600 ? QFont::Bold : QFont::Normal);
  q.setItalic(tf.style() != QFont::StyleNormal);
  q.setPixelSize(100);
  QTextLayout layout(QString::fromUcs4(&u, 1), q);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  for (const QGlyphRun& run : layout.glyphRuns()) {
    if (run.rawFont().isValid()) {
      scelto = run.rawFont();
      break;
    }
  }
  const QRawFont* nuovo = &riserva_->Ripieghi.emplace(std::pair{&tf, static_cast<uint32_t>(u)}, scelto).first->second;
  return *Ripieghi.emplace(u, nuovo).first->second;
}

void OPdfSkia::Svuota() {
  if (attive_ == 0) return;
  // Only the box of what our own masks reach is kept among the places drawn in, the next page
  // filling no more; the painter's glyphs keep the runs' box.
  const QRectF scatola(QPointF(rigaSinistra_, rigaAlto_), QPointF(rigaDestra_, rigaBasso_));
  Pixel dove;
  if (bianca_ >= 0) {
    if (macchie_) dove = PixelDi(scatola);
    Imbianca(scatola.bottom());
  } else {
    Precarica();
  }
  Canvas.setPen(corse_[0].Colore);
  for (size_t i = 0; i < attive_; ++i) {
    Corsa& k = corse_[i];
    if (!Fondi(k)) {
      if (macchie_) Segna(dove);
      QGlyphRun run;
      run.setRawFont(Dimensionato(k));
      run.setGlyphIndexes(k.Glifi);
      run.setPositions(k.Posizioni);
      Canvas.setTransform(k.Matrice);
      Canvas.drawGlyphRun(QPointF(0, 0), run);
    }
    // The run no longer shares the lists: they keep their room for the next glyphs.
    k.Glifi.clear();
    k.Posizioni.clear();
    k.Scatola = QRectF();
  }
  attive_ = 0;
  Canvas.setTransform(MatricePagina);
}

namespace {
// x × a / 255 on each of the four bytes, rounded as the painter rounds.
inline uint32_t PerByte(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ff) * a;
  t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
  return x | t;
}

// n pixels from d under the coverages from a, in the premultiplied colour c: d = s + d × (1 − s's
// alpha) with s = c × coverage, which is also what the painter's shortcuts for no and full
// coverage give. m ≥ n pixels may be read and written: past n the coverage is 0, which leaves a
// pixel as it is, so the last few go in a block too.
void Mescola(uint32_t* d, const uint8_t* a, int32_t n, int32_t m, uint32_t c) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), mezzo = _mm_set1_epi16(0x80), pieno = _mm_set1_epi16(0xff);
  const __m128i colore = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(c)), zero);
  const __m128i tinta = _mm_set1_epi32(static_cast<int>(c));
  const bool opaco = qAlpha(c) == 255;
  // x × y / 255 in 16-bit lanes, rounded as above.
  auto per = [&](__m128i x, __m128i y) {
    __m128i t = _mm_mullo_epi16(x, y);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), mezzo), 8);
  };
  auto due = [&](__m128i copertura, __m128i dest) {
    const __m128i s = per(colore, copertura);
    const __m128i alfa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_add_epi16(s, per(dest, _mm_sub_epi16(pieno, alfa)));
  };
  for (; i < n && i + 4 <= m; i += 4) {
    uint32_t quattro;
    std::memcpy(&quattro, a + i, 4);
    if (quattro == 0) continue;
    auto* q = reinterpret_cast<__m128i*>(d + i);
    if (quattro == 0xFFFFFFFFu && opaco) {
      _mm_storeu_si128(q, tinta);
      continue;
    }
    __m128i cop = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(quattro)), zero);
    cop = _mm_unpacklo_epi16(cop, cop);
    const __m128i dest = _mm_loadu_si128(q);
    const __m128i bassi = due(_mm_unpacklo_epi32(cop, cop), _mm_unpacklo_epi8(dest, zero));
    const __m128i alti = due(_mm_unpackhi_epi32(cop, cop), _mm_unpackhi_epi8(dest, zero));
    _mm_storeu_si128(q, _mm_packus_epi16(bassi, alti));
  }
#endif
  for (; i < n; ++i) {
    const uint32_t v = a[i];
    if (v == 0) continue;
    const uint32_t s = PerByte(c, v);
    d[i] = s + PerByte(d[i], 255 - qAlpha(s));
  }
}

#if defined(__x86_64__)
// x × y / 255 in 16-bit lanes; the blend of two pixels a lane, as in Mescola.
__attribute__((target("avx2"), always_inline)) inline __m256i PerAvx2(__m256i x, __m256i y) {
  const __m256i t = _mm256_mullo_epi16(x, y);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0x80)), 8);
}
__attribute__((target("avx2"), always_inline)) inline __m256i DueAvx2(__m256i colore, __m256i copertura, __m256i dest) {
  const __m256i s = PerAvx2(colore, copertura);
  const __m256i alfa =
      _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  return _mm256_add_epi16(s, PerAvx2(dest, _mm256_sub_epi16(_mm256_set1_epi16(0xff), alfa)));
}
// A glyph's rows, eight pixels at a time: rows of n pixels from d (a row every passo pixels) under
// the coverages from a (a row every passoA bytes), as Mescola blends each.
__attribute__((target("avx2"))) void MescolaAvx2(uint32_t* d, size_t passo, const uint8_t* a, size_t passoA,
                                                 int32_t righe, int32_t n, int32_t m, uint32_t c) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i colore = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(c)), zero);
  const __m256i tinta = _mm256_set1_epi32(static_cast<int>(c));
  const bool opaco = qAlpha(c) == 255;
  // Each coverage in the four 16-bit lanes of its pixel, laid as the unpacks below lay the pixels:
  // 0, 1 | 4, 5 from the low halves, 2, 3 | 6, 7 from the high ones.
  const __m256i bassi = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1, 4, -1, 4, -1, 4, -1, 4,
                                         -1, 5, -1, 5, -1, 5, -1, 5, -1);
  const __m256i alti = _mm256_setr_epi8(2, -1, 2, -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1, 6, -1, 6, -1, 6, -1, 6,
                                        -1, 7, -1, 7, -1, 7, -1, 7, -1);
  for (int32_t r = 0; r < righe; ++r, d += passo, a += passoA) {
    int32_t i = 0;
    for (; i < n && i + 8 <= m; i += 8) {
      uint64_t otto;
      std::memcpy(&otto, a + i, 8);
      if (otto == 0) continue;
      auto* q = reinterpret_cast<__m256i*>(d + i);
      if (otto == ~uint64_t(0) && opaco) {
        _mm256_storeu_si256(q, tinta);
        continue;
      }
      const __m256i cop = _mm256_set1_epi64x(static_cast<long long>(otto));
      const __m256i dest = _mm256_loadu_si256(q);
      const __m256i b = DueAvx2(colore, _mm256_shuffle_epi8(cop, bassi), _mm256_unpacklo_epi8(dest, zero));
      const __m256i h = DueAvx2(colore, _mm256_shuffle_epi8(cop, alti), _mm256_unpackhi_epi8(dest, zero));
      _mm256_storeu_si256(q, _mm256_packus_epi16(b, h));
    }
    // The upper halves cleared before code without AVX runs (the rest, four at a time, at the
    // canvas's right edge): mixing the two is slow otherwise.
    if (i < n) {
      _mm256_zeroupper();
      Mescola(d + i, a + i, n - i, m - i, c);
    }
  }
  _mm256_zeroupper();
}
#endif

// The same without AVX2, row by row.
void MescolaRighe(uint32_t* d, size_t passo, const uint8_t* a, size_t passoA, int32_t righe, int32_t n, int32_t m,
                  uint32_t c) {
  for (int32_t r = 0; r < righe; ++r, d += passo, a += passoA) Mescola(d, a, n, m, c);
}

// Cells for the masks still to be made, side by side on one scratch image.
struct Cella {
  uint32_t Posizione = 0;
  int32_t X = 0, W = 0, H = 0;
  int32_t OrigineX = 0, OrigineY = 0;  // the glyph's pixel origin on the scratch image
};
}  // namespace

const QRawFont& OPdfSkia::Dimensionato(Corsa& k) {
  if (!k.Carattere.isValid()) k.Carattere = ADimensione(*k.Base, k.Px, k.K);
  return k.Carattere;
}

bool OPdfSkia::Fondi(Corsa& k) {
  // The painter's glyph cache holds glyphs below 64 pixels; larger ones it fills as outlines.
  constexpr double kLato = 60;
  if (!immagine_ || immagine_->format() != QImage::Format_ARGB32_Premultiplied) return false;
  if (ritaglio_.Forma == Ritaglio::Tipo::Altro || Canvas.opacity() != 1 ||
      Canvas.compositionMode() != QPainter::CompositionMode_SourceOver)
    return false;
  const QTransform& m = k.Matrice;
  const double det = m.m11() * m.m22() - m.m12() * m.m21();
  if (!(k.Px * k.Px * std::fabs(det) < kLato * kLato) || det == 0) return false;
  constexpr uint32_t kFuori = ~0u;  // a glyph outside the clip
  Maschere::Tavola& tv =
      riserva_->Glifi.Tavole[Maschere::Chiave{k.Base, k.Px, k.K, m.m11(), m.m12(), m.m21(), m.m22()}];
  if (tv.Indice.empty())
    if (auto t1 = riserva_->Type1.find(k.Base); t1 != riserva_->Type1.end()) tv.Type1 = t1->second;
  // Where each glyph stands as the painter works it out: its position on the device in 64ths of
  // a pixel, cut towards zero, and one 64th more; the pixel column below that, and the row nearest.
  const auto n = static_cast<size_t>(k.Glifi.size());
  posti_.resize(n);
  std::vector<Cella> celle;
  constexpr double kLimite = double(1 << 24);
  for (size_t j = 0; j < n; ++j) {
    const QPointF p = j < static_cast<size_t>(k.Posizioni.size()) ? m.map(k.Posizioni[static_cast<qsizetype>(j)])
                                                                  : QPointF(m.dx(), m.dy());
    if (!(std::fabs(p.x()) < kLimite && std::fabs(p.y()) < kLimite)) return false;
    const auto vx = static_cast<int32_t>(p.x() * 64) + 1, vy = static_cast<int32_t>(p.y() * 64);
    const uint32_t quarto = static_cast<uint32_t>(vx & 63) >> 4;
    const uint32_t posizione = k.Glifi[static_cast<qsizetype>(j)] * Maschere::kQuarti + quarto;
    posti_[j] = {vx >> 6, (vy + 32) >> 6, posizione};
    if (posizione >= tv.Indice.size()) {
      riserva_->Glifi.Byte += (posizione + 1 - tv.Indice.size()) * sizeof(int32_t);
      tv.Indice.resize(posizione + 1, -1);
    }
    if (tv.Indice[posizione] == -1) {
      tv.Indice[posizione] = -2;  // among the cells below
      celle.push_back({posizione});
    }
  }
  const QTransform lineare(m.m11(), m.m12(), m.m21(), m.m22(), 0, 0);
  const QRectF b = lineare.mapRect(k.Scatola);
  const bool piccola = b.width() < 4 * kLato && b.height() < 4 * kLato && std::fabs(b.left()) < 8 * kLato &&
                       std::fabs(b.top()) < 8 * kLato;
  if (!celle.empty() && tv.Type1 && piccola) {
    // A Type 1 program's masks from its own face, as the painter's engine makes them: the size to
    // the 64th and the transform set on the face, hinted lightly; the glyph loaded once, its
    // outline moved by the quarter step and rendered for each mask.
    const Programma& pr = *tv.Type1;
    FT_Face f = pr.Type1->F;
    const bool pronta = pr.Dimensiona(static_cast<FT_F26Dot6>(std::lround(k.Px * 64)));
    FT_Matrix mt{static_cast<FT_Fixed>(m.m11() * 65536), static_cast<FT_Fixed>(-m.m21() * 65536),
                 static_cast<FT_Fixed>(-m.m12() * 65536), static_cast<FT_Fixed>(m.m22() * 65536)};
    // Hinted only upright or turned without a change of scale: stretched, slanted or mirrored
    // glyphs the engine loads unhinted.
    const bool girata = qFuzzyCompare(m.m11(), m.m22()) && qFuzzyCompare(m.m12(), -m.m21()) && qFuzzyCompare(det, 1.0);
    const FT_Int32 caricamento =
        FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP |
        (lineare.type() < QTransform::TxScale || girata ? FT_LOAD_TARGET_LIGHT : FT_LOAD_NO_HINTING);
    FT_Set_Transform(f, &mt, nullptr);
    for (const Cella& c : celle) {
      Maschere::Maschera ms;
      const FT_Vector v{static_cast<FT_Pos>((c.Posizione % Maschere::kQuarti) * 16), 0};
      tv.Indice[c.Posizione] = static_cast<int32_t>(tv.Tutte.size());
      const FT_Glyph contorno =
          pronta ? riserva_->Glifi.ContornoDi(tv, f, c.Posizione / Maschere::kQuarti, caricamento) : nullptr;
      FT_Glyph g = contorno;
      if (!contorno || FT_Glyph_To_Bitmap(&g, FT_RENDER_MODE_NORMAL, &v, 0) != 0 || g == contorno) {
        ms.Propria = false;
        tv.Tutte.push_back(ms);
        continue;
      }
      const Maschere::Contorno reso(g);
      const FT_BitmapGlyphRec& bg = *reinterpret_cast<FT_BitmapGlyph>(g);
      const FT_Bitmap& bm = bg.bitmap;
      if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) {
        ms.Propria = false;
        tv.Tutte.push_back(ms);
        continue;
      }
      // The box of what is inked.
      const auto w = static_cast<int32_t>(bm.width), h = static_cast<int32_t>(bm.rows);
      int32_t x0 = w, x1 = 0, y0 = h, y1 = 0;
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* riga = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        int32_t a = 0, e = w;
        while (a < e && riga[a] == 0) ++a;
        if (a == e) continue;
        while (riga[e - 1] == 0) --e;
        x0 = std::min(x0, a);
        x1 = std::max(x1, e);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y + 1);
      }
      if (x0 < x1) {
        uint8_t* q = riserva_->Glifi.Spazio(tv, ms, bg.left + x0, y0 - bg.top, x1 - x0, y1 - y0);
        for (int32_t y = y0; y < y1; ++y, q += ms.Passo)
          std::memcpy(q, bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch + x0, static_cast<size_t>(ms.W));
      }
      tv.Tutte.push_back(ms);
    }
    celle.clear();
  }
  if (!celle.empty()) {
    // Each mask drawn once by the painter, white on transparent: its alpha is the coverage.
    int32_t x = 0, h = 0;
    for (Cella& c : celle) {
      constexpr double kMargine = 4;
      if (!piccola) {
        c.W = 0;  // not drawn here
        continue;
      }
      const auto sinistra = static_cast<int32_t>(std::floor(b.left() - kMargine)),
                 alto = static_cast<int32_t>(std::floor(b.top() - kMargine));
      const int32_t w = static_cast<int32_t>(std::ceil(b.right() + kMargine)) - sinistra + 1;
      // The scratch image stays small: what does not fit is made for a later run, the painter
      // drawing this one.
      constexpr int32_t kFoglioMassimo = 8192;
      if (x + w > kFoglioMassimo) {
        c.W = -1;
        continue;
      }
      c.X = x;
      c.W = w;
      c.H = static_cast<int32_t>(std::ceil(b.bottom() + kMargine)) - alto + 1;
      c.OrigineX = x - sinistra;
      c.OrigineY = -alto;
      x += c.W;
      h = std::max(h, c.H);
    }
    QImage& foglio = riserva_->Glifi.Foglio;
    const int32_t fw = std::max(x, 1), fh = std::max(h, 1);
    if (foglio.width() < fw || foglio.height() < fh) {
      foglio = QImage(std::max(fw, foglio.width()), std::max(fh, foglio.height()), QImage::Format_ARGB32_Premultiplied);
      if (foglio.isNull()) throw std::bad_alloc();
    }
    // Only the cells are cleared: what the painter leaves past them is never read.
    for (int32_t y = 0; y < fh; ++y) std::memset(foglio.scanLine(y), 0, static_cast<size_t>(fw) * 4);
    {
      const QTransform inversa = lineare.inverted();
      QList<quint32> glifi;
      QList<QPointF> posizioni;
      for (const Cella& c : celle) {
        if (c.W <= 0) continue;
        // In the middle of a 64th inside the quarter.
        const double sessantaquattresimo = (c.Posizione % Maschere::kQuarti) * 16.0 + 7;
        glifi.push_back(c.Posizione / Maschere::kQuarti);
        posizioni.push_back(inversa.map(QPointF(c.OrigineX + (sessantaquattresimo + 0.5) / 64, c.OrigineY)));
      }
      QPainter pittore(&foglio);
      pittore.setRenderHints(Canvas.renderHints());
      pittore.setPen(Qt::white);
      pittore.setTransform(lineare);
      QGlyphRun run;
      run.setRawFont(Dimensionato(k));
      run.setGlyphIndexes(glifi);
      run.setPositions(posizioni);
      pittore.drawGlyphRun(QPointF(0, 0), run);
    }
    for (const Cella& c : celle) {
      Maschere::Maschera ms;
      if (c.W < 0) {
        tv.Indice[c.Posizione] = -1;
        continue;
      }
      if (c.W == 0) ms.Propria = false;
      // The glyph's box: what is not transparent; a pixel that is not white, or one at the edge
      // of the cell, leaves the glyph to the painter.
      int32_t x0 = c.W, x1 = 0, y0 = c.H, y1 = 0;
      const QImage& letto = foglio;
      for (int32_t y = 0; y < c.H && ms.Propria; ++y) {
        const auto* riga = reinterpret_cast<const QRgb*>(letto.constScanLine(y)) + c.X;
        int32_t a = 0, b = c.W;
        while (a < b && riga[a] == 0) ++a;
        if (a == b) continue;
        while (riga[b - 1] == 0) --b;
        // White at some alpha is the alpha in all four bytes.
        uint32_t altro = 0;
        for (int32_t i = a; i < b; ++i) altro |= riga[i] ^ ((riga[i] >> 24) * 0x01010101u);
        if (altro != 0 || a == 0 || b == c.W || y == 0 || y == c.H - 1) {
          ms.Propria = false;
          break;
        }
        x0 = std::min(x0, a);
        x1 = std::max(x1, b);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y + 1);
      }
      if (ms.Propria && x0 < x1) {
        uint8_t* q = riserva_->Glifi.Spazio(tv, ms, c.X + x0 - c.OrigineX, y0 - c.OrigineY, x1 - x0, y1 - y0);
        for (int32_t y = y0; y < y1; ++y, q += ms.Passo) {
          const auto* riga = reinterpret_cast<const QRgb*>(letto.constScanLine(y)) + c.X;
          for (int32_t i = x0; i < x1; ++i) q[i - x0] = static_cast<uint8_t>(riga[i] >> 24);
        }
      }
      tv.Indice[c.Posizione] = static_cast<int32_t>(tv.Tutte.size());
      tv.Tutte.push_back(ms);
    }
  }
  // Under a rectangular clip, each glyph well inside it or well outside (the painter's rounding
  // of the clip's edges matters only to a glyph across one).
  const bool ritagliato = ritaglio_.Forma == Ritaglio::Tipo::Rettangolo;
  const QRectF dentro = ritaglio_.R.adjusted(1, 1, -1, -1), fuori = ritaglio_.R.adjusted(-1, -1, 1, 1);
  for (Posto& p : posti_) {
    if (tv.Indice[p.Posizione] < 0) return false;
    const Maschere::Maschera& ms = tv.Tutte[static_cast<size_t>(tv.Indice[p.Posizione])];
    if (!ms.Propria) return false;
    if (!ritagliato || ms.W == 0) continue;
    const double x0 = p.X + ms.X, y0 = p.Y + ms.Y, x1 = x0 + ms.W, y1 = y0 + ms.H;
    if (x0 >= dentro.left() && x1 <= dentro.right() && y0 >= dentro.top() && y1 <= dentro.bottom()) continue;
    if (x1 <= fuori.left() || x0 >= fuori.right() || y1 <= fuori.top() || y0 >= fuori.bottom()) {
      p.Posizione = kFuori;
      continue;
    }
    return false;
  }
  // Blended as the painter blends a coverage mask in a solid colour (source over).
  const uint32_t colore = qPremultiply(k.Colore.rgba());
  if (qAlpha(colore) == 0) return true;
  uchar* bits = immagine_->bits();
  const auto riga = static_cast<size_t>(immagine_->bytesPerLine());
  const int32_t W = immagine_->width(), H = immagine_->height();
  const uint8_t* pixel = tv.Pixel.data();
#if defined(__x86_64__)
  static const auto mescola = __builtin_cpu_supports("avx2") ? MescolaAvx2 : MescolaRighe;
#else
  constexpr auto mescola = MescolaRighe;
#endif
  // Where the run's glyphs reach, kept among the places drawn in.
  Pixel inchiostro{W, H, 0, 0};
  for (const Posto& p : posti_) {
    if (p.Posizione == kFuori) continue;
    const Maschere::Maschera& ms = tv.Tutte[static_cast<size_t>(tv.Indice[p.Posizione])];
    const int32_t x0 = p.X + ms.X, y0 = p.Y + ms.Y;
    const int32_t i0 = std::max(0, -x0), i1 = std::min(ms.W, W - x0), j0 = std::max(0, -y0),
                  j1 = std::min(ms.H, H - y0);
    if (i0 >= i1 || j0 >= j1) continue;
    inchiostro = {std::min(inchiostro.X0, x0 + i0), std::min(inchiostro.Y0, y0 + j0), std::max(inchiostro.X1, x0 + i1),
                  std::max(inchiostro.Y1, y0 + j1)};
    mescola(reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(y0 + j0) * riga) + x0 + i0, riga / 4,
            pixel + ms.Da + static_cast<size_t>(j0) * static_cast<size_t>(ms.Passo) + i0, static_cast<size_t>(ms.Passo),
            j1 - j0, i1 - i0, std::min(ms.Passo, W - x0) - i0, colore);
  }
  if (macchie_) Segna(inchiostro);
  return true;
}

// Blending a glyph reads the pixels under it, and the page is too large to stay in the cache
// after it was filled: the lines of pixels under a line of text are asked for all at once, in
// the order the glyphs are drawn, rather than one miss at a time.
void OPdfSkia::Precarica() {
  if (!immagine_) return;
  double m = rigaPx_;
  int x0 = static_cast<int>(std::max(0.0, rigaX0_ - 0.25 * m)),
      x1 = static_cast<int>(std::min<double>(immagine_->width(), rigaX1_ + 1.5 * m));
  int y0 = static_cast<int>(std::max(0.0, rigaY0_ - 1.1 * m)),
      y1 = static_cast<int>(std::min<double>(immagine_->height(), rigaY1_ + 0.4 * m));
  if (x0 >= x1 || y0 >= y1 || static_cast<int64_t>(x1 - x0) * (y1 - y0) > (1 << 20)) return;
  const uchar* bits = immagine_->constBits();
  const qsizetype riga = immagine_->bytesPerLine();
  for (int x = x0 & ~15; x < x1; x += 16)
    for (int y = y0; y < y1; ++y) __builtin_prefetch(bits + y * riga + x * 4, 1, 3);
}

void OPdfSkia::DisegnaGlifi(const QRawFont& tf, const QList<quint32>& glifi, const QList<QPointF>& pos,
                            const QTransform& t, double px, double kx, const QColor& c, const QRectF& r,
                            const QRectF& scatola) {
  double lin = std::max({std::fabs(t.m11()), std::fabs(t.m12()), std::fabs(t.m21()), std::fabs(t.m22())});
  if (!std::isfinite(lin) || !std::isfinite(t.dx()) || !std::isfinite(t.dy())) return;
  if (lin > 4 || px * lin > 256) {
    // Large or strongly distorted glyphs are filled as outlines: the glyph cache would
    // rasterise them into bitmaps of whatever size the file asks for.
    Svuota();
    if (bianca_ >= 0) Imbianca(r);
    const QRawFont& f = ADimensione(tf, px);
    Canvas.setTransform(t);
    for (int i = 0; i < glifi.size(); ++i) {
      QPainterPath path = f.pathForGlyph(glifi[i]);
      path.translate(i < pos.size() ? pos[i] * px : QPointF());
      if (macchie_) Imbianca(t.mapRect(path.boundingRect()));
      Canvas.fillPath(path, c);
    }
    Canvas.setTransform(MatricePagina);
    return;
  }
  // Glyphs that differ from the waiting ones of a run only in where they stand join them (their
  // positions taken into the run's first glyph's space). Only glyphs of one line of text wait
  // together: drawn line by line, the pixels they blend into stay in the cache.
  if (attive_ > 0 && (corse_[0].Colore != c || std::fabs(t.dy() - rigaY_) > px)) Svuota();
  if (attive_ == 0) {
    rigaY_ = rigaY0_ = rigaY1_ = t.dy();
    rigaX0_ = rigaX1_ = t.dx();
    rigaPx_ = px;
    rigaAlto_ = r.top();
    rigaBasso_ = r.bottom();
    rigaSinistra_ = r.left();
    rigaDestra_ = r.right();
  } else {
    rigaAlto_ = std::min(rigaAlto_, r.top());
    rigaBasso_ = std::max(rigaBasso_, r.bottom());
    rigaSinistra_ = std::min(rigaSinistra_, r.left());
    rigaDestra_ = std::max(rigaDestra_, r.right());
    rigaX0_ = std::min(rigaX0_, t.dx());
    rigaX1_ = std::max(rigaX1_, t.dx());
    rigaY0_ = std::min(rigaY0_, t.dy());
    rigaY1_ = std::max(rigaY1_, t.dy());
    rigaPx_ = std::max(rigaPx_, px);
  }
  auto unisci = [&](const Corsa& k) {
    return k.Base == &tf && k.Px == px && k.K == kx && k.Matrice.m11() == t.m11() && k.Matrice.m12() == t.m12() &&
           k.Matrice.m21() == t.m21() && k.Matrice.m22() == t.m22();
  };
  size_t i = ultima_ < attive_ && unisci(corse_[ultima_]) ? ultima_ : 0;
  while (i < attive_ && !unisci(corse_[i])) ++i;
  if (i == attive_) {
    if (attive_ == kCorseMassime) {
      Svuota();
      i = 0;
    }
    // A run drawn earlier with the same typeface, size and stretch lends its sized copy.
    size_t j = i;
    while (j < corse_.size() && !(corse_[j].Base == &tf && corse_[j].Px == px && corse_[j].K == kx)) ++j;
    bool presta = j < corse_.size();
    if (presta && j != i) std::swap(corse_[i], corse_[j]);
    if (!presta && corse_.size() == i) corse_.emplace_back();
    ++attive_;
    Corsa& k = corse_[i];
    if (!presta) {
      k.Base = &tf;
      k.Px = px;
      k.K = kx;
      k.Carattere = QRawFont();  // sized when the painter draws the run
    }
    k.Matrice = t;
    k.Inversa = t.inverted();
    k.Colore = c;
  }
  ultima_ = i;
  Corsa& k = corse_[i];
  QPointF d = k.Inversa.map(QPointF(t.dx(), t.dy()));
  for (int j = 0; j < glifi.size(); ++j) {
    k.Glifi.push_back(glifi[j]);
    const QPointF o = j < pos.size() ? pos[j] * px : QPointF();
    k.Posizioni.push_back(o + d);
    k.Scatola |= QRectF(scatola.topLeft() * px - o, scatola.bottomRight() * px - o);
  }
}

QRectF OPdfSkia::Riquadro(const QRawFont& tf, const QList<quint32>& glifi, const QList<QPointF>& pos) {
  const QRawFont& f = ADimensione(tf, 1000);
  QRectF r;
  for (int i = 0; i < glifi.size(); ++i) {
    QRectF b = f.boundingRect(glifi[i]);
    r |= QRectF(b.topLeft() / 1000, b.bottomRight() / 1000).translated(i < pos.size() ? pos[i] : QPointF());
  }
  return r;
}

OPdfSkia::Pixel OPdfSkia::PixelDi(const QRectF& r) const {
  const int w = immagine_->width(), h = immagine_->height();
  // A few pixels more on each side: anti-aliasing, hinting and rounding reach past the outlines.
  // A rectangle that is not one is taken for the whole canvas.
  constexpr double kMargine = 4;
  if (!std::isfinite(r.left()) || !std::isfinite(r.right()) || !std::isfinite(r.top()) || !std::isfinite(r.bottom()))
    return {0, 0, w, h};
  auto lim = [](double v, int n) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(n))); };
  return {lim(std::floor(r.left()) - kMargine, w), lim(std::floor(r.top()) - kMargine, h),
          lim(std::ceil(r.right()) + kMargine, w), lim(std::ceil(r.bottom()) + kMargine, h)};
}

void OPdfSkia::Imbianca(double y1) {
  const int h = immagine_->height();
  // Three rows more: anti-aliasing, hinting and rounding reach past the outlines.
  int b = std::isfinite(y1) ? static_cast<int>(std::clamp(std::ceil(y1) + 3, 0.0, double(h))) : h;
  if (b <= bianca_) return;
  const size_t riga = static_cast<size_t>(immagine_->bytesPerLine());
  uchar* bits = immagine_->bits();
  // Opaque white is all ones.
  if (prima_.empty()) {
    Bianco(bits + static_cast<size_t>(bianca_) * riga, static_cast<size_t>(b - bianca_) * riga);
    bianca_ = b;
    return;
  }
  // Only what the page before drew: the rest is white still, where the drawing to come reaches
  // too (filling it beforehand, to have it in the cache for the blend, costs more than it saves).
  const int w = immagine_->width();
  for (int y = bianca_; y < b;) {
    const Tratto t = prima_[static_cast<size_t>(y)];
    if (t.Da <= 0 && t.A >= w) {
      // Whole rows in one store.
      int z = y + 1;
      for (; z < b; ++z) {
        const Tratto& u = prima_[static_cast<size_t>(z)];
        if (u.Da > 0 || u.A < w) break;
      }
      Bianco(bits + static_cast<size_t>(y) * riga, static_cast<size_t>(z - y) * riga);
      y = z;
      continue;
    }
    if (t.Da < t.A)
      Bianco(bits + static_cast<size_t>(y) * riga + static_cast<size_t>(t.Da) * 4, static_cast<size_t>(t.A - t.Da) * 4);
    ++y;
  }
  bianca_ = b;
}

void OPdfSkia::Imbianca(const QRectF& r) {
  if (!macchie_) return Imbianca(r.bottom());
  Imbianca(r.bottom());
  Segna(PixelDi(r));
}

void OPdfSkia::Segna(const Pixel& p) {
  for (int y = p.Y0; y < p.Y1 && p.X0 < p.X1; ++y) {
    Tratto& t = ora_[static_cast<size_t>(y)];
    t.Da = std::min(t.Da, p.X0);
    t.A = std::max(t.A, p.X1);
  }
}

const OPdfSkia::Forma& OPdfSkia::FormaDi(const std::string& testo, uint32_t codice, const OPdfLCarattere& font) {
  if (&font != fontRapido_) {
    fontRapido_ = &font;
    rapide_ = &rapidePerFont_.try_emplace(&font).first->second;
  }
  const Forma** rapida = codice < rapide_->size() ? &(*rapide_)[codice] : nullptr;
  if (rapida && *rapida && (*rapida)->Testo == testo) return **rapida;
  auto trovata = [&](const Forma& f) -> const Forma& {
    if (rapida) *rapida = &f;
    return f;
  };
  const ChiaveForma chiave{&font, codice};
  if (formeDocumento_)
    if (auto it = formeDocumento_->find(chiave); it != formeDocumento_->end() && it->second.Testo == testo)
      return trovata(it->second);
  auto it = forme_.find(chiave);
  if (it != forme_.end() && it->second.Testo == testo) return trovata(it->second);
  auto conserva = [&](Forma&& f, bool diPagina) -> const Forma& {
    Forme& m = formeDocumento_ && !diPagina ? *formeDocumento_ : forme_;
    return trovata(m[chiave] = std::move(f));
  };
  Forma f;
  f.Testo = testo;
  bool diPagina = false;
  if (const QRawFont* tf = Incorporato(font)) {
    if (uint32_t gid = GlifoIncorporato(*tf, font, testo, codice); gid > 0) {
      f.Carattere = tf;
      f.Glifi = {gid};
      f.Posizioni = {QPointF(0, 0)};
      // A Type 1 program's width and box from its own face, in one load; what the typeface gives
      // otherwise.
      auto t1 = type1_.find(&font);
      if (t1 == type1_.end() || !MisureType1(*t1->second, gid, f.Larghezza, f.Riquadro)) {
        f.Larghezza = LarghezzaVera(*tf, gid);
        f.Riquadro = Riquadro(*tf, f.Glifi, f.Posizioni);
      }
      return conserva(std::move(f), false);
    }
  }
  if (!testo.empty()) {
    QString s = DaUtf8(testo);
    if (!s.isEmpty() && s.at(0).isLowSurrogate()) throw std::invalid_argument("surrogato spaiato");
    if (!s.isEmpty() && s.at(0).isHighSurrogate() && (s.size() < 2 || !s.at(1).isLowSurrogate()))
      throw std::invalid_argument("surrogato spaiato");
    const QRawFont& base = Carattere(font);
    const QRawFont& tf = Ripiego(base, s);
    // A fallback typeface is the page's own choice (the first one found there for the character).
    diPagina = &tf != &base;
    f.Carattere = &tf;
    f.Glifi = tf.glyphIndexesForString(s);
    const QRawFont& misura = ADimensione(tf, 1000);
    QList<QPointF> av = misura.advancesForGlyphIndexes(f.Glifi, QRawFont::UseDesignMetrics);
    double x = 0;
    for (int i = 0; i < f.Glifi.size(); ++i) {
      f.Posizioni.push_back(QPointF(x, 0));
      x += i < av.size() ? av[i].x() / 1000 : 0;
    }
    f.Larghezza = x;
    f.Riquadro = Riquadro(tf, f.Glifi, f.Posizioni);
  }
  return conserva(std::move(f), diPagina);
}

void OPdfSkia::Glifo(const std::string& testo, uint32_t codice, const OPdfLMatrice& trm, const OPdfLCarattere& font,
                     double w, double r, double g, double b, double a) {
  // The glyph's space (y up) through the text matrix to the device: flip × trm × page, worked
  // out here in plain arithmetic, as it is for every glyph.
  const QTransform& P = MatricePagina;
  double m11 = trm.A * P.m11() + trm.B * P.m21(), m12 = trm.A * P.m12() + trm.B * P.m22();
  double m21 = -(trm.C * P.m11() + trm.D * P.m21()), m22 = -(trm.C * P.m12() + trm.D * P.m22());
  double dx = trm.E * P.m11() + trm.F * P.m21() + P.dx(), dy = trm.E * P.m12() + trm.F * P.m22() + P.dy();
  double px = std::sqrt(m21 * m21 + m22 * m22);
  if (!std::isfinite(px) || px <= 0) return;
  px = std::clamp(px, 0.5, 2048.0);
  const Forma& f = FormaDi(testo, codice, font);
  if (f.Glifi.isEmpty()) return;
  double k = 1;
  if (f.Larghezza > 0 && w > 0) k = Passo(std::clamp(w / f.Larghezza, 0.5, 2.0));
  // Glyphs are rasterised at their size in pixels so that upright text keeps the glyph cache
  // fast path; the painter transform carries what is left (the width scale k among it).
  QTransform t(k * m11 / px, k * m12 / px, m21 / px, m22 / px, dx, dy);
  QRectF riquadro;
  if (bianca_ >= 0) {
    // The glyphs' box through t, in plain arithmetic as above.
    const double x0 = f.Riquadro.left() * px, x1 = f.Riquadro.right() * px, y0 = f.Riquadro.top() * px,
                 y1 = f.Riquadro.bottom() * px;
    const double ax0 = t.m11() * x0, ax1 = t.m11() * x1, ay0 = t.m21() * y0, ay1 = t.m21() * y1;
    const double bx0 = t.m12() * x0, bx1 = t.m12() * x1, by0 = t.m22() * y0, by1 = t.m22() * y1;
    riquadro =
        QRectF(QPointF(std::min(ax0, ax1) + std::min(ay0, ay1) + dx, std::min(bx0, bx1) + std::min(by0, by1) + dy),
               QPointF(std::max(ax0, ax1) + std::max(ay0, ay1) + dx, std::max(bx0, bx1) + std::max(by0, by1) + dy));
  }
  // Glyph after glyph in one colour: the colour made once.
  if (!(r == coloreGlifi_[0] && g == coloreGlifi_[1] && b == coloreGlifi_[2] && a == coloreGlifi_[3])) {
    coloreGlifi_ = {r, g, b, a};
    qColoreGlifi_ = Colore(r, g, b, a);
  }
  DisegnaGlifi(*f.Carattere, f.Glifi, f.Posizioni, t, px, k, qColoreGlifi_, riquadro, f.Riquadro);
}

namespace {
// Canvas memory: a fresh block costs a page fault and the system's clearing for every piece of it
// the first fill touches, which weighs more than the fill itself. So the block of the page
// painted last is kept, once its image is gone, for the next page of the same size; and a fresh
// one is asked for in huge pages where the system lends them (a handful of faults, not two
// thousand).
struct Blocco {
  void* P = nullptr;
  size_t N = 0;
  // Where the page painted last drew, for a page of its size; none known when empty. A painted
  // page is handed out read-only, so nothing else writes there.
  int32_t W = 0, H = 0;
  OPdfSkia::Macchie Macchie;
};
struct TelaLibera {
  std::mutex M;
  Blocco* B = nullptr;
};
TelaLibera& Libera() {
  static TelaLibera* t = new TelaLibera;  // never destroyed: images may outlive statics
  return *t;
}
constexpr size_t kEnorme = size_t(2) << 20;
// Larger canvases (a page zoomed far in) are not kept.
constexpr size_t kTelaTenuta = size_t(64) << 20;

void Rendi(void* info) {
  auto* b = static_cast<Blocco*>(info);
  if (b->N <= kTelaTenuta) {
    TelaLibera& t = Libera();
    std::lock_guard<std::mutex> l(t.M);
    std::swap(b, t.B);
  }
  if (b) {
    std::free(b->P);
    delete b;
  }
}

struct RendiBlocco {
  void operator()(Blocco* b) const { Rendi(b); }
};
using BloccoPreso = std::unique_ptr<Blocco, RendiBlocco>;

// A block for a w × h canvas, with what is known of its pixels.
BloccoPreso Prendi(int32_t w, int32_t h) {
  const size_t riga = static_cast<size_t>(w) * 4, n = (riga * static_cast<size_t>(h) + kEnorme - 1) / kEnorme * kEnorme;
  Blocco* b = nullptr;
  {
    TelaLibera& t = Libera();
    std::lock_guard<std::mutex> l(t.M);
    if (t.B && t.B->N == n) std::swap(b, t.B);
  }
  if (!b) {
    void* p = std::aligned_alloc(kEnorme, n);
    if (!p) throw std::bad_alloc();
    madvise(p, n, MADV_HUGEPAGE);
    b = new Blocco;
    b->P = p;
    b->N = n;
  }
  if (b->W != w || b->H != h) {
    b->Macchie.clear();
    b->W = w;
    b->H = h;
  }
  return BloccoPreso(b);
}

QImage Immagine(BloccoPreso b, int32_t w, int32_t h, bool scrivibile) {
  const auto riga = static_cast<qsizetype>(w) * 4;
  QImage img =
      scrivibile
          ? QImage(static_cast<uchar*>(b->P), w, h, riga, QImage::Format_ARGB32_Premultiplied, Rendi, b.get())
          : QImage(static_cast<const uchar*>(b->P), w, h, riga, QImage::Format_ARGB32_Premultiplied, Rendi, b.get());
  if (img.isNull()) throw std::bad_alloc();
  (void)b.release();
  return img;
}
}  // namespace

QImage OPdfAnteprima::Tela(int32_t w, int32_t h) {
  BloccoPreso b = Prendi(w, h);
  // Whoever has the image may write anything there.
  b->Macchie.clear();
  return Immagine(std::move(b), w, h, true);
}

QImage OPdfAnteprima::Raster(OPdfLDocumento& doc, const OPdfLPagina& pagina, int32_t maxW, int32_t maxH) {
  double W = pagina.Larghezza(), H = pagina.Altezza();
  if (pagina.Rotazione == 90 || pagina.Rotazione == 270) std::swap(W, H);
  double s = std::min(maxW / W, maxH / H);
  int pw = Arrotonda(W * s), ph = Arrotonda(H * s);
  BloccoPreso b = Prendi(pw, ph);
  {
    QImage img(static_cast<uchar*>(b->P), pw, ph, static_cast<qsizetype>(pw) * 4, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) throw std::bad_alloc();
    QPainter painter(&img);
    OPdfSkia tela(painter, pagina, s, &doc, true, &b->Macchie);
    OPdfLDisegno d(doc, tela);
    d.Pagina(pagina);
  }
  // Read-only: a change made to the page goes to a copy of its own, and the block keeps what
  // this page drew.
  return Immagine(std::move(b), pw, ph, false);
}

std::string OPdfAnteprima::Disegna(OPdfLDocumento& doc, const OPdfLPagina& pagina, int32_t maxW, int32_t maxH) {
  QImage img = Raster(doc, pagina, maxW, maxH);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG", 90);
  return std::string(png.constData(), static_cast<size_t>(png.size()));
}

std::optional<std::string> OPdfAnteprima::Png(std::string_view pdf, int32_t maxW, int32_t maxH) {
  try {
    OPdfLDocumento doc{std::string(pdf)};
    auto p = doc.PrimaPagina();
    if (!p) return std::nullopt;
    return Disegna(doc, *p, maxW, maxH);
  } catch (const OPdfLException&) {
  } catch (const std::logic_error&) {
  } catch (const std::overflow_error&) {
  } catch (const std::bad_cast&) {
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

}  // namespace vel
