/*
 * Generates PST files for the tests, in memory or straight to disk. The upper functions turn
 * folders and messages into PstNodoGen trees, whose contents are heaps holding property contexts
 * (ScriviPc) or tables (ScriviTc). PstScrittore writes those trees as blocks, children before
 * parents, and records an index entry for each block and node. Offsets come from the running size
 * dimensione_, so bytes must be appended strictly in order. Costruisci must come last and once: it
 * sorts the entries, writes both B-trees and then fills in the header that points to them.
 */
#include "import/formati/pst/tests/PstGeneratore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "import/formati/pst/OPstCrypt.h"

namespace vel::prova {
namespace {

// Largest item a heap takes. Longer values move to a subnode in Hnid, and the same limit decides
// how many records fit in a BTH item and whether a table's rows stay in the heap.
constexpr size_t kMaxItem = 3580;

// The Put functions write little-endian at a fixed position and lengthen the buffer with zeros
// when needed; they never shorten it.
void Put16(std::string& b, size_t pos, uint16_t v) {
  if (b.size() < pos + 2) b.resize(pos + 2, '\0');
  b[pos] = char(v & 0xFF);
  b[pos + 1] = char(v >> 8);
}
void Put32(std::string& b, size_t pos, uint32_t v) {
  if (b.size() < pos + 4) b.resize(pos + 4, '\0');
  for (int i = 0; i < 4; ++i) b[pos + i] = char((v >> (8 * i)) & 0xFF);
}
void Put64(std::string& b, size_t pos, uint64_t v) {
  if (b.size() < pos + 8) b.resize(pos + 8, '\0');
  for (int i = 0; i < 8; ++i) b[pos + i] = char((v >> (8 * i)) & 0xFF);
}
std::string Le16(uint16_t v) {
  std::string b;
  Put16(b, 0, v);
  return b;
}
std::string Le32(uint32_t v) {
  std::string b;
  Put32(b, 0, v);
  return b;
}
std::string Le64(uint64_t v) {
  std::string b;
  Put64(b, 0, v);
  return b;
}

// CRC-32 with the reflected polynomial, but starting from 0 and without the final inversion, so it
// differs from the common zlib result. A range that runs past the end of b is cut there.
uint32_t Crc(const std::string& b, size_t da, size_t n) {
  static uint32_t tab[256] = {};
  // Entry 1 is nonzero once the table is built, so it doubles as the "already built" mark.
  if (tab[1] == 0) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
      tab[i] = c;
    }
  }
  uint32_t crc = 0;
  for (size_t i = da; i < da + n && i < b.size(); ++i) crc = tab[(crc ^ uint8_t(b[i])) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Returns the byte width of a fixed-size type, or -1 for one of variable length. ScriviPc keeps
// widths up to 4 inline, and ScriviTc keeps widths up to 8 inside the row.
int DimensioneFissa(uint16_t tipo) {
  switch (tipo) {
    case 0x0002: return 2;
    case 0x0003:
    case 0x0004:
    case 0x000A: return 4;
    case 0x0005:
    case 0x0006:
    case 0x0007:
    case 0x0014:
    case 0x0040: return 8;
    case 0x000B: return 1;
    case 0x0048: return 16;
    default: return -1;
  }
}

// A value of a heap-based structure: in a heap item, or in a new subnode when too large.
uint32_t Hnid(PstHeapGen& heap, PstNodoGen& nodo, const std::string& byte, uint32_t& prossimoSotto) {
  // An empty value takes no space and is stored as reference 0.
  if (byte.empty()) return 0;
  if (byte.size() <= kMaxItem) return heap.Aggiungi(byte);
  // The low five bits 0x1F tell a subnode id from a heap id, whose low five bits are zero. Counter
  // 0x100 gives 0x201F. The counter is passed by reference so that later values of the same node
  // get different ids.
  uint32_t nid = (prossimoSotto++ << 5) | 0x1F;
  auto figlio = std::make_shared<PstNodoGen>();
  figlio->Dati = byte;
  nodo.Sotto.push_back({nid, figlio});
  return nid;
}

// A BTH over sorted records; returns the HID of its header.
uint32_t ScriviBth(PstHeapGen& heap, uint8_t cbKey, uint8_t cbEnt,
                   const std::vector<std::pair<std::string, std::string>>& record) {
  std::string intest(8, '\0');
  intest[0] = char(0xB5);
  intest[1] = char(cbKey);
  intest[2] = char(cbEnt);
  // With no records the header stands alone, with level 0 and root 0.
  if (record.empty()) return heap.Aggiungi(intest);
  std::vector<std::pair<std::string, std::string>> livello = record;
  size_t dim = cbKey + cbEnt;
  int livelli = 0;
  while (true) {
    // Records of 2 + 6 bytes fit 447 to an item. So 447 records make one leaf and level 0, while
    // 448 make two leaves below a root item and level 1.
    size_t perItem = kMaxItem / dim;
    std::vector<std::pair<std::string, std::string>> sopra;
    for (size_t i = 0; i < livello.size(); i += perItem) {
      std::string item;
      for (size_t k = i; k < std::min(livello.size(), i + perItem); ++k) item += livello[k].first + livello[k].second;
      uint32_t hid = heap.Aggiungi(item);
      // A leaf is known to the level above by its first key, which is why the records must arrive
      // sorted.
      sopra.push_back({livello[i].first, Le32(hid)});
    }
    if (sopra.size() == 1) {
      intest[3] = char(livelli);
      intest.replace(4, 4, sopra[0].second);
      break;
    }
    livello = std::move(sopra);
    // Above the leaves a record is a key and a 4-byte heap id, whatever the size of the leaf
    // entries.
    dim = cbKey + 4;
    ++livelli;
  }
  return heap.Aggiungi(intest);
}

// Both limits leave room for the trailer that Blocco adds: 8176 + 16 and 8180 + 12 both come to
// 8192.
size_t MaxDati(bool unicode) { return unicode ? 8176 : 8180; }

}  // namespace

// Expects valid UTF-8: the lead byte alone decides the length, and a sequence cut off by the end
// of the string is decoded from the bytes there are. Code points from 0x10000 up become two units;
// U+1F600 gives D83D DE00.
std::string Utf16(const std::string& u) {
  std::string out;
  for (size_t i = 0; i < u.size();) {
    uint32_t c = uint8_t(u[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (n > 1) c &= (0x3F >> (n - 1));
    for (size_t k = 1; k < n && i + k < u.size(); ++k) c = (c << 6) | (uint8_t(u[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += Le16(uint16_t(0xD800 + (c >> 10)));
      out += Le16(uint16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out += Le16(uint16_t(c));
    }
  }
  return out;
}

std::string Lzfu(const std::string& rtf) {
  // Literals only, then the end marker: a reference to the dictionary's write position.
  std::string dati;
  // The dictionary is taken to start with its write position at 207 and to wrap at 4096, and each
  // literal moves it by one. For 30 characters the end marker refers to 237, stored shifted by
  // four bits as 0E D0.
  const size_t fineScrittura = (207 + rtf.size()) % 4096;
  size_t i = 0;
  bool fine = false;
  while (!fine) {
    uint8_t ctrl = 0;
    std::string gruppo;
    for (int bit = 0; bit < 8; ++bit) {
      if (i < rtf.size()) {
        gruppo += rtf[i++];
      } else {
        // A set bit marks a reference, a clear one a literal. When the text length is a multiple
        // of 8, the marker opens a group of its own with control byte 1.
        ctrl = uint8_t(ctrl | (1 << bit));
        uint16_t ref = uint16_t(fineScrittura << 4);
        gruppo += char(ref >> 8);
        gruppo += char(ref & 0xFF);
        fine = true;
        break;
      }
    }
    dati += char(ctrl);
    dati += gruppo;
  }
  std::string h;
  // The size counts what follows this field: the other 12 bytes of the 16-byte header and the
  // data.
  Put32(h, 0, uint32_t(dati.size() + 12));
  Put32(h, 4, uint32_t(rtf.size()));
  h += "LZFu";
  Put32(h, 12, Crc(dati, 0, dati.size()));
  return h + dati;
}

PstValore I32(int32_t v) { return {kI32, Le32(uint32_t(v)), std::nullopt}; }
PstValore I16(int16_t v) { return {kI16, Le16(uint16_t(v)), std::nullopt}; }
PstValore I64(int64_t v) { return {kI64, Le64(uint64_t(v)), std::nullopt}; }
PstValore Bool(bool v) { return {kBool, std::string(1, v ? '\1' : '\0'), std::nullopt}; }
// Text is converted to UTF-16 here, while Testo8 stores its bytes exactly as given.
PstValore Testo(const std::string& u) { return {kStr, Utf16(u), std::nullopt}; }
PstValore Testo8(const std::string& b) { return {kStr8, b, std::nullopt}; }
PstValore Binario(const std::string& b) { return {kBin, b, std::nullopt}; }
// Unix seconds become a count of 100-nanosecond steps since 1601, so 0 gives 116444736000000000.
PstValore Tempo(int64_t s) { return {kTime, Le64(uint64_t((s + 11644473600LL) * 10000000LL)), std::nullopt}; }

// ---- heap ----

PstHeapGen::PstHeapGen(uint8_t tipoCliente, size_t bloccoMax) : tipo_(tipoCliente), max_(bloccoMax) {
  // One empty block exists from the start, since Aggiungi fills the last block.
  blocchi_.emplace_back();
}

namespace {
// Bytes reserved at the start of a heap block: 12 in the first, 66 in blocks 8, 136, 264 and so
// on, 2 in the others.
size_t Intestazione(size_t blocco) { return blocco == 0 ? 12 : ((blocco % 128) == 8 ? 66 : 2); }
size_t Occupato(const std::vector<std::string>& items, size_t blocco) {
  size_t n = Intestazione(blocco);
  for (const auto& i : items) n += i.size();
  return n;
}
}  // namespace

// Returns the heap id: block index in the upper 16 bits, and the item's position counted from 1
// shifted left by 5. The first item is 0x20; the second item of block 1 is 0x10040. Only the last
// block is tried, so ids follow the order of the calls.
uint32_t PstHeapGen::Aggiungi(const std::string& item) {
  if (item.size() > kMaxItem) throw std::logic_error("heap item too large");
  size_t b = blocchi_.size() - 1;
  // Size the block would have once closed: contents padded to an even length, 4 bytes of map
  // header and one 2-byte offset per item plus a final one.
  auto misura = [&](size_t blocco, size_t nItems, size_t extra) {
    size_t usato = Occupato(blocchi_[blocco], blocco) + extra;
    usato += usato & 1;
    return usato + 4 + 2 * (nItems + 1);
  };
  // The item number has 11 bits in the id, so 2047 is the highest it can express.
  if (misura(b, blocchi_[b].size() + 1, item.size()) > max_ || blocchi_[b].size() >= 2047) {
    blocchi_.emplace_back();
    ++b;
  }
  blocchi_[b].push_back(item);
  return uint32_t(b << 16) | uint32_t(blocchi_[b].size() << 5);
}

std::vector<std::string> PstHeapGen::Blocchi() const {
  std::vector<std::string> out;
  for (size_t b = 0; b < blocchi_.size(); ++b) {
    std::string blk(Intestazione(b), '\0');
    if (b == 0) {
      blk[2] = char(0xEC);
      blk[3] = char(tipo_);
      // The root id is copied in here, so Radice has to be called before Blocchi.
      Put32(blk, 4, radice_);
    }
    std::vector<uint16_t> off;
    for (const auto& i : blocchi_[b]) {
      off.push_back(uint16_t(blk.size()));
      blk += i;
    }
    // The extra offset marks the end of the last item; an item's length is the distance to the
    // next offset. It is taken before padding, so the pad byte belongs to no item.
    off.push_back(uint16_t(blk.size()));
    if (blk.size() & 1) blk += '\0';
    uint16_t ibHnpm = uint16_t(blk.size());
    // The first two bytes of each block, reserved by Intestazione, tell where its item map begins.
    Put16(blk, 0, ibHnpm);
    blk += Le16(uint16_t(blocchi_[b].size()));
    blk += Le16(0);
    for (uint16_t o : off) blk += Le16(o);
    out.push_back(std::move(blk));
  }
  return out;
}

std::string PstHeapGen::Costruisci() const {
  std::string out;
  for (const auto& b : Blocchi()) out += b;
  return out;
}

// ---- property and table contexts ----

void ScriviPc(PstNodoGen& nodo, const PstProps& props, bool unicode, uint32_t& prossimoSotto, size_t bloccoMax) {
  // A bloccoMax of 0 selects the full block size of the format.
  PstHeapGen heap(0xBC, bloccoMax ? bloccoMax : MaxDati(unicode));
  std::vector<std::pair<std::string, std::string>> record;
  for (const auto& [id, v] : props) {
    std::string dati = Le16(v.Tipo);
    int fisso = DimensioneFissa(v.Tipo);
    // A reference set by the caller is written unchanged and the value's bytes are ignored.
    if (v.Hnid) {
      dati += Le32(*v.Hnid);
    } else if (fisso >= 1 && fisso <= 4) {
      // Short fixed values sit in the record itself, padded to 4 bytes; 8-byte numbers and
      // variable values go through Hnid.
      std::string inl = v.Byte;
      inl.resize(4, '\0');
      dati += inl;
    } else {
      dati += Le32(Hnid(heap, nodo, v.Byte, prossimoSotto));
    }
    record.push_back({Le16(id), dati});
  }
  // The records are in the order in which props is walked, and the tree needs them by ascending
  // id.
  heap.Radice(ScriviBth(heap, 2, 6, record));
  nodo.Blocchi = heap.Blocchi();
}

void ScriviTc(PstNodoGen& nodo, const std::vector<uint32_t>& colonneIn,
              const std::vector<std::pair<uint32_t, PstProps>>& righe, bool unicode, uint32_t& prossimoSotto,
              const PstTcOpzioni& opz) {
  PstHeapGen heap(0x7C, MaxDati(unicode));
  struct Col {
    uint32_t Tag;
    uint16_t Ib = 0;
    uint8_t Cb = 0;
    uint8_t Bit = 0;
  };
  // These two columns come first in every table and so own presence bits 0 and 1; a caller who
  // lists them too gets no second copy.
  std::vector<Col> col{{0x67F20003u}, {0x67F30003u}};
  for (uint32_t t : colonneIn)
    if (t != 0x67F20003u && t != 0x67F30003u) col.push_back({t});
  auto larghezza = [](uint32_t tag) {
    uint16_t tipo = uint16_t(tag);
    int f = DimensioneFissa(tipo);
    // Multi-value types, variable types and values over 8 bytes hold a 4-byte reference in the
    // row.
    if ((tipo & 0x1000) || f < 0 || f > 8) return 4;
    return f;
  };
  for (size_t i = 0; i < col.size(); ++i) {
    col[i].Bit = uint8_t(i);
    col[i].Cb = uint8_t(larghezza(col[i].Tag));
  }
  uint16_t pos = 0;
  uint16_t rgib[4] = {};
  // Cells are laid out by width: 4 and 8 bytes first, then 2, then 1, and rgib records where each
  // group ends. The seven columns of a folder hierarchy table give 24, 24 and 25, and with one
  // byte of presence bits a row of 26.
  for (int gruppo = 0; gruppo < 3; ++gruppo) {
    for (auto& c : col) {
      bool qui = gruppo == 0 ? c.Cb >= 4 : gruppo == 1 ? c.Cb == 2 : c.Cb == 1;
      if (!qui) continue;
      c.Ib = pos;
      pos = uint16_t(pos + c.Cb);
    }
    rgib[gruppo] = pos;
  }
  const uint16_t ceb = uint16_t((col.size() + 7) / 8);
  const uint16_t rigaDim = uint16_t(pos + ceb);
  rgib[3] = rigaDim;

  std::vector<std::string> righeByte;
  for (const auto& [id, props] : righe) {
    std::string r(rigaDim, '\0');
    PstProps p = props;
    p[0x67F2] = I32(int32_t(id));
    p[0x67F3] = I32(1);
    for (const auto& c : col) {
      auto it = p.find(uint16_t(c.Tag >> 16));
      // An absent property leaves zeros in the cell and its presence bit clear, which sets it
      // apart from a stored zero.
      if (it == p.end()) continue;
      uint16_t tipo = uint16_t(c.Tag);
      int f = DimensioneFissa(tipo);
      std::string cella;
      if ((tipo & 0x1000) || f < 0 || f > 8) cella = Le32(Hnid(heap, nodo, it->second.Byte, prossimoSotto));
      else cella = it->second.Byte;
      cella.resize(c.Cb, '\0');
      r.replace(c.Ib, c.Cb, cella);
      // For the column named by BitSpento the cell is filled but its bit stays off, so the row
      // says that the value is absent.
      if (uint16_t(c.Tag >> 16) == opz.BitSpento && opz.BitSpento) continue;
      // Bits run from the highest down: column 0 is 0x80 of the first byte, column 9 is 0x40 of
      // the second.
      r[pos + c.Bit / 8] = char(uint8_t(r[pos + c.Bit / 8]) | (0x80 >> (c.Bit % 8)));
    }
    righeByte.push_back(std::move(r));
  }

  uint32_t hnidRighe = 0;
  size_t totale = righeByte.size() * rigaDim;
  if (!righeByte.empty()) {
    // Rows that fit one heap item stay in the heap unless the options force a subnode. A table
    // without rows keeps reference 0.
    if (!opz.RigheNelSottonodo && totale <= kMaxItem) {
      std::string tutte;
      for (const auto& r : righeByte) tutte += r;
      hnidRighe = heap.Aggiungi(tutte);
    } else {
      // Whole rows per block, since a row is never split between two blocks.
      size_t per = opz.RighePerBlocco ? opz.RighePerBlocco : MaxDati(unicode) / rigaDim;
      auto figlio = std::make_shared<PstNodoGen>();
      for (size_t i = 0; i < righeByte.size(); i += per) {
        std::string blk;
        for (size_t k = i; k < std::min(righeByte.size(), i + per); ++k) blk += righeByte[k];
        // A block's tail after its last whole row is padding.
        if (i + per < righeByte.size()) blk.resize(std::min(MaxDati(unicode), per * rigaDim + rigaDim - 1), '\0');
        // Blocks before the last are lengthened by less than one row, so dividing the block size
        // by the row size still gives the right row count.
        figlio->Blocchi.push_back(blk);
      }
      hnidRighe = (prossimoSotto++ << 5) | 0x1F;
      nodo.Sotto.push_back({hnidRighe, figlio});
    }
  }
  // Maps each row id to the row's position. The position takes 4 bytes in a Unicode file and 2 in
  // an ANSI one.
  std::vector<std::pair<std::string, std::string>> indice;
  for (size_t i = 0; i < righe.size(); ++i)
    indice.push_back({Le32(righe[i].first), unicode ? Le32(uint32_t(i)) : Le16(uint16_t(i))});
  // The keys are little-endian bytes, so comparing them as strings would put 0x0100 (00 01) before
  // 0x0001 (01 00). They are rebuilt as numbers for the comparison.
  std::sort(indice.begin(), indice.end(), [](const auto& a, const auto& b) {
    return uint32_t(uint8_t(a.first[0]) | uint8_t(a.first[1]) << 8 | uint8_t(a.first[2]) << 16 |
                    uint32_t(uint8_t(a.first[3])) << 24) <
           uint32_t(uint8_t(b.first[0]) | uint8_t(b.first[1]) << 8 | uint8_t(b.first[2]) << 16 |
                    uint32_t(uint8_t(b.first[3])) << 24);
  });
  uint32_t hidIndice = ScriviBth(heap, 4, unicode ? 4 : 2, indice);

  std::string info(22, '\0');
  info[0] = char(0x7C);
  // ColonneInPiu changes the declared count alone; the descriptors that follow remain one per real
  // column.
  info[1] = char(col.size() + size_t(opz.ColonneInPiu));
  for (int i = 0; i < 4; ++i) Put16(info, 2 + 2 * i, rgib[i]);
  Put32(info, 10, hidIndice);
  Put32(info, 14, hnidRighe);
  // Descriptors go out by ascending tag. Sorting a copy is harmless to the rows, because offsets
  // and bits were assigned earlier and travel with the column.
  std::vector<Col> ordinate = col;
  std::sort(ordinate.begin(), ordinate.end(), [](const Col& a, const Col& b) { return a.Tag < b.Tag; });
  for (const auto& c : ordinate) {
    std::string d = Le32(c.Tag) + Le16(c.Ib);
    d += char(c.Cb);
    d += char(c.Bit);
    info += d;
  }
  // The table header is added last because it holds the ids of the row index and the rows.
  heap.Radice(heap.Aggiungi(info));
  nodo.Blocchi = heap.Blocchi();
}

// ---- raw layer ----

PstScrittore::PstScrittore(const PstOpzioni& o) : o_(o), f_(0x4600, '\0'), dimensione_(f_.size()) {}

// The delegated constructor has finished before this body runs, so if a check below throws, the
// destructor still runs and closes the file.
PstScrittore::PstScrittore(const PstOpzioni& o, const std::string& file) : PstScrittore(o) {
  file_ = std::fopen(file.c_str(), "wb");
  if (!file_) throw std::runtime_error(file + ": " + std::strerror(errno));
  if (!o_.Unicode && o_.Buco) throw std::logic_error("an ANSI file has 32-bit offsets: no hole");
  // The header goes in last; what the hole skips is never written (a sparse file).
  dimensione_ += o_.Buco;
  // Moves beyond the header and the hole, so that the first block is written at the offset
  // dimensione_ already states.
  if (std::fseek(file_, long(dimensione_), SEEK_SET) != 0) throw std::runtime_error(file + ": " + std::strerror(errno));
}

// Closes the file when Costruisci was not reached or failed; on success it has already set file_
// to null.
PstScrittore::~PstScrittore() {
  if (file_) std::fclose(file_);
}

// Appends to memory or to the file and advances dimensione_ in both cases. That counter, not the
// buffer length, is the offset of the next block, as it also includes a hole.
void PstScrittore::Aggiungi(const std::string& byte) {
  if (!file_) {
    f_ += byte;
  } else if (std::fwrite(byte.data(), 1, byte.size(), file_) != byte.size()) {
    throw std::runtime_error(std::string("writing the generated file: ") + std::strerror(errno));
  }
  dimensione_ += byte.size();
}

size_t PstScrittore::MaxBlocco() const { return o_.BloccoMax ? o_.BloccoMax : MaxDati(o_.Unicode); }

// Ids advance by 4, which leaves the low two bits free; bit 1 marks an internal block.
uint64_t PstScrittore::NuovoBid(bool interno) {
  uint64_t bid = bidDati_;
  bidDati_ += 4;
  return interno ? (bid | 2) : bid;
}

uint64_t PstScrittore::Blocco(std::string dati, bool interno, uint64_t bid) {
  // A bid of 0 asks for a new one. It must be settled before encoding, because the cyclic method
  // takes the bid as its key.
  if (!bid) bid = NuovoBid(interno);
  // Internal blocks are stored unencoded whatever the chosen encoding.
  if (!interno) {
    if (o_.Codifica == 1) OPstCrypt::CodificaPermutazione(dati);
    if (o_.Codifica == 2) OPstCrypt::Ciclica(dati, uint32_t(bid));
  }
  // The block with its trailer, on a 64-byte boundary.
  const bool u = o_.Unicode;
  const uint64_t ib = dimensione_;
  const size_t trailer = u ? 16 : 12;
  const size_t cb = dati.size();
  // Data and trailer are rounded up to 64 together, with the padding between them: 100 bytes in a
  // Unicode file take 128, and the trailer starts at 112.
  const size_t tot = (cb + trailer + 63) / 64 * 64;
  dati.resize(tot, '\0');
  const size_t t = tot - trailer;
  const uint64_t x = ib ^ bid;
  Put16(dati, t, uint16_t(cb));
  // The signature folds offset xor bid into 16 bits, tying the block to its place in the file.
  Put16(dati, t + 2, uint16_t(uint16_t(x >> 16) ^ uint16_t(x)));
  // The checksum covers the bytes as stored, after encoding, and leaves out the padding.
  const uint32_t crc = Crc(dati, 0, cb);
  if (u) {
    Put32(dati, t + 4, crc);
    Put64(dati, t + 8, bid);
  } else {
    // The ANSI trailer has the bid before the checksum, the reverse of the Unicode one.
    Put32(dati, t + 4, uint32_t(bid));
    Put32(dati, t + 8, crc);
  }
  Aggiungi(dati);
  bbt_.push_back({bid, u ? Le64(bid) + Le64(ib) + Le16(uint16_t(cb)) + Le16(1) + Le32(0)
                         : Le32(uint32_t(bid)) + Le32(uint32_t(ib)) + Le16(uint16_t(cb)) + Le16(1)});
  return bid;
}

// Adds an index entry without writing a block; offset and size are whatever the caller claims.
void PstScrittore::VoceBlocco(uint64_t bid, uint64_t offset, uint16_t cb) {
  bbt_.push_back({bid, o_.Unicode ? Le64(bid) + Le64(offset) + Le16(cb) + Le16(1) + Le32(0)
                                  : Le32(uint32_t(bid)) + Le32(uint32_t(offset)) + Le16(cb) + Le16(1)});
}

uint64_t PstScrittore::Albero(const std::string& dati) {
  std::vector<std::string> pezzi;
  size_t m = MaxBlocco();
  for (size_t i = 0; i < dati.size(); i += m) pezzi.push_back(dati.substr(i, m));
  // Empty data still gets one block of length 0, so a node has a data bid.
  if (pezzi.empty()) pezzi.push_back({});
  return AlberoBlocchi(pezzi);
}

uint64_t PstScrittore::AlberoBlocchi(const std::vector<std::string>& blocchi) {
  // A single block is referred to directly, with no internal block above it.
  if (blocchi.size() == 1) return Blocco(blocchi[0], false);
  const size_t passo = o_.Unicode ? 8 : 4;
  // A Unicode internal block has room for (8176 - 8) / 8 = 1021 children, an ANSI one for 2043.
  size_t per = o_.FigliPerInterno ? o_.FigliPerInterno : (MaxDati(o_.Unicode) - 8) / passo;
  uint64_t totale = 0;
  std::vector<std::pair<uint64_t, uint64_t>> livello;  // bid, bytes
  for (const auto& b : blocchi) {
    livello.push_back({Blocco(b, false), b.size()});
    totale += b.size();
  }
  for (uint8_t cLevel = 1; cLevel <= 2; ++cLevel) {
    // FigliPerInterno limits the first level alone; the second uses the full capacity.
    if (cLevel == 2) per = (MaxDati(o_.Unicode) - 8) / passo;
    std::vector<std::pair<uint64_t, uint64_t>> sopra;
    for (size_t i = 0; i < livello.size(); i += per) {
      std::string x(8, '\0');
      x[0] = 1;
      x[1] = char(cLevel);
      size_t fine = std::min(livello.size(), i + per);
      Put16(x, 2, uint16_t(fine - i));
      uint64_t somma = 0;
      for (size_t k = i; k < fine; ++k) {
        x += o_.Unicode ? Le64(livello[k].first) : Le32(uint32_t(livello[k].first));
        somma += livello[k].second;
      }
      // Bytes of data below this block, summed from the sizes before padding.
      Put32(x, 4, uint32_t(somma));
      sopra.push_back({Blocco(x, true), somma});
    }
    if (sopra.size() == 1) return sopra[0].first;
    livello = std::move(sopra);
  }
  (void)totale;
  // Reached when two levels still leave more than one block at the top.
  throw std::logic_error("data tree too large for an XXBLOCK");
}

// Returns the bid of the data and that of the subnode block, 0 when there are no subnodes.
// Children are written first, by recursion, because the parent's entries contain their bids.
std::pair<uint64_t, uint64_t> PstScrittore::Scrivi(const PstNodoGen& n) {
  // Ready-made blocks take precedence over Dati, which is ignored when both are set.
  uint64_t dati = n.Blocchi.empty() ? Albero(n.Dati) : AlberoBlocchi(n.Blocchi);
  if (n.Sotto.empty()) return {dati, 0};
  std::vector<std::array<uint64_t, 3>> voci;
  for (const auto& [nid, figlio] : n.Sotto) {
    auto [d, s] = Scrivi(*figlio);
    voci.push_back({nid, d, s});
  }
  // Subnodes are added in any order, for instance a message's 0x692 before its 0x671, but entries
  // must ascend by id.
  std::sort(voci.begin(), voci.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  const size_t dimVoce = o_.Unicode ? 24 : 12;
  const size_t inizio = o_.Unicode ? 8 : 4;
  size_t per = (MaxDati(o_.Unicode) - inizio) / dimVoce;
  std::vector<std::pair<uint64_t, uint64_t>> sl;  // first nid, bid
  for (size_t i = 0; i < voci.size(); i += per) {
    std::string b(inizio, '\0');
    b[0] = 2;
    size_t fine = std::min(voci.size(), i + per);
    Put16(b, 2, uint16_t(fine - i));
    for (size_t k = i; k < fine; ++k) {
      if (o_.Unicode) {
        b += Le64(voci[k][0]) + Le64(voci[k][1]) + Le64(voci[k][2]);
      } else {
        b += Le32(uint32_t(voci[k][0])) + Le32(uint32_t(voci[k][1])) + Le32(uint32_t(voci[k][2]));
      }
    }
    sl.push_back({voci[i][0], Blocco(b, true)});
  }
  if (sl.size() == 1) return {dati, sl[0].second};
  // With several leaves, one index block of level 1 lists the first id and the bid of each.
  std::string b(inizio, '\0');
  b[0] = 2;
  b[1] = 1;
  Put16(b, 2, uint16_t(sl.size()));
  for (const auto& [nid, bid] : sl) b += o_.Unicode ? Le64(nid) + Le64(bid) : Le32(uint32_t(nid)) + Le32(uint32_t(bid));
  return {dati, Blocco(b, true)};
}

// Records the node for the index alone; its blocks must have been written by Scrivi, which
// supplies the two bids.
void PstScrittore::Nodo(uint32_t nid, uint64_t bidDati, uint64_t bidSotto, uint32_t padre) {
  nodi_.push_back({nid, bidDati, bidSotto, padre});
}

std::string PstScrittore::Costruisci() {
  const bool u = o_.Unicode;
  // The entries are moved out, so a second call would find no blocks to index.
  std::vector<Voce> bbt = std::move(bbt_);
  std::vector<Voce> nbt;
  for (const auto& n : nodi_) {
    std::string e = u ? Le64(n[0]) + Le64(n[1]) + Le64(n[2]) + Le32(uint32_t(n[3])) + Le32(0)
                      : Le32(uint32_t(n[0])) + Le32(uint32_t(n[1])) + Le32(uint32_t(n[2])) + Le32(uint32_t(n[3]));
    nbt.push_back({n[0], e});
  }
  auto perChiave = [](const Voce& a, const Voce& b) { return a.Chiave < b.Chiave; };
  // The stable sort keeps entries with equal keys in the order in which they were added.
  std::stable_sort(bbt.begin(), bbt.end(), perChiave);
  std::stable_sort(nbt.begin(), nbt.end(), perChiave);

  // Pages start on a 512-byte boundary; this adds nothing when the size is already a multiple.
  Aggiungi(std::string((dimensione_ + 511) / 512 * 512 - dimensione_, '\0'));
  // A B-tree, leaves first; returns (root bid, root offset).
  auto albero = [&](std::vector<Voce> voci, uint8_t ptype, uint8_t cbFoglia) {
    const size_t area = u ? 488 : 496;
    const uint8_t cbInterna = u ? 24 : 12;
    uint8_t livello = 0;
    std::vector<std::pair<uint64_t, std::pair<uint64_t, uint64_t>>> pagine;  // key, (bid, ib)
    auto pagina = [&](const std::vector<std::string>& entrate, uint8_t cb, uint8_t lv) {
      std::string p(512, '\0');
      size_t pos = 0;
      for (const auto& e : entrate) {
        p.replace(pos, e.size(), e);
        pos += cb;
      }
      // Four bytes after the entry area: entries present, the most that fit, the size of one
      // entry, and the level, 0 for a leaf.
      size_t c = area;
      p[c] = char(entrate.size());
      p[c + 1] = char(area / cb);
      p[c + 2] = char(cb);
      p[c + 3] = char(lv);
      uint64_t bid = bidPag_;
      bidPag_ += 4;
      uint64_t ib = dimensione_;
      size_t tr = u ? 496 : 500;
      p[tr] = char(ptype);
      p[tr + 1] = char(ptype);
      uint64_t x = ib ^ bid;
      Put16(p, tr + 2, uint16_t(uint16_t(x >> 16) ^ uint16_t(x)));
      // The checksum covers the page up to the trailer, so entries and counters must be in place
      // first. The two formats swap checksum and bid.
      if (u) {
        Put32(p, 500, Crc(p, 0, 496));
        Put64(p, 504, bid);
      } else {
        Put32(p, 504, uint32_t(bid));
        Put32(p, 508, Crc(p, 0, 500));
      }
      Aggiungi(p);
      return std::make_pair(bid, ib);
    };
    // By default a Unicode leaf holds 20 block entries of 24 bytes or 15 node entries of 32 in its
    // 488 bytes.
    size_t per = o_.VociPerPagina ? o_.VociPerPagina : area / cbFoglia;
    // The i == 0 case gives an empty tree one empty page, so the header has a root to point to.
    for (size_t i = 0; i < voci.size() || i == 0; i += per) {
      std::vector<std::string> e;
      for (size_t k = i; k < std::min(voci.size(), i + per); ++k) e.push_back(voci[k].Byte);
      pagine.push_back({voci.empty() ? 0 : voci[i].Chiave, pagina(e, cbFoglia, 0)});
      if (voci.empty()) break;
    }
    size_t perInt = o_.VociPerPagina ? o_.VociPerPagina : area / cbInterna;
    int extra = o_.LivelliExtra;
    // Levels are added until one page is left, and then LivelliExtra times more. With one leaf and
    // one extra level, a level 1 page holding a single entry becomes the root.
    while (pagine.size() > 1 || extra > 0) {
      if (pagine.size() == 1) --extra;
      ++livello;
      std::vector<std::pair<uint64_t, std::pair<uint64_t, uint64_t>>> sopra;
      for (size_t i = 0; i < pagine.size(); i += perInt) {
        std::vector<std::string> e;
        for (size_t k = i; k < std::min(pagine.size(), i + perInt); ++k) {
          auto [chiave, ref] = pagine[k];
          e.push_back(u ? Le64(chiave) + Le64(ref.first) + Le64(ref.second)
                        : Le32(uint32_t(chiave)) + Le32(uint32_t(ref.first)) + Le32(uint32_t(ref.second)));
        }
        sopra.push_back({pagine[i].first, pagina(e, cbInterna, livello)});
      }
      pagine = std::move(sopra);
    }
    return pagine[0].second;
  };
  auto [bidBbt, ibBbt] = albero(bbt, 0x80, u ? 24 : 12);
  auto [bidNbt, ibNbt] = albero(nbt, 0x81, u ? 32 : 16);
  OffsetBbt = ibBbt;
  OffsetNbt = ibNbt;

  // Header.
  std::string& f = f_;
  f.replace(0, 4, "!BDN");
  f[8] = 'S';
  f[9] = 'M';
  Put16(f, 10, u ? 23 : 14);
  Put16(f, 12, 19);
  f[14] = 1;
  f[15] = 1;
  if (u) {
    Put64(f, 24, 0);
    Put64(f, 32, bidPag_);
    Put32(f, 40, 1);
    Put64(f, 184, dimensione_);
    Put64(f, 216, bidNbt);
    Put64(f, 224, ibNbt);
    Put64(f, 232, bidBbt);
    Put64(f, 240, ibBbt);
    f[248] = 2;
    f[512] = char(0x80);
    f[513] = char(o_.Codifica);
    Put64(f, 516, bidDati_);
    // The checksums start at byte 8, past their own field at 4, and must follow every header field
    // they cover. The second one reaches byte 523 and so includes the encoding and the next data
    // bid.
    Put32(f, 4, Crc(f, 8, 471));
    Put32(f, 524, Crc(f, 8, 516));
  } else {
    Put32(f, 24, uint32_t(bidDati_));
    Put32(f, 28, uint32_t(bidPag_));
    Put32(f, 32, 1);
    Put32(f, 168, uint32_t(dimensione_));
    Put32(f, 184, uint32_t(bidNbt));
    Put32(f, 188, uint32_t(ibNbt));
    Put32(f, 192, uint32_t(bidBbt));
    Put32(f, 196, uint32_t(ibBbt));
    f[200] = 2;
    f[460] = char(0x80);
    f[461] = char(o_.Codifica);
    Put32(f, 4, Crc(f, 8, 471));
  }
  if (!file_) return std::move(f_);
  // The header goes back to the start, over the area skipped so far. fclose is checked because
  // buffered bytes may fail to reach the disk only then, and exchange clears file_ so that the
  // destructor does not close it twice.
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(f.data(), 1, 0x4600, file_) != 0x4600 ||
      std::fclose(std::exchange(file_, nullptr)) != 0)
    throw std::runtime_error(std::string("writing the generated file: ") + std::strerror(errno));
  return {};
}

// ---- messaging layer ----

namespace {

// Shared by the whole folder recursion, so that folder and message ids stay unique across the
// file.
struct Contesto {
  const PstOpzioni& O;
  PstScrittore& W;
  uint32_t ProssimaCartella = 0x800;  // clear of the fixed folder ids below 0x10000
  uint32_t ProssimoMessaggio = 0x10000;
};

// Collects the ids found in any row, in ascending order; if rows disagree on a type, the first one
// seen decides the column.
std::vector<uint32_t> ColonneDi(const std::vector<PstProps>& righe) {
  std::map<uint16_t, uint16_t> tipi;
  for (const auto& r : righe)
    for (const auto& [id, v] : r) tipi.emplace(id, v.Tipo);
  std::vector<uint32_t> out;
  for (auto [id, t] : tipi) out.push_back(uint32_t(id) << 16 | t);
  return out;
}

// A message as a node: its property context, recipient and attachment tables and attachments.
std::shared_ptr<PstNodoGen> NodoMessaggio(const PstOpzioni& o, const PstMessaggioGen& m) {
  auto nodo = std::make_shared<PstNodoGen>();
  uint32_t prossimo = 0x100;
  ScriviPc(*nodo, m.Props, o.Unicode, prossimo);
  {
    auto t = std::make_shared<PstNodoGen>();
    std::vector<std::pair<uint32_t, PstProps>> righe;
    for (size_t i = 0; i < m.Destinatari.size(); ++i) righe.push_back({uint32_t(i), m.Destinatari[i]});
    std::vector<uint32_t> col = ColonneDi(m.Destinatari);
    // A message without recipients still gets its recipient table, with three columns and no rows.
    if (col.empty()) col = {0x0C150003u, 0x30010000u | kStr, 0x30030000u | kStr};
    ScriviTc(*t, col, righe, o.Unicode, prossimo);
    nodo->Sotto.push_back({0x692, t});
  }
  if (!m.Allegati.empty()) {
    std::vector<std::pair<uint32_t, PstProps>> righe;
    std::vector<PstProps> perColonne;
    uint32_t idx = 0x40;
    for (const auto& a : m.Allegati) {
      // The first attachment gets 0x805. The same id names its subnode and its table row, which is
      // how the two are matched.
      uint32_t nid = (idx++ << 5) | 0x05;
      if (a.SenzaNodo) {
        // The attachment is listed in the table, but no subnode with that id exists.
        righe.push_back({nid, PstProps{{0x3705, I32(1)}}});
        perColonne.push_back(righe.back().second);
        continue;
      }
      auto an = std::make_shared<PstNodoGen>();
      PstProps p = a.Props;
      // Subnode ids are local to their node, so the attachment starts a counter of its own.
      uint32_t prossimoA = 0x100;
      if (a.Incorporato) {
        // The embedded message hangs below the attachment under this id, and 0x3701 repeats the id
        // to lead a reader to it.
        uint32_t nidObj = (prossimoA++ << 5) | 0x04;
        auto emb = NodoMessaggio(o, *a.Incorporato);
        an->Sotto.push_back({nidObj, emb});
        p[0x3705] = I32(5);
        p[0x3701] = PstValore{kObj, Le32(nidObj) + Le32(uint32_t(emb->Dati.size() + 1000)), std::nullopt};
      } else if (!p.count(0x3705)) {
        p[0x3705] = I32(1);
      }
      if (p.count(0x3701) && p[0x3701].Tipo == kBin) p[0x0E20] = I32(int32_t(p[0x3701].Byte.size()));
      ScriviPc(*an, p, o.Unicode, prossimoA);
      nodo->Sotto.push_back({nid, an});
      PstProps riga;
      // The table repeats just these five properties, where present; the rest stay in the
      // attachment's own node.
      for (uint16_t id : {0x0E20, 0x3704, 0x3705, 0x3707, 0x370B})
        if (p.count(id)) riga[id] = p[id];
      righe.push_back({nid, riga});
      perColonne.push_back(riga);
    }
    auto t = std::make_shared<PstNodoGen>();
    ScriviTc(*t, ColonneDi(perColonne), righe, o.Unicode, prossimo);
    nodo->Sotto.push_back({0x671, t});
  }
  return nodo;
}

// The blocks are written first, since their bids go into the node entry.
void ScriviNodo(Contesto& c, uint32_t nid, const PstNodoGen& n, uint32_t padre) {
  auto [d, s] = c.W.Scrivi(n);
  c.W.Nodo(nid, d, s, padre);
}

// Used both for the folder's own node and for its row in the parent's table, so the two agree.
PstProps PropsCartella(const PstCartellaGen& f) {
  PstProps p;
  p[0x3001] = Testo(f.Nome);
  p[0x3602] = I32(int32_t(f.Messaggi.size() + f.Generati));
  p[0x3603] = I32(0);
  p[0x360A] = Bool(!f.Figli.empty());
  if (!f.Classe.empty()) p[0x3613] = Testo(f.Classe);
  return p;
}

const std::vector<uint32_t> kColonneGerarchia = {0x30010000u | kStr, 0x36020003u, 0x36030003u, 0x360A000Bu,
                                                 0x36130000u | kStr};

// Writes a folder with its tables, messages and children; returns its nid.
void ScriviCartella(Contesto& c, const PstCartellaGen& f, uint32_t nid, uint32_t padre) {
  const bool u = c.O.Unicode;
  uint32_t prossimo = 0x100;
  PstNodoGen pc;
  ScriviPc(pc, PropsCartella(f), u, prossimo);
  ScriviNodo(c, nid, pc, padre);

  std::vector<std::pair<uint32_t, PstProps>> figli;
  std::vector<std::pair<const PstCartellaGen*, uint32_t>> daScrivere;
  for (const auto& g : f.Figli) {
    // Child ids are reserved now, starting at 0x10002 for an ordinary folder, because this
    // folder's table lists them before the children are written.
    uint32_t gn = (c.ProssimaCartella++ << 5) | (g.Ricerca ? 0x03 : 0x02);
    figli.push_back({gn, PropsCartella(g)});
    daScrivere.push_back({&g, gn});
  }
  // Adds rows that point back to the parent and to the folder itself, which makes the hierarchy
  // circular for a reader.
  if (f.CicloAlPadre) {
    figli.push_back({padre, PstProps{{0x3001, Testo("ciclo")}}});
    figli.push_back({nid, PstProps{{0x3001, Testo("se stessa")}}});
  }
  PstNodoGen ht;
  ScriviTc(ht, kColonneGerarchia, figli, u, prossimo);
  // A folder's tables share its id with the low five bits replaced: 0x8022 has 0x802D, 0x802E and
  // 0x802F.
  ScriviNodo(c, (nid & ~0x1Fu) | 0x0D, ht, 0);

  std::vector<std::pair<uint32_t, PstProps>> righe;
  // Each message is written at once and just its table row is kept, so generated messages need not
  // be in memory together.
  auto messaggio = [&](const PstMessaggioGen& m) {
    uint32_t mn = (c.ProssimoMessaggio++ << 5) | 0x04;
    auto nodo = NodoMessaggio(c.O, m);
    if (m.Danneggiato) {
      // The blocks must be cleared, as Scrivi would otherwise prefer them to Dati. The row below
      // is built from m.Props, so the broken message is still listed normally.
      nodo->Blocchi.clear();
      nodo->Dati = "rotto";
    }
    ScriviNodo(c, mn, *nodo, nid);
    PstProps riga;
    for (uint16_t id : {0x001A, 0x0037, 0x0E06, 0x0E07, 0x0042})
      if (m.Props.count(id)) riga[id] = m.Props.at(id);
    righe.push_back({mn, riga});
  };
  for (const auto& m : f.Messaggi) messaggio(m);
  for (size_t i = 0; i < f.Generati && f.Genera; ++i) messaggio(f.Genera(i));
  PstNodoGen ct;
  ScriviTc(ct, {0x001A0000u | kStr, 0x00370000u | kStr, 0x0E060040u, 0x0E070003u, 0x00420000u | kStr}, righe, u,
           prossimo, c.O.Contenuti);
  ScriviNodo(c, (nid & ~0x1Fu) | 0x0E, ct, 0);
  PstNodoGen at;
  ScriviTc(at, {0x001A0000u | kStr}, {}, u, prossimo);
  ScriviNodo(c, (nid & ~0x1Fu) | 0x0F, at, 0);

  for (auto [g, gn] : daScrivere) ScriviCartella(c, *g, gn, nid);
}

std::string EntryId(const std::string& uid, uint32_t nid) { return std::string(4, '\0') + uid + Le32(nid); }

void Genera(PstScrittore& w, const PstOpzioni& o, const std::vector<PstCartellaGen>& cartelle,
            const std::vector<PstNomeGen>& nomi) {
  Contesto c{o, w};
  const uint32_t kRadice = 0x122, kSottoalbero = 0x8022;
  // Message store.
  {
    PstProps p;
    p[0x0FF9] = Binario(o.RecordKey);
    p[0x3001] = Testo("Cartelle personali");
    // Leaves out the pointer to the top folder; the folder itself is still written at the end.
    if (!o.SenzaSottoalbero) p[0x35E0] = Binario(EntryId(o.RecordKey, kSottoalbero));
    p[0x35DF] = I32(0x89);
    PstNodoGen n;
    uint32_t prossimo = 0x100;
    ScriviPc(n, p, o.Unicode, prossimo);
    ScriviNodo(c, 0x21, n, 0);
  }
  // Name-to-id map.
  {
    std::string guid, voci;
    for (size_t i = 0; i < nomi.size(); ++i) {
      uint16_t wGuid = 2;
      if (!nomi[i].Guid.empty()) {
        // The GUID number is 3 plus its position in the list, so the first is 3; a name without a
        // GUID keeps 2. Repeated GUIDs are appended again rather than shared.
        wGuid = uint16_t(3 + guid.size() / 16);
        guid += nomi[i].Guid;
      }
      // The last field is the index that readers add to 0x8000 to get the property id; the GUID
      // number is shifted left by one.
      voci += Le32(nomi[i].Dispid) + Le16(uint16_t(wGuid << 1)) + Le16(uint16_t(i));
    }
    PstProps p;
    p[0x0001] = I32(251);
    p[0x0002] = Binario(guid);
    p[0x0003] = Binario(voci);
    p[0x0004] = Binario("");
    PstNodoGen n;
    uint32_t prossimo = 0x100;
    ScriviPc(n, p, o.Unicode, prossimo);
    ScriviNodo(c, 0x61, n, 0);
  }
  // Root folder, the top of the user's folders and the deleted items below it.
  PstCartellaGen radice;
  radice.Classe = "";
  PstCartellaGen top;
  top.Nome = "Inizio delle cartelle personali";
  top.Figli = cartelle;
  {
    uint32_t prossimo = 0x100;
    PstNodoGen pc;
    radice.Figli = {top};
    ScriviPc(pc, PropsCartella(radice), o.Unicode, prossimo);
    // The root is entered as its own parent.
    ScriviNodo(c, kRadice, pc, kRadice);
    PstNodoGen ht;
    // The root's tables are written here by hand, so that the top folder gets the fixed id
    // kSottoalbero instead of one from the counter.
    ScriviTc(ht, kColonneGerarchia, {{kSottoalbero, PropsCartella(top)}}, o.Unicode, prossimo);
    ScriviNodo(c, 0x12D, ht, 0);
    PstNodoGen ct;
    ScriviTc(ct, {0x001A0000u | kStr, 0x00370000u | kStr}, {}, o.Unicode, prossimo);
    ScriviNodo(c, 0x12E, ct, 0);
    PstNodoGen at;
    ScriviTc(at, {0x001A0000u | kStr}, {}, o.Unicode, prossimo);
    ScriviNodo(c, 0x12F, at, 0);
  }
  ScriviCartella(c, top, kSottoalbero, kRadice);
}

}  // namespace

std::string GeneraPst(const PstOpzioni& o, const std::vector<PstCartellaGen>& cartelle,
                      const std::vector<PstNomeGen>& nomi) {
  PstScrittore w(o);
  Genera(w, o, cartelle, nomi);
  return w.Costruisci();
}

void GeneraPstSuFile(const std::string& file, const PstOpzioni& o, const std::vector<PstCartellaGen>& cartelle,
                     const std::vector<PstNomeGen>& nomi) {
  PstScrittore w(o, file);
  Genera(w, o, cartelle, nomi);
  // The returned string is empty for a file; the call is needed to write the trees and the header.
  w.Costruisci();
}

}  // namespace vel::prova
