// Opening an index whose three files come from the input: the term dictionary, the forward log
// and the snapshot are read, replayed and searched without reading out of bounds.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "mailstore/archive/OMailIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const std::string dir = "/tmp/velfuzz-indice-" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  size_t a = std::min<size_t>(data[0] * 4u, size - 2), b = std::min<size_t>(a + data[1] * 16u, size - 2);
  auto scrivi = [&](const char* nome, const uint8_t* p, size_t n, bool intestazione, const char* magia) {
    std::ofstream f(dir + "/" + nome, std::ios::binary);
    if (intestazione) {
      f << magia;
      f.write("\x01\x00\x00\x00", 4);
    }
    f.write(reinterpret_cast<const char*>(p), std::streamsize(n));
  };
  const uint8_t* p = data + 2;
  scrivi("termini.log", p, a, false, "");
  scrivi("diretto.log", p + a, b - a, true, "OLID");
  scrivi("inverso.dat", p + b, size - 2 - b, true, "OLII");
  vel::OMailIndex i(dir);
  (void)i.Cerca(vel::OMailQuery::Analizza("a* -b"), 100);
  for (int32_t id : i.Id()) i.Aggiungi(id, {1, 5});
  (void)i.CompattaSeServe();
  return 0;
}
