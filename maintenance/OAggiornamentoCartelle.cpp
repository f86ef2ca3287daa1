// The installer's folder steps: a whole copy beside the program folder, swapped in by one exchange
// of names, with a journal written before each step so that a run cut short is finished or undone.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFile.h"
#include "core/OHex.h"
#include "core/VelPaths.h"
#include "maintenance/OAggiornamento.h"
#include "maintenance/OAggiornamentoException.h"
#include "maintenance/VelSpostaArchivio.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

std::string Normale(const std::string& p) { return VelSpostaArchivio::Normalizza(p); }

[[noreturn]] void ErroreDi(const char* cosa, const fs::path& p, int e) {
  throw fs::filesystem_error(cosa, p, std::error_code(e, std::generic_category()));
}

uint64_t Inode(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
}

void SincronizzaSopra(const fs::path& p) { OAtomicFile::SincronizzaCartella(p.parent_path()); }

void Rinomina(const fs::path& da, const fs::path& a) {
  if (::renameat2(AT_FDCWD, da.c_str(), AT_FDCWD, a.c_str(), RENAME_NOREPLACE) != 0) ErroreDi("rename", da, errno);
  SincronizzaSopra(a);
}

// One exchange of the two names; false when the file system cannot do it.
bool Scambia(const fs::path& a, const fs::path& b) {
  if (OAggiornamento::SenzaScambio) return false;
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
    SincronizzaSopra(a);
    return true;
  }
  if (errno == EINVAL || errno == ENOSYS) return false;
  ErroreDi("rename", a, errno);
}

// What the journal keeps: the step under way, the folders, and the inodes that tell which
// folder holds which version after a kill.
struct Diario {
  std::string Fase, Cartella, Nuova, Prima;
  uint64_t InodeNuova = 0, InodeVecchia = 0;

  void Scrivi() const {
    Json j;
    j["Fase"] = Fase;
    j["Cartella"] = Cartella;
    j["Nuova"] = Nuova;
    j["Prima"] = Prima;
    j["InodeNuova"] = InodeNuova;
    j["InodeVecchia"] = InodeVecchia;
    OCartelle::CreaPrivate(OAggiornamento::FileDiario().parent_path());
    OAtomicFile::ScriviTesto(OAggiornamento::FileDiario(), j.dump(2), true);
  }
  // Writes the step, then lets the tests stop there.
  void Passo(const std::string& fase) {
    Fase = fase;
    Scrivi();
    if (OAggiornamento::AlPasso) OAggiornamento::AlPasso(fase);
  }
  static std::optional<Diario> Leggi() {
    auto t = OFile::LeggiSeEsiste(OAggiornamento::FileDiario());
    if (!t) return std::nullopt;
    Json j = Json::parse(*t, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    Diario d;
    auto testo = [&](const char* k) { return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : ""; };
    auto numero = [&](const char* k) {
      return j.contains(k) && j[k].is_number_unsigned() ? j[k].get<uint64_t>() : uint64_t(0);
    };
    d.Fase = testo("Fase");
    d.Cartella = testo("Cartella");
    d.Nuova = testo("Nuova");
    d.Prima = testo("Prima");
    d.InodeNuova = numero("InodeNuova");
    d.InodeVecchia = numero("InodeVecchia");
    // Only the names an installation makes beside its program folder.
    if (d.Cartella.empty() || d.Cartella != Normale(d.Cartella) || d.Prima != d.Cartella + ".prima" ||
        !d.Nuova.starts_with(d.Cartella + ".nuova-"))
      return std::nullopt;
    return d;
  }
};

void Cancella() {
  std::error_code ec;
  fs::remove(OAggiornamento::FileDiario(), ec);
}

void CopiaFile(const fs::path& da, const fs::path& a, mode_t modo) {
  int in = ::open(da.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) ErroreDi("open", da, errno);
  int out = ::open(a.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo & 0755);
  if (out < 0) {
    int e = errno;
    ::close(in);
    ErroreDi("open", a, e);
  }
  char buf[1 << 16];
  int e = 0;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      e = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t scritti = 0; scritti < n && !e;) {
      ssize_t w = ::write(out, buf + scritti, size_t(n - scritti));
      if (w < 0 && errno != EINTR) e = errno;
      else if (w > 0) scritti += w;
    }
    if (e) break;
  }
  // The mode as it was, whatever the umask took away.
  if (!e && ::fchmod(out, modo & 0755) != 0) e = errno;
  if (!e && ::fsync(out) != 0) e = errno;
  ::close(in);
  if (::close(out) != 0 && !e) e = errno;
  if (e) ErroreDi("copy", a, e);
}

void RimuoviTutto(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// The roll-back's exchange, repeatable: what a cut-short one left is taken up again.
void RimettiDaDiario(Diario& d) {
  const fs::path cartella = d.Cartella, prima = d.Prima;
  const uint64_t ic = Inode(cartella), ip = Inode(prima);
  if (ip != 0 && ip == d.InodeVecchia) {
    if (ic == 0) {
      Rinomina(prima, cartella);
    } else if (!Scambia(prima, cartella)) {
      // Without the exchange: the rejected version goes first, then the previous one comes back.
      fs::remove_all(cartella);
      SincronizzaSopra(cartella);
      Rinomina(prima, cartella);
    }
  }
  // The rejected version, now under the aside name, goes.
  if (Inode(prima) != 0 && Inode(prima) != d.InodeVecchia) {
    fs::remove_all(prima);
    SincronizzaSopra(prima);
  }
}

}  // namespace

fs::path OAggiornamento::FileDiario() {
  return VelPaths::CartellaDatiPredefinita() / "aggiornamenti" / "installazione.json";
}

void OAggiornamento::CopiaCartella(const std::string& da, const std::string& a) {
  struct stat st {};
  if (::lstat(da.c_str(), &st) != 0) ErroreDi("stat", da, errno);
  if (!S_ISDIR(st.st_mode)) ErroreDi("copy", da, ENOTDIR);
  if (::mkdir(a.c_str(), 0700) != 0) ErroreDi("mkdir", a, errno);
  for (const auto& e : fs::directory_iterator(da)) {
    const fs::path sorgente = e.path(), destinazione = fs::path(a) / e.path().filename();
    struct stat v {};
    if (::lstat(sorgente.c_str(), &v) != 0) ErroreDi("stat", sorgente, errno);
    if (S_ISREG(v.st_mode)) {
      CopiaFile(sorgente, destinazione, v.st_mode);
    } else if (S_ISLNK(v.st_mode)) {
      fs::create_symlink(fs::read_symlink(sorgente), destinazione);
    } else if (S_ISDIR(v.st_mode)) {
      CopiaCartella(sorgente.string(), destinazione.string());
    }
  }
  if (::chmod(a.c_str(), st.st_mode & 0755) != 0) ErroreDi("chmod", a, errno);
  OAtomicFile::SincronizzaCartella(a);
}

void OAggiornamento::Installa(const std::string& nuova, const std::string& cartellaData) {
  Diario d;
  d.Cartella = Normale(cartellaData);
  d.Prima = d.Cartella + ".prima";
  d.Nuova = d.Cartella + ".nuova-" + OGuid::Nuovo().N();
  const fs::path cartella = d.Cartella, prima = d.Prima, copia = d.Nuova;
  if (!cartella.has_parent_path() || cartella == cartella.root_path())
    throw OAggiornamentoException("installazione non riuscita: cartella del programma non valida");
  const bool esiste = fs::exists(cartella);
  try {
    PulisciVecchie(d.Cartella);
    d.Passo("copia");
    CopiaCartella(nuova, d.Nuova);
    SincronizzaSopra(copia);
    d.InodeNuova = Inode(copia);
  } catch (const std::exception&) {
    RimuoviTutto(copia);
    Cancella();
    std::throw_with_nested(OAggiornamentoException(esiste ? "installazione non riuscita: rimessa la versione di prima"
                                                          : "prima installazione non riuscita"));
  }
  if (!esiste) {
    try {
      d.Passo("prima-installazione");
      Rinomina(copia, cartella);
      d.Passo("installata");
      return;
    } catch (const std::exception&) {
      RimuoviTutto(copia);
      Cancella();
      std::throw_with_nested(OAggiornamentoException("prima installazione non riuscita"));
    }
  }
  d.InodeVecchia = Inode(cartella);
  try {
    if (fs::exists(prima)) {
      d.Passo("togli-prima");
      fs::remove_all(prima);
      SincronizzaSopra(prima);
    }
    d.Passo("scambio");
    if (Scambia(copia, cartella)) {
      d.Passo("prima");
      Rinomina(copia, prima);
    } else {
      d.Passo("da-parte");
      Rinomina(cartella, prima);
      d.Passo("metti");
      Rinomina(copia, cartella);
    }
    d.Passo("installata");
  } catch (const std::exception&) {
    // Back to the previous version in place, whatever the step that failed; the journal stays
    // when that is not possible here, for the next installer or start to finish.
    try {
      if (Inode(cartella) == 0 && Inode(prima) == d.InodeVecchia) Rinomina(prima, cartella);
      else if (Inode(cartella) == d.InodeNuova && Inode(copia) == d.InodeVecchia) Scambia(copia, cartella);
      if (Inode(cartella) == d.InodeVecchia) {
        RimuoviTutto(copia);
        Cancella();
      }
    } catch (const std::exception&) {
    }
    std::throw_with_nested(
        OAggiornamentoException("installazione non riuscita: un file della cartella del programma non si sposta"));
  }
}

bool OAggiornamento::RimettiPrima(const std::string& cartellaData) {
  Diario d;
  d.Cartella = Normale(cartellaData);
  d.Prima = d.Cartella + ".prima";
  if (Inode(d.Prima) == 0) return false;
  if (auto letto = Diario::Leggi(); letto && letto->Cartella == d.Cartella) d.Nuova = letto->Nuova;
  else d.Nuova = d.Cartella + ".nuova-" + OGuid::Nuovo().N();
  d.InodeNuova = Inode(d.Cartella);
  d.InodeVecchia = Inode(d.Prima);
  d.Passo("rimetti");
  RimettiDaDiario(d);
  Cancella();
  return true;
}

bool OAggiornamento::Recupera() {
  auto d = Diario::Leggi();
  if (!d) {
    Cancella();
    return false;
  }
  const fs::path cartella = d->Cartella, prima = d->Prima, copia = d->Nuova;
  const uint64_t ic = Inode(cartella);
  if (d->Fase == "rimetti") {
    RimettiDaDiario(*d);
  } else if (d->Fase == "copia" || d->Fase == "togli-prima" || d->Fase == "scambio" || d->Fase == "prima") {
    if (ic != 0 && ic == d->InodeNuova) {
      // The exchange was made: the old version still under the copy's name goes aside.
      if (Inode(copia) != 0) {
        if (Inode(prima) != 0) fs::remove_all(prima);
        Rinomina(copia, prima);
      }
    } else {
      // Not yet: the program folder was never touched.
      fs::remove_all(copia);
    }
  } else if (d->Fase == "da-parte" || d->Fase == "metti" || d->Fase == "prima-installazione") {
    if (ic == 0) {
      if (Inode(copia) != 0 && Inode(copia) == d->InodeNuova) Rinomina(copia, cartella);
      else if (Inode(prima) != 0 && Inode(prima) == d->InodeVecchia) Rinomina(prima, cartella);
    }
    if (Inode(copia) != 0) fs::remove_all(copia);
  }
  Cancella();
  return true;
}

void OAggiornamento::Concludi() { Cancella(); }

int OAggiornamento::PulisciVecchie(const std::string& cartella) {
  const fs::path c = Normale(cartella);
  std::error_code ec;
  if (!c.has_parent_path() || !fs::is_directory(c.parent_path(), ec)) return 0;
  const std::string prefisso = c.filename().string() + ".vecchia-";
  int tolte = 0;
  for (const auto& e : fs::directory_iterator(c.parent_path(), ec)) {
    if (!e.is_directory() || e.is_symlink() || !e.path().filename().string().starts_with(prefisso)) continue;
    std::error_code er;
    fs::remove_all(e.path(), er);
    if (!er) ++tolte;
  }
  return tolte;
}

bool OAggiornamento::Sostituibile(const std::string& cartella) {
  const fs::path c = Normale(cartella);
  if (c == c.root_path() || !c.has_parent_path()) return false;
  // A packaged install belongs to the system's package manager.
  if (c.string() == "/usr" || c.string().starts_with("/usr/")) return false;
  for (const fs::path& dove : {c.parent_path(), c}) {
    const fs::path prova = dove / (".onlib-prova-" + OGuid::Nuovo().N());
    int fd = ::open(prova.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    if (::unlink(prova.c_str()) != 0) return false;
  }
  return true;
}

}  // namespace vel
