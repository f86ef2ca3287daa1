/*
 * Loads the account list from a JSON file and saves it back, with an empty list standing for a
 * file that is missing or cannot be read.
 */
#include "engine/account/VelAccounts.h"

#include <filesystem>
#include <system_error>

#include "core/OAtomicFile.h"
#include "core/VelLog.h"
#include "core/records/VelJson.h"

namespace vel {

namespace fs = std::filesystem;

ListVelAccount VelAccounts::Carica(const std::string& percorso) {
  std::error_code ec;
  if (!fs::exists(percorso, ec)) return {};
  try {
    auto l = VelJson::Leggi<ListVelAccount>(json::LeggiTestoFile(percorso));
    return l ? std::move(*l) : ListVelAccount{};
  } catch (const std::exception&) {
    // Never the parser's words: they may quote the file, which names servers and users.
    VelLog::Info("accounts.json non leggibile: copiato in accounts.json.bak, nessun account caricato");
    // Replaces any earlier ".bak". The error goes into `ec`, so a failed copy still ends in the
    // empty list instead of an exception.
    fs::copy_file(percorso, percorso + ".bak", fs::copy_options::overwrite_existing, ec);
    return {};
  }
}

void VelAccounts::Salva(const std::string& percorso, const ListVelAccount& account) {
  OAtomicFile::ScriviTesto(percorso, VelJson::Scrivi(account), true);
}

}  // namespace vel
