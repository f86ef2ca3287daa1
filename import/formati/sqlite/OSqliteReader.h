#pragma once
// Reads the rows of ordinary tables out of a SQLite 3 file and the committed part of its
// write-ahead log, without a database engine and without writing or locking anything. Both
// files are read whole at opening; rows come one at a time.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "import/formati/sqlite/OSqliteException.h"
#include "import/formati/sqlite/OSqliteTabella.h"

namespace vel {

// A value: none (NULL), integer, real, bytes (BLOB) or text (UTF-8).
using OSqliteByte = std::vector<uint8_t>;
using OSqliteValore = std::variant<std::monostate, int64_t, double, OSqliteByte, std::string>;

struct OSqliteRiga {
  int64_t Rowid = 0;
  std::vector<OSqliteValore> Valori;
};

class OSqliteReader {
 public:
  enum class Codifica : uint8_t { Utf8, Utf16Le, Utf16Be };
  // Each file read is refused beyond this size.
  static constexpr uint64_t kMassimoFile = 512ull << 20;

  // Reads the file and, when present, the file named after it with "-wal".
  static OSqliteReader Apri(const std::filesystem::path& percorso);
  OSqliteReader(std::string principale, std::optional<std::string> wal);

  std::optional<OSqliteTabella> Tabella(std::string_view nome) const;
  const std::vector<OSqliteTabella>& Tabelle() const { return tabelle_; }

  // The depth-first walk of one table b-tree, yielding (rowid, values).
  class Scorri {
   public:
    Scorri(const OSqliteReader& r, int32_t radice) : r_(&r) { pila_.push_back(radice); }
    bool Prossima(OSqliteRiga& riga);
    void Ferma() { fine_ = true; }

   private:
    const OSqliteReader* r_;
    std::unordered_set<int64_t> prese_;
    std::vector<int64_t> pila_;
    std::string_view foglia_;
    size_t intestazione_ = 0;
    int cella_ = 0, celle_ = 0;
    bool fine_ = false;
  };

  // One enumeration of a table's rows; an error ends it, rows already given stay valid.
  class Righe_ {
   public:
    // False at the end.
    bool Avanti(OSqliteRiga& riga);

   private:
    friend class OSqliteReader;
    Righe_(const OSqliteReader& r, std::string nome) : r_(&r), nome_(std::move(nome)) {}
    const OSqliteReader* r_;
    std::string nome_;
    std::optional<OSqliteTabella> tabella_;
    std::optional<Scorri> scorri_;
  };
  // The walk starts at the first Avanti: a missing table or one WITHOUT ROWID fails there.
  Righe_ Righe(std::string_view nome) const { return Righe_(*this, std::string(nome)); }

  uint32_t DimensionePagina() const { return dimensionePagina_; }
  uint32_t Utilizzabile() const { return utilizzabile_; }
  Codifica Testo() const { return codifica_; }

  // The column list of a CREATE TABLE statement: Colonne, AliasRowid and SenzaRowid.
  static OSqliteTabella Colonne(std::string_view sql);
  // One varint at s[i], advancing i; throws when it runs past the end.
  static uint64_t Varint(std::string_view s, size_t& i);
  static void Checksum(std::string_view b, size_t inizio, size_t lunghezza, bool bigEndian, uint32_t& s1, uint32_t& s2);

 private:
  std::string principale_;
  std::string wal_;
  uint32_t dimensionePagina_ = 0;
  uint32_t utilizzabile_ = 0;
  int64_t pagine_ = 0;
  Codifica codifica_ = Codifica::Utf8;
  std::map<int32_t, size_t> walPagine_;  // page number -> offset of its image in wal_
  std::vector<OSqliteTabella> tabelle_;

  static std::optional<std::string> LeggiCondiviso(const std::filesystem::path& p);
  void ApplicaWal();
  void LeggiSchema();
  std::string_view Pagina(int64_t n) const;
  std::string Carico(std::string_view pagina, size_t posizione, uint64_t p) const;
  std::vector<OSqliteValore> Record(std::string_view carico) const;
};

}  // namespace vel
