#include "chat/VelCronologiaChat.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/OCartelle.h"
#include "core/OFd.h"
#include "core/OHex.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

constexpr size_t kRigheDuplicati = 200;
// An escaped name longer than this becomes a hash: room is left for ".log", ".chiusa" and a number.
constexpr size_t kNomeMassimo = 255 - 4 - 15;
constexpr std::string_view kPrefissoHash = "%%";

[[noreturn]] void ErroreSistema(const std::string& cosa, const fs::path& file) {
  throw std::system_error(errno, std::generic_category(), cosa + " " + file.string());
}

std::string MinuscoloInvariante(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c);
      ++i;
      continue;
    }
    utf8::Codifica(char32_t(u_tolower(UChar32(utf8::Decodifica(s, i)))), out);
  }
  return out;
}

bool NonRiservato(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string Codifica(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (NonRiservato(c)) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> Decodifica(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int a = OHex::Cifra(s[i + 1]), b = OHex::Cifra(s[i + 2]);
    if (a < 0 || b < 0) return std::nullopt;
    out += char(a * 16 + b);
    i += 2;
  }
  return out;
}

std::string Sha256Hex(std::string_view s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  return OHex::Testo(d, sizeof d);
}

// Controls in a sender would split the line or forge fields: they become blanks.
std::string Mittente(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// CR dropped, backslash and LF escaped, TAB made a blank: one line, read back as written.
void TestoInRiga(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '\r': break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += ' '; break;
      default: out += c;
    }
  }
}

std::string TestoDaRiga(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == '\\')) {
      out += s[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string Ora(ODataOra ora) {
  if (ora.Tipo == ODataOraTipo::Locale) ora = ora.Utc();
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02dZ", ora.Anno(), ora.Mese(), ora.Giorno(), ora.Ora(),
                ora.Minuto(), ora.Secondo());
  return b;
}

std::string Inizio(ODataOra ora, std::string_view mittente) { return Ora(ora) + '\t' + Mittente(mittente) + '\t'; }

void ScriviTutto(int fd, std::string_view dati, const fs::path& file) {
  while (!dati.empty()) {
    ssize_t n = ::write(fd, dati.data(), dati.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ErroreSistema("scrittura della cronologia", file);
    }
    dati.remove_prefix(size_t(n));
  }
}

}  // namespace

VelCronologiaChat::VelCronologiaChat(fs::path radice) : radice_(std::move(radice)) { OCartelle::CreaPrivate(radice_); }

bool VelCronologiaChat::AccountValido(std::string_view a) {
  if (a.empty() || a.size() > 64) return false;
  for (char c : a)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

std::string VelCronologiaChat::NomeFile(std::string_view conversazione) {
  std::string minuscolo = MinuscoloInvariante(conversazione);
  std::string nome = Codifica(minuscolo);
  if (nome.size() > kNomeMassimo) nome = std::string(kPrefissoHash) + Sha256Hex(minuscolo);
  return nome + ".log";
}

std::string VelCronologiaChat::Chiave(std::string_view account, std::string_view conversazione) {
  return std::string(account) + "|" + MinuscoloInvariante(conversazione);
}

fs::path VelCronologiaChat::File(std::string_view account, std::string_view conversazione) const {
  return radice_ / std::string(account) / NomeFile(conversazione);
}

std::string VelCronologiaChat::Riga(ODataOra ora, std::string_view mittente, bool mio, std::string_view testo) {
  std::string r = Inizio(ora, mittente);
  r += mio ? "1\t" : "0\t";
  TestoInRiga(r, testo);
  r += '\n';
  return r;
}

std::optional<VelMessaggioChat> VelCronologiaChat::Leggi(std::string_view riga) {
  size_t t1 = riga.find('\t');
  if (t1 == std::string_view::npos) return std::nullopt;
  size_t t2 = riga.find('\t', t1 + 1);
  if (t2 == std::string_view::npos) return std::nullopt;
  size_t t3 = riga.find('\t', t2 + 1);
  if (t3 == std::string_view::npos) return std::nullopt;
  auto ora = ODataOra::DaIso(riga.substr(0, t1));
  if (!ora) return std::nullopt;
  if (ora->Tipo == ODataOraTipo::NonSpecificato) ora->Tipo = ODataOraTipo::Utc;
  VelMessaggioChat m;
  m.Da = std::string(riga.substr(t1 + 1, t2 - t1 - 1));
  m.DaIndirizzo = m.Da;
  m.Mio = riga.substr(t2 + 1, t3 - t2 - 1) == "1";
  m.Data = ora->Locale();
  m.Testo = TestoDaRiga(riga.substr(t3 + 1));
  m.Letto = true;
  return m;
}

void VelCronologiaChat::Aggiungi(std::string_view account, std::string_view conversazione, ODataOra ora,
                                 std::string_view mittente, bool mio, std::string_view testo, bool daLeggere) {
  if (!AccountValido(account)) {
    VelLog::Info("cronologia chat: identificativo di account non valido, messaggio non salvato");
    return;
  }
  const std::string nome = NomeFile(conversazione);
  const fs::path cartella = radice_ / std::string(account);
  const fs::path file = cartella / nome;
  std::string riga = Riga(ora, mittente, mio, testo);
  std::lock_guard lk(m_);
  if (!cartelle_.contains(account)) {
    OCartelle::CreaPrivate(cartella);
    cartelle_.emplace(account);
  }
  const std::string chiaveFile = file.native();
  OFd fd(::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.Valido() && errno == ENOENT) {  // the folder went away under us
    OCartelle::CreaPrivate(cartella);
    fd = OFd(::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  }
  if (!fd.Valido()) ErroreSistema("apertura della cronologia", file);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) ErroreSistema("lettura della cronologia", file);
  // Its last byte is looked at every time: another hand may have rewritten the file to the very size
  // we left it at, so the size alone cannot tell a torn last line.
  if (st.st_size > 0) {
    char ultimo = '\n';
    if (::pread(fd.get(), &ultimo, 1, st.st_size - 1) != 1) ultimo = '\n';
    if (ultimo != '\n') riga.insert(riga.begin(), '\n');  // a torn last line never swallows this one
  }
  auto noto = integri_.find(chiaveFile);
  if (noto == integri_.end() || noto->second != int64_t(st.st_size)) {
    // Not as we left it (new to us, or changed by another hand).
    if (nome.starts_with(kPrefissoHash)) {
      fs::path accanto = cartella / (nome.substr(0, nome.size() - 4) + ".nome");
      if (!fs::exists(accanto)) {
        std::string id = MinuscoloInvariante(conversazione);
        OFd n(::open(accanto.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!n.Valido()) ErroreSistema("apertura della cronologia", accanto);
        ScriviTutto(n.get(), id, accanto);
      }
    }
  }
  integri_.erase(chiaveFile);
  ScriviTutto(fd.get(), riga, file);
  integri_[chiaveFile] = int64_t(st.st_size) + int64_t(riga.size());
  if (daLeggere) ++contatori_[Chiave(account, conversazione)];
}

std::vector<std::string> VelCronologiaChat::Coda(const fs::path& file, size_t quante) const {
  std::vector<std::string> righe;
  if (quante == 0) return righe;
  std::string coda;
  off_t pos = 0;
  {
    std::lock_guard lk(m_);
    OFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valido()) {
      if (errno == ENOENT || errno == ENOTDIR) return righe;
      ErroreSistema("lettura della cronologia", file);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) ErroreSistema("lettura della cronologia", file);
    pos = st.st_size;
    size_t blocco = 16384;
    size_t lf = 0;
    // Backwards from the end until the buffer holds `quante` whole lines (the LF that ends the
    // last line does not count: it closes that line, it does not start another).
    while (pos > 0 && lf <= quante) {
      size_t n = size_t(std::min<off_t>(pos, off_t(blocco)));
      pos -= off_t(n);
      std::string pezzo(n, '\0');
      size_t letti = 0;
      while (letti < n) {
        ssize_t r = ::pread(fd.get(), pezzo.data() + letti, n - letti, pos + off_t(letti));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) ErroreSistema("lettura della cronologia", file);
        letti += size_t(r);
      }
      for (char c : pezzo) lf += c == '\n';
      coda.insert(0, pezzo);
      if (blocco < (size_t(1) << 20)) blocco *= 2;
    }
  }
  std::string_view v = coda;
  if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
  else if (v.empty()) return righe;
  // Split from the end: the first piece is partial unless the file was read from its start.
  size_t fine = v.size();
  while (righe.size() < quante) {
    size_t p = v.rfind('\n', fine == 0 ? 0 : fine - 1);
    if (fine == 0) p = std::string_view::npos;
    if (p == std::string_view::npos) {
      if (pos == 0) righe.emplace_back(v.substr(0, fine));
      break;
    }
    righe.emplace_back(v.substr(p + 1, fine - p - 1));
    fine = p;
  }
  return {righe.rbegin(), righe.rend()};
}

std::vector<std::string> VelCronologiaChat::Righe(std::string_view account, std::string_view conversazione,
                                                  size_t quante) const {
  if (!AccountValido(account)) return {};
  return Coda(File(account, conversazione), quante);
}

std::vector<VelMessaggioChat> VelCronologiaChat::Messaggi(std::string_view account, std::string_view conversazione,
                                                          size_t quante) const {
  std::vector<VelMessaggioChat> out;
  for (const auto& r : Righe(account, conversazione, quante))
    if (auto m = Leggi(r)) out.push_back(std::move(*m));
  return out;
}

bool VelCronologiaChat::Contiene(std::string_view account, std::string_view conversazione, ODataOra ora,
                                 std::string_view mittente, std::string_view testo) const {
  const std::string inizio = Inizio(ora, mittente);
  std::string fine = "\t";
  TestoInRiga(fine, testo);
  for (const auto& r : Righe(account, conversazione, kRigheDuplicati))
    if (r.size() >= inizio.size() + fine.size() && r.starts_with(inizio) && r.ends_with(fine)) return true;
  return false;
}

std::vector<VelConversazioneSalvata> VelCronologiaChat::Conversazioni(std::string_view account) const {
  std::vector<VelConversazioneSalvata> out;
  if (!AccountValido(account)) return out;
  std::error_code ec;
  fs::directory_iterator it(radice_ / std::string(account), ec), fine;
  for (; !ec && it != fine; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string file = p.filename().string();
    if (!file.ends_with(".log") || !it->is_regular_file(ec)) continue;
    std::string base = file.substr(0, file.size() - 4);
    std::optional<std::string> nome;
    if (base.starts_with(kPrefissoHash)) {
      std::error_code e2;
      fs::path accanto = p.parent_path() / (base + ".nome");
      if (fs::exists(accanto, e2)) nome = json::LeggiTestoFile(accanto.string());
    } else {
      nome = Decodifica(base);
    }
    // A name that does not lead back to this very file is none of ours.
    if (!nome || NomeFile(*nome) != file) continue;
    VelConversazioneSalvata c;
    c.Destinatario = *nome;
    auto ultimo = Messaggi(account, *nome, 1);
    if (!ultimo.empty()) c.Ultimo = std::move(ultimo.back());
    c.DaLeggere = DaLeggere(account, *nome);
    out.push_back(std::move(c));
  }
  return out;
}

int32_t VelCronologiaChat::DaLeggere(std::string_view account, std::string_view conversazione) const {
  std::lock_guard lk(m_);
  auto it = contatori_.find(Chiave(account, conversazione));
  return it == contatori_.end() ? 0 : it->second;
}

std::vector<VelMessaggioChat> VelCronologiaChat::MessaggiDi(std::string_view prefisso, std::string_view chiave,
                                                            size_t quante) const {
  auto k = VelChiaveChat::Dividi(prefisso, chiave);
  return k ? Messaggi(k->Account, k->Conversazione, quante) : std::vector<VelMessaggioChat>{};
}

bool VelCronologiaChat::SegnaLettaDi(std::string_view prefisso, std::string_view chiave) {
  auto k = VelChiaveChat::Dividi(prefisso, chiave);
  return k && SegnaLetta(k->Account, k->Conversazione);
}

std::map<std::string, VelConversazioneSalvata, testo::MinoreIgnoraCase> VelCronologiaChat::PerNome(
    std::string_view account) const {
  std::map<std::string, VelConversazioneSalvata, testo::MinoreIgnoraCase> out;
  for (auto& c : Conversazioni(account)) out.emplace(c.Destinatario, std::move(c));
  return out;
}

bool VelCronologiaChat::SegnaLetta(std::string_view account, std::string_view conversazione) {
  std::lock_guard lk(m_);
  return contatori_.erase(Chiave(account, conversazione)) > 0;
}

void VelCronologiaChat::Chiudi(std::string_view account, std::string_view conversazione) {
  std::lock_guard lk(m_);
  contatori_.erase(Chiave(account, conversazione));
  if (!AccountValido(account)) return;
  fs::path file = File(account, conversazione);
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  fs::path chiusa = file.string() + ".chiusa";
  for (int n = 2; fs::exists(chiusa, ec); ++n) chiusa = file.string() + ".chiusa." + std::to_string(n);
  fs::rename(file, chiusa);
  integri_.erase(file.native());
}

std::string VelCronologiaChat::Anteprima(const std::optional<VelMessaggioChat>& m) {
  if (!m) return {};
  std::string_view t = m->Testo;
  t = t.substr(0, t.find('\n'));
  std::string testo;
  size_t i = 0, caratteri = 0;
  while (i < t.size() && caratteri < 80) {
    size_t prima = i;
    utf8::Decodifica(t, i);
    testo.append(t.substr(prima, i - prima));
    ++caratteri;
  }
  if (i < t.size()) testo += "…";
  return m->Mio ? testo : m->Da + ": " + testo;
}

}  // namespace vel
