// Opening an index whose three files come from the input: the term dictionary, the forward log
// and the snapshot are read, replayed and searched without reading out of bounds.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/OAppendLog.h"
#include "mailstore/archive/OMailIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const std::string dir = "/tmp/velfuzz-indice-" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  size_t a = std::min<size_t>(data[0] * 4u, size - 2), b = std::min<size_t>(a + data[1] * 16u, size - 2);
  auto scrivi = [&](const char* nome, const uint8_t* p, size_t n, bool intestazione, const char* magia,
                    const char* versione = "\x01\x00\x00\x00") {
    std::ofstream f(dir + "/" + nome, std::ios::binary);
    if (intestazione) {
      f << magia;
      f.write(versione, 4);
    }
    f.write(reinterpret_cast<const char*>(p), std::streamsize(n));
  };
  const uint8_t* p = data + 2;
  scrivi("termini.log", p, a, false, "");
  scrivi("diretto.log", p + a, b - a, true, "OLID");
  // An input of odd length gets its snapshot's head check made right (where the counts it holds
  // put it), so that what lies behind it (the entries and lists themselves) is read, not refused at once.
  std::vector<uint8_t> foto(p + b, data + size);
  auto conta = [&](size_t pos) -> int64_t {
    if (pos + 4 > foto.size() + 8) return -1;
    int32_t v;
    std::memcpy(&v, foto.data() + (pos - 8), 4);
    return v;
  };
  if (size % 2 && foto.size() >= 8) {
    // Offsets count the 8 header bytes written before `foto`.
    size_t pos = 16;
    for (int k = 0; k < 2 && pos != 0; ++k) {
      const int64_t n = conta(pos);
      pos = n < 0 || n > 1 << 20 ? 0 : pos + 4 + 12 * size_t(n);
    }
    const int64_t liste = pos ? conta(pos) : -1;
    const size_t controllo = liste < 0 || liste > 1 << 20 ? 0 : pos + 4 + 28 * size_t(liste);
    if (controllo >= 16 && controllo + 4 <= foto.size() + 8) {
      const uint32_t h = vel::Fnv1a(foto.data(), controllo - 8, vel::Fnv1a("OLII\x02\x00\x00\x00", 8));
      std::memcpy(foto.data() + (controllo - 8), &h, 4);
    }
  }
  scrivi("inverso.dat", foto.data(), foto.size(), true, "OLII", "\x02\x00\x00\x00");
  // Inputs whose length has bit 1 set are read in small pieces, so that entries cross their ends.
  vel::OMailIndex::BufferLettura = size & 2 ? 13 : size_t(1) << 20;
  vel::OMailIndex i(dir);
  (void)i.Cerca(vel::OMailQuery::Analizza("a* -b"), 100);
  // A rarer word and a range of ids bound the reading of the longer lists.
  const vel::OIdList entro = {1, 2, 3, 200, 600, 601, 1000};
  (void)i.CercaConVerifica(vel::OMailQuery::Analizza("a ab"), 20, nullptr, nullptr, {}, &entro);
  (void)i.Cerca(vel::OMailQuery::Analizza("-b"), 5);
  for (int32_t id : i.Id()) i.Aggiungi(id, {1, 5});
  (void)i.CompattaSeServe();
  return 0;
}
