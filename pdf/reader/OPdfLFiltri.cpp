/*
 * Decodes the bytes of PDF streams, one static function per filter, with no state kept between
 * calls. Flate and Lzw may hand back rows that are still predicted; Predittore undoes that and so
 * has to run on their output. Damaged or cut-off input ends a decoder early, and what was decoded
 * up to then is returned. The caps are tested between pieces of output, so a result can end
 * slightly above its limit. Ccitt alone needs the document, because it resolves its parameters
 * through it.
 */
#include "pdf/reader/OPdfLFiltri.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pdf/reader/OPdfLAnalizzatore.h"
#include "pdf/reader/OPdfLCcitt.h"
#include "pdf/reader/OPdfLDocumento.h"

namespace vel {

namespace {
// A direct number of the parameters, else the fallback.
int Param(const OPdfLDiz* p, std::string_view k, int predefinito) {
  if (!p) return predefinito;
  auto* v = p->Trova(k);
  if (!v || !v->Numero()) return predefinito;
  return pdfl::Tronca(*v->Numero());
}
}  // namespace

// Empty or cut-off input can give an empty string instead of nullopt, which is why Flate tests for
// both.
std::optional<std::string> OPdfLFiltri::Inflate(std::string_view dati, bool raw, size_t massimo) {
  z_stream z{};
  if (inflateInit2(&z, raw ? -15 : 15) != Z_OK) return std::nullopt;
  std::string out;
  std::vector<unsigned char> blocco(kBlocco);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dati.data()));
  z.avail_in = static_cast<uInt>(dati.size());
  bool errore = false;
  for (;;) {
    z.next_out = blocco.data();
    z.avail_out = static_cast<uInt>(blocco.size());
    int r = inflate(&z, Z_NO_FLUSH);
    size_t n = blocco.size() - z.avail_out;
    if (r == Z_DATA_ERROR || r == Z_NEED_DICT || r == Z_MEM_ERROR || r == Z_STREAM_ERROR) {
      // Bytes inflated by earlier reads stay; the failing read gives nothing.
      errore = true;
      break;
    }
    out.append(reinterpret_cast<char*>(blocco.data()), n);
    // When the input runs out before the end mark, inflate makes no progress and n is 0; without
    // this test the loop would never end. The output so far is kept.
    if (r == Z_STREAM_END || n == 0) break;
    if (out.size() > massimo) break;
  }
  inflateEnd(&z);
  if (errore && out.empty()) return std::nullopt;
  return out;
}

std::string OPdfLFiltri::Flate(std::string_view dati, size_t massimo) {
  auto r = Inflate(dati, false, massimo);
  // The retry skips the two-byte zlib header and reads raw deflate, which has no checksum. It
  // rescues streams with a bad header, and also those under one block whose only damage is the
  // checksum, since the first attempt then fails before any output is kept.
  if ((!r || r->empty()) && dati.size() > 2) {
    auto raw = Inflate(dati.substr(2), true, massimo);
    if (raw) return std::move(*raw);
  }
  if (r) return std::move(*r);
  return {};
}

// Picks the neighbour (left, above, upper left) nearest to a + b - c. For 10, 20, 12 the estimate
// is 18, the distances are 8, 2 and 6, and 20 wins. Ties must go to a, then b, or the bytes no
// longer match the encoder's.
int OPdfLFiltri::Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

std::string OPdfLFiltri::Predittore(std::string dati, const OPdfLDiz* parametri) {
  if (!parametri) return dati;
  int pred = Param(parametri, "Predictor", 0);
  if (pred < 2) return dati;
  int64_t colori = Param(parametri, "Colors", 1), bpc = Param(parametri, "BitsPerComponent", 8),
          colonne = Param(parametri, "Columns", 1);
  // Nonsense parameters could overflow the row arithmetic; keep them within what a row can be.
  if (colori < 0 || colori > 256 || bpc < 0 || bpc > 64 || colonne < 0 || colonne > (1 << 24)) return dati;
  // L is the row length in bytes and B the distance back to the same component of the pixel on the
  // left. Three 8-bit colours in 100 columns give L = 300 and B = 3; below one byte per pixel, B
  // is 1.
  int64_t L = (colori * bpc * colonne + 7) / 8;
  int64_t B = (colori * bpc + 7) / 8;
  if (B < 1) B = 1;
  if (pred == 2) {
    if (bpc != 8 || L <= 0) return dati;
    for (int64_t r = 0; (r + 1) * L <= static_cast<int64_t>(dati.size()); ++r) {
      unsigned char* riga = reinterpret_cast<unsigned char*>(dati.data()) + r * L;
      for (int64_t i = B; i < L; ++i) riga[i] = static_cast<unsigned char>(riga[i] + riga[i - B]);
    }
    return dati;
  }
  std::string out;
  // A row longer than the data is only a claim of the file: nothing to decode, nothing to allocate.
  if (L <= 0 || L + 1 > static_cast<int64_t>(dati.size())) return out;
  // Each row is preceded by a tag byte that names its predictor, hence L + 1. The tag decides, not
  // the value of `pred`; an incomplete last row is dropped.
  int64_t righe = static_cast<int64_t>(dati.size()) / (L + 1);
  out.resize(static_cast<size_t>(righe * L));
  std::vector<unsigned char> zero(static_cast<size_t>(L), 0);
  const unsigned char* prec = zero.data();
  const unsigned char* in = reinterpret_cast<const unsigned char*>(dati.data());
  unsigned char* o = reinterpret_cast<unsigned char*>(out.data());
  for (int64_t r = 0; r < righe; ++r) {
    int tipo = in[r * (L + 1)];
    const unsigned char* s = in + r * (L + 1) + 1;
    unsigned char* d = o + r * L;
    for (int64_t i = 0; i < L; ++i) {
      // Neighbours come from decoded output, not from the input. `prec` points into `out`, which
      // must therefore not be resized inside the loop.
      int left = i >= B ? d[i - B] : 0;
      int up = prec[i];
      int ul = i >= B ? prec[i - B] : 0;
      int add = 0;
      switch (tipo) {
        case 1: add = left; break;
        case 2: add = up; break;
        case 3: add = (left + up) / 2; break;
        case 4: add = Paeth(left, up, ul); break;
        default: break;
      }
      d[i] = static_cast<unsigned char>(s[i] + add);
    }
    prec = d;
  }
  return out;
}

std::string OPdfLFiltri::Lzw(std::string_view dati, const OPdfLDiz* parametri, size_t massimo) {
  int early = Param(parametri, "EarlyChange", 1);
  // Entries are (offset into a growing string pool, length); no copies per code.
  std::vector<std::pair<uint32_t, uint32_t>> tab;
  std::string pool;
  auto reset = [&] {
    tab.clear();
    pool.clear();
    for (int i = 0; i < 256; ++i) {
      pool += static_cast<char>(i);
      tab.emplace_back(i, 1);
    }
    // Two placeholders keep codes 256 (clear) and 257 (end) out of use, so the first learned entry
    // is 258.
    tab.emplace_back(0, 0);
    tab.emplace_back(0, 0);
  };
  reset();
  std::string out;
  int larg = 9;
  uint32_t buf = 0;
  int bits = 0;
  int64_t prec = -1;  // index of the previous entry as (off,len) copied into `precEntry`
  std::string precEntry, cur;
  for (unsigned char b : dati) {
    buf = (buf << 8) | b;
    bits += 8;
    while (bits >= larg) {
      uint32_t codice = (buf >> (bits - larg)) & ((1u << larg) - 1);
      bits -= larg;
      if (codice == 256) {
        reset();
        larg = 9;
        prec = -1;
        continue;
      }
      if (codice == 257) return out;
      // A code not yet in the table stands for the previous string plus its own first byte. Codes
      // 65, 258 give "A", then "AA", and only afterwards is "AA" stored as entry 258.
      if (codice < tab.size()) {
        cur.assign(pool, tab[codice].first, tab[codice].second);
      } else {
        if (prec < 0) return out;
        cur = precEntry;
        cur += precEntry.empty() ? '\0' : precEntry[0];
      }
      out += cur;
      if (out.size() > massimo) return out;
      if (prec >= 0 && tab.size() < 4096) {
        uint32_t off = static_cast<uint32_t>(pool.size());
        pool += precEntry;
        if (!cur.empty()) pool += cur[0];
        tab.emplace_back(off, static_cast<uint32_t>(pool.size() - off));
      }
      precEntry = cur;
      prec = 1;
      // With the default EarlyChange of 1 the width grows one entry sooner: 511 entries make t =
      // 512 and the next code has 10 bits. Only a clear code brings the width back to 9.
      int64_t t = static_cast<int64_t>(tab.size()) + early;
      if (t >= 2048) larg = 12;
      else if (t >= 1024 && larg < 11) larg = 11;
      else if (t >= 512 && larg < 10) larg = 10;
    }
  }
  return out;
}

// Characters that are not hex digits are skipped. No cap is needed, as two digits make one byte; a
// lone last digit counts as the high half, so "7" gives 0x70.
std::string OPdfLFiltri::AsciiHex(std::string_view dati) {
  std::string out;
  int alto = -1;
  for (unsigned char c : dati) {
    if (c == '>') break;
    int v = OPdfLAnalizzatore::Esa(c);
    if (v < 0) continue;
    if (alto < 0) alto = v;
    else {
      out += static_cast<char>(alto * 16 + v);
      alto = -1;
    }
  }
  if (alto >= 0) out += static_cast<char>(alto * 16);
  return out;
}

std::string OPdfLFiltri::Ascii85(std::string_view dati, size_t massimo) {
  if (dati.size() >= 2 && dati[0] == '<' && dati[1] == '~') dati.remove_prefix(2);
  std::string out;
  uint32_t cifre[5];
  int k = 0;
  auto scrivi = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) v = v * 85u + cifre[i];
    for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  for (unsigned char c : dati) {
    if (c == '~' || out.size() > massimo) break;
    if (OPdfLAnalizzatore::Spazio(c)) continue;
    // 'z' is short for four zero bytes only between groups; inside a group it falls to the range
    // test below and is skipped.
    if (c == 'z' && k == 0) {
      out.append(4, '\0');
      continue;
    }
    if (c < '!' || c > 'u') continue;
    cifre[k++] = c - 33u;
    if (k == 5) {
      scrivi(4);
      k = 0;
    }
  }
  // A last group of k digits holds k - 1 bytes, and a single digit holds none. Filling with 84,
  // the highest digit, makes up for the digits cut off: "5l" gives 0x41, where zeros would give
  // 0x40.
  if (k >= 2) {
    for (int i = k; i < 5; ++i) cifre[i] = 84;
    scrivi(k - 1);
  }
  return out;
}

std::string OPdfLFiltri::RunLength(std::string_view dati, size_t massimo) {
  std::string out;
  size_t i = 0;
  while (i < dati.size() && out.size() <= massimo) {
    unsigned n = static_cast<unsigned char>(dati[i++]);
    if (n == 128) break;
    if (n < 128) {
      // A literal run longer than the remaining input is cut to what is there.
      size_t m = std::min<size_t>(n + 1, dati.size() - i);
      out.append(dati.substr(i, m));
      i += m;
    } else {
      if (i >= dati.size()) break;
      // Lengths above 128 repeat the next byte: 254 gives 3 copies.
      out.append(257 - n, dati[i++]);
    }
  }
  return out;
}

std::string OPdfLFiltri::Ccitt(std::string_view dati, const OPdfLDiz* parametri, OPdfLDocumento& doc, size_t massimo) {
  int K = 0, colonne = 1728, righe = 0;
  bool allinea = false, nero1 = false;
  if (parametri) {
    K = OPdfLDocumento::Intero(doc.Risolvi(parametri->Valore("K")));
    auto c = doc.Risolvi(parametri->Valore("Columns"));
    // An absent Columns must leave the default of 1728 in place, so null is tested before
    // converting.
    if (!c.Nullo()) colonne = OPdfLDocumento::Intero(c);
    righe = OPdfLDocumento::Intero(doc.Risolvi(parametri->Valore("Rows")));
    auto a = doc.Risolvi(parametri->Valore("EncodedByteAlign"));
    if (auto* b = a.Booleano()) allinea = *b;
    auto n = doc.Risolvi(parametri->Valore("BlackIs1"));
    if (auto* b = n.Booleano()) nero1 = *b;
  }
  return OPdfLCcitt::Decodifica(dati, K, colonne, righe, allinea, nero1, massimo);
}

}  // namespace vel
