// The folder tree, the special folders of each account and the small rules on folder keys.
#include "engine/elenchi/VelAlberoCartelle.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "core/OConfrontoCultura.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"
#include "engine/account/VelAccounts.h"
#include "engine/account/VelStatoAccount.h"
#include "engine/comune/VelNucleoPosta.h"
#include "mailstore/archive/OFolderName.h"
#include "protocols/imap/sync/OImapSync.h"

namespace vel {

namespace fs = std::filesystem;

// Names are matched ignoring case by MappaSpeciali, and only for folders that carry no use of
// their own. Each pair is tried separately, so a name put in two lists would propose the same
// folder for both uses.
const std::vector<std::pair<std::string, std::vector<std::string>>> VelAlberoCartelle::NomiSpeciali{
    {"\\Sent",
     {"sent", "sent items", "sent messages", "sent mail", "inviata", "inviati", "posta inviata", "elementi inviati",
      "messaggi inviati", "gesendet", "gesendete elemente", "gesendete objekte", "envoyés", "messages envoyés",
      "éléments envoyés", "enviados", "elementos enviados"}},
    {"\\Drafts", {"drafts", "draft", "bozze", "entwürfe", "brouillons", "borradores"}},
    {"\\Trash",
     {"trash", "deleted items", "deleted messages", "bin", "cestino", "posta eliminata", "elementi eliminati",
      "papierkorb", "gelöschte elemente", "corbeille", "éléments supprimés", "papelera", "elementos eliminados"}},
    {"\\Junk",
     {"junk", "spam", "junk e-mail", "junk email", "bulk mail", "posta indesiderata", "indesiderata", "junk-e-mail",
      "courrier indésirable", "correo no deseado"}}};

namespace {

// Far deeper than any mailbox; stops a pathological tree from exhausting the stack.
constexpr int kProfonditaMassima = 64;
// How long a cached map of special folders may be served, in steady-clock milliseconds: ten
// seconds, after which CartelleSpecialiDi walks the tree again.
constexpr int64_t kDurataMappaMs = 10'000;

// The steady clock never goes backwards, so changing the system's date can neither prolong nor cut
// short the life of a cached map.
int64_t OraMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The write time of a folder's state file, 0 without one.
int64_t TickStato(const std::string& directory) {
  std::string file = (fs::path(directory) / ".omailimap").string();
  std::error_code ec;
  if (!fs::exists(file, ec)) return 0;
  // The file can vanish or become unreadable after the check above; that ends as 0 too, the same
  // as having no state file.
  try {
    return OMailStore::TickFile(file);
  } catch (const std::exception&) {
    return 0;
  }
}

bool InArrivo(std::string_view nome) { return testo::UgualeIgnoraCase(nome, "INBOX"); }

// These file systems count a directory's subdirectories in its links (two: none of its own), so
// a folder of 100,000 messages and no subfolders needs no listing at all.
bool SenzaSottocartelle(const std::string& directory) {
  struct stat st;
  // Answering false is always the cautious side: it only costs the caller a full listing, whereas
  // a wrong true would hide subfolders. So a failed call or an unlisted file system gives false.
  if (::stat(directory.c_str(), &st) != 0 || st.st_nlink != 2) return false;
  struct statfs sf;
  if (::statfs(directory.c_str(), &sf) != 0) return false;
  return sf.f_type == EXT4_SUPER_MAGIC || sf.f_type == XFS_SUPER_MAGIC || sf.f_type == TMPFS_MAGIC;
}

// Real subdirectories only: a link could lead the walk out of the archive or round in a circle.
// The entry's own type from the directory listing: no stat for each of a folder's message files.
std::vector<std::string> Sottocartelle(const std::string& directory) {
  // Names come back in the order the directory yields them, so callers sort. A directory that
  // cannot be opened counts as having no subfolders.
  std::vector<std::string> out;
  if (SenzaSottocartelle(directory)) return out;
  DIR* d = ::opendir(directory.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view nome = e->d_name;
    if (nome == "." || nome == "..") continue;
    bool cartella = e->d_type == DT_DIR;
    // Some file systems don't fill in the type, and only then is a stat needed.
    // AT_SYMLINK_NOFOLLOW makes it look at the link itself, so a link to a directory is still left
    // out.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      cartella = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (cartella) out.emplace_back(nome);
  }
  ::closedir(d);
  return out;
}

// INBOX goes first whatever its case, the rest in the culture's order. The test on ia and ib must
// come before the name comparison, or INBOX would fall among the names in I. Names that compare
// equal keep their listing order.
void Ordina(std::vector<VelCartellaVista>& figli) {
  OConfrontoCultura c;
  std::stable_sort(figli.begin(), figli.end(), [&](const VelCartellaVista& a, const VelCartellaVista& b) {
    bool ia = InArrivo(a.Nome), ib = InArrivo(b.Nome);
    if (ia != ib) return ia;
    return c.Confronta(a.Nome, b.Nome) < 0;
  });
}

}  // namespace

// The four uses a folder can be given by hand. UsoEffettivo also relies on this list to tell these
// uses, which the map decides, from other flags, which it passes through.
const std::vector<std::string> VelAlberoCartelle::UsiSpeciali{"\\Sent", "\\Drafts", "\\Trash", "\\Junk"};

VelAlberoCartelle::VelAlberoCartelle(VelNucleoPosta& nucleo, VelStatoAccount& stato) : nucleo_(nucleo), stato_(stato) {}

// The account's address as a directory name, which is also the first segment of the keys of its
// folders. An account without an address gives an empty string, which DirectoryDi and
// AccountDiRadice both refuse.
std::string VelAlberoCartelle::RadiceDi(const VelAccount& a) {
  std::string i = a.Indirizzo.value_or("");
  return i.empty() ? std::string() : OFolderName::ToFs(i);
}

// Turns a key into a path, or none for an empty key, a virtual one or one the archive rejects by
// throwing. Callers therefore need no try of their own, but must handle none; a path returned here
// is not checked for existence.
std::optional<std::string> VelAlberoCartelle::DirectoryDi(const std::string& chiave) const {
  if (chiave.empty() || ChiaveVirtuale(chiave)) return std::nullopt;
  try {
    return nucleo_.Archivio().PercorsoAssoluto(chiave);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {
// One of the archive's own folders: its fixed name, its use and the translation key for display.
// NomeMostrato needs the first two to match together before it translates.
struct CartellaPropria {
  const char* Nome;
  const char* Uso;
  const char* Chiave;  // of its shown name
};
constexpr CartellaPropria kProprie[] = {{"Posta inviata", "\\Sent", "CartellaPostaInviata"},
                                        {"Bozze", "\\Drafts", "CartellaBozze"},
                                        {"Cestino", "\\Trash", "CartellaCestino"}};
}  // namespace

// Built once, at the first call, and kept for the life of the program, so the returned reference
// stays valid.
const std::vector<std::pair<std::string, std::string>>& VelAlberoCartelle::CartelleProprie() {
  static const auto v = [] {
    std::vector<std::pair<std::string, std::string>> r;
    for (const auto& c : kProprie) r.emplace_back(c.Nome, c.Uso);
    return r;
  }();
  return v;
}

// A folder that merely happens to be called "Bozze" keeps its name; it is translated only when its
// use is \Drafts as well.
std::string VelAlberoCartelle::NomeMostrato(const std::string& nome, std::string_view uso) {
  for (const auto& c : kProprie)
    if (nome == c.Nome && uso == c.Uso) return OTranslate::T(c.Chiave, c.Nome);
  return nome;
}

// Reads a folder's name and use, cached by directory for as long as the state file's write time is
// unchanged. The lock covers only the map and not the disk reads, so two threads may read the same
// folder at once; both then store an entry.
VelAlberoCartelle::InfoCartella VelAlberoCartelle::InfoNodo(const std::string& directory) {
  // Taken before the contents are read: if the file is rewritten meanwhile, the entry is stored
  // under the older time, and the next call sees a different tick and reads again.
  int64_t tick = TickStato(directory);
  {
    std::lock_guard g(bloccoInfo_);
    auto it = infoCartelle_.find(directory);
    if (it != infoCartelle_.end() && it->second.Tick == tick) return it->second.Info;
  }
  InfoCartella info;
  auto originale = OFolderName::LeggiOriginale(directory);
  info.Nome = originale ? *originale : OFolderName::FromFs(fs::path(directory).filename().string());
  const OImapInfoCartella stato = OImapSync::InfoCartella(directory);
  info.Uso = stato.Uso;
  // The server's folders keep the server's names; the archive's own show in the interface language.
  if (info.Uso && (!stato.Nome || stato.Nome->empty())) info.Nome = NomeMostrato(info.Nome, *info.Uso);
  std::lock_guard g(bloccoInfo_);
  infoCartelle_[directory] = {info, tick};
  return info;
}

// Fills nodo with its subfolders, depth first. Each of the three pointers may be null and switches
// off its part: the counts, the flat list MappaSpeciali needs, and the index from key to node.
void VelAlberoCartelle::AggiungiFigli(VelCartellaVista& nodo, const std::string& directory, const Conteggi_t* conteggi,
                                      std::vector<VoceCartella>* voci, std::map<std::string, VelCartellaVista*>* nodi,
                                      int profondita) {
  if (profondita >= kProfonditaMassima) return;
  struct Figlio {
    std::string Directory;
    std::optional<std::string> Uso;
  };
  std::map<std::string, Figlio> figli;  // key -> what the entries and the walk below need
  for (const auto& nome : Sottocartelle(directory)) {
    VelCartellaVista f;
    f.Chiave = nodo.Chiave + "/" + nome;
    std::string sotto = (fs::path(directory) / nome).string();
    InfoCartella info = InfoNodo(sotto);
    f.Nome = info.Nome;
    // The shown path leaves out the root: below an account, "Lavoro" has the path "Lavoro" and its
    // child "Lavoro/2024", while the keys do start with the root.
    f.Percorso = nodo.Radice ? f.Nome : nodo.Percorso + "/" + f.Nome;
    if (conteggi) {
      auto it = conteggi->find(f.Chiave);
      if (it != conteggi->end()) std::tie(f.Totale, f.NonLette) = it->second;
    }
    // Without the flat list no map will be made, so the folder's own flag decides here. With it,
    // Cartelle sets Uscita later from the finished map, where a choice made by hand can outweigh
    // the flag.
    if (!voci) f.Uscita = UsoDiUscita(info.Uso);
    figli[f.Chiave] = {std::move(sotto), std::move(info.Uso)};
    nodo.Figli.push_back(std::move(f));
  }
  // Sorting moves the elements, so it must come before the loop that stores their addresses in
  // nodi. After this point the vector is no longer changed, and the pointers hold. The sort is
  // also why the details are found again by key and not by position.
  Ordina(nodo.Figli);
  for (auto& f : nodo.Figli) {
    const Figlio& x = figli[f.Chiave];
    if (voci) voci->push_back({f.Chiave, x.Uso, f.Nome});
    if (nodi) (*nodi)[f.Chiave] = &f;
    AggiungiFigli(f, x.Directory, conteggi, voci, nodi, profondita + 1);
  }
}

// Builds the whole view: first the counts in one pass over the table, then a root for each
// account, in the account list's order, then the archive's other top directories. An account with
// no directory yet still appears, without children.
std::vector<VelCartellaVista> VelAlberoCartelle::Cartelle() {
  Conteggi_t conteggi;
  // Counted by the table's folder numbers, then named once each.
  std::vector<std::pair<int32_t, int32_t>> perNumero;
  nucleo_.Archivio().Tabella().PerOgniFissi([&](const OMailFissi& r) {
    // Folder numbers index the vector directly, so it grows on demand: a first message in folder 7
    // makes eight entries, seven of them zero. The zero ones are skipped below and get no name
    // lookup.
    if (r.NumeroCartella >= perNumero.size()) perNumero.resize(r.NumeroCartella + 1);
    auto& c = perNumero[r.NumeroCartella];
    ++c.first;
    if (!Ha(r.Flag, OMailFlags::Letto)) ++c.second;
  });
  for (uint32_t k = 0; k < perNumero.size(); ++k)
    if (perNumero[k].first > 0) conteggi[nucleo_.Archivio().Tabella().Cartella(k)] = perNumero[k];
  std::vector<VelCartellaVista> out;
  std::vector<std::string> radiciAccount;
  for (const auto& a : nucleo_.Account()) {
    VelCartellaVista n;
    n.Nome = a.Descrizione();
    if (!a.Attivo) n.Nome += " (" + OTranslate::T("Disattivato", "disattivato") + ")";
    n.Chiave = RadiceDi(a);
    n.Radice = true;
    n.AccountId = a.Id.value_or("");
    radiciAccount.push_back(n.Chiave);
    if (auto dir = DirectoryDi(n.Chiave)) {
      std::error_code ec;
      if (fs::is_directory(*dir, ec)) {
        std::vector<VoceCartella> voci;
        std::map<std::string, VelCartellaVista*> nodi;
        AggiungiFigli(n, *dir, &conteggi, &voci, &nodi, 0);
        // Needs the complete list of the account's folders, so it runs after the walk. It also
        // renews the cached map for this root.
        VelMappaSpeciali mappa = MappaSpeciali(n.Chiave, voci);
        for (const auto& [uso, chiave] : mappa.Voci()) {
          auto it = nodi.find(chiave);
          if (it != nodi.end() && UsoDiUscita(uso)) it->second->Uscita = true;
        }
      }
    }
    // Looks among the children, so it must follow the walk; without an INBOX it stays 0.
    n.NonLette = NonLetteInArrivo(n);
    n.Problema = stato_.Problema(n.AccountId);
    out.push_back(std::move(n));
  }
  std::vector<std::string> locali;
  for (const auto& nome : Sottocartelle(nucleo_.Archivio().Radice())) {
    if (nome.empty() || nome[0] == '.') continue;
    // Case is ignored so that an account's directory written in another case is not listed a
    // second time as a local folder.
    bool diAccount = std::any_of(radiciAccount.begin(), radiciAccount.end(),
                                 [&](const std::string& r) { return testo::UgualeIgnoraCase(r, nome); });
    if (!diAccount) locali.push_back(nome);
  }
  // Names equal but for case are ordered by their bytes, so "Archivio" and "archivio" always come
  // out in the same order, whatever order the directory lists them in.
  std::sort(locali.begin(), locali.end(), [](const std::string& a, const std::string& b) {
    std::string x = testo::Minuscolo(a), y = testo::Minuscolo(b);
    return x != y ? x < y : a < b;
  });
  for (const auto& nome : locali) {
    auto dir = DirectoryDi(nome);
    if (!dir) continue;
    VelCartellaVista n;
    auto originale = OFolderName::LeggiOriginale(*dir);
    n.Nome = originale ? *originale : OFolderName::FromFs(nome);
    n.Chiave = nome;
    n.Radice = true;
    // No account means no map of special folders, hence the two nulls. A local root is shown only
    // if it has subfolders.
    AggiungiFigli(n, *dir, &conteggi, nullptr, nullptr, 0);
    if (!n.Figli.empty()) out.push_back(std::move(n));
  }
  return out;
}

// Decides which folder serves each special use. Every folder lands in one of four maps, by whether
// it has a server name and whether it has a flag, and the maps are then merged in order of
// precedence. The result is cached under the root before it is returned.
VelMappaSpeciali VelAlberoCartelle::MappaSpeciali(const std::string& radice, const std::vector<VoceCartella>& voci) {
  // A server's folder comes before one of the archive, a flag before a well-known name: the
  // archive's own Sent or Drafts stands in only while the server has none.
  VelMappaSpeciali mappa, proposte, locali, localiProposte;
  std::set<std::string> chiavi;
  for (const auto& v : voci) {
    chiavi.insert(v.Rel);
    auto dir = DirectoryDi(v.Rel);
    const bool delServer = dir && OImapSync::InfoCartella(*dir).Nome.has_value();
    if (v.Uso && !v.Uso->empty()) {
      VelMappaSpeciali& m = delServer ? mappa : locali;
      // The first folder wins, in the order of the walk, so a second one flagged \Sent does not
      // displace it.
      if (!m.Contiene(*v.Uso)) m.Imposta(*v.Uso, v.Rel);
      continue;
    }
    VelMappaSpeciali& p = delServer ? proposte : localiProposte;
    for (const auto& [uso, nomi] : NomiSpeciali) {
      if (p.Contiene(uso)) continue;
      bool noto = std::any_of(nomi.begin(), nomi.end(),
                              [&](const std::string& n) { return OFolderName::UgualeSenzaCase(n, v.Nome); });
      if (noto) p.Imposta(uso, v.Rel);
    }
  }
  // Each map only fills uses still free. With an unflagged server folder "Sent" and the archive's
  // "Posta inviata" flagged \Sent, the first sits in proposte and the second in locali, so "Sent"
  // is taken.
  for (const VelMappaSpeciali* m : {&proposte, &locali, &localiProposte})
    for (const auto& [uso, chiave] : m->Voci())
      if (!mappa.Contiene(uso)) mappa.Imposta(uso, chiave);
  std::optional<ODizionario<std::string>> scelte;
  if (auto a = AccountDiRadice(radice)) scelte = a->CartelleSpeciali;
  // Choices made by hand come last and overwrite whatever was found. One whose folder is not in
  // the list is ignored, and the automatic result stands.
  if (scelte)
    for (const auto& [uso, percorso] : *scelte) {
      std::string chiave = radice + "/" + percorso;
      if (chiavi.count(chiave)) mappa.Imposta(uso, chiave);
    }
  std::lock_guard g(bloccoSpeciali_);
  cacheSpeciali_[radice] = {mappa, OraMs()};
  return mappa;
}

VelMappaSpeciali VelAlberoCartelle::CartelleSpecialiDi(const std::string& radice) {
  {
    // The lock is released before the walk below: MappaSpeciali takes it itself to store the
    // result, and the disk should not be read while holding it.
    std::lock_guard g(bloccoSpeciali_);
    auto it = cacheSpeciali_.find(radice);
    if (it != cacheSpeciali_.end() && OraMs() - it->second.Ms < kDurataMappaMs) return it->second.Mappa;
  }
  std::vector<VoceCartella> voci;
  // A key with a slash is not a root, so no walk is made and the list stays empty, as it does when
  // the archive refuses the key.
  if (radice.find('/') == std::string::npos)
    if (auto dir = DirectoryDi(radice)) {
      VelCartellaVista n;
      n.Chiave = radice;
      n.Radice = true;
      AggiungiFigli(n, *dir, nullptr, &voci, nullptr, 0);
    }
  return MappaSpeciali(radice, voci);
}

void VelAlberoCartelle::DimenticaCartelleSpeciali() {
  std::lock_guard g(bloccoSpeciali_);
  cacheSpeciali_.clear();
}

// The use a folder really serves. The map answers first; otherwise the folder's own flag counts
// only if it is not one of the four special uses. A second folder flagged \Sent thus gets none,
// since another one holds that use.
std::optional<std::string> VelAlberoCartelle::UsoEffettivo(const std::string& chiave) {
  if (chiave.find('/') == std::string::npos) return std::nullopt;
  auto dir = DirectoryDi(chiave);
  if (!dir) return std::nullopt;
  if (auto uso = CartelleSpecialiDi(chiave.substr(0, chiave.find('/'))).UsoDi(chiave)) return uso;
  auto uso = InfoNodo(*dir).Uso;
  if (!uso) return std::nullopt;
  bool speciale = std::any_of(UsiSpeciali.begin(), UsiSpeciali.end(),
                              [&](const std::string& u) { return testo::UgualeIgnoraCase(u, *uso); });
  return speciale ? std::nullopt : uso;
}

// Gives a folder a special use by hand, or with no use returns it to the automatic rule. Roots,
// and keys that match no account, change nothing.
void VelAlberoCartelle::ScegliCartellaSpeciale(const std::string& chiave, const std::optional<std::string>& uso) {
  size_t barra = chiave.find('/');
  if (barra == std::string::npos) return;
  if (!DirectoryDi(chiave)) {
    VelLog::Info("cartella speciale rifiutata: chiave non valida");
    return;
  }
  // Split at the first slash: "acc/Lavoro/2024" gives the root "acc" and the path "Lavoro/2024".
  // Choices are stored without the root, and MappaSpeciali puts it back.
  std::string radice = chiave.substr(0, barra), percorso = chiave.substr(barra + 1);
  StringaN id;
  for (const auto& a : nucleo_.Account())
    if (RadiceDi(a) == radice) {
      id = a.Id;
      break;
    }
  bool cambiato = id && nucleo_.CambiaAccount(*id, [&](VelAccount& a) {
    if (!a.CartelleSpeciali) a.CartelleSpeciali = ODizionario<std::string>{};
    auto& scelte = *a.CartelleSpeciali;
    // The folder first loses any use it was given before, so that choosing \Trash for the one
    // chosen as \Sent does not leave it with both.
    for (const auto& u : UsiSpeciali)
      if (const std::string* p = scelte.Trova(u); p && *p == percorso) scelte.Rimuovi(u);
    if (uso) scelte.Imposta(*uso, percorso);
    DimenticaCartelleSpeciali();
    VelLog::Info(a.Indirizzo.value_or("") + ": cartella " + percorso + " " +
                 (uso ? "usata come " + *uso : std::string("di nuovo automatica")));
  });
  // Raised after CambiaAccount has returned, not from inside its callback, and only if it reports
  // a change.
  if (cambiato) nucleo_.AccountCambiati.Solleva();
}

bool VelAlberoCartelle::UsoSceltoAMano(const std::string& chiave) const {
  size_t barra = chiave.find('/');
  if (barra == std::string::npos) return false;
  std::string radice = chiave.substr(0, barra), percorso = chiave.substr(barra + 1);
  for (const auto& a : nucleo_.Account()) {
    if (RadiceDi(a) != radice) continue;
    if (!a.CartelleSpeciali) return false;
    for (const auto& [u, p] : *a.CartelleSpeciali)
      if (p == percorso) return true;
    return false;
  }
  return false;
}

// Protected are the roots, the folders with a use, the server's INBOX and any key that gives no
// directory. The state is read directly here and not through InfoNodo, whose name may be a
// translated one.
bool VelAlberoCartelle::CartellaProtetta(const std::string& chiave) {
  if (chiave.find('/') == std::string::npos) return true;
  auto dir = DirectoryDi(chiave);
  if (!dir) return true;  // a key the archive refuses is never touched
  OImapInfoCartella info = OImapSync::InfoCartella(*dir);
  return (info.Uso && !info.Uso->empty()) || (info.Nome && vel::InArrivo(*info.Nome));
}

// Returns the message to show, or none when the name is acceptable.
std::optional<std::string> VelAlberoCartelle::NomeNonValido(std::string_view nome) {
  if (nome.empty()) return OTranslate::T("ScriviNomeCartella", "Scrivi il nome della cartella.");
  // Counted in UTF-16 units, not bytes: an accented letter counts one, an emoji outside the basic
  // plane two.
  if (utf8::LunghezzaUtf16(nome) > 200) return OTranslate::T("NomeTroppoLungo", "Nome troppo lungo.");
  // The cast matters: where char is signed, the bytes of an accented letter are negative and would
  // pass for control characters.
  for (char c : nome)
    if ((unsigned char)c < 0x20 || std::string_view("/\\*%\"").find(c) != std::string_view::npos)
      return OTranslate::T("NomeCartellaNonValido", "Il nome non può contenere / \\ * % \" né caratteri di controllo.");
  return std::nullopt;
}

// Counts the messages of the subfolders too, with one pass over the whole table.
int32_t VelAlberoCartelle::MailInCartella(const std::string& chiave) {
  int32_t n = 0;
  nucleo_.Archivio().Tabella().PerOgniFissi([&](const OMailFissi& r) {
    if (Dentro(r.Cartella, chiave)) ++n;
  });
  return n;
}

// True for the folder itself and for anything below it. The slash check keeps siblings apart:
// "acc/Lavoro" contains "acc/Lavoro/2024" but not "acc/Lavoro2". Comparing sizes first keeps the
// index within the key.
bool VelAlberoCartelle::Dentro(std::string_view chiave, std::string_view contenitore) {
  if (chiave.size() == contenitore.size()) return chiave == contenitore;
  return chiave.size() > contenitore.size() && chiave[contenitore.size()] == '/' &&
         chiave.substr(0, contenitore.size()) == contenitore;
}

std::string VelAlberoCartelle::NomeCartella(std::string_view chiave) {
  size_t barra = chiave.rfind('/');
  std::string_view ultimo = barra == std::string_view::npos ? chiave : chiave.substr(barra + 1);
  return OFolderName::FromFs(ultimo);
}

std::optional<VelAccount> VelAlberoCartelle::AccountDiRadice(std::string_view radice) const {
  // Accounts without an address have an empty root, so an empty key would otherwise match the
  // first of them.
  if (radice.empty()) return std::nullopt;
  for (const auto& a : nucleo_.Account())
    if (RadiceDi(a) == radice) return a;
  return std::nullopt;
}

// Without a slash, find gives npos and substr keeps the whole key, so a root works as well as a
// folder.
std::optional<VelAccount> VelAlberoCartelle::AccountDi(std::string_view chiave) const {
  return AccountDiRadice(chiave.substr(0, chiave.find('/')));
}

int32_t VelAlberoCartelle::NonLetteInArrivo(const VelCartellaVista& radice) {
  for (const auto& f : radice.Figli)
    if (vel::InArrivo(f.Nome)) return f.NonLette;
  return 0;
}

bool VelAlberoCartelle::UsoDiUscita(const std::optional<std::string>& uso) {
  return uso && (testo::UgualeIgnoraCase(*uso, "\\Sent") || testo::UgualeIgnoraCase(*uso, "\\Drafts"));
}

// Rewrites the pending actions after a folder's key changes, both where they act and where they
// move to. The old ones are withdrawn and changed copies added, so toccate must keep the original
// keys.
void VelAlberoCartelle::SpostaAzioni(const std::string& vecchia, const std::string& nuova) {
  auto& azioni = nucleo_.Archivio().Azioni();
  std::vector<OMailAzione> toccate;
  for (const auto& a : azioni.Tutte())
    if (Dentro(a.Cartella, vecchia) || (a.Destinazione && Dentro(*a.Destinazione, vecchia))) toccate.push_back(a);
  if (toccate.empty()) return;
  auto sposta = [&](std::string& k) {
    // Only the prefix changes: from "acc/A" to "acc/B", the key "acc/A/x" keeps its tail "/x" and
    // becomes "acc/B/x". An action may have just one of its two keys inside the folder, so each is
    // tested by itself.
    if (Dentro(k, vecchia)) k = nuova + k.substr(vecchia.size());
  };
  std::vector<OMailAzione> nuove = toccate;
  for (auto& a : nuove) {
    sposta(a.Cartella);
    if (a.Destinazione) sposta(*a.Destinazione);
  }
  azioni.Completate(toccate);
  azioni.Aggiungi(nuove);
}

}  // namespace vel
