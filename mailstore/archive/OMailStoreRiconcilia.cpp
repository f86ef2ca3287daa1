// Reconciliation of the archive with the files on disk, and the watcher that runs it after
// changes made by other programs.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/OFd.h"
#include "core/OFile.h"
#include "core/OSvegliaFd.h"
#include "core/OTesto.h"
#include "core/VelLog.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "mailstore/archive/OMailStore.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

using Orologio = std::chrono::steady_clock;

int64_t Ms(Orologio::time_point a, Orologio::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

}  // namespace

OMailStore::ElencoFile OMailStore::ElencaFile() const {
  ElencoFile e;
  const int radice = ::open(radice_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (radice < 0) {
    VelLog::Errore("elenco dell'archivio interrotto: " + std::system_category().message(errno));
    return e;
  }
  // Folders still to list, by their index in e.Cartelle: opened when their turn comes, so that a
  // tree of many folders never holds many descriptors.
  std::vector<uint32_t> daFare{0};
  e.Cartelle.emplace_back();
  bool chiusura = false;
  while (!daFare.empty() && !chiusura) {
    const uint32_t cartella = daFare.back();
    daFare.pop_back();
    const int fd =
        cartella == 0 ? ::dup(radice)
                      : ::openat(radice, e.Cartelle[cartella].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;  // unreadable or gone: skipped, as a permission denied
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      continue;
    }
    while (const dirent* voce = ::readdir(d)) {
      if (Chiudendo()) {
        chiusura = true;
        break;
      }
      const std::string_view nome = voce->d_name;
      if (nome == "." || nome == "..") continue;
      unsigned char tipo = voce->d_type;
      struct stat st {};
      if (tipo == DT_UNKNOWN) {
        if (::fstatat(fd, voce->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        tipo = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      if (tipo == DT_DIR) {
        std::string rel =
            e.Cartelle[cartella].empty() ? std::string(nome) : e.Cartelle[cartella] + "/" + std::string(nome);
        if (radice_ + "/" + rel == controllo_) continue;
        e.Cartelle.push_back(std::move(rel));
        daFare.push_back(uint32_t(e.Cartelle.size() - 1));
        continue;
      }
      if (!testo::FinisceIgnoraCase(nome, ".eml")) continue;
      // A link counts as the file it leads to.
      if (::fstatat(fd, voce->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      FileEml f;
      f.Cartella = cartella;
      f.Lunghezza = st.st_size;
      f.Tick = kTicksEpocaUnix + int64_t(st.st_mtim.tv_sec) * kTicksPerSecondo + st.st_mtim.tv_nsec / 100;
      if (auto id = IdDaNome(nome)) {
        f.Id = *id;
      } else {
        f.Nome = uint32_t(e.Nomi.size());
        e.Nomi.emplace_back(nome);
      }
      e.File.push_back(f);
    }
    ::closedir(d);
  }
  ::close(radice);
  e.Completo = !chiusura;
  return e;
}

std::string OMailStore::PercorsoDi(const ElencoFile& elenco, const FileEml& f) const {
  const std::string& c = elenco.Cartelle[f.Cartella];
  return radice_ + (c.empty() ? "/" : "/" + c + "/") + elenco.NomeDi(f);
}

namespace {
// The ids claimed by a file: dense below the table's highest id, a set above it.
class Rivendicati {
 public:
  explicit Rivendicati(int32_t massimo) : densi_(size_t(std::max(massimo, 0)) + 1, false) {}
  bool count(int32_t id) const {
    return id >= 0 && size_t(id) < densi_.size() ? bool(densi_[size_t(id)]) : altri_.count(id) > 0;
  }
  void insert(int32_t id) {
    if (id >= 0 && size_t(id) < densi_.size()) densi_[size_t(id)] = true;
    else altri_.insert(id);
  }
  void erase(int32_t id) {
    if (id >= 0 && size_t(id) < densi_.size()) densi_[size_t(id)] = false;
    else altri_.erase(id);
  }

 private:
  std::vector<bool> densi_;
  std::unordered_set<int32_t> altri_;
};
}  // namespace

void OMailStore::Confronta(const ElencoFile& elenco, ORiconciliazione& ris) {
  // Without the lock: the files whose record says the same folder, size and time. A save or a
  // move running meanwhile keeps its file and record agreeing, so what agrees here needs nothing.
  Rivendicati rivendicati(tabella_->IdMassimo());
  std::vector<const FileEml*> dubbi;
  for (size_t i = 0; i < elenco.File.size(); ++i) {
    if (i % 4096 == 0 && Chiudendo()) {
      ris.Interrotta = true;
      return;
    }
    const FileEml& f = elenco.File[i];
    bool uguale = false;
    if (f.Id >= 0 && !rivendicati.count(f.Id))
      tabella_->ConFissi(f.Id, [&](const OMailFissi& r) {
        uguale = r.Cartella == elenco.Cartelle[f.Cartella] && r.Dimensione == f.Lunghezza && r.ModificaTick == f.Tick;
      });
    if (uguale) rivendicati.insert(f.Id);
    else dubbi.push_back(&f);
  }

  std::lock_guard g(lock_);
  const auto t1 = Orologio::now();
  struct Fine {
    ORiconciliazione& r;
    Orologio::time_point t1;
    ~Fine() { r.MillisecondiBlocco = Ms(t1, Orologio::now()); }
  } fine{ris, t1};
  // A claim made above for an id being saved now stands as the save's own.
  for (int32_t id : inSalvataggio_) rivendicati.insert(id);
  const std::unordered_set<int32_t> salvando = inSalvataggio_;
  struct Spaiato {
    std::string Percorso;
    const FileEml* File;
  };
  std::vector<Spaiato> spaiati;
  auto rileggi = [&](const std::string& percorso, int32_t id,
                     const std::string& rel) -> std::optional<std::pair<OMailRecord, OMessaggioArchivio>> {
    auto b = OFile::LeggiSeEsiste(percorso);
    if (!b) return std::nullopt;
    auto m = OMessaggioArchivio::Analizza(*b);
    auto r = CostruisciRecord(id, rel, percorso, m);
    return std::make_pair(std::move(r), std::move(m));
  };
  for (const FileEml* pf : dubbi) {
    const FileEml& f = *pf;
    const std::string& relativo = elenco.Cartelle[f.Cartella];
    std::string percorso = PercorsoDi(elenco, f);
    std::optional<OMailRecord> r;
    if (f.Id >= 0) r = tabella_->Trova(f.Id);
    if (f.Id < 0 || !r || r->Cartella != relativo || rivendicati.count(f.Id)) {
      spaiati.push_back({std::move(percorso), pf});
      continue;
    }
    const int32_t id = f.Id;
    rivendicati.insert(id);
    if (f.Lunghezza == r->Dimensione && f.Tick == r->ModificaTick) continue;
    int64_t len = 0, tick;
    try {
      tick = TickFile(percorso, &len);
    } catch (const std::system_error&) {
      rivendicati.erase(id);
      continue;
    }
    if (len == r->Dimensione && tick == r->ModificaTick) continue;
    auto letto = rileggi(percorso, id, relativo);
    if (!letto) {
      rivendicati.erase(id);
      continue;
    }
    auto& [nr, m] = *letto;
    nr.Uid = r->Uid;
    nr.Etichette = r->Etichette;
    nr.Flag = m.HaAllegati() ? (r->Flag | OMailFlags::Allegati) : (r->Flag & ~OMailFlags::Allegati);
    tabella_->Scrivi(nr);
    indice_->Aggiungi(id, indice_->Vettore(m));
    RegistraFrasi({{id, ParoleFrase(m)}});
    ++ris.Modificati;
  }
  // In the order of their paths, as a listing sorted by name gives them: which of two copies
  // keeps an id does not depend on the order the disk returned them in.
  std::sort(spaiati.begin(), spaiati.end(), [](const Spaiato& a, const Spaiato& b) { return a.Percorso < b.Percorso; });
  for (const auto& [percorsoFile, pf] : spaiati) {
    if (Chiudendo()) {
      // What is left, the records without a file among it, waits for the next reconciliation.
      ris.Interrotta = true;
      return;
    }
    const FileEml& f = *pf;
    const std::string& relativo = elenco.Cartelle[f.Cartella];
    std::error_code ec;
    if (!fs::exists(percorsoFile, ec)) continue;
    // Folder paths come from the disk here; one that the store could not address is skipped.
    try {
      PercorsoAssoluto(relativo);
    } catch (const OArchivioException&) {
      VelLog::Errore("riconciliazione: cartella non valida saltata: " + relativo);
      continue;
    }
    std::optional<int32_t> id;
    if (f.Id >= 0) id = f.Id;
    if (id && salvando.count(*id)) continue;
    std::optional<OMailRecord> vecchio;
    if (id) vecchio = tabella_->Trova(*id);
    if (id && vecchio && !rivendicati.count(*id)) {
      rivendicati.insert(*id);
      auto letto = rileggi(percorsoFile, *id, relativo);
      if (!letto) continue;
      auto& nr = letto->first;
      nr.Uid = vecchio->Uid;
      nr.Flag = vecchio->Flag;
      nr.Etichette = vecchio->Etichette;
      tabella_->Scrivi(nr);
      ++ris.Spostati;
      continue;
    }
    std::string percorso = percorsoFile;
    int32_t nuovoId;
    if (id && !vecchio && !rivendicati.count(*id)) {
      nuovoId = *id;
      if (nuovoId < INT32_MAX) contatore_->AlmenoDa(nuovoId + 1);
    } else {
      std::string dir = fs::path(percorsoFile).parent_path().string();
      for (;;) {
        nuovoId = contatore_->Prossimo();
        percorso = dir + "/" + std::to_string(nuovoId) + ".eml";
        if (!fs::exists(percorso, ec) && !tabella_->Trova(nuovoId)) break;
      }
      RegistraScrittura(percorsoFile);
      RegistraScrittura(percorso);
      // link + unlink: never replaces a file that appeared meanwhile.
      if (::link(percorsoFile.c_str(), percorso.c_str()) != 0) {
        if (errno == ENOENT) continue;
        throw std::system_error(errno, std::generic_category(), "rinomina " + percorsoFile);
      }
      ::unlink(percorsoFile.c_str());
    }
    rivendicati.insert(nuovoId);
    auto letto = rileggi(percorso, nuovoId, relativo);
    if (!letto) continue;
    auto& [nr, m] = *letto;
    nr.Flag = m.HaAllegati() ? OMailFlags::Allegati : OMailFlags::Nessuno;
    tabella_->Scrivi(nr);
    indice_->Aggiungi(nuovoId, indice_->Vettore(m));
    RegistraFrasi({{nuovoId, ParoleFrase(m)}});
    ++ris.Aggiunti;
  }
  // The records no file claimed: kept only if their file is where they say.
  std::vector<std::pair<int32_t, uint32_t>> altri;  // id, folder number
  tabella_->PerOgniFissi([&](const OMailFissi& r) {
    if (!rivendicati.count(r.Id)) altri.emplace_back(r.Id, r.NumeroCartella);
  });
  std::unordered_map<uint32_t, std::string> dirs;  // "" where the folder cannot be addressed
  for (const auto& [id, cartella] : altri) {
    auto d = dirs.find(cartella);
    if (d == dirs.end()) {
      std::string p;
      try {
        p = PercorsoAssoluto(tabella_->Cartella(cartella));
      } catch (const OArchivioException&) {
      }
      d = dirs.emplace(cartella, std::move(p)).first;
    }
    std::error_code ec;
    if (!d->second.empty() && fs::exists(d->second + "/" + std::to_string(id) + ".eml", ec)) continue;
    tabella_->Elimina(id);
    indice_->Elimina(id);
    ++ris.Rimossi;
  }
}

ORiconciliazione OMailStore::Riconcilia() {
  ORiconciliazione r;
  auto t0 = Orologio::now();
  ElencoFile file = ElencaFile();
  r.File = int32_t(file.File.size());
  r.MillisecondiElenco = Ms(t0, Orologio::now());
  if (file.Completo) {
    // It moves and drops what it finds: no journal left by a crash may put the old files back after it.
    giornale_->Ritira();
    Confronta(file, r);
  } else {
    r.Interrotta = true;
  }
  r.Millisecondi = Ms(t0, Orologio::now());
  {
    std::lock_guard g(statoLock_);
    ultima_ = r;
  }
  Riconciliata.Solleva(r);
  return r;
}

// inotify watches one directory each: the watcher adds one per directory of the tree, follows
// new ones, and falls back to full reconciliations when the kernel drops events or refuses
// further watches.
class OMailStore::Osservatore : public std::enable_shared_from_this<OMailStore::Osservatore> {
 public:
  Osservatore(OMailStore& s, Callback cb, int32_t ritardo) : s_(s), cb_(std::move(cb)), ritardo_(std::max(ritardo, 0)) {
    if (!in_.Valido()) throw std::system_error(errno, std::generic_category(), "osservazione dell'archivio");
    GuardaAlbero(s_.radice_);
    if (incompleto_) Programma();
  }
  // The thread keeps the watcher alive until it ends, so that stopping from inside the callback
  // (on the watcher's own thread) is safe.
  void Avvia() {
    thread_ = std::thread([self = shared_from_this()] { self->Ciclo(); });
  }
  void Ferma() {
    ferma_.Suona();
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
      else thread_.join();
    }
  }
  ~Osservatore() {
    if (thread_.joinable()) thread_.detach();
  }
  bool Incompleto() const { return incompleto_; }
  std::thread::id Thread() const { return thread_.get_id(); }

 private:
  void Guarda(const std::string& dir) {
    int wd = ::inotify_add_watch(in_.get(), dir.c_str(),
                                 IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_ATTRIB | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) {
      if (errno == ENOSPC || errno == ENOMEM) {
        if (!incompleto_) VelLog::Errore("osservazione dell'archivio incompleta: limite di inotify raggiunto");
        incompleto_ = true;
      }
      return;
    }
    dirs_[wd] = dir;
  }
  void GuardaAlbero(const std::string& radice) {
    if (radice == s_.controllo_) return;
    Guarda(radice);
    std::error_code ec;
    fs::recursive_directory_iterator it(radice, fs::directory_options::skip_permission_denied, ec), fine;
    // A close ends the walk of a large tree at once; the watcher is not started then.
    for (; !ec && it != fine && !s_.Chiudendo(); it.increment(ec)) {
      std::error_code e2;
      if (!it->is_directory(e2) || it->is_symlink(e2)) continue;
      std::string p = it->path().string();
      if (p == s_.controllo_) {
        it.disable_recursion_pending();
        continue;
      }
      Guarda(p);
    }
  }
  void Programma() { scadenza_ = Orologio::now() + std::chrono::milliseconds(ritardo_); }
  bool Rilevante(const std::string& p, bool directory) const {
    if (p == s_.controllo_ || p.starts_with(s_.controllo_ + "/")) return false;
    // Only message files and folders matter to a reconciliation; this also leaves out the events
    // of a file still being written unnamed, which the kernel reports under a made-up name.
    if (!directory && !testo::FinisceIgnoraCase(p, ".eml")) return false;
    if (p.find(".tmp-") != std::string::npos || p.find(".rinomina-") != std::string::npos) return false;
    size_t k = p.rfind('/');
    if (k != std::string::npos && k + 1 < p.size() && p[k + 1] == '.') return false;
    return !s_.ScritturaPropria(p);
  }
  void Esegui() {
    try {
      auto r = s_.Riconcilia();
      if (r.Totale() > 0 && cb_) cb_(r);
    } catch (const std::exception& e) {
      std::lock_guard g(s_.statoLock_);
      s_.ultimoErrore_ = e.what();
    }
  }
  void Ciclo() {
    alignas(inotify_event) char buf[64 * 1024];
    auto ultimoGiro = Orologio::now();
    for (;;) {
      int attesa = -1;
      auto ora = Orologio::now();
      if (scadenza_) attesa = int(std::max<int64_t>(0, Ms(ora, *scadenza_)));
      if (incompleto_) {
        // Some directories cannot be watched: a full run once a minute finds what they miss.
        int giro = int(std::max<int64_t>(0, 60000 - Ms(ultimoGiro, ora)));
        attesa = attesa < 0 ? giro : std::min(attesa, giro);
      }
      pollfd pf[2] = {{in_.get(), POLLIN, 0}, {ferma_.fd(), POLLIN, 0}};
      int n = ::poll(pf, 2, attesa);
      if (n < 0 && errno != EINTR) return;
      if (pf[1].revents) return;
      if (n > 0 && (pf[0].revents & POLLIN)) {
        for (;;) {
          ssize_t len = ::read(in_.get(), buf, sizeof buf);
          if (len <= 0) break;
          for (char* p = buf; p < buf + len;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + e->len;
            Evento(*e);
          }
        }
      }
      ora = Orologio::now();
      bool giroPeriodico = incompleto_ && Ms(ultimoGiro, ora) >= 60000;
      if ((scadenza_ && ora >= *scadenza_) || giroPeriodico) {
        scadenza_.reset();
        ultimoGiro = ora;
        Esegui();
      }
    }
  }
  void Evento(const inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) {
      VelLog::Errore("osservazione dell'archivio: eventi persi, riconciliazione completa");
      Programma();
      return;
    }
    auto it = dirs_.find(e.wd);
    if (it == dirs_.end()) return;
    if (e.mask & IN_IGNORED) {
      dirs_.erase(it);
      return;
    }
    if (e.mask & IN_DELETE_SELF) return;
    std::string p = it->second;
    if (e.len > 0) p += "/" + std::string(e.name);
    if ((e.mask & IN_ISDIR) && (e.mask & (IN_CREATE | IN_MOVED_TO))) GuardaAlbero(p);
    if (Rilevante(p, (e.mask & IN_ISDIR) != 0 || e.len == 0)) Programma();
  }

  OMailStore& s_;
  Callback cb_;
  int32_t ritardo_;
  OFd in_{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
  OSvegliaFd ferma_;
  std::unordered_map<int, std::string> dirs_;
  std::optional<Orologio::time_point> scadenza_;
  bool incompleto_ = false;
  std::thread thread_;
};

void OMailStore::AvviaOsservazione(Callback callback, int32_t ritardoMs) {
  FermaOsservazione();
  if (Chiudendo()) return;
  auto o = std::make_shared<Osservatore>(*this, std::move(callback), ritardoMs);
  if (Chiudendo()) return;
  o->Avvia();
  {
    std::lock_guard g(osservatoreLock_);
    std::swap(osservatore_, o);
  }
  if (o) o->Ferma();
}

void OMailStore::FermaOsservazione() {
  std::shared_ptr<Osservatore> o;
  {
    std::lock_guard g(osservatoreLock_);
    o = std::move(osservatore_);
  }
  if (o) o->Ferma();
}

bool OMailStore::InOsservazione() const {
  std::lock_guard g(const_cast<std::mutex&>(osservatoreLock_));
  return osservatore_ != nullptr;
}

}  // namespace vel
