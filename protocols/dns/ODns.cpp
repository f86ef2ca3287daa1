/*
 * Asks DNS servers for MX, SRV, TXT and CNAME records over UDP and turns the replies into checked,
 * ordered values. The four lookups share one path: InterrogaAsync builds the question with
 * Domanda, tries the servers in turn and accepts the first reply that Risposte can use. Records
 * are kept as offsets into the reply, and the reply travels with them, because a compressed name
 * can only be read with the whole message at hand.
 */
#include "protocols/dns/ODns.h"

#include <arpa/inet.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "core/OFile.h"
#include "core/OHex.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "protocols/net/ONetException.h"
#include "protocols/net/OUdp.h"

namespace vel::dns {

namespace {

constexpr size_t kNomeMassimo = 255;
// Bounds the work on a reply whose pointers form a loop.
constexpr int kPuntatoriMassimi = 20;

// Reads two bytes, high byte first: 01 bb gives 443. There is no bounds check, so the caller must
// know that i + 1 is inside. The casts keep bytes above 127 from being sign-extended.
uint16_t U16(std::string_view b, size_t i) { return uint16_t(uint8_t(b[i]) << 8 | uint8_t(b[i + 1])); }
void Aggiungi16(std::string& b, uint16_t v) {
  b += char(v >> 8);
  b += char(v & 0xff);
}

// Risposte accepts only a reply with this id, so it is drawn at random for each lookup; 0 and
// 0xffff are drawn again.
uint16_t NuovoId() {
  for (;;) {
    uint16_t id = 0;
    ByteCasuali(&id, sizeof id);
    if (id != 0 && id != 0xffff) return id;
  }
}

}  // namespace

// Writes each label as a length byte and its characters, then a zero: "a.it" becomes 01 a 02 i t
// 00. Trailing dots are dropped first, so "a.it." gives the same question.
std::string ODns::Domanda(uint16_t id, const std::string& nome, uint16_t tipo) {
  std::string_view n = nome;
  while (!n.empty() && n.back() == '.') n.remove_suffix(1);
  std::string etichette;
  for (auto etichetta : testo::Dividi(n, '.')) {
    // A length above 63 would use the top two bits of the byte, which DNS reserves; Nome reads
    // values from 192 as pointers.
    if (etichetta.empty() || etichetta.size() > 63) throw std::invalid_argument("nome DNS non valido: " + nome);
    etichette += char(etichetta.size());
    for (char c : etichetta) etichette += uint8_t(c) > 127 ? '?' : c;
  }
  // The final zero is not in `etichette` yet, hence the + 1: 254 bytes pass, 255 throw.
  if (etichette.size() + 1 > kNomeMassimo) throw std::invalid_argument("nome DNS non valido: " + nome);
  std::string q;
  Aggiungi16(q, id);
  q += char(0x01);
  q += char(0x00);
  Aggiungi16(q, 1);
  Aggiungi16(q, 0);
  Aggiungi16(q, 0);
  // Announces the extra record that is appended for TXT below; the two conditions must stay the
  // same.
  Aggiungi16(q, tipo == kTxt ? 1 : 0);
  q += etichette;
  q += char(0);
  Aggiungi16(q, tipo);
  Aggiungi16(q, 1);
  // The length is given because the literal contains zero bytes, at which a plain C string would
  // end.
  if (tipo == kTxt) q += std::string("\x00\x00\x29\x10\x00\x00\x00\x00\x00\x00\x00", 11);
  return q;
}

// Reads labels until a zero byte, following pointers. For "mail" followed by a pointer to
// "esempio.it" it returns "mail.esempio.it" and leaves `pos` just after the two pointer bytes. On
// a damaged name it returns what it has gathered so far and does not throw.
std::string ODns::Nome(std::string_view r, size_t& pos) {
  std::string nome;
  size_t p = pos;
  bool saltato = false;
  int puntatori = 0;
  auto fine = [&](size_t dove) {
    // After a jump `p` lies elsewhere in the message, so the position saved at the first pointer
    // must stand.
    if (!saltato) pos = dove;
    return nome;
  };
  while (p < r.size()) {
    uint8_t n = uint8_t(r[p]);
    if (n == 0) return fine(p + 1);
    if (n >= 192) {
      if (p + 1 >= r.size()) return fine(p + 1);
      if (++puntatori > kPuntatoriMassimi) return fine(p + 2);
      if (!saltato) pos = p + 2;
      saltato = true;
      // The low 14 bits are an offset from the start of the message: c0 0c points to byte 12,
      // right after the header.
      p = size_t(U16(r, p) & 0x3fff);
      continue;
    }
    if (p + 1 + n > r.size()) return fine(p);
    if (nome.size() + (nome.empty() ? 0 : 1) + n > kNomeMassimo) return fine(p);
    if (!nome.empty()) nome += '.';
    for (size_t i = 0; i < n; ++i) {
      char c = r[p + 1 + i];
      // NomeHost rejects "?", so a name with such bytes never gets through as a host.
      nome += uint8_t(c) > 127 ? '?' : c;
    }
    p += 1 + n;
  }
  return fine(p);
}

// An empty name, which is how Nome returns the root ".", is refused too, so an MX or SRV record
// that points to "." is left out.
bool ODns::NomeHost(std::string_view nome) {
  if (nome.empty()) return false;
  for (auto etichetta : testo::Dividi(nome, '.')) {
    if (etichetta.empty()) return false;
    for (char c : etichetta)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
        return false;
  }
  return true;
}

std::optional<std::vector<ORecordDns>> ODns::Risposte(std::string_view r, uint16_t id, std::string_view domanda) {
  // The size is tested first because U16 does not check it. The 0x80 bit marks a reply as opposed
  // to a question.
  if (r.size() < 12 || U16(r, 0) != id || !(uint8_t(r[2]) & 0x80)) return std::nullopt;
  int codice = uint8_t(r[3]) & 0x0f;
  // An empty list still counts as an answer, so InterrogaAsync stops at this server; with the
  // other failure codes it goes on to the next.
  if (codice == 3) return std::vector<ORecordDns>{};
  if (codice != 0) return std::nullopt;
  size_t qd = U16(r, 4), an = U16(r, 6);
  size_t pos = 12;
  if (!domanda.empty()) {
    // Our question, repeated: the one question, the same name (any letter case), type and class.
    size_t fineNome = 12;
    while (fineNome < domanda.size() && domanda[fineNome] != 0) fineNome += 1 + uint8_t(domanda[fineNome]);
    // `fineNome` is at the name's zero byte; 5 covers that byte, the type and the class. For
    // "a.it" the zero is at 17, so the question takes 10 bytes and the name 6.
    size_t lunghezza = fineNome + 5 - 12;
    size_t lunghezzaNome = lunghezza - 4;
    if (qd != 1 || r.size() < 12 + lunghezza ||
        !testo::UgualeIgnoraCase(r.substr(12, lunghezzaNome), domanda.substr(12, lunghezzaNome)) ||
        r.substr(12 + lunghezzaNome, 4) != domanda.substr(12 + lunghezzaNome, 4))
      return std::nullopt;
    pos = 12 + lunghezza;
  } else {
    for (size_t i = 0; i < qd && pos < r.size(); ++i) {
      Nome(r, pos);
      // Skips the type and class of each question.
      pos += 4;
    }
  }
  std::vector<ORecordDns> out;
  for (size_t i = 0; i < an && pos < r.size(); ++i) {
    Nome(r, pos);
    // Type, class, TTL and data length take 10 bytes, with the length at offset 8. A cut-off
    // record ends the loop, and the complete ones before it are kept.
    if (pos + 10 > r.size()) break;
    ORecordDns rec;
    rec.Tipo = U16(r, pos);
    size_t lunghezza = U16(r, pos + 8);
    pos += 10;
    // Thanks to this check each record's data lies inside the reply, and the lookups index it
    // without testing again.
    if (pos + lunghezza > r.size()) break;
    rec.Inizio = pos;
    rec.Lunghezza = lunghezza;
    out.push_back(rec);
    pos += lunghezza;
  }
  return out;
}

// An absent `server` means the system's list, while a present but empty one means that nobody is
// asked. Only network errors and timeouts lead on to the next server; other exceptions, such as a
// cancellation, reach the caller.
ORispostaDns ODns::InterrogaAsync(const std::string& nome, uint16_t tipo, const Server& server, std::stop_token token,
                                  std::chrono::milliseconds limite) {
  auto id = NuovoId();
  auto domanda = Domanda(id, nome, tipo);
  auto elenco = server ? *server : ServerDiSistema();
  for (const auto& s : elenco) {
    try {
      net::OUdp udp(s.Indirizzo, s.Porta);  // connected: the kernel passes only that server's datagrams
      // A new limit for each server, shared by sending and receiving: two silent servers at 3000
      // ms take about 6 s.
      auto l = net::OLimite::Tra(limite, token);
      udp.Invia(domanda, l);
      auto byte = udp.Ricevi(l);
      if (auto record = Risposte(byte, id, domanda)) return {std::move(byte), std::move(*record)};
    } catch (const ONetException&) {
    } catch (const ONetTempoScaduto&) {
    }
  }
  // Callers get the same empty result whether no server answered or the name has no records.
  return {};
}

std::vector<ODnsMx> ODns::MxAsync(const std::string& nome, const Server& server, std::stop_token token,
                                  std::chrono::milliseconds limite) {
  auto r = InterrogaAsync(nome, kMx, server, std::move(token), limite);
  std::vector<ODnsMx> out;
  for (const auto& rec : r.Record) {
    // Other record types can come in the same answer and are skipped. Two bytes of preference and
    // at least one of name make 3.
    if (rec.Tipo != kMx || rec.Lunghezza < 3) continue;
    size_t pos = rec.Inizio + 2;
    auto server = Nome(r.Byte, pos);
    if (NomeHost(server)) out.push_back({U16(r.Byte, rec.Inizio), server});
  }
  // Lowest preference first, so 20 and 10 come out as 10, 20; equal ones keep the order of the
  // reply.
  std::stable_sort(out.begin(), out.end(), [](const ODnsMx& a, const ODnsMx& b) { return a.Priorita < b.Priorita; });
  return out;
}

std::vector<ODnsSrv> ODns::SrvAsync(const std::string& nome, const Server& server, std::stop_token token,
                                    std::chrono::milliseconds limite) {
  auto r = InterrogaAsync(nome, kSrv, server, std::move(token), limite);
  std::vector<ODnsSrv> out;
  for (const auto& rec : r.Record) {
    if (rec.Tipo != kSrv || rec.Lunghezza < 7) continue;
    // Priority, weight and port take two bytes each; the target name follows.
    size_t pos = rec.Inizio + 6;
    auto destinazione = Nome(r.Byte, pos);
    if (NomeHost(destinazione))
      out.push_back({U16(r.Byte, rec.Inizio), U16(r.Byte, rec.Inizio + 2), U16(r.Byte, rec.Inizio + 4), destinazione});
  }
  // Lowest priority first, then highest weight: (0,5), (1,99), (0,10) become (0,10), (0,5),
  // (1,99).
  std::stable_sort(out.begin(), out.end(), [](const ODnsSrv& a, const ODnsSrv& b) {
    return a.Priorita != b.Priorita ? a.Priorita < b.Priorita : a.Peso > b.Peso;
  });
  return out;
}

// A TXT record is a row of strings, each with a length byte in front; they are joined with nothing
// in between, one result per record.
std::vector<std::string> ODns::TxtAsync(const std::string& nome, const Server& server, std::stop_token token,
                                        std::chrono::milliseconds limite) {
  auto r = InterrogaAsync(nome, kTxt, server, std::move(token), limite);
  std::vector<std::string> out;
  for (const auto& rec : r.Record) {
    if (rec.Tipo != kTxt) continue;
    std::string testo;
    size_t p = rec.Inizio, fine = rec.Inizio + rec.Lunghezza;
    while (p < fine) {
      size_t n = uint8_t(r.Byte[p]);
      if (p + 1 + n > fine) break;
      testo.append(r.Byte, p + 1, n);
      p += 1 + n;
    }
    // Applied to the joined text, since one UTF-8 character may be split between two strings.
    out.push_back(utf8::Ripara(testo));
  }
  return out;
}

std::optional<std::string> ODns::CnameAsync(const std::string& nome, const Server& server, std::stop_token token,
                                            std::chrono::milliseconds limite) {
  auto r = InterrogaAsync(nome, kCname, server, std::move(token), limite);
  // The first usable target in reply order wins; a chain of aliases is not followed further.
  for (const auto& rec : r.Record) {
    if (rec.Tipo != kCname || rec.Lunghezza == 0) continue;
    size_t pos = rec.Inizio;
    auto destinazione = Nome(r.Byte, pos);
    if (destinazione.empty()) continue;
    if (NomeHost(destinazione)) return destinazione;
  }
  return std::nullopt;
}

std::vector<ODnsServer> ODns::ServerDiSistema(const std::filesystem::path& resolvConf) {
  std::error_code errore;
  auto testoFile = OFile::Leggi(resolvConf, errore);
  std::vector<ODnsServer> v4, v6;
  // With no readable file the list is empty, and a lookup then finds nothing.
  if (!testoFile) return {};
  std::istringstream in(*testoFile);
  for (std::string riga; std::getline(in, riga);) {
    std::istringstream parole(riga);
    std::string chiave, indirizzo;
    if (!(parole >> chiave >> indirizzo) || chiave != "nameserver") continue;
    unsigned char buf[16];
    bool quattro = ::inet_pton(AF_INET, indirizzo.c_str(), buf) == 1;
    // The parsed bytes are not used; the calls only prove that the address is numeric.
    if (!quattro && ::inet_pton(AF_INET6, indirizzo.c_str(), buf) != 1) continue;
    if (!quattro && testo::IniziaIgnoraCase(indirizzo, "fec0")) continue;
    auto& lista = quattro ? v4 : v6;
    ODnsServer s{indirizzo, 53};
    if (std::find(lista.begin(), lista.end(), s) == lista.end()) lista.push_back(s);
  }
  // InterrogaAsync tries servers in this order, so IPv6 ones are reached only after the IPv4 ones
  // fail.
  v4.insert(v4.end(), v6.begin(), v6.end());
  return v4;
}

}  // namespace vel::dns
