/*
 * Turns a mail message into page pictures and into a PDF made of them. The message becomes one
 * HTML document under a header table, is laid out, widened if something runs past the page, cut
 * into slices at white rows and drawn slice by slice as PNG; each PNG then fills one A4 page. The
 * width must be settled before the cuts and the cuts before the pictures, as every later step uses
 * the earlier numbers. The drawing threads share the finished layout and must not change it.
 * Temporary PDFs have a folder of their own, emptied at exit.
 */
#include "ui/main/VelPdfMail.h"

#include <zlib.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include "core/OAtomicFile.h"
#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelFili.h"
#include "core/VelInfo.h"
#include "core/VelLog.h"
#include "engine/messaggi/VelAllegati.h"
#include "pdf/writer/OPdfDoc.h"
#include "pdf/writer/OPdfImage.h"
#include "render/OCss.h"
#include "render/OHtmlLayout.h"
#include "render/OHtmlParser.h"
#include "render/view/OMisuratoreQt.h"
#include "render/view/OPittore.h"
#include "ui/kit/OAva.h"

namespace vel::ui {

namespace fs = std::filesystem;

namespace {
// Works byte by byte, which leaves UTF-8 intact because the bytes of a multi-byte character do not
// match any of these cases. Each character is looked at once, so the ampersand of a new entity is
// not escaped again.
std::string Escape(std::string_view s) {
  std::string o;
  o.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      default: o += c;
    }
  }
  return o;
}

// Most significant byte first, as PNG stores its numbers: 1063 is written as 00 00 04 27.
void Be32(std::string& s, uint32_t v) {
  for (int k = 24; k >= 0; k -= 8) s += char((v >> k) & 0xFF);
}

// Appends one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum runs over the type and the data.
void Pezzo(std::string& png, const char* tipo, std::string_view dati) {
  Be32(png, uint32_t(dati.size()));
  png.append(tipo, 4);
  png += dati;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(tipo), 4);
  // A null buffer would restart the checksum.
  if (!dati.empty()) crc = crc32(crc, reinterpret_cast<const Bytef*>(dati.data()), uInt(dati.size()));
  Be32(png, uint32_t(crc));
}

// An opaque page as PNG: 8-bit RGB rows without row filters at zlib level 3. Pages are flat colour
// and text, which this keeps as small as libpng's default encoding at a fifth of its time; the
// PDF takes the rows as they are.
std::string Png(const QImage& img) {
  // The loop below reads the rows as 32-bit QRgb values, so other formats are converted first. A
  // null image, also from a failed conversion, is refused before any row is touched.
  const QImage opaca = img.format() == QImage::Format_RGB32 ? img : img.convertToFormat(QImage::Format_RGB32);
  const int w = opaca.width(), h = opaca.height();
  if (opaca.isNull() || w <= 0 || h <= 0) throw std::runtime_error("pagina non codificata");
  std::string png("\x89PNG\r\n\x1a\n", 8), testa;
  Be32(testa, uint32_t(w));
  Be32(testa, uint32_t(h));
  // Eight bits per channel, RGB, no interlacing. The explicit length is needed because a C string
  // would end at the first zero byte.
  testa.append("\x08\x02\x00\x00\x00", 5);
  Pezzo(png, "IHDR", testa);
  std::string fisico;
  // Pixels per metre; the byte 1 after the two numbers names the metre as the unit. Negative
  // values are raised to zero since the field is unsigned.
  Be32(fisico, uint32_t(std::max(opaca.dotsPerMeterX(), 0)));
  Be32(fisico, uint32_t(std::max(opaca.dotsPerMeterY(), 0)));
  fisico += '\x01';
  Pezzo(png, "pHYs", fisico);

  z_stream zs{};
  if (deflateInit(&zs, 3) != Z_OK) throw std::runtime_error("pagina non codificata");
  // A first guess for the compressed size, about 64 bytes a row; a page 1000 rows high starts at
  // 65024. The loop doubles it when it runs out.
  std::string dati(size_t(h) * 64 + 1024, '\0');
  // The extra byte in front is PNG's filter type for the row. It stays zero, meaning no filter,
  // and the pixels are written after it.
  std::vector<uint8_t> riga(1 + size_t(w) * 3);
  int rc = Z_OK;
  for (int y = 0; y < h && rc == Z_OK; ++y) {
    const QRgb* px = reinterpret_cast<const QRgb*>(opaca.constScanLine(y));
    uint8_t* o = riga.data() + 1;
    for (int x = 0; x < w; ++x, o += 3) {
      o[0] = uint8_t(qRed(px[x]));
      o[1] = uint8_t(qGreen(px[x]));
      o[2] = uint8_t(qBlue(px[x]));
    }
    zs.next_in = riga.data();
    zs.avail_in = uInt(riga.size());
    const int flush = y + 1 == h ? Z_FINISH : Z_NO_FLUSH;
    // deflate is called until it has taken the whole row, and on the last row until it reports the
    // end of the stream. The output pointer is worked out anew each time, because resize may have
    // moved the buffer.
    do {
      if (zs.total_out == dati.size()) dati.resize(dati.size() * 2);
      zs.next_out = reinterpret_cast<Bytef*>(dati.data()) + zs.total_out;
      zs.avail_out = uInt(dati.size() - zs.total_out);
      rc = deflate(&zs, flush);
    } while (rc == Z_OK && (zs.avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END)));
  }
  dati.resize(zs.total_out);
  // Released before the check below, so the exception does not leak the compressor's memory.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("pagina non codificata");
  Pezzo(png, "IDAT", dati);
  Pezzo(png, "IEND", {});
  return png;
}

// Threads photographing pages at once. Each rasterises its own glyphs again, so beyond four the
// time saved is small and the processor time spent grows.
size_t Fili(size_t pagine) {
  // With 8 processors, 10 pages get 4 threads and 3 pages get 3. hardware_concurrency may return 0
  // when it does not know, and the lower bound turns that into 1. The upper bound is at least 1
  // too, since clamp needs its limits in order.
  return std::clamp<size_t>(std::min<size_t>(std::thread::hardware_concurrency(), 4), 1, std::max<size_t>(pagine, 1));
}

// The rows [primaRiga, end) of the slice at `top`, as Disegna paints them all.
QImage Fotografa(const OHtmlImpaginato& imp, OMisuratoreQt& m, double top, double larghezza, double altezza,
                 double scala, int primaRiga) {
  // The small subtraction absorbs rounding: a product meant to be 1500 that comes out as
  // 1500.0000000002 gives 1500 rows and not 1501.
  const int righe = std::max(int(std::ceil(altezza * scala - 1e-9)), 1);
  primaRiga = std::clamp(primaRiga, 0, righe - 1);
  // Opaque, so the raster engine paints without blending into an alpha channel.
  QImage img(int(std::ceil(larghezza * scala - 1e-9)), righe - primaRiga, QImage::Format_RGB32);
  // Scale 1 stands for 96 pixels an inch, that is 3780 a metre; scale 2 gives 7559.
  img.setDotsPerMeterX(int(std::lround(96 * scala / 0.0254)));
  img.setDotsPerMeterY(int(std::lround(96 * scala / 0.0254)));
  img.fill(Qt::white);
  // Drops the drawings that cannot touch the wanted rows. The first row is divided by the scale
  // because the layout is measured in its own units and not in pixels.
  const OHtmlImpaginato visibili = VelPdfMail::Ritaglio(imp, top + primaRiga / scala, top + altezza);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The transforms apply to a point in reverse order: minus top, times the scale, minus primaRiga.
  // With top 1000, scale 2 and primaRiga 500, the layout height 1300 lands on row 100, the same
  // pixels as row 600 of the full slice.
  p.translate(0, -primaRiga);
  p.scale(scala, scala);
  p.setClipRect(QRectF(0, 0, larghezza, altezza));
  p.translate(0, -top);
  OPittore::Dipingi(p, &visibili, m, larghezza, std::max(imp.Altezza, 1.0));
  return img;
}

// How tall a page that wide is.
double AltezzaPagina(double larghezza) { return larghezza * 1594 / 1063; }

// Keeps together what one layout needs. Documento, UsaVista and the measurer's image settings have
// to be in place before Impagina is called.
struct Impaginazione {
  OHtmlDocumento Documento;
  std::optional<OMappaStili> Stili;
  OMisuratoreQt Misuratore;
  OHtmlImpaginato Impaginato;
  bool UsaVista = false;
  // The viewport is the page: vw and vh are of its width and height.
  void Stila(double larghezza) {
    // What the message inherits where it sets nothing itself: a block with 14-unit text in opaque
    // black.
    auto base = std::make_shared<OStile>();
    base->Display = OTipoBox::Blocco;
    base->DimensioneFont = 14;
    base->Colore = 0xFF000000;
    Stili.emplace(OCss::Calcola(Documento, base, false, OVista{larghezza, AltezzaPagina(larghezza)}));
  }
  void Impagina(double larghezza) {
    // The width reaches the styles through the viewport alone, so a second layout at another width
    // can reuse them unless the document uses viewport units.
    if (!Stili || UsaVista) Stila(larghezza);
    Impaginato = OHtmlLayout::Impagina(Documento, *Stili, Misuratore, true, larghezza, 12);
  }
};
}  // namespace

// Label and value are both escaped, since names and subjects may contain characters such as the
// angle brackets around an address.
void VelPdfMail::Riga(std::string& html, const std::string& etichetta, const std::string& valore) {
  html += "<tr><td style=\"padding-right:10px;color:#666\">" + Escape(etichetta) + ":</td><td>" + Escape(valore) +
          "</td></tr>";
}

// Puts the header in front of the body. Sender and recipient rows are there even when empty, while
// Cc, date and attachments appear when the message has them.
std::string VelPdfMail::Html(const VelMessaggioVista& v) {
  std::string h =
      "<div style=\"font-family:sans-serif;color:#000;background:#fff\">"
      "<div style=\"font-size:18px;font-weight:bold;margin-bottom:8px\">" +
      Escape(v.Oggetto) + "</div><table style=\"font-size:13px;color:#333;margin-bottom:10px\">";
  Riga(h, T("CampoDa", "Da"), v.Da);
  Riga(h, T("CampoA", "A"), v.A);
  if (!v.Cc.empty()) Riga(h, T("CampoCc", "Cc"), v.Cc);
  if (v.Data) Riga(h, T("ColData", "Data"), formato::Data(OTranslate::Cultura(), *v.Data, "F"));
  if (!v.Allegati.empty()) {
    std::string nomi;
    for (const auto& a : v.Allegati) nomi += (nomi.empty() ? "" : ", ") + a.Nome;
    Riga(h, T("Allegati", "Allegati"), nomi);
  }
  h += "</table><hr></div>";
  // An HTML body goes in as it is, because its markup is what gets laid out. A plain one is
  // escaped, and pre-wrap keeps its line breaks and spaces.
  if (v.Html) h += *v.Html;
  else
    h += "<div style=\"font-family:sans-serif;font-size:14px;white-space:pre-wrap;color:#000\">" + Escape(v.Testo) +
         "</div>";
  return h;
}

std::string VelPdfMail::Componi(const std::vector<std::string>& pagine, const std::string& titolo) {
  OPdfDoc doc(OPdfPageSize::A4);
  doc.Title = titolo;
  doc.Author.clear();
  doc.Creator = "Velmaris " + VelInfo::Versione();
  // Each page's data checked side by side; the pages then go in, in order.
  std::vector<OPdfImagePtr> immagini(pagine.size());
  std::atomic<size_t> prossima{0};
  VelFili::Parallelo(Fili(pagine.size()), [&] {
    // The atomic counter hands each index to one thread, whatever the order in which they finish.
    for (size_t i; (i = prossima++) < pagine.size();)
      immagini[i] =
          OPdfImage::FromBytes(std::span(reinterpret_cast<const uint8_t*>(pagine[i].data()), pagine[i].size()));
  });
  for (const auto& img : immagini) {
    OPdfPage& pagina = doc.AddPage();
    doc.RegisterImage(img);
    // 15 + 180 + 15 is the width of A4 in millimetres. The height follows the picture's
    // proportions: 1000 by 500 pixels is drawn 180 by 90, so a short last page is not stretched.
    pagina.DrawImage(img, 15, 15, 180, std::min(double(img->Height) * 180 / std::max(img->Width, 1), 270.0));
  }
  // Without pictures the document still gets one blank page.
  if (pagine.empty()) doc.AddPage();
  const auto& b = doc.ToBytes();
  return std::string(b.begin(), b.end());
}

// Makes a file name from the subject: "Re: conto 3/4." becomes "Re_ conto 3_4.pdf". It works on
// whole code points, so the cut at 80 does not split a character. A subject with nothing left
// gives "mail.pdf".
std::string VelPdfMail::NomeFile(const std::string& oggetto) {
  std::u32string s;
  for (char32_t c : QString::fromStdString(std::string(testo::Trim(oggetto))).toStdU32String())
    s += (c < 0x20 || std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos) ? U'_' : c;
  auto bordo = [](char32_t c) { return c == U' ' || c == U'.' || c == U'\t'; };
  while (!s.empty() && bordo(s.front())) s.erase(s.begin());
  while (!s.empty() && bordo(s.back())) s.pop_back();
  if (s.empty()) s = U"mail";
  if (s.size() > 80) s.resize(80);
  return QString::fromStdU32String(s).toStdString() + ".pdf";
}

// Takes the session's runtime folder, then the cache folder, then .cache in the home folder. An
// environment value that is empty or a relative path is passed over, since a relative one would
// depend on the current directory.
fs::path VelPdfMail::CartellaStampa() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run && *run && fs::path(run).is_absolute()) return fs::path(run) / "velmaris" / "stampa";
  const char* cache = std::getenv("XDG_CACHE_HOME");
  fs::path base = cache && *cache && fs::path(cache).is_absolute()
                      ? fs::path(cache)
                      : fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / ".cache";
  return base / "velmaris" / "stampa";
}

void VelPdfMail::PulisciStampa() {
  std::error_code ec;
  const fs::path c = CartellaStampa();
  // symlink_status does not follow links, so a link standing where the folder should be is left
  // alone along with what it points to.
  if (!fs::is_directory(fs::symlink_status(c, ec))) return;
  for (fs::directory_iterator it(c, ec), fine; !ec && it != fine; it.increment(ec)) {
    // A separate error code for the entry: a file that cannot be removed does not end the loop,
    // which stops when ec reports a failure of the listing itself.
    std::error_code e2;
    if (fs::is_regular_file(it->symlink_status(e2)) && it->path().extension() == ".pdf") fs::remove(it->path(), e2);
  }
}

std::string VelPdfMail::SalvaPerStampa(const std::string& pdf, const std::string& oggetto) {
  const fs::path c = CartellaStampa();
  // The parent comes first because the print folder lies inside it.
  VelAllegati::CartellaPrivata(c.parent_path());
  VelAllegati::CartellaPrivata(c);
  static std::once_flag una;
  // However many files are written, the cleanup is registered once per process, and not at all if
  // none is.
  std::call_once(una, [] { std::atexit([] { PulisciStampa(); }); });
  const fs::path f = c / NomeFile(oggetto);
  // The file holds the text of a mail, so reading and writing are granted to its owner alone.
  OAtomicFile::ScriviByte(f, pdf, true, fs::perms::owner_read | fs::perms::owner_write);
  return f.string();
}

// Gives a box that may be too large but should not be too small: Ritaglio drops what lies outside,
// so an excess costs some painting while a shortage would lose part of the page.
VelPdfMail::Area VelPdfMail::Estensione(const ODisegno& d) {
  Area a{std::min(d.X, d.X + d.L), std::min(d.Y, d.Y + d.A), std::max(d.X, d.X + d.L), std::max(d.Y, d.Y + d.A)};
  double margine = 8;
  switch (d.Tipo) {
    case OTipoDisegno::Linea: {
      const auto& l = static_cast<const OLineaDisegno&>(d);
      // The ends of a line are relative to the drawing's corner and may lie outside its box, so
      // the box is stretched to take in both.
      a = {std::min({a.X0, d.X + l.X1, d.X + l.X2}), std::min({a.Y0, d.Y + l.Y1, d.Y + l.Y2}),
           std::max({a.X1, d.X + l.X1, d.X + l.X2}), std::max({a.Y1, d.Y + l.Y1, d.Y + l.Y2})};
      margine += std::fabs(l.Spessore);
      break;
    }
    case OTipoDisegno::Ombra:
      // The shadow's widest step decides: a reach of 20 gives a margin of 28.
      for (auto [s, opacita] : static_cast<const OOmbraDisegno&>(d).Gradi())
        margine = std::max(margine, 8 + std::fabs(s));
      break;
    // Glyphs may reach past the measured run (fallback fonts, italics, accents).
    case OTipoDisegno::Testo: margine += 2 * static_cast<const OTestoDisegno&>(d).Stile->DimensioneFont; break;
    // With a 14-unit font the margin becomes 8 + 28 = 36.
    case OTipoDisegno::Marcatore: margine += 2 * static_cast<const OMarcatoreDisegno&>(d).Stile->DimensioneFont; break;
    default: break;
  }
  // One infinite or undefined coordinate makes the whole sum non-finite. Comparisons with an
  // undefined number are false and would drop the drawing, so it gets an endless box and is kept.
  if (!std::isfinite(a.X0 + a.Y0 + a.X1 + a.Y1 + margine)) {
    const double inf = std::numeric_limits<double>::infinity();
    return {-inf, -inf, inf, inf};
  }
  return {a.X0 - margine, a.Y0 - margine, a.X1 + margine, a.Y1 + margine};
}

// Returns the layout with fewer drawings in the same order, so what overlaps still overlaps in the
// same way. Size and background stay those of the whole document.
OHtmlImpaginato VelPdfMail::Ritaglio(const OHtmlImpaginato& imp, double alto, double basso, double destra) {
  OHtmlImpaginato r;
  r.Larghezza = imp.Larghezza;
  r.Altezza = imp.Altezza;
  r.Sfondo = imp.Sfondo;
  for (const auto& d : imp.Disegni) {
    const Area a = Estensione(*d);
    // Touching the band is enough: for 1000 to 2000, a box from 990 to 1010 stays and one that
    // ends at 999 goes.
    if (a.Y1 >= alto && a.Y0 <= basso && a.X1 > destra) r.Disegni.push_back(d);
  }
  return r;
}

// Finds how wide the content really is by painting it at a quarter of its size and looking for the
// rightmost pixel that is not nearly white. The 600 columns stand for 2400 units, which is also
// the widest page returned.
double VelPdfMail::LarghezzaPagina(const OHtmlImpaginato& imp, OMisuratoreQt& m, double minima) {
  // Bounds the picture to 10000 rows; in a longer message what lies below 40000 units is not
  // measured.
  const double h = std::clamp(imp.Altezza, 1.0, 40000.0);
  // Only what reaches past the page can paint there; the background stops at its edge.
  const OHtmlImpaginato oltre =
      Ritaglio(imp, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), minima);
  if (oltre.Disegni.empty()) return minima;
  QImage img(600, std::max(int(std::ceil(h / 4)), 1), QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter p(&img);
    p.scale(0.25, 0.25);
    // Not clipped to the page: what runs wider than it is painted too, and measured.
    OPittore::Dipingi(p, &oltre, m, minima, h);
  }
  const int limite = int(minima / 4);
  int ultima = -1;
  for (int r = 0; r < img.height(); ++r) {
    const QRgb* riga = reinterpret_cast<const QRgb*>(img.constScanLine(r));
    // Each row is read from the right and just as far as the rightmost mark found so far, since
    // anything left of that cannot change the result.
    for (int c = 599; c > std::max(limite, ultima); --c)
      if (qRed(riga[c]) < 245 || qGreen(riga[c]) < 245 || qBlue(riga[c]) < 245) {
        ultima = c;
        break;
      }
  }
  // Back to layout units with a little room: column 249 gives 251 × 4 = 1004. Column 599 would
  // give 2404 and is held at 2400.
  return ultima > limite ? std::min((ultima + 2) * 4.0, 2400.0) : minima;
}

QImage VelPdfMail::Disegna(const OHtmlImpaginato& imp, OMisuratoreQt& m, double top, double larghezza, double altezza,
                           double scala) {
  return Fotografa(imp, m, top, larghezza, altezza, scala, 0);
}

double VelPdfMail::TaglioSuRigaBianca(const OHtmlImpaginato& imp, OMisuratoreQt& m, double top, double larghezza,
                                      double altezza, double scala) {
  // Only the bottom fifth is searched, so only it is painted.
  const int righe = std::max(int(std::ceil(altezza * scala - 1e-9)), 1);
  // With 1000 rows the search covers rows 801 to 999, so a page is at least four fifths full. A
  // slice of five rows or fewer has nothing to search and is returned whole.
  const int prima = 4 * righe / 5 + 1;
  if (prima >= righe) return altezza;
  QImage img = Fotografa(imp, m, top, larghezza, altezza, scala, prima);
  // From the bottom up, so the first white row found leaves the page as full as possible. The
  // picture starts at row prima, hence the shifted index.
  for (int i = righe - 1; i >= prima; --i) {
    const QRgb* r = reinterpret_cast<const QRgb*>(img.constScanLine(i - prima));
    bool bianca = true;
    for (int x = 0; x < img.width() && bianca; ++x)
      bianca = qRed(r[x]) >= 246 && qGreen(r[x]) >= 246 && qBlue(r[x]) >= 246;
    // The cut falls just below the white row: row 949 at scale 2 gives 475.
    if (bianca) return (i + 1) / scala;
  }
  // No white row, as inside a tall photograph or on a coloured background: the page is cut at its
  // full height, through whatever is there.
  return altezza;
}

VelPdfMail::Pagine VelPdfMail::PagineDi(const VelMessaggioVista& v) {
  Impaginazione x;
  x.Documento = OHtmlParser::Analizza(Html(v));
  x.UsaVista = OCss::UsaVista(x.Documento);
  // Remote images only when they were already downloaded for the reader.
  x.Misuratore.RemotePermesse = !v.Remote.empty();
  // Reads v by reference, and the copies given to the threads below do the same, so the message
  // must stay alive and unchanged until this method returns. A picture it does not hold is
  // reported as missing.
  x.Misuratore.CaricaImmagine = [&v](const std::string& s) -> std::optional<std::vector<uint8_t>> {
    if (const auto* b = v.Immagine(s)) return *b;
    return std::nullopt;
  };
  x.Impagina(kLarghezzaMinima);
  const double w = LarghezzaPagina(x.Impaginato, x.Misuratore, kLarghezzaMinima);
  // Laid out again when the content needs more room than the first width; heights and cuts are
  // taken from the second layout.
  if (std::fabs(w - kLarghezzaMinima) > 0.01) x.Impagina(w);
  const double h = std::max(x.Impaginato.Altezza, 1.0);
  // Where each page is cut first (each cut depends on the one above), then the pages
  // photographed and encoded side by side, each thread with a measurer of its own.
  std::vector<std::pair<double, double>> fette;
  double top = 0;
  // A remainder of half a unit or less does not get a page of its own.
  while (top < h - 0.5 && int(fette.size()) < kMassimoPagine) {
    double fetta = std::min(AltezzaPagina(w), h - top);
    // Looks for a white row when something is left for another page. With pages 1594 tall and a
    // height of 3000, a first cut at 1500 leaves 1500, which fits and is taken whole.
    if (h - 0.5 > top + fetta) fetta = TaglioSuRigaBianca(x.Impaginato, x.Misuratore, top, w, fetta, kScala);
    fette.emplace_back(top, fetta);
    top += fetta;
  }
  Pagine out;
  // One slot for each slice, so the pages stay in order though the threads finish in any order.
  out.Png.resize(fette.size());
  std::atomic<size_t> prossima{0};
  VelFili::Parallelo(Fili(fette.size()), [&] {
    OMisuratoreQt m;
    m.RemotePermesse = x.Misuratore.RemotePermesse;
    m.CaricaImmagine = x.Misuratore.CaricaImmagine;
    // The layout decoded every picture already.
    m.ImmaginiDa(x.Misuratore);
    for (size_t i; (i = prossima++) < fette.size();)
      out.Png[i] = Png(Disegna(x.Impaginato, m, fette[i].first, w, fette[i].second, kScala));
  });
  // True when the loop stopped at the page limit with content still left over.
  out.Tagliate = top < h - 0.5;
  if (out.Tagliate) VelLog::Info("pdf della mail: tagliata a " + std::to_string(kMassimoPagine) + " pagine");
  return out;
}

// The pages are returned along with the PDF so that the caller can see whether the message was
// cut.
VelPdfMail::Pagine VelPdfMail::PdfDi(const VelMessaggioVista& v, std::string& pdf) {
  Pagine p = PagineDi(v);
  pdf = Componi(p.Png, v.Oggetto);
  return p;
}

}  // namespace vel::ui
