/*
 * Writes, reads back and removes the desktop entry that starts the program at login. On the way
 * out, separate arguments are quoted one by one, joined with spaces and passed through the file's
 * string escapes; on the way in, ExecDi undoes the escapes and DividiRiga the quotes. The two
 * directions must stay in step, since Allinea reads an entry back and compares its first part with
 * the running executable to decide on a rewrite. Nothing of the entry is kept in memory, so
 * Comando opens the file on each call.
 */
#include "platform/OAvvioAccesso.h"

#include <unicode/uchar.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/OAtomicFile.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "core/VelPaths.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

// Characters that make a part need quotes in an Exec line.
bool Riservato(char c) {
  // Inside the quotes the double quote, backtick, dollar sign and backslash need a backslash too,
  // which ParteDesktop adds; the others need no more than the quotes.
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '"':
    case '\'':
    case '\\':
    case '>':
    case '<':
    case '~':
    case '|':
    case '&':
    case ';':
    case '$':
    case '*':
    case '?':
    case '#':
    case '(':
    case ')':
    case '`': return true;
    default: return false;
  }
}

// The string-value escapes of the file format, applied over the quoted command line.
std::string EscapeStringa(std::string_view s) {
  // Backslashes put in by ParteDesktop are doubled here: the argument $x becomes "\$x" there and
  // "\\$x" in the file.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Undoes EscapeStringa and also accepts \s for a space, which EscapeStringa does not write. An
// unknown escape keeps its backslash and so does a lone one at the end, so no input is refused.
std::string UnescapeStringa(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char n = s[++i];
    switch (n) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; out += n;
    }
  }
  return out;
}

}  // namespace

OAvvioAccesso::OAvvioAccesso(std::string nome, std::optional<fs::path> cartella)
    : nome_(std::move(nome)), cartella_(cartella ? *cartella : CartellaUtente()) {
  if (nome_.empty()) throw std::invalid_argument("empty name for a login item");
  bool ok = utf8::Valido(nome_);
  // Decodifica moves `i` past the code point it reads, hence the loop without a step. Text that is
  // not valid UTF-8 is turned down before decoding. A slash is not accepted, so the entry lies
  // directly in cartella_.
  for (size_t i = 0; ok && i < nome_.size();) {
    char32_t c = utf8::Decodifica(nome_, i);
    ok = c == '-' || c == '.' || c == '_' || u_isalpha(UChar32(c)) || u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER;
  }
  if (!ok) throw std::invalid_argument("bad name for a login item: '" + nome_ + "'");
}

fs::path OAvvioAccesso::CartellaUtente() { return VelPaths::DatiApplicazioneRoaming() / "autostart"; }

std::string OAvvioAccesso::Dove() const { return (cartella_ / (nome_ + ".desktop")).string(); }

std::string OAvvioAccesso::ParteDesktop(std::string_view parte) {
  std::string out;
  // An empty part is quoted as well, or it would vanish between two spaces when the line is split.
  bool quota = parte.empty();
  for (char c : parte) quota = quota || Riservato(c);
  if (quota) out += '"';
  for (char c : parte) {
    if (c == '%') {
      out += "%%";  // field codes are expanded everywhere, quoted or not
      continue;
    }
    if (quota && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quota) out += '"';
  return out;
}

std::string OAvvioAccesso::RigaDesktop(const std::string& eseguibile, const std::vector<std::string>& argomenti) {
  std::string riga = ParteDesktop(eseguibile);
  for (const auto& a : argomenti) riga += " " + ParteDesktop(a);
  return EscapeStringa(riga);
}

// Splits at spaces only. A closing quote must be followed by a space or the end, so "a b"c is
// malformed. A blank line gives an empty list, not none, which is why Allinea tests for both.
std::optional<std::vector<std::string>> OAvvioAccesso::DividiRiga(std::string_view riga) {
  std::vector<std::string> parti;
  size_t i = 0;
  while (i < riga.size()) {
    while (i < riga.size() && riga[i] == ' ') ++i;
    if (i == riga.size()) break;
    std::string p;
    if (riga[i] == '"') {
      ++i;
      bool chiuso = false;
      while (i < riga.size()) {
        char c = riga[i++];
        if (c == '"') {
          chiuso = true;
          break;
        }
        // The character after a backslash is taken literally, so an escaped quote does not close
        // the part.
        if (c == '\\' && i < riga.size()) c = riga[i++];
        if (c == '%' && i < riga.size() && riga[i] == '%') ++i;
        p += c;
      }
      if (!chiuso || (i < riga.size() && riga[i] != ' ')) return std::nullopt;
    } else {
      while (i < riga.size() && riga[i] != ' ') {
        char c = riga[i++];
        // Two percent signs stand for one; a single one is kept, so a field code such as %u comes
        // through as the text %u.
        if (c == '%' && i < riga.size() && riga[i] == '%') ++i;
        p += c;
      }
    }
    parti.push_back(std::move(p));
  }
  return parti;
}

bool OAvvioAccesso::Installa(const std::string& eseguibile, const std::vector<std::string>& argomenti,
                             std::string& errore) const {
  errore.clear();
  std::string testo = "[Desktop Entry]\nType=Application\nName=" + EscapeStringa(nome_) +
                      "\nExec=" + RigaDesktop(eseguibile, argomenti) + "\nTerminal=false\n";
  try {
    OAtomicFile::ScriviTesto(cartella_ / (nome_ + ".desktop"), testo, true);
    return true;
  } catch (const std::exception& e) {
    errore = e.what();
    return false;
  }
}

bool OAvvioAccesso::Togli(std::string& errore) const {
  errore.clear();
  std::error_code ec;
  fs::remove(cartella_ / (nome_ + ".desktop"), ec);
  // An entry that is already absent counts as removed, so switching off twice succeeds.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    errore = ec.message();
    return false;
  }
  return true;
}

std::optional<std::string> OAvvioAccesso::Comando() const { return ExecDi(cartella_ / (nome_ + ".desktop")); }

std::optional<std::string> OAvvioAccesso::ExecDi(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string riga;
  bool gruppo = false;
  int righe = 0;
  while (std::getline(in, riga) && ++righe < 10000) {
    std::string_view r = testo::Trim(riga);
    if (r.starts_with("[")) {
      // Each group header sets the flag anew, so an Exec key in another group is passed over.
      gruppo = r == "[Desktop Entry]";
      continue;
    }
    if (!gruppo || !r.starts_with("Exec")) continue;
    std::string_view resto = testo::TrimInizio(r.substr(4));
    // The key must be exactly Exec: "ExecStart=x" leaves "Start=x" and is skipped, while "Exec =
    // x" is accepted.
    if (!resto.starts_with("=")) continue;
    return UnescapeStringa(testo::TrimInizio(resto.substr(1)));
  }
  return std::nullopt;
}

OAvvioAccesso VelAvvioAccesso::Voce() {
  if (auto p = VelPaths::Profilo()) return OAvvioAccesso("Velmaris", *p / "autostart");
  return OAvvioAccesso("Velmaris");
}

std::optional<std::string> VelAvvioAccesso::Eseguibile() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  // An executable replaced on disk while running (an update) still names its path.
  std::string s = p.string();
  // Ten is the length of " (deleted)", which Linux appends to the link's target.
  if (s.ends_with(" (deleted)")) s.resize(s.size() - 10);
  return s;
}

bool VelAvvioAccesso::Imposta(bool attivo, std::string& errore) {
  OAvvioAccesso v = Voce();
  // Removal comes before the path lookup, so switching off works even when the executable cannot
  // be found.
  if (!attivo) return v.Togli(errore);
  auto exe = Eseguibile();
  if (!exe) {
    errore = "program path unknown";
    return false;
  }
  return v.Installa(*exe, {"--accesso"}, errore);
}

void VelAvvioAccesso::Allinea(bool impostazione) {
  if (!impostazione) return;
  auto exe = Eseguibile();
  if (!exe) return;
  OAvvioAccesso v = Voce();
  if (auto cmd = v.Comando()) {
    // Paths are case-sensitive here: only the same executable, exactly, counts as aligned.
    auto parti = OAvvioAccesso::DividiRiga(*cmd);
    // Arguments are not compared. A missing entry, a malformed line and an empty command all fall
    // through to the rewrite.
    if (parti && !parti->empty() && parti->front() == *exe) return;
  }
  std::string errore;
  if (Imposta(true, errore)) OLog::Log("avvio all'accesso: voce aggiornata (" + v.Dove() + ")");
  else OLog::Log("avvio all'accesso non aggiornato: " + errore);
}

}  // namespace vel
