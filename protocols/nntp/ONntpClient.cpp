/*
 * Speaks NNTP over one line-based connection: a command goes out as one line, and the three-digit
 * code at the head of the reply decides what follows. Comando sends and reads a single reply line,
 * Atteso insists on one exact code, and the public methods build on both, reading a block up to
 * its "." line or sending one after POST. ConnettiAsync comes first and sets the posting flag,
 * which AccediAsync may change and GruppoAsync reports. All calls share one stream, so a block
 * must be read to its end before the next command goes out.
 */
#include "protocols/nntp/ONntpClient.h"

#include <charconv>

#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "protocols/net/ONetException.h"

namespace vel {

namespace {
// A bound on one line: group lists and articles have short lines; anything longer is hostile.
constexpr size_t kRigaMassima = 16 * 1024 * 1024;

// Reads a whole string as a decimal number: "0000000012" gives 12, while "", "1x" and values
// beyond 64 bits give nothing. With segno one leading sign is accepted; the recursive call passes
// false, so "+-5" is refused.
std::optional<int64_t> Cifre(std::string_view s, bool segno) {
  if (segno && !s.empty() && (s[0] == '+' || s[0] == '-')) {
    auto v = Cifre(s.substr(1), false);
    if (v && s[0] == '-') return -*v;
    return v;
  }
  // from_chars stops at the first non-digit and would read 1 from "1x", so the whole string is
  // checked first.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t v = 0;
  if (std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc()) return std::nullopt;
  return v;
}

// The pieces are views into s, which must outlive them. Repeated spaces yield no empty pieces, so
// field positions stay stable.
std::vector<std::string_view> Pezzi(std::string_view s) {
  std::vector<std::string_view> out;
  for (auto p : testo::Dividi(s, ' '))
    if (!p.empty()) out.push_back(p);
  return out;
}

// A line break inside an argument would end the command early and make the server read the rest as
// a second one.
void Controlla(const std::string& t) {
  for (char c : t)
    if (c == '\r' || c == '\n' || c == '\0') throw ONntpException("comando non valido", 0);
}
}  // namespace

// Code 0 needs its own case, or the default would call it Protocollo. In the default, 411 is a
// plain refusal, while 215 is a success code that arrived where another was awaited, hence
// Protocollo.
OGenereErrore ONntpException::GenereCodice(int codice) {
  switch (codice) {
    case 0: return OGenereErrore::Permanente;
    case 400:
    case 403:
    case 436: return OGenereErrore::Temporaneo;
    case 480:
    case 481:
    case 482: return OGenereErrore::Accesso;
    case 500:
    case 501: return OGenereErrore::Protocollo;
    default: return codice >= 400 && codice <= 599 ? OGenereErrore::Permanente : OGenereErrore::Protocollo;
  }
}

std::string ONntpGruppo::Testo() const {
  return "ONntpGruppo { Nome = " + Nome + ", Primo = " + std::to_string(Primo) +
         ", Ultimo = " + std::to_string(Ultimo) + ", Scrivibile = " + (Scrivibile ? "True" : "False") + " }";
}

// A line without three leading digits keeps Codice 0, which matches no awaited code, and its full
// text. Otherwise the text starts at index 4, past one separator: "211 3 1" gives 211 and "3 1",
// "200" gives an empty text.
ONntpRisposta ONntpRisposta::Da(std::string_view riga) {
  ONntpRisposta r;
  if (riga.size() > 2 && isdigit(static_cast<unsigned char>(riga[0])) && isdigit(static_cast<unsigned char>(riga[1])) &&
      isdigit(static_cast<unsigned char>(riga[2]))) {
    r.Codice = (riga[0] - '0') * 100 + (riga[1] - '0') * 10 + (riga[2] - '0');
    r.Testo = riga.size() >= 5 ? std::string(riga.substr(4)) : "";
  } else {
    r.Testo = std::string(riga);
  }
  return r;
}

// The limit of a step restarts whenever data arrives: a long group list that keeps coming is not cut.
ONntpClient::ONntpClient() : OClienteRighe("NNTP", "connessione chiusa dal server", true) {}
ONntpClient::~ONntpClient() = default;

void ONntpClient::TracciaRisposta(const ONntpRisposta& r) const {
  Traccia(net::traccia::Ricevuta(std::to_string(r.Codice) + " " + r.Testo));
}

// Reads only the first reply line; a block that follows it is left for the caller. A non-empty
// traccia replaces the command in the trace, which keeps the password out of it.
ONntpRisposta ONntpClient::Comando(const std::string& comando, std::stop_token token, const std::string& traccia) {
  if (!Connesso()) throw ONntpException("non connesso", 0, OGenereErrore::Chiusa);
  Controlla(comando);
  auto limite = Limite(token);
  Traccia(net::traccia::Inviata(traccia.empty() ? comando : traccia));
  Scrivi(comando + "\r\n", limite);
  ONntpRisposta r = ONntpRisposta::Da(utf8::Ripara(Riga(limite, kRigaMassima)));
  TracciaRisposta(r);
  return r;
}

// The error names only the first word of the command, as in "POST: 440 no".
std::string ONntpClient::Atteso(const std::string& comando, int codice, std::stop_token token) {
  ONntpRisposta r = Comando(comando, token);
  if (r.Codice != codice)
    throw ONntpException(comando.substr(0, comando.find(' ')) + ": " + std::to_string(r.Codice) + " " + r.Testo,
                         r.Codice);
  return r.Testo;
}

void ONntpClient::ConnettiAsync(const std::string& host, int porta, OImapSicurezza sicurezza, std::stop_token token) {
  auto a = Limite(token);
  // An unknown security value fails closed: TLS from the first byte.
  Apri(host, porta, sicurezza != OImapSicurezza::StartTls && sicurezza != OImapSicurezza::Nessuna, a);
  ONntpRisposta saluto = ONntpRisposta::Da(utf8::Ripara(Riga(a, kRigaMassima)));
  TracciaRisposta(saluto);
  if (saluto.Codice != 200 && saluto.Codice != 201)
    throw ONntpException("il server non e' pronto: " + saluto.Testo, saluto.Codice);
  // 200 means that posting is allowed, 201 that it is not.
  pubblicazione_ = saluto.Codice == 200;
  if (sicurezza == OImapSicurezza::StartTls) {
    // The handshake may start only after 382. Any other reply throws, so the session never goes on
    // in plain text when StartTls was asked for.
    Atteso("STARTTLS", 382, token);
    Cifra(host, token);
  }
}

void ONntpClient::AccediAsync(const std::string& utente, const std::string& password, std::stop_token token) {
  // Comando would check it too, but only after the user name had been sent.
  Controlla(password);
  ONntpRisposta r = Comando("AUTHINFO USER " + utente, token);
  // A server may accept the user name alone with 281, and then no password is sent.
  if (r.Codice == 381) r = Comando("AUTHINFO PASS " + password, token, "AUTHINFO PASS ***");
  if (r.Codice != 281) {
    auto genere = ONntpException::GenereCodice(r.Codice);
    // During sign-in a refusal such as 502, Permanente by its code, counts as Accesso; only a
    // temporary failure such as 400 keeps its kind.
    throw ONntpException("accesso rifiutato: " + r.Testo, r.Codice,
                         genere == OGenereErrore::Temporaneo ? genere : OGenereErrore::Accesso);
  }
  ONntpRisposta m = Comando("MODE READER", token);
  // The answer can differ from the greeting, so it replaces the flag; any other code leaves the
  // flag alone.
  if (m.Codice == 200 || m.Codice == 201) pubblicazione_ = m.Codice == 200;
}

std::vector<ONntpGruppo> ONntpClient::GruppiAsync(const std::string& modello, std::stop_token token) {
  Atteso(modello.empty() ? "LIST ACTIVE" : "LIST ACTIVE " + modello, 215, token);
  auto limite = Limite(token);
  std::vector<ONntpGruppo> out;
  for (;;) {
    std::string l = utf8::Ripara(Riga(limite, kRigaMassima));
    if (l == ".") break;
    // Undoes dot-stuffing, after the test for the end: "..it.punto" becomes ".it.punto", and ".."
    // is never taken for the last line.
    if (l.rfind("..", 0) == 0) l.erase(0, 1);
    auto p = Pezzi(l);
    if (p.size() < 4) continue;
    // LIST puts the high number before the low one: "it.test 12 3 y" gives Primo 3 and Ultimo 12.
    auto alto = Cifre(p[1], false), basso = Cifre(p[2], false);
    if (!alto || !basso) continue;
    // The name is copied because p points into l, which the next turn replaces. Groups marked y or
    // m (moderated) accept posts; "n" and "=it.x" do not.
    out.push_back({std::string(p[0]), *basso, *alto, p[3] == "y" || p[3] == "m"});
    if (out.size() > kRigheMassime)
      throw ONetException(OGenereErrore::Protocollo, "elenco NNTP oltre " + std::to_string(kRigheMassime) + " gruppi");
  }
  return out;
}

// Also selects the group on the server, which ArticoloAsync relies on for its numbers. The reply
// "10 3 12 it.test" holds a count, then first and last; a missing or unreadable number becomes 0.
// Scrivibile is the session's posting flag, not the group's own status.
ONntpGruppo ONntpClient::GruppoAsync(const std::string& nome, std::stop_token token) {
  ONntpRisposta r = Comando("GROUP " + nome, token);
  if (r.Codice != 211) throw ONntpException("GROUP " + nome + ": " + r.Testo, r.Codice);
  auto p = Pezzi(r.Testo);
  ONntpGruppo g;
  g.Nome = nome;
  g.Primo = p.size() > 1 ? Cifre(p[1], true).value_or(0) : 0;
  g.Ultimo = p.size() > 2 ? Cifre(p[2], true).value_or(0) : 0;
  g.Scrivibile = pubblicazione_;
  return g;
}

std::optional<std::string> ONntpClient::ArticoloAsync(int64_t numero, std::stop_token token) {
  ONntpRisposta r = Comando("ARTICLE " + std::to_string(numero), token);
  if (r.Codice == 423 || r.Codice == 430) return std::nullopt;
  if (r.Codice != 220) throw ONntpException("ARTICLE: " + r.Testo, r.Codice);
  auto limite = Limite(token);
  std::string out;
  for (;;) {
    // Kept as raw bytes, without the UTF-8 repair used on replies, because an article may be in
    // another charset.
    std::string l = Riga(limite, kRigaMassima);
    if (l == ".") break;
    if (l.size() >= 2 && l[0] == '.') l.erase(0, 1);
    out += l;
    out += "\r\n";
    // Checked while reading, so an endless article is stopped before it fills memory.
    if (out.size() > kMessaggioMassimo)
      throw ONetException(OGenereErrore::Protocollo, "articolo oltre " + std::to_string(kMessaggioMassimo) + " byte");
  }
  Traccia(net::traccia::Corpo(false, out.size()));
  return out;
}

// Accepts LF or CR LF input: "a\n.b" becomes "a", "..b" and ".", each ended by CR LF. Doubling a
// leading dot keeps a "." line in the text from ending the post early.
std::string ONntpClient::DatiArticolo(std::string_view a) {
  std::string out;
  out.reserve(a.size() + 1024);
  size_t start = 0;
  while (start < a.size()) {
    size_t lf = a.find('\n', start);
    std::string_view riga = a.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && !riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
    if (!riga.empty() && riga[0] == '.') out += '.';
    out += riga;
    out += "\r\n";
    // Reached only when the last line has no LF. Text that does end in LF leaves the loop through
    // its condition, so no empty line is added.
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  out += ".\r\n";
  return out;
}

void ONntpClient::ScriviAsync(std::string_view articolo, std::stop_token token) {
  if (!Connesso()) throw ONntpException("non connesso", 0, OGenereErrore::Chiusa);
  // The article may follow only after 340; sent after a refusal, its lines would be read as
  // commands.
  Atteso("POST", 340, token);
  auto limite = Limite(token);
  std::string dati = DatiArticolo(articolo);
  Traccia(net::traccia::Corpo(true, articolo.size()));
  Scrivi(dati, limite);
  ONntpRisposta r = ONntpRisposta::Da(utf8::Ripara(Riga(limite, kRigaMassima)));
  TracciaRisposta(r);
  if (r.Codice != 240) throw ONntpException("articolo rifiutato: " + r.Testo, r.Codice);
}

void ONntpClient::QuitAsync(std::stop_token token) {
  if (Connesso()) Silenzioso([&] { Comando("QUIT", token); });
  Dispose();
}

void ONntpClient::Dispose() { ChiudiConnessione(); }

}  // namespace vel
