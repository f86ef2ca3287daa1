#pragma once
// Reads, never writes, what the Thunderbird mail client keeps in its profiles: the profile list,
// the lock of a running client, the preferences with accounts and servers, the mbox and maildir
// folders, the per-message status header and the address-book files. No state; any thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/formati/thunderbird/OThunderbirdTipi.h"

namespace vel {

struct OThunderbird {
  // Without a folder: the first of ~/.thunderbird, the snap's and the flatpak's that holds a
  // "profiles.ini". Only profiles whose folder exists.
  static std::vector<OThunderbirdProfilo> Profili(const std::optional<std::string>& cartella = std::nullopt);
  static std::vector<std::string> CartelleBase();
  // Default profiles first; a profile inside a system folder is left out (with a log line).
  static std::vector<OThunderbirdProfilo> LeggiProfiliIni(const std::string& file);
  // ".parentlock" locked by another process, or a "lock" link naming a live process.
  static bool InUso(const std::string& profilo);
  static std::vector<OThunderbirdCartella> Cartelle(const std::string& profilo);
  static std::vector<std::string> FileMaildir(const std::string& cartella);
  // The message flags (OMailFlags bits) and whether the client marks it deleted.
  static std::pair<uint8_t, bool> Stato(std::string_view messaggio,
                                        const std::optional<std::string>& file = std::nullopt);
  static std::optional<std::string> Intestazione(std::string_view messaggio, std::string_view nome);
  static size_t FineIntestazioni(std::string_view messaggio);
  static std::string SenzaIntestazioniMozilla(std::string_view messaggio);
  // Throws OErrore (Permanente) for an undecodable escape in a quoted value.
  static std::map<std::string, std::string> Preferenze(const std::string& profilo);
  static std::map<std::string, std::string> LeggiPreferenze(std::string_view testo);
  static std::vector<OThunderbirdAccount> Account(const std::string& profilo);
  static std::vector<OThunderbirdRubrica> Rubriche(const std::string& profilo);

  static constexpr uint64_t kMassimoPreferenze = 64ull << 20;
  // Whether a path is, or lies inside, a folder of the system (/, /etc, /usr, /proc, ...).
  static bool DiSistema(const std::filesystem::path& p);
  // Ordinal comparison ignoring case, as the client's folder names are ordered.
  static bool Minore(std::string_view a, std::string_view b);
};

}  // namespace vel
