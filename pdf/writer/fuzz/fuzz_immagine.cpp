// Any bytes given as an image either fail with the writer's error or end up in a complete file.
#include <cstddef>
#include <cstdint>

#include "pdf/writer/OPdfDoc.h"
#include "pdf/writer/OPdfException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vel::OPdfDoc doc(210, 297);
  try {
    auto img = doc.AddImage(std::span<const uint8_t>(data, size));
    doc.AddPage().DrawImage(img, 10, 10, 50, 50);
  } catch (const vel::OPdfException&) {
  }
  const auto& b = doc.ToBytes();
  if (b.size() < 20) __builtin_trap();
  return 0;
}
