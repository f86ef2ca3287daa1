/*
 * Packs bodies into frames, finds them again in raw bytes, and keeps one open file whose good end
 * is tracked in lunghezza_. Appending goes from Accoda through Incornicia to AccodaIncorniciati
 * and Scrivi; reading goes through LeggiIntervallo to Fotogramma, which decides whether a frame is
 * sound. The constructor looks at the header only, so Rileggi has to run before the first append
 * for damage among the frames to be found and cut. The methods share lunghezza_, sincronizzato_
 * and the view inLettura_ without any lock, so callers must serialize them. Crc32c stands apart:
 * no frame layout here uses it.
 */
#include "core/OAppendLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFd.h"
#include "core/VelLog.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

// 2^31 - 1, the largest value a signed 32-bit length can hold. Writer and reader apply the same
// bound, so no frame is written that would be refused for its length at reading.
constexpr uint32_t kLunghezzaMassima = 0x7FFFFFFFu;

// Takes the cause from errno, so it has to be called straight after the system call that failed.
[[noreturn]] void ErroreSistema(const std::string& cosa, const fs::path& p) {
  throw std::system_error(errno, std::generic_category(), cosa + " " + p.string());
}

// Low byte first on any processor: 0x00000102 is appended as 02 01 00 00.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// The step through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
// higher bits.
uint32_t GetU32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

// Reads [da, fine) of an open file; fewer bytes when the file is shorter.
std::string LeggiIntervallo(int fd, int64_t da, int64_t fine) {
  std::string d(size_t(fine > da ? fine - da : 0), '\0');
  size_t letti = 0;
  while (letti < d.size()) {
    // pread may deliver less than asked, so the loop goes on from what has arrived. It also leaves
    // the descriptor's own offset alone.
    ssize_t r = ::pread(fd, d.data() + letti, d.size() - letti, off_t(da + int64_t(letti)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    letti += size_t(r);
  }
  d.resize(letti);
  return d;
}

int64_t Dimensione(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

// What a file's first bytes say of it: 1 this log, 0 a header torn while the log was made (or
// nothing at all), -1 something else.
int StatoTesta(std::string_view testa, int64_t dimensione, const std::string& intestazione) {
  // With a 6-byte header, a 3-byte file gives 1 in no case: it gives 0 if its bytes are the
  // header's first three, otherwise -1. An empty header accepts every file of known size.
  if (dimensione >= int64_t(intestazione.size())) return testa == intestazione ? 1 : -1;
  return intestazione.compare(0, testa.size(), testa) == 0 ? 0 : -1;
}

const std::array<uint32_t, 256>& TavolaCrc32c() {
  static const auto t = [] {
    std::array<uint32_t, 256> v{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
      // applied without a branch.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1)));
      v[i] = c;
    }
    return v;
  }();
  return t;
}

// Works on the raw register; the inversions before and after belong to Crc32c, as they do for
// Crc32cSse.
uint32_t Crc32cTavola(const unsigned char* p, size_t n, uint32_t c) {
  const auto& t = TavolaCrc32c();
  for (size_t i = 0; i < n; ++i) c = t[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c;
}

#if defined(__x86_64__)
// Only this function is compiled for SSE4.2, so the program still starts on processors lacking it.
// Call it only after the processor check in Crc32c.
__attribute__((target("sse4.2"))) uint32_t Crc32cSse(const unsigned char* p, size_t n, uint32_t c) {
  uint64_t v = c;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t x;
    // memcpy reads eight bytes from any alignment; the loop below takes the remaining 0 to 7 one
    // at a time.
    std::memcpy(&x, p, 8);
    v = __builtin_ia32_crc32di(v, x);
  }
  uint32_t r = uint32_t(v);
  for (; n > 0; ++p, --n) r = __builtin_ia32_crc32qi(r, *p);
  return r;
}
#endif

}  // namespace

uint32_t Crc32c(const void* dati, size_t n, uint32_t crc) {
  const auto* p = static_cast<const unsigned char*>(dati);
  // Inverting here undoes the inversion of an earlier result, so Crc32c(b, nb, Crc32c(a, na))
  // equals the value of a and b joined.
  crc = ~crc;
#if defined(__x86_64__)
  static const bool hw = __builtin_cpu_supports("sse4.2");
  if (hw) return ~Crc32cSse(p, n, crc);
#endif
  return ~Crc32cTavola(p, n, crc);
}

void OFormatoLog::Incornicia(std::string& out, std::string_view corpo) const {
  if (corpo.size() < CorpoMinimo) throw std::invalid_argument("corpo del log troppo corto");
  switch (Tipo) {
    case Cornice::Controllata: {
      // The first test also guards the subtraction, which is unsigned and would wrap for a body
      // shorter than NonContati.
      if (corpo.size() < NonContati || corpo.size() - NonContati > kLunghezzaMassima)
        throw std::invalid_argument("corpo del log fuori misura");
      // With NonContati 4, a 10-byte body is stored with length 6 and takes 4 + 10 + 4 = 18 bytes.
      // The check covers all 10 body bytes but not the length field.
      PutU32(out, uint32_t(corpo.size() - NonContati));
      out += corpo;
      PutU32(out, Fnv1a(corpo.data(), corpo.size()));
      return;
    }
    case Cornice::Varint: {
      if (corpo.size() > kLunghezzaMassima) throw std::invalid_argument("corpo del log fuori misura");
      uint32_t v = uint32_t(corpo.size());
      // Seven bits at a time, lowest first, the high bit meaning that more follow: 300 becomes AC
      // 02.
      while (v >= 0x80) {
        out += char((v & 0x7F) | 0x80);
        v >>= 7;
      }
      out += char(v);
      out += corpo;
      return;
    }
    case Cornice::Riga:
      if (corpo.find('\n') != std::string_view::npos) throw std::invalid_argument("a capo in una riga del log");
      out += corpo;
      out += '\n';
      return;
  }
}

std::optional<std::pair<std::string_view, size_t>> OFormatoLog::Fotogramma(std::string_view d, size_t pos) const {
  if (pos > d.size()) return std::nullopt;
  const size_t resto = d.size() - pos;
  std::string_view corpo;
  size_t dopo = 0;
  switch (Tipo) {
    case Cornice::Controllata: {
      // Eight bytes are the length and the check around the body; having them also keeps resto - 8
      // below from wrapping.
      if (resto < 8) return std::nullopt;
      uint32_t n = GetU32(d.data() + pos);
      if (n > kLunghezzaMassima) return std::nullopt;
      size_t lungo = size_t(n) + NonContati;
      // Compares with what is left before anything past the length is touched, so a damaged length
      // cannot lead outside the buffer.
      if (lungo > resto - 8) return std::nullopt;
      corpo = d.substr(pos + 4, lungo);
      if (GetU32(d.data() + pos + 4 + lungo) != Fnv1a(corpo.data(), corpo.size())) return std::nullopt;
      dopo = pos + 8 + lungo;
      break;
    }
    case Cornice::Varint: {
      uint32_t n = 0;
      size_t i = pos;
      bool finito = false;
      for (int k = 0; k < 5 && i < d.size() && !finito; ++k) {
        auto b = static_cast<unsigned char>(d[i++]);
        n |= uint32_t(b & 0x7F) << (7 * k);
        finito = !(b & 0x80);
      }
      // i never passes d.size(), so the subtraction cannot wrap. A length still unfinished after
      // five bytes or at the end of the data is damage.
      if (!finito || n > kLunghezzaMassima || n > d.size() - i) return std::nullopt;
      corpo = d.substr(i, n);
      dopo = i + n;
      break;
    }
    case Cornice::Riga: {
      size_t fine = d.find('\n', pos);
      // A last line without its '\n' counts as torn, even if its text is whole.
      if (fine == std::string_view::npos) return std::nullopt;
      corpo = d.substr(pos, fine - pos);
      if (!corpo.empty() && corpo.back() == '\r') corpo.remove_suffix(1);
      dopo = fine + 1;
      break;
    }
  }
  // In the Varint layout a zero byte reads as an empty body; a CorpoMinimo of 1 or more makes a
  // run of zeros count as damage.
  if (corpo.size() < CorpoMinimo) return std::nullopt;
  return std::pair{corpo, dopo};
}

OAppendLog::OAppendLog(fs::path percorso, OFormatoLog formato, Sincronia sincronia)
    : percorso_(std::move(percorso)), formato_(std::move(formato)), sincronia_(sincronia) {
  fs::path cartella = percorso_.parent_path();
  if (!cartella.empty()) OCartelle::CreaPrivate(cartella);
  // Must be asked before the open, which creates the file.
  bool nuovo = !fs::exists(percorso_);
  OFd fd(::open(percorso_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.Valido()) ErroreSistema("apertura", percorso_);
  fd_ = std::move(fd);
  try {
    lunghezza_ = Dimensione(fd_.get());
    if (lunghezza_ < 0) ErroreSistema("stat", percorso_);
    const auto& h = formato_.Intestazione;
    int stato = StatoTesta(LeggiIntervallo(fd_.get(), 0, int64_t(h.size())), lunghezza_, h);
    if (stato < 0) throw std::runtime_error("non e' un log riconosciuto: " + percorso_.string());
    if (stato == 0) {
      if (::ftruncate(fd_.get(), 0) != 0) ErroreSistema("taglio", percorso_);
      lunghezza_ = 0;
      Scrivi(h, 0);
      lunghezza_ = int64_t(h.size());
    }
    if (sincronia_ == Sincronia::OgniAccodamento && (nuovo || stato == 0)) {
      if (::fsync(fd_.get()) != 0) ErroreSistema("sincronizzazione", percorso_);
      // Forcing a file to the disk does not force its name in the folder, so a new file needs the
      // folder synchronized too.
      if (nuovo) OAtomicFile::SincronizzaCartella(cartella);
    }
    sincronizzato_ = lunghezza_;
  } catch (...) {
    fd_.Chiudi();
    throw;
  }
}

OAppendLog::~OAppendLog() { Chiudi(); }

void OAppendLog::Chiudi() { fd_.Chiudi(); }

void OAppendLog::ControllaAperto() const {
  if (!fd_.Valido()) throw std::runtime_error("log chiuso: " + percorso_.string());
}

bool OAppendLog::Riconosciuto(const fs::path& percorso, const OFormatoLog& formato) {
  OFd fd(::open(percorso.c_str(), O_RDONLY | O_CLOEXEC));
  // A missing file is acceptable because the constructor can make it; any other failure to open is
  // not.
  if (!fd.Valido()) return errno == ENOENT;
  const auto& h = formato.Intestazione;
  return StatoTesta(LeggiIntervallo(fd.get(), 0, int64_t(h.size())), Dimensione(fd.get()), h) >= 0;
}

int64_t OAppendLog::Rileggi(int64_t da, const Lettore& f) {
  ControllaAperto();
  const int64_t base = std::max(da, Inizio());
  if (base >= lunghezza_) return 0;
  std::string d = LeggiIntervallo(fd_.get(), base, lunghezza_);
  // Lets `f` call LeggiA on frames of this same reading. The guard below clears the view even when
  // `f` throws, before the string it points into is destroyed.
  inLettura_ = d;
  baseLettura_ = base;
  struct Fine {
    OAppendLog& l;
    ~Fine() { l.inLettura_ = {}; }
  } fine{*this};
  size_t pos = 0;
  while (pos < d.size()) {
    auto fr = formato_.Fotogramma(d, pos);
    // pos moves only after acceptance, so the refused frame is cut along with all that follows.
    // Without `f` the frames are only checked.
    if (!fr || (f && !f(base + int64_t(pos), fr->first))) break;
    pos = fr->second;
  }
  // Example: base 8, length 50, two sound 18-byte frames, then damage: pos is 36, buona 44, and 6
  // bytes are cut.
  const int64_t buona = base + int64_t(pos);
  const int64_t tagliati = lunghezza_ - buona;
  if (tagliati > 0) {
    VelLog::Errore(percorso_.filename().string() + ": " + std::to_string(tagliati) +
                   " byte danneggiati in coda tagliati");
    if (::ftruncate(fd_.get(), off_t(buona)) != 0) ErroreSistema("taglio", percorso_);
    lunghezza_ = buona;
    sincronizzato_ = std::min(sincronizzato_, buona);
  }
  return tagliati;
}

int64_t OAppendLog::Leggi(const fs::path& percorso, const OFormatoLog& formato, const Lettore& f) {
  OFd fd(::open(percorso.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valido()) return 0;
  const std::string d = LeggiIntervallo(fd.get(), 0, Dimensione(fd.get()));
  const auto& h = formato.Intestazione;
  if (d.size() < h.size() || d.compare(0, h.size(), h) != 0) return 0;
  size_t pos = h.size();
  while (pos < d.size()) {
    auto fr = formato.Fotogramma(d, pos);
    if (!fr || (f && !f(int64_t(pos), fr->first))) break;
    pos = fr->second;
  }
  // The header is included: a file holding nothing else gives the header's size.
  return int64_t(pos);
}

std::string OAppendLog::Intervallo(int64_t da, int64_t a) const {
  da = std::max(da, Inizio());
  a = std::min(a, lunghezza_);
  if (!fd_.Valido() || da >= a) return {};
  return LeggiIntervallo(fd_.get(), da, a);
}

std::optional<std::string> OAppendLog::LeggiA(int64_t pos) const {
  if (!fd_.Valido() || pos < Inizio() || pos >= lunghezza_) return std::nullopt;
  // Positions before baseLettura_ are not in the buffer and are read from the file as usual.
  if (!inLettura_.empty() && pos >= baseLettura_) {
    auto fr = formato_.Fotogramma(inLettura_, size_t(pos - baseLettura_));
    if (!fr) return std::nullopt;
    return std::string(fr->first);
  }
  // The frame is read in two steps: what its layout needs to know its size, then the rest.
  std::string d = LeggiIntervallo(fd_.get(), pos, std::min(lunghezza_, pos + 8));
  // Stays 0 when no length could be decoded, which the test after the switch refuses.
  size_t serve = 0;
  switch (formato_.Tipo) {
    case OFormatoLog::Cornice::Controllata:
      if (d.size() < 4) return std::nullopt;
      serve = size_t(GetU32(d.data())) + formato_.NonContati + 8;
      break;
    case OFormatoLog::Cornice::Varint: {
      uint32_t n = 0;
      for (size_t i = 0; i < d.size() && i < 5; ++i) {
        n |= uint32_t(static_cast<unsigned char>(d[i]) & 0x7F) << (7 * i);
        if (!(static_cast<unsigned char>(d[i]) & 0x80)) {
          serve = i + 1 + size_t(n);
          break;
        }
      }
      break;
    }
    // A line carries no length, so everything up to the log's end is read and Fotogramma stops at
    // the first '\n'.
    case OFormatoLog::Cornice::Riga: serve = size_t(lunghezza_ - pos); break;
  }
  // Checked before the second read, so a damaged length never sizes the buffer.
  if (serve == 0 || int64_t(serve) > lunghezza_ - pos) return std::nullopt;
  d = LeggiIntervallo(fd_.get(), pos, pos + int64_t(serve));
  auto fr = formato_.Fotogramma(d, 0);
  if (!fr) return std::nullopt;
  return std::string(fr->first);
}

// Repeats until all bytes are out, since pwrite may take only part of them. It leaves lunghezza_
// to the callers.
void OAppendLog::Scrivi(std::string_view byte, int64_t pos) {
  const char* p = byte.data();
  size_t n = byte.size();
  while (n > 0) {
    ssize_t w = ::pwrite(fd_.get(), p, n, off_t(pos));
    if (w < 0) {
      if (errno == EINTR) continue;
      ErroreSistema("scrittura", percorso_);
    }
    p += w;
    n -= size_t(w);
    pos += w;
  }
}

int64_t OAppendLog::Accoda(std::string_view corpo) {
  std::string f;
  formato_.Incornicia(f, corpo);
  return AccodaIncorniciati(f);
}

// The bytes are written as given, with no check that they form whole frames.
int64_t OAppendLog::AccodaIncorniciati(std::string_view fotogrammi) {
  ControllaAperto();
  const int64_t pos = lunghezza_;
  try {
    Scrivi(fotogrammi, pos);
    if (sincronia_ == Sincronia::OgniAccodamento && ::fsync(fd_.get()) != 0)
      ErroreSistema("sincronizzazione", percorso_);
  } catch (...) {
    // A partial frame would hide every later one at the next reading.
    if (::ftruncate(fd_.get(), off_t(pos)) != 0)
      VelLog::Errore(percorso_.filename().string() + ": taglio non riuscito");
    throw;
  }
  // Moved only after the write and any forced sync succeeded; after a failure the next append
  // starts again at pos.
  lunghezza_ = pos + int64_t(fotogrammi.size());
  if (sincronia_ == Sincronia::OgniAccodamento) sincronizzato_ = lunghezza_;
  return pos;
}

// Positions returned earlier no longer stand for their frames afterwards. Under Nessuna,
// sincronizzato_ stays 0 until Sincronizza is called.
void OAppendLog::Svuota() {
  ControllaAperto();
  if (::ftruncate(fd_.get(), 0) != 0) ErroreSistema("taglio", percorso_);
  lunghezza_ = sincronizzato_ = 0;
  Scrivi(formato_.Intestazione, 0);
  lunghezza_ = Inizio();
  if (sincronia_ == Sincronia::OgniAccodamento) Sincronizza();
}

void OAppendLog::Sincronizza() {
  ControllaAperto();
  if (::fsync(fd_.get()) != 0) ErroreSistema("sincronizzazione", percorso_);
  sincronizzato_ = lunghezza_;
}

}  // namespace vel
