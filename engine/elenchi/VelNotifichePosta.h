#pragma once
// New-mail notification: unread INBOX mail of the last day that arrived after the last call.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/elenchi/VelNotificaPosta.h"

namespace vel {

class VelNucleoPosta;
struct OMailRecord;

class VelNotifichePosta {
 public:
  explicit VelNotifichePosta(VelNucleoPosta& nucleo);
  VelNotifichePosta(const VelNotifichePosta&) = delete;
  VelNotifichePosta& operator=(const VelNotifichePosta&) = delete;

  std::vector<OMailRecord> NuoveDaNotificare();
  std::optional<VelNotificaPosta> NotificaPostaNuova();
  static std::string Mittente(std::string_view da);
  static bool InArrivo(std::string_view cartella);

 private:
  VelNucleoPosta& nucleo_;
  std::mutex blocco_;
  int32_t ultimaNotificata_ = -1;  // the highest id already considered (-1 before the first call)
};

}  // namespace vel
