#include "ui/kit/OLogKit.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/OCultura.h"
#include "core/OFormato.h"
#include "core/VelLog.h"

namespace vel::zefra {

namespace {
std::atomic<int64_t> gSequenza{0};
std::mutex gUltimaM;
OLogEntry gUltima;
}  // namespace

std::string OLogEntry::Tag(int32_t level) {
  switch (level) {
    case 0: return "ERR";
    case 1: return "WRN";
    case 2: return "INF";
    case 3: return "DBG";
    default: return "TRC";
  }
}

std::string OLogEntry::ToString() const {
  return formato::Data(OCultura::Invariante(), Time, "yyyy-MM-dd HH:mm:ss.fff") + " " + Tag(Level) + " [" +
         std::to_string(ThreadId) + "] " + Message;
}

void OLog::Add(int32_t level, std::string_view testo) {
  if (level > kSoglia) return;
  OLogEntry e{ODataOra::Adesso(), level, int32_t(::syscall(SYS_gettid)), std::string(testo), ++gSequenza};
  std::string riga = e.ToString() + "\n";
  // One write per line: lines from several threads never interleave.
  std::fwrite(riga.data(), 1, riga.size(), stderr);
  std::lock_guard lk(gUltimaM);
  gUltima = std::move(e);
}

void OLog::Error(std::string_view testo, const std::exception* e) {
  Add(0, std::string(testo) + ": " + (e ? VelLog::Descrivi(*e) : std::string()));
}

void OLog::Info(std::string_view testo) { Add(2, testo); }

OLogEntry OLog::Ultima() {
  std::lock_guard lk(gUltimaM);
  return gUltima;
}

}  // namespace vel::zefra
