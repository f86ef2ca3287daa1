/*
 * Drives a POP3 session as strict turns of one command and one status line over the line
 * connection inherited from OClienteRighe. Comando does the exchange, and OkAsync adds the rule
 * that a negative answer becomes an exception. Calls with longer answers then read on to the line
 * holding a lone dot, and must finish before the next command, or leftover lines would be taken
 * for its answer. ConnettiAsync comes first, then one of the two sign-ins, then the mailbox calls.
 */
#include "protocols/pop3/OPop3Client.h"

#include <charconv>

#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "protocols/net/ONetException.h"
#include "protocols/net/OXOAuth2.h"

namespace vel {

namespace {
constexpr size_t kRigaStato = 65536;
constexpr size_t kRigaMessaggio = 16 * 1024 * 1024;  // one line of a message body

// A CR or LF inside an argument would end the command early and start another one on the wire, so
// text with these characters or a NUL is refused before anything is written.
void Controlla(const std::string& t) {
  for (char c : t)
    if (c == '\r' || c == '\n' || c == '\0') throw OPop3Exception(OGenereErrore::Permanente, "comando non valido");
}

std::string PrimaParola(const std::string& t) { return t.substr(0, t.find(' ')); }

// All or nothing: the whole trimmed text must be a number that fits T, otherwise the result is 0.
// So "320" gives 320, while "12a", an empty text and an overflowing value give 0. The plus sign is
// removed by hand because from_chars does not accept one.
template <typename T>
T Numero(std::string_view s) {
  s = testo::Trim(s);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  T v{};
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : T{};
}
}  // namespace

// The limit of a step restarts whenever data arrives: a big message on a slow link still arrives.
OPop3Client::OPop3Client() : OClienteRighe("POP3", "connessione chiusa dal server", true) {}
OPop3Client::~OPop3Client() = default;

// A line that does not start with "-ERR" comes back unchanged, so a malformed greeting is still
// quoted whole in the error.
std::string OPop3Client::Senza(const std::string& riga) {
  if (riga.rfind("-ERR", 0) != 0) return riga;
  return std::string(testo::Trim(std::string_view(riga).substr(4)));
}

OGenereErrore OPop3Client::GenereRisposta(const std::string& riga, OGenereErrore altrimenti) {
  std::string t = Senza(riga);
  if (t.size() < 2 || t.front() != '[') return altrimenti;
  // For "[AUTH] password errata" the bracket closes at index 5, so four characters are taken from
  // index 1: "AUTH".
  std::string_view codice = std::string_view(t).substr(1, t.find(']') - 1);
  auto e = [&](std::string_view c) { return testo::UgualeIgnoraCase(codice, c); };
  if (e("IN-USE") || e("LOGIN-DELAY") || e("SYS/TEMP")) return OGenereErrore::Temporaneo;
  if (e("SYS/PERM")) return OGenereErrore::Permanente;
  if (e("AUTH")) return OGenereErrore::Accesso;
  return altrimenti;
}

// Returns the first line of the answer, positive or not; the caller judges it and reads any lines
// that follow. When `traccia` is given it is recorded in place of the command, which keeps
// passwords and tokens out of the log. An empty command is valid and sends a bare line end.
std::string OPop3Client::Comando(const std::string& comando, std::stop_token token, const std::string& traccia) {
  if (!Connesso()) throw OPop3Exception(OGenereErrore::Chiusa, "non connesso");
  Controlla(comando);
  auto limite = Limite(token);
  Traccia(net::traccia::Inviata(traccia.empty() ? comando : traccia));
  Scrivi(comando + "\r\n", limite);
  std::string r = utf8::Ripara(Riga(limite, kRigaStato));
  Traccia(net::traccia::Ricevuta(r));
  return r;
}

std::string OPop3Client::OkAsync(const std::string& comando, std::stop_token token) {
  std::string r = Comando(comando, token);
  // The error names just the first word of the command, so a refused "DELE 9" reads "DELE: ..."
  // without its argument.
  if (!Positiva(r))
    throw OPop3Exception(GenereRisposta(r, OGenereErrore::Permanente), PrimaParola(comando) + ": " + Senza(r));
  return r;
}

std::vector<std::string> OPop3Client::Multiriga(std::stop_token token) {
  auto limite = Limite(token);
  std::vector<std::string> out;
  for (;;) {
    std::string r = utf8::Ripara(Riga(limite, kRigaStato));
    if (r == ".") break;
    // A line that begins with a dot arrives with that dot doubled, so that it can't be mistaken
    // for the end mark; one dot is taken off.
    if (r.rfind("..", 0) == 0) r.erase(0, 1);
    out.push_back(std::move(r));
    // Checked after the line is added: exactly kRigheMassime lines pass, one more throws.
    if (out.size() > kRigheMassime)
      throw ONetException(OGenereErrore::Protocollo, "elenco POP3 oltre " + std::to_string(kRigheMassime) + " righe");
  }
  return out;
}

void OPop3Client::Capa(std::stop_token token) {
  // Cleared before asking, so a refused CAPA leaves the set empty instead of holding an earlier
  // answer.
  Capacita.clear();
  if (!Positiva(Comando("CAPA", token))) return;
  for (auto& l : Multiriga(token)) {
    for (auto p : testo::Dividi(l, ' ')) {
      if (p.empty()) continue;
      // Only the first word of a line is kept: "SASL XOAUTH2" is stored as "SASL".
      Capacita.emplace(p);
      break;
    }
  }
}

void OPop3Client::ConnettiAsync(const std::string& host, int porta, OImapSicurezza sicurezza, std::stop_token token) {
  // This limit covers opening the connection and reading the greeting; the commands below make
  // their own.
  auto a = Limite(token);
  // An unknown security value fails closed: TLS from the first byte.
  Apri(host, porta, sicurezza != OImapSicurezza::StartTls && sicurezza != OImapSicurezza::Nessuna, a);
  std::string saluto = utf8::Ripara(Riga(a, kRigaStato));
  Traccia(net::traccia::Ricevuta(saluto));
  if (!Positiva(saluto))
    throw OPop3Exception(GenereRisposta(saluto, OGenereErrore::Temporaneo), "il server non è pronto: " + saluto);
  Capa(token);
  if (sicurezza == OImapSicurezza::StartTls) {
    // An empty set means CAPA told us nothing, so STLS is tried anyway. If the server refuses it,
    // OkAsync throws and the session does not go on unencrypted.
    if (!Capacita.empty() && !Capacita.count("STLS"))
      throw OPop3Exception(OGenereErrore::Permanente, "il server non offre STLS");
    OkAsync("STLS", token);
    Cifra(host, token);
    // The first list was read before encryption and the server may offer something else now, so it
    // is replaced.
    Capa(token);
  }
}

void OPop3Client::LoginAsync(const std::string& utente, const std::string& password, std::stop_token token) {
  // Both values are checked before USER goes out, so a bad password does not leave a sign-in half
  // done.
  Controlla(utente);
  Controlla(password);
  std::string u = Comando("USER " + utente, token);
  if (!Positiva(u)) throw OPop3Exception(GenereRisposta(u, OGenereErrore::Accesso), "USER: " + Senza(u));
  std::string r = Comando("PASS " + password, token, "PASS ***");
  if (!Positiva(r)) throw OPop3Exception(GenereRisposta(r, OGenereErrore::Accesso), "accesso rifiutato: " + Senza(r));
}

void OPop3Client::AutenticaXOAuth2Async(const std::string& utente, const std::string& tokenAccesso,
                                        std::stop_token token) {
  std::string r = Comando("AUTH XOAUTH2 " + net::XOAuth2(utente, tokenAccesso), token, "AUTH XOAUTH2 ***");
  // A "+" here is not the verdict but a challenge. The server waits for a line before it gives its
  // final answer, so an empty one is sent and the next status line is judged instead.
  if (r == "+" || r.rfind("+ ", 0) == 0) r = Comando("", token);
  if (!Positiva(r)) throw OPop3Exception(GenereRisposta(r, OGenereErrore::Accesso), "accesso rifiutato: " + Senza(r));
}

std::pair<int32_t, int64_t> OPop3Client::StatoAsync(std::stop_token token) {
  std::string r = OkAsync("STAT", token);
  auto p = testo::Dividi(r, ' ');
  // "+OK 2 320" splits into three parts and gives {2, 320}; missing or unreadable fields count as
  // 0.
  int32_t n = p.size() > 1 ? Numero<int32_t>(p[1]) : 0;
  int64_t s = p.size() > 2 ? Numero<int64_t>(p[2]) : 0;
  return {n, s};
}

std::vector<std::pair<int32_t, std::string>> OPop3Client::UidAsync(std::stop_token token) {
  OkAsync("UIDL", token);
  std::vector<std::pair<int32_t, std::string>> out;
  for (auto& l : Multiriga(token)) {
    size_t sp = l.find(' ');
    // Lines without a space, or whose first part is not a plain number that fits, are skipped and
    // do not fail the whole list.
    if (sp == std::string::npos) continue;
    std::string_view num = std::string_view(l).substr(0, sp);
    if (num.empty() || num.find_first_not_of("0123456789") != std::string_view::npos) continue;
    int32_t v = 0;
    if (std::from_chars(num.data(), num.data() + num.size(), v).ec != std::errc()) continue;
    out.emplace_back(v, std::string(testo::Trim(std::string_view(l).substr(sp + 1))));
  }
  return out;
}

std::string OPop3Client::ScaricaAsync(int32_t numero, std::stop_token token) {
  OkAsync("RETR " + std::to_string(numero), token);
  auto limite = Limite(token);
  std::string out;
  for (;;) {
    // Unlike status and list lines, these are not passed through utf8::Ripara: a message may be in
    // any encoding and its bytes must stay as received.
    std::string r = Riga(limite, kRigaMessaggio);
    if (r == ".") break;
    if (r.size() >= 2 && r[0] == '.') r.erase(0, 1);
    out += r;
    // Riga returns the line without its ending, so CRLF is put back; these two bytes count towards
    // kMessaggioMassimo.
    out += "\r\n";
    if (out.size() > kMessaggioMassimo)
      throw ONetException(OGenereErrore::Protocollo,
                          "messaggio POP3 oltre " + std::to_string(kMessaggioMassimo) + " byte");
  }
  // Only the size is recorded, not the content.
  Traccia(net::traccia::Corpo(false, out.size()));
  return out;
}

void OPop3Client::QuitAsync(std::stop_token token) {
  // Comando is used rather than OkAsync because a negative answer to QUIT changes nothing: the
  // connection is closed next either way.
  if (Connesso()) Silenzioso([&] { Comando("QUIT", token); });
  Dispose();
}

void OPop3Client::Dispose() { ChiudiConnessione(); }

}  // namespace vel
