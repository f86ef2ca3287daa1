/*
 * Copies the mail folders of a Thunderbird profile into the archive and its address books into the
 * contacts, and surveys a profile to propose what to take. A mail run goes from Importa to
 * ImportaSospesa, which turns each message into a Preparato and hands it to Conserva, where it is
 * stored or counted as a duplicate, deleted or failed. Two files in the archive's ".omail" folder
 * carry state between runs: the byte reached in each folder, and one fingerprint per message dealt
 * with. The Message-IDs already in the archive are a further guard against doubles. The survey
 * methods read the same folder log, so their notes and preselected folders follow from earlier
 * runs.
 */
#include "import/VelImportaThunderbird.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <set>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include "core/OAnnullamento.h"
#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OConfrontoCultura.h"
#include "core/OFile.h"
#include "core/OLetturaLimitata.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUtf8.h"
#include "core/Testi.h"
#include "core/VelFili.h"
#include "core/VelLetturaAnticipata.h"
#include "core/VelLog.h"
#include "engine/account/VelSincronizzazione.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/contatti/VelContatti.h"
#include "engine/elenchi/VelArchiviLocali.h"
#include "import/VelImportaOutlook.h"
#include "import/formati/sqlite/OSqliteReader.h"
#include "mailstore/formati/OMboxReader.h"
#include "mailstore/formati/OVCard.h"
#include "mailstore/mime/OMailMessage.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

using Orologio = std::chrono::steady_clock;

// One maildir message is never larger than what the mbox reader takes.
constexpr uint64_t kMassimoMessaggio = uint64_t(OMboxReader::kLimitePredefinito);

// An mbox file opened without following a link and without blocking, as a stream.
class FlussoMbox : public std::istream {
 public:
  // The base class is built before buf_ exists, so it starts without a buffer; rdbuf then attaches
  // it and clears the error state a null buffer leaves. The buffer takes over the descriptor and
  // closes it when destroyed.
  explicit FlussoMbox(int fd) : std::istream(nullptr), buf_(fd, std::ios::in, 65536) { rdbuf(&buf_); }

 private:
  __gnu_cxx::stdio_filebuf<char> buf_;
};

std::unique_ptr<std::istream> ApriMbox(const std::string& percorso) {
  // O_NONBLOCK keeps the open from hanging on a named pipe, which the regular-file test below then
  // rejects. The flag is taken off again before reading.
  const int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "apertura di " + percorso);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::system_error(EINVAL, std::generic_category(), "non e' un file: " + percorso);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<FlussoMbox>(fd);
}

// Whether a message begins at `offset`: a "From " line right after a line end. A folder the
// client compacted since has other bytes there.
bool InizioMessaggio(const std::string& percorso, int64_t offset) {
  if (offset == 0) return true;
  OFd fd(::open(percorso.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.Valido()) return false;
  char b[6];
  // Reads from one byte before the offset: for 1000 it wants bytes 999 to 1004 to be a line feed
  // and "From ". A short read, as at the end of the file, counts as no message start.
  const ssize_t n = ::pread(fd.get(), b, sizeof b, offset - 1);
  return n == 6 && std::string_view(b, 6) == "\nFrom ";
}

// A folder's recorded point while it still fits the folder: one that shrank below it since (the
// client compacted it) has no usable point and is read from its beginning, so its new mail is kept.
std::optional<int64_t> Registrato(const std::map<std::string, int64_t>& registro, const OThunderbirdCartella& k) {
  const auto it = registro.find(k.Origine);
  if (it == registro.end() || it->second > k.Dimensione) return std::nullopt;
  return it->second;
}

// Without a usable point the comparison is false, so a folder that shrank is not done. One that
// grew is not done either: 5000 recorded against a size of 8000.
bool Fatta(const std::map<std::string, int64_t>& registro, const OThunderbirdCartella& k) {
  return Registrato(registro, k) == k.Dimensione;
}

bool SenzaFineRiga(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

// Joins Message-ID, UTC date and size with bars; a message of 2048 bytes with neither ID nor date
// gives "||2048". Line ends become spaces because the fingerprint file holds one entry per line.
std::string Impronta(const OMailMessage& h, size_t byte) {
  std::optional<ODataOra> data;
  if (h.Data) data = h.Data->Utc();
  std::string s = h.MessageId.value_or("") + "|" + DataImpronta(data) + "|" + std::to_string(byte);
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

}  // namespace

// Does the work on a message that needs no state of the run, so that for an mbox it can happen on
// the reader thread. A deleted message returns early with its other fields empty; Conserva looks
// at nothing but Eliminato in that case.
VelImportaThunderbird::Preparato VelImportaThunderbird::Prepara(std::string_view messaggio,
                                                                const std::optional<std::string>& file) {
  Preparato p;
  std::tie(p.Flag, p.Eliminato) = OThunderbird::Stato(messaggio, file);
  if (p.Eliminato) return p;
  if (auto k = OThunderbird::Intestazione(messaggio, "X-Mozilla-Keys")) {
    // A header that is present but blank gives an empty list, while a missing header leaves
    // Etichette without a value.
    p.Etichette.emplace();
    std::string_view resto(*k);
    while (!resto.empty()) {
      const size_t fine = std::min(resto.find_first_of(" \t"), resto.size());
      if (fine > 0) p.Etichette->emplace_back(resto.substr(0, fine));
      // The last word has no separator after it, so the cut is limited to what is left. With "a b"
      // the first round takes "a" and removes two characters, the second takes "b" and removes
      // one.
      resto.remove_prefix(std::min(fine + 1, resto.size()));
    }
  }
  // Flags and labels come from the raw message, but the fingerprint is computed on these bytes,
  // the ones Conserva stores, so its size is the stored size.
  p.Dati = OThunderbird::SenzaIntestazioniMozilla(messaggio);
  const OMailMessage h = OMailMessage::AnalizzaIntestazioni(p.Dati);
  p.Impronta = vel::Impronta(h, p.Dati.size());
  p.Id = VelArchiviLocali::NormalizzaMessageId(h.MessageId.value_or(""));
  return p;
}

// The state of one run, owned by ImportaSospesa and passed to Avvisa and Conserva. It is used on
// the importing thread alone and has no lock of its own.
struct VelImportaThunderbird::Corsa {
  VelEsitoTb esito;
  Orologio::time_point inizio = Orologio::now();
  Orologio::time_point passo = inizio;
  // totale and fatti are bytes; for an mbox that resumes, both leave out the part before the
  // starting point.
  int64_t totale = 0;
  int64_t fatti = 0;
  std::map<std::string, int64_t> registro;
  std::unordered_set<std::string> impronte;
  // Normalised Message-IDs of the archive, extended with each message this run stores, so two
  // copies within one run are also caught.
  std::unordered_set<std::string> presenti;
  // Origins of folders whose known fingerprints are not enough to skip a message.
  std::set<std::string> rileggere;
  std::unique_ptr<VelFileStato> scrittore;
  const std::function<void(const VelAvanzamentoTb&)>* avanzamento = nullptr;
};

// ---- the mail copy ----

fs::path VelImportaThunderbird::FileRegistro() const {
  return fs::path(parti_.Nucleo.Archivio().Radice()) / ".omail" / "thunderbird.log";
}

fs::path VelImportaThunderbird::FileImpronte() const {
  return fs::path(parti_.Nucleo.Archivio().Radice()) / ".omail" / "thunderbird.id";
}

// The error code overload keeps a missing file from throwing. With both files gone, the next run
// reads its folders from the beginning and has only the Message-IDs to recognise mail it already
// stored.
void VelImportaThunderbird::DimenticaImportazioni() const {
  std::error_code e;
  fs::remove(FileRegistro(), e);
  fs::remove(FileImpronte(), e);
}

// Each callback keeps its own copy of parti and builds a short-lived importer when called, so no
// importer object has to outlive the registration.
void VelImportaThunderbird::RegistraDimentica(VelPartiImporta parti) {
  parti.ArchiviLocali.RegistraDimentica(std::string(kRadice),
                                        [parti] { VelImportaThunderbird(parti).DimenticaImportazioni(); });
  parti.ArchiviLocali.RegistraDimentica(std::string(VelImportaOutlook::kAccount),
                                        [parti] { VelImportaOutlook(parti).DimenticaImportazioni(); });
}

std::map<std::string, int64_t> VelImportaThunderbird::Registro() const {
  std::map<std::string, int64_t> out;
  auto t = OFile::LeggiSeEsiste(FileRegistro());
  if (!t) return out;
  for (std::string_view riga : testo::Dividi(*t, '\n')) {
    // The last tab separates path and number, so a path that contains tabs stays whole. Lines
    // without a path or with anything but digits after the tab are skipped.
    const size_t tab = riga.rfind('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    const std::string_view n = riga.substr(tab + 1);
    if (n.empty() || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    int64_t v = 0;
    bool ok = true;
    for (char c : n) {
      // Tests before multiplying, so v never overflows. INT64_MAX ends in 7: with
      // 922337203685477580 read so far, a final 7 still fits, while a final 8 lowers the limit to
      // ...579 and the line is dropped.
      if (v > (INT64_MAX - (c - '0')) / 10) ok = false;
      v = ok ? v * 10 + (c - '0') : 0;
    }
    if (ok) out[std::string(riga.substr(0, tab))] = v;
  }
  return out;
}

// Rewrites the whole log from the map. The map must therefore start from Registro(), or the points
// of folders outside this run would be lost.
void VelImportaThunderbird::Segna(std::map<std::string, int64_t>& registro, const std::string& cartella,
                                  int64_t byte) const {
  registro[cartella] = byte;
  std::string t;
  for (const auto& [p, n] : registro) {
    // A path holding a line end would forge lines of its own: it is not resumed.
    if (!SenzaFineRiga(p)) continue;
    t += p + "\t" + std::to_string(n) + "\n";
  }
  OCartelle::CreaPrivate(FileRegistro().parent_path());
  OAtomicFile::ScriviTesto(FileRegistro(), t, true);
}

std::unordered_set<std::string> VelImportaThunderbird::Impronte() const {
  auto righe = VelFileStato::Righe(FileImpronte());
  return std::unordered_set<std::string>(std::make_move_iterator(righe.begin()), std::make_move_iterator(righe.end()));
}

std::string VelImportaThunderbird::Impronta(std::string_view messaggio) {
  return vel::Impronta(OMailMessage::AnalizzaIntestazioni(messaggio), messaggio.size());
}

// The result is shown in the survey and is also the first folder level that Conserva stores under,
// so both show the same name.
std::string VelImportaThunderbird::NomeAccount(const OThunderbirdCartella& c) {
  if (c.Tipo == OThunderbirdTipo::Locale) return OTranslate::T("CartelleLocali", "Cartelle locali");
  return c.Account;
}

// Both hooks start on the engine's contact list. Rubriche copes with an empty Contatti by treating
// no address as known; ImportaRubriche throws when AggiungiContatti is empty.
VelImportaThunderbird::VelImportaThunderbird(VelPartiImporta parti)
    : Contatti([c = &parti.Contatti] { return c->Contatti(); }),
      AggiungiContatti(
          [c = &parti.Contatti](const std::vector<VelContattoRubrica>& v) { return c->AggiungiContatti(v); }),
      parti_(parti) {}

VelEsitoTb VelImportaThunderbird::Importa(const std::string& profilo, const std::vector<std::string>& cartelle,
                                          const std::function<void(const VelAvanzamentoTb&)>& avanzamento,
                                          std::stop_token token,
                                          const std::optional<std::vector<std::string>>& daRileggere) {
  // The returned object must stay in a named local: it lives until the import returns or throws,
  // and a discarded temporary would end at once.
  auto sospensione = parti_.Sincronizzazione.Sospendi();
  return ImportaSospesa(profilo, cartelle, avanzamento, token, daRileggere.value_or(std::vector<std::string>{}));
}

// Reports at most once per interval unless forzato is set, which the run uses at the start of each
// folder so its name appears immediately.
void VelImportaThunderbird::Avvisa(Corsa& c, const std::string& cartella, bool forzato) const {
  const auto ora = Orologio::now();
  if (!forzato && ora - c.passo < IntervalloAvanzamento) return;
  c.passo = ora;
  if (!c.avanzamento || !*c.avanzamento) return;
  VelAvanzamentoTb a{cartella, c.fatti, c.totale, c.esito.Importati, std::nullopt};
  const std::chrono::duration<double> trascorso = ora - c.inizio;
  // The estimate assumes a steady rate: 25 of 100 bytes in 10 seconds leaves 75 * 10 / 25 = 30
  // seconds. The first two seconds give none, and fatti above zero keeps the division valid.
  if (c.fatti > 0 && trascorso.count() > 2)
    a.Restante = std::chrono::duration<double>(double(c.totale - c.fatti) * trascorso.count() / double(c.fatti));
  (*c.avanzamento)(a);
}

// Both halves in one go, for maildir files; an mbox runs Prepara on the reader thread and Conserva
// on the importing one.
bool VelImportaThunderbird::Importa1(Corsa& c, const OThunderbirdCartella& cartella, std::string_view messaggio,
                                     const std::optional<std::string>& file) {
  return Conserva(c, cartella, Prepara(messaggio, file));
}

// Decides on one message and returns true only when it was stored. The checks run from the
// fingerprint to the Message-ID, and each exit raises one counter of the result.
bool VelImportaThunderbird::Conserva(Corsa& c, const OThunderbirdCartella& cartella, Preparato p) {
  if (p.Eliminato) {
    ++c.esito.EliminatiSaltati;
    return false;
  }
  const std::string& impronta = p.Impronta;
  const std::string& id = p.Id;
  const std::string& dati = p.Dati;
  const auto& etichette = p.Etichette;
  const uint8_t flag = p.Flag;
  // The insert is both test and claim: it fails when an earlier run or an earlier message of this
  // run had the same fingerprint.
  const bool nuova = c.impronte.insert(impronta).second;
  const bool rileggi = c.rileggere.count(cartella.Origine) > 0;
  if (!nuova && !rileggi) {
    ++c.esito.GiaPresenti;
    return false;
  }
  // The archive already holds this ID. A new fingerprint is still written, so that the next run
  // can stop at the check above.
  if (!id.empty() && !c.presenti.insert(id).second) {
    ++c.esito.GiaPresenti;
    if (nuova) c.scrittore->Scrivi(impronta);
    return false;
  }
  // Reached only in a folder to reread. Without a Message-ID nothing can show whether the archive
  // still has the message, so it is taken as present instead of being stored twice. A reread thus
  // brings back known messages only when their ID is missing from the archive.
  if (!nuova && id.empty()) {
    ++c.esito.GiaPresenti;
    return false;
  }
  std::vector<std::string> livelli{NomeAccount(cartella)};
  livelli.insert(livelli.end(), cartella.Percorso.begin(), cartella.Percorso.end());
  try {
    // The archive comes before the fingerprint. A crash between the two leaves a stored message
    // that its Message-ID can still identify; the other order would mark as taken a message that
    // was never stored.
    parti_.Nucleo.Archivio().Salva(std::string(kRadice), livelli, dati, 0, OMailFlags(flag), false, etichette);
    c.scrittore->Scrivi(impronta);
  } catch (const std::exception& e) {
    if (!ErroreDiUnMessaggio(e)) throw;
    // Not stored: a later copy of it, or a later run, may still store it.
    if (nuova) c.impronte.erase(impronta);
    // Reaching this point means the insert above added the ID, so removing it cannot drop one that
    // was there before.
    if (!id.empty()) c.presenti.erase(id);
    ++c.esito.Errori;
    return false;
  }
  ++c.esito.Importati;
  return true;
}

// Runs the whole mail copy. Cancellation becomes Interrotto in the result, while other failures
// are held in errore, so that saving the index, raising the event and releasing the state file
// happen on every ending before the rethrow.
VelEsitoTb VelImportaThunderbird::ImportaSospesa(const std::string& profilo, const std::vector<std::string>& scelte,
                                                 const std::function<void(const VelAvanzamentoTb&)>& avanzamento,
                                                 std::stop_token token, const std::vector<std::string>& daRileggere) {
  Corsa c;
  c.avanzamento = &avanzamento;
  std::exception_ptr errore;
  try {
    const std::set<std::string> volute(scelte.begin(), scelte.end());
    std::vector<OThunderbirdCartella> lavoro;
    for (auto& k : OThunderbird::Cartelle(profilo))
      if (volute.count(k.Origine)) lavoro.push_back(std::move(k));
    c.registro = Registro();
    c.rileggere.insert(daRileggere.begin(), daRileggere.end());
    // Without its recorded point a folder to reread starts at byte 0. The first Segna of the run
    // also drops it from the log on disk, until its own progress is written.
    for (const auto& r : daRileggere) c.registro.erase(r);
    c.impronte = Impronte();
    c.presenti = parti_.ArchiviLocali.MessageIdPresenti();
    // Counts the bytes still to read: a 10000 byte mbox with 4000 recorded adds 6000. A maildir
    // has no resume point and counts in full.
    for (const auto& k : lavoro)
      c.totale += std::max<int64_t>(0, k.Dimensione - (k.Maildir ? 0 : Registrato(c.registro, k).value_or(0)));
    c.passo = Orologio::now();
    // Takes the exclusive lock for the rest of the run; if another import holds it, the
    // constructor throws before any folder is read.
    c.scrittore = std::make_unique<VelFileStato>(FileImpronte(), true);
    for (const auto& k : lavoro) {
      if (token.stop_requested()) throw OperazioneAnnullata();
      // Counted before the test for finished folders, so a chosen folder that brings nothing new
      // is in the total too.
      ++c.esito.Cartelle;
      const std::string nome = k.Nome();
      Avvisa(c, nome, true);
      if (k.Maildir) {
        // Each file is read again in every run and the fingerprints sort out the known ones. The
        // log entry written after the loop serves the survey, which shows the folder as imported
        // while its size is unchanged.
        for (const auto& f : OThunderbird::FileMaildir(k.Origine)) {
          if (token.stop_requested()) throw OperazioneAnnullata();
          std::optional<std::string> dati;
          try {
            dati = OLetturaLimitata::Leggi(f, kMassimoMessaggio, false);
          } catch (const std::system_error&) {
          }
          // A file that gave no data, also because of the system error caught above, counts as
          // unreadable and the folder goes on.
          if (!dati) {
            ++c.esito.Errori;
            continue;
          }
          Importa1(c, k, *dati, fs::path(f).filename().string());
          c.fatti += int64_t(dati->size());
          Avvisa(c, nome, false);
        }
        Segna(c.registro, k.Origine, k.Dimensione);
        continue;
      }
      if (Fatta(c.registro, k)) continue;
      int64_t inizio = Registrato(c.registro, k).value_or(0);
      const auto it = c.registro.find(k.Origine);
      // A point beyond the folder's size or not at a message start means the file was rewritten,
      // and reading restarts at 0. With 5000 recorded and a size now of 8000, the byte before 5000
      // must end a line and "From " must follow.
      if (it != c.registro.end() && (it->second > k.Dimensione || !InizioMessaggio(k.Origine, inizio))) {
        VelLog::Info("cartella di Thunderbird cambiata dall'ultima importazione, riletta dall'inizio: " + nome);
        inizio = 0;
      }
      // The folder is read and each message prepared one step ahead of storing, on a reader
      // thread of its own; the state sets, the archive and the log are only touched here.
      struct Letto {
        // Posizione is the message's own position, used as resume point; Lettura is how far the
        // reader had got, used for progress.
        int64_t Posizione = 0, Lettura = 0;
        Preparato P;
      };
      // The queue and the two counters are declared before the reader because its lambda uses them
      // by reference and they must outlive it.
      VelLetturaAnticipata<Letto> coda;
      int64_t saltati = 0, finale = inizio;
      VelFili::Affiancato lettore([&] {
        // The destructor reports the end however the lambda is left, by return or exception, so
        // the loop on Prendi does not wait for messages that will not come.
        struct Fine {
          VelLetturaAnticipata<Letto>& c;
          ~Fine() { c.Finito(); }
        } fine{coda};
        OMboxReader r(ApriMbox(k.Origine), inizio);
        // Metti returns false once the queue is stopped, and the reader then gives up without
        // setting saltati and finale.
        while (auto m = r.Prossimo(token))
          if (!coda.Metti({m->Posizione, r.PosizioneLettura(), Prepara(m->Dati, std::nullopt)})) return;
        saltati = r.Saltati();
        finale = r.PosizioneLettura();
      });
      // Declared after lettore, hence destroyed before it: when storing throws, the queue is
      // stopped first and the reader can leave its loop.
      struct Chiusura {
        VelLetturaAnticipata<Letto>& c;
        ~Chiusura() { c.Ferma(); }
      } chiusura{coda};
      int64_t prima = inizio;
      int32_t n = 0;
      while (auto l = coda.Prendi()) {
        if (token.stop_requested()) throw OperazioneAnnullata();
        Conserva(c, k, std::move(l->P));
        // Adds the distance since the previous message: positions 4000 and then 9000, from a start
        // of 0, add 4000 and 5000.
        c.fatti += l->Lettura - prima;
        prima = l->Lettura;
        // Every 200 messages the start of the latest one is recorded, not the position after it,
        // because a resume point must pass InizioMessaggio. A resumed run meets that message again
        // and its fingerprint settles it.
        if (++n % 200 == 0) Segna(c.registro, k.Origine, l->Posizione);
        Avvisa(c, nome, false);
      }
      coda.Ferma();
      // Must come before the final Segna: an exception from here skips it, so a folder that was
      // not read to its end is not logged as finished. Only after this wait are saltati and finale
      // read.
      lettore.Attendi();  // the reader's failure or cancellation
      c.esito.Errori += int32_t(saltati);
      // The folder may have grown since it was listed. Listed at 9000 and read to 9500, it is
      // recorded as 9500 and counts as done if that is its size next time.
      Segna(c.registro, k.Origine, std::max(k.Dimensione, finale));
    }
  } catch (const OperazioneAnnullata&) {
    c.esito.Interrotto = true;
  } catch (...) {
    errore = std::current_exception();
  }
  // Also runs after a cancellation or failure, since messages stored until then need their index.
  // An error here is kept only if there was none before, so the first cause is the one reported.
  try {
    parti_.Nucleo.Archivio().Indice().Salva();
  } catch (...) {
    if (!errore) errore = std::current_exception();
  }
  parti_.Nucleo.PostaCambiata.Solleva();
  c.esito.Durata = Orologio::now() - c.inizio;
  OLog::Log("importazione da Thunderbird: " + c.esito.ToString());
  c.scrittore.reset();
  if (errore) std::rethrow_exception(errore);
  return c.esito;
}

// ---- the survey and the choices ----

std::vector<VelProfiloTb> VelImportaThunderbird::Profili(const std::optional<std::string>& cartella) {
  // An explicit folder wins over the environment variable; a blank variable is ignored, and base
  // then stays empty.
  std::optional<std::string> base = cartella;
  if (!base)
    if (const char* env = std::getenv("VELMARIS_THUNDERBIRD"); env && !testo::Trim(env).empty()) base = env;
  std::vector<VelProfiloTb> out;
  for (const auto& p : OThunderbird::Profili(base))
    out.push_back({p.Nome, p.Percorso, p.Predefinito, OThunderbird::InUso(p.Percorso)});
  return out;
}

// The cast sends negative values to the large end, so -1 gives 0 like any number above 2; 0 and 1
// give 2, and 2 gives 1.
int32_t VelImportaThunderbird::SicurezzaTb(int32_t t) {
  if (uint32_t(t) <= 1) return 2;
  if (t == 2) return 1;
  return 0;
}

std::vector<VelAccountTb> VelImportaThunderbird::Account(const std::string& profilo) const {
  std::set<std::string> nostri;
  for (const auto& a : parti_.Nucleo.Account())
    if (a.Indirizzo) nostri.insert(utf8::MinuscoloInvariante(*a.Indirizzo));
  std::set<std::string> visti;
  std::vector<VelAccountTb> out;
  for (const auto& a : OThunderbird::Account(profilo)) {
    // Addresses are compared in lower case; of several accounts with the same address the first is
    // kept, and those without an address are left out.
    if (a.Indirizzo.empty() || !visti.insert(utf8::MinuscoloInvariante(a.Indirizzo)).second) continue;
    VelAccountTb v;
    v.Indirizzo = a.Indirizzo;
    v.Nome = a.Nome;
    v.Tipo = a.Tipo;
    v.Server = a.Server;
    v.Porta = a.Porta;
    v.ServerSmtp = a.ServerSmtp;
    v.PortaSmtp = a.PortaSmtp;
    v.Cartella = a.Cartella;
    v.IndiceSicurezza = SicurezzaTb(a.Sicurezza);
    v.IndiceSicurezzaSmtp = SicurezzaTb(a.SicurezzaSmtp);
    v.GiaPresente = nostri.count(utf8::MinuscoloInvariante(a.Indirizzo)) > 0;
    if (v.GiaPresente) v.Nota = OTranslate::T("NotaGiaPresente", "già presente in Velmaris");
    else if (a.Tipo == "pop3") v.Nota = OTranslate::T("NotaPop3", "POP3, come in Thunderbird");
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<VelCartellaTb> VelImportaThunderbird::Cartelle(const std::string& profilo) const {
  const auto registro = Registro();
  std::vector<VelCartellaTb> out;
  for (const auto& k : OThunderbird::Cartelle(profilo)) {
    // The first matching note wins: a finished IMAP copy reads as imported, and a partly imported
    // one still shows the IMAP note.
    const bool fatta = Fatta(registro, k);
    VelCartellaTb v;
    if (fatta) v.Nota = OTranslate::T("NotaGiaImportata", "già importata");
    else if (k.Tipo == OThunderbirdTipo::Imap)
      v.Nota = OTranslate::T("NotaCopiaImap", "copia IMAP: la posta è sul server");
    else if (Registrato(registro, k))
      v.Nota = OTranslate::T("NotaInParte", "importata in parte: riprende da dove era rimasta");
    // IMAP copies are listed but not preselected. Chiave is the value that Importa expects back in
    // its folder list.
    v.Scelta = k.Tipo != OThunderbirdTipo::Imap && !fatta;
    v.Chiave = k.Origine;
    v.Account = NomeAccount(k);
    v.Nome = k.Nome();
    v.Tipo = NomeDi(k.Tipo);
    v.Byte = k.Dimensione;
    out.push_back(std::move(v));
  }
  return out;
}

std::pair<int64_t, int32_t> VelImportaThunderbird::CartelleLocali(const std::string& profilo) {
  std::pair<int64_t, int32_t> out{0, 0};
  for (const auto& k : OThunderbird::Cartelle(profilo)) {
    if (k.Tipo != OThunderbirdTipo::Locale) continue;
    out.first += k.Dimensione;
    ++out.second;
  }
  return out;
}

bool VelImportaThunderbird::SottoUnaDi(const std::string& percorso, const std::vector<std::string>& cartelle) {
  const std::string pieno = fs::absolute(fs::path(percorso)).lexically_normal().string();
  for (std::string d : cartelle) {
    while (!d.empty() && (d.back() == '/' || d.back() == '\\')) d.pop_back();
    // The slash added after stripping makes the match end at a folder boundary: "/p/Mail/a" covers
    // "/p/Mail/a/Inbox" but not "/p/Mail/ab/Inbox".
    if (testo::IniziaIgnoraCase(pieno, d + "/")) return true;
  }
  return false;
}

// IMAP accounts are left out; without a folder of its own an account falls back to "Mail/<server>"
// in the profile. The paths are made absolute and normalised the way SottoUnaDi treats the other
// side.
std::vector<std::string> VelImportaThunderbird::CartelleAccount(const std::string& profilo,
                                                                const std::vector<VelAccountTb>& account) {
  std::vector<std::string> out;
  for (const auto& a : account) {
    if (a.Tipo == "imap") continue;
    const fs::path d =
        a.Cartella && !a.Cartella->empty() ? fs::path(*a.Cartella) : fs::path(profilo) / "Mail" / a.Server;
    out.push_back(fs::absolute(d).lexically_normal().string());
  }
  return out;
}

std::vector<std::string> VelImportaThunderbird::CartelleDaRileggere(const std::string& profilo,
                                                                    const VelSceltaTb& scelta) const {
  std::vector<std::string> out;
  if (scelta.PostaDi.empty()) return out;
  const auto dirs = CartelleAccount(profilo, scelta.PostaDi);
  // Finished folders are included on purpose, as a reread looks for mail that the archive no
  // longer has.
  for (const auto& k : OThunderbird::Cartelle(profilo))
    if (k.Tipo != OThunderbirdTipo::Locale && SottoUnaDi(k.Origine, dirs)) out.push_back(k.Origine);
  return out;
}

std::vector<std::string> VelImportaThunderbird::CartelleDaCopiare(const std::string& profilo,
                                                                  const VelSceltaTb& scelta) const {
  // Folders to reread are taken even when ConPosta is off. The search before push_back keeps them
  // from appearing twice.
  std::vector<std::string> out = CartelleDaRileggere(profilo, scelta);
  if (!scelta.ConPosta) return out;
  const auto dirs = CartelleAccount(profilo, scelta.Account);
  const auto registro = Registro();
  for (const auto& k : OThunderbird::Cartelle(profilo)) {
    if (k.Tipo == OThunderbirdTipo::Imap) continue;
    if (Fatta(registro, k)) continue;
    const bool presa = k.Tipo == OThunderbirdTipo::Locale ? scelta.CartelleLocali : SottoUnaDi(k.Origine, dirs);
    if (presa && std::find(out.begin(), out.end(), k.Origine) == out.end()) out.push_back(k.Origine);
  }
  return out;
}

std::optional<VelTrovatoTb> VelImportaThunderbird::Cerca(const std::optional<std::string>& cartella) const {
  auto profili = Profili(cartella);
  if (profili.empty()) return std::nullopt;
  // Puts default profiles first and leaves the rest in their order; only the first profile is then
  // surveyed.
  std::stable_sort(profili.begin(), profili.end(),
                   [](const VelProfiloTb& a, const VelProfiloTb& b) { return a.Predefinito && !b.Predefinito; });
  VelTrovatoTb t;
  t.Profilo = profili.front();
  for (const auto& a : Account(t.Profilo.Percorso)) t.Account += a.GiaPresente ? 0 : 1;
  for (const auto& r : Rubriche(t.Profilo.Percorso)) t.Contatti += r.Scelta ? r.Contatti : 0;
  for (const auto& k : Cartelle(t.Profilo.Percorso)) {
    if (!k.Scelta) continue;
    ++t.Cartelle;
    t.Byte += k.Byte;
  }
  // A profile with nothing left to bring over gives the same empty result as no profile at all.
  if (t.Account == 0 && t.Contatti == 0 && t.Cartelle == 0) return std::nullopt;
  return t;
}

namespace {

// The book's contacts, or none (logged) when its file cannot be read as one.
std::optional<std::vector<VelContattoRubrica>> RubricaLeggibile(const std::string& file, const std::string& nome,
                                                                bool raccolti) {
  try {
    return VelImportaThunderbird::LeggiRubrica(file, nome, raccolti);
  } catch (const std::exception& e) {
    if (!ErroreDiUnMessaggio(e)) throw;
    VelLog::Info("rubrica di Thunderbird non leggibile: " + fs::path(file).filename().string() + " (" + e.what() + ")");
    return std::nullopt;
  }
}

}  // namespace

// Lists the books with a note and a preselection. An unreadable book stays in the list,
// unselected, with zero contacts.
std::vector<VelRubricaTb> VelImportaThunderbird::Rubriche(const std::string& profilo) const {
  std::set<std::string> indirizzi;
  if (Contatti)
    for (const auto& k : Contatti())
      for (const auto& e : k.Email.value_or(std::vector<std::string>{})) indirizzi.insert(utf8::MinuscoloInvariante(e));
  std::vector<VelRubricaTb> out;
  for (const auto& r : OThunderbird::Rubriche(profilo)) {
    VelRubricaTb v{r.Nome, r.File, 0, r.Raccolti, false, ""};
    const auto letti = RubricaLeggibile(r.File, r.Nome, r.Raccolti);
    if (!letti) {
      v.Nota = Testi::NotaNonLeggibile();
      out.push_back(std::move(v));
      continue;
    }
    const std::vector<VelContattoRubrica>& contatti = *letti;
    v.Contatti = int32_t(contatti.size());
    // A book counts as imported when each contact has at least one known address, so a second,
    // unknown address does not matter. The test for empty is needed because all_of is true for an
    // empty list.
    const bool fatta =
        !contatti.empty() && std::all_of(contatti.begin(), contatti.end(), [&](const VelContattoRubrica& k) {
          for (const auto& e : k.Email.value_or(std::vector<std::string>{}))
            if (indirizzi.count(utf8::MinuscoloInvariante(e))) return true;
          return false;
        });
    if (contatti.empty()) v.Nota = OTranslate::T("NotaVuota", "vuota");
    else if (fatta) v.Nota = OTranslate::T("NotaGiaImportata", "già importata");
    else if (r.Raccolti) v.Nota = OTranslate::T("NotaRaccolti", "indirizzi raccolti in automatico da Thunderbird");
    v.Scelta = !contatti.empty() && !fatta;
    out.push_back(std::move(v));
  }
  return out;
}

// Gathers the rows of the "properties" table, read as card, property name and value, into one
// record per card, then turns each record into a contact. A file without that table gives an empty
// list.
std::vector<VelContattoRubrica> VelImportaThunderbird::LeggiRubrica(const std::string& file, const std::string& nome,
                                                                    bool raccolti) {
  const OSqliteReader r = OSqliteReader::Apri(file);
  if (!r.Tabella("properties")) return {};
  struct Scheda {
    std::map<std::string, std::string, testo::MinoreIgnoraCase> p;
  };
  std::vector<Scheda> schede;
  // Maps a card's ID to its position in schede; an index stays valid when the vector grows, a
  // pointer would not.
  std::unordered_map<std::string, size_t> indice;
  auto righe = r.Righe("properties");
  OSqliteRiga riga;
  while (righe.Avanti(riga)) {
    if (riga.Valori.size() < 3) continue;
    const auto* id = std::get_if<std::string>(&riga.Valori[0]);
    const auto* nomeP = std::get_if<std::string>(&riga.Valori[1]);
    if (!id || !nomeP) continue;
    std::string valore;
    if (const auto* s = std::get_if<std::string>(&riga.Valori[2])) valore = *s;
    else if (const auto* n = std::get_if<int64_t>(&riga.Valori[2])) valore = std::to_string(*n);
    auto [it, nuovo] = indice.try_emplace(*id, schede.size());
    if (nuovo) schede.emplace_back();
    // Property names ignore case, and a repeated property keeps its last value. Values that are
    // neither text nor integer become empty.
    schede[it->second].p[*nomeP] = std::move(valore);
  }
  std::vector<VelContattoRubrica> out;
  for (const auto& s : schede) {
    auto P = [&](const char* k) {
      auto it = s.p.find(k);
      return it == s.p.end() ? std::string() : std::string(testo::Trim(it->second));
    };
    std::string nomeK, org, sopr, note;
    std::vector<std::string> email, telefoni;
    // The vCard is read first, and the single properties below fill only what it left empty or add
    // further addresses and numbers.
    if (const std::string vc = P("_vCard"); !vc.empty()) {
      const auto carte = OVCard::Analizza(vc);
      if (!carte.empty()) {
        const auto& v = carte.front();
        nomeK = v.NomeDaMostrare();
        email = v.Email;
        telefoni = v.Telefoni;
        org = v.Organizzazione;
        sopr = v.Soprannome;
        note = v.Note;
      }
    }
    if (nomeK.empty()) nomeK = P("DisplayName");
    if (nomeK.empty()) nomeK = std::string(testo::Trim(P("FirstName") + " " + P("LastName")));
    for (const char* k : {"PrimaryEmail", "SecondEmail"}) {
      const std::string e = P(k);
      if (e.find('@') == std::string::npos) continue;
      const bool gia = std::any_of(email.begin(), email.end(), [&](const std::string& x) {
        return utf8::MinuscoloInvariante(x) == utf8::MinuscoloInvariante(e);
      });
      if (!gia) email.push_back(e);
    }
    for (const char* k : {"CellularNumber", "WorkPhone", "HomePhone"}) {
      const std::string t = P(k);
      if (!t.empty() && std::find(telefoni.begin(), telefoni.end(), t) == telefoni.end()) telefoni.push_back(t);
    }
    if (org.empty()) org = P("Company");
    if (sopr.empty()) sopr = P("NickName");
    if (note.empty()) note = P("Notes");
    // A card without any address is dropped, even if it has a name or phone numbers.
    if (email.empty()) continue;
    VelContattoRubrica c;
    c.Nome = nomeK;
    c.Email = email;
    c.Telefoni = telefoni;
    c.Organizzazione = org;
    c.Soprannome = sopr;
    c.Note = note;
    c.Origine = "Thunderbird · " + nome;
    c.Raccolto = raccolti;
    out.push_back(std::move(c));
  }
  const OConfrontoCultura cultura;
  // Sorted by the culture's rules; contacts with equal names keep the order in which their cards
  // first appeared.
  std::stable_sort(out.begin(), out.end(), [&](const VelContattoRubrica& a, const VelContattoRubrica& b) {
    return cultura.Confronta(a.Nome.value_or(""), b.Nome.value_or("")) < 0;
  });
  return out;
}

std::pair<int32_t, int32_t> VelImportaThunderbird::ImportaRubriche(const std::string& profilo,
                                                                   const std::vector<std::string>& file) const {
  // Automatically collected addresses are kept apart and appended last, so the merge receives the
  // contacts of the other books first.
  std::vector<VelContattoRubrica> tutti, raccolti;
  for (const auto& r : OThunderbird::Rubriche(profilo)) {
    const bool scelta = std::any_of(file.begin(), file.end(), [&](const std::string& f) {
      return utf8::MinuscoloInvariante(f) == utf8::MinuscoloInvariante(r.File);
    });
    if (!scelta) continue;
    // A damaged book is left out; the others of the choice still come in.
    auto letti = RubricaLeggibile(r.File, r.Nome, r.Raccolti);
    if (!letti) continue;
    for (auto& c : *letti) (r.Raccolti ? raccolti : tutti).push_back(std::move(c));
  }
  tutti.insert(tutti.end(), std::make_move_iterator(raccolti.begin()), std::make_move_iterator(raccolti.end()));
  if (!AggiungiContatti) throw std::logic_error("nessuna rubrica per i contatti importati");
  // One call for all chosen books, so the two counts cover the whole selection.
  const auto [nuovi, uniti] = AggiungiContatti(tutti);
  OLog::Log("rubriche di Thunderbird importate: " + std::to_string(nuovi) + " contatti nuovi, " +
            std::to_string(uniti) + " uniti a contatti esistenti");
  return {nuovi, uniti};
}

}  // namespace vel
