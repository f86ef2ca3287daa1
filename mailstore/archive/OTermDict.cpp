#include "mailstore/archive/OTermDict.h"

#include <algorithm>
#include <shared_mutex>

#include "core/OAppendLog.h"
#include "core/OUtf8.h"
#include "mailstore/archive/OArchivioErrore.h"

namespace vel {

namespace {
// One term a frame: its length as a varint, then its bytes; no header.
const OFormatoLog kFormato{OFormatoLog::Cornice::Varint, "", 0, 1};
}  // namespace

OTermDict::OTermDict(std::string percorso) : percorso_(std::move(percorso)) {
  log_ = std::make_unique<OAppendLog>(percorso_, kFormato);
  log_->Rileggi(0, [&](int64_t, std::string_view corpo) {
    std::string t = utf8::Ripara(corpo);
    uint32_t id = uint32_t(termini_.size());
    uint64_t h = Hash(t);
    size_t posto = Posto(t, h);
    termini_.push_back(std::move(t));
    Metti(posto, h, id);
    return true;
  });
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
  return OttieniBloccato(t, Hash(t));
}

void OTermDict::Ottieni(const std::vector<const std::string*>& termini, std::vector<uint32_t>& ids,
                        const std::vector<uint64_t>* hash) {
  ids.clear();
  ids.resize(termini.size());
  // Most words of a message are known already: those are found under a shared lock, so that
  // messages being saved side by side do not queue here; the new ones then get their ids in turn.
  std::vector<size_t> nuovi;
  {
    std::shared_lock g(m_);
    for (size_t i = 0; i < termini.size(); ++i) {
      uint64_t s = posti_[Posto(*termini[i], hash ? (*hash)[i] : Hash(*termini[i]))];
      if (s != 0) ids[i] = uint32_t(s) - 1;
      else nuovi.push_back(i);
    }
  }
  if (nuovi.empty()) return;
  std::unique_lock g(m_);
  for (size_t i : nuovi) ids[i] = OttieniBloccato(*termini[i], hash ? (*hash)[i] : Hash(*termini[i]));
}

uint32_t OTermDict::OttieniBloccato(const std::string& t, uint64_t h) {
  size_t posto = Posto(t, h);
  if (posti_[posto] != 0) return uint32_t(posti_[posto]) - 1;
  if (termini_.size() > kMassimo) throw OArchivioException("dizionario pieno");
  if (t.empty()) throw OArchivioException("termine vuoto");
  uint32_t id = uint32_t(termini_.size());
  kFormato.Incornicia(buffer_, t);
  termini_.push_back(t);
  Metti(posto, h, id);
  aggiunti_ = true;
  ordinatiValidi_ = false;
  if (buffer_.size() >= 64 * 1024) ScriviBuffer();
  return id;
}

void OTermDict::ScriviBuffer() {
  if (!log_->Aperto()) throw OArchivioException("dizionario chiuso");
  // A failed write leaves the file as it was and the buffer whole for the next try.
  log_->AccodaIncorniciati(buffer_);
  buffer_.clear();
}

void OTermDict::Scarica() {
  std::unique_lock g(m_);
  if (!aggiunti_ && buffer_.empty()) return;
  ScriviBuffer();
  aggiunti_ = false;
}

namespace {
// A term's first eight bytes as one number that orders as they do (shorter terms padded with 0):
// most comparisons of a sort are then of two numbers, not of two strings elsewhere in memory.
uint64_t Testa(const std::string& t) {
  uint64_t k = 0;
  for (size_t i = 0; i < 8; ++i) k = k << 8 | (i < t.size() ? uint8_t(t[i]) : 0u);
  return k;
}
}  // namespace

void OTermDict::Ordina() {
  // Terms are only ever added at the end: sort the new ones and merge them in, rather than
  // sorting the whole dictionary again after every message that brought a new word.
  const size_t gia = ordinati_.size();
  std::vector<std::pair<uint64_t, uint32_t>> nuovi;
  nuovi.reserve(termini_.size() - gia);
  for (size_t i = gia; i < termini_.size(); ++i) nuovi.emplace_back(Testa(termini_[i]), uint32_t(i));
  std::sort(nuovi.begin(), nuovi.end(), [this](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : termini_[a.second] < termini_[b.second];
  });
  ordinati_.reserve(termini_.size());
  for (const auto& [testa, id] : nuovi) ordinati_.push_back(id);
  auto prima = [this](uint32_t a, uint32_t b) { return termini_[a] < termini_[b]; };
  std::inplace_merge(ordinati_.begin(), ordinati_.begin() + std::ptrdiff_t(gia), ordinati_.end(), prima);
  ordinatiValidi_ = true;
}

std::vector<uint32_t> OTermDict::ConPrefisso(const std::string& prefisso, size_t massimo) {
  std::shared_lock letto(m_);
  if (!ordinatiValidi_) {
    letto.unlock();
    std::unique_lock g(m_);
    if (!ordinatiValidi_) Ordina();
    g.unlock();
    letto.lock();
  }
  std::vector<uint32_t> r;
  auto it = std::lower_bound(ordinati_.begin(), ordinati_.end(), prefisso,
                             [this](uint32_t a, const std::string& b) { return termini_[a] < b; });
  for (; it != ordinati_.end() && r.size() < massimo && termini_[*it].starts_with(prefisso); ++it) r.push_back(*it);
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
  if (log_->Aperto()) log_->Svuota();
}

void OTermDict::Dispose() {
  std::unique_lock g(m_);
  if (!log_->Aperto()) return;
  if (!buffer_.empty()) ScriviBuffer();
  log_->Chiudi();
}

size_t OTermDict::Conteggio() {
  std::shared_lock g(m_);
  return termini_.size();
}

}  // namespace vel
