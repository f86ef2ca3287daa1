#pragma once
// The one place that says where the program keeps its files. Stateless: the environment is read
// again at every call, so "VELMARIS_PROFILO" can move both roots (profiles, tests).
// Nothing here creates a folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

struct VelPercorsiBackup {
  std::string Archivio;
  std::string Calendari;
  std::string FileImpostazioni;
  std::string FileAccount;
  std::string CartellaDati;
  friend bool operator==(const VelPercorsiBackup&, const VelPercorsiBackup&) = default;
};

struct VelPaths {
  // The full path of "VELMARIS_PROFILO" when set and not empty.
  static std::optional<std::filesystem::path> Profilo();
  // Profile: "<profile>/config"; else "$XDG_CONFIG_HOME/Velmaris" (roaming application data).
  static std::filesystem::path CartellaConfig();
  // Profile: "<profile>/dati"; else "$XDG_DATA_HOME/Velmaris" (local application data).
  static std::filesystem::path CartellaDatiPredefinita();
  // The setting exactly as stored when not blank; else "posta" in the data folder.
  static std::string CartellaArchivio(std::string_view impostazioneCartellaArchivio);
  static VelPercorsiBackup Backup(std::string_view impostazioneCartellaArchivio);

  // The platform's roles: roaming and local application data, documents, temporary folder.
  static std::filesystem::path DatiApplicazioneRoaming();
  static std::filesystem::path DatiApplicazioneLocali();
  static std::filesystem::path Documenti();
  static std::filesystem::path Temporanea();
  // "$XDG_STATE_HOME" (default ~/.local/state): outside every folder a backup copies.
  static std::filesystem::path Stato();
  static std::filesystem::path Home();
};

}  // namespace vel
