#include "mailstore/archive/OMailStore.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "core/OAnnullamento.h"
#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFile.h"
#include "core/OFusoOrario.h"
#include "core/OHex.h"
#include "core/OTesto.h"
#include "core/VelFili.h"
#include "core/VelLog.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "mailstore/archive/OFolderName.h"
#include "mailstore/archive/OTokenizer.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

int64_t OraMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Chiave(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return testo::Minuscolo(p);
}

// Moves a file into place; a file already at `a` is never replaced (checking first and renaming
// after leaves a gap in which a file can appear and be overwritten).
void RinominaSenzaSostituire(const std::string& da, const std::string& a) {
  if (::renameat2(AT_FDCWD, da.c_str(), AT_FDCWD, a.c_str(), RENAME_NOREPLACE) == 0) return;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {  // a file system without the flag: link + unlink refuses too
    if (::link(da.c_str(), a.c_str()) == 0) {
      ::unlink(da.c_str());
      return;
    }
    err = errno;
  }
  if (err == EEXIST) throw std::system_error(EEXIST, std::generic_category(), "file esistente: " + a);
  throw std::system_error(err, std::generic_category(), "rinomina " + da);
}

// Gives a file set down beside the journal its name in the archive, as a second link to it: the
// first one is removed off the batch's way. A file already at `a` is never replaced.
void Collega(const std::string& da, const std::string& a) {
  if (::link(da.c_str(), a.c_str()) == 0) return;
  if (errno == EEXIST) throw std::system_error(EEXIST, std::generic_category(), "file esistente: " + a);
  RinominaSenzaSostituire(da, a);  // a file system without links; EXDEV, another one, from there
}

// Creates a message file that must not exist yet, without forcing it to the disk; `st` gets its
// status once written.
void ScriviNuovo(const std::string& percorso, std::string_view msg, struct stat* st) {
  int fd = ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "creazione " + percorso);
  const char* p = msg.data();
  size_t n = msg.size();
  int e = 0;
  while (n > 0 && !e) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) e = errno;
    else {
      p += w;
      n -= size_t(w);
    }
  }
  if (!e && st && ::fstat(fd, st) != 0) e = errno;
  if (::close(fd) != 0 && !e) e = errno;
  if (e) {
    ::unlink(percorso.c_str());  // a half-written file must never be taken in by a reconciliation
    throw std::system_error(e, std::generic_category(), "scrittura " + percorso);
  }
}

int64_t Tick(const struct stat& st) {
  return kTicksEpocaUnix + int64_t(st.st_mtim.tv_sec) * kTicksPerSecondo + st.st_mtim.tv_nsec / 100;
}

bool SegmentoValido(std::string_view s, bool primo) {
  if (s.empty() || s == "." || s == "..") return false;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127 || c == '\\') return false;
  }
  if (primo && testo::UgualeIgnoraCase(s, ".omail")) return false;
  return true;
}

std::vector<std::string> Sottodirectory(const std::string& dir) {
  std::vector<std::string> v;
  std::error_code ec;
  for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), fine; !ec && it != fine;
       it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2)) v.push_back(it->path().filename().string());
  }
  return v;
}

// The record table and the id counter of an archive's control folder.
void ApriTabella(const std::string& controllo, std::unique_ptr<OMailTable>& tabella,
                 std::unique_ptr<OMailIdCounter>& contatore) {
  tabella = std::make_unique<OMailTable>(controllo + "/tabella.log");
  contatore = std::make_unique<OMailIdCounter>(controllo + "/next.id");
  // A missing or stale "next.id" must never hand out an id that a record already has.
  int32_t massimo = tabella->IdMassimo();
  if (massimo > 0 && massimo < INT32_MAX) contatore->AlmenoDa(massimo + 1);
}

}  // namespace

std::string ORiconciliazione::ToString() const {
  return "aggiunti " + std::to_string(Aggiunti) + ", modificati " + std::to_string(Modificati) + ", spostati " +
         std::to_string(Spostati) + ", rimossi " + std::to_string(Rimossi);
}

OMailStore::OMailStore(const std::string& radice) {
  radice_ = fs::absolute(radice).lexically_normal().string();
  while (radice_.size() > 1 && radice_.back() == '/') radice_.pop_back();
  controllo_ = radice_ + "/.omail";
  OCartelle::CreaPrivate(controllo_);
  // Before anything reads a message file: those of the batches a crash cut off are put back. The
  // control files read beside it are none of them.
  VelFili::Affiancato giornale(
      [this] { giornale_ = std::make_unique<OGiornaleLotti>(controllo_ + "/lotti", radice_); });
  // None needs the others: the records and the phrase texts are read while the index is.
  VelFili::Affiancato tabella([this] { ApriTabella(controllo_, tabella_, contatore_); });
  VelFili::Affiancato frasi([this] { ApriFrasi(); });
  // A date condition is a day of the local zone: the zone's rules (the whole zone database, the
  // first time a process asks) are read here beside the rest rather than in the first such search.
  VelFili::Affiancato zona([] { OFusiOrari::Locale(); });
  indice_ = std::make_unique<OMailIndex>(controllo_ + "/indice");
  zona.Attendi();
  frasi.Attendi();
  tabella.Attendi();
  giornale.Attendi();
  if (const auto& r = giornale_->Ripristinati(); r.File > 0 || r.Scartati > 0)
    VelLog::Info("lotti ripresi dopo un'interruzione: " + std::to_string(r.File) + " file rimessi, " +
                 std::to_string(r.Scartati) + " lotti incompleti scartati");
  azioni_ = std::make_unique<OMailAzioni>(controllo_ + "/azioni.log");
  // The phrase texts are read back beside the program, not in the open: a phrase search that comes
  // first waits for the rest; a save's texts are written by the reading once it is over.
  frasi_->AnnunciaLettura();
  frasiPronte_ = VelFili::Affiancato([f = frasi_.get(), t = fermaFrasi_.get_token()] { f->Prepara(t, true); });
}

void OMailStore::ApriFrasi() {
  try {
    frasi_ = std::make_unique<OFrasi>(controllo_ + "/frasi");
  } catch (const std::exception& e) {
    // Only a cache of the message files: made again from them.
    VelLog::Errore("testi delle frasi illeggibili, ricreati", e);
    std::error_code ec;
    fs::remove_all(controllo_ + "/frasi", ec);
    frasi_ = std::make_unique<OFrasi>(controllo_ + "/frasi");
  }
}

OMailStore::~OMailStore() {
  try {
    Dispose();
  } catch (const std::exception& e) {
    VelLog::Errore("chiusura dell'archivio", e);
  }
}

void OMailStore::Interrompi() {
  fermaFrasi_.request_stop();
  fermo_.request_stop();
}

void OMailStore::Dispose() {
  // Every stop is asked before the first wait: a walk holding the table or the lock below ends now.
  Interrompi();
  FermaOsservazione();
  std::lock_guard g(lock_);
  if (chiuso_) return;
  chiuso_ = true;
  try {
    giornale_->Chiudi();
  } catch (const std::exception& e) {
    VelLog::Errore("giornale dei lotti non ritirato", e);
  }
  try {
    frasiPronte_.Attendi();
  } catch (const std::exception& e) {
    VelLog::Errore("lettura dei testi delle frasi", e);
  }
  tabella_->Dispose();
  indice_->Dispose();
  frasi_->Dispose();
}

OFrasi::Testo OMailStore::ParoleFrase(const OMessaggioArchivio& m) {
  return OFrasi::Parole(m.Oggetto + "\n" + m.TestoPerIndice);
}

void OMailStore::RegistraFrasi(const std::vector<std::pair<int32_t, OFrasi::Testo>>& voci) const {
  try {
    frasi_->RegistraLotto(voci);
  } catch (const std::exception& e) {
    VelLog::Errore("testi delle frasi non aggiornati", e);
  }
}

std::optional<std::string> OMailStore::UltimoErrore() const {
  std::lock_guard g(statoLock_);
  return ultimoErrore_;
}

std::optional<ORiconciliazione> OMailStore::UltimaRiconciliazione() const {
  std::lock_guard g(statoLock_);
  return ultima_;
}

void OMailStore::RegistraScrittura(const std::string& percorso, bool directory) {
  std::lock_guard g(registroLock_);
  int64_t ora = OraMs();
  // Expired entries go once the register has grown past the mark; the mark follows the live
  // size so that a burst of saves does not sweep the whole register at every save.
  if (esatti_.size() + prefissi_.size() > sogliaPulizia_) {
    std::erase_if(esatti_, [&](const auto& kv) { return kv.second <= ora; });
    std::erase_if(prefissi_, [&](const auto& kv) { return kv.second <= ora; });
    sogliaPulizia_ = std::max<size_t>(4096, 2 * (esatti_.size() + prefissi_.size()));
  }
  std::string k = Chiave(percorso);
  esatti_[k] = ora + 5000;
  if (directory) prefissi_[k + "/"] = ora + 5000;
}

bool OMailStore::ScritturaPropria(const std::string& percorso) const {
  std::lock_guard g(registroLock_);
  int64_t ora = OraMs();
  std::string k = Chiave(percorso);
  if (auto it = esatti_.find(k); it != esatti_.end() && it->second > ora) return true;
  for (const auto& [p, scadenza] : prefissi_)
    if (scadenza > ora && k.starts_with(p)) return true;
  return false;
}

std::string OMailStore::PercorsoAssoluto(const std::string& rel) const {
  if (rel.empty()) return radice_;
  auto seg = testo::Dividi(rel, '/');
  for (size_t i = 0; i < seg.size(); ++i)
    if (!SegmentoValido(seg[i], i == 0)) throw OArchivioException("percorso di cartella non valido");
  return radice_ + "/" + rel;
}

// For operations that move or delete: the folder must also resolve below the root on disk.
std::string OMailStore::PercorsoSicuro(const std::string& rel) const {
  if (rel.empty()) throw OArchivioException("percorso di cartella non valido");
  std::string p = PercorsoAssoluto(rel);
  std::error_code ec;
  fs::path reale = fs::weakly_canonical(p, ec);
  fs::path radice = fs::weakly_canonical(radice_, ec);
  std::string r = reale.string(), base = radice.string() + "/";
  if (ec || !r.starts_with(base)) throw OArchivioException("percorso di cartella non valido");
  return p;
}

std::optional<OMailTable::PaginaSalvata> OMailStore::PaginaSalvata(const std::string& radice) {
  try {
    return OMailTable::LeggiPaginaSalvata((fs::path(radice) / ".omail" / "tabella.log").string());
  } catch (const std::exception& e) {
    VelLog::Errore("prima pagina salvata illeggibile", e);
    return std::nullopt;
  }
}

int64_t OMailStore::TickFile(const std::string& percorso, int64_t* lunghezza) {
  struct stat st {};
  if (::stat(percorso.c_str(), &st) != 0)
    throw std::system_error(errno, std::generic_category(), "file non trovato: " + percorso);
  if (lunghezza) *lunghezza = st.st_size;
  return Tick(st);
}

std::optional<int32_t> OMailStore::IdDaNome(std::string_view nome) {
  // Only the name the store itself would give: on a file system that tells letter case and
  // leading zeros apart, "12.EML" or "012.eml" is not the file of message 12 and gets a new name.
  if (nome.size() < 5 || !nome.ends_with(".eml")) return std::nullopt;
  std::string_view n = nome.substr(0, nome.size() - 4);
  if (n.empty() || n.size() > 10 || n[0] == '0') return std::nullopt;
  int64_t v = 0;
  for (char c : n) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v <= 0 || v > INT32_MAX) return std::nullopt;
  return int32_t(v);
}

std::string OMailStore::CercaOCreaDirectory(const std::string& padre, const std::string& nome) {
  std::string chiave = padre + "\n" + nome;
  if (auto it = cacheCartelle_.find(chiave); it != cacheCartelle_.end()) {
    std::error_code ec;
    if (fs::is_directory(padre + "/" + it->second, ec)) return it->second;
  }
  OCartelle::CreaPrivate(padre);
  auto esistenti = Sottodirectory(padre);
  std::string base = OFolderName::NomeDirectory(nome);
  bool allaRadice = padre == radice_;
  for (int contatore = 1;; ++contatore) {
    std::string candidato = contatore == 1 ? base : base + "%!" + std::to_string(contatore);
    const std::string* trovato = nullptr;
    for (const auto& e : esistenti)
      if (OFolderName::UgualeSenzaCase(e, candidato)) {
        trovato = &e;
        break;
      }
    // The control folder is never a mail folder, whatever its case.
    if (allaRadice && testo::UgualeIgnoraCase(candidato, ".omail")) continue;
    if (!trovato) {
      std::string percorso = padre + "/" + candidato;
      RegistraScrittura(percorso);
      OCartelle::CreaPrivate(percorso);
      RegistraScrittura(percorso + "/.omailfolder");
      OAtomicFile::ScriviTesto(percorso + "/.omailfolder", nome, true);
      // The new folder's own name must be on disk before any message in it counts as saved.
      OAtomicFile::SincronizzaCartella(padre);
      cacheCartelle_[chiave] = candidato;
      return candidato;
    }
    auto originale = OFolderName::LeggiOriginale(padre + "/" + *trovato);
    bool questa = originale ? *originale == nome : *trovato == candidato;
    if (questa) {
      cacheCartelle_[chiave] = *trovato;
      return *trovato;
    }
    if (contatore > 100000) throw OArchivioException("troppe cartelle omonime");
  }
}

std::string OMailStore::Cartella(const std::string& account, const std::vector<std::string>& livelli) {
  std::lock_guard g(lock_);
  std::string dir = radice_, rel;
  std::vector<const std::string*> nomi{&account};
  for (const auto& l : livelli) nomi.push_back(&l);
  for (const auto* n : nomi) {
    std::string d = CercaOCreaDirectory(dir, *n);
    dir += "/" + d;
    rel += (rel.empty() ? "" : "/") + d;
  }
  return rel;
}

OMailRecord OMailStore::CostruisciRecord(int32_t id, const std::string& rel, const std::string& percorso,
                                         std::string_view byte) const {
  return CostruisciRecord(id, rel, percorso, OMessaggioArchivio::AnalizzaIntestazioni(byte));
}

OMailRecord OMailStore::Campi(const OMessaggioArchivio& m) {
  OMailRecord r;
  r.Data = m.Data;
  r.Da = m.Da ? m.Da->ToString() : "";
  r.Oggetto = m.Oggetto;
  r.MessageId = m.MessageId.value_or("");
  std::string a;
  for (size_t i = 0; i < m.A.size(); ++i) a += (i ? ", " : "") + m.A[i].ToString();
  r.A = a;
  return r;
}

OMailRecord OMailStore::CostruisciRecord(int32_t id, const std::string& rel, const std::string& percorso,
                                         const OMessaggioArchivio& m) const {
  OMailRecord r = Campi(m);
  r.Id = id;
  r.Cartella = rel;
  r.ModificaTick = TickFile(percorso, &r.Dimensione);
  return r;
}

OMailStore::Analisi OMailStore::Analizza(std::string_view msg) {
  const uint64_t svuotamenti = indice_->Svuotamenti();
  const OMessaggioArchivio m = OMessaggioArchivio::Analizza(msg);
  return {Campi(m), m.HaAllegati(), indice_->Vettore(m), ParoleFrase(m), svuotamenti};
}

OMailRecord OMailStore::Salva(const std::string& account, const std::vector<std::string>& livelli, std::string_view msg,
                              uint32_t uid, OMailFlags flag, bool durevole,
                              const std::optional<std::vector<std::string>>& etichette) {
  return Conserva(Prepara(account, livelli, msg, std::nullopt, uid, flag, durevole, etichette));
}

OMailRecord OMailStore::Salva(const std::string& account, const std::vector<std::string>& livelli, std::string_view msg,
                              Analisi analisi, uint32_t uid, OMailFlags flag, bool durevole,
                              const std::optional<std::vector<std::string>>& etichette) {
  return Conserva(Prepara(account, livelli, msg, std::move(analisi), uid, flag, durevole, etichette));
}

OMailRecord OMailStore::Conserva(Preparato p) {
  Smarca smarca{this, {p.Record.Id}};
  std::lock_guard g(lock_);
  tabella_->Scrivi(p.Record);
  indice_->Aggiungi(p.Record.Id, p.Chiavi);
  RegistraFrasi({{p.Record.Id, std::move(p.Parole)}});
  return p.Record;
}

std::vector<OMailRecord> OMailStore::SalvaLotto(const std::string& account, const std::vector<std::string>& livelli,
                                                const std::vector<DaSalvare>& messaggi) {
  if (messaggi.empty()) return {};
  const size_t n = messaggi.size();
  // The ids and names first: the journal holds them beside the bytes.
  std::string rel;
  std::vector<std::string> percorsi(n);
  std::vector<OGiornaleLotti::Voce> daScrivere(n);
  Smarca smarca{this, {}};
  // Ids reserved outside the lock: another batch under it does not wait for this durable write.
  contatore_->Riserva(int32_t(std::min<size_t>(n, INT32_MAX)));
  {
    std::lock_guard g(lock_);
    rel = Cartella(account, livelli);
    const std::string dir = PercorsoAssoluto(rel);
    for (size_t i = 0; i < n; ++i) {
      const int32_t id = NuovoId(dir, percorsi[i]);
      inSalvataggio_.insert(id);
      smarca.id.push_back(id);
      daScrivere[i] = {rel + "/" + std::to_string(id) + ".eml", messaggi[i].Messaggio};
    }
  }
  for (const auto& p : percorsi) RegistraScrittura(p);
  // One flush of the journal makes the whole batch durable. Meanwhile the messages are parsed and
  // their files set down beside the journal, put in place once it is on disk: a file in a folder
  // is never there before the journal that can make it whole again. The journal is the first
  // piece of work handed out, and the messages follow, the largest first (the batch waits for its
  // last one): a thread that starts late finds less to do, none waits for it.
  std::optional<OGiornaleLotti::Lotto> lotto;
  std::exception_ptr erroreGiornale;
  std::vector<std::optional<Analisi>> analisi(n);
  std::vector<std::string> appoggi(n);
  std::vector<struct stat> stati(n);
  std::mutex m;
  std::exception_ptr primo;
  auto annota = [&] {
    std::lock_guard g(m);
    if (!primo) primo = std::current_exception();
  };
  std::vector<size_t> ordine(n);
  for (size_t i = 0; i < n; ++i) ordine[i] = i;
  std::stable_sort(ordine.begin(), ordine.end(),
                   [&](size_t a, size_t b) { return messaggi[a].Messaggio.size() > messaggi[b].Messaggio.size(); });
  // The index's share, made ready by the thread that ends the last message, while the journal may
  // still be on its way to the disk.
  std::vector<std::pair<int32_t, std::vector<uint32_t>>> voci;
  std::vector<size_t> diVoce;  // the message of each entry
  OMailIndex::LottoPronto pronto;
  std::atomic<size_t> prossimo{0}, finiti{0};
  auto prepara = [&] {
    for (size_t i = 0; i < n; ++i)
      if (!appoggi[i].empty() && analisi[i]) {
        voci.emplace_back(smarca.id[i], std::move(analisi[i]->Chiavi));
        diVoce.push_back(i);
      }
    pronto = OMailIndex::PreparaLotto(voci);
  };
  // Batches saved at once share the cores rather than each taking all of them.
  struct InCorso {
    std::atomic<int>& n;
    const int insieme = ++n;
    ~InCorso() { --n; }
  } inCorso{lottiInCorso_};
  const size_t fili = std::max<size_t>(2, std::thread::hardware_concurrency() / size_t(inCorso.insieme));
  VelFili::Parallelo(std::min(n + 1, fili), [&] {
    for (size_t k; (k = prossimo++) <= n;) {
      if (k == 0) {
        try {
          lotto.emplace(giornale_->Scrivi(daScrivere));
        } catch (...) {
          erroreGiornale = std::current_exception();
        }
        continue;
      }
      const size_t i = ordine[k - 1];
      try {
        std::string appoggio = (giornale_->Cartella() / (std::to_string(smarca.id[i]) + ".eml")).string();
        ScriviNuovo(appoggio, messaggi[i].Messaggio, &stati[i]);
        appoggi[i] = std::move(appoggio);
        analisi[i] = Analizza(messaggi[i].Messaggio);
      } catch (...) {
        annota();
      }
      if (++finiti == n) try {
          prepara();
        } catch (...) {
          annota();
        }
    }
  });
  if (erroreGiornale) {  // a batch not in the journal is not saved at all
    for (const auto& a : appoggi)
      if (!a.empty()) ::unlink(a.c_str());
    std::rethrow_exception(erroreGiornale);
  }
  std::vector<std::optional<Preparato>> preparati(n);
  for (size_t i = 0; i < n; ++i) {
    if (appoggi[i].empty()) continue;
    try {
      try {
        Collega(appoggi[i], percorsi[i]);
      } catch (const std::system_error& e) {
        if (e.code().value() != EXDEV) throw;
        // A folder on another file system: retiring the journal makes only its own one durable.
        OAtomicFile::Crea(percorsi[i], messaggi[i].Messaggio, true);
        if (::stat(percorsi[i].c_str(), &stati[i]) != 0)
          throw std::system_error(errno, std::generic_category(), "file non trovato: " + percorsi[i]);
      }
    } catch (...) {
      annota();
      continue;
    }
    RegistraScrittura(percorsi[i]);
    if (!analisi[i]) continue;
    const DaSalvare& d = messaggi[i];
    preparati[i] = Completa(std::move(*analisi[i]), smarca.id[i], rel, Tick(stati[i]), stati[i].st_size, d.Uid, d.Flag,
                            d.Etichette);
  }
  lotto.reset();  // its files are written: the journal can go once the system has them

  std::vector<std::pair<int32_t, OFrasi::Testo>> parole;
  std::vector<OMailRecord> record;
  for (auto& p : preparati) {
    if (!p) continue;
    parole.emplace_back(p->Record.Id, std::move(p->Parole));
    record.push_back(std::move(p->Record));
  }
  if (record.size() != voci.size()) {  // what has no record has no entry
    size_t k = 0;
    for (size_t j = 0; j < voci.size(); ++j)
      if (preparati[diVoce[j]]) voci[k++] = std::move(voci[j]);
    voci.resize(k);
    pronto = OMailIndex::PreparaLotto(voci);
  }
  // Now the records and index entries, under one lock; beside them the phrase words (a cache with
  // its own lock) and the files' first names, beside the journal. Taken in turn by whichever
  // thread is free, the caller's included.
  std::exception_ptr erroreTabella;
  std::atomic<int> compito{0};
  VelFili::Parallelo(3, [&] {
    for (int k; (k = compito++) < 3;) {
      if (k == 0) {
        try {
          std::lock_guard g(lock_);
          size_t scritti = 0;
          try {
            for (; scritti < record.size(); ++scritti) tabella_->Scrivi(record[scritti]);
          } catch (...) {
            // The records already written must be findable all the same.
            voci.resize(scritti);
            try {
              indice_->AggiungiLotto(voci);
            } catch (const std::exception& e) {
              VelLog::Errore(std::string("indice: messaggi salvati senza voce, da riallineare: ") + e.what());
            }
            throw;
          }
          indice_->AggiungiLotto(pronto);
        } catch (...) {
          erroreTabella = std::current_exception();
        }
      } else if (k == 1) {
        RegistraFrasi(parole);
      } else {
        for (size_t i = 0; i < n; ++i)
          if (!appoggi[i].empty()) ::unlink(appoggi[i].c_str());
      }
    }
  });
  if (erroreTabella) std::rethrow_exception(erroreTabella);
  if (primo) std::rethrow_exception(primo);
  return record;
}

OMailStore::Smarca::~Smarca() {
  std::lock_guard g(s->lock_);
  for (int32_t i : id) s->inSalvataggio_.erase(i);
}

int32_t OMailStore::NuovoId(const std::string& dir, std::string& percorso) {
  // A file left without record (a crash, a copy not yet reconciled) keeps its id.
  for (;;) {
    const int32_t id = contatore_->Prossimo();
    percorso = dir + "/" + std::to_string(id) + ".eml";
    std::error_code ec;
    if (!fs::exists(percorso, ec) && !tabella_->Trova(id)) return id;
  }
}

OMailStore::Preparato OMailStore::Completa(Analisi a, int32_t id, std::string rel, int64_t tick, int64_t dimensione,
                                           uint32_t uid, OMailFlags flag,
                                           const std::optional<std::vector<std::string>>& etichette) {
  OMailRecord r = std::move(a.Campi);
  r.Id = id;
  r.Cartella = std::move(rel);
  r.ModificaTick = tick;
  r.Dimensione = dimensione;
  r.Uid = uid;
  r.Flag = a.Allegati ? (flag | OMailFlags::Allegati) : (flag & ~OMailFlags::Allegati);
  r.Etichette = Etichette(etichette);
  return {std::move(r), std::move(a.Chiavi), std::move(a.Parole)};
}

OMailStore::Preparato OMailStore::Prepara(const std::string& account, const std::vector<std::string>& livelli,
                                          std::string_view msg, std::optional<Analisi> analisi, uint32_t uid,
                                          OMailFlags flag, bool durevole,
                                          const std::optional<std::vector<std::string>>& etichette) {
  std::string rel, percorso;
  int32_t id;
  {
    std::lock_guard g(lock_);
    rel = Cartella(account, livelli);
    id = NuovoId(PercorsoAssoluto(rel), percorso);
    inSalvataggio_.insert(id);
  }
  // Until the caller has written the record, the id stays marked as being saved.
  Smarca smarca{this, {id}};
  RegistraScrittura(percorso);
  // A durable write spends most of its time waiting for the disk: parse and index the message
  // meanwhile. The record and the index entry are written only once the file is on disk.
  VelFili::Affiancato scrittura;
  if (durevole) scrittura = VelFili::Affiancato([&] { OAtomicFile::Crea(percorso, msg, true); });
  else ScriviNuovo(percorso, msg, nullptr);
  if (analisi && analisi->Svuotamenti != indice_->Svuotamenti()) analisi.reset();
  if (!analisi) {
    try {
      analisi = Analizza(msg);
    } catch (...) {
      if (scrittura.Valido()) scrittura.Attendi();  // a failed write is the failure to report
      throw;
    }
  }
  if (scrittura.Valido()) scrittura.Attendi();
  RegistraScrittura(percorso);
  int64_t dimensione = 0;
  const int64_t tick = TickFile(percorso, &dimensione);
  smarca.id.clear();
  return Completa(std::move(*analisi), id, std::move(rel), tick, dimensione, uid, flag, etichette);
}

std::string OMailStore::Leggi(int32_t id) const {
  auto r = tabella_->Trova(id);
  if (!r) throw OMailNonInArchivio(id);
  return OFile::Leggi(PercorsoAssoluto(r->Cartella) + "/" + r->NomeFile());
}

std::string OMailStore::LeggiIntestazioni(int32_t id, int32_t limite) const {
  auto r = tabella_->Trova(id);
  if (!r) throw OMailNonInArchivio(id);
  std::string p = PercorsoAssoluto(r->Cartella) + "/" + r->NomeFile();
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "file non trovato: " + p);
  struct stat st {};
  ::fstat(fd, &st);
  size_t cap = size_t(std::max<int64_t>(0, std::min<int64_t>(st.st_size, limite)));
  std::string b;
  b.reserve(cap);
  char buf[4096];
  size_t cerca = 0;
  while (b.size() < cap) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, cap - b.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    b.append(buf, size_t(n));
    // The blank line counts once at least one byte follows it.
    if (b.size() >= 2 && (b[0] == '\n' || (b[0] == '\r' && b[1] == '\n'))) {
      size_t dopo = b[0] == '\n' ? 1 : 2;
      if (b.size() > dopo) {
        ::close(fd);
        return {};
      }
    }
    for (size_t i = cerca; i < b.size(); ++i) {
      if (b[i] != '\n') continue;
      size_t dopo = 0;
      if (i + 1 < b.size() && b[i + 1] == '\n') dopo = i + 2;
      else if (i + 2 < b.size() && b[i + 1] == '\r' && b[i + 2] == '\n') dopo = i + 3;
      if (dopo && dopo < b.size()) {
        ::close(fd);
        return b.substr(0, i + 1);
      }
    }
    cerca = b.size() > 3 ? b.size() - 3 : 0;
  }
  ::close(fd);
  return b;
}

void OMailStore::RimuoviMail(int32_t id) {
  giornale_->Ritira();
  std::lock_guard g(lock_);
  auto r = tabella_->Trova(id);
  if (!r) return;
  std::string p = PercorsoAssoluto(r->Cartella) + "/" + r->NomeFile();
  RegistraScrittura(p);
  std::error_code ec;
  fs::remove(p, ec);
  if (ec) throw std::system_error(ec, "eliminazione " + p);
  tabella_->Elimina(id);
  indice_->Elimina(id);
}

void OMailStore::ImpostaUid(int32_t id, uint32_t uid) {
  std::lock_guard g(lock_);
  auto r = tabella_->Trova(id);
  if (!r || r->Uid == uid) return;
  r->Uid = uid;
  tabella_->Scrivi(*r);
}

void OMailStore::ImpostaFlag(int32_t id, OMailFlags flag) {
  std::lock_guard g(lock_);
  auto r = tabella_->Trova(id);
  if (!r || r->Flag == flag) return;
  r->Flag = flag;
  tabella_->Scrivi(*r);
}

void OMailStore::ImpostaEtichette(int32_t id, const std::optional<std::vector<std::string>>& etichette) {
  std::lock_guard g(lock_);
  auto r = tabella_->Trova(id);
  if (!r) return;
  auto nuove = Etichette(etichette);
  if (UgualiEtichette(r->Etichette, nuove)) return;
  r->Etichette = nuove;
  tabella_->Scrivi(*r);
}

OMailRecord OMailStore::Sposta(int32_t id, const std::string& cartella, uint32_t uid) {
  giornale_->Ritira();
  std::lock_guard g(lock_);
  auto r = tabella_->Trova(id);
  if (!r) throw OMailNonInArchivio(id);
  if (r->Cartella == cartella) return *r;
  std::string dir = PercorsoSicuro(cartella);
  RegistraScrittura(dir, true);
  OCartelle::CreaPrivate(dir);
  std::string da = PercorsoAssoluto(r->Cartella) + "/" + r->NomeFile(), a = dir + "/" + r->NomeFile();
  RegistraScrittura(da);
  RegistraScrittura(a);
  RinominaSenzaSostituire(da, a);
  r->Cartella = cartella;
  r->Uid = uid;
  r->ModificaTick = TickFile(a);
  tabella_->Scrivi(*r);
  return *r;
}

std::string OMailStore::RinominaCartella(const std::string& rel, const std::string& nuovoNome) {
  giornale_->Ritira();
  std::lock_guard g(lock_);
  std::string vecchio = PercorsoSicuro(rel);
  std::string base = OFolderName::NomeDirectory(nuovoNome);
  size_t k = rel.rfind('/');
  std::string relPadre = k == std::string::npos ? "" : rel.substr(0, k);
  std::string proprio = k == std::string::npos ? rel : rel.substr(k + 1);
  std::string padre = PercorsoAssoluto(relPadre);
  auto esistenti = Sottodirectory(padre);
  std::string scelto;
  for (int c = 1;; ++c) {
    std::string cand = c == 1 ? base : base + "%!" + std::to_string(c);
    bool preso = relPadre.empty() && testo::UgualeIgnoraCase(cand, ".omail");
    for (const auto& e : esistenti)
      if (e != proprio && OFolderName::UgualeSenzaCase(e, cand)) preso = true;
    if (!preso) {
      scelto = cand;
      break;
    }
  }
  std::string nuovo = padre + "/" + scelto;
  RegistraScrittura(vecchio, true);
  RegistraScrittura(nuovo, true);
  if (nuovo != vecchio) {
    if (OFolderName::UgualeSenzaCase(nuovo, vecchio)) {
      std::string tmp = vecchio + ".rinomina-" + OGuid::Nuovo().N().substr(0, 6);
      RegistraScrittura(tmp, true);
      fs::rename(vecchio, tmp);
      fs::rename(tmp, nuovo);
    } else {
      fs::rename(vecchio, nuovo);
    }
  }
  OAtomicFile::ScriviTesto(nuovo + "/.omailfolder", nuovoNome, true);
  std::string nuovoRel = (relPadre.empty() ? "" : relPadre + "/") + scelto;
  for (int32_t id : IdSotto(rel)) {
    auto r = tabella_->Trova(id);
    if (!r) continue;
    r->Cartella = nuovoRel + r->Cartella.substr(rel.size());
    tabella_->Scrivi(*r);
  }
  cacheCartelle_.clear();
  return nuovoRel;
}

std::vector<int32_t> OMailStore::IdSotto(const std::string& rel) const {
  const std::string sotto = rel + "/";
  std::vector<int32_t> ids;
  tabella_->PerOgniFissi([&](const OMailFissi& r) {
    if (r.Cartella == rel || r.Cartella.starts_with(sotto)) ids.push_back(r.Id);
  });
  return ids;
}

int32_t OMailStore::EliminaCartella(const std::string& rel) {
  giornale_->Ritira();
  std::lock_guard g(lock_);
  std::string dir = PercorsoSicuro(rel);
  int32_t n = 0;
  for (int32_t id : IdSotto(rel)) {
    tabella_->Elimina(id);
    indice_->Elimina(id);
    ++n;
  }
  RegistraScrittura(dir, true);
  std::error_code ec;
  if (fs::exists(dir, ec)) fs::remove_all(dir);
  cacheCartelle_.clear();
  return n;
}

std::vector<std::string> OMailStore::Etichette(const std::optional<std::vector<std::string>>& etichette) {
  std::vector<std::string> r;
  if (!etichette) return r;
  for (const auto& e : *etichette) {
    std::string t{testo::Trim(e)};
    if (t.empty()) continue;
    bool doppia = false;
    for (const auto& x : r)
      if (OFolderName::UgualeSenzaCase(x, t)) doppia = true;
    if (!doppia) r.push_back(t);
  }
  return r;
}

bool OMailStore::UgualiEtichette(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (const auto& x : a) {
    bool c = false;
    for (const auto& y : b)
      if (OFolderName::UgualeSenzaCase(x, y)) c = true;
    if (!c) return false;
  }
  return true;
}

int32_t OMailStore::CompletaAllegati() {
  auto ids = indice_->Cerca(OMailQuery::Analizza("ha:allegato"), INT32_MAX);
  std::lock_guard g(lock_);
  int32_t n = 0;
  for (int32_t id : ids) {
    if (Chiudendo()) break;
    // The flag from the fixed fields: most already have it, and their texts are not read.
    bool senza = false;
    tabella_->ConFissi(id, [&](const OMailFissi& f) { senza = !Ha(f.Flag, OMailFlags::Allegati); });
    if (!senza) continue;
    auto r = tabella_->Trova(id);
    if (!r || Ha(r->Flag, OMailFlags::Allegati)) continue;
    r->Flag = r->Flag | OMailFlags::Allegati;
    tabella_->Scrivi(*r);
    ++n;
  }
  return n;
}

int32_t OMailStore::CompletaDestinatari(std::stop_token token) {
  int32_t n = 0;
  std::vector<int32_t> senza;
  if (tabella_->PerOgni(
          [&](const OMailRecord& r) {
            if (!r.A) senza.push_back(r.Id);
          },
          fermo_.get_token()) == UINT64_MAX)
    return 0;
  for (int32_t id : senza) {
    if (Chiudendo()) break;
    LanciaSeAnnullato(token);
    const auto r = tabella_->Trova(id);
    if (!r) continue;
    std::string testa;
    try {
      std::string p = PercorsoAssoluto(r->Cartella) + "/" + r->NomeFile();
      std::ifstream f(p, std::ios::binary);
      if (!f) continue;
      testa.resize(65536);
      f.read(testa.data(), 65536);
      testa.resize(size_t(f.gcount()));
    } catch (const std::exception&) {
      continue;
    }
    auto m = OMessaggioArchivio::AnalizzaIntestazioni(testa);
    std::string a;
    for (size_t i = 0; i < m.A.size(); ++i) a += (i ? ", " : "") + m.A[i].ToString();
    std::lock_guard g(lock_);
    auto ora = tabella_->Trova(id);
    if (ora && !ora->A) {
      ora->A = a;
      tabella_->Scrivi(*ora);
      ++n;
    }
  }
  return n;
}

int32_t OMailStore::AllineaIndice(const std::function<void(int32_t, int32_t)>& progresso, std::stop_token token) {
  auto ids = indice_->Id();
  // Sorted ids rather than a set, and a record's existence from its fixed fields: a large archive's
  // texts are never read here, nor kept in memory.
  std::sort(ids.begin(), ids.end());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i % 4096 == 0 && Chiudendo()) return 0;
    if (!tabella_->ConFissi(ids[i], [](const OMailFissi&) {})) indice_->Elimina(ids[i]);
  }
  std::vector<std::pair<int32_t, uint32_t>> mancanti;  // id, folder number
  if (tabella_->PerOgniFissi(
          [&](const OMailFissi& r) {
            if (!std::binary_search(ids.begin(), ids.end(), r.Id)) mancanti.emplace_back(r.Id, r.NumeroCartella);
          },
          fermo_.get_token()) == UINT64_MAX)
    return 0;
  std::sort(mancanti.begin(), mancanti.end());
  int32_t totale = int32_t(mancanti.size());
  for (int32_t i = 0; i < totale; ++i) {
    if (Chiudendo()) return 0;
    LanciaSeAnnullato(token);
    const auto [id, cartella] = mancanti[size_t(i)];
    std::string p = PercorsoAssoluto(tabella_->Cartella(cartella)) + "/" + std::to_string(id) + ".eml";
    std::error_code ec;
    if (fs::exists(p, ec)) {
      try {
        std::string b = OFile::Leggi(p);
        auto m = OMessaggioArchivio::Analizza(b);
        indice_->Aggiungi(id, indice_->Vettore(m));
        RegistraFrasi({{id, ParoleFrase(m)}});
      } catch (const std::system_error& e) {
        VelLog::Errore("allineamento dell'indice, mail " + std::to_string(id), e);
      }
    }
    if (progresso && ((i + 1) % 64 == 0 || i + 1 == totale)) progresso(i + 1, totale);
  }
  if (totale > 0) indice_->SalvaSeServe();
  return totale;
}

bool OMailStore::ContieneFrasi(int32_t id, const std::vector<std::vector<std::string>>& frasi) const {
  if (auto r = frasi_->Contiene(id, frasi)) return *r;
  auto testo = TestoPerFrase(id);
  if (!testo) return false;
  RegistraFrasi({{id, OFrasi::Parole(*testo)}});
  for (const auto& f : frasi)
    if (!OTokenizer::ContieneFrase(*testo, f)) return false;
  return true;
}

std::vector<int32_t> OMailStore::Cerca(const OMailQuery& q, int32_t limite, const OMailIndex::Filtro& filtro,
                                       std::stop_token token) const {
  // Date conditions from the table's date order: the messages of the range, no record read. A
  // range of most of the archive beside words is not listed: the words' ids are the fewer, each
  // one's date is looked up instead.
  std::optional<OIdList> entro;
  const std::optional<int64_t> da = q.Dopo ? std::optional(q.Dopo->UtcTicks()) : std::nullopt,
                               a = q.Prima ? std::optional(q.Prima->UtcTicks()) : std::nullopt;
  bool perId = false;
  if (q.Dopo || q.Prima) {
    perId = !q.Gruppi.empty() && tabella_->ContaTraDate(da, a) > size_t(tabella_->Conteggio()) / 2;
    if (!perId) entro = tabella_->IdTraDate(da, a);
  }
  // The other conditions of the query from the fixed fields, before the caller's own.
  const bool altri = q.NonLetto || q.Cartella || q.Account;
  OMailIndex::Filtro tutti = filtro;
  // The folder filters decide alike for every record of a folder: once per folder number, not
  // once per candidate (each would cut out, decode and fold the folder's name again).
  std::vector<int8_t> perCartella;  // 0 not yet decided, 1 accepted, -1 not
  if (altri || perId)
    tutti = [&, altri](int32_t id) {
      bool vale = false;
      if (altri)
        tabella_->ConFissi(id, [&](const OMailFissi& r) {
          vale = q.AccettaStato(r.Flag, r.Data);
          if (!vale || !q.FiltraCartella()) return;
          if (r.NumeroCartella >= perCartella.size()) perCartella.resize(size_t(r.NumeroCartella) + 1, 0);
          int8_t& deciso = perCartella[r.NumeroCartella];
          if (deciso == 0) deciso = q.AccettaCartella(r.Cartella) ? 1 : -1;
          vale = deciso > 0;
        });
      else vale = tabella_->DatatoTra(id, da, a);
      return vale && (!filtro || filtro(id));
    };
  // The phrases of a field are looked for in all of the message's words first, then in the field.
  const OMailQuery* cercata = &q;
  OMailQuery conCampi;
  if (!q.FrasiNelCampo.empty()) {
    conCampi = q;
    conCampi.Frasi = q.TutteLeFrasi();
    cercata = &conCampi;
  }
  // A few results wanted: the phrases found from the newest ids down as the index asks.
  constexpr int32_t kFrasiATratti = 10'000;
  OFrasi::Verifica verifica(*frasi_, cercata->Frasi, limite > kFrasiATratti);
  return indice_->CercaConVerifica(
      *cercata, limite, tutti,
      [&](int32_t id, const std::vector<std::vector<std::string>>& f) {
        auto r = verifica.Contiene(id);
        if (!(r ? *r : ContieneFrasi(id, f))) return false;
        return std::all_of(q.FrasiNelCampo.begin(), q.FrasiNelCampo.end(),
                           [&](const OFraseCampo& c) { return FraseNelCampo(id, c); });
      },
      token, entro ? &*entro : nullptr);
}

bool OMailStore::FraseNelCampo(int32_t id, const OFraseCampo& f) const {
  if (f.Campo == OMailField::Oggetto) {
    bool r = false;
    tabella_->Con(id, [&](const OMailRecord& m) { r = OTokenizer::ContieneFrase(m.Oggetto, f.Parole); });
    return r;
  }
  try {
    return OTokenizer::ContieneFrase(OMessaggioArchivio::Analizza(Leggi(id)).TestoPerIndice, f.Parole);
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> OMailStore::TestoPerFrase(int32_t id) const {
  try {
    auto m = OMessaggioArchivio::Analizza(Leggi(id));
    return m.Oggetto + "\n" + m.TestoPerIndice;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vel
