#include "core/OGiornaleLotti.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFile.h"
#include "core/OMappaFile.h"
#include "core/VelFili.h"
#include "core/VelLog.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

constexpr std::string_view kIntestazione = "vel lotti 1\n";
// A frame: kind, name length (for the end of a batch: its number of files), byte length, the
// fingerprint of name and bytes, the fingerprint of these 21 bytes; then name and bytes.
constexpr size_t kTesta = 29;
constexpr char kFile = 'M', kFine = 'F';

[[noreturn]] void ErroreSistema(const std::string& cosa, const fs::path& p) {
  throw std::system_error(errno, std::generic_category(), cosa + " " + p.string());
}

uint64_t Leggi64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// A fingerprint that tells a torn or changed journal from a sound one (not a defence against
// forgery): four 64-bit lanes, each step a bijection of its lane, so that one changed word always
// changes the result; fast enough beside the write of the same bytes.
uint64_t Impronta(std::string_view d, uint64_t seme) {
  constexpr uint64_t kK1 = 0x9E3779B97F4A7C15ull, kK2 = 0xC2B2AE3D27D4EB4Full;
  auto giro = [](uint64_t& x, uint64_t w) { x = std::rotl((x ^ w) * kK1, 31) * kK2; };
  uint64_t h[4] = {seme ^ kK1, seme ^ kK2, seme + kK1, seme - kK2};
  const char* p = d.data();
  const size_t n = d.size();
  size_t i = 0;
  for (; i + 32 <= n; i += 32)
    for (int j = 0; j < 4; ++j) giro(h[j], Leggi64(p + i + 8 * j));
  for (; i + 8 <= n; i += 8) giro(h[0], Leggi64(p + i));
  uint64_t coda = 0;
  std::memcpy(&coda, p + i, n - i);
  giro(h[1], coda);
  uint64_t r = n;
  for (uint64_t x : h) giro(r, x);
  return r ^ (r >> 29);
}

using Testa = std::array<char, kTesta>;

Testa FaiTesta(char tipo, uint32_t nome, uint64_t byte, uint64_t contenuto) {
  Testa t{};
  t[0] = tipo;
  std::memcpy(t.data() + 1, &nome, 4);
  std::memcpy(t.data() + 5, &byte, 8);
  std::memcpy(t.data() + 13, &contenuto, 8);
  uint64_t propria = Impronta({t.data(), 21}, 0);
  std::memcpy(t.data() + 21, &propria, 8);
  return t;
}

uint64_t ImprontaVoce(std::string_view nome, std::string_view byte) {
  return Impronta(byte, Impronta(nome, byte.size()));
}

std::string NomeSegmento(uint64_t n) {
  char b[32];
  std::snprintf(b, sizeof b, "%016llx.log", static_cast<unsigned long long>(n));
  return b;
}

std::optional<uint64_t> NumeroSegmento(const std::string& nome) {
  if (nome.size() != 20 || !nome.ends_with(".log")) return std::nullopt;
  uint64_t v = 0;
  for (size_t i = 0; i < 16; ++i) {
    char c = nome[i];
    int cifra = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (cifra < 0) return std::nullopt;
    v = v << 4 | uint64_t(cifra);
  }
  return v;
}

void ScriviTutto(int fd, std::vector<iovec>& v, const fs::path& p) {
  size_t i = 0;
  while (i < v.size()) {
    ssize_t w = ::writev(fd, v.data() + i, int(std::min<size_t>(v.size() - i, IOV_MAX)));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) ErroreSistema("scrittura non riuscita", p);
    for (auto n = size_t(w); n > 0 && i < v.size();) {
      if (n >= v[i].iov_len) {
        n -= v[i].iov_len;
        ++i;
      } else {
        v[i].iov_base = static_cast<char*>(v[i].iov_base) + n;
        v[i].iov_len -= n;
        n = 0;
      }
    }
    while (i < v.size() && v[i].iov_len == 0) ++i;
  }
}

void SincronizzaFs(const fs::path& dove) {
  OFd d(::open(dove.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d.Valido()) ErroreSistema("impossibile aprire la cartella", dove);
  if (::syncfs(d.get()) != 0) ErroreSistema("scrittura su disco non riuscita", dove);
}

bool RelativoValido(std::string_view r) {
  if (r.empty() || r.front() == '/' || r.find('\0') != std::string_view::npos) return false;
  for (const auto& s : fs::path(r))
    if (s == ".." || s == ".") return false;
  return true;
}

// Whether the file at `p` holds exactly `byte`.
bool Uguale(const fs::path& p, std::string_view byte) {
  OFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valido() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != byte.size())
    return false;
  std::string b(std::min<size_t>(byte.size(), 1 << 20), '\0');
  for (size_t fatti = 0; fatti < byte.size();) {
    ssize_t n = ::read(fd.get(), b.data(), std::min(b.size(), byte.size() - fatti));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte.compare(fatti, size_t(n), b.data(), size_t(n)) != 0) return false;
    fatti += size_t(n);
  }
  return true;
}

// Threads for `n` shares of work: at least one, at most one per core and eight.
size_t Fili(size_t n) { return std::clamp<size_t>(n, 1, std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

// The whole batches of one journal's bytes, in order, and whether anything follows them (a batch
// cut short, or damage).
struct LettoSegmento {
  std::vector<std::pair<std::string_view, std::string_view>> file;  // name and bytes
  int32_t lotti = 0;
  bool scartato = false;
};

// The frames are found one after another from their heads; the fingerprints of the files' bytes,
// most of the reading, are checked on several threads. The batches taken are those before the
// first frame that fails, as a walk checking each frame in turn would take them.
LettoSegmento LeggiSegmento(std::string_view d) {
  struct Fotogramma {
    size_t pos;
    uint32_t nome;
    uint64_t byte;
    bool fine;
  };
  std::vector<Fotogramma> fotogrammi;
  for (size_t pos = kIntestazione.size(); d.size() - pos >= kTesta;) {
    const char* t = d.data() + pos;
    uint32_t nome;
    uint64_t byte;
    std::memcpy(&nome, t + 1, 4);
    std::memcpy(&byte, t + 5, 8);
    if (Leggi64(t + 21) != Impronta({t, 21}, 0)) break;
    const size_t resto = d.size() - pos - kTesta;
    if (t[0] == kFine) {
      fotogrammi.push_back({pos, nome, byte, true});
      pos += kTesta;
      continue;
    }
    if (t[0] != kFile || nome > resto || byte > resto - nome) break;
    fotogrammi.push_back({pos, nome, byte, false});
    pos += kTesta + nome + size_t(byte);
  }
  auto nome = [&](const Fotogramma& f) { return d.substr(f.pos + kTesta, f.nome); };
  auto byte = [&](const Fotogramma& f) { return d.substr(f.pos + kTesta + f.nome, size_t(f.byte)); };
  std::vector<uint8_t> sano(fotogrammi.size(), 1);
  std::atomic<size_t> prossimo{0};
  constexpr size_t kPerVolta = 64;
  VelFili::Parallelo(Fili(d.size() >> 22), [&] {
    for (size_t a; (a = prossimo.fetch_add(kPerVolta)) < fotogrammi.size();)
      for (size_t i = a; i < std::min(fotogrammi.size(), a + kPerVolta); ++i) {
        const Fotogramma& f = fotogrammi[i];
        if (!f.fine) sano[i] = Leggi64(d.data() + f.pos + 13) == ImprontaVoce(nome(f), byte(f));
      }
  });
  LettoSegmento s;
  size_t preso = kIntestazione.size(), lotto = 0;  // where the last frame taken ends; its batch's first file
  for (size_t i = 0; i < fotogrammi.size(); ++i) {
    const Fotogramma& f = fotogrammi[i];
    if (f.fine) {
      if (f.nome != s.file.size() - lotto || f.byte != 0) break;
      ++s.lotti;
      lotto = s.file.size();
      preso = f.pos + kTesta;
      continue;
    }
    if (!sano[i]) break;
    s.file.emplace_back(nome(f), byte(f));
    preso = f.pos + kTesta + f.nome + size_t(f.byte);
  }
  s.scartato = s.file.size() > lotto || preso < d.size();
  s.file.resize(lotto);
  return s;
}

// Puts back each of `file` (name below `radice`, bytes) that is missing, short or different, in
// turn; returns how many were put back. The files named once are compared first, on several
// threads.
int32_t Rimetti(const fs::path& radice, const std::vector<std::pair<std::string_view, std::string_view>>& file) {
  std::unordered_map<std::string_view, int32_t> volte;
  for (const auto& [rel, contenuto] : file) ++volte[rel];
  std::vector<int8_t> uguale(file.size(), -1);  // -1: compared when its turn comes
  std::atomic<size_t> prossimo{0};
  // Threads only for what is worth them: a small journal is compared on the opening thread alone.
  size_t byte = 0;
  for (const auto& [rel, contenuto] : file) byte += contenuto.size();
  VelFili::Parallelo(Fili(byte >> 22), [&] {
    for (size_t k; (k = prossimo++) < file.size();) {
      const auto& [rel, contenuto] = file[k];
      if (volte.at(rel) == 1 && RelativoValido(rel)) uguale[k] = Uguale(radice / rel, contenuto);
    }
  });
  int32_t rimessi = 0;
  for (size_t k = 0; k < file.size(); ++k) {
    const auto& [rel, contenuto] = file[k];
    if (!RelativoValido(rel)) {
      VelLog::Errore("giornale dei lotti: percorso non valido " + std::string(rel));
      continue;
    }
    const fs::path f = radice / rel;
    if (uguale[k] == 1 || (uguale[k] < 0 && Uguale(f, contenuto))) continue;
    std::error_code ec;
    fs::remove(f, ec);
    OAtomicFile::Crea(f, contenuto, false);
    ++rimessi;
  }
  return rimessi;
}

}  // namespace

OGiornaleLotti::Lotto::~Lotto() {
  if (g_) g_->Fatto(segmento_);
}

OGiornaleLotti::OGiornaleLotti(fs::path cartella, fs::path radice, std::chrono::milliseconds quiete)
    : base_(std::move(cartella)), radice_(std::move(radice)), quiete_(quiete) {
  if (OCartelle::CreaPrivate(base_)) OAtomicFile::SincronizzaCartella(base_.parent_path());
  ripristino_ = Ripristina();
  // The journals put back go after a rest, as the live ones do: not while the open goes on.
  ultimo_ = std::chrono::steady_clock::now();
  Prendi();
  ciclo_ = std::jthread([this](std::stop_token t) { Ciclo(t); });
}

OGiornaleLotti::~OGiornaleLotti() {
  try {
    Chiudi();
  } catch (const std::exception& e) {
    VelLog::Errore("giornale dei lotti non ritirato", e);
  }
}

void OGiornaleLotti::Prendi() {
  std::random_device caso;
  for (;;) {
    char nome[24];
    std::snprintf(nome, sizeof nome, "%08x%08x", unsigned(caso()), unsigned(caso()));
    const fs::path p = base_ / nome;
    if (::mkdir(p.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      ErroreSistema("impossibile creare", p);
    }
    OFd d(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d.Valido() && errno != ENOENT) ErroreSistema("impossibile aprire la cartella", p);
    // An open beside may have taken the new folder for a dead one before the lock: then it is
    // removing it, or has.
    struct stat qui {
    }, proprio{};
    if (!d.Valido() || ::flock(d.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(d.get(), &proprio) != 0 ||
        ::stat(p.c_str(), &qui) != 0 || qui.st_ino != proprio.st_ino || qui.st_dev != proprio.st_dev)
      continue;
    // The folder's name is on disk before any journal in it counts.
    OAtomicFile::SincronizzaCartella(base_);
    cartella_ = p;
    blocco_ = std::move(d);
    return;
  }
}

OGiornaleLotti::Ripristino OGiornaleLotti::Ripristina() {
  // The folder of a journal still open (another store on the same root) is locked, and left alone.
  struct Trovato {
    Morto morto;
    std::vector<std::pair<uint64_t, fs::path>> segmenti;
  };
  std::vector<Trovato> morti;
  for (const auto& e : fs::directory_iterator(base_)) {
    std::error_code ec;
    if (!e.is_directory(ec)) continue;
    OFd d(::open(e.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d.Valido() || ::flock(d.get(), LOCK_EX | LOCK_NB) != 0) continue;
    Trovato m{{e.path(), std::move(d)}, {}};
    for (const auto& f : fs::directory_iterator(m.morto.dir))
      if (auto n = NumeroSegmento(f.path().filename().string())) m.segmenti.emplace_back(*n, f.path());
    std::sort(m.segmenti.begin(), m.segmenti.end());
    morti.push_back(std::move(m));
  }
  std::sort(morti.begin(), morti.end(), [](const Trovato& x, const Trovato& y) { return x.morto.dir < y.morto.dir; });
  Ripristino r;
  for (const auto& m : morti)
    for (const auto& [numero, percorso] : m.segmenti) {
      // Mapped rather than copied into memory; read where no mapping can be had.
      OMappaFile mappa;
      std::string letto;
      std::string_view d;
      std::error_code ec;
      const auto dim = fs::file_size(percorso, ec);
      if (!ec && dim > 0 && mappa.Apri(percorso.string(), size_t(dim))) {
        d = {mappa.Dati(), size_t(dim)};
        mappa.Consiglia(OMappaFile::Lettura::InOrdine);
      } else {
        d = letto = OFile::Leggi(percorso);
      }
      if (!d.starts_with(kIntestazione)) {
        if (d.size() > 0 && !kIntestazione.starts_with(d))
          VelLog::Errore("giornale dei lotti illeggibile: " + percorso.string());
        continue;
      }
      const LettoSegmento s = LeggiSegmento(d);
      r.Lotti += s.lotti;
      if (s.scartato) ++r.Scartati;
      r.File += Rimetti(radice_, s.file);
    }
  // What was put back is on disk, and so are the files the system may not have written yet, before
  // the journals go (with them go the files their writers had set down beside them): not in the
  // open, by the thread beside or the next Ritira. Until then their folders stay locked.
  for (auto& m : morti) morti_.push_back(std::move(m.morto));
  return r;
}

uint64_t OGiornaleLotti::Corrente(std::unique_lock<std::mutex>&) {
  if (corrente_) return corrente_;
  const uint64_t n = prossimo_++;
  const fs::path p = cartella_ / NomeSegmento(n);
  OFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
  if (!fd.Valido()) ErroreSistema("impossibile creare", p);
  try {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) ErroreSistema("impossibile bloccare", p);
    std::vector<iovec> v{{const_cast<char*>(kIntestazione.data()), kIntestazione.size()}};
    ScriviTutto(fd.get(), v, p);
  } catch (...) {
    ::unlink(p.c_str());
    throw;
  }
  auto& s = segmenti_[n];
  s.fd = std::move(fd);
  s.lunghezza = int64_t(kIntestazione.size());
  inAttesa_ += s.lunghezza;
  corrente_ = n;
  return n;
}

OGiornaleLotti::Lotto OGiornaleLotti::Scrivi(const std::vector<Voce>& voci) {
  std::vector<Testa> teste;
  teste.reserve(voci.size() + 1);
  std::vector<iovec> v;
  v.reserve(3 * voci.size() + 1);
  int64_t totale = 0;
  for (const auto& x : voci) {
    if (x.Relativo.size() > UINT32_MAX) throw std::invalid_argument("nome troppo lungo");
    teste.push_back(FaiTesta(kFile, uint32_t(x.Relativo.size()), x.Byte.size(), ImprontaVoce(x.Relativo, x.Byte)));
    totale += int64_t(kTesta + x.Relativo.size() + x.Byte.size());
  }
  teste.push_back(FaiTesta(kFine, uint32_t(voci.size()), 0, 0));
  totale += int64_t(kTesta);
  for (size_t i = 0; i < voci.size(); ++i) {
    v.push_back({teste[i].data(), kTesta});
    v.push_back({const_cast<char*>(voci[i].Relativo.data()), voci[i].Relativo.size()});
    v.push_back({const_cast<char*>(voci[i].Byte.data()), voci[i].Byte.size()});
  }
  v.push_back({teste.back().data(), kTesta});

  std::unique_lock l(m_);
  if (chiuso_) throw std::logic_error("giornale dei lotti chiuso");
  const uint64_t n = Corrente(l);
  Segmento& s = segmenti_[n];
  try {
    ScriviTutto(s.fd.get(), v, cartella_ / NomeSegmento(n));
  } catch (...) {
    corrente_ = 0;  // a torn tail: nothing more goes after it
    throw;
  }
  s.lunghezza += totale;
  inAttesa_ += totale;
  ++s.inCorso;
  ultimo_ = std::chrono::steady_clock::now();
  if (s.lunghezza >= kSegmento) corrente_ = 0;
  Lotto lotto(this, n);
  try {
    Attendi(l, n, s.lunghezza);
  } catch (...) {
    l.unlock();  // the batch is let go, under the same lock
    throw;
  }
  l.unlock();
  cv_.notify_all();
  return lotto;
}

void OGiornaleLotti::Attendi(std::unique_lock<std::mutex>& l, uint64_t n, int64_t fine) {
  Segmento& s = segmenti_.at(n);  // kept while a batch of it is under way
  for (;;) {
    if (s.guasto) {
      errno = s.guasto;
      ErroreSistema("scrittura su disco non riuscita", cartella_ / NomeSegmento(n));
    }
    if (s.durevole >= fine) return;
    if (s.inFlush) {
      flushFinito_.wait(l);
      continue;
    }
    // This flush covers every frame written before it starts, the waiting batches' included.
    s.inFlush = true;
    const int64_t fino = s.lunghezza;
    const bool nome = !s.nomeSuDisco;
    const int fd = s.fd.get();
    l.unlock();
    int e = 0;
    if ((svuota_ ? svuota_(fd) : ::fdatasync(fd)) != 0) e = errno ? errno : EIO;
    if (!e && nome) {
      // The journal's own name is on disk before any batch in it counts.
      try {
        OAtomicFile::SincronizzaCartella(cartella_);
      } catch (const std::system_error& x) {
        e = x.code().value() ? x.code().value() : EIO;
      }
    }
    l.lock();
    s.inFlush = false;
    if (e) {
      // After a failed flush the file's state is unknown, and a later one may succeed without the
      // bytes that were lost: every batch not yet durable fails, and the next go elsewhere.
      s.guasto = e;
      if (corrente_ == n) corrente_ = 0;
    } else {
      s.durevole = std::max(s.durevole, fino);
      s.nomeSuDisco = true;
    }
    flushFinito_.notify_all();
  }
}

void OGiornaleLotti::Fatto(uint64_t segmento) {
  {
    std::lock_guard l(m_);
    if (auto it = segmenti_.find(segmento); it != segmenti_.end()) --it->second.inCorso;
  }
  cv_.notify_all();
}

void OGiornaleLotti::RitiraOra(std::unique_lock<std::mutex>& l) {
  corrente_ = 0;  // the batches from now on go into a new journal
  std::vector<uint64_t> via;
  for (const auto& [n, s] : segmenti_) via.push_back(n);
  if (via.empty() && morti_.empty()) return;
  cv_.wait(
      l, [&] { return std::all_of(via.begin(), via.end(), [&](uint64_t n) { return segmenti_.at(n).inCorso == 0; }); });
  // The dead journals stay listed until they are gone, as the live ones do: a Ritira that comes
  // meanwhile waits for this one instead of finding nothing to do.
  std::vector<fs::path> morti;
  for (const auto& m : morti_) morti.push_back(m.dir);
  l.unlock();
  try {
    SincronizzaFs(base_);
    for (uint64_t n : via) fs::remove(cartella_ / NomeSegmento(n));
    if (!via.empty()) OAtomicFile::SincronizzaCartella(cartella_);
    for (const auto& m : morti) fs::remove_all(m);
    if (!morti.empty()) OAtomicFile::SincronizzaCartella(base_);
  } catch (...) {
    l.lock();
    throw;
  }
  l.lock();
  morti_.erase(morti_.begin(), morti_.begin() + std::ptrdiff_t(morti.size()));
  for (uint64_t n : via) {
    inAttesa_ -= segmenti_.at(n).lunghezza;
    segmenti_.erase(n);
  }
}

void OGiornaleLotti::Ritira() {
  {
    std::lock_guard l(m_);
    if (segmenti_.empty() && morti_.empty()) return;
  }
  std::lock_guard r(ritiro_);
  std::unique_lock l(m_);
  RitiraOra(l);
}

void OGiornaleLotti::Chiudi() {
  ciclo_.request_stop();
  if (ciclo_.joinable()) ciclo_.join();
  {
    std::lock_guard l(m_);
    chiuso_ = true;
  }
  Ritira();
  if (!blocco_.Valido()) return;
  std::error_code ec;
  fs::remove_all(cartella_, ec);  // empty but for what a failed writer may have left
  blocco_.Chiudi();
}

void OGiornaleLotti::Ciclo(std::stop_token t) {
  std::unique_lock l(m_);
  while (!t.stop_requested()) {
    if (!cv_.wait(l, t, [&] { return !segmenti_.empty() || !morti_.empty(); })) break;
    // Retiring makes the system write out everything: not while batches keep coming, unless the
    // journal grows too big.
    const auto quando = ultimo_ + quiete_;
    if (inAttesa_ < kMassimo && std::chrono::steady_clock::now() < quando) {
      cv_.wait_until(l, t, quando, [] { return false; });
      continue;
    }
    l.unlock();
    {
      std::lock_guard r(ritiro_);
      l.lock();
      try {
        RitiraOra(l);
      } catch (const std::exception& e) {
        VelLog::Errore("giornale dei lotti non ritirato", e);
        ultimo_ = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      }
    }
  }
}

}  // namespace vel
