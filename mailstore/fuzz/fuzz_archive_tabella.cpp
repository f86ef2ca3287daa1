// The record table's entry decoder and its replay of a damaged "tabella.log".
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "mailstore/archive/OMailTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)vel::archivio::DecodificaRecord(data, size);
  // The process id keeps parallel runs apart, and the directory is emptied each time so that no
  // input sees the files of the one before.
  static const std::string dir = "/tmp/velfuzz-tabella-" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    // The inner scope closes and flushes the file before the table opens it.
    std::ofstream f(dir + "/tabella.log", std::ios::binary);
    f << "OMTB";
    f.write("\x01\x00\x00\x00", 4);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  vel::OMailTable t(dir + "/tabella.log");
  for (const auto& r : t.Tutti()) (void)r.ToString();
  return 0;
}
