#include "mailstore/archive/OMessaggioArchivio.h"

#include <cctype>

#include "core/OTesto.h"

// A small reader of the header block and the part structure, enough for the archive's records
// and index until the MIME library's parsed message takes its place.
namespace vel {

namespace {

struct Campo {
  std::string nome, valore;
};

size_t FineIntestazioni(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n') continue;
    if (i + 1 < s.size() && s[i + 1] == '\n') return i + 1;
    if (i + 2 < s.size() && s[i + 1] == '\r' && s[i + 2] == '\n') return i + 1;
  }
  return std::string_view::npos;
}

std::vector<Campo> Campi(std::string_view blocco) {
  std::vector<Campo> v;
  size_t i = 0;
  while (i < blocco.size() && v.size() < 10000) {
    size_t j = blocco.find('\n', i);
    if (j == std::string_view::npos) j = blocco.size();
    std::string_view riga = blocco.substr(i, j - i);
    if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
    if (!riga.empty() && (riga[0] == ' ' || riga[0] == '\t')) {
      if (!v.empty()) v.back().valore += " " + std::string(testo::Trim(riga));
    } else if (size_t k = riga.find(':'); k != std::string_view::npos && k > 0) {
      v.push_back({testo::Minuscolo(testo::Trim(riga.substr(0, k))), std::string(testo::Trim(riga.substr(k + 1)))});
    }
    i = j + 1;
  }
  return v;
}

const std::string* Primo(const std::vector<Campo>& c, std::string_view nome) {
  for (const auto& x : c)
    if (x.nome == nome) return &x.valore;
  return nullptr;
}

std::vector<OIndirizzoArchivio> Elenco(std::string_view s) {
  std::vector<OIndirizzoArchivio> out;
  std::vector<std::string> pezzi;
  std::string cur;
  bool q = false;
  int ang = 0;
  for (char c : s) {
    if (c == '"') q = !q;
    if (!q && c == '<') ++ang;
    if (!q && c == '>' && ang > 0) --ang;
    if (!q && ang == 0 && c == ',') {
      pezzi.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  pezzi.push_back(cur);
  for (auto& p : pezzi) {
    std::string_view t = testo::Trim(p);
    if (t.empty()) continue;
    OIndirizzoArchivio a;
    size_t l = t.rfind('<'), r = t.rfind('>');
    if (l != std::string_view::npos && r != std::string_view::npos && r > l) {
      a.Indirizzo = std::string(testo::Trim(t.substr(l + 1, r - l - 1)));
      std::string n{testo::Trim(t.substr(0, l))};
      if (n.size() >= 2 && n.front() == '"' && n.back() == '"') n = n.substr(1, n.size() - 2);
      a.Nome = n == a.Indirizzo ? "" : n;
    } else {
      a.Indirizzo = std::string(t);
    }
    if (!a.Indirizzo.empty()) out.push_back(a);
  }
  return out;
}

std::optional<ODataOraOffset> Data(std::string_view s) {
  static const char* mesi[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (size_t k = s.find(','); k != std::string_view::npos) s = s.substr(k + 1);
  auto parti = testo::Dividi(testo::Trim(s), ' ');
  std::vector<std::string_view> p;
  for (auto x : parti)
    if (!x.empty()) p.push_back(x);
  if (p.size() < 4) return std::nullopt;
  auto num = [](std::string_view x) {
    int v = 0;
    if (x.empty() || x.size() > 4) return -1;
    for (char c : x) {
      if (c < '0' || c > '9') return -1;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  int g = num(p[0]), a = num(p[2]), m = -1;
  for (int i = 0; i < 12; ++i)
    if (testo::UgualeIgnoraCase(p[1].substr(0, 3), mesi[i])) m = i + 1;
  auto hms = testo::Dividi(p[3], ':');
  if (g < 0 || m < 0 || a < 0 || hms.size() < 2) return std::nullopt;
  int hh = num(hms[0]), mm = num(hms[1]), ss = hms.size() > 2 ? num(hms[2]) : 0;
  if (hh < 0 || mm < 0 || ss < 0) return std::nullopt;
  int off = 0;
  if (p.size() > 4 && p[4].size() == 5 && (p[4][0] == '+' || p[4][0] == '-')) {
    int v = num(p[4].substr(1));
    if (v >= 0) off = (v / 100 * 60 + v % 100) * (p[4][0] == '-' ? -1 : 1);
  }
  auto d = ODataOra::Da(a, m, g, hh, mm, std::min(ss, 59));
  if (!d) return std::nullopt;
  return ODataOraOffset{d->Ticks, off};
}

std::string Parametro(std::string_view v, std::string_view nome) {
  size_t k = testo::TrovaIgnoraCase(v, std::string(nome) + "=");
  if (k == std::string_view::npos) return {};
  std::string_view r = v.substr(k + nome.size() + 1);
  if (!r.empty() && r[0] == '"') {
    size_t e = r.find('"', 1);
    return std::string(r.substr(1, e == std::string_view::npos ? std::string_view::npos : e - 1));
  }
  size_t e = r.find(';');
  return std::string(testo::Trim(r.substr(0, e)));
}

void Parti(std::string_view msg, OMessaggioArchivio& m, int profondita) {
  size_t fi = FineIntestazioni(msg);
  std::string_view intest = fi == std::string_view::npos ? msg : msg.substr(0, fi);
  std::string_view corpo = fi == std::string_view::npos ? std::string_view() : msg.substr(fi);
  if (corpo.starts_with("\r\n")) corpo.remove_prefix(2);
  else if (corpo.starts_with("\n")) corpo.remove_prefix(1);
  auto c = Campi(intest);
  const std::string* ct = Primo(c, "content-type");
  const std::string* cd = Primo(c, "content-disposition");
  std::string tipo = ct ? testo::Minuscolo(testo::Trim(ct->substr(0, ct->find(';')))) : "text/plain";
  std::string nome = cd ? Parametro(*cd, "filename") : "";
  if (nome.empty() && ct) nome = Parametro(*ct, "name");
  bool allegato = (cd && testo::IniziaIgnoraCase(testo::Trim(*cd), "attachment")) || !nome.empty();
  if (tipo.starts_with("multipart/") && ct && profondita < 40) {
    std::string b = Parametro(*ct, "boundary");
    if (b.empty()) return;
    std::string sep = "--" + b;
    size_t pos = corpo.find(sep);
    while (pos != std::string_view::npos) {
      size_t inizio = corpo.find('\n', pos);
      if (inizio == std::string_view::npos) break;
      if (corpo.substr(pos + sep.size()).starts_with("--")) break;
      size_t fine = corpo.find("\n" + sep, inizio);
      std::string_view parte = corpo.substr(inizio + 1, fine == std::string_view::npos ? std::string_view::npos : fine - inizio - 1);
      Parti(parte, m, profondita + 1);
      pos = fine == std::string_view::npos ? fine : fine + 1;
    }
    return;
  }
  if (allegato) {
    m.NomiAllegati.push_back(nome.empty() ? "allegato" : nome);
  } else if (tipo == "text/plain" || tipo == "text/html") {
    if (!m.TestoPerIndice.empty()) m.TestoPerIndice += "\n";
    m.TestoPerIndice += std::string(corpo);
  }
}

OMessaggioArchivio Intestazioni(std::string_view byte) {
  OMessaggioArchivio m;
  size_t fi = FineIntestazioni(byte);
  auto c = Campi(fi == std::string_view::npos ? byte : byte.substr(0, fi));
  for (const auto& x : c) {
    if (x.nome == "from" && !m.Da) {
      auto e = Elenco(x.valore);
      if (!e.empty()) m.Da = e[0];
    } else if (x.nome == "to") {
      for (auto& a : Elenco(x.valore)) m.A.push_back(a);
    } else if (x.nome == "cc") {
      for (auto& a : Elenco(x.valore)) m.Cc.push_back(a);
    } else if (x.nome == "bcc") {
      for (auto& a : Elenco(x.valore)) m.Ccn.push_back(a);
    }
  }
  if (auto s = Primo(c, "subject")) m.Oggetto = *s;
  if (auto s = Primo(c, "date")) m.Data = Data(*s);
  if (auto s = Primo(c, "message-id")) {
    std::string_view t = testo::Trim(*s);
    if (t.starts_with('<') && t.ends_with('>')) t = t.substr(1, t.size() - 2);
    if (!t.empty()) m.MessageId = std::string(t);
  }
  return m;
}

}  // namespace

OMessaggioArchivio OMessaggioArchivio::AnalizzaIntestazioni(std::string_view byte) { return Intestazioni(byte); }

OMessaggioArchivio OMessaggioArchivio::Analizza(std::string_view byte) {
  OMessaggioArchivio m = Intestazioni(byte);
  Parti(byte, m, 0);
  return m;
}

}  // namespace vel
