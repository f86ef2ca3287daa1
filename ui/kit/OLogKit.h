#pragma once
// The UI library's own small log (printing writes to it): one whole line per entry on stderr,
// nothing in a file. Separate from the application log.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "core/ODataOra.h"

namespace vel::zefra {

struct OLogEntry {
  ODataOra Time;
  int32_t Level = 2;
  int32_t ThreadId = 0;
  std::string Message;
  int64_t Sequence = 0;
  static std::string Tag(int32_t level);
  // "yyyy-MM-dd HH:mm:ss.fff TAG [thread] text"
  std::string ToString() const;
};

class OLog {
 public:
  static constexpr int32_t kSoglia = 2;
  static void Error(std::string_view testo, const std::exception* e);
  static void Info(std::string_view testo);
  static void Add(int32_t level, std::string_view testo);
  // The last entry made (for tests); empty before the first.
  static OLogEntry Ultima();
};

}  // namespace vel::zefra
