/*
 * Reads a JPEG or PNG into the fields of an image and later writes those fields as a PDF image
 * stream. FromBytes picks the parser by signature. A JPEG is scanned just far enough to learn its
 * size and components, while a PNG is walked chunk by chunk and then either keeps its compressed
 * rows or is unpacked into separate colour and alpha data. Build is the second stage: it relies on
 * the combination of Colors, HasPalette, HasSMask and InvertCmyk that the parser left behind.
 * Errors in the input surface as exceptions while parsing, before an image is returned.
 */
#include "pdf/writer/OPdfImage.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "pdf/writer/OPdfException.h"
#include "pdf/writer/OPdfFmt.h"
#include "pdf/writer/OPdfWriter.h"

namespace vel {

namespace {

[[noreturn]] void Errore(OPdfErrore tipo, const std::string& testo) {
  throw OPdfException(tipo, "OPdfImage: " + testo);
}

uint8_t ByteA(std::span<const uint8_t> d, int64_t pos) {
  if (pos < 0 || pos >= static_cast<int64_t>(d.size()))
    Errore(OPdfErrore::FuoriIntervallo, "lettura oltre la fine dei dati");
  return d[static_cast<size_t>(pos)];
}

// The zlib data of the IDAT chunks, with what went wrong named as an image error.
template <class F>
auto ConZlib(F&& f) {
  try {
    return f();
  } catch (const OPdfException& e) {
    // Other kinds pass through unchanged. A compression error keeps its kind and only has its
    // prefix replaced, so the caller sees an image error whether the data was invalid or
    // truncated.
    if (e.Tipo() != OPdfErrore::Compressione) throw;
    std::string m = e.what();
    const std::string da = "OPdfStream: dati compressi";
    if (m.rfind(da, 0) == 0) m = "OPdfImage: dati PNG compressi" + m.substr(da.size());
    throw OPdfException(OPdfErrore::Compressione, m);
  }
}

}  // namespace

int32_t OPdfImage::ReadU32(std::span<const uint8_t> d, int64_t pos) {
  // Each byte is widened to unsigned first, so shifting the top one by 24 cannot overflow a signed
  // int. Values from 0x80000000 up come back negative, which FromPng rejects both as chunk lengths
  // and as dimensions.
  const uint32_t v = (uint32_t{ByteA(d, pos)} << 24) | (uint32_t{ByteA(d, pos + 1)} << 16) |
                     (uint32_t{ByteA(d, pos + 2)} << 8) | uint32_t{ByteA(d, pos + 3)};
  return static_cast<int32_t>(v);
}

std::vector<uint8_t> OPdfImage::Slice(std::span<const uint8_t> d, int64_t pos, int64_t len) {
  // Compares len with what is left after pos instead of adding the two, so a huge length cannot
  // overflow the check.
  if (pos < 0 || len < 0 || pos > static_cast<int64_t>(d.size()) || len > static_cast<int64_t>(d.size()) - pos)
    Errore(OPdfErrore::FuoriIntervallo, "lettura oltre la fine dei dati");
  return {d.begin() + pos, d.begin() + pos + len};
}

std::shared_ptr<OPdfImage> OPdfImage::FromBytes(std::span<const uint8_t> d) {
  // Eight bytes cover the signature tests below and the PNG signature that FromPng skips.
  if (d.size() < 8) Errore(OPdfErrore::Argomento, "dati immagine vuoti o troppo corti");
  if (d[0] == 0xFF && d[1] == 0xD8) return FromJpeg(d);
  if (d[0] == 0x89 && d[1] == 0x50 && d[2] == 0x4E && d[3] == 0x47) return FromPng(d);
  Errore(OPdfErrore::NonSupportato, "formato non riconosciuto (attesi JPEG o PNG)");
}

// Walks the markers from just after the start-of-image marker until a frame header is found. Bytes
// that are not 0xFF are stepped over one at a time, and each branch either advances pos or leaves
// the loop.
std::shared_ptr<OPdfImage> OPdfImage::FromJpeg(std::span<const uint8_t> d) {
  const int64_t n = static_cast<int64_t>(d.size());
  int64_t pos = 2;
  bool trovato = false;
  int componenti = 0;
  auto img = std::make_shared<OPdfImage>();
  while (n - pos >= 4) {
    if (d[pos] != 0xFF) {
      ++pos;
      continue;
    }
    const uint8_t m = d[pos + 1];
    if (m == 0xFF) {
      // Fill byte: the marker follows.
      ++pos;
    } else if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      // These markers stand alone, with no length field after them.
      pos += 2;
    } else if (m < 0xC0 || m >= 0xD0 || m == 0xC4 || m == 0xC8 || m == 0xCC) {
      // The stored length counts its own two bytes but not the marker: a length of 16 moves pos by
      // 18. C4, C8 and CC lie in the frame header range but are not frame headers.
      pos += 2 + ((int64_t{d[pos + 2]} << 8) | d[pos + 3]);
    } else {
      if (pos + 9 < n) {
        // JPEG stores the height before the width. FF C0 00 11 08 00 64 00 C8 03 reads as 8 bits,
        // height 100, width 200, 3 components.
        img->BitsPerComponent = d[pos + 4];
        img->Height = (d[pos + 5] << 8) | d[pos + 6];
        img->Width = (d[pos + 7] << 8) | d[pos + 8];
        componenti = d[pos + 9];
        trovato = true;
      }
      break;
    }
  }
  if (!trovato || img->Width == 0 || img->Height == 0)
    Errore(OPdfErrore::DatiNonValidi, "intestazione JPEG non interpretabile");
  switch (componenti) {
    case 1: img->ColorSpace = "DeviceGray"; break;
    case 3: img->ColorSpace = "DeviceRGB"; break;
    case 4:
      img->ColorSpace = "DeviceCMYK";
      // Adobe-style CMYK JPEGs store inverted samples.
      img->InvertCmyk = true;
      break;
    default: Errore(OPdfErrore::NonSupportato, "JPEG con " + std::to_string(componenti) + " componenti non gestito");
  }
  // The entire file becomes the stream data, since DCTDecode takes a complete JPEG.
  img->Data.assign(d.begin(), d.end());
  img->Filter = "DCTDecode";
  return img;
}

// Gathers the chunks first, then decides. Images with an alpha channel or a transparent palette
// are decoded and split into colour and mask; the others keep their compressed rows and are only
// checked for completeness. Fields left at their defaults matter too, because Build reads them to
// choose its dictionary entries.
std::shared_ptr<OPdfImage> OPdfImage::FromPng(std::span<const uint8_t> d) {
  const int64_t n = static_cast<int64_t>(d.size());
  int32_t larghezza = 0, altezza = 0;
  int profondita = 0, tipoColore = 0, interlacciato = 0;
  std::vector<uint8_t> plte, trns, idat;
  bool conPlte = false, conTrns = false;
  int64_t pos = 8;
  while (n - pos >= 8) {
    const int32_t len = ReadU32(d, pos);
    // A length that runs past the file ends the walk without an error here. Whatever is missing as
    // a result shows up later as a bad header, an absent palette or too few rows.
    if (len < 0 || len > n - pos - 8) break;
    const char* tipo = reinterpret_cast<const char*>(d.data() + pos + 4);
    const int64_t dati = pos + 8;
    if (std::memcmp(tipo, "IEND", 4) == 0) break;
    if (std::memcmp(tipo, "IHDR", 4) == 0) {
      larghezza = ReadU32(d, dati);
      altezza = ReadU32(d, dati + 4);
      profondita = ByteA(d, dati + 8);
      tipoColore = ByteA(d, dati + 9);
      interlacciato = ByteA(d, dati + 12);
    } else if (std::memcmp(tipo, "PLTE", 4) == 0) {
      plte = Slice(d, dati, len);
      conPlte = true;
    } else if (std::memcmp(tipo, "tRNS", 4) == 0) {
      trns = Slice(d, dati, len);
      conTrns = true;
    } else if (std::memcmp(tipo, "IDAT", 4) == 0) {
      // The IDAT chunks are pieces of one zlib stream, cut at arbitrary points, so they must be
      // joined in file order before inflating.
      idat.insert(idat.end(), d.begin() + dati, d.begin() + dati + len);
    }
    // Length, type and checksum take 12 bytes around the data; the checksum is skipped, not
    // verified.
    pos += 12 + int64_t{len};
  }
  // Also catches a file with no IHDR, as both values are then still zero.
  if (larghezza <= 0 || altezza <= 0) Errore(OPdfErrore::DatiNonValidi, "intestazione PNG non interpretabile");
  // Interlaced rows are stored in several passes, which neither Unfilter nor the row predictor set
  // in Build can follow.
  if (interlacciato != 0) Errore(OPdfErrore::NonSupportato, "i PNG interlacciati (Adam7) non sono gestiti");

  auto img = std::make_shared<OPdfImage>();
  img->Width = larghezza;
  img->Height = altezza;
  img->BitsPerComponent = profondita;

  const bool trasparente = tipoColore == 4 || tipoColore == 6 || (tipoColore == 3 && conTrns);
  if (trasparente) {
    // Unfilter and the split below treat each sample as exactly one byte.
    if (profondita != 8)
      Errore(OPdfErrore::NonSupportato, "i PNG con trasparenza sono gestiti solo a 8 bit per componente");
    if (tipoColore == 3 && !conPlte) Errore(OPdfErrore::DatiNonValidi, "PNG indicizzato senza palette");
    // Bytes per pixel: grey with alpha 2, RGB with alpha 4, palette index 1.
    const int bpp = tipoColore == 4 ? 2 : tipoColore == 6 ? 4 : 1;
    const uint64_t pixel = uint64_t(larghezza) * uint64_t(altezza);
    if (pixel * bpp > uint64_t(std::numeric_limits<int32_t>::max()))
      Errore(OPdfErrore::FuoriIntervallo, "immagine PNG troppo grande");
    // Rows beyond what the header promises are never read.
    const uint64_t attesi = uint64_t(altezza) * (1 + uint64_t(larghezza) * bpp);
    const auto grezzi = ConZlib([&] { return OPdfStream::Inflate(idat, attesi); });
    // Rows missing from the data would come out black and clear; and memory for the pixels is
    // only taken once the data has shown it holds them.
    if (grezzi.size() < attesi) Errore(OPdfErrore::DatiNonValidi, "dati PNG incompleti");
    const auto pixelDati = Unfilter(grezzi, larghezza, altezza, bpp);

    const int canali = tipoColore == 4 ? 1 : 3;
    std::vector<uint8_t> colore(static_cast<size_t>(pixel) * canali), alfa(static_cast<size_t>(pixel));
    for (size_t i = 0; i < pixel; ++i) {
      if (tipoColore == 4) {
        colore[i] = pixelDati[2 * i];
        alfa[i] = pixelDati[2 * i + 1];
      } else if (tipoColore == 6) {
        std::memcpy(&colore[3 * i], &pixelDati[4 * i], 3);
        alfa[i] = pixelDati[4 * i + 3];
      } else {
        const size_t idx = pixelDati[i];
        // An index past the palette leaves the pixel at the vector's initial zero, so it comes out
        // black.
        if (3 * idx + 2 < plte.size()) std::memcpy(&colore[3 * i], &plte[3 * idx], 3);
        // tRNS may be shorter than the palette; entries it does not cover are opaque. With three
        // tRNS bytes, index 5 gets 255.
        alfa[i] = idx < trns.size() ? trns[idx] : 255;
      }
    }
    img->ColorSpace = tipoColore == 4 ? "DeviceGray" : "DeviceRGB";
    img->Data = OPdfStream::Deflate(colore);
    img->SMaskData = OPdfStream::Deflate(alfa);
    img->HasSMask = true;
    img->Filter = "FlateDecode";
    // Zero makes Build leave out DecodeParms: these samples were unfiltered before being
    // compressed again, so a predictor would garble them.
    img->Colors = 0;
    return img;
  }

  if (conTrns && (tipoColore == 0 || tipoColore == 2))
    Errore(OPdfErrore::NonSupportato,
           "PNG con trasparenza a colore-chiave (tRNS) non gestito per questo tipo di colore");
  int campioni = 1;
  if (tipoColore == 0) {
    img->ColorSpace = "DeviceGray";
    img->Colors = 1;
  } else if (tipoColore == 2) {
    img->ColorSpace = "DeviceRGB";
    img->Colors = 3;
    campioni = 3;
  } else if (tipoColore == 3) {
    // Without one whole entry the colour space would be [/Indexed /DeviceRGB -1 <>].
    if (!conPlte || plte.size() < 3) Errore(OPdfErrore::DatiNonValidi, "PNG indicizzato senza palette");
    img->Palette = plte;
    img->HasPalette = true;
    // Counts whole three-byte entries; Build derives the highest index from it.
    img->PaletteCount = static_cast<int32_t>(plte.size() / 3);
    img->Colors = 1;
  } else {
    Errore(OPdfErrore::NonSupportato, "tipo di colore PNG " + std::to_string(tipoColore) + " non gestito");
  }
  // A depth PNG does not define for the colour type would give PDF readers a wrong row length.
  const bool profonditaValida = profondita == 8 ||
                                (tipoColore != 2 && (profondita == 1 || profondita == 2 || profondita == 4)) ||
                                (tipoColore != 3 && profondita == 16);
  if (!profonditaValida) Errore(OPdfErrore::DatiNonValidi, "intestazione PNG non interpretabile");
  // The rows go in still compressed; a file cut short must not become a broken image, so the
  // zlib data is checked to hold every row the header promises.
  const uint64_t riga = (uint64_t(larghezza) * campioni * uint64_t(profondita) + 7) / 8;
  const uint64_t attesi = uint64_t(altezza) * (1 + riga);
  if (ConZlib([&] { return OPdfStream::InflatedLength(idat, attesi); }) < attesi)
    Errore(OPdfErrore::DatiNonValidi, "dati PNG incompleti");
  img->Data = std::move(idat);
  img->Filter = "FlateDecode";
  return img;
}

// The distances are those of a + b - c from left, above and upper left, simplified. For a = 10, b
// = 20, c = 12 they are 8, 2 and 6, so b is chosen. Ties must resolve in the order a, b, c, as the
// PNG encoder assumed the same.
int OPdfImage::Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// Rebuilds rows top to bottom and bytes left to right, since each prediction uses bytes already
// restored in out. Neighbours outside the image count as zero.
std::vector<uint8_t> OPdfImage::Unfilter(std::span<const uint8_t> in, int32_t width, int32_t height, int32_t bpp) {
  const size_t stride = size_t(width) * size_t(bpp);
  std::vector<uint8_t> out(stride * size_t(height), 0);
  size_t p = 0;
  for (int32_t y = 0; y < height && p < in.size(); ++y) {
    const uint8_t filtro = in[p++];
    if (filtro > 4) Errore(OPdfErrore::DatiNonValidi, "filtro di riga PNG " + std::to_string(filtro) + " non valido");
    uint8_t* riga = out.data() + size_t(y) * stride;
    const uint8_t* sopra = y > 0 ? riga - stride : nullptr;
    for (size_t x = 0; x < stride; ++x) {
      // Missing input counts as zero, though FromPng has already required the full number of
      // bytes.
      const int grezzo = p < in.size() ? in[p] : 0;
      ++p;
      const int a = x >= size_t(bpp) ? riga[x - bpp] : 0;
      const int b = sopra ? sopra[x] : 0;
      const int c = (sopra && x >= size_t(bpp)) ? sopra[x - bpp] : 0;
      int pred = 0;
      switch (filtro) {
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: pred = Paeth(a, b, c); break;
        default: break;
      }
      // The sum wraps modulo 256, as PNG filters require: 200 + 100 is stored as 44.
      riga[x] = static_cast<uint8_t>(grezzo + pred);
    }
  }
  return out;
}

void OPdfImage::Build(OPdfWriter& w) {
  if (Stream) return;
  auto s = std::make_shared<OPdfStream>();
  auto& dict = s->Dict;
  dict.SetName("Type", "XObject");
  dict.SetName("Subtype", "Image");
  dict.SetNum("Width", Width);
  dict.SetNum("Height", Height);
  dict.SetNum("BitsPerComponent", BitsPerComponent);
  if (HasPalette) {
    auto cs = std::make_shared<OPdfArr>();
    cs->Add(std::make_shared<OPdfName>("Indexed"))
        .Add(std::make_shared<OPdfName>("DeviceRGB"))
        .AddNum(PaletteCount - 1)
        .Add(std::make_shared<OPdfRaw>("<" + OPdfFmt::Hex(Palette) + ">"));
    dict.Set("ColorSpace", cs);
  } else {
    dict.SetName("ColorSpace", ColorSpace);
  }
  // Decode pairs of 1 0 for the four channels flip the samples back.
  if (InvertCmyk) {
    auto dec = std::make_shared<OPdfArr>();
    for (int i = 0; i < 4; ++i) dec->AddNum(1).AddNum(0);
    dict.Set("Decode", dec);
  }
  // Tells the reader to undo the PNG row filters still in the data. Predictor 15 leaves the choice
  // of filter to each row's first byte, so Columns, Colors and depth must match the PNG header or
  // the rows fall out of step.
  if (Colors > 0) {
    auto parms = std::make_shared<OPdfDict>();
    parms->SetNum("Predictor", 15)
        .SetNum("Colors", Colors)
        .SetNum("BitsPerComponent", BitsPerComponent)
        .SetNum("Columns", Width);
    dict.Set("DecodeParms", parms);
  }
  s->SetEncodedData(Data, Filter);
  if (HasSMask) {
    auto m = std::make_shared<OPdfStream>();
    m->Dict.SetName("Type", "XObject");
    m->Dict.SetName("Subtype", "Image");
    m->Dict.SetNum("Width", Width);
    m->Dict.SetNum("Height", Height);
    m->Dict.SetNum("BitsPerComponent", 8);
    m->Dict.SetName("ColorSpace", "DeviceGray");
    m->SetEncodedData(SMaskData, "FlateDecode");
    dict.Set("SMask", w.Ref(m));
  }
  // Set last, after the soft mask is linked; OPdfDoc::ToBytes takes its image reference from this
  // field.
  Stream = w.Register(s);
}

}  // namespace vel
