/*
 * Maps a sound name to an existing .oga file and starts the first installed player on it, without
 * waiting for the sound to end.
 */
#include "platform/VelSuono.h"

#include <filesystem>

#include "core/OLog.h"
#include "platform/OProcesso.h"

namespace vel {

namespace fs = std::filesystem;

std::optional<std::string> VelSuono::File(std::string_view nome, std::string_view cartella) {
  // "Campanello" has no branch of its own: it gets "bell" like any unknown name.
  std::string_view voce = nome == "Allarme" ? "alarm-clock-elapsed" : nome == "Trillo" ? "message-new-instant" : "bell";
  // The second name is the fallback for a theme that lacks the chosen sound.
  for (std::string_view v : {voce, std::string_view("dialog-information")}) {
    std::error_code ec;
    fs::path p = fs::path(std::string(cartella)) / (std::string(v) + ".oga");
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return std::nullopt;
}

bool VelSuono::Suona(const std::optional<std::string>& nome) {
  if (!nome || *nome == "Nessuno") return false;
  auto file = File(*nome);
  if (!file) {
    OLog::Log("suono del promemoria non riuscito: nessun file del tema dei suoni");
    return false;
  }
  for (const char* lettore : {"pw-play", "paplay"}) {
    // The first player found decides the result; paplay is not tried if pw-play fails to start.
    if (auto p = OProcesso::Trova(lettore)) return OProcesso::AvviaStaccato({*p, *file});
  }
  OLog::Log("suono del promemoria non riuscito: nessun lettore audio (pw-play, paplay)");
  return false;
}

}  // namespace vel
