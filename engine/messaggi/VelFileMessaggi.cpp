// What leaves the archive as files: attachments saved, opened or read, messages copied as ".eml".
#include "engine/messaggi/VelFileMessaggi.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "core/OCartelle.h"
#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelLetture.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "platform/VelApri.h"

namespace vel {
namespace fs = std::filesystem;

namespace {

// A file name may hold 255 bytes: a numbered name shortens its stem rather than fail.
constexpr size_t kMassimoByte = 255;
// Libero counts from 2 up to, but not including, this number, so the last suffix tried is "
// (99999)".
constexpr int kTentativiLibero = 100000;
// Counted from 0 in ScriviLibero: the first 100 collisions lead to another try and the next one is
// thrown to the caller.
constexpr int kTentativiScrittura = 100;

// The longest prefix of at most `byte` bytes that does not split a UTF-8 character. "perché" is 7
// bytes; with a limit of 6 the last character would end at 7, so "perch" is returned.
std::string_view TagliaByte(std::string_view s, size_t byte) {
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    utf8::Decodifica(s, j);
    if (j > byte) break;
    i = j;
  }
  return s.substr(0, i);
}

// Looks at the entry itself without following links, so a link whose target is gone still counts
// as taken. A lookup that fails counts as absent, and the write then decides.
bool Presente(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The negative test comes before the cast, which would turn -1 into a huge index. The reference
// points into `m`, so the message must outlive it.
const OMailAllegato& Allegato(const OMailMessage& m, int32_t indice) {
  if (indice < 0 || size_t(indice) >= m.Allegati.size()) throw std::out_of_range("indice");
  return m.Allegati[size_t(indice)];
}

// Writes `byte` as a new file under a free name in `cartella`; a name taken meanwhile is skipped.
std::string ScriviLibero(const std::string& cartella, const std::string& nome, std::string_view byte) {
  // The name from Libero is free only at the moment it looks, so each round asks again. Libero
  // stands outside the try: its own "no free name" error has the same code but goes straight to
  // the caller.
  for (int t = 0;; ++t) {
    std::string percorso = VelFileMessaggi::Libero(cartella, nome);
    try {
      VelAllegati::ScriviNuovo(percorso, byte);
      return percorso;
    } catch (const std::system_error& e) {
      if (e.code() != std::errc::file_exists || t >= kTentativiScrittura) throw;
    }
  }
}

}  // namespace

// Through Apri: an encrypted message gives its decrypted attachments.
OMailMessage VelFileMessaggi::MessaggioConAllegati(int32_t id) { return letture_.Apri(id).first; }

std::string VelFileMessaggi::DatiAllegato(int32_t id, int32_t indice) {
  OMailMessage m = MessaggioConAllegati(id);
  return Allegato(m, indice).Dati;
}

// Attachments sharing a name are all kept: two called "foto.jpg" become "foto.jpg" and "foto
// (2).jpg". A write error ends the call by exception, and the files already written stay.
std::vector<std::string> VelFileMessaggi::SalvaAllegati(int32_t id, const std::string& cartella) {
  OMailMessage m = MessaggioConAllegati(id);
  std::vector<std::string> scritti;
  for (const auto& a : m.Allegati) scritti.push_back(ScriviLibero(cartella, VelAllegati::NomeSicuro(a.Nome), a.Dati));
  return scritti;
}

std::string VelFileMessaggi::PreparaAllegato(int32_t id, int32_t indice) {
  OMailMessage m = MessaggioConAllegati(id);
  const OMailAllegato& a = Allegato(m, indice);
  const fs::path allegati(CartellaAllegatiTemporanei);
  // Creates the place in which the two levels checked below stand; they are then handled from the
  // outermost inwards.
  OCartelle::CreaPrivate(allegati.parent_path().parent_path());
  // Every level of ours is checked: a folder planted by someone else is never written into.
  VelAllegati::CartellaPrivata(allegati.parent_path());
  VelAllegati::CartellaPrivata(allegati);
  const fs::path cartella = allegati / std::to_string(id);
  VelAllegati::CartellaPrivata(cartella);
  const fs::path file = cartella / VelAllegati::NomeSicuro(a.Nome);
  // Opening the same attachment again writes it afresh; whatever lay there (a link too) goes.
  fs::remove(file);
  // ScriviNuovo fails on a path that already exists, which is what ScriviLibero relies on, so the
  // removal has to come first.
  VelAllegati::ScriviNuovo(file, a.Dati);
  return file.string();
}

// The attachment is written to disk in both cases, and the test looks at the final path, with the
// name NomeSicuro gave it. The result is whatever the desktop call reports.
bool VelFileMessaggi::ApriAllegato(int32_t id, int32_t indice) {
  const std::string file = PreparaAllegato(id, indice);
  if (VelAllegati::Pericoloso(file)) {
    VelLog::Info("allegato " + fs::path(file).filename().string() + " non aperto: mostrato nella sua cartella");
    return VelApri::Cartella(fs::path(file).parent_path().string());
  }
  return VelApri::FileVerificato(file);
}

void VelFileMessaggi::PulisciAllegati() {
  const fs::path allegati(CartellaAllegatiTemporanei);
  std::error_code ec;
  // The status is taken without following links, so a link in place of the folder ends the call,
  // as does a folder not there yet.
  if (!fs::is_directory(fs::symlink_status(allegati, ec))) return;
  try {
    VelAllegati::CartellaPrivata(allegati);
  } catch (const std::exception& e) {
    VelLog::Info(std::string("allegati temporanei non puliti: ") + e.what());
    return;
  }
  // The loop uses the error-code forms: a failure while listing ends the loop quietly, and a
  // folder that cannot be removed is logged while the others still go.
  for (fs::directory_iterator it(allegati, ec), fine; !ec && it != fine; it.increment(ec)) {
    std::error_code e2;
    if (!fs::is_directory(it->symlink_status(e2))) continue;  // loose files and links stay
    fs::remove_all(it->path(), e2);
    if (e2)
      VelLog::Info("allegati temporanei: " + it->path().filename().string() + " non tolta (" + e2.message() + ")");
  }
}

// The result can be shorter than `ids`: unknown ids and messages not in the archive are passed
// over silently, and read errors are logged. Errors while writing are not caught here and stop the
// copy.
std::vector<std::string> VelFileMessaggi::CopiaComeEml(const std::vector<int32_t>& ids, const std::string& cartella) {
  fs::create_directories(cartella);
  std::vector<std::string> scritti;
  for (int32_t id : ids) {
    auto r = nucleo_.Archivio().Tabella().Trova(id);
    if (!r) continue;
    std::string byte;
    try {
      byte = nucleo_.Archivio().Leggi(id);
    } catch (const OMailNonInArchivio&) {
      continue;
    } catch (const std::system_error& e) {
      VelLog::Info("mail " + std::to_string(id) + " non copiata: " + e.code().message());
      continue;
    }
    std::string oggetto(testo::Trim(r->Oggetto));
    if (oggetto.empty()) oggetto = OTranslate::T("SenzaOggetto", "(senza oggetto)");
    // Separators would split the subject into folders. "Offerta/prezzi" dated 5 March 2024, 14:30
    // local time gives "2024-03-05 1430 Offerta-prezzi.eml"; without a date the prefix is left
    // out.
    for (char& c : oggetto)
      if (c == '/' || c == '\\') c = '-';
    std::string prefisso;
    if (r->Data) prefisso = formato::Data(OCultura::Invariante(), r->Data->Locale(), "yyyy-MM-dd HHmm") + " ";
    scritti.push_back(ScriviLibero(cartella, VelAllegati::NomeSicuro(prefisso + oggetto + ".eml"), byte));
  }
  return scritti;
}

std::string VelFileMessaggi::Libero(const std::string& cartella, const std::string& nome) {
  const fs::path dir(cartella);
  if (!Presente(dir / nome)) return (dir / nome).string();
  // The number goes before the last dot: "dati.tar.gz" becomes "dati.tar (2).gz". Without a dot,
  // substr with npos takes the whole name as stem and the extension is empty.
  const size_t punto = nome.rfind('.');
  const std::string_view stelo = std::string_view(nome).substr(0, punto);
  const std::string_view estensione =
      punto == std::string::npos ? std::string_view() : std::string_view(nome).substr(punto);
  for (int n = 2; n < kTentativiLibero; ++n) {
    const std::string coda = " (" + std::to_string(n) + ")" + std::string(estensione);
    // The suffix is kept whole and the stem gives way: " (2).pdf" takes 8 bytes, leaving 247 for
    // the stem. The guard stops the unsigned subtraction from wrapping when the extension alone is
    // too long.
    const size_t spazio = kMassimoByte > coda.size() ? kMassimoByte - coda.size() : 0;
    const fs::path p = dir / (std::string(TagliaByte(stelo, spazio)) + coda);
    if (!Presente(p)) return p.string();
  }
  throw fs::filesystem_error("nessun nome libero", dir / nome, std::make_error_code(std::errc::file_exists));
}

}  // namespace vel
