// Reconciliation of the archive with the files on disk, and the watcher that runs it after
// changes made by other programs.
#include <poll.h>
#include <sys/inotify.h>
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

std::vector<OMailStore::FileEml> OMailStore::ElencaFile() const {
  std::vector<FileEml> v;
  std::error_code ec;
  fs::recursive_directory_iterator it(radice_, fs::directory_options::skip_permission_denied, ec), fine;
  for (; !ec && it != fine; it.increment(ec)) {
    const auto& e = *it;
    std::string p = e.path().string();
    std::error_code e2;
    if (e.is_directory(e2)) {
      if (p == controllo_) it.disable_recursion_pending();
      continue;
    }
    if (p.starts_with(controllo_ + "/")) continue;
    std::string nome = e.path().filename().string();
    if (!testo::FinisceIgnoraCase(nome, ".eml")) continue;
    if (!e.is_regular_file(e2)) continue;
    FileEml f;
    f.Percorso = p;
    std::string dir = e.path().parent_path().string();
    f.Relativo = dir.size() > radice_.size() ? dir.substr(radice_.size() + 1) : "";
    try {
      f.Tick = TickFile(p, &f.Lunghezza);
    } catch (const std::system_error&) {
      continue;  // gone since the listing saw it
    }
    v.push_back(std::move(f));
  }
  if (ec) VelLog::Errore("elenco dell'archivio interrotto: " + ec.message());
  std::sort(v.begin(), v.end(), [](const FileEml& a, const FileEml& b) { return a.Percorso < b.Percorso; });
  return v;
}

void OMailStore::Confronta(const std::vector<FileEml>& file, ORiconciliazione& ris) {
  std::unordered_set<int32_t> rivendicati = inSalvataggio_;
  const std::unordered_set<int32_t> salvando = inSalvataggio_;
  std::vector<const FileEml*> spaiati;
  auto rileggi = [&](const FileEml& f, int32_t id,
                     const std::string& rel) -> std::optional<std::pair<OMailRecord, OMessaggioArchivio>> {
    auto b = OFile::LeggiSeEsiste(f.Percorso);
    if (!b) return std::nullopt;
    auto m = OMessaggioArchivio::Analizza(*b);
    auto r = CostruisciRecord(id, rel, f.Percorso, m);
    return std::make_pair(std::move(r), std::move(m));
  };
  for (const auto& f : file) {
    auto id = IdDaNome(fs::path(f.Percorso).filename().string());
    std::optional<OMailRecord> r;
    if (id) r = tabella_->Trova(*id);
    if (!id || !r || r->Cartella != f.Relativo || rivendicati.count(*id)) {
      spaiati.push_back(&f);
      continue;
    }
    rivendicati.insert(*id);
    if (f.Lunghezza == r->Dimensione && f.Tick == r->ModificaTick) continue;
    int64_t len = 0, tick;
    try {
      tick = TickFile(f.Percorso, &len);
    } catch (const std::system_error&) {
      rivendicati.erase(*id);
      continue;
    }
    if (len == r->Dimensione && tick == r->ModificaTick) continue;
    auto letto = rileggi(f, *id, f.Relativo);
    if (!letto) {
      rivendicati.erase(*id);
      continue;
    }
    auto& [nr, m] = *letto;
    nr.Uid = r->Uid;
    nr.Etichette = r->Etichette;
    nr.Flag = m.HaAllegati() ? (r->Flag | OMailFlags::Allegati) : (r->Flag & ~OMailFlags::Allegati);
    tabella_->Scrivi(nr);
    indice_->Aggiungi(*id, indice_->Vettore(m));
    RegistraFrasi({{*id, ParoleFrase(m)}});
    ++ris.Modificati;
  }
  for (const FileEml* pf : spaiati) {
    const FileEml& f = *pf;
    std::error_code ec;
    if (!fs::exists(f.Percorso, ec)) continue;
    // Folder paths come from the disk here; one that the store could not address is skipped.
    try {
      PercorsoAssoluto(f.Relativo);
    } catch (const OArchivioException&) {
      VelLog::Errore("riconciliazione: cartella non valida saltata: " + f.Relativo);
      continue;
    }
    auto id = IdDaNome(fs::path(f.Percorso).filename().string());
    if (id && salvando.count(*id)) continue;
    std::optional<OMailRecord> vecchio;
    if (id) vecchio = tabella_->Trova(*id);
    if (id && vecchio && !rivendicati.count(*id)) {
      rivendicati.insert(*id);
      auto letto = rileggi(f, *id, f.Relativo);
      if (!letto) continue;
      auto& nr = letto->first;
      nr.Uid = vecchio->Uid;
      nr.Flag = vecchio->Flag;
      nr.Etichette = vecchio->Etichette;
      tabella_->Scrivi(nr);
      ++ris.Spostati;
      continue;
    }
    std::string percorso = f.Percorso;
    int32_t nuovoId;
    if (id && !vecchio && !rivendicati.count(*id)) {
      nuovoId = *id;
      if (nuovoId < INT32_MAX) contatore_->AlmenoDa(nuovoId + 1);
    } else {
      std::string dir = fs::path(f.Percorso).parent_path().string();
      for (;;) {
        nuovoId = contatore_->Prossimo();
        percorso = dir + "/" + std::to_string(nuovoId) + ".eml";
        if (!fs::exists(percorso, ec) && !tabella_->Trova(nuovoId)) break;
      }
      RegistraScrittura(f.Percorso);
      RegistraScrittura(percorso);
      // link + unlink: never replaces a file that appeared meanwhile.
      if (::link(f.Percorso.c_str(), percorso.c_str()) != 0) {
        if (errno == ENOENT) continue;
        throw std::system_error(errno, std::generic_category(), "rinomina " + f.Percorso);
      }
      ::unlink(f.Percorso.c_str());
    }
    rivendicati.insert(nuovoId);
    FileEml g = f;
    g.Percorso = percorso;
    auto letto = rileggi(g, nuovoId, f.Relativo);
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
  auto file = ElencaFile();
  r.File = int32_t(file.size());
  r.MillisecondiElenco = Ms(t0, Orologio::now());
  {
    std::lock_guard g(lock_);
    auto t1 = Orologio::now();
    Confronta(file, r);
    r.MillisecondiBlocco = Ms(t1, Orologio::now());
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
    for (; !ec && it != fine; it.increment(ec)) {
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
  auto o = std::make_shared<Osservatore>(*this, std::move(callback), ritardoMs);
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
