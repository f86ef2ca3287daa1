#pragma once
// A small PNG encoder for the tests: any colour type and bit depth, every row filter, IDAT split
// over several chunks, PLTE and tRNS as given. Independent of the code under test (zlib only).
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace prova {

struct Png {
  int Width = 0, Height = 0, Depth = 8, ColorType = 2, Interlace = 0;
  // Unfiltered rows, packed as the PNG stores them (ceil(Width × channels × Depth / 8) bytes each).
  std::vector<uint8_t> Rows;
  bool ConPlte = false, ConTrns = false;
  std::vector<uint8_t> Plte, Trns;
  int IdatParts = 1;
  // Filter type of row y: FilterOf < 0 cycles 0..4, otherwise that type for every row.
  int FilterOf = -1;

  static int Channels(int ct) { return ct == 0 ? 1 : ct == 2 ? 3 : ct == 3 ? 1 : ct == 4 ? 2 : 4; }
  size_t RowBytes() const { return (size_t(Width) * Channels(ColorType) * Depth + 7) / 8; }
  size_t Bpp() const {
    size_t b = size_t(Channels(ColorType)) * Depth / 8;
    return b ? b : 1;
  }

  std::vector<uint8_t> Filtered() const {
    const size_t rb = RowBytes(), bpp = Bpp();
    std::vector<uint8_t> out;
    for (int y = 0; y < Height; ++y) {
      const int f = FilterOf < 0 ? y % 5 : FilterOf;
      out.push_back(static_cast<uint8_t>(f));
      const uint8_t* r = Rows.data() + size_t(y) * rb;
      const uint8_t* u = y > 0 ? r - rb : nullptr;
      for (size_t x = 0; x < rb; ++x) {
        const int a = x >= bpp ? r[x - bpp] : 0, b = u ? u[x] : 0, c = (u && x >= bpp) ? u[x - bpp] : 0;
        int pred = 0;
        if (f == 1) pred = a;
        if (f == 2) pred = b;
        if (f == 3) pred = (a + b) / 2;
        if (f == 4) {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        }
        out.push_back(static_cast<uint8_t>(r[x] - pred));
      }
    }
    return out;
  }

  static void Chunk(std::vector<uint8_t>& f, const char* type, const std::vector<uint8_t>& data) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<uint8_t>(n >> s));
    const size_t inizio = f.size();
    f.insert(f.end(), type, type + 4);
    f.insert(f.end(), data.begin(), data.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, f.data() + inizio, static_cast<uInt>(f.size() - inizio)));
    for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<uint8_t>(crc >> s));
  }

  std::vector<uint8_t> Idat() const {
    const auto raw = Filtered();
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> z(n);
    compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9);
    z.resize(n);
    return z;
  }

  std::vector<uint8_t> Encode() const {
    std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {uint32_t(Width), uint32_t(Height)})
      for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(v >> s));
    ihdr.insert(ihdr.end(), {uint8_t(Depth), uint8_t(ColorType), 0, 0, uint8_t(Interlace)});
    Chunk(f, "IHDR", ihdr);
    Chunk(f, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
    if (ConPlte) Chunk(f, "PLTE", Plte);
    if (ConTrns) Chunk(f, "tRNS", Trns);
    const auto z = Idat();
    const size_t parte = z.size() / size_t(IdatParts) + 1;
    for (size_t i = 0; i < z.size(); i += parte)
      Chunk(f, "IDAT", std::vector<uint8_t>(z.begin() + long(i), z.begin() + long(std::min(z.size(), i + parte))));
    Chunk(f, "IEND", {});
    return f;
  }
};

// Rows of a deterministic pattern for an image of the given shape.
inline std::vector<uint8_t> Motivo(const Png& p, uint32_t seme = 1) {
  std::vector<uint8_t> v(p.RowBytes() * size_t(p.Height));
  uint32_t x = seme * 2654435761u;
  for (size_t i = 0; i < v.size(); ++i) {
    x = x * 1103515245u + 12345u;
    // Smooth runs mixed with noise, so every filter sees both.
    v[i] = (i % 3 == 0) ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>(i / 5);
  }
  return v;
}

}  // namespace prova
