#include "mailstore/archive/OFrasi.h"

#include <algorithm>
#include <bit>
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

}  // namespace

OFrasi::OFrasi(const std::string& cartella) {
  pPosizioni_ = (std::filesystem::path(cartella) / "posizioni.dat").string();
  OCartelle::CreaPrivate(cartella);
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
  } catch (const std::exception& e) {
    // Only a cache of the message files: started again, and made again from them.
    VelLog::Errore("testi delle frasi illeggibili, ricominciati", e);
    std::error_code ec;
    std::filesystem::remove(pPosizioni_, ec);
    self->copertoPosizioni_ = 0;
    self->posizioni_.Svuota();
    self->numeri_.Svuota();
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
  std::unique_lock lk(m_);
  if (!testi_) return;
  ScriviLotto(voci);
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

// Whether the frame body of message `id` holds every phrase, scanning its word numbers in place;
// none for a body that is not sound.
std::optional<bool> OFrasi::Dentro(std::string_view corpo, int32_t id, uint64_t parole,
                                   const std::vector<std::vector<uint32_t>>& cercate) {
  size_t i = 0;
  uint64_t letto = 0, n = 0;
  if (!LeggiVarint(corpo, i, letto) || letto != uint64_t(id) || !LeggiVarint(corpo, i, n) || n > corpo.size())
    return std::nullopt;
  const size_t inizio = i;
  for (const auto& frase : cercate) {
    if (frase.empty()) continue;
    // Phrases are short: a window of the last words read, compared at each word.
    std::vector<uint32_t> finestra(frase.size());
    size_t visti = 0;
    bool trovata = false;
    i = inizio;
    for (uint64_t k = 0; k < n && !trovata; ++k) {
      uint64_t v = 0;
      if (!LeggiVarint(corpo, i, v) || v >= parole) return std::nullopt;
      finestra[visti % frase.size()] = uint32_t(v);
      ++visti;
      if (visti < frase.size()) continue;
      size_t j = 0;
      while (j < frase.size() && finestra[(visti - frase.size() + j) % frase.size()] == frase[j]) ++j;
      trovata = j == frase.size();
    }
    if (!trovata) return false;
  }
  return true;
}

OFrasi::Verifica::Verifica(const OFrasi& frasi, const std::vector<std::vector<std::string>>& cercate) : f_(frasi) {
  // A search without phrases never waits for the texts being read back.
  if (cercate.empty()) return;
  f_.Pronto();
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
}

std::optional<bool> OFrasi::Verifica::Contiene(int32_t id) {
  constexpr int64_t kBlocco = 1 << 20, kDopo = 64 << 10;
  std::shared_lock lk(f_.m_);
  if (!f_.testi_) return std::nullopt;
  auto posizione = f_.posizioni_.Trova(id);
  if (!posizione) return std::nullopt;
  if (impossibile_) return false;
  const int64_t pos = *posizione;
  const OFormatoLog& formato = f_.testi_->Formato();
  auto nelBlocco = [&]() -> std::optional<std::string_view> {
    if (pos < base_ || pos >= base_ + int64_t(blocco_.size())) return std::nullopt;
    auto fr = formato.Fotogramma(blocco_, size_t(pos - base_));
    if (!fr) return std::nullopt;
    return fr->first;
  };
  // The block read around a text follows how close the texts asked about lie: the few texts of
  // rare words, far apart, are read one frame each, not a block each.
  const int64_t distanza = ultima_ < 0 ? kBlocco : std::abs(ultima_ - pos);
  ultima_ = pos;
  auto corpo = nelBlocco();
  if (!corpo && distanza <= kBlocco / 16) {
    const int64_t blocco = std::clamp<int64_t>(distanza * 64, kDopo, kBlocco);
    base_ = std::max(f_.testi_->Inizio(), pos + kDopo - blocco);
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
  std::lock_guard a(attesaM_);
  inAttesa_.clear();
  caricato_.store(true, std::memory_order_release);  // nothing left to read back
}

void OFrasi::Dispose() {
  std::unique_lock lk(m_);
  if (testi_) testi_->Chiudi();
  if (parole_) parole_->Chiudi();
  testi_.reset();
  parole_.reset();
}

}  // namespace vel
