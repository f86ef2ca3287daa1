#include "mailstore/archive/OTermDict.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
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
    mappa_[t] = id;
    termini_.push_back(std::move(t));
    buona = pos;
  }
  if (buona < dati.size()) {
    VelLog::Errore("termini.log: " + std::to_string(dati.size() - buona) + " byte danneggiati tagliati");
    if (::ftruncate(fd_, off_t(buona)) != 0) Errore("taglio " + percorso_);
  }
  ::lseek(fd_, 0, SEEK_END);
}

OTermDict::~OTermDict() {
  try {
    Dispose();
  } catch (...) {
  }
}

std::optional<uint32_t> OTermDict::Trova(const std::string& t) {
  std::lock_guard g(m_);
  auto it = mappa_.find(t);
  if (it == mappa_.end()) return std::nullopt;
  return it->second;
}

uint32_t OTermDict::Ottieni(const std::string& t) {
  std::lock_guard g(m_);
  return OttieniBloccato(t);
}

void OTermDict::Ottieni(const std::vector<const std::string*>& termini, std::vector<uint32_t>& ids) {
  ids.clear();
  ids.reserve(termini.size());
  std::lock_guard g(m_);
  for (const std::string* t : termini) ids.push_back(OttieniBloccato(*t));
}

uint32_t OTermDict::OttieniBloccato(const std::string& t) {
  auto it = mappa_.find(t);
  if (it != mappa_.end()) return it->second;
  if (termini_.size() > kMassimo) throw OArchivioException("dizionario pieno");
  if (t.empty()) throw OArchivioException("termine vuoto");
  uint32_t id = uint32_t(termini_.size());
  OPostings::ScriviVarint(buffer_, uint32_t(t.size()));
  buffer_ += t;
  mappa_.emplace(t, id);
  termini_.push_back(t);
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
  std::lock_guard g(m_);
  if (!aggiunti_ && buffer_.empty()) return;
  ScriviBuffer();
  aggiunti_ = false;
}

std::vector<uint32_t> OTermDict::ConPrefisso(const std::string& prefisso, size_t massimo) {
  std::lock_guard g(m_);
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
  std::lock_guard g(m_);
  mappa_.clear();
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
  std::lock_guard g(m_);
  if (fd_ < 0) return;
  if (!buffer_.empty()) ScriviBuffer();
  ::close(fd_);
  fd_ = -1;
}

size_t OTermDict::Conteggio() {
  std::lock_guard g(m_);
  return termini_.size();
}

}  // namespace vel
