/*
 * Turns attachment names into usable file names, judges them by extension, and reads or creates
 * the files themselves. NomeSicuro is the base: Estensione works on its result and Pericoloso on
 * that extension, so the verdict concerns the name as it would be saved. Limitato shortens very
 * long names beforehand without changing what NomeSicuro finds at the end. For the files,
 * CartellaTemporanea only computes a path, CartellaPrivata creates or checks a folder, and
 * ScriviNuovo writes into a folder without checking it.
 */
#include "engine/messaggi/VelAllegati.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/OAtomicFile.h"
#include "core/OControllo.h"
#include "core/OFile.h"
#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUtf8.h"
#include "core/VelPaths.h"
#include "engine/messaggi/VelAllegato.h"

namespace vel {
namespace fs = std::filesystem;

namespace {

// Entries are lower case with their dot because Pericoloso compares them exactly. The array size
// must equal their number: a spare slot would be an empty view and match every name without an
// extension.
constexpr std::array<std::string_view, 70> kPericolose{
    ".exe",        ".com",  ".scr",     ".pif",      ".bat",         ".cmd",          ".msi",
    ".msp",        ".mst",  ".msc",     ".cpl",      ".dll",         ".sys",          ".vbs",
    ".vbe",        ".js",   ".jse",     ".wsf",      ".wsh",         ".ws",           ".wsc",
    ".hta",        ".ps1",  ".psm1",    ".psd1",     ".ps1xml",      ".psc1",         ".lnk",
    ".url",        ".scf",  ".reg",     ".inf",      ".application", ".appref-ms",    ".gadget",
    ".jar",        ".chm",  ".xll",     ".msix",     ".appx",        ".appinstaller", ".settingcontent-ms",
    ".library-ms", ".iso",  ".img",     ".vhd",      ".vhdx",        ".docm",         ".dotm",
    ".xlsm",       ".xltm", ".xlam",    ".pptm",     ".potm",        ".ppam",         ".ppsm",
    ".sldm",       ".app",  ".command", ".pkg",      ".dmg",         ".sh",           ".bash",
    ".run",        ".bin",  ".desktop", ".appimage", ".py",          ".pl",           ".rb"};

constexpr std::array<std::string_view, 22> kRiservati{"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                                      "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                      "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// The two limits are independent: the first counts code points, the second bytes, and a name must
// satisfy both.
constexpr size_t kMassimoCaratteri = 150;
constexpr size_t kMassimoByte = 255;  // what a Linux file name may hold
constexpr size_t kMassimaEstensione = 20;

// Where the last dot of a name is, or npos.
size_t Punto(std::string_view nome) { return nome.rfind('.'); }

// The prefix of `s` with at most `caratteri` code points and `byte` bytes.
std::string_view Taglia(std::string_view s, size_t caratteri, size_t byte) {
  // i moves only after a whole character is known to fit, so a cut never splits one: with one byte
  // left, a two-byte "è" is dropped.
  size_t i = 0, n = 0;
  while (i < s.size() && n < caratteri) {
    size_t j = i;
    utf8::Decodifica(s, j);
    if (j > byte) break;
    i = j;
    ++n;
  }
  return s.substr(0, i);
}

}  // namespace

std::string VelAllegato::ToString() const { return Nome + " (" + VelAllegati::Dimensione(Dimensione) + ")"; }

// The order of steps matters: characters are replaced before trimming, and the device-name prefix
// is added before the length check so that its "_" is counted.
std::string VelAllegati::NomeSicuro(std::string_view nome) {
  // Both separators count on any system: "C:\docs\a.pdf" gives "a.pdf". A name ending in a
  // separator leaves nothing and later becomes "allegato".
  if (size_t taglio = nome.find_last_of("/\\"); taglio != std::string_view::npos) nome = nome.substr(taglio + 1);
  std::string r;
  r.reserve(nome.size());
  for (size_t i = 0; i < nome.size();) {
    const size_t prima = i;
    const char32_t cp = utf8::Decodifica(nome, i);
    // A replacement character decoded from a single byte marks a broken byte; a genuine U+FFFD
    // takes three bytes and is kept.
    const bool invalido = cp == utf8::kSostituto && i - prima == 1;
    if (utf8::Controllo(cp) || invalido || std::u32string_view(U"<>:|?*\"").find(cp) != std::u32string_view::npos)
      r += '_';
    else r.append(nome.substr(prima, i - prima));
  }
  // No hidden file (a shell's start-up file among them), no "." or "..", no trailing dots.
  std::string_view v = testo::Trim(r);
  while (!v.empty() && (v.front() == '.' || v.front() == ' ')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '.' || v.back() == ' ')) v.remove_suffix(1);
  std::string esito = v.empty() ? std::string("allegato") : std::string(v);

  const size_t p = Punto(esito);
  // Without a dot p is npos and the whole name is compared; "con.txt" is compared as "con" and
  // becomes "_con.txt".
  const std::string_view radice = std::string_view(esito).substr(0, p);
  for (std::string_view d : kRiservati)
    if (testo::UgualeIgnoraCase(radice, d)) {
      esito = "_" + esito;
      // radice points into the string just replaced, so the loop must not go round again.
      break;
    }

  if (utf8::LunghezzaCodePoint(esito) > kMassimoCaratteri || esito.size() > kMassimoByte) {
    const size_t q = Punto(esito);
    std::string estensione = q == std::string::npos ? std::string() : esito.substr(q);
    // The dot is included in the 20. A longer tail is treated as ordinary text and cut with the
    // rest.
    if (utf8::LunghezzaCodePoint(estensione) > kMassimaEstensione) estensione.clear();
    std::string_view stelo = std::string_view(esito).substr(0, estensione.empty() ? esito.size() : q);
    // For 200 letters and ".pdf" the stem keeps 146 characters. If each takes two bytes, the 251
    // bytes left stop it at 125. The subtraction below cannot wrap: 20 characters are at most 80
    // bytes.
    const size_t caratteri = kMassimoCaratteri - utf8::LunghezzaCodePoint(estensione);
    esito = std::string(Taglia(stelo, caratteri, kMassimoByte - estensione.size())) + estensione;
  }
  return esito;
}

std::string VelAllegati::Limitato(std::string_view nome) {
  // A name that fits is returned untouched, folders included; NomeSicuro removes them later.
  if (nome.size() <= kMassimoByte) return std::string(nome);
  if (size_t taglio = nome.find_last_of("/\\"); taglio != std::string_view::npos) nome = nome.substr(taglio + 1);
  // What cleaning trims at the end must not push the extension out of the kept tail.
  while (!nome.empty() && (nome.back() == '.' || nome.back() == ' ')) nome.remove_suffix(1);
  if (nome.size() <= kMassimoByte) return std::string(nome);
  // The tail holds any extension cleaning would keep; both cuts fall on a character's start.
  auto continuazione = [&](size_t i) { return (uint8_t(nome[i]) & 0xC0) == 0x80; };
  // Room for 20 characters of four bytes, plus 8 to spare: 88 bytes.
  constexpr size_t kCoda = 4 * kMassimaEstensione + 8;
  // The head gets the other 167 bytes. A 300-byte name keeps bytes 0 to 166 and 212 to 299. The
  // head's cut moves back and the tail's forward, so the result can only shrink below 255.
  size_t fine = kMassimoByte - kCoda, coda = nome.size() - kCoda;
  while (fine > 0 && continuazione(fine)) --fine;
  while (coda < nome.size() && continuazione(coda)) ++coda;
  return std::string(nome.substr(0, fine)) + std::string(nome.substr(coda));
}

std::string VelAllegati::Estensione(std::string_view nome) {
  // Cleaning first means "setup.EXE. " loses its trailing dot and blank and yields ".exe", while
  // ".profile" becomes "profile" and has no extension.
  const std::string s = NomeSicuro(nome);
  const size_t p = Punto(s);
  return p == std::string::npos ? std::string() : testo::Minuscolo(std::string_view(s).substr(p));
}

bool VelAllegati::Pericoloso(std::string_view nome) {
  const std::string e = Estensione(nome);
  for (std::string_view d : kPericolose)
    if (e == d) return true;
  return false;
}

std::string VelAllegati::Dimensione(int64_t byte) { return formato::Dimensione(OTranslate::Cultura(), byte); }

std::optional<std::string> VelAllegati::PerAnteprima(const fs::path& file, int64_t limite) {
  std::error_code ec;
  const auto stato = fs::status(file, ec);
  // The type is checked before reading, since opening something like a pipe could block.
  if (ec || !fs::is_regular_file(stato)) return std::nullopt;
  const auto lunghezza = fs::file_size(file, ec);
  // The limit is raised to 0 before the cast, as -1 would turn into a huge unsigned value and
  // admit any size.
  if (ec || lunghezza > uint64_t(std::max<int64_t>(limite, 0))) return std::nullopt;
  auto byte = OFile::Leggi(file, ec);
  // A file that grew after the look is refused as well.
  if (!byte || int64_t(byte->size()) > limite) return std::nullopt;
  return byte;
}

fs::path VelAllegati::CartellaTemporanea() {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/')
    return fs::path(run) / "Velmaris" / "allegati";
  // As with the runtime folder, an empty or relative value is ignored, so the result does not
  // depend on the working directory.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const fs::path base = cache && cache[0] == '/' ? fs::path(cache) : VelPaths::Home() / ".cache";
  return base / "Velmaris" / "allegati";
}

void VelAllegati::CartellaPrivata(const fs::path& cartella) {
  auto rifiuta = [&](const char* perche) {
    throw fs::filesystem_error(std::string("cartella degli allegati ") + perche, cartella,
                               std::make_error_code(std::errc::permission_denied));
  };
  struct stat st {};
  // lstat does not follow links, so a link to a folder is seen as a link and refused below.
  if (::lstat(cartella.c_str(), &st) != 0) {
    if (errno != ENOENT)
      throw fs::filesystem_error("cartella degli allegati non accessibile", cartella,
                                 std::error_code(errno, std::generic_category()));
    // Only the last level is created; a missing parent is an error. EEXIST is accepted because
    // another process may have just made it, and the second lstat lets the checks below judge
    // whatever is there.
    if (::mkdir(cartella.c_str(), 0700) != 0 && errno != EEXIST)
      throw fs::filesystem_error("cartella degli allegati non creata", cartella,
                                 std::error_code(errno, std::generic_category()));
    if (::lstat(cartella.c_str(), &st) != 0) rifiuta("sparita");
  }
  if (!S_ISDIR(st.st_mode)) rifiuta("non è una cartella");
  if (st.st_uid != ::geteuid()) rifiuta("di un altro utente");
  // Any group or other bit is enough: 0750 leaves 050 and is refused. An existing folder's mode is
  // not corrected.
  if ((st.st_mode & 077) != 0) rifiuta("aperta ad altri utenti");
}

void VelAllegati::ScriviNuovo(const fs::path& file, std::string_view byte) {
  OAtomicFile::Crea(file, byte, true, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace vel
