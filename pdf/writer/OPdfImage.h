#pragma once
// A JPEG or PNG file as a PDF image XObject, decoding pixels only where PDF cannot take the data
// as it is: JPEG goes in whole, PNG keeps its compressed rows unless it carries transparency,
// which is split off into a soft mask. Never trusts sizes or lengths read from the file.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pdf/writer/OPdfObj.h"

namespace vel {

class OPdfWriter;

class OPdfImage {
 public:
  // Throws OPdfException; the kind tells a bad argument, an unhandled format and damaged data apart.
  static std::shared_ptr<OPdfImage> FromBytes(std::span<const uint8_t> dati);
  static std::shared_ptr<OPdfImage> FromJpeg(std::span<const uint8_t> dati);
  static std::shared_ptr<OPdfImage> FromPng(std::span<const uint8_t> dati);

  // Makes and registers the soft mask (when any) and the image; a second call does nothing.
  void Build(OPdfWriter& w);

  // Big-endian 32-bit value at `pos`, as a signed number; out-of-range error past the end.
  static int32_t ReadU32(std::span<const uint8_t> dati, int64_t pos);
  static std::vector<uint8_t> Slice(std::span<const uint8_t> dati, int64_t pos, int64_t len);
  // Undoes the PNG row filters of 8-bit samples: Height rows of Width × bpp bytes.
  static std::vector<uint8_t> Unfilter(std::span<const uint8_t> dati, int32_t width, int32_t height, int32_t bpp);
  static int Paeth(int a, int b, int c);

  std::string ResName;
  std::shared_ptr<OPdfStream> Stream;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerComponent = 0;
  std::string ColorSpace;
  bool InvertCmyk = false;
  std::vector<uint8_t> Data;
  std::string Filter;
  int32_t Colors = 0;
  std::vector<uint8_t> Palette;
  bool HasPalette = false;
  int32_t PaletteCount = 0;
  std::vector<uint8_t> SMaskData;
  bool HasSMask = false;
};

using OPdfImagePtr = std::shared_ptr<OPdfImage>;

}  // namespace vel
