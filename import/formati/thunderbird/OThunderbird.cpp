/*
 * Finds the mail client's profiles on disk and turns them into lists of accounts, mail folders,
 * messages and address books for an import. Control usually runs from the profiles.ini reader to a
 * profile path, and that path is the argument of the lock probe, the folder walk, the account
 * reader and the address book reader. The folder walk recurses through a helper that carries the
 * set of directories already visited. Accounts and address books both rest on one parser that
 * flattens prefs.js into a name-to-text map. The header functions work on the raw bytes of one
 * message and share a single rule for where its headers end.
 */
#include "import/formati/thunderbird/OThunderbird.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

#include "core/OConfrontoCultura.h"
#include "core/OErrore.h"
#include "core/OFd.h"
#include "core/OLetturaLimitata.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

// Compared against the text from the last dot on, without regard to case. ".sbd" is here for plain
// files only; directories with that ending are handled separately in Esplora.
constexpr std::string_view kIgnorate[] = {
    ".msf", ".dat", ".json", ".sqlite", ".sqlite-wal", ".sqlite-shm", ".html", ".htm",    ".js",  ".mab",  ".db",
    ".log", ".bak", ".txt",  ".ini",    ".xml",        ".rdf",        ".lz4",  ".mozlz4", ".tmp", ".lock", ".sbd"};

// Empty for an empty path (which names no folder; making it absolute would throw).
std::string Pieno(const fs::path& p) { return p.empty() ? std::string() : fs::absolute(p).lexically_normal().string(); }

// Names in a directory: regular files (with their size) and directories, never following a
// link to a file; a link to a directory is kept only when it stays inside `dentro`.
struct Voci {
  std::vector<std::pair<std::string, int64_t>> file;
  std::vector<std::string> cartelle;
};

// True when p is radice itself or lies below it. The character after the prefix must be a slash,
// so "/usr/lib" is under "/usr" but "/usrdata" is not. The comparison is purely textual: both
// paths must already be normalised, links resolved, and radice must not be empty because its last
// character is read.
bool Sotto(const fs::path& p, const fs::path& radice) {
  const std::string a = p.string(), r = radice.string();
  return a == r || (a.size() > r.size() && a.compare(0, r.size(), r) == 0 && (r.back() == '/' || a[r.size()] == '/'));
}

// The names come back in whatever order the system lists them, so callers that need a fixed order
// sort them. For links to be judged rightly `dentro` must be canonical, since it is compared with
// a canonical target.
Voci Elenca(const fs::path& dir, const fs::path& dentro) {
  Voci v;
  std::error_code e;
  fs::directory_iterator it(dir, e);
  if (e) {
    // A missing directory counts as an empty one, which lets callers probe "cur", "new" or
    // "ImapMail" without checking first. Other errors, such as denied access, throw, so that an
    // unreadable folder is not mistaken for an empty one.
    if (e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory) return v;
    throw fs::filesystem_error("lettura della cartella non riuscita", dir, e);
  }
  for (const auto& d : it) {
    const std::string nome = d.path().filename().string();
    // lstat looks at the entry itself; stat would report a link to a file as a regular file and
    // let it through.
    struct stat st {};
    if (::lstat(d.path().c_str(), &st) != 0) continue;  // gone meanwhile
    if (S_ISREG(st.st_mode)) {
      v.file.emplace_back(nome, int64_t(st.st_size));
    } else if (S_ISDIR(st.st_mode)) {
      v.cartelle.push_back(nome);
    } else if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      const fs::path dove = fs::canonical(d.path(), ec);
      if (!ec && fs::is_directory(dove, ec) && Sotto(dove, dentro)) v.cartelle.push_back(nome);
    }
    // FIFOs, sockets, devices and links to files are never opened.
  }
  return v;
}

// The key function must return a view into the element it is given; a view of a temporary would
// dangle inside the comparison.
template <typename T, typename K>
void OrdinaStabile(std::vector<T>& v, K chiave) {
  std::stable_sort(v.begin(), v.end(),
                   [&](const T& a, const T& b) { return OThunderbird::Minore(chiave(a), chiave(b)); });
}

// Decides which plain files cannot be mailboxes. "Inbox" has no dot and is kept, "Inbox.msf" is
// dropped, and "lists.work" is kept because ".work" is not in the table.
bool Ignorata(std::string_view nome) {
  if (nome.empty() || nome[0] == '.') return true;
  if (testo::UgualeIgnoraCase(nome, "msgFilterRules")) return true;
  const size_t punto = nome.rfind('.');
  if (punto == std::string_view::npos) return false;
  const std::string_view ext = nome.substr(punto);
  return std::any_of(std::begin(kIgnorate), std::end(kIgnorate),
                     [&](std::string_view i) { return testo::UgualeIgnoraCase(ext, i); });
}

// One recursive walk over a single account directory. `viste` is handed in and taken back by
// Cartelle, so directories seen under one account stay known to the next.
struct Esplorazione {
  fs::path profilo;
  std::string account;
  OThunderbirdTipo tipo;
  std::set<std::pair<dev_t, ino_t>> viste;
  std::vector<OThunderbirdCartella> out;

  // Emits the folders of `dir` in depth-first order; `percorso` holds the display names of the
  // ancestors. Files come before subdirectories, so a mailbox is listed ahead of its own children.
  void Esplora(const fs::path& dir, const std::vector<std::string>& percorso) {
    struct stat st {};
    // stat follows links, so a directory reached by two routes has the same device and inode and
    // is walked only the first time. Without this a link to an ancestor would recurse without end.
    if (::stat(dir.c_str(), &st) != 0 || !viste.insert({st.st_dev, st.st_ino}).second) return;  // a loop
    Voci v = Elenca(dir, profilo);
    OrdinaStabile(v.file, [](const auto& f) { return std::string_view(f.first); });
    OrdinaStabile(v.cartelle, [](const std::string& s) { return std::string_view(s); });
    for (const auto& [nome, dim] : v.file) {
      // An empty file holds no messages and gives no entry, yet its children in the matching
      // ".sbd" directory are still found by the second loop.
      if (Ignorata(nome) || dim == 0) continue;
      OThunderbirdCartella c{account, tipo, percorso, (dir / nome).string(), false, dim};
      c.Percorso.push_back(nome);
      out.push_back(std::move(c));
    }
    for (const auto& nome : v.cartelle) {
      const fs::path sotto = dir / nome;
      std::vector<std::string> p = percorso;
      // Subfolders of the mailbox file "Inbox" live in "Inbox.sbd": cutting four characters gives
      // "Inbox" again, so a child "Work" gets the path Inbox, Work. The size test keeps a bare
      // ".sbd" from becoming an empty name.
      if (nome.size() > 4 && testo::FinisceIgnoraCase(nome, ".sbd")) {
        p.push_back(nome.substr(0, nome.size() - 4));
        Esplora(sotto, p);
        continue;
      }
      std::error_code e;
      // A directory counts as a one-file-per-message folder when it has "cur" or "new". Others are
      // not entered, which also stops the recursion below at "cur" and "new" themselves.
      if (!fs::is_directory(sotto / "cur", e) && !fs::is_directory(sotto / "new", e)) continue;
      int64_t somma = 0;
      for (const char* s : {"cur", "new"})
        for (const auto& f : Elenca(sotto / s, profilo).file) somma += f.second;
      p.push_back(nome);
      // An empty folder is not reported, but the walk still goes into it because its subfolders
      // may hold mail.
      if (somma > 0) out.push_back(OThunderbirdCartella{account, tipo, p, sotto.string(), true, somma});
      Esplora(sotto, p);
    }
  }
};

// A stand-alone "From " or status-header test is not needed here; the header helpers below work
// on the block up to the first empty line.

std::string_view Blocco(std::string_view m) { return m.substr(0, OThunderbird::FineIntestazioni(m)); }

// A missing key gives nullopt, so callers can supply their default with value_or.
std::optional<int32_t> Numero(const std::map<std::string, std::string>& p, const std::string& nome) {
  auto it = p.find(nome);
  if (it == p.end()) return std::nullopt;
  return numeri::LeggiInt32(testo::Trim(it->second));
}

// Signal 0 delivers nothing and only checks that the process exists; EPERM means it exists but
// belongs to another user. The pid must be positive because kill treats zero and negative values
// as process groups.
bool ProcessoVivo(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

// Orders names by bytes after folding ASCII letters to upper case. The direction of the fold
// matters: '_' is 95 and 'A' is 65, so "aab" sorts before "a_b", while folding to lower case would
// reverse them. Bytes are compared unsigned, so non-ASCII names follow ASCII ones, and a prefix
// precedes the longer name.
bool OThunderbird::Minore(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = uint8_t(testo::MaiuscoloAscii(a[i])), y = uint8_t(testo::MaiuscoloAscii(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Tells whether a path is the root or lies in one of the listed system directories. Links are
// resolved first, so a link in the home folder that points into "/etc" is caught too.
bool OThunderbird::DiSistema(const fs::path& p) {
  if (p.empty()) return false;
  std::error_code e;
  fs::path reale = fs::weakly_canonical(fs::absolute(p), e);
  // When links cannot be resolved the check falls back to the path as written, with "." and ".."
  // removed.
  if (e) reale = fs::absolute(p).lexically_normal();
  std::string s = reale.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s == "/") return true;
  for (const char* d : {"/etc", "/usr", "/proc", "/sys", "/dev", "/boot", "/run"})
    if (Sotto(fs::path(s), fs::path(d))) return true;
  return false;
}

// The order is a priority, since Profili stops at the first folder that has a profiles.ini.
// Without HOME there is nothing to try.
std::vector<std::string> OThunderbird::CartelleBase() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  const fs::path h(home);
  return {(h / ".thunderbird").string(), (h / "snap/thunderbird/common/.thunderbird").string(),
          (h / ".var/app/org.mozilla.Thunderbird/.thunderbird").string()};
}

// An explicit folder replaces the standard ones instead of adding to them. Only the first base
// with a profiles.ini is used, even if none of the profiles it lists still exists; profiles whose
// directory is gone are left out.
std::vector<OThunderbirdProfilo> OThunderbird::Profili(const std::optional<std::string>& cartella) {
  std::vector<std::string> basi = cartella ? std::vector<std::string>{*cartella} : CartelleBase();
  std::vector<OThunderbirdProfilo> out;
  for (const auto& base : basi) {
    std::error_code e;
    const fs::path ini = fs::path(base) / "profiles.ini";
    if (!fs::is_regular_file(ini, e)) continue;
    for (auto& p : LeggiProfiliIni(ini.string()))
      if (fs::is_directory(p.Percorso, e)) out.push_back(std::move(p));
    break;
  }
  return out;
}

std::vector<OThunderbirdProfilo> OThunderbird::LeggiProfiliIni(const std::string& file) {
  auto testo = OLetturaLimitata::Leggi(file, kMassimoPreferenze);
  if (!testo) return {};
  std::string_view t(*testo);
  // A byte order mark left in place would keep the first line from starting with '[', and that
  // section's keys would be lost.
  if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  struct Sezione {
    std::string nome;
    std::map<std::string, std::string, testo::MinoreIgnoraCase> chiavi;
  };
  std::vector<Sezione> sezioni;
  for (std::string_view riga : testo::Dividi(t, '\n')) {
    riga = testo::Trim(riga);
    if (riga.empty() || riga[0] == '#' || riga[0] == ';') continue;
    if (riga.size() >= 2 && riga.front() == '[' && riga.back() == ']') {
      sezioni.push_back({std::string(riga.substr(1, riga.size() - 2)), {}});
      continue;
    }
    const size_t uguale = riga.find('=');
    // Keys before the first section have no owner and are dropped. The split is at the first '=',
    // so a value may contain more of them; a repeated key keeps its last value.
    if (uguale == std::string_view::npos || uguale == 0 || sezioni.empty()) continue;
    sezioni.back().chiavi[std::string(testo::Trim(riga.substr(0, uguale)))] =
        std::string(testo::Trim(riga.substr(uguale + 1)));
  }
  const fs::path base = fs::absolute(fs::path(file)).parent_path();
  // Resolves against the directory of the ini file, not the working directory. If v is absolute,
  // the path operator discards the base and v stands alone.
  auto relativo = [&](std::string v) {
    std::replace(v.begin(), v.end(), '\\', '/');
    return Pieno(base / v);
  };
  // Defaults named by the "Install" sections, put in the same absolute form as a profile's path so
  // that the two can be compared directly.
  std::set<std::string, testo::MinoreIgnoraCase> predefiniti;
  for (const auto& s : sezioni)
    if (testo::IniziaIgnoraCase(s.nome, "Install"))
      if (auto it = s.chiavi.find("Default"); it != s.chiavi.end()) predefiniti.insert(relativo(it->second));
  std::vector<OThunderbirdProfilo> prima, dopo;
  for (const auto& s : sezioni) {
    if (!testo::IniziaIgnoraCase(s.nome, "Profile")) continue;
    auto val = [&](const char* k) -> std::optional<std::string> {
      auto it = s.chiavi.find(k);
      return it == s.chiavi.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const std::string path = val("Path").value_or("");
    OThunderbirdProfilo p;
    // Only an explicit "0" makes the path absolute; a missing IsRelative is treated as relative.
    p.Percorso = val("IsRelative") == std::optional<std::string>("0") ? Pieno(path) : relativo(path);
    p.Nome = val("Name").value_or(s.nome);
    // As soon as one "Install" section names a default, the "Default=1" marks in the profile
    // sections no longer count.
    p.Predefinito =
        predefiniti.empty() ? val("Default") == std::optional<std::string>("1") : predefiniti.count(p.Percorso) > 0;
    if (p.Percorso.empty()) continue;  // "IsRelative=0" without a path names no folder
    if (DiSistema(p.Percorso)) {
      VelLog::Info("profilo di Thunderbird ignorato, in una cartella di sistema: " + p.Percorso);
      continue;
    }
    (p.Predefinito ? prima : dopo).push_back(std::move(p));
  }
  // Default profiles come first, and within each group the order of the file is kept.
  prima.insert(prima.end(), std::make_move_iterator(dopo.begin()), std::make_move_iterator(dopo.end()));
  return prima;
}

// Reports whether a client seems to have the profile open, trying the file lock first and then the
// "lock" link. Evidence that cannot be interpreted, such as a denied open or a strange pid, counts
// as in use.
bool OThunderbird::InUso(const std::string& profilo) {
  const fs::path dir(profilo);
  // The running client holds a POSIX lock on ".parentlock": probe it without taking one.
  OFd fd(::open((dir / ".parentlock").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (fd.Valido()) {
    // Start and length are zero, which covers the whole file. F_GETLK asks whether a write lock
    // could be placed: the kernel sets l_type to F_UNLCK if so, otherwise it describes the lock in
    // the way.
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_GETLK, &l) == 0 && l.l_type != F_UNLCK) return true;
  } else if (errno == EACCES || errno == EPERM) {
    return true;
  }
  // The "lock" link reads "address:+pid"; a link left by a crash names a dead process.
  std::error_code e;
  const fs::path lock = dir / "lock";
  // symlink_status does not follow the link. Its target is a piece of text, not a real path, so a
  // following check would find nothing.
  if (!fs::is_symlink(fs::symlink_status(lock, e))) return false;
  const std::string dest = fs::read_symlink(lock, e).string();
  if (e || dest.empty()) return false;
  const size_t piu = dest.rfind(":+");
  if (piu == std::string::npos) return true;  // a target of another form: the client's own
  // For a target "host:+1234" the text after the last ":+" is "1234", the process to look for.
  const auto pid = numeri::LeggiInt64(dest.substr(piu + 2));
  if (!pid || *pid <= 0 || *pid > INT32_MAX) return true;
  return ProcessoVivo(pid_t(*pid));
}

// Lists the mail folders of all accounts, "Mail" before "ImapMail" and the servers sorted within
// each. The profile path is made canonical first because Elenca accepts linked directories only
// when their resolved target lies below it.
std::vector<OThunderbirdCartella> OThunderbird::Cartelle(const std::string& profilo) {
  std::vector<OThunderbirdCartella> out;
  std::error_code e;
  fs::path prof = fs::weakly_canonical(fs::absolute(profilo), e);
  if (e) prof = fs::absolute(profilo);
  std::set<std::pair<dev_t, ino_t>> viste;
  for (const char* radice : {"Mail", "ImapMail"}) {
    const fs::path r = prof / radice;
    Voci v = Elenca(r, prof);
    OrdinaStabile(v.cartelle, [](const std::string& s) { return std::string_view(s); });
    for (const auto& server : v.cartelle) {
      // The type comes from the location alone: everything under "ImapMail" is Imap, and under
      // "Mail" everything is Pop except "Local Folders".
      const OThunderbirdTipo tipo = std::string_view(radice) == "ImapMail"             ? OThunderbirdTipo::Imap
                                    : testo::UgualeIgnoraCase(server, "Local Folders") ? OThunderbirdTipo::Locale
                                                                                       : OThunderbirdTipo::Pop;
      // The visited set is moved into the walk and must be moved back afterwards, otherwise the
      // next server would start with an unspecified set and could list a linked folder twice.
      Esplorazione x{prof, server, tipo, std::move(viste), {}};
      x.Esplora(r / server, {});
      viste = std::move(x.viste);
      out.insert(out.end(), std::make_move_iterator(x.out.begin()), std::make_move_iterator(x.out.end()));
    }
  }
  return out;
}

std::vector<std::string> OThunderbird::FileMaildir(const std::string& cartella) {
  std::vector<std::string> out;
  for (const char* s : {"cur", "new"}) {
    const fs::path d = fs::path(cartella) / s;
    for (const auto& f : Elenca(d, d).file) out.push_back((d / f.first).string());
  }
  // Sorted by file name without the directory, so messages from "cur" and "new" are interleaved;
  // for equal names the one in "cur" stays first.
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return fs::path(a).filename().string() < fs::path(b).filename().string();
  });
  return out;
}

// Returns the offset where the empty line begins, so the header block keeps its last newline and
// the remainder starts with the separator. In "A: b\n\nx" that is 5; with CRLF line ends it is 6.
// Without an empty line the whole text is headers.
size_t OThunderbird::FineIntestazioni(std::string_view m) {
  for (size_t i = m.find('\n'); i != std::string_view::npos; i = m.find('\n', i + 1)) {
    if (i + 1 < m.size() && m[i + 1] == '\n') return i + 1;
    if (i + 2 < m.size() && m[i + 1] == '\r' && m[i + 2] == '\n') return i + 1;
  }
  return m.size();
}

// Returns the first header with this name, ignoring case. Only the text on that line is returned;
// folded continuation lines are not joined. Since each byte is taken as one character, 0xE9 comes
// out as the two UTF-8 bytes C3 A9.
std::optional<std::string> OThunderbird::Intestazione(std::string_view m, std::string_view nome) {
  for (std::string_view riga : testo::Dividi(Blocco(m), '\n')) {
    if (riga.size() <= nome.size() || riga[nome.size()] != ':' || !testo::IniziaIgnoraCase(riga, nome)) continue;
    std::string_view v = riga.substr(nome.size() + 1);
    while (!v.empty() && (v[0] == ' ' || v[0] == '\t')) v.remove_prefix(1);
    while (!v.empty() && v.back() == '\r') v.remove_suffix(1);
    // The block is read as ISO-8859-1, byte for byte.
    std::string out;
    for (char c : v) utf8::Codifica(char32_t(uint8_t(c)), out);
    return out;
  }
  return std::nullopt;
}

// Merges the status header with the letters at the end of a message file name. Both map to the
// same bits and can only add to them. A header of "1009" has bits 0x1000, 0x0008 and 0x0001,
// giving flag 33 and deleted; a name ending in ":2,RS" gives 3.
std::pair<uint8_t, bool> OThunderbird::Stato(std::string_view m, const std::optional<std::string>& file) {
  uint8_t flag = 0;
  bool eliminato = false;
  if (auto v = Intestazione(m, "X-Mozilla-Status")) {
    const std::string_view t = testo::Trim(*v);
    uint32_t n = 0;
    // More than four digits or any non-hex character voids the whole header value, so a
    // half-parsed number never sets flags.
    bool ok = !t.empty() && t.size() <= 4;
    for (char c : t) {
      const char d = testo::MinuscoloAscii(c);
      if (d >= '0' && d <= '9') n = n * 16 + uint32_t(d - '0');
      else if (d >= 'a' && d <= 'f') n = n * 16 + uint32_t(d - 'a' + 10);
      else ok = false;
    }
    if (ok) {
      if (n & 0x0001) flag |= 1;
      if (n & 0x0002) flag |= 2;
      if (n & 0x0004) flag |= 4;
      if (n & 0x1000) flag |= 32;
      if (n & 0x0008) eliminato = true;
    }
  }
  if (file) {
    size_t i = file->find(":2,");
    if (i == std::string::npos) i = file->find("!2,");
    if (i != std::string::npos) {
      for (char c : std::string_view(*file).substr(i + 3)) {
        if (c == 'S') flag |= 1;
        else if (c == 'R') flag |= 2;
        else if (c == 'F') flag |= 4;
        else if (c == 'P') flag |= 32;
        else if (c == 'T') eliminato = true;
      }
    }
  }
  return {flag, eliminato};
}

// Copies the message without the client's own headers; the other header lines and everything from
// the empty line on stay byte for byte.
std::string OThunderbird::SenzaIntestazioniMozilla(std::string_view m) {
  const size_t fine = FineIntestazioni(m);
  std::string out;
  out.reserve(m.size());
  bool scarta = false;
  size_t i = 0;
  while (i < fine) {
    size_t j = m.find('\n', i);
    j = j == std::string_view::npos || j >= fine ? fine : j + 1;
    const std::string_view riga = m.substr(i, j - i);
    // A folded line belongs to the header above it, so it keeps the previous decision and is
    // dropped or copied together with it.
    const bool continua = !riga.empty() && (riga[0] == ' ' || riga[0] == '\t');
    if (!continua)
      scarta = testo::IniziaIgnoraCase(riga, "X-Mozilla-") || testo::IniziaIgnoraCase(riga, "X-Account-Key:");
    if (!scarta) out.append(riga);
    i = j;
  }
  out.append(m.substr(fine));
  return out;
}

namespace {

int Esa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = testo::MinuscoloAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

[[noreturn]] void Errato(std::string_view nome) {
  throw OErrore(OGenereErrore::Permanente, "preferenza non leggibile: " + std::string(nome));
}

std::string Decodifica(std::string_view v, std::string_view nome) {
  if (v.find('\\') == std::string_view::npos) return std::string(v);
  std::u16string u;
  size_t i = 0;
  while (i < v.size()) {
    const size_t b = v.find('\\', i);
    const size_t fine = b == std::string_view::npos ? v.size() : b;
    u += utf8::AUtf16(v.substr(i, fine - i));
    if (b == std::string_view::npos) break;
    i = b + 1;
    if (i >= v.size()) Errato(nome);
    const char c = v[i++];
    // Takes exactly n hex digits and advances i past them; running out of text or meeting another
    // character is an error.
    auto esa = [&](int n) {
      uint32_t x = 0;
      for (int k = 0; k < n; ++k) {
        if (i >= v.size() || Esa(v[i]) < 0) Errato(nome);
        x = x * 16 + uint32_t(Esa(v[i++]));
      }
      return char16_t(x);
    };
    switch (c) {
      case 'n': u += u'\n'; break;
      case 'r': u += u'\r'; break;
      case 't': u += u'\t'; break;
      case 'f': u += u'\f'; break;
      case 'v': u += u'\v'; break;
      case 'a': u += char16_t(7); break;
      case 'b': u += char16_t(8); break;
      case 'e': u += char16_t(27); break;
      case 'x': u += esa(2); break;
      case 'u': u += esa(4); break;
      case 'c': {
        if (i >= v.size()) Errato(nome);
        // Control escapes cover '@' to '_', codes 64 to 95, which map to 0 to 31: \cA gives 1.
        const int k = uint8_t(testo::MaiuscoloAscii(v[i]));
        if (k < 64 || k > 95) Errato(nome);
        ++i;
        u += char16_t(k - 64);
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          // Up to three octal digits in total: \101 is 1, then 8, then 65, the letter A. The mask
          // keeps \777 (511) within a byte, as 255.
          uint32_t x = uint32_t(c - '0');
          for (int k = 0; k < 2 && i < v.size() && v[i] >= '0' && v[i] <= '7'; ++k) x = x * 8 + uint32_t(v[i++] - '0');
          u += char16_t(x & 0xFF);
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
          Errato(nome);
        } else {
          // Any other character stands for itself (a whole UTF-8 sequence when it begins one).
          size_t k = i - 1;
          utf8::Decodifica(v, k);
          u += utf8::AUtf16(v.substr(i - 1, k - (i - 1)));
          i = k;
        }
    }
  }
  return utf8::DaUtf16(u);
}

}  // namespace

// Collects the user_pref entries as text, whatever their type: a port 993 is stored as "993" and a
// boolean as "true". An entry that does not fit the form is skipped and the search goes on; a
// repeated name keeps the last value.
std::map<std::string, std::string> OThunderbird::LeggiPreferenze(std::string_view t) {
  std::map<std::string, std::string> out;
  static constexpr std::string_view kInizio = "user_pref(\"";
  auto spazio = [](char c) { return testo::IsSpazio(c); };
  for (size_t at = t.find(kInizio); at != std::string_view::npos; at = t.find(kInizio, at + 1)) {
    size_t i = at + kInizio.size();
    const size_t chiude = t.find('"', i);
    if (chiude == std::string_view::npos) break;  // no later match can close either
    if (chiude == i) continue;
    const std::string_view nome = t.substr(i, chiude - i);
    i = chiude + 1;
    if (i >= t.size() || t[i] != ',') continue;
    ++i;
    while (i < t.size() && spazio(t[i])) ++i;
    auto chiusura = [&](size_t k) -> size_t {  // \s*\); from k, the position after it or npos
      while (k < t.size() && spazio(t[k])) ++k;
      if (k + 1 < t.size() && t[k] == ')' && t[k + 1] == ';') return k + 2;
      return std::string_view::npos;
    };
    std::optional<std::string> valore;
    if (i < t.size() && t[i] == '"') {
      // A backslash skips the character after it, so an escaped quote does not end the value. The
      // step of two can carry k past the end, hence the bound check before it is used.
      size_t k = i + 1;
      while (k < t.size() && t[k] != '"') k += t[k] == '\\' ? 2 : 1;
      if (k < t.size() && chiusura(k + 1) != std::string_view::npos)
        valore = Decodifica(t.substr(i + 1, k - i - 1), nome);
    }
    if (!valore) {
      size_t k = i;
      while (k < t.size() && t[k] != ')' && !spazio(t[k])) ++k;
      if (k == i || chiusura(k) == std::string_view::npos) continue;
      // A bare value that begins with a quote is a quoted string that did not close: empty.
      valore = t[i] == '"' ? std::string() : std::string(t.substr(i, k - i));
    }
    out[std::string(nome)] = std::move(*valore);
  }
  return out;
}

std::map<std::string, std::string> OThunderbird::Preferenze(const std::string& profilo) {
  auto t = OLetturaLimitata::Leggi(fs::path(profilo) / "prefs.js", kMassimoPreferenze);
  if (!t) return {};
  std::string_view v(*t);
  if (v.substr(0, 3) == "\xEF\xBB\xBF") v.remove_prefix(3);
  return LeggiPreferenze(v);
}

// Follows the chain of keys from the account list to each account's server and first identity, and
// from the identity to its SMTP server. An account without a server, or whose type is neither imap
// nor pop3, is left out.
std::vector<OThunderbirdAccount> OThunderbird::Account(const std::string& profilo) {
  const auto p = Preferenze(profilo);
  std::vector<OThunderbirdAccount> out;
  if (p.empty()) return out;
  auto P = [&](const std::string& k) -> std::string {
    auto it = p.find(k);
    return it == p.end() ? std::string() : it->second;
  };
  auto primo = [](std::string_view s) {
    const size_t c = s.find(',');
    return std::string(testo::Trim(s.substr(0, c)));
  };
  const std::string chiavi = P("mail.accountmanager.accounts");
  for (std::string_view parte : testo::Dividi(chiavi, ',')) {
    const std::string a(testo::Trim(parte));
    if (a.empty()) continue;
    const std::string s = P("mail.account." + a + ".server");
    if (s.empty()) continue;
    const std::string srv = "mail.server." + s + ".";
    const std::string tipo = P(srv + "type");
    if (tipo != "imap" && tipo != "pop3") continue;
    const std::string id = primo(P("mail.account." + a + ".identities"));
    std::string smtp = P("mail.identity." + id + ".smtpServer");
    // Also reached when the account has no identity, since the lookup then finds nothing; the
    // default SMTP server applies.
    if (smtp.empty()) smtp = P("mail.smtp.defaultserver");
    OThunderbirdAccount x;
    x.Chiave = a;
    x.Tipo = tipo;
    const std::string rel = P(srv + "directory-rel");
    std::string cartella;
    if (rel.rfind("[ProfD]", 0) == 0) {
      // Seven is the length of "[ProfD]". Normalising first exposes hidden climbs: "a/../../b"
      // becomes "../b" and is refused, while "Mail/../ImapMail/x" becomes "ImapMail/x" and passes.
      const fs::path resto = fs::path(rel.substr(7)).lexically_normal();
      // A relative value that climbs out of the profile is not the profile's.
      if (!resto.empty() && !resto.is_absolute() && *resto.begin() != "..") cartella = Pieno(fs::path(profilo) / resto);
    }
    if (cartella.empty()) cartella = P(srv + "directory");
    if (!cartella.empty() && DiSistema(cartella)) {
      VelLog::Info("cartella di un account di Thunderbird ignorata, in una cartella di sistema: " + cartella);
      // Only the folder is dropped; the account itself is still returned with its other settings.
      cartella.clear();
    }
    if (!cartella.empty()) x.Cartella = cartella;
    x.Sicurezza = Numero(p, srv + "socketType").value_or(3);
    const bool imap = tipo == "imap";
    // The default port depends on the security value, so that must be read first. An imap account
    // with neither key gets security 3 and port 993; with socketType 2 and no port it gets 143.
    x.Porta = Numero(p, srv + "port").value_or(x.Sicurezza == 3 ? (imap ? 993 : 995) : (imap ? 143 : 110));
    x.Indirizzo = P("mail.identity." + id + ".useremail");
    x.Nome = P("mail.identity." + id + ".fullName");
    x.Server = P(srv + "hostname");
    x.Utente = P(srv + "userName");
    if (!smtp.empty()) x.ServerSmtp = P("mail.smtpserver." + smtp + ".hostname");
    x.PortaSmtp = Numero(p, "mail.smtpserver." + smtp + ".port").value_or(465);
    x.SicurezzaSmtp = Numero(p, "mail.smtpserver." + smtp + ".try_ssl").value_or(3);
    out.push_back(std::move(x));
  }
  return out;
}

// Lists the address book databases found in the profile directory itself. The preferences supply
// only names, so a book that they do not mention is still listed.
std::vector<OThunderbirdRubrica> OThunderbird::Rubriche(const std::string& profilo) {
  std::error_code e;
  if (!fs::is_directory(profilo, e)) return {};
  const auto p = Preferenze(profilo);
  std::map<std::string, std::string, testo::MinoreIgnoraCase> descrizioni;
  static constexpr std::string_view kPre = "ldap_2.servers.", kFile = ".filename";
  for (const auto& [nome, valore] : p) {
    if (nome.size() < 15 || nome.rfind(kPre, 0) != 0 || nome.size() < kFile.size() ||
        nome.compare(nome.size() - kFile.size(), kFile.size(), kFile) != 0)
      continue;
    // "ldap_2.servers.pab.filename" leads to "ldap_2.servers.pab.description"; the description is
    // then stored under the file name, which is how the loop over the directory looks it up.
    auto d = p.find(nome.substr(0, nome.size() - kFile.size()) + ".description");
    if (d != p.end() && !d->second.empty()) descrizioni[valore] = d->second;
  }
  struct Voce {
    OThunderbirdRubrica r;
    int gruppo;
  };
  std::vector<Voce> voci;
  Voci v = Elenca(profilo, profilo);
  OrdinaStabile(v.file, [](const auto& f) { return std::string_view(f.first); });
  for (const auto& [nome, dim] : v.file) {
    if (!testo::FinisceIgnoraCase(nome, ".sqlite")) continue;
    const bool raccolti = testo::UgualeIgnoraCase(nome, "history.sqlite");
    if (!raccolti && !testo::IniziaIgnoraCase(nome, "abook")) continue;
    const bool personale = testo::UgualeIgnoraCase(nome, "abook.sqlite");
    // The group fixes the order: the personal book first, the other books next, collected
    // addresses last.
    Voce x{{"", (fs::path(profilo) / nome).string(), raccolti}, personale ? 0 : raccolti ? 2 : 1};
    auto d = descrizioni.find(nome);
    if (d != descrizioni.end() && d->second.rfind("chrome://", 0) != 0) x.r.Nome = d->second;
    else if (raccolti) x.r.Nome = "Indirizzi raccolti";
    else if (personale) x.r.Nome = "Rubrica personale";
    else x.r.Nome = nome.substr(0, nome.size() - 7);
    voci.push_back(std::move(x));
  }
  const OConfrontoCultura cultura;
  // Within a group the displayed names are ordered by the collator; equal names keep the file name
  // order from the earlier sort.
  std::stable_sort(voci.begin(), voci.end(), [&](const Voce& a, const Voce& b) {
    if (a.gruppo != b.gruppo) return a.gruppo < b.gruppo;
    return cultura.Confronta(a.r.Nome, b.r.Nome) < 0;
  });
  std::vector<OThunderbirdRubrica> out;
  for (auto& x : voci) out.push_back(std::move(x.r));
  return out;
}

}  // namespace vel
