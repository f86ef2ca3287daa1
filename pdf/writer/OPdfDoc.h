#pragma once
// A PDF document being written: pages with their content streams and the images drawn on them.
// Callers speak millimetres with y downward from the top edge; the page content is in points
// with y upward from the bottom. One document belongs to one thread. An image that cannot be
// embedded as it is fails when it is added, so it never reaches the file.
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf/writer/OPdfImage.h"

namespace vel {

struct OPdfPageSize {
  double Width = 0;   // mm
  double Height = 0;  // mm
  static const OPdfPageSize A4;
  bool operator==(const OPdfPageSize&) const = default;
  std::string ToString() const;
};
inline const OPdfPageSize OPdfPageSize::A4{210, 297};

struct OPdfColor {
  uint8_t R = 0, G = 0, B = 0;
  std::string ToFillOp() const;    // "r g b rg"
  std::string ToStrokeOp() const;  // "r g b RG"
  bool operator==(const OPdfColor&) const = default;
  std::string ToString() const;
};

class OPdfDoc;

class OPdfPage {
 public:
  OPdfPage(OPdfDoc& doc, double width, double height);

  // The image stretched into the rectangle at x from the left and y from the top (mm).
  void DrawImage(const OPdfImagePtr& img, double x, double y, double w, double h);
  void SetLineWidth(double mm);
  void SetDrawColor(OPdfColor c);
  void SetFillColor(OPdfColor c);
  double ToPtY(double yMm) const;
  const std::string& GetContent() const { return ContentText; }

  OPdfDoc* Doc;
  double Width, Height;  // mm
  std::string ContentText;
  double LineWidth = 0.2;
  OPdfColor DrawColor{};
  OPdfColor FillColor{};
};

class OPdfDoc {
 public:
  static constexpr double kK = 72.0 / 25.4;  // points per millimetre

  OPdfDoc(double pageWidth, double pageHeight) : PageWidth(pageWidth), PageHeight(pageHeight) {}
  explicit OPdfDoc(OPdfPageSize s = OPdfPageSize::A4) : OPdfDoc(s.Width, s.Height) {}
  OPdfDoc(const OPdfDoc&) = delete;
  OPdfDoc& operator=(const OPdfDoc&) = delete;

  OPdfPage& AddPage() { return AddPage(PageWidth, PageHeight); }
  OPdfPage& AddPage(double width, double height);
  // Reads a JPEG or PNG file; its errors reach the caller and nothing is registered then.
  OPdfImagePtr AddImage(std::span<const uint8_t> dati);
  void RegisterImage(const OPdfImagePtr& img);
  void UseImage(const OPdfImagePtr& img);
  std::string GetImageResName(const OPdfImagePtr& img) const;
  // Built on the first call and kept: later calls return the same bytes.
  const std::vector<uint8_t>& ToBytes();

  // "(D:YYYYMMDDHHmmSS+HH'mm')" of a local time with its offset from UTC in minutes.
  static std::string FormatPdfDate(const std::tm& locale, int offsetMinuti);
  // The same for an instant, in the machine's local time zone.
  static std::string FormatPdfDate(std::chrono::system_clock::time_point t);

  double PageWidth, PageHeight;
  std::vector<std::unique_ptr<OPdfPage>> Pages;
  OPdfPage* CurrentPage = nullptr;
  std::vector<OPdfImagePtr> Images;
  std::map<const OPdfImage*, std::string> ImageNames;
  std::string Title, Author = "Folvane", Subject, Keywords, Creator = "ONLIB_PDFN_NET_10";
  bool Compress = true;
  std::optional<std::vector<uint8_t>> Bytes;
};

}  // namespace vel

template <>
struct std::hash<vel::OPdfPageSize> {
  size_t operator()(const vel::OPdfPageSize& s) const noexcept {
    return std::hash<double>()(s.Width) * 31 + std::hash<double>()(s.Height);
  }
};
template <>
struct std::hash<vel::OPdfColor> {
  size_t operator()(const vel::OPdfColor& c) const noexcept { return (size_t(c.R) << 16) | (size_t(c.G) << 8) | c.B; }
};
