/*
 * Writes each kind of PDF object as bytes and holds the zlib code for streams. Containers emit
 * their children recursively, while a reference prints just the number of its target, which lets
 * objects point at each other in a cycle. A stream settles its data and its dictionary before
 * either is written. The inflate and deflate helpers here also serve the PNG reader, which passes
 * a byte limit so that a small input cannot expand without bound.
 */
#include "pdf/writer/OPdfObj.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "pdf/writer/OPdfException.h"
#include "pdf/writer/OPdfFmt.h"

namespace vel {

void OPdfNum::Emit(OPdfBuffer& out) { out.PutAscii(OPdfFmt::Num(Value)); }
void OPdfName::Emit(OPdfBuffer& out) { out.PutAscii(OPdfFmt::Name(Value)); }
void OPdfRaw::Emit(OPdfBuffer& out) { out.PutAscii(Value); }
void OPdfStr::Emit(OPdfBuffer& out) { out.PutAscii(OPdfFmt::TextString(Value)); }

// The target is held weakly, so it must still be alive at this point and must have received its
// number from the writer. Numbers start at 1, and object 12 prints as "12 0 R".
void OPdfRef::Emit(OPdfBuffer& out) {
  const auto t = Target.lock();
  if (!t || t->Number <= 0)
    throw OPdfException(OPdfErrore::OperazioneNonValida, "OPdfRef: oggetto non registrato nel writer");
  out.PutAscii(std::to_string(t->Number));
  out.PutAscii(" 0 R");
}

void OPdfArr::Emit(OPdfBuffer& out) {
  out.PutByte('[');
  for (size_t i = 0; i < Items.size(); ++i) {
    if (i > 0) out.PutByte(' ');
    Items[i]->Emit(out);
  }
  out.PutByte(']');
}

OPdfArr& OPdfArr::AddNum(double v) { return Add(std::make_shared<OPdfNum>(v)); }

// Keys and Values are parallel vectors, so entries come out in the order they were first set.
void OPdfDict::Emit(OPdfBuffer& out) {
  out.PutAscii("<<");
  for (size_t i = 0; i < Keys.size(); ++i) {
    if (i > 0) out.PutByte(' ');
    out.PutAscii(OPdfFmt::Name(Keys[i]));
    out.PutByte(' ');
    Values[i]->Emit(out);
  }
  out.PutAscii(">>");
}

OPdfDict& OPdfDict::Set(std::string_view key, OPdfObjPtr value) {
  for (size_t i = 0; i < Keys.size(); ++i) {
    if (Keys[i] == key) {
      // Replacing in place keeps a key from appearing twice and keeps its position. Prepare
      // depends on this when it sets Length again on a later call.
      Values[i] = std::move(value);
      return *this;
    }
  }
  Keys.emplace_back(key);
  Values.push_back(std::move(value));
  return *this;
}

OPdfDict& OPdfDict::SetName(std::string_view key, std::string name) {
  return Set(key, std::make_shared<OPdfName>(std::move(name)));
}

OPdfDict& OPdfDict::SetNum(std::string_view key, double v) { return Set(key, std::make_shared<OPdfNum>(v)); }

OPdfObjPtr OPdfDict::Get(std::string_view key) const {
  for (size_t i = 0; i < Keys.size(); ++i)
    if (Keys[i] == key) return Values[i];
  return nullptr;
}

void OPdfStream::SetData(std::vector<uint8_t> data) {
  Data = std::move(data);
  // Marks the data as raw, so that Prepare may compress it.
  Prepared = false;
}

void OPdfStream::SetText(std::string_view testo) {
  OPdfBuffer tmp;
  tmp.PutAscii(testo);
  SetData(tmp.ToArray());
}

// For data already in its final encoding, such as a whole JPEG. Prepared is set so that Prepare
// does not deflate it a second time and only adds the Length.
void OPdfStream::SetEncodedData(std::vector<uint8_t> data, std::string_view filter) {
  Data = std::move(data);
  Compress = false;
  if (!filter.empty()) Dict.SetName("Filter", std::string(filter));
  Prepared = true;
}

void OPdfStream::Prepare() {
  // Empty data stays uncompressed and gets no Filter. The Prepared flag keeps a repeated call from
  // compressing the compressed bytes again.
  if (!Prepared && Compress && !Data.empty()) {
    Data = Deflate(Data);
    Dict.SetName("Filter", "FlateDecode");
  }
  Prepared = true;
  // Must follow the compression, because Length is the number of bytes actually stored.
  Dict.SetNum("Length", static_cast<double>(Data.size()));
}

void OPdfStream::Emit(OPdfBuffer& out) {
  // Has to come before the dictionary is written, since it adds Filter and Length to it.
  Prepare();
  Dict.Emit(out);
  out.PutAscii("\nstream\n");
  out.PutBytes(Data);
  // The line break before endstream is a separator and is not counted in Length.
  out.PutAscii("\nendstream");
}

namespace {

[[noreturn]] void ErroreZlib(const char* cosa, int rc, const z_stream& zs) {
  std::string m = std::string("OPdfStream: ") + cosa;
  // The text from zlib is preferred; the bare return code is given when there is none.
  if (zs.msg) {
    m += " (";
    m += zs.msg;
    m += ")";
  } else if (rc != Z_OK) {
    m += " (codice ";
    m += std::to_string(rc);
    m += ")";
  }
  throw OPdfException(OPdfErrore::Compressione, m);
}

// Inflates `dati`, handing each block to `raccogli`, until the zlib stream ends or `limite` bytes
// have come out (the rest is then not read). A stream that stops short of both is an error.
template <class F>
void Gonfia(std::span<const uint8_t> dati, uint64_t limite, F&& raccogli) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) ErroreZlib("inizializzazione fallita", Z_MEM_ERROR, zs);
  uint8_t blocco[16384];
  size_t fatto = 0;
  uint64_t totale = 0;
  int rc = Z_OK;
  // The limit is tested before every block, so a limit of zero reads nothing. A stream that ends
  // early but properly is no error here: callers compare the amount they got with the amount they
  // need.
  while (rc != Z_STREAM_END && totale < limite) {
    if (zs.avail_in == 0 && fatto < dati.size()) {
      // zlib counts input in a uInt, so larger data is handed over in several portions.
      const size_t n = std::min<size_t>(dati.size() - fatto, std::numeric_limits<uInt>::max());
      zs.next_in = const_cast<Bytef*>(dati.data() + fatto);
      zs.avail_in = static_cast<uInt>(n);
      fatto += n;
    }
    zs.next_out = blocco;
    zs.avail_out = sizeof blocco;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
      // The copy keeps the message for the exception, as the inflate state has to be released
      // before the throw.
      z_stream copia = zs;
      inflateEnd(&zs);
      ErroreZlib("dati compressi non validi", rc == Z_NEED_DICT ? Z_DATA_ERROR : rc, copia);
    }
    // Trims the last block to the limit: with 20000 allowed, the first block passes 16384 bytes
    // and the second at most 3616.
    const uint64_t prodotti = std::min<uint64_t>(sizeof blocco - zs.avail_out, limite - totale);
    if (prodotti > 0) raccogli(blocco, static_cast<size_t>(prodotti));
    totale += prodotti;
    // zlib reports this when it can make no progress. The output block is empty at every call, so
    // the input has run out before the stream's end.
    if (rc == Z_BUF_ERROR && totale < limite) {
      inflateEnd(&zs);
      throw OPdfException(OPdfErrore::Compressione, "OPdfStream: dati compressi troncati");
    }
  }
  inflateEnd(&zs);
}

}  // namespace

std::vector<uint8_t> OPdfStream::Deflate(std::span<const uint8_t> dati) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    ErroreZlib("inizializzazione fallita", Z_MEM_ERROR, zs);
  // A first guess of half the input; the extra 64 keeps the size above zero for empty input, so
  // doubling it always gains room.
  std::vector<uint8_t> out(dati.size() / 2 + 64);
  size_t fatto = 0;
  size_t scritti = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0 && fatto < dati.size()) {
      const size_t n = std::min<size_t>(dati.size() - fatto, std::numeric_limits<uInt>::max());
      zs.next_in = const_cast<Bytef*>(dati.data() + fatto);
      zs.avail_in = static_cast<uInt>(n);
      fatto += n;
    }
    if (scritti == out.size()) out.resize(out.size() * 2);
    const size_t libero = std::min<size_t>(out.size() - scritti, std::numeric_limits<uInt>::max());
    zs.next_out = out.data() + scritti;
    zs.avail_out = static_cast<uInt>(libero);
    // Z_FINISH is passed once all input has been handed over, and repeated with fresh output space
    // until zlib reports the end of the stream.
    rc = deflate(&zs, fatto >= dati.size() ? Z_FINISH : Z_NO_FLUSH);
    scritti += libero - zs.avail_out;
    if (rc == Z_STREAM_ERROR) {
      z_stream copia = zs;
      deflateEnd(&zs);
      ErroreZlib("compressione fallita", rc, copia);
    }
  }
  deflateEnd(&zs);
  out.resize(scritti);
  return out;
}

std::vector<uint8_t> OPdfStream::Inflate(std::span<const uint8_t> dati, uint64_t limite) {
  std::vector<uint8_t> out;
  // Reserves about four times the input, capped at 64 MiB: 16776960 bytes give exactly that, and
  // larger inputs take the constant. The limit caps it further, so memory is not claimed on the
  // word of a header alone.
  uint64_t inizio = dati.size() >= 16776961 ? (64u << 20) : dati.size() * 4 + 1024;
  out.reserve(static_cast<size_t>(std::min(inizio, limite)));
  Gonfia(dati, limite, [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
  return out;
}

// Runs the same decoding but only adds up block sizes, so checking a large image needs no buffer
// for its pixels.
uint64_t OPdfStream::InflatedLength(std::span<const uint8_t> dati, uint64_t limite) {
  uint64_t n = 0;
  Gonfia(dati, limite, [&](const uint8_t*, size_t k) { n += k; });
  return n;
}

}  // namespace vel
