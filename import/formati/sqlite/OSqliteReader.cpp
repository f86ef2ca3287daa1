/*
 * Turns the bytes of a SQLite database file, and of its write-ahead log when given, into table
 * descriptions and rows. The constructor checks the header, indexes the committed log pages, then
 * walks the schema b-tree from page 1 to fill the table list. Righe_ finds a table by name and
 * drives a Scorri, which takes pages from Pagina, gathers a cell's bytes with Carico and decodes
 * them with Record. The log index must be complete before the first page is fetched, because
 * Pagina prefers a log image to the main file. Page views point into the reader's own strings, so
 * a walk needs its reader alive and unmoved.
 */
#include "import/formati/sqlite/OSqliteReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/OLetturaLimitata.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"

namespace vel {

namespace {

// The casts to uint8_t matter where char is signed: byte 0xFF would otherwise widen to 0xFFFFFFFF
// and swamp the other byte in the OR.
uint32_t Be16(std::string_view s, size_t i) {
  if (i + 2 > s.size()) throw OSqliteException("lettura fuori dalla pagina: file danneggiato");
  return uint32_t(uint8_t(s[i])) << 8 | uint8_t(s[i + 1]);
}

uint32_t Be32(std::string_view s, size_t i) {
  if (i + 4 > s.size()) throw OSqliteException("lettura fuori dalla pagina: file danneggiato");
  return uint32_t(uint8_t(s[i])) << 24 | uint32_t(uint8_t(s[i + 1])) << 16 | uint32_t(uint8_t(s[i + 2])) << 8 |
         uint8_t(s[i + 3]);
}

// Has no bounds check of its own, so i + 4 must lie within s; ApplicaWal measures the header and
// each frame before it calls Checksum.
uint32_t Le32(std::string_view s, size_t i) {
  return uint32_t(uint8_t(s[i])) | uint32_t(uint8_t(s[i + 1])) << 8 | uint32_t(uint8_t(s[i + 2])) << 16 |
         uint32_t(uint8_t(s[i + 3])) << 24;
}

// Bytes from 0x80 up count as word characters, so a non-ASCII UTF-8 letter in front of INTEGER
// ends the skip in AliasDiRowid and the match fails.
constexpr bool Parola(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// "^\W*INTEGER\s+PRIMARY\s+KEY" on upper-case text, matched by hand.
bool AliasDiRowid(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && !Parola(uint8_t(s[i]))) ++i;
  auto parola = [&](std::string_view w) {
    if (s.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  };
  auto spazi = [&] {
    const size_t da = i;
    while (i < s.size() && testo::IsSpazio(s[i])) ++i;
    // At least one space is required between the words; "INTEGER   PRIMARY\tKEY AUTOINCREMENT"
    // matches, and what follows KEY is not looked at.
    return i > da;
  };
  return parola("INTEGER") && spazi() && parola("PRIMARY") && spazi() && parola("KEY");
}

// Pairs the bytes low first for little-endian text, so 41 00 becomes U+0041. An odd byte at the
// end adds one kSostituto instead of vanishing.
std::string TestoUtf16(std::string_view b, bool bigEndian) {
  if (bigEndian) return utf8::DaUtf16Be(b);
  std::u16string u;
  u.reserve(b.size() / 2 + 1);
  for (size_t i = 0; i + 1 < b.size(); i += 2) u.push_back(char16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8));
  std::string out = utf8::DaUtf16(u);
  if (b.size() % 2) out += utf8::Codifica(utf8::kSostituto);
  return out;
}

}  // namespace

std::string OSqliteTabella::ToString() const {
  return fmt::format(
      "OSqliteTabella {{ Nome = {}, Radice = {}, Colonne = [{}], AliasRowid = {}, SenzaRowid = {}, Sql = {} }}", Nome,
      Radice, testo::Unisci(Colonne, ", "), AliasRowid, SenzaRowid, Sql);
}

// Only the size error becomes an OSqliteException; other filesystem errors reach the caller
// unchanged. An empty result means an absent file to Apri, which accepts that for the log but not
// for the database.
std::optional<std::string> OSqliteReader::LeggiCondiviso(const std::filesystem::path& p) {
  try {
    return OLetturaLimitata::Leggi(p, kMassimoFile);
  } catch (const std::filesystem::filesystem_error& e) {
    if (e.code() == std::errc::file_too_large) throw OSqliteException("file troppo grande: " + p.filename().string());
    throw;
  }
}

OSqliteReader OSqliteReader::Apri(const std::filesystem::path& percorso) {
  auto principale = LeggiCondiviso(percorso);
  if (!principale)
    throw std::filesystem::filesystem_error("file SQLite non trovato", percorso,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  auto wal = LeggiCondiviso(percorso.string() + "-wal");
  return OSqliteReader(std::move(*principale), std::move(wal));
}

OSqliteReader::OSqliteReader(std::string principale, std::optional<std::string> wal)
    : principale_(std::move(principale)) {
  // The explicit length keeps the final zero byte in the view; built from the bare literal it
  // would stop at 15 characters.
  static constexpr std::string_view kFirma("SQLite format 3\0", 16);
  // Requiring the full 100-byte header first keeps the fixed reads at offsets 16, 20 and 56 in
  // range.
  if (principale_.size() < 100 || std::string_view(principale_).substr(0, 16) != kFirma)
    throw OSqliteException("non e' un file SQLite");
  const uint32_t v = Be16(principale_, 16);
  // 65536 does not fit in the two-byte field, so the format stores it as 1.
  dimensionePagina_ = v == 1 ? 65536 : v;
  // A power of two shares no bit with itself minus one: 4096 & 4095 is 0, while 768 & 767 is 512
  // and is refused.
  if (dimensionePagina_ < 512 || (dimensionePagina_ & (dimensionePagina_ - 1)) != 0)
    throw OSqliteException("dimensione di pagina non valida: " + std::to_string(v));
  // Byte 20 counts the bytes reserved at the end of every page: 4096 with 32 reserved leaves 4064,
  // the figure Carico splits payloads by.
  utilizzabile_ = dimensionePagina_ - uint8_t(principale_[20]);
  const uint32_t c = Be32(principale_, 56);
  codifica_ = c == 2 ? Codifica::Utf16Le : c == 3 ? Codifica::Utf16Be : Codifica::Utf8;
  pagine_ = int64_t(principale_.size() / dimensionePagina_);
  if (wal) {
    wal_ = std::move(*wal);
    ApplicaWal();
  }
  LeggiSchema();
}

// Adds two 32-bit words per step with unsigned wraparound. s1 and s2 go in and out, so successive
// calls continue one sum: from 0, 0 the words 1, 2 give 1, 3, and then 3, 4 give 7, 14.
void OSqliteReader::Checksum(std::string_view b, size_t inizio, size_t lunghezza, bool bigEndian, uint32_t& s1,
                             uint32_t& s2) {
  for (size_t i = inizio; i + 8 <= inizio + lunghezza; i += 8) {
    const uint32_t x0 = bigEndian ? Be32(b, i) : Le32(b, i);
    const uint32_t x1 = bigEndian ? Be32(b, i + 4) : Le32(b, i + 4);
    s1 += x0 + s2;
    s2 += x1 + s1;
  }
}

// Copies no page: it only records where in wal_ each committed image starts. A log whose header
// fails a test is ignored, and the main file is read alone.
void OSqliteReader::ApplicaWal() {
  const std::string_view w(wal_);
  if (w.size() < 32) return;
  const uint32_t magia = Be32(w, 0);
  if (magia != 0x377F0682 && magia != 0x377F0683) return;
  // The magic number chooses the byte order of the summed words only; header fields and stored
  // sums are big-endian in both cases.
  const bool be = magia == 0x377F0683;
  const uint32_t pag = Be32(w, 8);
  if ((pag == 1 ? 65536u : pag) != dimensionePagina_) return;
  uint32_t s1 = 0, s2 = 0;
  Checksum(w, 0, 24, be, s1, s2);
  if (s1 != Be32(w, 24) || s2 != Be32(w, 28)) return;
  const uint32_t sale1 = Be32(w, 16), sale2 = Be32(w, 20);
  std::map<int32_t, size_t> inSospeso;
  for (size_t f = 32; f + 24 + dimensionePagina_ <= w.size(); f += 24 + dimensionePagina_) {
    // Differing salts mark frames left over from an earlier use of the log, so the valid part ends
    // here.
    if (Be32(w, f + 8) != sale1 || Be32(w, f + 12) != sale2) break;
    // The sum covers the first 8 bytes of the frame header and the page, leaving out the salts and
    // the stored sum. It carries on from the previous frame, so after one mismatch no later frame
    // can be verified.
    Checksum(w, f, 8, be, s1, s2);
    Checksum(w, f + 24, dimensionePagina_, be, s1, s2);
    if (s1 != Be32(w, f + 16) || s2 != Be32(w, f + 20)) break;
    inSospeso[int32_t(Be32(w, f))] = f + 24;
    // A nonzero word here marks the last frame of a transaction. Only then do the pending pages
    // become visible; with a commit on frame 3, a frame 4 without its own commit is dropped on
    // return. Later images of a page replace earlier ones.
    if (Be32(w, f + 4) != 0) {
      for (const auto& [n, o] : inSospeso) walPagine_[n] = o;
      inSospeso.clear();
    }
  }
}

// Page numbers start at 1, so with 1024-byte pages page 3 begins at offset 2048. The log is
// searched first, which also serves pages lying beyond the end of the main file.
std::string_view OSqliteReader::Pagina(int64_t n) const {
  if (n >= INT32_MIN && n <= INT32_MAX) {
    if (auto it = walPagine_.find(int32_t(n)); it != walPagine_.end())
      return std::string_view(wal_).substr(it->second, dimensionePagina_);
  }
  if (n >= 1 && uint64_t(n) * dimensionePagina_ <= principale_.size())
    return std::string_view(principale_).substr(size_t(n - 1) * dimensionePagina_, dimensionePagina_);
  throw OSqliteException("pagina fuori dal file: " + std::to_string(n));
}

uint64_t OSqliteReader::Varint(std::string_view s, size_t& i) {
  uint64_t v = 0;
  for (int k = 0; k < 9; ++k) {
    if (i >= s.size()) throw OSqliteException("varint fuori dalla pagina: file danneggiato");
    const uint8_t b = uint8_t(s[i++]);
    // The ninth byte gives all 8 bits, completing 8 * 7 + 8 = 64. Earlier bytes give 7 each: 81 00
    // is 1 << 7 | 0 = 128.
    if (k == 8) return v << 8 | b;
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) return v;
  }
  return v;
}

std::string OSqliteReader::Carico(std::string_view pagina, size_t posizione, uint64_t p) const {
  const uint64_t u = utilizzabile_;
  // Nothing the two files hold can be larger: refuse before allocating.
  if (p > principale_.size() + wal_.size()) throw OSqliteException("carico piu' grande del file: file danneggiato");
  auto locale = [&](size_t n) {
    // Comparing n with the space left avoids a sum that could overflow, and the first test keeps
    // the subtraction from wrapping.
    if (posizione > pagina.size() || n > pagina.size() - posizione)
      throw OSqliteException("cella fuori dalla pagina: file danneggiato");
    return pagina.substr(posizione, n);
  };
  if (p <= u - 35) return std::string(locale(size_t(p)));
  // Works out how much of a long payload stays in the cell. With u = 4096, m is 489; p = 5000
  // gives k = 489 + 4511 % 4092 = 908, which fits, leaving 4092 bytes, exactly one overflow page.
  // For p = 4500, k is 4500, above 4061, so only 489 stay.
  const uint64_t m = ((u - 12) * 32 / 255) - 23;
  const uint64_t k = m + ((p - m) % (u - 4));
  const size_t qui = size_t(k <= u - 35 ? k : m);
  std::string out;
  out.reserve(size_t(p));
  out.append(locale(qui));
  uint32_t prossima = Be32(pagina, posizione + qui);
  std::unordered_set<uint32_t> viste;
  while (out.size() < p && prossima != 0) {
    // A page met twice means the chain loops.
    if (!viste.insert(prossima).second) throw OSqliteException("catena di overflow interrotta");
    const std::string_view o = Pagina(prossima);
    const size_t n = size_t(std::min<uint64_t>(p - out.size(), u - 4));
    if (4 + n > o.size()) throw OSqliteException("catena di overflow interrotta");
    out.append(o.substr(4, n));
    prossima = Be32(o, 0);
  }
  if (out.size() < p) throw OSqliteException("catena di overflow interrotta");
  return out;
}

// A record is its header length (which counts its own bytes), one type per value, then the values
// back to back. All types are read first, from a view cut at the header's end so that no varint
// strays into the values.
std::vector<OSqliteValore> OSqliteReader::Record(std::string_view c) const {
  size_t i = 0;
  const uint64_t intestazione = Varint(c, i);
  if (intestazione > c.size()) throw OSqliteException("intestazione del record fuori dal carico: file danneggiato");
  std::vector<int64_t> tipi;
  while (i < intestazione) tipi.push_back(int64_t(Varint(c.substr(0, size_t(intestazione)), i)));
  std::vector<OSqliteValore> out;
  out.reserve(tipi.size());
  size_t corpo = size_t(intestazione);
  auto prendi = [&](uint64_t n) {
    if (n > c.size() - corpo) throw OSqliteException("valore fuori dal record: file danneggiato");
    const std::string_view v = c.substr(corpo, size_t(n));
    corpo += size_t(n);
    return v;
  };
  for (const int64_t t : tipi) {
    if (t == 0) {
      out.emplace_back(std::monostate{});
    } else if (t >= 1 && t <= 6) {
      static constexpr int kByte[] = {0, 1, 2, 3, 4, 6, 8};
      const std::string_view b = prendi(uint64_t(kByte[t]));
      // Reading the first byte as signed extends the sign: FF FE starts at -1 and ends at -2.
      int64_t v = int8_t(b[0]);
      for (size_t k = 1; k < b.size(); ++k) v = int64_t(uint64_t(v) << 8 | uint8_t(b[k]));
      out.emplace_back(v);
    } else if (t == 7) {
      const std::string_view b = prendi(8);
      uint64_t bits = 0;
      for (char ch : b) bits = bits << 8 | uint8_t(ch);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      out.emplace_back(d);
    } else if (t == 8 || t == 9) {
      out.emplace_back(int64_t(t - 8));
    } else if (t == 10 || t == 11 || t < 0) {
      // A type varint above the int64_t range turns negative in the cast and must stop here,
      // before a length is computed from it.
      throw OSqliteException("tipo di valore riservato: " + std::to_string(t));
    } else if (t % 2 == 0) {
      // Even types from 12 are blobs and odd ones from 13 are text: 16 is a 2-byte blob, 17 a
      // 2-byte text, and 13 an empty text, distinct from NULL.
      const std::string_view b = prendi(uint64_t(t - 12) / 2);
      out.emplace_back(OSqliteByte(b.begin(), b.end()));
    } else {
      const std::string_view b = prendi(uint64_t(t - 13) / 2);
      if (codifica_ == Codifica::Utf8) out.emplace_back(utf8::Valido(b) ? std::string(b) : utf8::Ripara(b));
      else out.emplace_back(TestoUtf16(b, codifica_ == Codifica::Utf16Be));
    }
  }
  return out;
}

bool OSqliteReader::Scorri::Prossima(OSqliteRiga& riga) {
  while (!fine_) {
    if (cella_ < celle_) {
      const int indice = cella_++;
      // Cell pointers follow the 8-byte leaf header, so on page 1 the third is at 100 + 8 + 4 =
      // 112. The offset stored there counts from the page start, not from the header.
      const size_t punta = Be16(foglia_, intestazione_ + 8 + 2 * size_t(indice));
      size_t i = punta;
      const uint64_t p = Varint(foglia_, i);
      riga.Rowid = int64_t(Varint(foglia_, i));
      riga.Valori = r_->Record(r_->Carico(foglia_, i, p));
      return true;
    }
    if (pila_.empty()) {
      fine_ = true;
      break;
    }
    const int64_t n = pila_.back();
    pila_.pop_back();
    // Skipping pages already taken makes a pointer back to an ancestor harmless to the walk's end.
    if (!prese_.insert(n).second) continue;
    if (int64_t(prese_.size()) > r_->pagine_ + int64_t(r_->walPagine_.size()) + 1) {
      fine_ = true;  // more pages than the files hold: a loop, end quietly
      break;
    }
    const std::string_view pagina = r_->Pagina(n);
    const size_t h = n == 1 ? 100 : 0;
    if (h >= pagina.size()) throw OSqliteException("lettura fuori dalla pagina: file danneggiato");
    const uint8_t tipo = uint8_t(pagina[h]);
    const int celle = int(Be16(pagina, h + 3));
    if (tipo == 13) {
      if (h + 8 + 2 * size_t(celle) > pagina.size())
        throw OSqliteException("puntatori di cella fuori dalla pagina: file danneggiato");
      foglia_ = pagina;
      intestazione_ = h;
      cella_ = 0;
      celle_ = celle;
    } else if (tipo == 5) {
      if (h + 12 + 2 * size_t(celle) > pagina.size())
        throw OSqliteException("puntatori di cella fuori dalla pagina: file danneggiato");
      // Children are gathered left to right with the rightmost, kept in the header, last, then
      // pushed in reverse. For 4, 7 and rightmost 9 the stack receives 9, 7, 4, so 4 is popped
      // first and rows come in tree order.
      std::vector<int64_t> figli;
      figli.reserve(size_t(celle) + 1);
      for (int k = 0; k < celle; ++k) figli.push_back(Be32(pagina, Be16(pagina, h + 12 + 2 * size_t(k))));
      figli.push_back(Be32(pagina, h + 8));
      pila_.insert(pila_.end(), figli.rbegin(), figli.rend());
    } else {
      throw OSqliteException(fmt::format("pagina {}: tipo {:02X} non atteso in una tabella", n, tipo));
    }
  }
  return false;
}

// The schema is itself a table rooted at page 1, with type, name, owning table, root page and SQL
// in each row. Errors met here leave through the constructor.
void OSqliteReader::LeggiSchema() {
  Scorri s(*this, 1);
  OSqliteRiga r;
  while (s.Prossima(r)) {
    const auto& v = r.Valori;
    if (v.size() < 5) continue;
    const auto* tipo = std::get_if<std::string>(&v[0]);
    const auto* nome = std::get_if<std::string>(&v[1]);
    const auto* radice = std::get_if<int64_t>(&v[3]);
    if (!tipo || *tipo != "table" || !nome || !radice) continue;
    const auto* sql = std::get_if<std::string>(&v[4]);
    OSqliteTabella t = Colonne(sql ? *sql : std::string_view());
    t.Nome = *nome;
    t.Radice = int32_t(*radice);
    t.Sql = sql ? *sql : "";
    tabelle_.push_back(std::move(t));
  }
}

OSqliteTabella OSqliteReader::Colonne(std::string_view sql) {
  OSqliteTabella t;
  const size_t apre = sql.find('(');
  const size_t chiude = sql.rfind(')');
  if (apre == std::string_view::npos || chiude == std::string_view::npos || chiude <= apre) return t;
  // Only the text after the last parenthesis is searched, so a column whose name contains the word
  // does not count.
  t.SenzaRowid = testo::TrovaIgnoraCase(sql.substr(chiude + 1), "WITHOUT") != std::string_view::npos;
  const std::string_view dentro = sql.substr(apre + 1, chiude - apre - 1);
  std::vector<std::string_view> pezzi;
  // Holds the closing character awaited, or 0 outside quotes. A doubled quote closes and reopens
  // at once, so commas after it stay protected; in "a NUMERIC(10, 2), b" only the second comma
  // splits.
  char quota = 0;
  int profondita = 0;
  size_t da = 0;
  for (size_t i = 0; i < dentro.size(); ++i) {
    const char c = dentro[i];
    if (quota) {
      if (c == quota) quota = 0;
    } else if (c == '"' || c == '\'' || c == '`') {
      quota = c;
    } else if (c == '[') {
      quota = ']';
    } else if (c == '(') {
      ++profondita;
    } else if (c == ')') {
      --profondita;
    } else if (c == ',' && profondita == 0) {
      pezzi.push_back(dentro.substr(da, i - da));
      da = i + 1;
    }
  }
  pezzi.push_back(dentro.substr(da));
  for (std::string_view pezzo : pezzi) {
    pezzo = testo::Trim(pezzo);
    if (pezzo.empty()) continue;
    // The parenthesis among the delimiters lets "UNIQUE(b)" yield the bare keyword. A quoted
    // column name keeps its quote here and so never equals one.
    const size_t fineParola = pezzo.find_first_of(" \t\r\n(");
    const std::string primo = testo::Maiuscolo(pezzo.substr(0, fineParola));
    if (primo == "CONSTRAINT" || primo == "PRIMARY" || primo == "UNIQUE" || primo == "CHECK" || primo == "FOREIGN")
      continue;
    std::string_view nome, resto;
    const char c0 = pezzo[0];
    if (c0 == '"' || c0 == '[' || c0 == '`') {
      const char chiusa = c0 == '[' ? ']' : c0;
      const size_t j = pezzo.find(chiusa, 1);
      if (j == std::string_view::npos) {
        nome = pezzo.substr(1);
      } else {
        nome = pezzo.substr(1, j - 1);
        resto = pezzo.substr(j + 1);
      }
    } else {
      const size_t j = pezzo.find_first_of(" \t\r\n");
      nome = pezzo.substr(0, j);
      if (j != std::string_view::npos) resto = pezzo.substr(j);
    }
    // Runs before the column is appended, when size() is still this column's index.
    if (AliasDiRowid(testo::Maiuscolo(resto))) t.AliasRowid = int32_t(t.Colonne.size());
    t.Colonne.emplace_back(nome);
  }
  return t;
}

std::optional<OSqliteTabella> OSqliteReader::Tabella(std::string_view nome) const {
  const std::string cercato = utf8::MinuscoloInvariante(nome);
  for (const auto& t : tabelle_)
    if (utf8::MinuscoloInvariante(t.Nome) == cercato) return t;
  return std::nullopt;
}

bool OSqliteReader::Righe_::Avanti(OSqliteRiga& riga) {
  if (!tabella_) {
    tabella_ = r_->Tabella(nome_);
    if (!tabella_) throw OSqliteException("tabella non trovata: " + nome_);
    if (tabella_->SenzaRowid) throw OSqliteException("tabelle WITHOUT ROWID non gestite: " + nome_);
    scorri_.emplace(*r_, tabella_->Radice);
  }
  try {
    if (!scorri_->Prossima(riga)) return false;
  } catch (...) {
    scorri_->Ferma();  // an error ends this enumeration
    throw;
  }
  // Rows stored before a column was added are shorter; the added values are NULL. This comes
  // before the alias step, which needs the slot to exist.
  if (riga.Valori.size() < tabella_->Colonne.size()) riga.Valori.resize(tabella_->Colonne.size());
  // SQLite stores NULL in the record for a column that aliases the rowid, so the real value is put
  // in from the cell's key.
  if (tabella_->AliasRowid >= 0 && size_t(tabella_->AliasRowid) < riga.Valori.size())
    riga.Valori[size_t(tabella_->AliasRowid)] = riga.Rowid;
  return true;
}

}  // namespace vel
