/*
 * Collects pages and images, then turns them into one finished PDF byte array. Page methods append
 * operators to a text buffer as they are called, converting millimetres to points, while the
 * document hands out resource names for the images that this text refers to. ToBytes then builds
 * the images, a resource dictionary shared by every page, the page tree, the catalog and the info
 * dictionary, and passes them to the writer. The result is cached, so drawing and metadata must be
 * complete before the first ToBytes call.
 */
#include "pdf/writer/OPdfDoc.h"

#include <cstdio>
#include <cstdlib>

#include "pdf/writer/OPdfException.h"
#include "pdf/writer/OPdfFmt.h"
#include "pdf/writer/OPdfWriter.h"

namespace vel {

namespace {

// Scales each channel from 0..255 to the 0..1 range of PDF colour operators; 255, 128, 0 becomes
// "1 0.502 0".
std::string Componenti(const OPdfColor& c) {
  return OPdfFmt::Num(c.R / 255.0) + " " + OPdfFmt::Num(c.G / 255.0) + " " + OPdfFmt::Num(c.B / 255.0);
}

}  // namespace

std::string OPdfPageSize::ToString() const {
  return "OPdfPageSize { Width = " + OPdfFmt::Num(Width) + ", Height = " + OPdfFmt::Num(Height) + " }";
}

std::string OPdfColor::ToString() const {
  return "OPdfColor { R = " + std::to_string(R) + ", G = " + std::to_string(G) + ", B = " + std::to_string(B) + " }";
}

std::string OPdfColor::ToFillOp() const { return Componenti(*this) + " rg"; }
std::string OPdfColor::ToStrokeOp() const { return Componenti(*this) + " RG"; }

OPdfPage::OPdfPage(OPdfDoc& doc, double width, double height) : Doc(&doc), Width(width), Height(height) {
  ContentText.reserve(8192);
}

double OPdfPage::ToPtY(double yMm) const { return (Height - yMm) * OPdfDoc::kK; }

// The width is kept as well as written, because AddPage reads it back to repeat the setting on the
// next page. The two colour setters work the same way.
void OPdfPage::SetLineWidth(double mm) {
  LineWidth = mm;
  ContentText += OPdfFmt::Num(mm * OPdfDoc::kK);
  ContentText += " w\n";
}

void OPdfPage::SetDrawColor(OPdfColor c) {
  DrawColor = c;
  ContentText += c.ToStrokeOp();
  ContentText += '\n';
}

void OPdfPage::SetFillColor(OPdfColor c) {
  FillColor = c;
  ContentText += c.ToFillOp();
  ContentText += '\n';
}

void OPdfPage::DrawImage(const OPdfImagePtr& img, double x, double y, double w, double h) {
  if (!img) throw OPdfException(OPdfErrore::Argomento, "OPdfPage: immagine mancante (img)");
  // Must run before GetImageResName below, which throws for an image that has no name yet.
  Doc->UseImage(img);
  const double k = OPdfDoc::kK;
  // q and Q confine the matrix set by cm to this image; without them it would also scale and shift
  // whatever is drawn next.
  ContentText += "q\n";
  // PDF paints an image into the unit square, so the matrix carries the size and the lower-left
  // corner. The corner is the rectangle's bottom edge, hence y + h and not y.
  ContentText += OPdfFmt::Num(w * k) + " 0 0 " + OPdfFmt::Num(h * k) + " " + OPdfFmt::Num(x * k) + " " +
                 OPdfFmt::Num(ToPtY(y + h)) + " cm\n";
  ContentText += "/" + Doc->GetImageResName(img) + " Do\n";
  ContentText += "Q\n";
}

OPdfPage& OPdfDoc::AddPage(double width, double height) {
  // Taken before the push, since afterwards back() is the new page itself.
  OPdfPage* prima = Pages.empty() ? nullptr : Pages.back().get();
  // Pages are held through pointers, so a reference returned earlier stays valid when the vector
  // grows.
  Pages.push_back(std::make_unique<OPdfPage>(*this, width, height));
  OPdfPage& p = *Pages.back();
  CurrentPage = &p;
  if (prima) {
    // Each page's content starts from a fresh graphics state: carry the caller's settings over.
    p.SetLineWidth(prima->LineWidth);
    p.SetDrawColor(prima->DrawColor);
    p.SetFillColor(prima->FillColor);
  }
  return p;
}

OPdfImagePtr OPdfDoc::AddImage(std::span<const uint8_t> dati) {
  auto img = OPdfImage::FromBytes(dati);
  RegisterImage(img);
  return img;
}

// Names follow registration order: the first image is Im1, the second Im2. The map is keyed by
// address, and the shared pointer kept in Images ensures that address is not reused by another
// image while the document lives.
void OPdfDoc::RegisterImage(const OPdfImagePtr& img) {
  if (!img) throw OPdfException(OPdfErrore::Argomento, "OPdfDoc: immagine mancante (img)");
  if (ImageNames.count(img.get())) throw OPdfException(OPdfErrore::Argomento, "OPdfDoc: immagine gi\u00e0 registrata");
  Images.push_back(img);
  img->ResName = "Im" + std::to_string(Images.size());
  ImageNames[img.get()] = img->ResName;
}

void OPdfDoc::UseImage(const OPdfImagePtr& img) {
  if (img && !ImageNames.count(img.get())) RegisterImage(img);
}

std::string OPdfDoc::GetImageResName(const OPdfImagePtr& img) const {
  auto it = ImageNames.find(img.get());
  if (it == ImageNames.end()) throw OPdfException(OPdfErrore::Argomento, "OPdfDoc: immagine non registrata");
  return it->second;
}

const std::vector<uint8_t>& OPdfDoc::ToBytes() {
  if (Bytes) return *Bytes;
  // A document without pages gets one blank page of the default size.
  if (Pages.empty()) AddPage();

  OPdfWriter w;
  // Build sets each image's Stream, which the XObject references below need.
  for (auto& img : Images) img->Build(w);

  auto procSet = std::make_shared<OPdfArr>();
  for (const char* n : {"PDF", "Text", "ImageB", "ImageC", "ImageI"}) procSet->Add(std::make_shared<OPdfName>(n));
  auto risorse = std::make_shared<OPdfDict>();
  risorse->Set("ProcSet", procSet);
  if (!Images.empty()) {
    auto xobj = std::make_shared<OPdfDict>();
    for (auto& img : Images) xobj->Set(img->ResName, std::make_shared<OPdfRef>(img->Stream));
    risorse->Set("XObject", xobj);
  }
  w.Register(risorse);

  // Registered while still incomplete so that pages can name it as Parent; Kids and Count are
  // filled in after the loop, before the writer builds the file.
  auto radice = std::make_shared<OPdfDict>();
  radice->SetName("Type", "Pages");
  w.Register(radice);

  auto kids = std::make_shared<OPdfArr>();
  for (auto& p : Pages) {
    auto contenuto = std::make_shared<OPdfStream>();
    contenuto->Compress = Compress;
    contenuto->SetText(p->GetContent());
    w.Register(contenuto);
    auto pagina = std::make_shared<OPdfDict>();
    pagina->SetName("Type", "Page");
    pagina->Set("Parent", std::make_shared<OPdfRef>(radice));
    auto box = std::make_shared<OPdfArr>();
    box->AddNum(0).AddNum(0).AddNum(p->Width * kK).AddNum(p->Height * kK);
    pagina->Set("MediaBox", box);
    pagina->Set("Resources", std::make_shared<OPdfRef>(risorse));
    pagina->Set("Contents", std::make_shared<OPdfRef>(contenuto));
    kids->Add(w.Ref(pagina));
  }
  radice->Set("Kids", kids);
  radice->SetNum("Count", static_cast<double>(Pages.size()));

  auto catalogo = std::make_shared<OPdfDict>();
  catalogo->SetName("Type", "Catalog");
  catalogo->Set("Pages", std::make_shared<OPdfRef>(radice));

  auto info = std::make_shared<OPdfDict>();
  auto testo = [&](const char* chiave, const std::string& v) {
    if (!v.empty()) info->Set(chiave, std::make_shared<OPdfStr>(v));
  };
  testo("Title", Title);
  testo("Author", Author);
  testo("Subject", Subject);
  testo("Keywords", Keywords);
  info->Set("Creator", std::make_shared<OPdfStr>(Creator));
  info->Set("Producer", std::make_shared<OPdfStr>("ONLIB_PDFN_NET_10 - Folvane"));
  // The date text already has its parentheses, so it goes in raw; a string object would escape
  // them.
  auto data = std::make_shared<OPdfRaw>(FormatPdfDate(std::chrono::system_clock::now()));
  info->Set("CreationDate", data);
  info->Set("ModDate", data);

  Bytes = w.Build(catalogo, info);
  return *Bytes;
}

std::string OPdfDoc::FormatPdfDate(const std::tm& t, int offsetMinuti) {
  // The sign is printed separately, so the division works on the absolute value: -90 minutes gives
  // -01'30'.
  const int a = std::abs(offsetMinuti);
  char buf[64];
  std::snprintf(buf, sizeof buf, "(D:%04d%02d%02d%02d%02d%02d%c%02d'%02d')", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, offsetMinuti < 0 ? '-' : '+', a / 60, a % 60);
  return buf;
}

std::string OPdfDoc::FormatPdfDate(std::chrono::system_clock::time_point t) {
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm loc{};
  localtime_r(&s, &loc);
  // tm_gmtoff counts seconds east of UTC; the result is wanted in minutes.
  return FormatPdfDate(loc, static_cast<int>(loc.tm_gmtoff / 60));
}

}  // namespace vel
