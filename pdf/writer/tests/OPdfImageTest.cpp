/*
 * Feeds JPEG and PNG bytes, well-formed and damaged, to the image parser and checks either the
 * fields it fills and the PDF object built from them, or the kind and text of the error. PNGs come
 * from a test encoder whose pixel rows stay known, so decoded colour and alpha can be compared
 * sample by sample. Images without transparency must keep their compressed data unchanged, while
 * those with alpha are inflated, unfiltered and split into a colour stream and a mask. Parsing
 * comes first; Build then registers the resulting streams with a writer.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "pdf/writer/OPdfException.h"
#include "pdf/writer/OPdfFmt.h"
#include "pdf/writer/OPdfImage.h"
#include "pdf/writer/OPdfWriter.h"
#include "pdf/writer/tests/ProvaPng.h"

using namespace vel;

namespace {

// Gives the object's syntax without its "n 0 obj" frame. Call it after Build, once a mask the
// dictionary refers to has its number.
std::string Testo(OPdfObj& o) {
  OPdfBuffer b;
  o.Emit(b);
  auto v = b.ToArray();
  return {v.begin(), v.end()};
}

// JPEG is lossy, so callers compare header fields and the encoded bytes, not pixels.
std::vector<uint8_t> Jpeg(const QImage& img) {
  QByteArray ba;
  QBuffer buf(&ba);
  buf.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buf, "JPG", 80));
  return {ba.begin(), ba.end()};
}

// A JPEG made of markers only: enough for the header walk.
std::vector<uint8_t> JpegSintetico(int componenti, int w, int h, bool conRiempitivi = false) {
  // Start marker (2 bytes), APP0 marker (2) and a 16-byte JFIF segment: 20 bytes in all, which the
  // truncation in JpegIntestazioni counts on.
  std::vector<uint8_t> f = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  // Its code C4 lies among the frame codes C0 to CF without being a frame, so a walk that accepts
  // that whole range would read the size from the wrong segment.
  f.insert(f.end(), {0xFF, 0xC4, 0x00, 0x04, 0x00, 0x00});  // a DHT segment before the frame
  if (conRiempitivi) f.insert(f.end(), {0xFF, 0xFF, 0xFF});
  // The length covers itself (2), precision (1), height (2), width (2), component count (1) and
  // three bytes per component: 17 for three. Height comes before width, high byte first, so a
  // width of 300 is 01 2C.
  f.insert(f.end(), {0xFF, 0xC2, 0x00, uint8_t(8 + 3 * componenti), 8, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8),
                     uint8_t(w), uint8_t(componenti)});
  for (int i = 0; i < componenti; ++i) f.insert(f.end(), {uint8_t(i + 1), 0x11, 0});
  f.insert(f.end(), {0xFF, 0xD9});
  return f;
}

// Parses the data and expects a failure of the given kind. An empty message checks just the
// "OPdfImage: " prefix, for callers that do not pin the full wording. ADD_FAILURE does not stop
// the test, so the remaining cases still run.
void AttesoErrore(const std::vector<uint8_t>& dati, OPdfErrore tipo, const std::string& messaggio) {
  try {
    OPdfImage::FromBytes(dati);
    ADD_FAILURE() << "nessun errore, atteso: " << messaggio;
  } catch (const OPdfException& e) {
    EXPECT_EQ(e.Tipo(), tipo) << messaggio;
    if (!messaggio.empty()) {
      EXPECT_EQ(e.what(), messaggio);
    } else {
      EXPECT_EQ(std::string(e.what()).rfind("OPdfImage: ", 0), 0u) << e.what();
    }
  }
}

// Joins the data of the IDAT chunks, which together form a single zlib stream whatever the places
// where they are split. Chunk lengths are taken as they stand, so pass whole files only.
std::vector<uint8_t> IdatConcatenati(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> out;
  for (size_t p = 8; p + 8 <= png.size();) {
    const size_t n = (size_t(png[p]) << 24) | (size_t(png[p + 1]) << 16) | (size_t(png[p + 2]) << 8) | png[p + 3];
    if (std::memcmp(&png[p + 4], "IDAT", 4) == 0)
      out.insert(out.end(), png.begin() + long(p + 8), png.begin() + long(p + 8 + n));
    // A chunk is 4 bytes of length, 4 of type, n of data and 4 of checksum, hence 12 + n to the
    // next one.
    p += 12 + n;
  }
  return out;
}

// ct is the PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with alpha. The
// shape is set before Motivo receives it to make the rows.
prova::Png Forma(int w, int h, int ct, int depth) {
  prova::Png p;
  p.Width = w;
  p.Height = h;
  p.ColorType = ct;
  p.Depth = depth;
  p.Rows = prova::Motivo(p);
  return p;
}

}  // namespace

TEST(OPdfImage, InputCortiOSconosciuti) {
  AttesoErrore({}, OPdfErrore::Argomento, "OPdfImage: dati immagine vuoti o troppo corti");
  // Seven bytes fail on length even though they open like a JPEG; the eight GIF bytes below pass
  // that check and fail on their signature.
  AttesoErrore({0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8}, OPdfErrore::Argomento,
               "OPdfImage: dati immagine vuoti o troppo corti");
  AttesoErrore({'G', 'I', 'F', '8', '9', 'a', 0, 0}, OPdfErrore::NonSupportato,
               "OPdfImage: formato non riconosciuto (attesi JPEG o PNG)");
}

TEST(OPdfImage, JpegVeri) {
  QImage rgb(37, 21, QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) rgb.setPixel(x, y, qRgb(x * 6, y * 11, 128));
  const auto jr = Jpeg(rgb);
  auto img = OPdfImage::FromBytes(jr);
  EXPECT_EQ(img->Width, 37);
  EXPECT_EQ(img->Height, 21);
  EXPECT_EQ(img->BitsPerComponent, 8);
  EXPECT_EQ(img->ColorSpace, "DeviceRGB");
  EXPECT_EQ(img->Filter, "DCTDecode");
  // DCTDecode lets a PDF reader decode the JPEG itself, so the data must not be encoded a second
  // time.
  EXPECT_EQ(img->Data, jr);  // byte for byte
  EXPECT_FALSE(img->InvertCmyk);

  const auto jg = Jpeg(rgb.convertToFormat(QImage::Format_Grayscale8));
  auto g = OPdfImage::FromBytes(jg);
  EXPECT_EQ(g->ColorSpace, "DeviceGray");
  EXPECT_EQ(g->Width, 37);

  OPdfWriter w;
  img->Build(w);
  // 115 characters reach exactly to the end of "/DCTDecode", leaving out the length and the binary
  // data.
  EXPECT_EQ(Testo(*img->Stream).substr(0, 115),
            "<</Type /XObject /Subtype /Image /Width 37 /Height 21 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter "
            "/DCTDecode");
  EXPECT_EQ(w.Objects.size(), 1u);
}

TEST(OPdfImage, JpegIntestazioni) {
  auto cmyk = OPdfImage::FromBytes(JpegSintetico(4, 300, 200));
  EXPECT_EQ(cmyk->ColorSpace, "DeviceCMYK");
  EXPECT_TRUE(cmyk->InvertCmyk);
  EXPECT_EQ(cmyk->Width, 300);
  EXPECT_EQ(cmyk->Height, 200);
  OPdfWriter w;
  cmyk->Build(w);
  // Each "1 0" pair maps sample 0 to full and 255 to none, so the reader inverts all four inks.
  EXPECT_NE(Testo(*cmyk->Stream).find("/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0] /Filter /DCTDecode /Length"),
            std::string::npos);

  // Fill bytes before a marker are allowed by JPEG.
  EXPECT_EQ(OPdfImage::FromBytes(JpegSintetico(3, 640, 480, true))->Width, 640);

  const std::string testata = "OPdfImage: intestazione JPEG non interpretabile";
  // The segments are well formed but the image ends without a frame. The next case has no marker
  // after the start, and the third has a frame of zero width.
  AttesoErrore({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xD9}, OPdfErrore::DatiNonValidi, testata);
  AttesoErrore({0xFF, 0xD8, 0, 0, 0, 0, 0, 0}, OPdfErrore::DatiNonValidi, testata);
  AttesoErrore(JpegSintetico(3, 0, 480), OPdfErrore::DatiNonValidi, testata);
  auto tagliato = JpegSintetico(3, 640, 480);
  // After the 20 bytes up to JFIF and 6 of DHT come 9 of the frame: marker, length, precision,
  // height and width. Size alone is not enough, because the colour space depends on the component
  // count.
  tagliato.resize(20 + 6 + 9);  // the frame header stops before its component count
  AttesoErrore(tagliato, OPdfErrore::DatiNonValidi, testata);
  // A segment length pointing far past the end ends the walk without a frame.
  AttesoErrore({0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1, 3}, OPdfErrore::DatiNonValidi,
               testata);
  // The header reads well here, so the kind is "not supported" and not "invalid data": no colour
  // space is chosen for two components.
  AttesoErrore(JpegSintetico(2, 10, 10), OPdfErrore::NonSupportato, "OPdfImage: JPEG con 2 componenti non gestito");
}

TEST(OPdfImage, PngSenzaTrasparenzaPassaCosiComE) {
  struct Caso {
    int ct, depth;
    const char* cs;
    int colors;
  };
  for (auto c : {Caso{0, 1, "DeviceGray", 1}, Caso{0, 2, "DeviceGray", 1}, Caso{0, 4, "DeviceGray", 1},
                 Caso{0, 8, "DeviceGray", 1}, Caso{0, 16, "DeviceGray", 1}, Caso{2, 8, "DeviceRGB", 3},
                 Caso{2, 16, "DeviceRGB", 3}}) {
    auto p = Forma(13, 9, c.ct, c.depth);
    // Three IDAT chunks make the test fail if the parser takes the first one alone or leaves chunk
    // headers in the data.
    p.IdatParts = 3;
    const auto png = p.Encode();
    auto img = OPdfImage::FromBytes(png);
    SCOPED_TRACE(std::to_string(c.ct) + "/" + std::to_string(c.depth));
    EXPECT_EQ(img->ColorSpace, c.cs);
    EXPECT_EQ(img->Colors, c.colors);
    EXPECT_EQ(img->BitsPerComponent, c.depth);
    EXPECT_EQ(img->Data, IdatConcatenati(png));
    EXPECT_FALSE(img->HasSMask);
    OPdfWriter w;
    img->Build(w);
    // Predictor 15 tells the reader that the rows still carry their PNG filter bytes. Colours,
    // depth and columns let it work out the row length: 13 RGB pixels at 8 bits take 39 bytes plus
    // the filter byte.
    EXPECT_NE(Testo(*img->Stream)
                  .find("/ColorSpace /" + std::string(c.cs) + " /DecodeParms <</Predictor 15 /Colors " +
                        std::to_string(c.colors) + " /BitsPerComponent " + std::to_string(c.depth) +
                        " /Columns 13>> /Filter /FlateDecode /Length"),
              std::string::npos);
  }
}

TEST(OPdfImage, PngIndicizzatiSenzaTrasparenza) {
  for (int depth : {1, 2, 4, 8}) {
    auto p = Forma(11, 7, 3, depth);
    // The palette is filled completely: depth 2 has 4 entries, so 12 bytes in PLTE.
    const int voci = 1 << depth;
    p.ConPlte = true;
    for (int i = 0; i < 3 * voci; ++i) p.Plte.push_back(uint8_t(i * 37));
    if (depth == 8)
      for (auto& v : p.Rows) v = uint8_t(v % voci);
    const auto png = p.Encode();
    auto img = OPdfImage::FromBytes(png);
    EXPECT_EQ(img->PaletteCount, voci);
    EXPECT_EQ(img->Colors, 1);
    EXPECT_EQ(img->Data, IdatConcatenati(png));
    OPdfWriter w;
    img->Build(w);
    const std::string s = Testo(*img->Stream);
    // /Indexed takes the highest index and not the count, so 4 entries are written as 3.
    EXPECT_NE(s.find("/ColorSpace [/Indexed /DeviceRGB " + std::to_string(voci - 1) + " <" + OPdfFmt::Hex(p.Plte) +
                     ">] /DecodeParms <</Predictor 15 /Colors 1 /BitsPerComponent " + std::to_string(depth) +
                     " /Columns 11>>"),
              std::string::npos)
        << s.substr(0, 200);
  }
}

TEST(OPdfImage, PngConAlfaDiviso) {
  struct Caso {
    int ct;
    int canali;
    const char* cs;
  };
  for (auto c : {Caso{6, 3, "DeviceRGB"}, Caso{4, 1, "DeviceGray"}}) {
    auto p = Forma(17, 12, c.ct, 8);  // rows cycle through all five filters
    auto img = OPdfImage::FromBytes(p.Encode());
    const size_t pixel = 17 * 12;
    std::vector<uint8_t> colore, alfa;
    for (size_t i = 0; i < pixel; ++i) {
      // Rows holds plain samples without filter bytes, alpha last in each pixel. With RGB a pixel
      // is 4 bytes, so pixel 1 starts at byte 4 and its alpha is byte 7.
      const uint8_t* px = &p.Rows[i * size_t(c.canali + 1)];
      colore.insert(colore.end(), px, px + c.canali);
      alfa.push_back(px[c.canali]);
    }
    EXPECT_EQ(OPdfStream::Inflate(img->Data), colore) << c.ct;
    EXPECT_EQ(OPdfStream::Inflate(img->SMaskData), alfa) << c.ct;
    // Zero marks data that no longer has PNG row filters. The dictionary must then have no
    // DecodeParms, or a reader would take pixel bytes for filter bytes.
    EXPECT_EQ(img->Colors, 0);
    EXPECT_EQ(img->ColorSpace, c.cs);

    OPdfWriter w;
    // Occupies number 1, so the mask gets 2 and the image 3. The /SMask reference is thus checked
    // against a number that differs from the mask's place within its own image.
    w.Register(std::make_shared<OPdfNum>(0));
    img->Build(w);
    img->Build(w);  // once only
    ASSERT_EQ(w.Objects.size(), 3u);
    EXPECT_EQ(img->Stream->Number, 3);  // the mask sits just below its image
    const std::string s = Testo(*img->Stream);
    EXPECT_NE(
        s.find(std::string("/BitsPerComponent 8 /ColorSpace /") + c.cs + " /Filter /FlateDecode /SMask 2 0 R /Length"),
        std::string::npos)
        << s.substr(0, 200);
    EXPECT_EQ(s.find("DecodeParms"), std::string::npos);
    // The mask is grey whatever the image's colour space, since it holds one alpha sample per
    // pixel.
    EXPECT_EQ(Testo(*w.Objects[1])
                  .rfind("<</Type /XObject /Subtype /Image /Width 17 /Height 12 /BitsPerComponent 8 /ColorSpace "
                         "/DeviceGray /Filter "
                         "/FlateDecode /Length " +
                             std::to_string(img->SMaskData.size()) + ">>\nstream\n",
                         0),
              0u);
  }
}

TEST(OPdfImage, PngIndicizzatoConTrns) {
  auto p = Forma(6, 5, 3, 8);
  p.ConPlte = true;
  p.Plte = {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2};  // three entries and a partial fourth
  p.ConTrns = true;
  // tRNS may be shorter than the palette: index 0 is transparent, 1 half so, and later ones count
  // as opaque, 255.
  p.Trns = {0, 128};
  // Indices run 0 to 4, while only 0 to 2 have a whole palette entry. 3 and 4 must come out as
  // opaque black and not as bytes read past the palette.
  for (size_t i = 0; i < p.Rows.size(); ++i) p.Rows[i] = uint8_t(i % 5);
  auto img = OPdfImage::FromBytes(p.Encode());
  const auto colore = OPdfStream::Inflate(img->Data);
  const auto alfa = OPdfStream::Inflate(img->SMaskData);
  // ASSERT, not EXPECT, since the loop below indexes 30 values (6 × 5) and must not run on a
  // shorter vector.
  ASSERT_EQ(alfa.size(), 30u);
  EXPECT_EQ(img->ColorSpace, "DeviceRGB");
  EXPECT_FALSE(img->HasPalette);
  const uint8_t attesoColore[5][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {0, 0, 0}, {0, 0, 0}};
  const uint8_t attesoAlfa[5] = {0, 128, 255, 255, 255};
  for (size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(alfa[i], attesoAlfa[i % 5]) << i;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(colore[3 * i + size_t(k)], attesoColore[i % 5][k]) << i;
  }
}

TEST(OPdfImage, PngNonGestitiORotti) {
  auto con = [](prova::Png p) { return p.Encode(); };
  auto interl = Forma(8, 8, 2, 8);
  interl.Interlace = 1;
  auto rgba16 = Forma(8, 8, 6, 16);
  auto pal4trns = Forma(8, 8, 3, 4);
  pal4trns.ConPlte = pal4trns.ConTrns = true;
  // 16 whole entries, all that 4 bits can index, so the depth combined with tRNS is the sole
  // reason for refusal.
  pal4trns.Plte.assign(48, 7);
  pal4trns.Trns = {0};
  auto grigioTrns = Forma(8, 8, 0, 8);
  grigioTrns.ConTrns = true;
  // For grey and RGB images tRNS holds one key colour in 16-bit samples, not a table of alpha
  // values: 2 bytes here, 6 for RGB.
  grigioTrns.Trns = {0, 5};
  auto rgbTrns = Forma(8, 8, 2, 8);
  rgbTrns.ConTrns = true;
  rgbTrns.Trns = {0, 5, 0, 5, 0, 5};
  auto senzaPlte = Forma(8, 8, 3, 8);
  auto senzaPlteTrns = senzaPlte;
  senzaPlteTrns.ConTrns = true;
  senzaPlteTrns.Trns = {0};
  auto plteVuota = Forma(8, 8, 3, 4);
  plteVuota.ConPlte = true;
  // Two bytes do not make one RGB entry, so a PLTE that is present still counts as no palette.
  plteVuota.Plte = {1, 2};
  auto tipo5 = Forma(8, 8, 5, 8);
  // PNG does not allow these depths for these colour types. The palette given to pal16 below keeps
  // the depth as its only fault.
  auto rgb4 = Forma(8, 8, 2, 4), pal16 = Forma(8, 8, 3, 16), grigio3 = Forma(8, 8, 0, 3);
  pal16.ConPlte = true;
  pal16.Plte.assign(30, 1);
  auto filtro5 = Forma(8, 4, 6, 8);
  filtro5.FilterOf = 0;
  auto zero = Forma(8, 8, 2, 8);
  zero.Width = 0;
  zero.Rows.clear();

  struct Caso {
    std::vector<uint8_t> dati;
    OPdfErrore tipo;
    std::string msg;
  };
  std::vector<Caso> casi = {
      {con(interl), OPdfErrore::NonSupportato, "OPdfImage: i PNG interlacciati (Adam7) non sono gestiti"},
      {con(rgba16), OPdfErrore::NonSupportato,
       "OPdfImage: i PNG con trasparenza sono gestiti solo a 8 bit per componente"},
      {con(pal4trns), OPdfErrore::NonSupportato,
       "OPdfImage: i PNG con trasparenza sono gestiti solo a 8 bit per componente"},
      {con(grigioTrns), OPdfErrore::NonSupportato,
       "OPdfImage: PNG con trasparenza a colore-chiave (tRNS) non gestito per questo tipo di colore"},
      {con(rgbTrns), OPdfErrore::NonSupportato,
       "OPdfImage: PNG con trasparenza a colore-chiave (tRNS) non gestito per questo tipo di colore"},
      {con(senzaPlte), OPdfErrore::DatiNonValidi, "OPdfImage: PNG indicizzato senza palette"},
      {con(senzaPlteTrns), OPdfErrore::DatiNonValidi, "OPdfImage: PNG indicizzato senza palette"},
      {con(plteVuota), OPdfErrore::DatiNonValidi, "OPdfImage: PNG indicizzato senza palette"},
      {con(tipo5), OPdfErrore::NonSupportato, "OPdfImage: tipo di colore PNG 5 non gestito"},
      {con(zero), OPdfErrore::DatiNonValidi, "OPdfImage: intestazione PNG non interpretabile"},
      {con(rgb4), OPdfErrore::DatiNonValidi, "OPdfImage: intestazione PNG non interpretabile"},
      {con(pal16), OPdfErrore::DatiNonValidi, "OPdfImage: intestazione PNG non interpretabile"},
      {con(grigio3), OPdfErrore::DatiNonValidi, "OPdfImage: intestazione PNG non interpretabile"},
  };
  // A row whose filter byte is 5.
  {
    // The filter byte has to change before compression, so this file is put together by hand from
    // the filtered rows.
    auto raw = filtro5.Filtered();
    // A row is 1 filter byte and 8 × 4 sample bytes, 33 in all, so byte 66 is the filter of the
    // third row.
    raw[2 * (1 + 8 * 4)] = 5;
    // compressBound gives the worst-case size; compress2 then sets n to the real one, and the
    // resize drops the unused tail.
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(n);
    compress2(z.data(), &n, raw.data(), uLong(raw.size()), 6);
    z.resize(n);
    std::vector<uint8_t> f(8);
    auto png = con(filtro5);
    f.assign(png.begin(), png.begin() + 33);  // signature and IHDR
    prova::Png::Chunk(f, "IDAT", z);
    prova::Png::Chunk(f, "IEND", {});
    casi.push_back({f, OPdfErrore::DatiNonValidi, "OPdfImage: filtro di riga PNG 5 non valido"});
  }
  // Only a signature, or an IHDR cut off: no header seen.
  const auto buono = con(Forma(20, 20, 2, 8));
  casi.push_back({std::vector<uint8_t>(buono.begin(), buono.begin() + 8), OPdfErrore::DatiNonValidi,
                  "OPdfImage: intestazione PNG non interpretabile"});
  casi.push_back({std::vector<uint8_t>(buono.begin(), buono.begin() + 9), OPdfErrore::DatiNonValidi,
                  "OPdfImage: intestazione PNG non interpretabile"});
  // The signature (8), chunk length and type (8) and 12 of the 13 header bytes: one byte short of
  // a whole IHDR.
  casi.push_back({std::vector<uint8_t>(buono.begin(), buono.begin() + 28), OPdfErrore::DatiNonValidi,
                  "OPdfImage: intestazione PNG non interpretabile"});
  // An IHDR that claims 4 bytes, at the very end of the file: its fields lie past the end.
  casi.push_back({{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 4, 'I', 'H', 'D', 'R', 0, 0, 0, 9},
                  OPdfErrore::FuoriIntervallo,
                  ""});
  for (const auto& c : casi) AttesoErrore(c.dati, c.tipo, c.msg);
}

TEST(OPdfImage, PngTroncatiNonDiventanoImmaginiRotte) {
  // Cut inside the image data, for the path that keeps the rows compressed and for the one that
  // inflates them.
  for (int ct : {2, 6, 0}) {
    auto p = Forma(64, 64, ct, 8);
    p.IdatParts = 4;
    const auto png = p.Encode();
    const auto z = IdatConcatenati(png);
    for (double quota : {0.2, 0.5, 0.8, 0.97}) {
      // The cut must fall inside the image data. Even at 0.97 the part removed has to be longer
      // than the 12-byte IEND, or the image would still be complete.
      const auto cut = std::vector<uint8_t>(png.begin(), png.begin() + long(double(png.size()) * quota));
      SCOPED_TRACE(std::to_string(ct) + " " + std::to_string(quota));
      AttesoErrore(cut, OPdfErrore::Compressione, "");
    }
    // Cut after the last IDAT: the image is complete.
    EXPECT_NO_THROW(OPdfImage::FromBytes(std::vector<uint8_t>(png.begin(), png.end() - 12)));
  }
  // A complete zlib stream that holds fewer rows than the header says.
  for (int ct : {2, 6}) {
    auto corto = Forma(10, 10, ct, 8);
    auto png = corto.Encode();
    // The header was encoded with height 10 and the data is now made for 7 rows. It inflates
    // without error, so just the byte count gives it away: for RGB 7 × 31 = 217 instead of 310.
    corto.Height = 7;
    const auto z = corto.Idat();
    std::vector<uint8_t> f(png.begin(), png.begin() + 33);
    prova::Png::Chunk(f, "IDAT", z);
    prova::Png::Chunk(f, "IEND", {});
    AttesoErrore(f, OPdfErrore::DatiNonValidi, "OPdfImage: dati PNG incompleti");
  }
  // No image data at all.
  auto p = Forma(8, 8, 2, 8);
  const auto png = p.Encode();
  std::vector<uint8_t> f(png.begin(), png.begin() + 33);
  prova::Png::Chunk(f, "IEND", {});
  // Without IDAT the zlib stream is empty, which counts as cut short and not as a lack of rows,
  // hence the compression error.
  AttesoErrore(f, OPdfErrore::Compressione, "OPdfImage: dati PNG compressi troncati");
  // Corrupt zlib data in the inflating path.
  auto a = Forma(16, 16, 6, 8).Encode();
  // IHDR is 12 bytes of framing and 13 of data; tEXt is 12 and 9. The assertion below checks the
  // sum, so a change in the encoder's chunks shows up there.
  const size_t idat = 8 + 25 + 21 + 8;  // signature, IHDR, tEXt, then the IDAT's data
  ASSERT_EQ(std::memcmp(&a[idat - 4], "IDAT", 4), 0);
  // The first two bytes of a zlib stream, read as one number, must be a multiple of 31. Changing
  // the first breaks that before any data is inflated.
  a[idat] = 0x12;
  AttesoErrore(a, OPdfErrore::Compressione, "OPdfImage: dati PNG compressi non validi (incorrect header check)");
}

TEST(OPdfImage, Paeth) {
  struct Caso {
    int a, b, c, atteso;
  };
  // With a left, b above and c above left, the result is whichever lies nearest to a + b - c. For
  // 100, 50, 80 that is 70, at distances 30, 20 and 10, so c wins with 80.
  for (auto c : {Caso{0, 0, 0, 0}, Caso{10, 20, 15, 15}, Caso{10, 20, 10, 20}, Caso{10, 20, 20, 10},
                 Caso{100, 50, 80, 80}, Caso{5, 5, 5, 5}, Caso{255, 0, 128, 128}, Caso{1, 2, 3, 1}})
    EXPECT_EQ(OPdfImage::Paeth(c.a, c.b, c.c), c.atteso) << c.a << " " << c.b << " " << c.c;
}

TEST(OPdfImage, UnfilterConDatiCorti) {
  // Two rows of 2 pixels × 2 bytes; the input stops inside the second row.
  const std::vector<uint8_t> in = {1, 10, 20, 5, 5, 2, 1};
  // Row one uses filter 1 and adds the pixel to the left: 5 + 10 = 15, 5 + 20 = 25. Row two uses
  // filter 2 and adds the row above: 1 + 10 = 11, then absent bytes count as 0 and repeat 20, 15,
  // 25. Row three has no input at all and stays zero.
  const auto out = OPdfImage::Unfilter(in, 2, 3, 2);
  const std::vector<uint8_t> atteso = {10, 20, 15, 25, 11, 20, 15, 25, 0, 0, 0, 0};
  EXPECT_EQ(out, atteso);
}
