// Local archives (top-level folders no account owns), emptying Trash and Junk folders, the
// Message-IDs importers skip, and the export of everything while the engine is quiet.
#include <filesystem>

#include "core/OAnnullamento.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"
#include "engine/VelCodaAzioni.h"
#include "engine/VelPosta.h"
#include "mailstore/archive/OFolderName.h"

namespace vel {
namespace fs = std::filesystem;

// The radice is compared, ignoring case, with the folder name made from each account's address, so
// a folder that differs from an account's only in case still counts as the account's. An account
// without an address is passed over. Whatever survives must also exist as a directory.
bool VelPosta::ArchivioLocale(std::string_view radice) const {
  // A name beginning with "." is never a local archive: not ".", "..", nor the control folder.
  if (radice.empty() || radice.find('/') != std::string_view::npos || radice.front() == '.') return false;
  {
    // Held for the account scan alone; the disk is looked at after it is released.
    std::lock_guard g(bloccoAccount_);
    for (const auto& a : elencoAccount_) {
      const std::string dir = OFolderName::ToFs(a.Indirizzo.value_or(""));
      if (!dir.empty() && utf8::MinuscoloInvariante(dir) == utf8::MinuscoloInvariante(radice)) return false;
    }
  }
  auto dir = DirectoryDi(std::string(radice));
  // With an error code, is_directory answers false for a missing path instead of throwing.
  std::error_code ec;
  return dir && fs::is_directory(*dir, ec);
}

// Walks the whole table and counts the rows whose folder Dentro places under radice, while
// MailDirette lets the table pick the rows of one key.
int32_t VelPosta::MailInArchivioLocale(const std::string& radice) {
  int32_t n = 0;
  Archivio().Tabella().PerOgniFissi([&](const OMailFissi& r) { n += Dentro(r.Cartella, radice) ? 1 : 0; });
  return n;
}

int32_t VelPosta::MailDirette(const std::string& chiave) {
  int32_t n = 0;
  Archivio().Tabella().PerOgniFissi(chiave, [&](const OMailFissi&) { ++n; });
  return n;
}

// Names are lowercased here and at lookup, so registering "Feed" after "feed" replaces the earlier
// callback.
void VelPosta::RegistraDimentica(const std::string& nome, std::function<void()> dimentica) {
  std::lock_guard g(bloccoDimentica_);
  dimentica_[utf8::MinuscoloInvariante(nome)] = std::move(dimentica);
}

// Gives -1 when radice is not a local archive, which keeps it apart from 0, an archive that held
// no mail. The token is read once, before the removal starts; after that the removal runs to its
// end.
int32_t VelPosta::RimuoviArchivioLocaleAsync(const std::string& radice, std::stop_token token) {
  if (!ArchivioLocale(radice)) return -1;
  if (token.stop_requested()) throw OperazioneAnnullata();
  const int32_t n = Rimozione{*this, radice}.Esegui();
  // Copied under the lock but called after it is released, so a callback may itself call
  // RegistraDimentica without deadlocking. The entry stays registered.
  std::function<void()> dimentica;
  {
    std::lock_guard g(bloccoDimentica_);
    auto it = dimentica_.find(utf8::MinuscoloInvariante(radice));
    if (it != dimentica_.end()) dimentica = it->second;
  }
  if (dimentica) dimentica();
  VelLog::Info("archivio locale «" + radice + "» tolto: " + std::to_string(n) + " mail");
  PostaCambiata.Solleva();
  return n;
}

// A use recorded for the folder wins. Otherwise its trimmed, lowercased name is looked up in
// NomiSpeciali, and the order of the uses below decides if a name is listed under two.
std::optional<std::string> VelPosta::UsoArchivioLocale(const std::string& chiave) {
  auto dir = DirectoryDi(chiave);
  if (!dir) return std::nullopt;
  const InfoCartella info = InfoNodo(*dir);
  if (info.Uso) return info.Uso;
  const std::string nome = utf8::MinuscoloInvariante(testo::Trim(info.Nome));
  for (const char* uso : {"\\Sent", "\\Drafts", "\\Trash", "\\Junk"})
    for (const auto& [u, nomi] : NomiSpeciali)
      if (u == uso)
        for (const auto& n : nomi)
          if (utf8::MinuscoloInvariante(n) == nome) return std::string(uso);
  return std::nullopt;
}

// Gives 1 for Trash, 2 for Junk and 0 for what may not be emptied. A key without "/" is a
// top-level folder and gives 0 whatever its name.
int32_t VelPosta::Svuotabile(const std::string& chiave) {
  if (chiave.find('/') == std::string::npos) return 0;
  const auto uso = AccountDiRadice(RadiceAccount(chiave)) ? UsoEffettivo(chiave) : UsoArchivioLocale(chiave);
  if (!uso) return 0;
  if (testo::UgualeIgnoraCase(*uso, "\\Trash")) return 1;
  if (testo::UgualeIgnoraCase(*uso, "\\Junk")) return 2;
  return 0;
}

int32_t VelPosta::SvuotaCartella(const std::string& chiave) {
  Archivio().PercorsoAssoluto(chiave);  // the key's check
  // The ids are gathered first so that no row is deleted while the table is being walked. Each is
  // then looked up again, and one that has gone meanwhile is skipped and not counted.
  std::vector<int32_t> ids;
  Archivio().Tabella().PerOgniFissi(chiave, [&](const OMailFissi& r) { ids.push_back(r.Id); });
  CodaAzioni coda(Archivio().Azioni());
  int32_t n = 0;
  for (int32_t id : ids) {
    auto r = Archivio().Tabella().Trova(id);
    if (!r) continue;
    operazioni_.EliminaPerSempre(*r, coda);
    ++n;
  }
  coda.Scrivi();
  if (n == 0) return 0;
  operazioni_.Dimentica();
  VelLog::Info("cartella svuotata: " + std::to_string(n) + " mail");
  PostaCambiata.Solleva();
  return n;
}

std::unordered_set<std::string> VelPosta::MessageIdPresenti() {
  std::unordered_set<std::string> out;
  Archivio().Tabella().PerOgni([&](const OMailRecord& r) {
    if (!r.MessageId.empty()) out.insert(r.MessageId);
  });
  return out;
}

// "x <a@b> y" gives "a@b" and "<>" gives an empty string. Without a closing ">" the trimmed text
// comes back whole, "<" included.
std::string VelPosta::NormalizzaMessageId(std::string_view id) {
  std::string_view t = testo::Trim(id);
  if (t.empty()) return {};
  const size_t apre = t.find('<');
  if (apre != std::string_view::npos) {
    const size_t chiude = t.find('>', apre + 1);
    if (chiude != std::string_view::npos) t = testo::Trim(t.substr(apre + 1, chiude - apre - 1));
  }
  return std::string(t);
}

VelInfoBackup VelPosta::EsportaTuttoAsync(const std::string& destinazione, const VelPercorsiBackup& percorsi,
                                          const VelBackup::Progresso& progresso, std::stop_token token) {
  if (!AttendiBloccoMotore(token)) throw OperazioneAnnullata();
  // Built after the wait has succeeded, so a cancelled wait releases nothing, while a return or a
  // throw from here on gives the engine lock back.
  struct Rilascio {
    VelPosta& p;
    ~Rilascio() { p.RilasciaBloccoMotore(); }
  } rilascio{*this};
  Archivio().Indice().Salva();
  return VelBackup::Esporta(destinazione, percorsi, Archivio().Tabella().Conteggio(), int32_t(Account().size()),
                            progresso, token);
}

}  // namespace vel
