/*
 * Opening a file loads its two page trees into memory: one fills nodi_, from node id to block ids,
 * the other fills blocchi_, from block id to place and size in the file. Reads after that start
 * from a block id, usually taken from an OPstNodo, find its place in blocchi_, read the bytes with
 * pread and decode them when they are data. Larger contents hang from trees of blocks, which
 * Foglie flattens for BlocchiDati and Dati, while Sottonodi turns a subnode tree into a map of the
 * same node type. The maps are filled only during construction, so the const methods can share
 * them and keep pointers into them.
 */
#include "import/formati/pst/OPstFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "import/formati/pst/OPstCrypt.h"
#include "import/formati/pst/OPstException.h"

namespace vel {
namespace {

// The root has depth 0 and the tests use "greater than", so the page tree may be 17 pages deep.
// Internal blocks may sit at depths 0 to 2, which puts data blocks at depth 3 at most.
constexpr int kProfonditaAlbero = 16;
constexpr int kProfonditaInterni = 2;
constexpr int kProfonditaSottonodi = 4;

}  // namespace

// Little-endian: bytes 34 12 give 0x1234. The length test subtracts only after pos is known to be
// inside, because pos + 2 could wrap round for a huge pos.
uint16_t OPstFile::U16(std::string_view b, size_t pos) {
  if (pos > b.size() || b.size() - pos < 2) throw OPstException("lettura oltre il blocco: file danneggiato");
  return static_cast<uint16_t>(uint8_t(b[pos]) | (uint16_t(uint8_t(b[pos + 1])) << 8));
}

uint32_t OPstFile::U32(std::string_view b, size_t pos) {
  if (pos > b.size() || b.size() - pos < 4) throw OPstException("lettura oltre il blocco: file danneggiato");
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[pos + i]);
  return v;
}

uint64_t OPstFile::U64(std::string_view b, size_t pos) {
  if (pos > b.size() || b.size() - pos < 8) throw OPstException("lettura oltre il blocco: file danneggiato");
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | uint8_t(b[pos + i]);
  return v;
}

OPstFile::OPstFile(const std::filesystem::path& percorso) : percorso_(percorso) {
  // Non-blocking open: a FIFO named like a data file must not hang the caller.
  int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "apertura di " + percorso.string());
  // Handed to the member before the next check can throw, since a bare descriptor would then stay
  // open.
  fd_ = OFd(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), "stat di " + percorso.string());
  if (!S_ISREG(st.st_mode)) throw OPstException("non è un file di dati di Outlook (.pst/.ost)");
  // Read only: its size is taken once; a file cut short later still ends in a short read.
  lunghezza_ = st.st_size;

  // One read covers all header fields used below, the furthest being byte 513. A file shorter than
  // 564 bytes ends here with the out-of-file error, before the signature is looked at.
  std::string h = Leggi(0, 564);
  if (h.compare(0, 4, "!BDN") != 0) throw OPstException("non è un file di dati di Outlook (.pst/.ost)");
  uint16_t ver = U16(h, 10);
  // unicode_ starts true and only these two versions clear it; it then selects field widths and
  // offsets everywhere else. Version 23 and above, except 36, is read with the 64-bit layout.
  if (ver == 14 || ver == 15) {
    unicode_ = false;
  } else if (ver == 36) {
    throw OPstException("questo .ost usa il formato a pagine da 4 KB di Outlook 2013 e successivi, non ancora gestito");
  } else if (ver < 23) {
    throw OPstException("versione del file non riconosciuta: " + std::to_string(ver));
  }
  uint8_t cripto = uint8_t(h[unicode_ ? 513 : 461]);
  // Tested before the general limit so that this case gets its own message. Of the accepted
  // values, 0 means that LeggiBlocco leaves the bytes as they are.
  if (cripto == 16) throw OPstException("il file è protetto con Windows Information Protection");
  if (cripto > 2) throw OPstException("codifica dei dati non riconosciuta: " + std::to_string(cripto));
  codifica_ = cripto;
  uint64_t bbt = unicode_ ? U64(h, 240) : U32(h, 196);
  uint64_t nbt = unicode_ ? U64(h, 224) : U32(h, 188);
  CaricaAlbero(bbt, false);
  CaricaAlbero(nbt, true);
}

std::string OPstFile::Leggi(int64_t posizione, int64_t lunghezza) const {
  std::string b;
  // The buffer grows only for a length that could fit in the file. Any other length leaves it
  // empty, and LeggiIn throws before it touches the pointer, so a damaged length never causes a
  // huge allocation.
  if (lunghezza > 0 && lunghezza <= lunghezza_) b.resize(static_cast<size_t>(lunghezza));
  LeggiIn(posizione, lunghezza, b.data());
  return b;
}

void OPstFile::LeggiIn(int64_t posizione, int64_t lunghezza, char* dove) const {
  // Compared by subtraction, as position plus length could overflow. In a file of 1000 bytes,
  // position 900 with length 200 fails because 200 is more than the 100 left.
  if (posizione < 0 || lunghezza < 0 || !fd_.Valido() || posizione > lunghezza_ || lunghezza > lunghezza_ - posizione)
    throw OPstException("lettura fuori dal file (" + std::to_string(posizione) + ", " + std::to_string(lunghezza) +
                        ")");
  const size_t voluti = size_t(lunghezza);
  size_t fatti = 0;
  while (fatti < voluti) {
    // pread keeps position and read one step, so threads may share the file.
    ssize_t n = ::pread(fd_.get(), dove + fatti, voluti - fatti, posizione + int64_t(fatti));
    if (n < 0) {
      // A signal interrupted the call before any byte arrived, so the same range is asked for
      // again.
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "lettura di " + percorso_.string());
    }
    if (n == 0)
      throw OPstException("lettura fuori dal file (" + std::to_string(posizione) + ", " + std::to_string(lunghezza) +
                          ")");
    fatti += size_t(n);
  }
}

// Fills nodi_ when nbt is true, blocchi_ otherwise. Pages above the leaves only add their children
// to the stack; leaf pages, at level 0, hold the entries that are kept.
void OPstFile::CaricaAlbero(uint64_t radice, bool nbt) {
  // Pages are walked with an explicit stack; a page reached twice means a damaged, maybe cyclic, tree.
  std::unordered_set<uint64_t> viste;
  struct Passo {
    uint64_t Offset;
    int Profondita;
  };
  std::vector<Passo> pila{{radice, 0}};
  const size_t cEnt = unicode_ ? 488 : 496;
  const size_t pType = unicode_ ? 496 : 500;
  while (!pila.empty()) {
    Passo p = pila.back();
    pila.pop_back();
    if (p.Profondita > kProfonditaAlbero) throw OPstException("B-tree troppo profondo: file danneggiato");
    // Checked before the cast to int64_t, which would turn such an offset negative and lose the
    // real value from the message.
    if (p.Offset > uint64_t(std::numeric_limits<int64_t>::max()))
      throw OPstException("lettura fuori dal file (" + std::to_string(p.Offset) + ", 512)");
    if (!viste.insert(p.Offset).second) throw OPstException("pagina del B-tree ripetuta: file danneggiato");
    std::string pag = Leggi(int64_t(p.Offset), 512);
    uint8_t n = uint8_t(pag[cEnt]);
    uint8_t cb = uint8_t(pag[cEnt + 2]);
    uint8_t livello = uint8_t(pag[cEnt + 3]);
    // The two trees have different page types, so a root or child that leads into the other tree
    // is refused rather than read with the wrong entry layout.
    if (uint8_t(pag[pType]) != (nbt ? 0x81 : 0x80))
      throw OPstException("pagina del B-tree non valida: file danneggiato");
    // Entries live before the page's counters; one that reaches into them is out of the page.
    std::string_view voci(pag.data(), cEnt);
    if (livello != 0) {
      std::vector<Passo> figli;
      for (size_t i = 0; i < n; ++i) {
        // The step between entries comes from the page itself. With cb 24 in a Unicode file, entry
        // 2 starts at 48 and its child offset is read at 64; U64 throws if that runs past the
        // counters.
        size_t e = size_t(cb) * i;
        uint64_t figlio = unicode_ ? U64(voci, e + 16) : U32(voci, e + 8);
        figli.push_back({figlio, p.Profondita + 1});
      }
      // Children in entry order: the stack takes them last first.
      pila.insert(pila.end(), figli.rbegin(), figli.rend());
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      size_t e = size_t(cb) * i;
      if (nbt) {
        OPstNodo nodo;
        // Unicode files store the node id in 8 bytes, of which the low 32 bits are kept. If an id
        // occurs twice, the later entry replaces the earlier one.
        nodo.Nid = unicode_ ? uint32_t(U64(voci, e)) : U32(voci, e);
        nodo.BidDati = unicode_ ? U64(voci, e + 8) : U32(voci, e + 4);
        nodo.BidSotto = unicode_ ? U64(voci, e + 16) : U32(voci, e + 8);
        nodo.Padre = U32(voci, e + (unicode_ ? 24 : 12));
        nodi_[nodo.Nid] = nodo;
      } else {
        uint64_t bid = unicode_ ? U64(voci, e) : U32(voci, e);
        Posto posto;
        posto.Offset = unicode_ ? U64(voci, e + 8) : U32(voci, e + 4);
        posto.Dimensione = U16(voci, e + (unicode_ ? 16 : 8));
        // Bit 0 is cleared in the key here and again in PostoDi, so 0x25 and 0x24 find the same
        // block. Both sides must keep the same mask.
        blocchi_[bid & ~uint64_t(1)] = posto;
      }
    }
  }
}

// An unknown node is an ordinary answer here, while an unknown block in PostoDi means damage and
// throws.
std::optional<OPstNodo> OPstFile::Nodo(uint32_t nid) const {
  auto it = nodi_.find(nid);
  if (it == nodi_.end()) return std::nullopt;
  return it->second;
}

const OPstFile::Posto& OPstFile::PostoDi(uint64_t bid) const {
  auto it = blocchi_.find(bid & ~uint64_t(1));
  if (it == blocchi_.end()) throw OPstException(fmt::format("blocco {:X} non trovato: file danneggiato", bid));
  if (it->second.Offset > uint64_t(std::numeric_limits<int64_t>::max()))
    throw OPstException("lettura fuori dal file (" + std::to_string(it->second.Offset) + ", " +
                        std::to_string(it->second.Dimensione) + ")");
  return it->second;
}

void OPstFile::LeggiBlocco(uint64_t bid, const Posto& posto, char* dove) const {
  LeggiIn(int64_t(posto.Offset), posto.Dimensione, dove);
  // Bit 1 of the id marks an internal block, whose bytes are stored uncoded. Data blocks are
  // decoded in place, and the cyclic coding also needs the id, so callers pass it as found in the
  // tree, without masking bit 0.
  if ((bid & 2) == 0) {
    if (codifica_ == 1) OPstCrypt::DecodificaPermutazione(dove, posto.Dimensione);
    else if (codifica_ == 2) OPstCrypt::Ciclica(dove, posto.Dimensione, uint32_t(bid));
  }
}

std::string OPstFile::Blocco(uint64_t bid) const {
  const Posto& posto = PostoDi(bid);
  std::string b(posto.Dimensione, '\0');
  LeggiBlocco(bid, posto, b.data());
  return b;
}

// A bid that names a data block directly gives a list of one. The returned pointers refer to
// entries of blocchi_ and live as long as this object.
std::vector<std::pair<uint64_t, const OPstFile::Posto*>> OPstFile::Foglie(uint64_t bid) const {
  std::vector<std::pair<uint64_t, const Posto*>> out;
  if (bid == 0) return out;
  // One data tree may name a block once, and may not add up to more than the whole file: a small
  // damaged file never asks for more memory than its own size.
  std::unordered_set<uint64_t> visti;
  const uint64_t massimo = uint64_t(lunghezza_);
  uint64_t totale = 0;
  struct Passo {
    uint64_t Bid;
    int Profondita;
  };
  std::vector<Passo> pila{{bid, 0}};
  while (!pila.empty()) {
    Passo p = pila.back();
    pila.pop_back();
    if (!visti.insert(p.Bid & ~uint64_t(1)).second) throw OPstException("blocco ripetuto: file danneggiato");
    if (p.Bid & 2) {
      std::string b = Blocco(p.Bid);
      if (b.size() < 8 || uint8_t(b[0]) != 1 || p.Profondita > kProfonditaInterni)
        throw OPstException("blocco interno non valido: file danneggiato");
      uint16_t n = U16(b, 2);
      const size_t passo = unicode_ ? 8 : 4;
      std::vector<Passo> figli;
      figli.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        // Ids start after an 8-byte head: in a Unicode file the third is at 24. A count larger
        // than the block can hold ends in the bounds check of U64 or U32.
        uint64_t figlio = unicode_ ? U64(b, 8 + passo * i) : U32(b, 8 + passo * i);
        figli.push_back({figlio, p.Profondita + 1});
      }
      // Pushed in reverse so that the first child is popped first and its whole subtree is
      // finished before the second. Dati joins the leaves in this order, so changing it would
      // scramble the content.
      pila.insert(pila.end(), figli.rbegin(), figli.rend());
      continue;
    }
    const Posto& posto = PostoDi(p.Bid);
    totale += posto.Dimensione;
    if (totale > massimo) throw OPstException("dati del nodo più grandi del file: file danneggiato");
    out.emplace_back(p.Bid, &posto);
  }
  return out;
}

// Keeps the borders between blocks, which Dati drops.
std::vector<std::string> OPstFile::BlocchiDati(uint64_t bid) const {
  std::vector<std::string> out;
  const auto foglie = Foglie(bid);
  out.reserve(foglie.size());
  for (const auto& [b, posto] : foglie) {
    std::string d(posto->Dimensione, '\0');
    LeggiBlocco(b, *posto, d.data());
    out.push_back(std::move(d));
  }
  return out;
}

std::string OPstFile::Dati(uint64_t bid) const {
  // Each block read and decoded straight into its place in the whole.
  const auto foglie = Foglie(bid);
  uint64_t totale = 0;
  for (const auto& f : foglie) totale += f.second->Dimensione;
  // Checked before the buffer is allocated. This limit throws std::overflow_error, not
  // OPstException.
  if (totale > uint64_t(std::numeric_limits<int32_t>::max())) throw std::overflow_error("dati del nodo troppo grandi");
  std::string out(size_t(totale), '\0');
  size_t pos = 0;
  for (const auto& [b, posto] : foglie) {
    LeggiBlocco(b, *posto, out.data() + pos);
    pos += posto->Dimensione;
  }
  return out;
}

// Reads one subnode tree only: a BidSotto found in an entry is returned, not followed, and needs
// another call.
std::unordered_map<uint32_t, OPstNodo> OPstFile::Sottonodi(uint64_t bid) const {
  std::unordered_map<uint32_t, OPstNodo> out;
  if (bid == 0) return out;
  std::unordered_set<uint64_t> visti;
  struct Passo {
    uint64_t Bid;
    int Profondita;
  };
  std::vector<Passo> pila{{bid, 0}};
  while (!pila.empty()) {
    Passo p = pila.back();
    pila.pop_back();
    if (!visti.insert(p.Bid & ~uint64_t(1)).second) throw OPstException("blocco ripetuto: file danneggiato");
    std::string b = Blocco(p.Bid);
    if (b.size() < 4 || uint8_t(b[0]) != 2 || p.Profondita > kProfonditaSottonodi)
      throw OPstException("blocco dei sottonodi non valido: file danneggiato");
    uint8_t livello = uint8_t(b[1]);
    uint16_t n = U16(b, 2);
    if (livello != 0) {
      std::vector<Passo> figli;
      figli.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        // In a Unicode file the index entries are 16 bytes long after an 8-byte head, with the
        // child id in their second half: entry 0 has it at 16, entry 1 at 32.
        uint64_t figlio = unicode_ ? U64(b, 16 + 16 * i) : U32(b, 8 + 8 * i);
        figli.push_back({figlio, p.Profondita + 1});
      }
      pila.insert(pila.end(), figli.rbegin(), figli.rend());
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      OPstNodo nodo;
      if (unicode_) {
        // Leaf entries are wider than index entries: in a Unicode file entry 1 starts at 32, with
        // its data id at 40 and its subnode id at 48. Padre is not filled from these entries.
        size_t e = 8 + 24 * i;
        nodo.Nid = uint32_t(U64(b, e));
        nodo.BidDati = U64(b, e + 8);
        nodo.BidSotto = U64(b, e + 16);
      } else {
        size_t e = 4 + 12 * i;
        nodo.Nid = U32(b, e);
        nodo.BidDati = U32(b, e + 4);
        nodo.BidSotto = U32(b, e + 8);
      }
      out[nodo.Nid] = nodo;
    }
  }
  return out;
}

// The maps stay filled, so Nodo still answers afterwards; block reads go through the fd_.Valido()
// test in LeggiIn.
void OPstFile::Dispose() { fd_.Chiudi(); }

}  // namespace vel
