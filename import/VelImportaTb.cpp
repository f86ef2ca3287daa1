/*
 * Holds what the import jobs share: an append-only file of text lines, the test that tells a
 * failed message from a failed run, the date part of a fingerprint and the summary sentence. Lines
 * written by Scrivi come back through Righe, which strips the line end that Scrivi adds. The
 * constructor fixes whether the lock lasts for one write or for the writer's whole life.
 */
#include "import/VelImportaTb.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/OCartelle.h"
#include "core/OCultura.h"
#include "core/OErrore.h"
#include "core/OFormato.h"
#include "core/OTranslate.h"

namespace vel {

VelFileStato::VelFileStato(const std::filesystem::path& p, bool esclusivo) : percorso_(p), esclusivo_(esclusivo) {
  OCartelle::CreaPrivate(p.parent_path());
  // O_APPEND puts each write at the current end, also after another process has added lines.
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "apertura di " + p.filename().string());
  fd_ = OFd(fd);
  // LOCK_NB turns a lock held elsewhere into an immediate exception instead of a wait.
  if (esclusivo_ && ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0)
    throw std::system_error(errno, std::generic_category(), p.filename().string() + " in uso da un'altra importazione");
}

VelFileStato::~VelFileStato() {
  if (esclusivo_ && fd_.Valido()) ::flock(fd_.get(), LOCK_UN);
}

void VelFileStato::Scrivi(const std::string& riga) {
  const std::string r = riga + "\r\n";
  if (!esclusivo_) ::flock(fd_.get(), LOCK_EX);
  size_t fatti = 0;
  int errore = 0;
  // write may take only part of the line or be interrupted by a signal, so the loop goes on from
  // what is done. An error is kept, not thrown, until the shared lock is released; a return of 0
  // is reported as EIO.
  while (fatti < r.size()) {
    const ssize_t n = ::write(fd_.get(), r.data() + fatti, r.size() - fatti);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      errore = n < 0 ? errno : EIO;
      break;
    }
    fatti += size_t(n);
  }
  if (!esclusivo_) ::flock(fd_.get(), LOCK_UN);
  if (errore) throw std::system_error(errore, std::generic_category(), "scrittura di " + percorso_.filename().string());
}

std::vector<std::string> VelFileStato::Righe(const std::filesystem::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p, std::ios::binary);
  std::string riga;
  while (std::getline(in, riga)) {
    if (!riga.empty() && riga.back() == '\r') riga.pop_back();
    if (!riga.empty()) out.push_back(std::move(riga));
  }
  return out;
}

bool ErroreDiUnMessaggio(const std::exception& e) {
  if (auto o = dynamic_cast<const OErrore*>(&e))
    return o->Genere() != OGenereErrore::Annullato && o->Genere() != OGenereErrore::Imprevisto;
  // Types not listed, such as std::bad_alloc or a plain std::logic_error, yield false and end the
  // run.
  return dynamic_cast<const std::system_error*>(&e) || dynamic_cast<const std::invalid_argument*>(&e) ||
         dynamic_cast<const std::out_of_range*>(&e) || dynamic_cast<const std::overflow_error*>(&e);
}

std::string DataImpronta(const std::optional<ODataOra>& d) {
  if (!d) return {};
  // The invariant culture keeps the text the same whatever the interface language, since stored
  // fingerprints are compared as strings.
  return formato::Data(OCultura::Invariante(), *d, "yyyyMMddHHmmss");
}

std::string VelEsitoTb::ToString() const {
  const auto& c = OTranslate::Cultura();
  std::string s = formato::Componi(
      c,
      OTranslate::P("EsitoImportazioneTb", Cartelle, "Messaggi importati: {1:N0} da {0} cartella in {2:0.0} s",
                    "Messaggi importati: {1:N0} da {0} cartelle in {2:0.0} s"),
      {Cartelle, Importati, Durata.count()});
  if (GiaPresenti > 0)
    s += formato::Componi(c, OTranslate::T("EsitoGiaPresenti", ", già presenti: {0:N0}"), {GiaPresenti});
  if (EliminatiSaltati > 0)
    s += formato::Componi(c, OTranslate::T("EsitoEliminatiSaltati", ", eliminati in Thunderbird e saltati: {0:N0}"),
                          {EliminatiSaltati});
  if (Errori > 0) s += formato::Componi(c, OTranslate::T("EsitoIllegibili", ", illeggibili: {0:N0}"), {Errori});
  if (ContattiNuovi + ContattiUniti > 0)
    s += formato::Componi(
        c, OTranslate::T("EsitoContatti", ", contatti: {0:N0} nuovi, {1:N0} uniti a quelli già presenti"),
        {ContattiNuovi, ContattiUniti});
  if (Interrotto) s += OTranslate::T("EsitoInterrotta", " (interrotta: la prossima volta riparte da qui)");
  return s;
}

}  // namespace vel
