// The reader against Debian's sqlite3 on files that python3's sqlite3 and the shell write: every
// table's rows must equal what `sqlite3 -json` gives for a copy of the same files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "VelPercorsiProva.h"
#include "core/OHex.h"
#include "core/tests/TestUtil.h"
#include "import/formati/sqlite/OSqliteReader.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Drains the pipe to its end before closing it, so a long output cannot block the command. A
// nonzero exit status fails the test but the text read so far is still returned.
std::string Esegui(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  EXPECT_EQ(rc, 0) << cmd;
  return out;
}

// Doubles the quote character inside the name, as SQL expects: a"b becomes "a""b".
std::string Quota(std::string_view s, char q) {
  std::string out(1, q);
  for (char c : s) {
    out += c;
    if (c == q) out += c;
  }
  return out + q;
}

// Holds one temporary directory of databases, written once for the whole suite and shared by its
// tests. Attese and Nostre bring sqlite3's rows and the reader's rows to the same JSON shape, so
// that one comparison covers rowids, values and order.
class SqliteReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaving cartella_ null is the signal SetUp uses to skip each test when a tool is absent.
    if (!fs::exists("/usr/bin/sqlite3") || !fs::exists("/usr/bin/python3")) return;
    cartella_ = new test::CartellaTemporanea();
    Esegui("/usr/bin/python3 '" VELMARIS_SOURCE_DIR "/import/formati/sqlite/tests/SqliteFixture.py' '" +
           cartella_->Percorso().string() + "' 2>&1");
  }
  static void TearDownTestSuite() {
    delete cartella_;
    cartella_ = nullptr;
  }
  void SetUp() override {
    if (!cartella_) GTEST_SKIP() << "sqlite3 or python3 is not installed";
  }
  static std::string File(const std::string& nome) { return cartella_->Percorso().string() + "/" + nome; }

  // What sqlite3 reads from a copy of the files (it may write to the ones it opens).
  static json Attese(const std::string& nome, const OSqliteTabella& t) {
    // The copies are named db and db-wal because sqlite3 finds the log by adding the suffix to the
    // database name. The directory is emptied first so that a log from a previous call cannot join
    // another database.
    const std::string copia = cartella_->Percorso().string() + "/copia";
    fs::remove_all(copia);
    fs::create_directory(copia);
    for (const char* suff : {"", "-wal"})
      if (fs::exists(File(nome) + suff)) fs::copy_file(File(nome) + suff, copia + "/db" + suff);
    std::string sql = "SELECT rowid AS __rowid";
    for (const auto& c : t.Colonne) {
      const std::string q = Quota(c, '"');
      // JSON has no byte type, so blobs become "blob:" and their hex digits. Nostre must spell
      // them identically or equal blobs would compare as different.
      sql += ", CASE typeof(" + q + ") WHEN 'blob' THEN 'blob:' || hex(" + q + ") ELSE " + q + " END AS " + q;
    }
    // The order matters because JSON arrays compare by position, and the reader yields rows in its
    // walk's order.
    sql += " FROM " + Quota(t.Nome, '"') + " ORDER BY rowid";
    std::string shell = sql;
    // Inside a single-quoted shell word a quote is written '\''. Moving on by 4 skips the text
    // just inserted; a smaller step would find its quotes and replace them again without end.
    for (size_t i = 0; (i = shell.find('\'', i)) != std::string::npos; i += 4) shell.replace(i, 1, "'\\''");
    const std::string out = Esegui("/usr/bin/sqlite3 -json " + copia + "/db '" + shell + "'");
    fs::remove_all(copia);
    // With -json, sqlite3 prints nothing for a query without rows, and parsing an empty string
    // would throw.
    return out.empty() ? json::array() : json::parse(out);
  }

  // Reads through the same Righe and Avanti path that callers use, so padding of short rows and
  // the rowid alias are part of what gets compared.
  static json Nostre(const OSqliteReader& r, const OSqliteTabella& t) {
    json out = json::array();
    auto righe = r.Righe(t.Nome);
    OSqliteRiga riga;
    while (righe.Avanti(riga)) {
      json o = json::object();
      o["__rowid"] = riga.Rowid;
      for (size_t i = 0; i < t.Colonne.size(); ++i) {
        const auto& v = riga.Valori.at(i);
        // Indexing creates a JSON null, and a NULL value matches none of the branches below, so it
        // stays null as in sqlite3's output.
        json& j = o[t.Colonne[i]];
        if (auto* n = std::get_if<int64_t>(&v)) j = *n;
        else if (auto* d = std::get_if<double>(&v)) j = *d;
        else if (auto* s = std::get_if<std::string>(&v)) j = *s;
        else if (auto* b = std::get_if<OSqliteByte>(&v)) j = "blob:" + OHex::Testo(b->data(), b->size(), true);
      }
      out.push_back(std::move(o));
    }
    return out;
  }

  static inline test::CartellaTemporanea* cartella_ = nullptr;
};

// Each case gives the header facts expected and the number of tables that can be walked, leaving
// out those WITHOUT ROWID. The usable size differs from the page size only for riservati.db, where
// 4096 - 4064 = 32 bytes are reserved.
TEST_F(SqliteReaderTest, EveryTableEqualsSqlite3) {
  const struct {
    const char* file;
    uint32_t pagina, utilizzabile;
    OSqliteReader::Codifica codifica;
    size_t tabelle;
  } casi[] = {
      {"pagine512.db", 512, 512, OSqliteReader::Codifica::Utf8, 2},
      {"pagine4096.db", 4096, 4096, OSqliteReader::Codifica::Utf8, 2},
      {"pagine65536.db", 65536, 65536, OSqliteReader::Codifica::Utf8, 2},
      {"riservati.db", 4096, 4064, OSqliteReader::Codifica::Utf8, 1},
      {"testo-UTF-8.db", 1024, 1024, OSqliteReader::Codifica::Utf8, 1},
      {"testo-UTF-16le.db", 1024, 1024, OSqliteReader::Codifica::Utf16Le, 1},
      {"testo-UTF-16be.db", 1024, 1024, OSqliteReader::Codifica::Utf16Be, 1},
      {"schema.db", 1024, 1024, OSqliteReader::Codifica::Utf8, 4},
      {"abook.sqlite", 4096, 4096, OSqliteReader::Codifica::Utf8, 3},
      // The log left unapplied, damaged in several ways: sqlite3 keeps the same commits.
      {"wal.db", 1024, 1024, OSqliteReader::Codifica::Utf8, 2},
      {"wal-aperta.db", 1024, 1024, OSqliteReader::Codifica::Utf8, 2},
      {"wal-applicato.db", 1024, 1024, OSqliteReader::Codifica::Utf8, 2},
      {"wal-tagliato.db", 1024, 1024, OSqliteReader::Codifica::Utf8, 2},
      {"wal-sale.db", 1024, 1024, OSqliteReader::Codifica::Utf8, 2},
      {"wal-intestazione.db", 1024, 1024, OSqliteReader::Codifica::Utf8, 1},
      {"wal-fino-penultimo.db", 1024, 1024, OSqliteReader::Codifica::Utf8, 2},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.file);
    // Going through Apri matters for the log cases, since it picks up the "-wal" file beside the
    // database.
    const OSqliteReader r = OSqliteReader::Apri(File(c.file));
    EXPECT_EQ(r.DimensionePagina(), c.pagina);
    EXPECT_EQ(r.Utilizzabile(), c.utilizzabile);
    EXPECT_EQ(r.Testo(), c.codifica);
    size_t lette = 0;
    for (const auto& t : r.Tabelle()) {
      // Avanti throws for these tables, so they are neither compared nor counted.
      if (t.SenzaRowid) continue;
      SCOPED_TRACE(t.Nome);
      const json attese = Attese(c.file, t);
      const json nostre = Nostre(r, t);
      // Comparing the sizes first shows a lost row as two plain numbers, ahead of the dump of both
      // arrays.
      EXPECT_EQ(nostre.size(), attese.size());
      EXPECT_EQ(nostre, attese);
      ++lette;
    }
    // Without this count an empty table list would pass, as the loop above would compare nothing.
    EXPECT_EQ(lette, c.tabelle);
  }
}

TEST_F(SqliteReaderTest, WriteAheadLogHoldsWhatTheMainFileLacks) {
  // The table made after the last checkpoint lives only in the log; the main file alone lacks it,
  // and the checkpointed file alone has every row.
  const OSqliteReader conLog = OSqliteReader::Apri(File("wal.db"));
  // An assertion, because the table is dereferenced further down.
  ASSERT_TRUE(conLog.Tabella("solo_wal"));
  // Calling the constructor with no log ignores the "-wal" file lying beside the database, which
  // Apri would have read.
  const OSqliteReader soloFile(test::LeggiFile(File("wal.db")), std::nullopt);
  EXPECT_FALSE(soloFile.Tabella("solo_wal"));
  const OSqliteReader applicato(test::LeggiFile(File("wal-applicato.db")), std::nullopt);
  for (const char* t : {"prima", "solo_wal"})
    EXPECT_EQ(Nostre(conLog, *conLog.Tabella(t)), Nostre(applicato, *applicato.Tabella(t))) << t;
  // A damaged header: the log is ignored whole.
  EXPECT_FALSE(OSqliteReader::Apri(File("wal-intestazione.db")).Tabella("solo_wal"));
  // The uncommitted transaction of the open copy is never seen.
  const OSqliteReader aperta = OSqliteReader::Apri(File("wal-aperta.db"));
  EXPECT_EQ(Nostre(aperta, *aperta.Tabella("prima")), Nostre(conLog, *conLog.Tabella("prima")));
}

TEST_F(SqliteReaderTest, SchemaShapes) {
  const OSqliteReader r = OSqliteReader::Apri(File("schema.db"));
  // The lookup ignores case, while the name returned keeps the spelling of the schema.
  const auto q = r.Tabella("QUOTATA");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->Nome, "Quotata");
  // The comma inside the quoted name must not split the column in two.
  EXPECT_EQ(q->Colonne, (std::vector<std::string>{"id", "altra colonna", "terza, con virgola"}));
  EXPECT_EQ(q->AliasRowid, 0);
  EXPECT_EQ(r.Tabella("conint")->AliasRowid, -1);
  EXPECT_FALSE(r.Tabella("vista"));
  EXPECT_FALSE(r.Tabella("t_testo"));
  // The schema table has no row describing itself, so it cannot be found by name.
  EXPECT_FALSE(r.Tabella("sqlite_master"));
  const auto sr = r.Tabella("sr");
  ASSERT_TRUE(sr);
  EXPECT_TRUE(sr->SenzaRowid);
  OSqliteRiga riga;
  // Creating the enumeration does not fail; the lookup and its error come with the first Avanti.
  // The try block is used in place of EXPECT_THROW so that the message can be checked too.
  auto righe = r.Righe("sr");
  try {
    righe.Avanti(riga);
    ADD_FAILURE();
  } catch (const OSqliteException& e) {
    EXPECT_STREQ(e.what(), "tabelle WITHOUT ROWID non gestite: sr");
  }
  auto mancante = r.Righe("Nessuna");
  try {
    mancante.Avanti(riga);
    ADD_FAILURE();
  } catch (const OSqliteException& e) {
    EXPECT_STREQ(e.what(), "tabella non trovata: Nessuna");
  }
  // Rows written before ALTER TABLE ADD COLUMN get none for the new column.
  auto vecchia = r.Righe("vecchia");
  ASSERT_TRUE(vecchia.Avanti(riga));
  // Asserted before the index below, which would read past the end if the short row had not been
  // padded.
  ASSERT_EQ(riga.Valori.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(riga.Valori[2]));
  // Deleted rows left on freelist pages never come back.
  auto cancellate = r.Righe("cancellate");
  int n = 0;
  while (cancellate.Avanti(riga)) {
    EXPECT_EQ(std::get<std::string>(riga.Valori[1]), "da tenere");
    ++n;
  }
  // The count shows that the loop really ran and that no kept row was lost; the text check alone
  // would pass on an empty table.
  EXPECT_EQ(n, 40);
}

// Colonne is static and needs only the SQL text, so these cases run without the fixture and its
// tools. The alias is a zero-based column index, with -1 for none: in the third case "id" comes
// second and gives 1.
TEST(SqliteColonne, DeclaredTypes) {
  const struct {
    const char* sql;
    std::vector<std::string> colonne;
    int32_t alias;
    bool senza;
  } casi[] = {
      {"CREATE TABLE t (id INTEGER PRIMARY KEY, v)", {"id", "v"}, 0, false},
      {"CREATE TABLE t (id INT PRIMARY KEY, v)", {"id", "v"}, -1, false},
      {"CREATE TABLE t (a, id integer   primary\tkey autoincrement)", {"a", "id"}, 1, false},
      {"CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY)", {"id"}, -1, false},
      {"CREATE TABLE t ('ap' INTEGER PRIMARY KEY)", {"'ap'"}, 0, false},
      {"CREATE TABLE t (\"a\"\"b\" TEXT, [x, y] TEXT, `c` INTEGER PRIMARY KEY)", {"a", "x, y", "c"}, 2, false},
      {"CREATE TABLE t (a NUMERIC(10, 2), b CHECK (a > 0), PRIMARY KEY (a), UNIQUE (b))", {"a", "b"}, -1, false},
      {"CREATE TABLE t (k TEXT PRIMARY KEY) without rowid", {"k"}, -1, true},
      {"CREATE TABLE t (\"open", {}, -1, false},
      {"CREATE TABLE t", {}, -1, false},
      {"CREATE TABLE t (\"aperto INTEGER PRIMARY KEY)", {"aperto INTEGER PRIMARY KEY"}, -1, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.sql);
    const OSqliteTabella t = OSqliteReader::Colonne(c.sql);
    EXPECT_EQ(t.Colonne, c.colonne);
    EXPECT_EQ(t.AliasRowid, c.alias);
    EXPECT_EQ(t.SenzaRowid, c.senza);
  }
}

// The damage in these files lies in the rows, not in the header or schema, so opening succeeds and
// the error appears during the walk.
TEST_F(SqliteReaderTest, DamagedFilesGiveTheirErrors) {
  const struct {
    const char* file;
    const char* tabella;
    // Looked for as a part of the message, since the text for a wrong page type also carries a
    // page number and a type code.
    std::string messaggio;
  } casi[] = {
      {"overflow-ciclo.db", "t", "catena di overflow interrotta"},
      {"overflow-corto.db", "t", "catena di overflow interrotta"},
      {"tipo10.db", "t", "tipo di valore riservato: 10"},
      {"indice-in-tabella.db", "t", "non atteso in una tabella"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.file);
    const OSqliteReader r = OSqliteReader::Apri(File(c.file));
    auto righe = r.Righe(c.tabella);
    OSqliteRiga riga;
    try {
      while (righe.Avanti(riga)) {
      }
      // Reached only if the walk ends without throwing, which would mean the damage went
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const OSqliteException& e) {
      EXPECT_NE(std::string(e.what()).find(c.messaggio), std::string::npos) << e.what();
    }
    // The enumeration is over after its error; the reader still answers.
    EXPECT_FALSE(righe.Avanti(riga));
    EXPECT_TRUE(r.Tabella(c.tabella));
  }
  // The index page is named with its number and its type in hex.
  const OSqliteReader r = OSqliteReader::Apri(File("indice-in-tabella.db"));
  // Relies on the fixture's layout, where the index root is the page right after the root of
  // "piccola".
  const int32_t ix = r.Tabella("piccola")->Radice + 1;
  auto righe = r.Righe("t");
  OSqliteRiga riga;
  try {
    while (righe.Avanti(riga)) {
    }
  } catch (const OSqliteException& e) {
    // Type 10 is printed as two upper-case hex digits, hence 0A.
    EXPECT_STREQ(e.what(), ("pagina " + std::to_string(ix) + ": tipo 0A non atteso in una tabella").c_str());
  }
  // A truncated address book: an error, never a crash or a hang.
  EXPECT_THROW(
      {
        const OSqliteReader t = OSqliteReader::Apri(File("abook-troncato.sqlite"));
        auto p = t.Righe("properties");
        while (p.Avanti(riga)) {
        }
      },
      OSqliteException);
}

TEST(SqliteHeader, Refusals) {
  // Zero everywhere but in the signature: long enough for the header, but with page size 0. Each
  // case changes a few bytes of it to reach one particular refusal.
  std::string buono(1024, '\0');
  buono.replace(0, 16, std::string("SQLite format 3\0", 16));
  // Works on a copy, so the cases stay independent of each other.
  auto con = [&](size_t at, std::initializer_list<uint8_t> b) {
    std::string s = buono;
    for (uint8_t x : b) s[at++] = char(x);
    return s;
  };
  // The cases follow the constructor's checks in order. 99 bytes is one short of the header; 03 00
  // is 768, large enough but no power of two; 00 FF is 255, below the minimum of 512.
  const struct {
    std::string file;
    std::string messaggio;
  } casi[] = {
      {buono.substr(0, 99), "non e' un file SQLite"},
      {con(15, {'x'}), "non e' un file SQLite"},
      {con(16, {0x03, 0x00}), "dimensione di pagina non valida: 768"},
      {con(16, {0x00, 0xFF}), "dimensione di pagina non valida: 255"},
      {con(16, {0x00, 0x00}), "dimensione di pagina non valida: 0"},
      // Page size 65536 (written as 1) with a file of one partial page: page 1 is out of the file.
      {con(16, {0x00, 0x01}), "pagina fuori dal file: 1"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.messaggio);
    try {
      OSqliteReader r(c.file, std::nullopt);
      ADD_FAILURE();
    } catch (const OSqliteException& e) {
      EXPECT_EQ(e.what(), c.messaggio);
    }
  }
  // A missing file is reported as a filesystem error, not an OSqliteException, so callers can tell
  // it from a damaged one.
  EXPECT_THROW(OSqliteReader::Apri("/nonexistent/abook.sqlite"), std::filesystem::filesystem_error);
}

// Checks both the value and where the index stops. Nine FF bytes fill all 64 bits, 8 * 7 from the
// first eight and 8 from the last; eight 80 bytes add only zeros, so the final 01 gives 1.
TEST(SqliteVarint, NineBytesAndBounds) {
  const struct {
    // The entries holding a zero byte are built with an explicit length, since a plain literal
    // would end at it.
    std::string byte;
    uint64_t valore;
    size_t lunghezza;
  } casi[] = {
      {std::string(1, '\0'), 0, 1},
      {"\x7f", 127, 1},
      {std::string("\x81\x00", 2), 128, 2},
      {"\xff\xff\xff\xff\xff\xff\xff\xff\xff", ~0ull, 9},
      {"\x80\x80\x80\x80\x80\x80\x80\x80\x01", 1, 9},
  };
  for (const auto& c : casi) {
    size_t i = 0;
    EXPECT_EQ(OSqliteReader::Varint(c.byte, i), c.valore);
    EXPECT_EQ(i, c.lunghezza);
  }
  size_t i = 0;
  // Both bytes carry the continuation bit, so a third is expected where the view ends.
  EXPECT_THROW(OSqliteReader::Varint(std::string_view("\x81\x82"), i), OSqliteException);
}

}  // namespace
}  // namespace vel
