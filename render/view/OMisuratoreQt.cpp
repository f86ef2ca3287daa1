#include "render/view/OMisuratoreQt.h"

#include <QBuffer>
#include <QByteArray>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <tuple>

#include "core/OBase64.h"
#include "core/OTesto.h"
#include "render/OHtmlParser.h"
#include "render/OTestoBidi.h"
#include "render/OUnicode.h"

namespace vel {

const QPaintDevice& OMisuratoreQt::Riferimento() {
  static const QImage ref = [] {
    QImage i(1, 1, QImage::Format_ARGB32_Premultiplied);
    i.setDotsPerMeterX(3780);  // 96 dpi once rounded
    i.setDotsPerMeterY(3780);
    return i;
  }();
  return ref;
}

QString OMisuratoreQt::PerQt(std::string_view testo) {
  std::u32string punti;
  punti.reserve(testo.size() + 2);
  punti += U'\u202D';
  for (char32_t c : unicode::InPunti(testo))
    if (!OTestoBidi::ControlloEsplicito(c)) punti += c;
  punti += U'\u202C';
  return QString::fromUcs4(punti.data(), static_cast<qsizetype>(punti.size()));
}

namespace {

// The serif faces in order: Georgia or its metric-compatible stand-in when one is installed, else
// Times New Roman's metric-compatible face (what browsers fall back to for "Georgia, serif"). A
// missing face is left out: fontconfig would substitute any serif for it, often a much wider one.
const QStringList& FacceSerif() {
  static const QStringList f = [] {
    QStringList l;
    for (const char* nome : {"Georgia", "Gelasio", "Liberation Serif", "Times New Roman", "Tinos", "DejaVu Serif"})
      if (QFontDatabase::hasFamily(QString::fromLatin1(nome))) l << QString::fromLatin1(nome);
    l << QStringLiteral("serif");
    return l;
  }();
  return f;
}

}  // namespace

QFont OMisuratoreQt::Carattere(const OStile& s) const {
  QFont f;
  if (s.Monospazio || (s.FamigliaGenerica && *s.FamigliaGenerica == "mono"))
    f.setFamilies({"Cascadia Mono", "Consolas", "Menlo", "DejaVu Sans Mono", "monospace"});
  else if (s.FamigliaGenerica && *s.FamigliaGenerica == "serif") f.setFamilies(FacceSerif());
  // Arial metrics, which mail is designed for; DejaVu Sans and fontconfig cover other scripts.
  else f.setFamilies({"Liberation Sans", "Arial", "Helvetica", "DejaVu Sans", "sans-serif"});
  f.setStyle(s.Corsivo ? QFont::StyleItalic : QFont::StyleNormal);
  f.setWeight(s.Grassetto ? QFont::Bold : QFont::Normal);
  // Points at the 96-dpi reference device, so fractional pixel sizes are kept.
  f.setPointSizeF(std::clamp(s.DimensioneFont, 0.5, 400.0) * 0.75);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(true);
  return f;
}

QFont OMisuratoreQt::Ingrandito(const OStile& stile) const {
  QFont f = Carattere(stile);
  f.setPointSizeF(f.pointSizeF() * kIngrandimento);
  return f;
}

double OMisuratoreQt::Larghezza(std::string_view testo, const OStile& stile) {
  std::string chiave = stile.ChiaveTesto();
  chiave += '\x1f';
  chiave.append(testo);
  auto it = larghezze_.find(chiave);
  if (it != larghezze_.end()) return it->second;
  QFontMetricsF fm(Ingrandito(stile), const_cast<QPaintDevice*>(&Riferimento()));
  double w = fm.horizontalAdvance(PerQt(testo)) / kIngrandimento;
  if (larghezze_.size() < kVociLarghezzeMassime && byteLarghezze_ + chiave.size() + 32 <= kByteLarghezzeMassimi) {
    byteLarghezze_ += chiave.size() + 32;
    larghezze_.emplace(std::move(chiave), w);
  }
  return w;
}

namespace {

// Above and below the baseline in a line of `line-height: normal`, from a face's own units at the
// size the style asks for: Qt loads a face at a whole pixel size (an h3's 16.38 px at 16) with
// metrics in 64ths of a pixel, where browsers scale the units. Each metric is rounded to whole
// pixels, as browsers do (unrounded, a 12 px serif line is 13.8 px where browsers give 15), and
// the line gap is shared above and below, the odd pixel below.
std::pair<double, double> Verticali(QRawFont r, double px, double* spazio = nullptr) {
  if (!r.isValid() || r.unitsPerEm() <= 0) return {0, 0};
  r.setPixelSize(r.unitsPerEm());
  const double k = px / r.unitsPerEm();
  const double g = std::max(std::round(r.leading() * k), 0.0), su = std::floor(g / 2);
  if (spazio) *spazio = g;
  return {std::round(r.ascent() * k) + su, std::round(r.descent() * k) + g - su};
}

}  // namespace

OMisuratoreQt::Metriche& OMisuratoreQt::MetricheDi(const OStile& stile) {
  std::string chiave = stile.ChiaveTesto();
  auto it = metriche_.find(chiave);
  if (it != metriche_.end()) return it->second;
  QFont f(Carattere(stile), const_cast<QPaintDevice*>(&Riferimento()));
  QFontMetricsF fm(f);
  Metriche m;
  m.Ascendente = fm.ascent();
  std::tie(m.Sopra, m.Sotto) = Verticali(QRawFont::fromFont(f), f.pointSizeF() / 0.75, &m.Spazio);
  if (m.Sopra + m.Sotto <= 0) m.Sopra = fm.lineSpacing();
  return metriche_.emplace(std::move(chiave), m).first->second;
}

double OMisuratoreQt::Ascendente(const OStile& stile) { return MetricheDi(stile).Ascendente; }

std::pair<double, double> OMisuratoreQt::VerticaliBlocco(const OStile& stile, char32_t c,
                                                         std::pair<double, double> primaria) {
  // Shared by every measurer of the process: the answer depends on the installed fonts only, and
  // each new measurer (one a layout) would shape the first character of every block again.
  static std::mutex mutex;
  static std::unordered_map<std::string, std::pair<double, double>> condivisi;
  std::string chiave = stile.ChiaveTesto() + '\x1f' + std::to_string(c >> 8);
  {
    std::lock_guard<std::mutex> l(mutex);
    if (auto it = condivisi.find(chiave); it != condivisi.end()) return it->second;
  }
  QFont f(Carattere(stile), const_cast<QPaintDevice*>(&Riferimento()));
  QTextLayout layout(QString::fromUcs4(&c, 1), f, const_cast<QPaintDevice*>(&Riferimento()));
  layout.beginLayout();
  QTextLine linea = layout.createLine();
  layout.endLayout();
  std::pair<double, double> v = primaria;
  if (linea.isValid())
    for (const QGlyphRun& g : layout.glyphRuns()) {
      auto [a, d] = Verticali(g.rawFont(), f.pointSizeF() / 0.75);
      v = {std::max(v.first, a), std::max(v.second, d)};
    }
  std::lock_guard<std::mutex> l(mutex);
  if (condivisi.size() < kBlocchiCondivisiMassimi) condivisi.emplace(std::move(chiave), v);
  return v;
}

std::pair<double, double> OMisuratoreQt::VerticaliRiga(const OStile& stile, std::string_view testo) {
  Metriche& m = MetricheDi(stile);
  double sopra = m.Sopra, sotto = m.Sotto;
  if (std::all_of(testo.begin(), testo.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return {sopra, sotto};
  // Glyphs from fallback faces (CJK beside Latin) widen the line to their own spacing, as in
  // browsers: the most above and the most below the baseline of every face used. The faces are
  // found once per block of 256 code points, by the first character seen from it: shaping every
  // word would double the layout of a CJK page.
  for (char32_t c : unicode::InPunti(testo)) {
    if (c < 0x80) continue;
    auto [it, nuova] = m.Blocchi.try_emplace(c >> 8, m.Sopra, m.Sotto);
    if (nuova) it->second = VerticaliBlocco(stile, c, it->second);
    sopra = std::max(sopra, it->second.first);
    sotto = std::max(sotto, it->second.second);
  }
  return {sopra, sotto};
}

double OMisuratoreQt::AltezzaRigaNormale(const OStile& stile, std::string_view testo) {
  auto [sopra, sotto] = VerticaliRiga(stile, testo);
  return sopra + sotto;
}

std::pair<double, double> OMisuratoreQt::AreaTesto(const OStile& stile, std::string_view testo) {
  auto [sopra, sotto] = VerticaliRiga(stile, testo);
  const double g = MetricheDi(stile).Spazio, su = std::floor(g / 2);
  return {sopra - su, sotto - (g - su)};
}

const QList<QGlyphRun>& OMisuratoreQt::Glifi(std::string_view testo, const OStile& stile) {
  std::string chiave = stile.ChiaveTesto();
  chiave += '\x1f';
  chiave.append(testo);
  auto it = tracciati_.find(chiave);
  if (it != tracciati_.end()) return it->second;
  QTextLayout layout(PerQt(testo), Ingrandito(stile), const_cast<QPaintDevice*>(&Riferimento()));
  QTextOption o;
  o.setTextDirection(Qt::LeftToRight);
  o.setWrapMode(QTextOption::NoWrap);
  o.setUseDesignMetrics(true);
  layout.setTextOption(o);
  layout.beginLayout();
  QTextLine linea = layout.createLine();
  layout.endLayout();
  QList<QGlyphRun> runs;
  if (linea.isValid()) {
    linea.setPosition(QPointF(0, 0));
    runs = layout.glyphRuns();
    // Back to the style's size; fallback fonts may raise the line's ascent: keep the baseline
    // where layout put it.
    const double dy = Ascendente(stile) - linea.ascent() / kIngrandimento;
    for (QGlyphRun& g : runs) {
      QRawFont r = g.rawFont();
      r.setPixelSize(r.pixelSize() / kIngrandimento);
      g.setRawFont(r);
      QList<QPointF> pos = g.positions();
      for (QPointF& q : pos) q = QPointF(q.x() / kIngrandimento, q.y() / kIngrandimento + dy);
      g.setPositions(pos);
    }
  }
  size_t costo = chiave.size() + 64 + static_cast<size_t>(testo.size()) * 24;
  if (byteTracciati_ + costo > kByteTracciatiMassimi) {
    ultimo_ = runs;
    return ultimo_;
  }
  byteTracciati_ += costo;
  return tracciati_.emplace(std::move(chiave), std::move(runs)).first->second;
}

namespace {

std::optional<QByteArray> Byte(const OMisuratoreQt& m, const std::string& s) {
  if (s.size() > 3 && testo::IniziaIgnoraCase(s, "cid:")) {
    if (!m.CaricaImmagine) return std::nullopt;
    auto b = m.CaricaImmagine(s);
    if (!b) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(b->data()), static_cast<qsizetype>(b->size()));
  }
  if (!testo::IniziaIgnoraCase(s, "data:image/")) {
    if (m.RemotePermesse && OHtmlParser::Remota(s) && m.CaricaImmagine) {
      auto b = m.CaricaImmagine(s);
      if (!b) return std::nullopt;
      return QByteArray(reinterpret_cast<const char*>(b->data()), static_cast<qsizetype>(b->size()));
    }
    return std::nullopt;
  }
  if (s.size() > OMisuratoreQt::kLunghezzaDataMassima) return std::nullopt;
  size_t v = s.find(',');
  if (v == std::string::npos || v < 1) return std::nullopt;
  std::string_view testa = std::string_view(s).substr(0, v);
  if (testa.size() <= 6 || !testo::FinisceIgnoraCase(testa, ";base64")) return std::nullopt;
  // Line breaks and blanks inside the data, as mail bodies wrap them, are skipped.
  std::string r = base64::DecodificaTollerante(std::string_view(s).substr(v + 1));
  return QByteArray(r.data(), static_cast<qsizetype>(r.size()));
}

}  // namespace

const QImage* OMisuratoreQt::Bitmap(const std::string& sorgente) {
  auto it = immagini_.find(sorgente);
  if (it != immagini_.end()) return it->second.get();
  std::shared_ptr<QImage> img;
  std::optional<QByteArray> b;
  try {
    b = Byte(*this, sorgente);
  } catch (...) {
    b.reset();
  }
  if (b && !b->isEmpty()) {
    QBuffer buf(&*b);
    buf.open(QIODevice::ReadOnly);
    QImageReader r(&buf);
    QSize dim = r.size();
    bool entro = dim.isValid() && dim.width() > 0 && dim.height() > 0 && dim.width() <= kLatoImmagineMassimo &&
                 dim.height() <= kLatoImmagineMassimo &&
                 int64_t(dim.width()) * dim.height() * 4 <= kByteImmagineMassimi;
    if (entro) {
      int64_t costo = int64_t(dim.width()) * dim.height() * 4;
      if (byteImmagini_ + costo <= kByteImmaginiTotali) {
        QImage q;
        if (r.read(&q) && !q.isNull() && q.width() <= kLatoImmagineMassimo && q.height() <= kLatoImmagineMassimo) {
          img = std::make_shared<QImage>(std::move(q));
          byteImmagini_ += costo;
        }
      }
    }
  }
  immagini_[sorgente] = img;
  return img.get();
}

OMisuraImmagine OMisuratoreQt::Immagine(const std::string& sorgente) {
  const QImage* i = Bitmap(sorgente);
  if (!i) return {};
  return {true, double(i->width()), double(i->height())};
}

void OMisuratoreQt::ImmaginiDa(const OMisuratoreQt& altro) {
  immagini_ = altro.immagini_;
  byteImmagini_ = altro.byteImmagini_;
}

void OMisuratoreQt::Prepara(size_t passo) {
  static const char* const testi[] = {"Aa Zz 0123 àéß €",   "مرحبا بالعالم", "שלום עולם",
                                      "日本語の文章と中文", "한국어 문장",   "Привет мир",
                                      "Γειά σου",           "✓ ⚠ → •",       "😀👍"};
  static const char* const famiglie[] = {"", "serif", "mono"};
  constexpr size_t nTesti = std::size(testi);
  static_assert(kPassiPreparazione == nTesti * std::size(famiglie) * 3);
  if (passo >= kPassiPreparazione) return;
  const size_t variante = passo / nTesti % 3;
  OStile s;
  if (const char* f = famiglie[passo / nTesti / 3]; *f) s.FamigliaGenerica = f;
  s.Grassetto = variante == 1;
  s.Corsivo = variante == 2;
  OMisuratoreQt m;
  (void)m.Larghezza(testi[passo % nTesti], s);
  (void)m.Glifi(testi[passo % nTesti], s);
}

void OMisuratoreQt::Svuota() {
  larghezze_.clear();
  byteLarghezze_ = 0;
  metriche_.clear();
  immagini_.clear();
  byteImmagini_ = 0;
  tracciati_.clear();
  byteTracciati_ = 0;
  ultimo_.clear();
}

}  // namespace vel
