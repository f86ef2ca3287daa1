/*
 * Builds the file front to back in one buffer: header, numbered objects, cross-reference table,
 * trailer. The object loop stores the byte offsets that the table loop prints, so both walk the
 * same list in this order, and Emit must not register objects while the first loop runs.
 */
#include "pdf/writer/OPdfWriter.h"

#include <array>
#include <cstdio>
#include <random>

#include "pdf/writer/OPdfFmt.h"

namespace vel {

std::vector<uint8_t> OPdfWriter::Build(const OPdfObjPtr& root, const OPdfObjPtr& info) {
  Register(root);
  if (info) Register(info);

  OPdfBuffer out;
  out.PutAscii("%PDF-1.4\n");
  // A comment of bytes above 127 tells transfer tools the file is binary.
  static constexpr uint8_t kBinario[] = {0x25, 0xE2, 0xE3, 0xCF, 0xD3, 0x0A};
  out.PutBytes(kBinario);

  for (auto& o : Objects) {
    o->Offset = out.Length();
    out.PutAscii(std::to_string(o->Number));
    out.PutAscii(" 0 obj\n");
    o->Emit(out);
    out.PutAscii("\nendobj\n");
  }

  const int64_t xref = out.Length();
  // Counts the reserved entry 0 too: six objects give "0 7" and /Size 7.
  const std::string size = std::to_string(Objects.size() + 1);
  out.PutAscii("xref\n0 " + size + "\n");
  out.PutAscii("0000000000 65535 f \n");
  for (auto& o : Objects) {
    char riga[32];
    // Readers find entry n by multiplication, so a row is exactly 20 bytes: 10 digits, space, 5
    // digits, space, "n", space, newline.
    std::snprintf(riga, sizeof riga, "%010lld 00000 n \n", static_cast<long long>(o->Offset));
    out.PutAscii(riga);
  }

  std::array<uint8_t, 16> id{};
  std::random_device rd;
  for (size_t i = 0; i < id.size(); i += 4) {
    const uint32_t r = rd();
    for (size_t k = 0; k < 4; ++k) id[i + k] = static_cast<uint8_t>(r >> (8 * k));
  }
  const std::string h = OPdfFmt::Hex(id);
  std::string trailer = "trailer\n<< /Size " + size + " /Root " + std::to_string(root->Number) + " 0 R";
  if (info) trailer += " /Info " + std::to_string(info->Number) + " 0 R";
  trailer += " /ID [<" + h + "> <" + h + ">] >>\n";
  out.PutAscii(trailer);
  out.PutAscii("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return out.ToArray();
}

}  // namespace vel
