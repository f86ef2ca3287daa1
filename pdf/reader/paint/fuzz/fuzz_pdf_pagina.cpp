// Opening a hostile file, extracting the text of its first page and painting it as a thumbnail.
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/reader/OPdfLTesto.h"
#include "pdf/reader/paint/OPdfSkia.h"

// fontconfig keeps caches for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libfreetype\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication* app = new QGuiApplication(*argc, *argv);
  (void)app;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string s(reinterpret_cast<const char*>(data), size);
  try {
    vel::OPdfLDocumento doc(s);
    if (auto p = doc.PrimaPagina()) (void)vel::OPdfLTesto::Estrai(doc, *p);
  } catch (const std::exception&) {
  }
  (void)vel::OPdfAnteprima::Png(s, 300, 300);
  return 0;
}
