#pragma once
// The node database of an Outlook data file (.pst/.ost, ANSI or Unicode): the header, both
// B-trees loaded at opening, blocks decoded on demand, data trees and subnode trees.
// Read only. Never trusts a size, count or offset read from the file: every one is checked
// against its page, block or the file before use, and no walk visits a page or block twice.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/OFd.h"
#include "import/formati/pst/OPstNodo.h"

namespace vel {

class OPstFile {
 public:
  // Opens the file, checks the header and loads both B-trees; throws OPstException.
  explicit OPstFile(const std::filesystem::path& percorso);
  OPstFile(const OPstFile&) = delete;
  OPstFile& operator=(const OPstFile&) = delete;

  const std::filesystem::path& Percorso() const { return percorso_; }
  bool Unicode() const { return unicode_; }
  uint8_t Codifica() const { return codifica_; }

  // Exactly `lunghezza` bytes at `posizione`; OPstException when any of them lies outside the file.
  std::string Leggi(int64_t posizione, int64_t lunghezza) const;
  static uint16_t U16(std::string_view b, size_t pos);
  static uint32_t U32(std::string_view b, size_t pos);
  static uint64_t U64(std::string_view b, size_t pos);

  std::optional<OPstNodo> Nodo(uint32_t nid) const;
  const std::unordered_map<uint32_t, OPstNodo>& Nodi() const { return nodi_; }
  // One block, decoded when it is a data block.
  std::string Blocco(uint64_t bid) const;
  // The data blocks of a block tree in order; bid 0 gives none.
  std::vector<std::string> BlocchiDati(uint64_t bid) const;
  // The data of a block tree in one piece.
  std::string Dati(uint64_t bid) const;
  // The subnode map of a subnode tree; bid 0 gives an empty map.
  std::unordered_map<uint32_t, OPstNodo> Sottonodi(uint64_t bid) const;
  void Dispose();

 private:
  struct Posto {
    uint64_t Offset = 0;
    uint16_t Dimensione = 0;
  };
  void CaricaAlbero(uint64_t offset, bool nbt);
  void LeggiIn(int64_t posizione, int64_t lunghezza, char* dove) const;
  const Posto& PostoDi(uint64_t bid) const;
  void LeggiBlocco(uint64_t bid, const Posto& posto, char* dove) const;
  // The data blocks of a block tree in order, checked (each once, no more than the file) but not read.
  std::vector<std::pair<uint64_t, const Posto*>> Foglie(uint64_t bid) const;

  std::filesystem::path percorso_;
  OFd fd_;
  bool unicode_ = true;
  uint8_t codifica_ = 0;
  int64_t lunghezza_ = 0;
  std::unordered_map<uint64_t, Posto> blocchi_;
  std::unordered_map<uint32_t, OPstNodo> nodi_;
};

}  // namespace vel
