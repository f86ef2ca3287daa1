/*
 * Carries a whole folder tree to another place in steps that can be resumed after a kill and
 * undone after an error. Two small files in the data folder hold the state between runs: the
 * booking, written by Prenota and read by InAttesa, and the journal, which Esegui rewrites as it
 * goes. The journal's phase runs from "sposta" to "fatto", with "rimuovi" in between when files
 * are copied, and tells a resumed run which files in the target it may rely on. Errors and
 * cancellation inside the move end in one handler, which walks the list of placed files and
 * returns them to the old folder.
 */
#include "maintenance/VelSpostaArchivio.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/OAnnullamento.h"
#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFile.h"
#include "core/OFormato.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "core/records/VelJson.h"

namespace vel {
namespace fs = std::filesystem;

namespace {

// Lock files stand outside a move: they are neither listed nor counted in sizes, they do not make
// a target count as full, and they are deleted with the old folder.
bool Blocco(const fs::path& p) { return testo::Minuscolo(p.filename().string()).ends_with(".lock"); }

// `figlio` lies below `padre` (the comparison includes the separator: /Mail is not in /Mailbox).
bool Dentro(const std::string& figlio, const std::string& padre) {
  // The root needs its own case because it already ends in the separator: for padre "/" and figlio
  // "/home", figlio[1] is 'h', not '/'.
  return figlio.size() > padre.size() && figlio.compare(0, padre.size(), padre) == 0 &&
         (padre == "/" || figlio[padre.size()] == '/');
}

// Climbs to the nearest existing ancestor, since a target may not have been created yet: with only
// "/mnt/disk" present, "/mnt/disk/new/mail" gives "/mnt/disk". The root is its own parent, which
// ends the loop.
fs::path Esistente(fs::path p) {
  std::error_code ec;
  while (!fs::exists(p, ec) && p.has_parent_path() && p.parent_path() != p) p = p.parent_path();
  return p;
}

// One file by its path below the root, so the same Relativo joined to the old or the new folder
// names the source or its target.
struct Voce {
  fs::path Relativo;
  int64_t Byte = 0;
};

// The files that belong to a move: regular files at every depth, never through a link.
std::vector<Voce> Elenco(const fs::path& cartella) {
  std::vector<Voce> out;
  for (auto it = fs::recursive_directory_iterator(cartella); it != fs::recursive_directory_iterator(); ++it) {
    // is_regular_file follows links, so the separate is_symlink test is what keeps a link to a
    // file out of the list.
    if (!it->is_regular_file() || it->is_symlink() || Blocco(it->path())) continue;
    out.push_back({fs::relative(it->path(), cartella), int64_t(it->file_size())});
  }
  std::sort(out.begin(), out.end(), [](const Voce& a, const Voce& b) { return a.Relativo < b.Relativo; });
  return out;
}

void Errore(const std::string& cosa, const fs::path& p, int e) {
  throw fs::filesystem_error(cosa, p, std::error_code(e, std::generic_category()));
}

// Within one file system, never over an existing entry.
void Rinomina(const fs::path& da, const fs::path& a) {
  if (::renameat2(AT_FDCWD, da.c_str(), AT_FDCWD, a.c_str(), RENAME_NOREPLACE) != 0) Errore("rename", da, errno);
}

void Sincronizza(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) Errore("open", file, errno);
  int r = ::fsync(fd);
  // Saved before close, which may overwrite errno.
  int e = errno;
  ::close(fd);
  if (r != 0) Errore("fsync", file, e);
}

// A copy that never replaces anything, with the source's modification time, on the disk before
// the source may go.
void Copia(const fs::path& da, const fs::path& a) {
  fs::copy_file(da, a, fs::copy_options::none);
  // The time is set before the sync, so that it reaches the disk together with the contents.
  fs::last_write_time(a, fs::last_write_time(da));
  Sincronizza(a);
}

// Back to where it was: a rename when possible, else a copy, then the placed file goes.
void Rimetti(const fs::path& posto, const fs::path& origine) {
  // The original folder may already be gone, because TogliCartelleVuote can run before a later
  // step fails.
  OCartelle::CreaPrivate(origine.parent_path());
  if (::renameat2(AT_FDCWD, posto.c_str(), AT_FDCWD, origine.c_str(), RENAME_NOREPLACE) == 0) return;
  // Only EXDEV, two different file systems, leads to a copy. Other errors, an occupied original
  // name among them, are thrown and leave the placed file where it is.
  if (errno != EXDEV) Errore("rename", posto, errno);
  Copia(posto, origine);
  fs::remove(posto);
}

// The move's journal: which folders, renamed or copied, and how far.
struct Passi {
  std::string Da, A, Modo, Fase;
};

std::optional<Passi> LeggiPassi(const fs::path& file) {
  std::optional<std::string> t;
  try {
    t = OFile::LeggiSeEsiste(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!t) return std::nullopt;
  // With exceptions turned off, broken text gives a discarded value, which is not an object and is
  // refused on the next line.
  auto j = nlohmann::json::parse(*t, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  Passi p;
  for (auto [campo, k] : {std::pair{&p.Da, "Da"}, {&p.A, "A"}, {&p.Modo, "Modo"}, {&p.Fase, "Fase"}})
    if (j.contains(k) && j[k].is_string()) *campo = j[k].get<std::string>();
  // A field that is missing or not a string is still empty here. Without both folders and a known
  // mode the journal counts as none.
  if (p.Da.empty() || p.A.empty() || (p.Modo != "rinomina" && p.Modo != "copia")) return std::nullopt;
  return p;
}

void ScriviPassi(const fs::path& file, const Passi& p) {
  // An empty path means that the caller gave no data folder: the move then runs without a journal
  // and cannot be resumed.
  if (file.empty()) return;
  nlohmann::ordered_json j;
  j["Da"] = p.Da;
  j["A"] = p.A;
  j["Modo"] = p.Modo;
  j["Fase"] = p.Fase;
  OAtomicFile::ScriviTesto(file, j.dump(2), true);
}

}  // namespace

// The phase is not looked at, so a journal left at "fatto" counts as well until Annulla removes
// it; Esegui then returns early for that move if the target is there.
bool VelSpostaArchivio::Interrotto(const std::string& dati) {
  return !dati.empty() && LeggiPassi(fs::path(dati) / kFilePassi).has_value();
}

// Works on the text and does not resolve links: "/srv/x/../mail/" becomes "/srv/mail". The size
// test keeps "/" from becoming empty. Controlla, Prenota and Esegui all compare or store paths in
// this form.
std::string VelSpostaArchivio::Normalizza(const std::string& percorso) {
  std::string s = fs::absolute(fs::path(percorso)).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

int64_t VelSpostaArchivio::Dimensione(const std::string& cartella) {
  std::error_code ec;
  if (!fs::is_directory(cartella, ec)) return 0;
  int64_t n = 0;
  for (const auto& v : Elenco(cartella)) n += v.Byte;
  return n;
}

bool VelSpostaArchivio::StessoDisco(const std::string& a, const std::string& b) {
  struct stat x {
  }, y{};
  // Either path may not exist yet, so the device is that of its nearest existing ancestor. A
  // failed stat answers false, which leads to the copying mode, the one that also works on a
  // single file system.
  if (::stat(Esistente(Normalizza(a)).c_str(), &x) != 0 || ::stat(Esistente(Normalizza(b)).c_str(), &y) != 0)
    return false;
  return x.st_dev == y.st_dev;
}

std::optional<std::string> VelSpostaArchivio::Controlla(const std::string& archivio, const std::string& destinazione) {
  try {
    const std::string da = Normalizza(archivio), a = Normalizza(destinazione);
    // Linux file names are case-sensitive: folders compare exactly.
    if (da == a) return OTranslate::T("ArchivioStessaCartella", "È già la cartella della posta.");
    if (Dentro(a, da))
      return OTranslate::T("ArchivioDentroVecchia", "La cartella nuova non può stare dentro quella attuale.");
    if (Dentro(da, a))
      return OTranslate::T("ArchivioSopraVecchia", "La cartella nuova non può contenere quella attuale.");
    if (fs::exists(a)) {
      bool piena = false, archivioPresente = false;
      for (const auto& e : fs::directory_iterator(a)) {
        if (Blocco(e.path())) continue;
        // The loop goes on after the first entry, because ".omail" may come later and has a
        // message of its own.
        piena = true;
        if (e.path().filename() == ".omail") archivioPresente = true;
      }
      if (archivioPresente)
        return OTranslate::T("ArchivioGiaPresente",
                             "Quella cartella contiene già un archivio di Velmaris: scegline una vuota.");
      if (piena) return OTranslate::T("ArchivioCartellaNonVuota", "Scegli una cartella vuota (o creane una nuova).");
    }
    // Renaming needs no room for a second copy, so space is measured only between different file
    // systems.
    if (!StessoDisco(da, a)) {
      const int64_t serve = Dimensione(da);
      const fs::path dove = Esistente(a);
      const int64_t libero = SpazioLibero ? SpazioLibero(dove) : int64_t(fs::space(dove).available);
      // For an archive of 1000000000 bytes, 1067108864 must be free; exactly that amount is
      // accepted.
      if (libero < serve + kMargine)
        return formato::Componi(
            OTranslate::Cultura(),
            OTranslate::T("ArchivioSpazio", "Spazio insufficiente: servono {0}, sul disco ne restano {1}."),
            {formato::Dimensione(OTranslate::Cultura(), serve), formato::Dimensione(OTranslate::Cultura(), libero)});
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    // A folder that cannot be read or measured counts as a problem too: the exception's text
    // becomes the reason shown.
    return std::string(e.what());
  }
}

// Stores normalized paths and makes no checks of its own; whether the target is suitable is
// Controlla's question.
void VelSpostaArchivio::Prenota(const std::string& dati, const std::string& archivio, const std::string& destinazione) {
  OCartelle::CreaPrivate(dati);
  VelSpostamento s{Normalizza(archivio), Normalizza(destinazione)};
  OAtomicFile::ScriviTesto(fs::path(dati) / kFileBooking, VelJson::Scrivi(s), true);
}

std::optional<VelSpostamento> VelSpostaArchivio::InAttesa(const std::string& dati) {
  std::optional<std::string> t;
  try {
    t = OFile::LeggiSeEsiste(fs::path(dati) / kFileBooking);
  } catch (const std::exception& e) {
    VelLog::Errore("spostamento dell'archivio prenotato non leggibile", e);
    // A file that cannot be read is logged, whereas one whose text cannot be parsed gives none
    // without a log line.
    return std::nullopt;
  }
  if (!t) return std::nullopt;
  std::optional<VelSpostamento> s;
  try {
    s = VelJson::Leggi<VelSpostamento>(*t);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // A booking without both folders is no booking.
  if (!s || !s->Da || !s->A || s->Da->empty() || s->A->empty()) return std::nullopt;
  return s;
}

void VelSpostaArchivio::Annulla(const std::string& dati) {
  std::error_code ec;
  fs::remove(fs::path(dati) / kFileBooking, ec);
  fs::remove(fs::path(dati) / kFilePassi, ec);
}

void VelSpostaArchivio::TogliCartelleVuote(const std::string& cartella) {
  std::error_code ec;
  if (!fs::is_directory(cartella, ec)) return;
  std::vector<fs::path> sotto;
  for (auto it = fs::recursive_directory_iterator(cartella, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory() && !it->is_symlink()) sotto.push_back(it->path());
  // Longest path first: a subfolder's path is longer than its parent's, so "a/b/c" is removed
  // before "a/b" is tested for emptiness.
  std::sort(sotto.begin(), sotto.end(),
            [](const fs::path& a, const fs::path& b) { return a.string().size() > b.string().size(); });
  for (const auto& d : sotto)
    if (fs::is_empty(d, ec)) fs::remove(d, ec);
  // Starts true, so a folder with nothing left in it is removed as well. One other entry, or a
  // folder with a lock file's name, keeps it in place.
  bool soloBlocchi = true;
  for (const auto& e : fs::directory_iterator(cartella, ec)) soloBlocchi &= Blocco(e.path()) && !e.is_directory();
  if (!ec && soloBlocchi) {
    for (const auto& e : fs::directory_iterator(cartella, ec)) fs::remove(e.path(), ec);
    fs::remove(cartella, ec);
  }
}

std::optional<std::string> VelSpostaArchivio::Esegui(const VelSpostamento& s, const Progresso& progresso,
                                                     std::stop_token token, const std::string& cartellaDati) {
  const fs::path da = Normalizza(s.Da.value_or("")), a = Normalizza(s.A.value_or(""));
  const fs::path filePassi = cartellaDati.empty() ? fs::path() : fs::path(cartellaDati) / kFilePassi;
  std::optional<Passi> prima = filePassi.empty() ? std::nullopt : LeggiPassi(filePassi);
  // A journal of another pair of folders says nothing about this move and is ignored.
  if (prima && (prima->Da != da.string() || prima->A != a.string())) prima.reset();
  std::error_code ec;
  // Cut short after the last step, or after the old folder had gone: the mail is all in the target.
  if (prima && (prima->Fase == "fatto" || !fs::exists(da, ec)) && fs::is_directory(a, ec)) {
    ScriviPassi(filePassi, {da.string(), a.string(), prima->Modo, "fatto"});
    return std::nullopt;
  }
  if (!fs::is_directory(da, ec))
    return OTranslate::T("ArchivioVecchioMancante", "La cartella della posta attuale non esiste più.");
  // A resumed move keeps the mode it began with, because that decides whether files found in the
  // target may be incomplete.
  const bool rinomina = prima ? prima->Modo == "rinomina" : StessoDisco(da, a);
  Passi passi{da.string(), a.string(), rinomina ? "rinomina" : "copia", prima ? prima->Fase : "sposta"};
  // The handler at the end undoes exactly these, so files from an earlier run have to be entered
  // here too.
  std::vector<fs::path> posti;  // the files placed in the target, in order
  try {
    int64_t totale = 0, fatti = 0;
    if (prima && fs::is_directory(a)) {
      // What an earlier run placed belongs to this move (the target was empty when it began);
      // a copy that may have been cut short is made again.
      for (const auto& v : Elenco(a)) {
        // Say a copying run was killed during its third file: three names are in the target, the
        // last perhaps partial, and all three sources still exist, so all three are removed and
        // copied again. A rename leaves no partial file, and in the "rimuovi" phase the copies
        // were already checked, so those are kept.
        if (!rinomina && passi.Fase == "sposta" && fs::exists(da / v.Relativo)) {
          fs::remove(a / v.Relativo);
          continue;
        }
        posti.push_back(a / v.Relativo);
        totale += v.Byte;
        fatti += v.Byte;
      }
    }
    const std::vector<Voce> voci = Elenco(da);
    for (const auto& v : voci) totale += v.Byte;
    OCartelle::CreaPrivate(a);
    // Written before the first file is placed, so that a run cut short from here on finds its
    // journal.
    ScriviPassi(filePassi, passi);
    if (passi.Fase == "sposta") {
      for (const auto& v : voci) {
        // Cancellation is seen between files, only while they are being placed; it throws and is
        // undone like any error. The later checking and removal do not look at the token.
        LanciaSeAnnullato(token);
        const fs::path destinazione = a / v.Relativo;
        OCartelle::CreaPrivate(destinazione.parent_path());
        if (rinomina) Rinomina(da / v.Relativo, destinazione);
        else Copia(da / v.Relativo, destinazione);
        posti.push_back(destinazione);
        fatti += v.Byte;
        if (progresso) progresso(fatti, totale);
      }
    }
    if (!rinomina) {
      // A set, so a folder that received many files is synced once.
      std::set<fs::path> cartelle;
      for (const auto& v : voci) {
        const fs::path destinazione = a / v.Relativo;
        if (!fs::exists(destinazione) || fs::file_size(destinazione) != fs::file_size(da / v.Relativo))
          throw std::runtime_error(Testi::ArchivioVerificaFallita() + " " + destinazione.string());
        cartelle.insert(destinazione.parent_path());
      }
      // The new names are durable before any source file goes.
      for (const auto& c : cartelle) OAtomicFile::SincronizzaCartella(c);
      // Recorded before the first removal: from here a resumed run keeps the copies in the target,
      // which may be the only ones left, and goes on with the sources that remain.
      passi.Fase = "rimuovi";
      ScriviPassi(filePassi, passi);
      for (const auto& v : voci) {
        if (Rimozione) Rimozione(da / v.Relativo);
        else fs::remove(da / v.Relativo);
      }
    }
    TogliCartelleVuote(da.string());
    passi.Fase = "fatto";
    ScriviPassi(filePassi, passi);
    OLog::Log("archivio spostato: " + da.string() + " -> " + a.string() + " (" + std::to_string(voci.size()) +
              " file, " + formato::Numero(OTranslate::Cultura(), totale, "N0") + " byte, " +
              (rinomina ? "stesso disco" : "copiato e verificato") + (prima ? ", ripreso" : "") + ")");
    return std::nullopt;
  } catch (...) {
    // Kept aside so that the files can be put back first; its type is sorted out afterwards by
    // throwing it again.
    const auto errore = std::current_exception();
    bool rimesso = true;
    for (const auto& posto : posti) {
      const fs::path origine = da / fs::relative(posto, a);
      try {
        // With the source still present, a copy is surplus and is deleted. After a rename,
        // something else now has the old name, so both files are left alone.
        if (fs::exists(origine)) {
          if (!rinomina) fs::remove(posto);
        } else {
          // The source is gone, so the placed file is the one to bring back, whether it was
          // renamed or copied.
          Rimetti(posto, origine);
        }
      } catch (const std::exception& e) {
        // One file that cannot go back does not stop the others, but it keeps the journal from
        // being deleted below.
        rimesso = false;
        VelLog::Errore("spostamento annullato, file non rimesso a posto: " + posto.string(), e);
      }
    }
    // Undone: nothing for the next start to resume.
    if (rimesso && !filePassi.empty()) fs::remove(filePassi, ec);
    VelLog::Errore("spostamento dell'archivio non riuscito", errore);
    try {
      std::rethrow_exception(errore);
    } catch (const OperazioneAnnullata&) {
      return Testi::ArchivioSpostamentoInterrotto();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  }
}

}  // namespace vel
