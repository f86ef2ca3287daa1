#include "mailstore/archive/OTermDict.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <shared_mutex>
#include <system_error>

#include "core/OUtf8.h"
#include "core/VelLog.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "mailstore/archive/OPostings.h"

namespace fs = std::filesystem;

namespace vel {

namespace {
[[noreturn]] void Errore(const std::string& cosa) { throw std::system_error(errno, std::generic_category(), cosa); }
}  // namespace

OTermDict::OTermDict(std::string percorso) : percorso_(std::move(percorso)) {
  fs::create_directories(fs::path(percorso_).parent_path());
  fd_ = ::open(percorso_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) Errore("apertura " + percorso_);
  struct stat st{};
  if (::fstat(fd_, &st) != 0) Errore("stat " + percorso_);
  std::string dati(size_t(st.st_size), '\0');
  size_t letti = 0;
  while (letti < dati.size()) {
    ssize_t r = ::pread(fd_, dati.data() + letti, dati.size() - letti, off_t(letti));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    letti += size_t(r);
  }
  dati.resize(letti);
  const auto* p = reinterpret_cast<const uint8_t*>(dati.data());
  size_t pos = 0, buona = 0;
  while (pos < dati.size()) {
    uint32_t len;
    try {
      len = OPostings::LeggiVarint(p, dati.size(), pos);
    } catch (const OArchivioException&) {
      break;
    }
    if (len == 0 || len > 0x7FFFFFFF || len > dati.size() - pos) break;
    std::string t = utf8::Ripara(std::string_view(dati.data() + pos, len));
    pos += len;
    uint32_t id = uint32_t(termini_.size());
    uint64_t h = Hash(t);
    size_t posto = Posto(t, h);
    termini_.push_back(std::move(t));
    Metti(posto, h, id);
    buona = pos;
  }
  if (buona < dati.size()) {
    VelLog::Errore("termini.log: " + std::to_string(dati.size() - buona) + " byte danneggiati tagliati");
    if (::ftruncate(fd_, off_t(buona)) != 0) Errore("taglio " + percorso_);
  }
  ::lseek(fd_, 0, SEEK_END);
}

uint64_t OTermDict::Hash(std::string_view t) { return std::hash<std::string_view>{}(t); }

size_t OTermDict::Posto(std::string_view t, uint64_t h) const {
  const size_t maschera = posti_.size() - 1;
  const uint32_t alto = uint32_t(h >> 32);
  for (size_t i = size_t(h) & maschera;; i = (i + 1) & maschera) {
    uint64_t s = posti_[i];
    if (s == 0 || (uint32_t(s >> 32) == alto && termini_[uint32_t(s) - 1] == t)) return i;
  }
}

// Stores id in the slot Posto gave (a term seen again takes the later id). The table stays at most
// half full; growing rehashes every slot into a table twice the size.
void OTermDict::Metti(size_t posto, uint64_t h, uint32_t id) {
  bool nuovo = posti_[posto] == 0;
  posti_[posto] = (h & 0xFFFFFFFF00000000ull) | (uint64_t(id) + 1);
  if (!nuovo) return;
  if (++occupati_ * 2 <= posti_.size()) return;
  std::vector<uint64_t> vecchi(posti_.size() * 2);
  vecchi.swap(posti_);
  const size_t maschera = posti_.size() - 1;
  for (uint64_t s : vecchi) {
    if (s == 0) continue;
    uint64_t hh = Hash(termini_[uint32_t(s) - 1]);
    size_t i = size_t(hh) & maschera;
    while (posti_[i] != 0) i = (i + 1) & maschera;
    posti_[i] = s;
  }
}

OTermDict::~OTermDict() {
  try {
    Dispose();
  } catch (...) {
  }
}

std::optional<uint32_t> OTermDict::Trova(const std::string& t) {
  std::shared_lock g(m_);
  uint64_t s = posti_[Posto(t, Hash(t))];
  if (s == 0) return std::nullopt;
  return uint32_t(s) - 1;
}

uint32_t OTermDict::Ottieni(const std::string& t) {
  std::unique_lock g(m_);
  return OttieniBloccato(t);
}

void OTermDict::Ottieni(const std::vector<const std::string*>& termini, std::vector<uint32_t>& ids) {
  ids.clear();
  ids.resize(termini.size());
  // Most words of a message are known already: those are found under a shared lock, so that
  // messages being saved side by side do not queue here; the new ones then get their ids in turn.
  std::vector<size_t> nuovi;
  {
    std::shared_lock g(m_);
    for (size_t i = 0; i < termini.size(); ++i) {
      uint64_t s = posti_[Posto(*termini[i], Hash(*termini[i]))];
      if (s != 0) ids[i] = uint32_t(s) - 1;
      else nuovi.push_back(i);
    }
  }
  if (nuovi.empty()) return;
  std::unique_lock g(m_);
  for (size_t i : nuovi) ids[i] = OttieniBloccato(*termini[i]);
}

uint32_t OTermDict::OttieniBloccato(const std::string& t) {
  uint64_t h = Hash(t);
  size_t posto = Posto(t, h);
  if (posti_[posto] != 0) return uint32_t(posti_[posto]) - 1;
  if (termini_.size() > kMassimo) throw OArchivioException("dizionario pieno");
  if (t.empty()) throw OArchivioException("termine vuoto");
  uint32_t id = uint32_t(termini_.size());
  OPostings::ScriviVarint(buffer_, uint32_t(t.size()));
  buffer_ += t;
  termini_.push_back(t);
  Metti(posto, h, id);
  aggiunti_ = true;
  ordinatiValidi_ = false;
  if (buffer_.size() >= 64 * 1024) ScriviBuffer();
  return id;
}

void OTermDict::ScriviBuffer() {
  if (fd_ < 0) throw OArchivioException("dizionario chiuso");
  size_t fatto = 0;
  while (fatto < buffer_.size()) {
    ssize_t w = ::write(fd_, buffer_.data() + fatto, buffer_.size() - fatto);
    if (w < 0) {
      if (errno == EINTR) continue;
      buffer_.erase(0, fatto);
      Errore("scrittura " + percorso_);
    }
    fatto += size_t(w);
  }
  buffer_.clear();
}

void OTermDict::Scarica() {
  std::unique_lock g(m_);
  if (!aggiunti_ && buffer_.empty()) return;
  ScriviBuffer();
  aggiunti_ = false;
}

std::vector<uint32_t> OTermDict::ConPrefisso(const std::string& prefisso, size_t massimo) {
  std::unique_lock g(m_);
  if (!ordinatiValidi_) {
    ordinati_.clear();
    ordinati_.reserve(termini_.size());
    for (uint32_t i = 0; i < termini_.size(); ++i) ordinati_.emplace_back(termini_[i], i);
    std::sort(ordinati_.begin(), ordinati_.end());
    ordinatiValidi_ = true;
  }
  std::vector<uint32_t> r;
  auto it = std::lower_bound(ordinati_.begin(), ordinati_.end(), prefisso,
                             [](const auto& a, const std::string& b) { return a.first < b; });
  for (; it != ordinati_.end() && r.size() < massimo && it->first.starts_with(prefisso); ++it) r.push_back(it->second);
  return r;
}

void OTermDict::Svuota() {
  std::unique_lock g(m_);
  posti_.assign(1024, 0);
  occupati_ = 0;
  termini_.clear();
  buffer_.clear();
  aggiunti_ = false;
  ordinati_.clear();
  ordinatiValidi_ = false;
  if (fd_ >= 0) {
    if (::ftruncate(fd_, 0) != 0) Errore("taglio " + percorso_);
    ::lseek(fd_, 0, SEEK_SET);
  }
}

void OTermDict::Dispose() {
  std::unique_lock g(m_);
  if (fd_ < 0) return;
  if (!buffer_.empty()) ScriviBuffer();
  ::close(fd_);
  fd_ = -1;
}

size_t OTermDict::Conteggio() {
  std::shared_lock g(m_);
  return termini_.size();
}

}  // namespace vel
