#pragma once
// A writer of small synthetic Outlook data files for the reader's tests, fuzz seeds and benchmark:
// ANSI or Unicode, any of the three encodings, deep B-trees, multi-block heaps, tables with rows in
// subnodes, internal data blocks, folders, messages, recipients and attachments. Its raw layer
// also writes damaged files (repeated pages, missing blocks, bad counts).
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vel::prova {

// Property types used by the writer.
enum : uint16_t {
  kI16 = 0x0002,
  kI32 = 0x0003,
  kBool = 0x000B,
  kObj = 0x000D,
  kI64 = 0x0014,
  kStr8 = 0x001E,
  kStr = 0x001F,
  kTime = 0x0040,
  kGuid = 0x0048,
  kBin = 0x0102,
  kMStr = 0x101F,
  kMI32 = 0x1003,
};

// One property value: its type and its stored bytes (little-endian, UTF-16LE for kStr).
struct PstValore {
  uint16_t Tipo = 0;
  std::string Byte;
  std::optional<uint32_t> Hnid;  // written as it is instead of the bytes (damaged files)
};
PstValore I32(int32_t v);
PstValore I16(int16_t v);
PstValore I64(int64_t v);
PstValore Bool(bool v);
PstValore Testo(const std::string& utf8);   // kStr, UTF-16LE
PstValore Testo8(const std::string& byte);  // kStr8, the bytes as given
PstValore Binario(const std::string& byte);
PstValore Tempo(int64_t unixSecondi);
std::string Utf16(const std::string& utf8);
// A compressed RTF stream (LZFu) holding the given RTF text.
std::string Lzfu(const std::string& rtf);

using PstProps = std::map<uint16_t, PstValore>;

// A node's content before it is laid out: raw data or a heap, and its subnodes.
struct PstNodoGen {
  std::string Dati;                  // split into blocks by the writer
  std::vector<std::string> Blocchi;  // or these blocks as they are (a heap's)
  std::vector<std::pair<uint32_t, std::shared_ptr<PstNodoGen>>> Sotto;
};

// Heap, property context and table context writers.
class PstHeapGen {
 public:
  PstHeapGen(uint8_t tipoCliente, size_t bloccoMax);
  uint32_t Aggiungi(const std::string& item);
  void Radice(uint32_t hid) { radice_ = hid; }
  std::string Costruisci() const;  // the heap's blocks concatenated (each padded to its own size)
  std::vector<std::string> Blocchi() const;

 private:
  uint8_t tipo_;
  size_t max_;
  uint32_t radice_ = 0;
  std::vector<std::vector<std::string>> blocchi_;
};

struct PstTcOpzioni {
  bool RigheNelSottonodo = false;
  size_t RighePerBlocco = 0;  // 0: as many as fit
  int ColonneInPiu = 0;       // added to the announced column count
  uint16_t BitSpento = 0;     // this column's cells keep their bytes but lose their existence bit
};

// Builds the heap of a property context into `nodo` (values too large for the heap go to subnodes).
void ScriviPc(PstNodoGen& nodo, const PstProps& props, bool unicode, uint32_t& prossimoSotto, size_t bloccoMax = 0);
// A table context: columns (tag = id << 16 | type) and rows (row id, props).
void ScriviTc(PstNodoGen& nodo, const std::vector<uint32_t>& colonne,
              const std::vector<std::pair<uint32_t, PstProps>>& righe, bool unicode, uint32_t& prossimoSotto,
              const PstTcOpzioni& opz = {});

struct PstAllegatoGen;
struct PstMessaggioGen {
  bool Danneggiato = false;  // its node holds no heap
  PstProps Props;
  std::vector<PstProps> Destinatari;
  std::vector<PstAllegatoGen> Allegati;
};
struct PstAllegatoGen {
  PstProps Props;  // 0x3701 as bytes for ordinary attachments
  std::shared_ptr<PstMessaggioGen> Incorporato;
  bool SenzaNodo = false;  // listed by the attachment table, its subnode missing
};
struct PstCartellaGen {
  PstCartellaGen() = default;
  explicit PstCartellaGen(std::string nome) : Nome(std::move(nome)) {}
  std::string Nome;
  std::string Classe = "IPF.Note";
  std::vector<PstMessaggioGen> Messaggi;
  std::vector<PstCartellaGen> Figli;
  // Messages made one at a time after Messaggi and dropped once written (large files): their
  // number, and the maker given each one's index.
  size_t Generati = 0;
  std::function<PstMessaggioGen(size_t)> Genera;
  bool Ricerca = false;       // a search folder (listed by its parent's hierarchy table)
  bool CicloAlPadre = false;  // its hierarchy table lists its own parent and itself again
};

struct PstOpzioni {
  bool Unicode = true;
  uint8_t Codifica = 0;           // 0 none, 1 permute, 2 cyclic
  size_t BloccoMax = 0;           // largest data block written (0: the format's largest)
  size_t VociPerPagina = 0;       // B-tree entries per page (0: as many as fit)
  int LivelliExtra = 0;           // single-entry pages added above each B-tree's root
  size_t FigliPerInterno = 0;     // children per XBLOCK (0: as many as fit), to force XXBLOCKs
  bool SenzaSottoalbero = false;  // no IPM subtree entry id in the message store
  std::string RecordKey = std::string(16, '\x11');
  PstTcOpzioni Contenuti;  // how contents tables are laid out
  uint64_t Buco = 0;       // written to a file only: a hole this long before the first block
};

// The raw layer: blocks, nodes and the file layout. Blocks are laid out as they come, in memory or
// straight into a file, so only the B-tree entries are held until the end.
class PstScrittore {
 public:
  explicit PstScrittore(const PstOpzioni& o);
  // Writes into this file instead (created or emptied); Costruisci then gives back an empty text.
  PstScrittore(const PstOpzioni& o, const std::string& file);
  ~PstScrittore();
  PstScrittore(const PstScrittore&) = delete;
  PstScrittore& operator=(const PstScrittore&) = delete;
  uint64_t NuovoBid(bool interno);
  // Stores a block (encoded when it is a data block); bid 0 takes a new one.
  uint64_t Blocco(std::string dati, bool interno, uint64_t bid = 0);
  // A data tree: one block, an XBLOCK or an XXBLOCK.
  uint64_t Albero(const std::string& dati);
  uint64_t AlberoBlocchi(const std::vector<std::string>& blocchi);
  // Lays out a node and its subnodes: (data bid, subnode bid).
  std::pair<uint64_t, uint64_t> Scrivi(const PstNodoGen& n);
  void Nodo(uint32_t nid, uint64_t bidDati, uint64_t bidSotto, uint32_t padre);
  // A BBT entry of its own (for damaged files): bid -> offset and size.
  void VoceBlocco(uint64_t bid, uint64_t offset, uint16_t cb);
  // The B-trees and the header; the whole file when it is written in memory.
  std::string Costruisci();
  size_t MaxBlocco() const;

  // Set by the layout for tests that patch the built file.
  uint64_t OffsetNbt = 0, OffsetBbt = 0;

 private:
  struct Voce {
    uint64_t Chiave;
    std::string Byte;
  };
  void Aggiungi(const std::string& byte);
  PstOpzioni o_;
  uint64_t bidDati_ = 4, bidPag_ = 4;
  std::string f_;  // the file, or only its header when written into a file
  std::FILE* file_ = nullptr;
  uint64_t dimensione_ = 0;  // of the file laid out so far
  std::vector<Voce> bbt_;    // in the order the blocks came
  std::vector<std::array<uint64_t, 4>> nodi_;
};

// The messaging layer: a complete file with the message store, the name map, the root folder,
// the IPM subtree and the given folders below it.
struct PstNomeGen {
  std::string Guid;  // 16 bytes; empty for PS_PUBLIC_STRINGS
  uint32_t Dispid = 0;
};
std::string GeneraPst(const PstOpzioni& o, const std::vector<PstCartellaGen>& cartelle,
                      const std::vector<PstNomeGen>& nomi = {});
// The same written straight into a file, holding one message at a time (and the B-tree entries).
void GeneraPstSuFile(const std::string& file, const PstOpzioni& o, const std::vector<PstCartellaGen>& cartelle,
                     const std::vector<PstNomeGen>& nomi = {});

}  // namespace vel::prova
