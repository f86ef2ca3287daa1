// Folder operations on an IMAP server, by the server's own names and its hierarchy delimiter;
// each on a connection of its own, outside the engine lock.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/account/VelAccountImap.h"
#include "engine/account/VelConnessioni.h"
#include "engine/account/VelStatoAccount.h"
#include "engine/comune/VelComune.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "protocols/imap/OImapClient.h"
#include "protocols/imap/sync/OImapSync.h"

namespace vel {
namespace fs = std::filesystem;

namespace {

// Per-folder state file, which RinominaNomiServer looks for in each directory of a renamed
// subtree.
constexpr const char* kStatoImap = ".omailimap";

// A name holding the server's delimiter would make nested folders instead of one.
std::optional<std::string> ConDelimitatore(const std::string& nome, const std::string& delimitatore) {
  // The empty check must come first: searching for an empty string succeeds at position 0, so
  // every name would be refused. No value means the name is acceptable.
  if (delimitatore.empty() || nome.find(delimitatore) == std::string::npos) return std::nullopt;
  return Testi::F(
      OTranslate::T("NomeConSeparatore", "Il nome non può contenere «{0}»: su questo server separa le cartelle."),
      delimitatore);
}

}  // namespace

// Asks the folder itself, then the directories directly under the account root, and takes the
// first delimiter recorded. The "/" at the end serves an account with nothing synchronised yet.
std::string VelAccountImap::DelimitatoreDi(const std::string& chiave) {
  auto dir = albero_.DirectoryDi(chiave);
  if (dir) {
    auto d = OImapSync::InfoCartella(*dir).Delimitatore;
    if (d && !d->empty()) return *d;
  }
  // The account root has no server state of its own: its folders tell.
  if (auto radice = albero_.DirectoryDi(VelNucleoPosta::RadiceAccount(chiave))) {
    std::error_code ec;
    for (fs::directory_iterator it(*radice, ec), fine; !ec && it != fine; it.increment(ec)) {
      if (!it->is_directory(ec)) continue;
      auto d = OImapSync::InfoCartella(it->path().string()).Delimitatore;
      if (d && !d->empty()) return *d;
    }
  }
  return "/";
}

// Common path of create, rename and delete: reads the secret, opens a session, runs the operation.
// No value means success. A secret that can't be read is logged and then treated like a missing
// one, so no connection is tried.
std::optional<std::string> VelAccountImap::SulServerAsync(
    const VelAccount& account, const std::function<void(OImapClient&, std::stop_token)>& operazione,
    std::stop_token token) {
  std::optional<std::string> segreto;
  try {
    segreto = nucleo_.Segreti ? nucleo_.Segreti->Leggi(account.ChiaveSegreto()) : std::nullopt;
  } catch (const std::exception& e) {
    VelLog::Errore(account.Indirizzo.value_or("") + ": segreto non leggibile", e);
  }
  if (!segreto) return Testi::CredenzialiMancanti();
  try {
    SessioneAsync(
        account, *segreto,
        [&](OImapClient& client) {
          operazione(client, token);
          // Dropped as soon as the operation succeeds and before the logout, so the next cycle
          // lists the folders anew even if the logout then fails.
          stato_.DimenticaElenco(account);
        },
        token);
    return std::nullopt;
  } catch (const std::exception&) {
    auto e = std::current_exception();
    if (!GuastoDiRete(e)) throw;
    return Spiega(e, account, std::nullopt);
  }
}

// A `padre` without "/" is the account root, and the new folder takes its bare name. Otherwise the
// parent's server name goes in front: with parent "INBOX.Lavoro", delimiter "." and name "Note",
// the server is asked for "INBOX.Lavoro.Note". A parent with no recorded server name can't be
// used, so the user is told.
std::optional<std::string> VelAccountImap::CreaCartellaAsync(const VelAccount& account, const std::string& padre,
                                                             const std::string& nome, std::stop_token token) {
  std::string server = nome;
  const std::string delimitatore = DelimitatoreDi(padre);
  if (auto e = ConDelimitatore(nome, delimitatore)) return e;
  if (padre.find('/') != std::string::npos) {
    auto dir = albero_.DirectoryDi(padre);
    auto info = dir ? OImapSync::InfoCartella(*dir) : OImapInfoCartella{};
    if (!info.Nome)
      return OTranslate::T("CartellaSuperioreNonSincronizzata",
                           "La cartella superiore non è ancora stata sincronizzata.");
    server = *info.Nome + delimitatore + nome;
  }
  return SulServerAsync(
      account, [&](OImapClient& c, std::stop_token t) { c.CreaCartellaAsync(server, t); }, token);
}

// Runs after the local folder has moved: `chiave` is the new key, while the state files under it
// still carry the old server names. Directories without a state file, or whose file has no name,
// are left alone.
void VelAccountImap::RinominaNomiServer(const std::string& chiave, const std::string& vecchio, const std::string& nuovo,
                                        const std::string& delimitatore) {
  auto dir = albero_.DirectoryDi(chiave);
  if (!dir) return;
  auto aggiorna = [&](const fs::path& cartella) {
    const std::string file = (cartella / kStatoImap).string();
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    auto s = OImapSync::LeggiStato(file);
    if (!s.Nome) return;
    // With "Lavoro" renamed to "Uffici" and delimiter "/", "Lavoro/Note" becomes "Uffici/Note".
    // The prefix is compared with the delimiter attached, so a sibling such as "Lavoro2" is not
    // touched.
    if (*s.Nome == vecchio) s.Nome = nuovo;
    else if (s.Nome->starts_with(vecchio + delimitatore)) s.Nome = nuovo + s.Nome->substr(vecchio.size());
    else return;
    OImapSync::ScriviStato(file, s);
  };
  // The recursive walk yields only what lies below its starting point, so the renamed folder is
  // updated on its own first.
  aggiorna(*dir);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(*dir, ec), fine; !ec && it != fine; it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) aggiorna(it->path());
}

// Renames on the server only, and returns the update of the local state files as a function for
// the caller to run with the new key. Every refusal or failure returns an empty function and
// false, and leaves those files as they were.
IVelAccountServer::Rinomina VelAccountImap::RinominaCartellaAsync(const VelAccount& account, const std::string& chiave,
                                                                  const std::string& nome, std::stop_token token) {
  auto dir = albero_.DirectoryDi(chiave);
  const OImapInfoCartella info = dir ? OImapSync::InfoCartella(*dir) : OImapInfoCartella{};
  if (!info.Nome) return {OTranslate::T("CartellaNonSincronizzata", "Cartella non ancora sincronizzata."), {}, false};
  const std::string delimitatore = info.Delimitatore && !info.Delimitatore->empty() ? *info.Delimitatore : "/";
  if (auto e = ConDelimitatore(nome, delimitatore)) return {e, {}, false};
  // Only the last part changes: "INBOX.Lavoro.Bozza" renamed to "Note" gives "INBOX.Lavoro.Note".
  // A name without the delimiter is replaced whole.
  const size_t k = info.Nome->rfind(delimitatore);
  const std::string vecchio = *info.Nome;
  const std::string nuovo =
      (k == std::string::npos ? std::string() : vecchio.substr(0, k + delimitatore.size())) + nome;
  auto esito = SulServerAsync(
      account, [&](OImapClient& c, std::stop_token t) { c.RinominaCartellaAsync(vecchio, nuovo, t); }, token);
  if (esito) return {esito, {}, false};
  // The server names of the subtree follow, else the next push would find no folder for the moved actions.
  return {std::nullopt,
          [this, vecchio, nuovo, delimitatore](const std::string& nuova) {
            // The names are captured by value because this runs after RinominaCartellaAsync has
            // returned; the object itself is captured by pointer and must still exist.
            RinominaNomiServer(nuova, vecchio, nuovo, delimitatore);
          },
          true};
}

// A folder with no recorded server name counts as deleted, since there is nothing to ask of the
// server. Past that test `dir` surely has a value, because without it `info` would be empty.
std::optional<std::string> VelAccountImap::EliminaCartellaAsync(const VelAccount& account, const std::string& chiave,
                                                                std::stop_token token) {
  auto dir = albero_.DirectoryDi(chiave);
  const OImapInfoCartella info = dir ? OImapSync::InfoCartella(*dir) : OImapInfoCartella{};
  if (!info.Nome) return std::nullopt;
  // IMAP deletes one folder and keeps its children: the subfolders go first, deepest first, or
  // the next cycle would bring back the ones the archive deleted.
  std::vector<std::pair<std::string, std::string>> nomi;  // key, server name
  std::error_code ec;
  for (fs::recursive_directory_iterator it(*dir, ec), fine; !ec && it != fine; it.increment(ec)) {
    if (!it->is_directory(ec) || it->is_symlink(ec) || it->path().filename().string().starts_with(".")) continue;
    if (auto n = OImapSync::InfoCartella(it->path().string()).Nome)
      nomi.emplace_back(fs::relative(it->path(), *dir).generic_string(), *n);
  }
  // More slashes means deeper: "A/B/C" comes first, then "A/B", then "A". Folders at equal depth
  // may go in either order, as neither contains the other.
  std::sort(nomi.begin(), nomi.end(), [](const auto& a, const auto& b) {
    return std::count(a.first.begin(), a.first.end(), '/') > std::count(b.first.begin(), b.first.end(), '/');
  });
  // Added after the sort: its empty key has no slash, just like a direct child's, so sorting it
  // with the rest could put it before one of them.
  nomi.emplace_back("", *info.Nome);
  return SulServerAsync(
      account,
      [&](OImapClient& c, std::stop_token t) {
        // One session deletes them all. The first failure stops the loop, so a parent is never
        // deleted after one of its recorded subfolders failed.
        for (const auto& [k, n] : nomi) c.EliminaCartellaAsync(n, t);
      },
      token);
}

}  // namespace vel
