// Local archives (top-level folders no account owns), emptying Trash and Junk folders, the
// Message-IDs importers skip, and the export of everything while the engine is quiet.
#include "engine/elenchi/VelArchiviLocali.h"

#include <filesystem>

#include "core/OAnnullamento.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"
#include "engine/account/VelSincronizzazione.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/messaggi/VelOperazioni.h"
#include "mailstore/archive/OFolderName.h"

namespace vel {
namespace fs = std::filesystem;

// Decides which top-level folders belong to no account, tells which folders may be emptied, and
// removes, empties or exports messages through the engine's other services. ArchivioLocale is the
// gate of removal, while Svuotabile only answers what kind of folder a key names and leaves the
// deleting to SvuotaCartella. A removal, or an emptying that deleted something, raises
// PostaCambiata once the messages are gone. The callbacks registered by name are the only data
// kept here, under bloccoDimentica_.
VelArchiviLocali::VelArchiviLocali(VelNucleoPosta& nucleo, VelAlberoCartelle& albero,
                                   VelSincronizzazione& sincronizzazione, VelOperazioni& operazioni)
    : nucleo_(nucleo), albero_(albero), sincronizzazione_(sincronizzazione), operazioni_(operazioni) {}

bool VelArchiviLocali::ArchivioLocale(std::string_view radice) const {
  // A name beginning with "." is never a local archive: not ".", "..", nor the control folder.
  if (radice.empty() || radice.find('/') != std::string_view::npos || radice.front() == '.') return false;
  for (const auto& a : nucleo_.Account()) {
    // The address is turned into its folder name and both sides are lowered, so a folder "Posta"
    // is still an account's when the account's own is "posta"; an empty folder name claims
    // nothing.
    const std::string dir = OFolderName::ToFs(a.Indirizzo.value_or(""));
    if (!dir.empty() && utf8::MinuscoloInvariante(dir) == utf8::MinuscoloInvariante(radice)) return false;
  }
  auto dir = albero_.DirectoryDi(std::string(radice));
  std::error_code ec;
  // With the error code, a failed lookup counts as no directory instead of throwing.
  return dir && fs::is_directory(*dir, ec);
}

int32_t VelArchiviLocali::MailInArchivioLocale(const std::string& radice) {
  int32_t n = 0;
  nucleo_.Archivio().Tabella().PerOgniFissi(
      [&](const OMailFissi& r) { n += VelAlberoCartelle::Dentro(r.Cartella, radice) ? 1 : 0; });
  return n;
}

int32_t VelArchiviLocali::MailDirette(const std::string& chiave) {
  int32_t n = 0;
  nucleo_.Archivio().Tabella().PerOgniFissi(chiave, [&](const OMailFissi&) { ++n; });
  return n;
}

void VelArchiviLocali::RegistraDimentica(const std::string& nome, std::function<void()> dimentica) {
  std::lock_guard g(bloccoDimentica_);
  dimentica_[utf8::MinuscoloInvariante(nome)] = std::move(dimentica);
}

int32_t VelArchiviLocali::RimuoviArchivioLocaleAsync(const std::string& radice, std::stop_token token) {
  if (!ArchivioLocale(radice)) return -1;
  // The token counts only up to here: once the deletion starts it is not looked at again.
  if (token.stop_requested()) throw OperazioneAnnullata();
  const int32_t n = sincronizzazione_.EliminaCartella(radice);
  // The callback is copied under the lock and called after its release, so it may itself call
  // RegistraDimentica without a deadlock.
  std::function<void()> dimentica;
  {
    std::lock_guard g(bloccoDimentica_);
    auto it = dimentica_.find(utf8::MinuscoloInvariante(radice));
    if (it != dimentica_.end()) dimentica = it->second;
  }
  if (dimentica) dimentica();
  VelLog::Info("archivio locale «" + radice + "» tolto: " + std::to_string(n) + " mail");
  nucleo_.PostaCambiata.Solleva();
  return n;
}

std::optional<std::string> VelArchiviLocali::UsoArchivioLocale(const std::string& chiave) {
  auto dir = albero_.DirectoryDi(chiave);
  if (!dir) return std::nullopt;
  const VelAlberoCartelle::InfoCartella info = albero_.InfoNodo(*dir);
  // A use already known for the folder wins; otherwise the trimmed display name is looked up among
  // the well-known names of four uses.
  if (info.Uso) return info.Uso;
  const std::string nome = utf8::MinuscoloInvariante(testo::Trim(info.Nome));
  for (const char* uso : {"\\Sent", "\\Drafts", "\\Trash", "\\Junk"})
    for (const auto& [u, nomi] : VelAlberoCartelle::NomiSpeciali)
      if (u == uso)
        for (const auto& n : nomi)
          if (utf8::MinuscoloInvariante(n) == nome) return std::string(uso);
  return std::nullopt;
}

int32_t VelArchiviLocali::Svuotabile(const std::string& chiave) {
  // A key without "/" is a whole account or archive and gives 0; in "Vecchio/Cestino" the part
  // before the slash, "Vecchio", decides which rule finds the use.
  if (chiave.find('/') == std::string::npos) return 0;
  const auto uso = albero_.AccountDiRadice(chiave.substr(0, chiave.find('/'))) ? albero_.UsoEffettivo(chiave)
                                                                               : UsoArchivioLocale(chiave);
  if (!uso) return 0;
  if (testo::UgualeIgnoraCase(*uso, "\\Trash")) return 1;
  if (testo::UgualeIgnoraCase(*uso, "\\Junk")) return 2;
  return 0;
}

int32_t VelArchiviLocali::SvuotaCartella(const std::string& chiave) {
  nucleo_.Archivio().PercorsoAssoluto(chiave);  // the key's check
  std::vector<int32_t> ids;
  // The ids are gathered first and deleted after the walk, so the table does not change while it
  // is being read.
  nucleo_.Archivio().Tabella().PerOgniFissi(chiave, [&](const OMailFissi& r) { ids.push_back(r.Id); });
  const int32_t n = operazioni_.EliminaPerSempre(ids);
  if (n == 0) return 0;
  VelLog::Info("cartella svuotata: " + std::to_string(n) + " mail");
  nucleo_.PostaCambiata.Solleva();
  return n;
}

std::unordered_set<std::string> VelArchiviLocali::MessageIdPresenti() {
  std::unordered_set<std::string> out;
  nucleo_.Archivio().Tabella().PerOgni([&](const OMailRecord& r) {
    if (!r.MessageId.empty()) out.insert(r.MessageId);
  });
  return out;
}

std::string VelArchiviLocali::NormalizzaMessageId(std::string_view id) {
  std::string_view t = testo::Trim(id);
  if (t.empty()) return {};
  // Text around the brackets is dropped, so "id <abc> x" gives "abc"; without a closing bracket
  // the trimmed text stays whole.
  const size_t apre = t.find('<');
  if (apre != std::string_view::npos) {
    const size_t chiude = t.find('>', apre + 1);
    if (chiude != std::string_view::npos) t = testo::Trim(t.substr(apre + 1, chiude - apre - 1));
  }
  return std::string(t);
}

VelInfoBackup VelArchiviLocali::EsportaTuttoAsync(const std::string& destinazione, const VelPercorsiBackup& percorsi,
                                                  const VelBackup::Progresso& progresso, std::stop_token token) {
  if (!nucleo_.AttendiBloccoMotore(token)) throw OperazioneAnnullata();
  // Made only once the lock is held, it gives the lock back on return and also when saving or
  // exporting throws.
  struct Rilascio {
    VelNucleoPosta& n;
    ~Rilascio() { n.RilasciaBloccoMotore(); }
  } rilascio{nucleo_};
  nucleo_.Archivio().Indice().Salva();
  return VelBackup::Esporta(destinazione, percorsi, nucleo_.Archivio().Tabella().Conteggio(),
                            int32_t(nucleo_.Account().size()), progresso, token);
}

}  // namespace vel
