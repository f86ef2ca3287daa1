#include "mailstore/archive/OFrasi.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFile.h"
#include "core/VelLog.h"
#include "mailstore/archive/OTokenizer.h"

namespace vel {

namespace {

const OFormatoLog& FormatoParole() {
  static const OFormatoLog f{OFormatoLog::Cornice::Riga, "VELFRASIPAROLE1\n", 0, 1};
  return f;
}
const OFormatoLog& FormatoTesti() {
  static const OFormatoLog f{OFormatoLog::Cornice::Varint, "VELFRASITESTI1\n", 0, 2};
  return f;
}

void Varint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += char(uint8_t(v) | 0x80);
    v >>= 7;
  }
  out += char(uint8_t(v));
}

bool LeggiVarint(std::string_view s, size_t& i, uint64_t& v) {
  v = 0;
  for (int spost = 0; spost < 64 && i < s.size(); spost += 7) {
    const uint8_t b = uint8_t(s[i++]);
    v |= uint64_t(b & 0x7F) << spost;
    if (!(b & 0x80)) return true;
  }
  return false;
}

// Whether the bytes start with n word numbers, each below `parole`. A reading of every text
// spends its time here.
bool NumeriSotto(std::string_view s, uint64_t n, uint64_t parole) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto* e = p + s.size();
  // With 2^14 words or more, a number of one or two bytes is below `parole`: eight bytes at a time
  // while none starts a longer one and the last ends a number, counting the bytes that end one.
  constexpr uint64_t kAlti = 0x8080808080808080u;
  const bool corti = parole >= (uint64_t(1) << 14);
  for (uint64_t k = 0; k < n;) {
    while (corti && e - p >= 8 && n - k >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      const uint64_t alti = w & kAlti;
      if ((alti & (alti << 8)) || (alti >> 63)) break;
      k += uint64_t(8 - std::popcount(alti));
      p += 8;
    }
    if (k == n) break;
    if (p == e) return false;
    uint64_t v = *p++;
    if (v >= 0x80) {
      v &= 0x7F;
      for (int spost = 7;; spost += 7) {
        if (p == e || spost >= 64) return false;
        const uint64_t b = *p++;
        v |= (b & 0x7F) << spost;
        if (b < 0x80) break;
      }
    }
    if (v >= parole) return false;
    ++k;
  }
  return true;
}

// "posizioni.dat": the magic, the texts' length covered and the dictionary's words at the time
// (int64 each), the count, then per message ascending by id the id's and the position's
// difference from the previous one (varints, the position's zigzag coded), and the FNV-1a of
// everything before it.
constexpr std::string_view kMagiaPosizioni{"VELFPOS1", 8};

uint64_t Zigzag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
int64_t DaZigzag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

template <typename T>
void Metti(std::string& s, T v) {
  s.append(reinterpret_cast<const char*>(&v), sizeof(T));
}
template <typename T>
T Prendi(std::string_view s, size_t at) {
  T v;
  std::memcpy(&v, s.data() + at, sizeof(T));
  return v;
}

// A text's frame body: the id and the word numbers, each below `parole`.
bool TestoDi(std::string_view corpo, uint64_t parole, int32_t& id, std::vector<uint32_t>& seq) {
  size_t i = 0;
  uint64_t v = 0, n = 0;
  if (!LeggiVarint(corpo, i, v) || v > uint64_t(INT32_MAX) || !LeggiVarint(corpo, i, n) || n > corpo.size())
    return false;
  id = int32_t(v);
  seq.resize(n);
  // Most numbers are one or two bytes.
  const auto* b = reinterpret_cast<const uint8_t*>(corpo.data());
  for (uint64_t k = 0; k < n; ++k) {
    if (i < corpo.size() && b[i] < 0x80) {
      v = b[i++];
    } else if (i + 1 < corpo.size() && b[i + 1] < 0x80) {
      v = (b[i] & 0x7Fu) | uint64_t(b[i + 1]) << 7;
      i += 2;
    } else if (!LeggiVarint(corpo, i, v)) {
      return false;
    }
    if (v >= parole) return false;
    seq[k] = uint32_t(v);
  }
  return true;
}

// Whether a text's words hold every phrase.
bool Tiene(const std::vector<uint32_t>& seq, const std::vector<std::vector<uint32_t>>& cercate) {
  for (const auto& frase : cercate)
    if (!frase.empty() && std::search(seq.begin(), seq.end(), frase.begin(), frase.end()) == seq.end()) return false;
  return true;
}

// The log's frames from `da` up to `a`, through a descriptor of its own (the log is only appended
// to), a block at a time: `f` gets each frame's position, end and body, and false stops. False
// when a frame is cut short, or `token` stops it.
bool PerOgniTesto(const std::string& percorso, const OFormatoLog& formato, int64_t da, int64_t a, std::stop_token token,
                  const std::function<bool(int64_t, int64_t, std::string_view)>& f) {
  const int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct Chiudi {
    int fd;
    ~Chiudi() { ::close(fd); }
  } chiudi{fd};
  constexpr size_t kBlocco = size_t(1) << 20;
  std::string blocco;
  int64_t base = da, letti = da;
  size_t pos = 0;
  while (base + int64_t(pos) < a) {
    auto fr = formato.Fotogramma(blocco, pos);
    if (!fr || base + int64_t(fr->second) > a) {
      if (token.stop_requested() || letti >= a) return false;
      blocco.erase(0, pos);
      base += int64_t(pos);
      pos = 0;
      const size_t vecchi = blocco.size();
      const size_t quanti = size_t(std::min<int64_t>(a - letti, int64_t(std::max(kBlocco, vecchi))));
      blocco.resize(vecchi + quanti);
      size_t r = 0;
      while (r < quanti) {
        const ssize_t k = ::pread(fd, blocco.data() + vecchi + r, quanti - r, off_t(letti + int64_t(r)));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        r += size_t(k);
      }
      letti += int64_t(quanti);
      continue;
    }
    if (!f(base + int64_t(pos), base + int64_t(fr->second), fr->first)) return true;
    pos = fr->second;  // where the frame ends
  }
  return true;
}

// The check of the log's bytes before `a` a piece keeps: a log made again is not taken for the
// one it covered. Read through a descriptor of its own, as PerOgniTesto: the maker asks it while
// saves append. None when the bytes are not there.
std::optional<uint32_t> CodaDi(const OAppendLog& log, int64_t a) {
  constexpr int64_t kCoda = 64;
  const int64_t da = std::max(log.Inizio(), a - kCoda);
  if (a < da) return std::nullopt;
  const int fd = ::open(log.Percorso().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char s[kCoda];
  size_t r = 0;
  while (r < size_t(a - da)) {
    const ssize_t k = ::pread(fd, s + r, size_t(a - da) - r, off_t(da + int64_t(r)));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    r += size_t(k);
  }
  ::close(fd);
  if (r != size_t(a - da)) return std::nullopt;
  return Crc32c(s, r, uint32_t(a));
}

}  // namespace

OFrasi::OFrasi(const std::string& cartella) {
  pPosizioni_ = (std::filesystem::path(cartella) / "posizioni.dat").string();
  pPezzi_ = (std::filesystem::path(cartella) / "pezzi").string();
  OCartelle::CreaPrivate(cartella);
  OCartelle::CreaPrivate(pPezzi_);
  parole_ = std::make_unique<OAppendLog>(std::filesystem::path(cartella) / "parole.log", FormatoParole());
  testi_ = std::make_unique<OAppendLog>(std::filesystem::path(cartella) / "testi.log", FormatoTesti());
  parole_->Rileggi(0, [&](int64_t, std::string_view parola) {
    numeri_.Accoda(parola);
    return true;
  });
}

void OFrasi::Prepara(std::stop_token token, bool annunciata) const {
  if (!annunciata) {
    if (caricato_.load(std::memory_order_acquire)) return;
    leggono_.fetch_add(1);
  }
  struct Uscita {
    std::atomic<int>& n;
    ~Uscita() { n.fetch_sub(1); }
  } uscita{leggono_};
  if (caricato_.load(std::memory_order_acquire)) return;
  std::unique_lock lk(m_);
  if (caricato_.load(std::memory_order_relaxed)) return;
  // The texts' positions are the reading's own state, as if read at opening.
  auto* self = const_cast<OFrasi*>(this);
  std::string posizioni;
  try {
    if (testi_ && !self->Carica(token)) return;
    if (testi_) self->CaricaPezzi();
  } catch (const std::exception& e) {
    // Only a cache of the message files: started again, and made again from them.
    VelLog::Errore("testi delle frasi illeggibili, ricominciati", e);
    std::error_code ec;
    std::filesystem::remove(pPosizioni_, ec);
    self->copertoPosizioni_ = 0;
    self->posizioni_.Svuota();
    self->numeri_.Svuota();
    pezzi_.clear();
    std::filesystem::remove_all(pPezzi_, ec);
    OCartelle::CreaPrivate(pPezzi_);
    testi_->Svuota();
    parole_->Svuota();
  }
  try {
    if (testi_ && PosizioniDaScrivere()) posizioni = self->CodificaPosizioni();
  } catch (const std::exception& e) {
    VelLog::Errore("posizioni dei testi non scritte", e);  // the texts themselves are sound
  }
  std::vector<std::pair<int32_t, Testo>> attesi;
  {
    std::lock_guard a(attesaM_);
    attesi.swap(inAttesa_);
    caricato_.store(true, std::memory_order_release);
  }
  // After the positions: a later reading back starts from them and reads these texts too.
  if (!attesi.empty() && testi_) {
    try {
      self->ScriviLotto(attesi);
    } catch (const std::exception& e) {
      VelLog::Errore("testi delle frasi non scritti", e);  // asked about, the messages are read again
    }
  }
  const uint64_t svuotamenti = svuotamenti_;
  lk.unlock();
  AvviaPezzi();
  // Written beside the searches (the texts it names are on the disk already), unless the texts
  // were emptied meanwhile.
  if (posizioni.empty()) return;
  std::shared_lock letto(m_);
  if (testi_ && svuotamenti_ == svuotamenti) ScriviPosizioni(posizioni);
}

std::optional<int64_t> OFrasi::CaricaPosizioni() {
  std::error_code ec;
  auto letto = OFile::Leggi(pPosizioni_, ec);
  if (!letto) return std::nullopt;  // none yet, or unreadable: every text is read
  const std::string b = std::move(*letto);
  auto scarta = [&](const char* perche) -> std::optional<int64_t> {
    VelLog::Errore(std::string("posizioni.dat non usato: ") + perche);
    posizioni_.Svuota();
    return std::nullopt;
  };
  constexpr size_t kTesta = 8 + 8 + 8 + 8;
  if (b.size() < kTesta + 4 || std::string_view(b).substr(0, 8) != kMagiaPosizioni) return scarta("non riconosciuto");
  if (Prendi<uint32_t>(b, b.size() - 4) != Fnv1a(b.data(), b.size() - 4)) return scarta("controllo non valido");
  const int64_t coperto = Prendi<int64_t>(b, 8);
  const uint64_t parole = Prendi<uint64_t>(b, 16), n = Prendi<uint64_t>(b, 24);
  // Texts cut back below what it covers, or words lost that its texts may name.
  if (coperto < testi_->Inizio() || coperto > testi_->Lunghezza()) return scarta("testi più corti");
  if (parole > numeri_.Conteggio()) return scarta("parole perse");
  const std::string_view corpo = std::string_view(b).substr(kTesta, b.size() - kTesta - 4);
  if (n > corpo.size()) return scarta("conteggio impossibile");
  size_t i = 0;
  int64_t id = -1, pos = 0;
  for (uint64_t k = 0; k < n; ++k) {
    uint64_t did = 0, dpos = 0;
    if (!LeggiVarint(corpo, i, did) || !LeggiVarint(corpo, i, dpos)) return scarta("troncato");
    if (did == 0 || did > uint64_t(INT32_MAX)) return scarta("voce impossibile");
    id += int64_t(did);
    pos += DaZigzag(dpos);
    if (id > INT32_MAX || pos < testi_->Inizio() || pos >= coperto) return scarta("voce impossibile");
    posizioni_.Metti(int32_t(id), pos);
  }
  if (i != corpo.size()) return scarta("byte in più");
  return coperto;
}

bool OFrasi::PosizioniDaScrivere() const {
  const int64_t nuovi = testi_->Lunghezza() - std::max(copertoPosizioni_, testi_->Inizio());
  return nuovi > 0 && nuovi >= SogliaPosizioni && nuovi * 32 >= copertoPosizioni_;
}

std::string OFrasi::CodificaPosizioni() {
  // The positions must never name a text the disk may still lose.
  testi_->Sincronizza();
  std::string b(kMagiaPosizioni);
  Metti<int64_t>(b, testi_->Lunghezza());
  Metti<uint64_t>(b, numeri_.Conteggio());
  const auto voci = posizioni_.Ordinati();
  Metti<uint64_t>(b, voci.size());
  b.reserve(b.size() + voci.size() * 4 + 4);
  int64_t id = -1, pos = 0;
  for (const auto& [i, p] : voci) {
    Varint(b, uint64_t(int64_t(i) - id));
    Varint(b, Zigzag(p - pos));
    id = i;
    pos = p;
  }
  Metti<uint32_t>(b, Fnv1a(b.data(), b.size()));
  copertoPosizioni_ = testi_->Lunghezza();
  return b;
}

void OFrasi::ScriviPosizioni(const std::string& byte) const {
  try {
    OAtomicFile::ScriviByte(pPosizioni_, byte, true);
  } catch (const std::exception& e) {
    VelLog::Errore("posizioni dei testi non scritte", e);  // the next reading reads every text
  }
}

bool OFrasi::Carica(std::stop_token token) {
  // A text naming a word past the dictionary's end outlived words the dictionary lost: the log is
  // cut there (later words would take those numbers with other meanings), and every message whose
  // words stood in the cut part is forgotten, so that none keeps an older version of its words.
  const uint64_t parole = numeri_.Conteggio();
  auto leggi = [&](std::string_view corpo, int32_t& id) {
    size_t i = 0;
    uint64_t v = 0, n = 0;
    if (!LeggiVarint(corpo, i, v) || v > uint64_t(INT32_MAX)) return false;
    id = int32_t(v);
    if (!LeggiVarint(corpo, i, n) || n > corpo.size()) return false;
    return NumeriSotto(corpo.substr(i), n, parole);
  };
  if (const auto inizio = InizioLettura) inizio();
  std::optional<int64_t> taglio;
  std::vector<int32_t> tagliati;
  // One read of the texts: the positions before the cut, the ids after it; the log itself is then
  // only cut back, at the cut or after its last sound frame.
  // The file a block at a time: read whole first, it would be a second copy of itself in memory
  // for as long as the open lasts.
  constexpr int64_t kBlocco = 1 << 20;
  int64_t fine = testi_->Inizio();
  if (auto coperto = CaricaPosizioni()) fine = copertoPosizioni_ = *coperto;
  std::string blocco;
  for (int64_t inizio = fine;;) {
    auto fr = FormatoTesti().Fotogramma(blocco, size_t(fine - inizio));
    if (!fr) {
      if (token.stop_requested()) {
        posizioni_.Svuota();  // stopped: nothing changed, read again when asked
        copertoPosizioni_ = 0;
        return false;
      }
      const int64_t letti = inizio + int64_t(blocco.size());
      std::string altri = testi_->Intervallo(letti, letti + kBlocco);
      if (altri.empty()) break;
      blocco.erase(0, size_t(fine - inizio));
      inizio = fine;
      blocco += altri;
      continue;
    }
    int32_t id = -1;
    bool buono = leggi(fr->first, id);
    if (!buono && !taglio) taglio = fine;
    if (!taglio) posizioni_.Metti(id, fine);
    else if (id >= 0) tagliati.push_back(id);
    fine = inizio + int64_t(fr->second);
  }
  testi_->Rileggi(taglio ? *taglio : fine, [](int64_t, std::string_view) { return false; });
  for (int32_t id : tagliati) posizioni_.Togli(id);
  return true;
}

OFrasi::~OFrasi() { Dispose(); }

OFrasi::Testo OFrasi::Parole(std::string_view testo) {
  std::vector<std::string> parole;
  OTokenizer::Parole(testo, parole, false, 1);
  Testo t;
  t.Sequenza.reserve(parole.size());
  std::vector<size_t> prime;
  {
    std::unordered_map<std::string_view, uint32_t> visti;
    visti.reserve(parole.size() / 4 + 16);
    for (size_t i = 0; i < parole.size(); ++i) {
      auto [it, nuova] = visti.try_emplace(parole[i], uint32_t(prime.size()));
      if (nuova) prime.push_back(i);
      t.Sequenza.push_back(it->second);
    }
  }
  t.Distinte.reserve(prime.size());
  for (size_t i : prime) t.Distinte.push_back(std::move(parole[i]));
  return t;
}

std::string OFrasi::Corpo(int32_t id, const Testo& parole, std::string& nuoveParole) {
  // New words take their numbers in the order they first occur, as if looked up one by one.
  std::vector<uint32_t> numeri(parole.Distinte.size());
  for (size_t k = 0; k < parole.Distinte.size(); ++k) {
    auto [n, nuova] = numeri_.Ottieni(parole.Distinte[k]);
    if (nuova) parole_->Formato().Incornicia(nuoveParole, parole.Distinte[k]);
    numeri[k] = n;
  }
  std::string corpo;
  Varint(corpo, uint64_t(id));
  Varint(corpo, parole.Sequenza.size());
  for (uint32_t s : parole.Sequenza) Varint(corpo, numeri[s]);
  return corpo;
}

void OFrasi::Scrivi(const std::string& nuoveParole, const std::string& fotogrammi, const std::vector<int32_t>& id) {
  // The words first: a text never names a word the dictionary lacks, unless the system lost the
  // dictionary's tail and not the text's, which Sequenza tells.
  if (!nuoveParole.empty()) parole_->AccodaIncorniciati(nuoveParole);
  int64_t pos = testi_->AccodaIncorniciati(fotogrammi);
  std::string_view resto = fotogrammi;
  for (int32_t i : id) {
    posizioni_.Metti(i, pos);
    auto f = testi_->Formato().Fotogramma(resto, 0);
    if (!f) break;
    pos += int64_t(f->second);
    resto.remove_prefix(f->second);
  }
}

void OFrasi::Registra(int32_t id, const Testo& parole) { RegistraLotto({{id, parole}}); }

void OFrasi::RegistraLotto(const std::vector<std::pair<int32_t, Testo>>& voci) {
  if (voci.empty()) return;
  {
    std::lock_guard a(attesaM_);
    if (!caricato_.load(std::memory_order_acquire) && leggono_.load() > 0) {
      inAttesa_.insert(inAttesa_.end(), voci.begin(), voci.end());
      return;
    }
  }
  // An append follows the last sound text, and new words must not take numbers lost texts name.
  Pronto();
  bool pezzo = false;
  {
    std::unique_lock lk(m_);
    if (!testi_) return;
    ScriviLotto(voci);
    // The save's only share of the pieces: past the bound, the texts since the last become one.
    const int64_t coperto = pezzi_.empty() ? testi_->Inizio() : pezzi_.back()->Testa().A;
    pezzo = testi_->Lunghezza() - coperto >= SogliaCoda;
  }
  if (pezzo) AvviaPezzi();
}

void OFrasi::ScriviLotto(const std::vector<std::pair<int32_t, Testo>>& voci) {
  std::string nuoveParole, fotogrammi;
  std::vector<int32_t> id;
  const size_t primaParola = numeri_.Conteggio();
  for (const auto& [i, parole] : voci) {
    testi_->Formato().Incornicia(fotogrammi, Corpo(i, parole, nuoveParole));
    id.push_back(i);
  }
  try {
    Scrivi(nuoveParole, fotogrammi, id);
  } catch (...) {
    // Words that did not reach the file must not be handed out again as if they had.
    numeri_.Tronca(primaParola);
    throw;
  }
}

std::optional<std::vector<uint32_t>> OFrasi::Sequenza(int32_t id) const {
  auto posizione = posizioni_.Trova(id);
  if (!posizione) return std::nullopt;
  auto corpo = testi_->LeggiA(*posizione);
  if (!corpo) return std::nullopt;
  size_t i = 0;
  uint64_t letto = 0, n = 0;
  if (!LeggiVarint(*corpo, i, letto) || letto != uint64_t(id) || !LeggiVarint(*corpo, i, n) || n > corpo->size())
    return std::nullopt;
  std::vector<uint32_t> seq;
  seq.reserve(n);
  const uint64_t parole = numeri_.Conteggio();
  for (uint64_t k = 0; k < n; ++k) {
    uint64_t v = 0;
    if (!LeggiVarint(*corpo, i, v) || v >= parole) return std::nullopt;
    seq.push_back(uint32_t(v));
  }
  return seq;
}

std::optional<bool> OFrasi::Contiene(int32_t id, const std::vector<std::vector<std::string>>& frasi) const {
  Pronto();
  std::shared_lock lk(m_);
  if (!testi_) return std::nullopt;
  auto seq = Sequenza(id);
  if (!seq) return std::nullopt;
  for (const auto& frase : frasi) {
    if (frase.empty()) continue;
    std::vector<uint32_t> cercata;
    cercata.reserve(frase.size());
    for (const auto& p : frase) {
      auto n = numeri_.Trova(p);
      if (!n) return false;  // a word no message held here has
      cercata.push_back(*n);
    }
    bool trovata = false;
    for (size_t i = 0; !trovata && i + cercata.size() <= seq->size(); ++i) {
      if ((*seq)[i] != cercata[0]) continue;
      size_t j = 1;
      while (j < cercata.size() && (*seq)[i + j] == cercata[j]) ++j;
      trovata = j == cercata.size();
    }
    if (!trovata) return false;
  }
  return true;
}

// Whether the frame body of message `id` holds every phrase; none for a body that is not sound.
std::optional<bool> OFrasi::Dentro(std::string_view corpo, int32_t id, uint64_t parole,
                                   const std::vector<std::vector<uint32_t>>& cercate) {
  thread_local std::vector<uint32_t> seq;
  int32_t letto = -1;
  if (!TestoDi(corpo, parole, letto, seq) || letto != id) return std::nullopt;
  return Tiene(seq, cercate);
}

void OFrasi::Verifica::Bit::Metti(int32_t id) {
  if (id >= 0 && id < (int32_t(1) << 26)) {
    const size_t w = size_t(id) >> 6;
    if (w >= bit.size()) bit.resize(std::max(w + 1, bit.size() * 3 / 2), 0);
    bit[w] |= uint64_t(1) << (id & 63);
  } else {
    lontani.insert(std::lower_bound(lontani.begin(), lontani.end(), id), id);
  }
}

OFrasi::Verifica::Verifica(const OFrasi& frasi, const std::vector<std::vector<std::string>>& cercate, bool tutte)
    : f_(frasi) {
  // A search without phrases never waits for the texts being read back.
  if (cercate.empty()) return;
  f_.Pronto();
  {
    std::shared_lock lk(f_.m_);
    for (const auto& frase : cercate) {
      std::vector<uint32_t> numeri;
      for (const auto& p : frase) {
        auto n = f_.numeri_.Trova(p);
        if (!n) {
          impossibile_ = true;
          break;
        }
        numeri.push_back(*n);
      }
      cercate_.push_back(std::move(numeri));
    }
    const bool qualcuna = std::any_of(cercate_.begin(), cercate_.end(), [](const auto& c) { return !c.empty(); });
    if (Spente || impossibile_ || !qualcuna || !f_.testi_) return;
    pezzi_ = f_.pezzi_;
    if (tutte && !pezzi_.empty() && Densa()) {
      // Short spans only: a walk of many texts would cost more than the few a search asks about.
      int64_t c = f_.testi_->Inizio(), byte = 0;
      auto scoperto = [&](int64_t da, int64_t a) {
        if (a > da) scoperti_.emplace_back(da, a), byte += a - da;
      };
      for (const auto& pz : pezzi_) {
        scoperto(c, pz->Testa().Da);
        c = pz->Testa().A;
      }
      scoperto(c, f_.testi_->Lunghezza());
      if (byte > 2 * SogliaCoda) scoperti_.clear();
      percorsoTesti_ = f_.testi_->Percorso();
      parole_ = f_.numeri_.Conteggio();
    }
  }
  if (pezzi_.empty()) return;
  Contigui();
  if (!tutte) {
    aTratti_ = true;
    largo_ = largoSu_ = PrimoTratto;
    return;
  }
  pezziChiesti_ = VelFili::Affiancato([this] { ChiediTutti(); });
}

bool OFrasi::Verifica::Densa() const {
  // From the newest piece: every word of the phrases in at least one text of 16.
  const OPezzoFrasi& p = *pezzi_.back();
  for (const auto& frase : cercate_)
    for (uint32_t w : frase) {
      const auto n = p.Messaggi(w);
      if (!n || uint64_t(*n) * 16 < p.Testi()) return false;
    }
  return true;
}

std::vector<OFrasi::Verifica::Letto> OFrasi::Verifica::LeggiScoperti() const {
  std::vector<Letto> out;
  std::vector<uint32_t> seq;
  for (const auto& [da, a] : scoperti_)
    PerOgniTesto(percorsoTesti_, FormatoTesti(), da, a, {}, [&](int64_t pos, int64_t, std::string_view corpo) {
      // One not sound is left to the message itself.
      int32_t id = -1;
      if (TestoDi(corpo, parole_, id, seq)) out.push_back({id, pos, Tiene(seq, cercate_)});
      return true;
    });
  return out;
}

void OFrasi::Verifica::ChiediTutti() {
  // The pieces are only read: asked without the lock, which only the check of their ids takes.
  std::vector<Letto> letti;
  VelFili::Affiancato coda;
  if (!scoperti_.empty()) coda = VelFili::Affiancato([&] { letti = LeggiScoperti(); });
  auto trovati = Chiedi(INT32_MIN, INT32_MAX);
  if (coda.Valido()) try {
      coda.Attendi();
    } catch (const std::exception&) {
      letti.clear();  // their texts answer as they are asked
    }
  std::shared_lock lk(f_.m_);
  Raccogli(trovati);
  if (pezzi_.empty()) return;  // each found damaged
  auto coperto = [&](int64_t pos) {
    return (pos >= contigui_.first && pos < contigui_.second) || Di(pezzi_, pos) != nullptr;
  };
  const auto& denso = f_.posizioni_.denso;
  coperti_.bit.assign((denso.size() + 63) / 64, 0);
  for (size_t id = 0; id < denso.size(); ++id)
    if (denso[id] >= 0 && coperto(denso[id])) coperti_.bit[id >> 6] |= uint64_t(1) << (id & 63);
  for (const auto& [id, pos] : f_.posizioni_.lontani)
    if (coperto(pos)) coperti_.Metti(id);
  // A text read is the answer only while it is the id's latest.
  for (const auto& l : letti)
    if (f_.posizioni_.Trova(l.id) == std::optional<int64_t>(l.pos)) {
      coperti_.Metti(l.id);
      if (l.tiene) esatti_.Metti(l.id);
    }
}

std::vector<OIdList> OFrasi::Verifica::Chiedi(int32_t da, int32_t a) {
  // Each piece's ids in slices of about one work (the texts' bytes they span), the largest asked
  // first: the threads end together, not behind the one that took a large piece last.
  struct Compito {
    size_t k;
    int32_t da, a;
    double peso = 0;
    OIdList trovati;
    bool guasto = false;
  };
  std::vector<Compito> compiti;
  double tutto = 0;
  for (size_t k = 0; k < pezzi_.size(); ++k) {
    const OPezzoFrasi& p = *pezzi_[k];
    const int64_t lo = std::max<int64_t>(da, p.IdMinimo()), hi = std::min<int64_t>(a, p.IdMassimo());
    if (lo > hi) continue;
    const double peso =
        double(p.Testa().A - p.Testa().Da) * double(hi - lo + 1) / double(int64_t(p.IdMassimo()) - p.IdMinimo() + 1);
    compiti.push_back({k, int32_t(lo), int32_t(hi), peso, {}, false});
    tutto += peso;
  }
  const double quota = tutto / double(std::max<size_t>(FiliRicerca, 1) * 4);
  for (size_t c = 0, fine = compiti.size(); c < fine; ++c) {
    const int64_t lo = compiti[c].da, hi = compiti[c].a;
    const int64_t n = std::min<int64_t>(int64_t(std::ceil(compiti[c].peso / quota)),
                                        (hi - lo + 1) / std::max<int64_t>(FettaMinima, 1));
    if (n <= 1) continue;
    const int64_t passo = (hi - lo + n) / n;
    compiti[c].a = int32_t(lo + passo - 1);
    compiti[c].peso /= double(n);
    for (int64_t x = lo + passo; x <= hi; x += passo)
      compiti.push_back({compiti[c].k, int32_t(x), int32_t(std::min(hi, x + passo - 1)), compiti[c].peso, {}, false});
  }
  std::stable_sort(compiti.begin(), compiti.end(), [](const Compito& x, const Compito& y) { return x.peso > y.peso; });
  auto chiedi = [&](Compito& c) {
    const OPezzoFrasi& p = *pezzi_[c.k];
    std::optional<OIdList> r;
    for (const auto& frase : cercate_) {
      if (frase.empty()) continue;
      OIdList uno;
      if (!p.Trova(frase, c.da, c.a, uno)) {
        c.guasto = true;
        return;
      }
      r = r ? OPostings::Interseca(*r, uno) : std::move(uno);
      if (r->empty()) break;
    }
    if (r) c.trovati = std::move(*r);
  };
  if (compiti.size() <= 1 || FiliRicerca <= 1) {
    for (auto& c : compiti) chiedi(c);
  } else {
    std::atomic<size_t> prossimo{0};
    VelFili::Parallelo(std::min(compiti.size(), FiliRicerca), [&] {
      for (size_t i; (i = prossimo++) < compiti.size();) chiedi(compiti[i]);
    });
  }
  // A piece's slices in the order of their ids.
  std::sort(compiti.begin(), compiti.end(),
            [](const Compito& x, const Compito& y) { return x.k != y.k ? x.k < y.k : x.da < y.da; });
  std::vector<OIdList> trovati(pezzi_.size());
  std::vector<char> guasti(pezzi_.size(), 0);
  for (auto& c : compiti) {
    if (c.guasto) guasti[c.k] = 1;
    trovati[c.k].insert(trovati[c.k].end(), c.trovati.begin(), c.trovati.end());
  }
  // A piece found damaged answers nothing more: its texts do, and the maker makes it again.
  size_t w = 0;
  for (size_t k = 0; k < pezzi_.size(); ++k) {
    if (guasti[k]) {
      VelLog::Errore("pezzo delle frasi guasto, rifatto dai testi: " + pezzi_[k]->Percorso());
      continue;
    }
    if (w != k) {
      trovati[w] = std::move(trovati[k]);
      pezzi_[w] = pezzi_[k];
    }
    ++w;
  }
  pezzi_.resize(w);
  trovati.resize(w);
  Contigui();
  if (w < guasti.size()) f_.AvviaPezzi();
  return trovati;
}

void OFrasi::Verifica::Contigui() {
  contigui_ = {0, 0};
  if (pezzi_.empty()) return;
  contigui_ = {pezzi_[0]->Testa().Da, pezzi_[0]->Testa().A};
  for (size_t k = 1; k < pezzi_.size() && pezzi_[k]->Testa().Da == contigui_.second; ++k)
    contigui_.second = pezzi_[k]->Testa().A;
}

void OFrasi::Verifica::Raccogli(const std::vector<OIdList>& trovati) {
  // A piece's text of an id is the one it holds only if the id's latest text lies in its span.
  for (size_t k = 0; k < trovati.size(); ++k) {
    const auto& t = pezzi_[k]->Testa();
    for (int32_t id : trovati[k])
      if (auto pos = f_.posizioni_.Trova(id); pos && *pos >= t.Da && *pos < t.A) esatti_.Metti(id);
  }
}

void OFrasi::Verifica::Tratto(int32_t id) {
  // Each range twice the last: a phrase the newest messages hold costs a slice of the lists, a
  // rare one about what all of them cost. Above the first id asked (a newer id of an older date)
  // the same, upwards.
  if (id > cima_) {
    const int64_t a = std::min<int64_t>(std::max<int64_t>(id, cima_ + largoSu_), INT32_MAX);
    Raccogli(Chiedi(int32_t(cima_ + 1), int32_t(a)));
    cima_ = a;
    largoSu_ *= 2;
    return;
  }
  const int64_t da = std::max<int64_t>(std::min<int64_t>(id, fondo_ - largo_), INT32_MIN), a = fondo_ - 1;
  Raccogli(Chiedi(int32_t(da), int32_t(a)));
  fondo_ = da;
  largo_ *= 2;
}

std::optional<bool> OFrasi::Verifica::Risposta(int32_t id) {
  constexpr int64_t kBlocco = 1 << 20, kDopo = 64 << 10;
  if (pezziChiesti_.Valido()) {
    pezziChiesti_.Attendi();
    pronti_ = !pezzi_.empty();
  }
  if (pronti_ && coperti_.Ha(id)) return esatti_.Ha(id);
  std::shared_lock lk(f_.m_);
  if (!f_.testi_) return std::nullopt;
  auto posizione = f_.posizioni_.Trova(id);
  if (!posizione) return std::nullopt;
  if (impossibile_) return false;
  const int64_t pos = *posizione;
  if (!aTratti_ && !pezzi_.empty()) {
    // Most messages a search asks about lie in the run of pieces from the oldest text.
    if (esatti_.Ha(id)) return true;
    if ((pos >= contigui_.first && pos < contigui_.second) || Di(pezzi_, pos)) return false;
  } else if (const OPezzoFrasi* p = Di(pezzi_, pos)) {
    if (!iniziato_) {  // the ranges start from the first id asked
      iniziato_ = true;
      cima_ = id;
      fondo_ = int64_t(id) + 1;
    }
    // Far above or below them: this message alone, not every one between.
    if (int64_t(id) - cima_ > 2 * largoSu_ || fondo_ - int64_t(id) > 2 * largo_) {
      if (auto r = p->Contiene(id, cercate_)) return *r;
    } else {
      if (id < fondo_ || id > cima_) Tratto(id);
      if (Di(pezzi_, pos)) return esatti_.Ha(id);
    }
  }
  const OFormatoLog& formato = f_.testi_->Formato();
  auto nelBlocco = [&]() -> std::optional<std::string_view> {
    if (pos < base_ || pos >= base_ + int64_t(blocco_.size())) return std::nullopt;
    auto fr = formato.Fotogramma(blocco_, size_t(pos - base_));
    if (!fr) return std::nullopt;
    return fr->first;
  };
  // The block read around a text follows how close the texts asked about lie: the few texts of
  // rare words, far apart, are read one frame each, not a block each. Most of it before the text
  // (the walk goes down), never less than a few dozen texts, so that close ones are not read again.
  const int64_t distanza = ultima_ < 0 ? kBlocco : std::abs(ultima_ - pos);
  ultima_ = pos;
  auto corpo = nelBlocco();
  if (!corpo && distanza <= kBlocco / 16) {
    const int64_t prima = std::clamp<int64_t>(distanza * 64, kDopo, kBlocco);
    base_ = std::max(f_.testi_->Inizio(), pos - prima);
    blocco_ = f_.testi_->Intervallo(base_, pos + kDopo);
    corpo = nelBlocco();
  }
  const uint64_t parole = f_.numeri_.Conteggio();
  if (corpo) return Dentro(*corpo, id, parole, cercate_);
  // Far from the last one, a frame longer than the block, or damaged.
  auto letto = f_.testi_->LeggiA(pos);
  if (!letto) return std::nullopt;
  return Dentro(*letto, id, parole, cercate_);
}

const OPezzoFrasi* OFrasi::Di(const ListaPezzi& pezzi, int64_t pos) {
  auto it =
      std::upper_bound(pezzi.begin(), pezzi.end(), pos, [](int64_t p, const auto& pz) { return p < pz->Testa().Da; });
  if (it == pezzi.begin()) return nullptr;
  --it;
  return pos < (*it)->Testa().A ? it->get() : nullptr;
}

void OFrasi::CaricaPezzi() {
  // Only pieces within the texts as read back, made from this very log, none over another: a
  // merged piece whose parts a close left behind is taken in their place.
  pezzi_.clear();
  std::error_code ec;
  std::vector<std::shared_ptr<OPezzoFrasi>> letti;
  for (const auto& e : std::filesystem::directory_iterator(pPezzi_, ec)) {
    const std::string percorso = e.path().string();
    auto p = e.path().extension() == ".pz" ? OPezzoFrasi::Apri(percorso, numeri_.Conteggio()) : nullptr;
    const bool buono = p && p->Testa().Da >= testi_->Inizio() && p->Testa().A <= testi_->Lunghezza() &&
                       CodaDi(*testi_, p->Testa().A) == std::optional<uint32_t>(p->Testa().Coda);
    if (buono) letti.push_back(std::move(p));
    else std::filesystem::remove(percorso, ec);
  }
  std::sort(letti.begin(), letti.end(), [](const auto& a, const auto& b) {
    return a->Testa().Da != b->Testa().Da ? a->Testa().Da < b->Testa().Da : a->Testa().A > b->Testa().A;
  });
  for (auto& p : letti) {
    if (!pezzi_.empty() && p->Testa().Da < pezzi_.back()->Testa().A) std::filesystem::remove(p->Percorso(), ec);
    else pezzi_.push_back(std::move(p));
  }
}

struct OFrasi::Piano {
  enum class Tipo { Niente, Nuovo, Fusione } tipo = Tipo::Niente;
  int64_t da = 0, a = 0;
  uint64_t parole = 0, svuotamenti = 0;
  ListaPezzi fondere;
};

OFrasi::Piano OFrasi::Pianifica() const {
  Piano p;
  if (!testi_ || Spente) return p;
  p.svuotamenti = svuotamenti_;
  p.parole = numeri_.Conteggio();
  // Damaged pieces go: their texts make them again.
  std::error_code ec;
  std::erase_if(pezzi_, [&](const auto& pz) {
    if (pz->Dannato()) std::filesystem::remove(pz->Percorso(), ec);
    return pz->Dannato();
  });
  // The first span no piece covers, unless it is the last one and still short.
  int64_t c = testi_->Inizio();
  for (const auto& pz : pezzi_) {
    if (pz->Testa().Da > c) {
      p.tipo = Piano::Tipo::Nuovo;
      p.da = c;
      p.a = pz->Testa().Da;
      return p;
    }
    c = pz->Testa().A;
  }
  if (testi_->Lunghezza() - c >= SogliaCoda) {
    // A piece never covers texts the disk may still lose.
    const_cast<OAppendLog&>(*testi_).Sincronizza();
    p.tipo = Piano::Tipo::Nuovo;
    p.da = c;
    p.a = testi_->Lunghezza();
    return p;
  }
  // Ventaglio adjacent pieces of one size class (each a power of Ventaglio of SogliaCoda).
  auto classe = [](const OPezzoFrasi& pz) {
    int k = 0;
    for (int64_t n = (pz.Testa().A - pz.Testa().Da) / std::max<int64_t>(SogliaCoda, 1); n >= int64_t(Ventaglio);
         n /= int64_t(Ventaglio))
      ++k;
    return k;
  };
  if (Ventaglio < 2) return p;
  for (size_t i = 0; i + Ventaglio <= pezzi_.size(); ++i) {
    const int k = classe(*pezzi_[i]);
    size_t j = i + 1;
    while (j < i + Ventaglio && classe(*pezzi_[j]) == k && pezzi_[j]->Testa().Da == pezzi_[j - 1]->Testa().A) ++j;
    if (j < i + Ventaglio) continue;
    if (pezzi_[j - 1]->Testa().A - pezzi_[i]->Testa().Da > MassimoFuso) continue;
    p.tipo = Piano::Tipo::Fusione;
    p.fondere.assign(pezzi_.begin() + ptrdiff_t(i), pezzi_.begin() + ptrdiff_t(j));
    return p;
  }
  return p;
}

void OFrasi::AvviaPezzi() const {
  if (Spente || fabbricando_.load()) return;
  std::lock_guard g(fabbricaM_);
  if (fabbricando_.load() || fermaFabbrica_.stop_requested()) return;
  fabbricando_.store(true);
  fabbrica_ = VelFili::Affiancato([this, t = fermaFabbrica_.get_token()] { Fabbrica(t); });
}

void OFrasi::Fabbrica(std::stop_token token) const {
  struct Fine {
    std::atomic<bool>& b;
    ~Fine() { b.store(false); }
  } fine{fabbricando_};
  // Beside the program: the searches and the saves come first.
  setpriority(PRIO_PROCESS, id_t(gettid()), 19);
  while (!token.stop_requested()) {
    Piano p;
    {
      std::unique_lock lk(m_);
      p = Pianifica();
    }
    if (p.tipo == Piano::Tipo::Niente) return;
    if (const auto alPezzo = AlPezzo) alPezzo();
    if (token.stop_requested()) return;
    bool fatto = false;
    try {
      fatto = p.tipo == Piano::Tipo::Nuovo ? FaiPezzo(p, token) : Fondi(p, token);
    } catch (const std::exception& e) {
      VelLog::Errore("pezzo delle frasi non scritto", e);  // the texts answer meanwhile
    }
    if (!fatto) return;  // stopped, or tried again at the next save or open
    // What the piece took goes back to the system now, not at the end of the whole making.
    malloc_trim(0);
  }
}

bool OFrasi::FaiPezzo(const Piano& p, std::stop_token token) const {
  // The places of the texts from p.da on, a list per word, each id's text once, until the memory
  // allowed is full: a text of an id already taken ends the piece before it. No sort of the whole
  // (a close would wait for it): the lists grow in the log's order.
  std::vector<OPezzoFrasi::Parola> parole;
  std::unordered_map<uint32_t, uint32_t> diParola;
  std::vector<int32_t> id;
  std::vector<uint32_t> seq;
  std::unordered_map<int32_t, bool> presi;
  size_t memoria = 0;
  int64_t fine = p.da;
  const bool letto = PerOgniTesto(testi_->Percorso(), testi_->Formato(), p.da, p.a, token,
                                  [&](int64_t, int64_t dopo, std::string_view corpo) {
                                    int32_t i = -1;
                                    if (!TestoDi(corpo, p.parole, i, seq) || !presi.emplace(i, true).second)
                                      return false;
                                    id.push_back(i);
                                    memoria += 48;
                                    for (size_t k = 0; k < seq.size(); ++k) {
                                      auto [it, nuova] = diParola.try_emplace(seq[k], uint32_t(parole.size()));
                                      if (nuova) {
                                        parole.push_back({});
                                        parole.back().Numero = seq[k];
                                        memoria += sizeof(OPezzoFrasi::Parola) + 48;
                                      }
                                      auto& w = parole[it->second];
                                      const size_t prima = w.Posti.capacity();
                                      w.Metti(i, uint32_t(k));
                                      memoria += w.Posti.capacity() - prima;
                                    }
                                    fine = dopo;
                                    return memoria < MemoriaPezzo;
                                  });
  if (!letto || fine == p.da || token.stop_requested()) return false;
  decltype(diParola)().swap(diParola);
  decltype(presi)().swap(presi);
  const auto coda = CodaDi(*testi_, fine);
  if (!coda) return false;
  OPezzoFrasi::Intestazione t{p.da, fine, p.parole, *coda};
  char nome[64];
  std::snprintf(nome, sizeof nome, "%016llx-%016llx.pz", (unsigned long long)p.da, (unsigned long long)fine);
  const std::string percorso = (std::filesystem::path(pPezzi_) / nome).string();
  if (!OPezzoFrasi::Scrivi(percorso, t, parole, std::move(id), token)) return false;
  decltype(parole)().swap(parole);
  auto nuovo = OPezzoFrasi::Apri(percorso, p.parole);
  if (!nuovo) return false;
  Adotta(p, std::move(nuovo));
  return true;
}

bool OFrasi::Fondi(const Piano& p, std::stop_token token) const {
  const auto& primo = p.fondere.front()->Testa();
  const auto& ultimo = p.fondere.back()->Testa();
  char nome[64];
  std::snprintf(nome, sizeof nome, "%016llx-%016llx.pz", (unsigned long long)primo.Da, (unsigned long long)ultimo.A);
  const std::string percorso = (std::filesystem::path(pPezzi_) / nome).string();
  if (!OPezzoFrasi::Fondi(percorso, p.fondere, ultimo.Coda, token)) {
    // A damaged part is dropped at the next plan, and made again from its texts.
    return std::any_of(p.fondere.begin(), p.fondere.end(), [](const auto& pz) { return pz->Dannato(); });
  }
  uint64_t parole = 0;
  for (const auto& pz : p.fondere) parole = std::max(parole, pz->Testa().Parole);
  auto nuovo = OPezzoFrasi::Apri(percorso, parole);
  if (!nuovo) return false;
  Adotta(p, std::move(nuovo));
  return true;
}

void OFrasi::Adotta(const Piano& p, std::shared_ptr<const OPezzoFrasi> nuovo) const {
  std::error_code ec;
  std::unique_lock lk(m_);
  const auto& t = nuovo->Testa();
  // Emptied meanwhile, or words lost: the piece names texts that are gone.
  if (!testi_ || svuotamenti_ != p.svuotamenti || t.A > testi_->Lunghezza() || t.Parole > numeri_.Conteggio()) {
    std::filesystem::remove(nuovo->Percorso(), ec);
    return;
  }
  std::vector<std::string> via;
  std::erase_if(pezzi_, [&](const auto& pz) {
    const bool dentro = pz->Testa().Da >= t.Da && pz->Testa().A <= t.A;
    if (dentro && pz->Percorso() != nuovo->Percorso()) via.push_back(pz->Percorso());
    return dentro;
  });
  // Overlapping what is left (it cannot, but the file would then be ambiguous): not taken.
  auto it = std::lower_bound(pezzi_.begin(), pezzi_.end(), t.Da,
                             [](const auto& pz, int64_t da) { return pz->Testa().Da < da; });
  const bool sovrapposto =
      (it != pezzi_.end() && (*it)->Testa().Da < t.A) || (it != pezzi_.begin() && (*std::prev(it))->Testa().A > t.Da);
  if (sovrapposto) {
    std::filesystem::remove(nuovo->Percorso(), ec);
    return;
  }
  pezzi_.insert(it, std::move(nuovo));
  // The parts' files after the whole is in place: a close between leaves both, and the open
  // keeps the whole.
  for (const auto& v : via) std::filesystem::remove(v, ec);
}

void OFrasi::AttendiPezzi() const {
  // Joined without the lock: the making takes it as it ends.
  VelFili::Affiancato c;
  {
    std::lock_guard g(fabbricaM_);
    c = std::move(fabbrica_);
  }
  if (c.Valido()) try {
      c.Attendi();
    } catch (const std::exception& e) {
      VelLog::Errore("pezzi delle frasi", e);
    }
}

OFrasi::StatoPezzi OFrasi::Pezzi() const {
  Pronto();
  std::shared_lock lk(m_);
  StatoPezzi s;
  if (!testi_) return s;
  s.Quanti = pezzi_.size();
  for (const auto& pz : pezzi_) s.Coperti += pz->Testa().A - pz->Testa().Da;
  s.Scoperti = testi_->Lunghezza() - testi_->Inizio() - s.Coperti;
  return s;
}

bool OFrasi::Conosce(int32_t id) const {
  Pronto();
  std::shared_lock lk(m_);
  return posizioni_.Trova(id).has_value();
}

int32_t OFrasi::Conteggio() const {
  Pronto();
  std::shared_lock lk(m_);
  return int32_t(posizioni_.n);
}

void OFrasi::Svuota() {
  std::unique_lock lk(m_);
  if (!testi_) return;
  // First: positions left behind would name texts written after the emptying.
  std::error_code ec;
  std::filesystem::remove(pPosizioni_, ec);
  copertoPosizioni_ = 0;
  ++svuotamenti_;
  testi_->Svuota();
  parole_->Svuota();
  numeri_.Svuota();
  posizioni_.Svuota();
  pezzi_.clear();
  for (const auto& e : std::filesystem::directory_iterator(pPezzi_, ec)) std::filesystem::remove(e.path(), ec);
  std::lock_guard a(attesaM_);
  inAttesa_.clear();
  caricato_.store(true, std::memory_order_release);  // nothing left to read back
}

void OFrasi::Dispose() {
  fermaFabbrica_.request_stop();
  AttendiPezzi();
  std::unique_lock lk(m_);
  if (testi_) testi_->Chiudi();
  if (parole_) parole_->Chiudi();
  testi_.reset();
  parole_.reset();
}

}  // namespace vel
