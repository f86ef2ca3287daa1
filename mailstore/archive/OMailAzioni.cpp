/*
 * Turns queued mail actions into escaped, tab-separated lines and back, and keeps them in a log
 * file. Additions are appended; completed actions are removed by reading the whole queue and
 * replacing the file with what is left. The count is cached with the file's length and
 * modification time, and is trusted only while both still match. The public methods that touch the
 * queue hold the mutex throughout, and the private helpers rely on that.
 */
#include "mailstore/archive/OMailAzioni.h"

#include <sys/stat.h>

#include <filesystem>
#include <unordered_map>

#include "core/OAppendLog.h"
#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OTesto.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

// One action a line; every append reaches the disk before it returns.
const OFormatoLog kFormato{OFormatoLog::Cornice::Riga, "", 0, 0};

// Indexed by the numeric value of OMailTipoAzione for both writing and reading, so the order must
// follow the enum.
const char* kNomi[] = {"AggiungiFlag", "TogliFlag", "Sposta", "Elimina", "AggiungiEtichetta", "TogliEtichetta"};

// Leaves no raw tab or newline in a field, since those separate fields and lines; the backslash is
// doubled so that Unescape can tell it from an escape.
std::string Escape(std::string_view s) {
  std::string r;
  for (char c : s) {
    if (c == '\\') r += "\\\\";
    else if (c == '\t') r += "\\t";
    else if (c == '\n') r += "\\n";
    else r += c;
  }
  return r;
}

std::string Unescape(std::string_view s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      r += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      r += s[i];
    }
  }
  return r;
}

std::optional<uint64_t> Cifre(std::string_view s, uint64_t massimo) {
  if (s.empty() || s.size() > 20) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tests before multiplying, so v never passes the maximum. With 2147483647 and v at 214748364,
    // a final 7 is accepted and an 8 refused.
    if (v > (massimo - uint64_t(c - '0')) / 10) return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
  }
  return v;
}

bool Stato(const std::string& p, int64_t& len, int64_t& tempo) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;
  len = st.st_size;
  // Counts in units of 100 ns: 2 s and 500 ns give 20000005.
  tempo = int64_t(st.st_mtim.tv_sec) * 10'000'000 + st.st_mtim.tv_nsec / 100;
  return true;
}

}  // namespace

std::string OMailAzione::Riga() const {
  // A type without a name is written as its number, so a 7 read by DaRiga is written back as 7.
  std::string r = int(Tipo) >= 0 && int(Tipo) <= 5 ? kNomi[int(Tipo)] : std::to_string(int32_t(Tipo));
  r += '\t';
  r += Escape(Cartella);
  r += '\t';
  r += std::to_string(Uid);
  r += '\t';
  r += std::to_string(uint32_t(Flag));
  r += '\t';
  if (Destinazione) r += Escape(*Destinazione);
  r += '\t';
  r += std::to_string(Id);
  return r;
}

std::optional<OMailAzione> OMailAzione::DaRiga(std::string_view riga) {
  auto campi = testo::Dividi(riga, '\t');
  // Five fields are enough: without the sixth, Id stays 0. A bad type or Uid rejects the line,
  // while unreadable flags or Id become 0.
  if (campi.size() < 5) return std::nullopt;
  OMailAzione a;
  bool trovato = false;
  for (int k = 0; k < 6; ++k)
    if (campi[0] == kNomi[k]) {
      a.Tipo = OMailTipoAzione(k);
      trovato = true;
    }
  if (!trovato) {
    auto v = Cifre(campi[0], INT32_MAX);
    if (!v) return std::nullopt;
    a.Tipo = OMailTipoAzione(int32_t(*v));
  }
  auto uid = Cifre(campi[2], UINT32_MAX);
  if (!uid) return std::nullopt;
  a.Uid = uint32_t(*uid);
  auto f = Cifre(campi[3], UINT32_MAX);
  a.Flag = OMailFlags(f ? uint32_t(*f) : 0);
  std::string d = Unescape(campi[4]);
  // Riga writes an absent destination as an empty field, so empty reads back as none.
  if (!d.empty()) a.Destinazione = d;
  if (campi.size() >= 6) {
    auto id = Cifre(campi[5], INT32_MAX);
    a.Id = id ? int32_t(*id) : 0;
  }
  a.Cartella = Unescape(campi[1]);
  return a;
}

OMailAzioni::OMailAzioni(std::string percorso) : percorso_(std::move(percorso)) {
  OCartelle::CreaPrivate(fs::path(percorso_).parent_path());
}

bool OMailAzioni::CacheValida() const {
  // A negative count means unknown, which forces a new read.
  if (conteggio_ < 0) return false;
  int64_t l, t;
  // A missing file matches only a count remembered while it was missing, stored with zero length
  // and time.
  if (!Stato(percorso_, l, t)) return lunghezza_ == 0 && tempo_ == 0;
  return l == lunghezza_ && t == tempo_;
}

void OMailAzioni::Memorizza(int32_t n) {
  int64_t l = 0, t = 0;
  if (!Stato(percorso_, l, t)) l = t = 0;
  conteggio_ = n;
  lunghezza_ = l;
  tempo_ = t;
}

void OMailAzioni::Aggiungi(const OMailAzione& a) { Aggiungi(std::vector<OMailAzione>{a}); }

void OMailAzioni::Aggiungi(const std::vector<OMailAzione>& azioni) {
  std::string testo;
  for (const auto& a : azioni) kFormato.Incornicia(testo, a.Riga());
  if (testo.empty()) return;
  std::lock_guard g(m_);
  // Asked before the append, which itself changes the length and time compared here.
  bool valida = CacheValida();
  OAppendLog log(percorso_, kFormato, OAppendLog::Sincronia::OgniAccodamento);
  // A line torn by an earlier failed write is cut, so that it does not swallow the first new one.
  log.Rileggi(0);
  log.AccodaIncorniciati(testo);
  log.Chiudi();
  // A valid count grows without rereading the file; otherwise the next Conteggio reads it all.
  if (valida) Memorizza(conteggio_ + int32_t(azioni.size()));
  else conteggio_ = -1;
}

std::vector<OMailAzione> OMailAzioni::TutteLocked() {
  std::vector<OMailAzione> v;
  // A last line without its end is a write that never completed: not an action.
  OAppendLog::Leggi(percorso_, kFormato, [&](int64_t, std::string_view riga) {
    if (auto a = OMailAzione::DaRiga(riga)) v.push_back(std::move(*a));
    return true;
  });
  Memorizza(int32_t(v.size()));
  return v;
}

std::vector<OMailAzione> OMailAzioni::Tutte() {
  std::lock_guard g(m_);
  return TutteLocked();
}

int32_t OMailAzioni::Conteggio() {
  std::lock_guard g(m_);
  if (!CacheValida()) TutteLocked();
  return conteggio_;
}

void OMailAzioni::Completate(const std::vector<OMailAzione>& azioni) {
  std::lock_guard g(m_);
  std::unordered_map<OMailAzione, int> multi;
  // Counts equal actions, so each completed one removes a single copy, the earliest: a queue of A,
  // A, B with one A done keeps A, B.
  for (const auto& a : azioni) ++multi[a];
  std::string testo;
  int32_t tenute = 0;
  // The lock stays held from this read to the rewrite, so no action added through this object in
  // between is lost.
  for (const auto& a : TutteLocked()) {
    auto it = multi.find(a);
    if (it != multi.end() && it->second > 0) {
      --it->second;
      continue;
    }
    kFormato.Incornicia(testo, a.Riga());
    ++tenute;
  }
  OAtomicFile::ScriviByte(percorso_, testo, true);
  Memorizza(tenute);
}

}  // namespace vel
