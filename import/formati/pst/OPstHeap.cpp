/*
 * Finds items inside a heap spread over the data blocks of a node, and turns raw property bytes
 * into typed values. The constructor checks the first block; Leggi then resolves a heap id to
 * bytes, LeggiHnid also accepts a subnode id, and Bth uses Leggi to walk an index stored in the
 * heap. Decoding is separate and needs no heap: Valore handles one value and calls Multi for
 * lists, which calls Valore again for each readable element. Damaged structure throws, while a
 * value that is too short mostly becomes zero or stays empty.
 */
#include "import/formati/pst/OPstHeap.h"

#include <fmt/format.h>

#include <cstring>
#include <unordered_set>

#include "core/OCharset.h"
#include "core/OUtf8.h"
#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/OPstTipo.h"

namespace vel {
namespace {

// Both count steps of 100 ns. Their sum, 3155378975999999999, is the last step of year 9999
// counted from year 1, so the range test in Tempo also keeps its addition from overflowing.
constexpr int64_t kFiletimeMassimo = 2650467743999999999LL;
constexpr int64_t kTicks1601 = 504911232000000000LL;

void TogliNulFinali(std::string& s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
}

// The caller must have checked that b holds at least sizeof(T) bytes. Copying avoids a misaligned
// read, as the view may start at any address.
template <typename T>
T Grezzo(std::string_view b) {
  T v{};
  std::memcpy(&v, b.data(), sizeof(T));
  return v;
}

}  // namespace

// Only the address of nodo is kept, so it must outlive the heap.
OPstHeap::OPstHeap(OPstNodoDati& nodo) : nodo_(&nodo) {
  const auto& blocchi = nodo.Blocchi();
  if (blocchi.empty() || blocchi[0].size() < 12 || uint8_t(blocchi[0][2]) != 0xEC)
    throw OPstException("heap non valido: file danneggiato");
  tipoCliente_ = uint8_t(blocchi[0][3]);
  radice_ = OPstFile::U32(blocchi[0], 4);
}

std::string OPstHeap::Leggi(uint32_t hid) const {
  if (hid == 0) return {};
  if (hid & 0x1F) throw OPstException(fmt::format("HID non valido: {:X}", hid));
  // The upper 16 bits choose the block, and the 11 bits above the low five choose the item,
  // counted from 1. For example 0x00010040 is item 2 of block 1.
  const size_t blocco = hid >> 16;
  const size_t indice = (hid >> 5) & 0x7FF;
  const auto& blocchi = nodo_->Blocchi();
  if (blocco >= blocchi.size()) throw OPstException(fmt::format("HID fuori dallo heap: {:X}", hid));
  const std::string& b = blocchi[blocco];
  uint16_t ibHnpm = OPstFile::U16(b, 0);
  uint16_t cAlloc = OPstFile::U16(b, ibHnpm);
  if (indice == 0 || indice > cAlloc) throw OPstException(fmt::format("HID fuori dallo heap: {:X}", hid));
  // The table holds item borders, so the end of one item is the start of the next: item 1 uses the
  // words at ibHnpm + 4 and + 6, item 2 those at + 6 and + 8. Equal borders give an empty item.
  uint16_t inizio = OPstFile::U16(b, ibHnpm + 2 + 2 * indice);
  uint16_t fine = OPstFile::U16(b, ibHnpm + 4 + 2 * indice);
  if (fine < inizio || fine > b.size()) throw OPstException("heap danneggiato");
  return b.substr(inizio, fine - inizio);
}

std::string OPstHeap::LeggiHnid(uint32_t hnid) const {
  if (hnid == 0) return {};
  // The low five bits tell the two kinds apart: all zero means a heap id, as in 0x20, anything
  // else a subnode id.
  if ((hnid & 0x1F) == 0) return Leggi(hnid);
  auto dati = nodo_->DatiSotto(hnid);
  if (!dati) throw OPstException(fmt::format("sottonodo {:X} non trovato", hnid));
  return std::move(*dati);
}

// Gives the key and value of each record as raw bytes, in index order. A root of 0 is a valid,
// empty index.
std::vector<std::pair<std::string, std::string>> OPstHeap::Bth(uint32_t hid) const {
  std::string intest = Leggi(hid);
  if (intest.size() < 8 || uint8_t(intest[0]) != 0xB5) throw OPstException("BTH non valido");
  const size_t cbKey = uint8_t(intest[1]);
  const size_t cbEnt = uint8_t(intest[2]);
  const int livelli = uint8_t(intest[3]);
  const uint32_t radice = OPstFile::U32(intest, 4);
  std::vector<std::pair<std::string, std::string>> out;
  if (radice == 0) return out;
  // Each heap item once: a damaged index that names an item twice (or itself) is refused.
  std::unordered_set<uint32_t> visti;
  struct Passo {
    uint32_t Hid;
    int Livello;
  };
  std::vector<Passo> pila{{radice, livelli}};
  while (!pila.empty()) {
    Passo p = pila.back();
    pila.pop_back();
    if (!visti.insert(p.Hid).second) throw OPstException("BTH ripetuto: file danneggiato");
    std::string item = Leggi(p.Hid);
    if (p.Livello > 0) {
      // A branch record is a key followed by a 4-byte heap id. With 2-byte keys the records are 6
      // bytes long and the ids sit at 2, 8 and 14; an incomplete record at the end is ignored.
      const size_t dim = cbKey + 4;
      std::vector<Passo> figli;
      for (size_t pos = 0; pos + dim <= item.size(); pos += dim)
        figli.push_back({OPstFile::U32(item, pos + cbKey), p.Livello - 1});
      pila.insert(pila.end(), figli.rbegin(), figli.rend());
      continue;
    }
    const size_t dim = cbKey + cbEnt;
    // With both sizes 0 the loop below would never advance.
    if (dim == 0) continue;
    for (size_t pos = 0; pos + dim <= item.size(); pos += dim)
      out.emplace_back(item.substr(pos, cbKey), item.substr(pos + cbKey, cbEnt));
  }
  return out;
}

int OPstHeap::CodePagesWindows() {
  // Chosen once: 1252 when the system has it, else Latin-1.
  static const int predefinita =
      OCharset::NomeCodePage(1252).empty() || !OCharset::Conosciuto(OCharset::NomeCodePage(1252)) ? 28591 : 1252;
  return predefinita;
}

// Returns a number that the charset code knows: zero, negative or unknown ones become the default.
int OPstHeap::CodePage(int numero) {
  if (numero <= 0) return CodePagesWindows();
  std::string nome = OCharset::NomeCodePage(numero);
  if (nome.empty() || !OCharset::Conosciuto(nome)) return CodePagesWindows();
  return numero;
}

// Zero, negative and too large counts mean no date. For example 116444736000000000 becomes
// 621355968000000000, the start of 1970.
std::optional<ODataOra> OPstHeap::Tempo(int64_t ft) {
  if (ft <= 0 || ft >= kFiletimeMassimo) return std::nullopt;
  return ODataOra{ft + kTicks1601, ODataOraTipo::Utc};
}

OPstValore OPstHeap::Valore(uint16_t tipo, std::string_view b, std::optional<int> codifica) {
  OPstValore v;
  if (tipo & OPstTipo::kMultiplo) {
    // The list flag is removed first, so the elements are decoded as single values and the
    // recursion ends there.
    v.V = Multi(uint16_t(tipo & ~OPstTipo::kMultiplo), b, codifica);
    return v;
  }
  switch (tipo) {
    // Numbers with too few bytes become 0 instead of throwing; extra bytes are ignored.
    case 0x0002: v.V = b.size() >= 2 ? Grezzo<int16_t>(b) : int16_t(0); break;
    case 0x0003:
    case 0x000A: v.V = b.size() >= 4 ? Grezzo<int32_t>(b) : int32_t(0); break;
    case 0x0004: v.V = b.size() >= 4 ? Grezzo<float>(b) : 0.0f; break;
    case 0x0005:
    case 0x0007: v.V = b.size() >= 8 ? Grezzo<double>(b) : 0.0; break;
    case 0x0006:
    case 0x0014: v.V = b.size() >= 8 ? Grezzo<int64_t>(b) : int64_t(0); break;
    case 0x000B: v.V = !b.empty() && b[0] != 0; break;
    case 0x001E: {
      int cp = codifica && *codifica > 0 ? *codifica : CodePagesWindows();
      auto t = OCharset::DecodificaCodePage(b, cp);
      // Latin-1 is the second attempt, and the undecoded bytes are the last resort, so the text is
      // never dropped.
      if (!t) t = OCharset::DecodificaCodePage(b, 28591);
      std::string s = t.value_or(std::string(b));
      TogliNulFinali(s);
      v.V = std::move(s);
      break;
    }
    case 0x001F: {
      std::u16string u;
      u.reserve(b.size() / 2 + 1);
      for (size_t i = 0; i + 1 < b.size(); i += 2) u.push_back(char16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8)));
      // An odd last byte is half a character and becomes a replacement mark: 41 00 42 gives "A"
      // and U+FFFD.
      if (b.size() % 2) u.push_back(u'\uFFFD');
      std::string s = utf8::DaUtf16(u);
      TogliNulFinali(s);
      v.V = std::move(s);
      break;
    }
    case 0x0040:
      if (b.size() >= 8) {
        // A short field or a date refused by Tempo leaves v as it was created, not a false date.
        if (auto t = Tempo(Grezzo<int64_t>(b))) v.V = *t;
      }
      break;
    case 0x0048:
      if (b.size() >= 16) {
        // Data1, Data2 and Data3 are stored little-endian.
        OGuid g;
        static const int ordine[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
        for (int i = 0; i < 16; ++i) g.Byte[i] = uint8_t(b[ordine[i]]);
        v.V = g;
      }
      break;
    // Types not listed keep their bytes unchanged.
    default: v.V = OPstByte{std::string(b)}; break;
  }
  return v;
}

OPstLista OPstHeap::Multi(uint16_t base, std::string_view b, std::optional<int> codifica) {
  OPstLista out;
  int fisso = OPstTipo::Dimensione(base);
  if (fisso > 0) {
    for (size_t pos = 0; pos + size_t(fisso) <= b.size(); pos += size_t(fisso))
      out.push_back(Valore(base, b.substr(pos, size_t(fisso)), codifica));
    return out;
  }
  if (b.size() < 4) return out;
  int32_t conto = int32_t(OPstFile::U32(b, 0));
  // Computed in 64 bits, so a large count cannot wrap and pass the test. A bad count gives an
  // empty list.
  if (conto < 0 || 4 + 4 * uint64_t(conto) > b.size()) return out;
  out.reserve(size_t(conto));
  for (size_t i = 0; i < size_t(conto); ++i) {
    uint64_t inizio = OPstFile::U32(b, 4 + 4 * i);
    // Each element ends where the next begins, the last at the end of the data. Two strings of 3
    // and 5 bytes have offsets 12 and 15 in 20 bytes, so they span 12 to 15 and 15 to 20.
    uint64_t fine = i + 1 < size_t(conto) ? OPstFile::U32(b, 8 + 4 * i) : b.size();
    if (fine < inizio || fine > b.size()) {
      // An empty value holds the place, so the elements after it keep their index.
      out.push_back(OPstValore{});
      continue;
    }
    out.push_back(Valore(base, b.substr(size_t(inizio), size_t(fine - inizio)), codifica));
  }
  return out;
}

}  // namespace vel
