#include "chat/irc/OIrcClient.h"

#include <algorithm>

#include "chat/irc/OIrcException.h"
#include "core/OAnnullamento.h"
#include "core/OBase64.h"
#include "core/OUtf8.h"
#include "protocols/net/ONetException.h"

namespace vel {

namespace {

using namespace std::chrono_literals;

bool Controllo(char c) { return c == '\r' || c == '\n' || c == '\0'; }

bool Locale(std::string_view host) {
  return host == "localhost" || host.starts_with("127.") || host == "::1" || host == "[::1]";
}

void Verifica(bool ok, const char* cosa) {
  if (!ok) throw OIrcException(std::string("parametro IRC non valido: ") + cosa, 0, OGenereErrore::Permanente);
}

// Only the caller's token, no deadline.
net::OLimite Senza(std::stop_token token) {
  net::OLimite l;
  l.Token = std::move(token);
  return l;
}

}  // namespace

OIrcClient::OIrcClient() = default;
OIrcClient::~OIrcClient() { Dispose(); }

bool OIrcClient::ParametroFinale(std::string_view s) { return std::none_of(s.begin(), s.end(), Controllo); }

bool OIrcClient::ParametroMedio(std::string_view s) {
  return !s.empty() && s[0] != ':' && s.find(' ') == std::string_view::npos && ParametroFinale(s);
}

std::string OIrcClient::Nick() const {
  std::lock_guard lk(statoM_);
  return nick_;
}

bool OIrcClient::ConvalidaTls(const net::OCertificato& c, const std::vector<net::OCertificato>& catena,
                              unsigned errori) const {
  if (ConvalidaCertificato) return ConvalidaCertificato(c, catena, errori);
  return errori == 0;
}

void OIrcClient::ConnettiAsync(const std::string& host, int porta, int sicurezza, std::stop_token token) {
  if (porta < 1 || porta > 65535) throw OIrcException("porta non valida", 0, OGenereErrore::Permanente);
  auto limite = net::OLimite::Tra(Timeout, token);
  flusso_.Connetti(host, porta, limite);
  if (sicurezza != 2) {
    flusso_.AvviaTls(
        host,
        [this](const net::OCertificato& x, const std::vector<net::OCertificato>& catena, unsigned errori) {
          return ConvalidaTls(x, catena, errori);
        },
        limite);
  }
  std::lock_guard lk(statoM_);
  host_ = host;
  buf_.assign(kBuffer, 0);
  inizio_ = fine_ = 0;
}

void OIrcClient::Dispose() { flusso_.Chiudi(); }

OIrcMessaggio OIrcClient::LeggiRiga(const net::OLimite& limite) {
  if (buf_.empty()) throw ONetException(OGenereErrore::Chiusa, "non connesso");
  for (;;) {
    auto b = buf_.begin();
    auto lf = std::find(b + std::ptrdiff_t(inizio_), b + std::ptrdiff_t(fine_), '\n');
    if (lf != b + std::ptrdiff_t(fine_)) {
      size_t fineRiga = size_t(lf - b);
      std::string_view riga(buf_.data() + inizio_, fineRiga - inizio_);
      if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
      std::string t = Testo(riga);
      inizio_ = fineRiga + 1;
      Traccia_("S: " + t);
      return OIrcMessaggio::Analizza(t);
    }
    std::copy(b + std::ptrdiff_t(inizio_), b + std::ptrdiff_t(fine_), b);
    fine_ -= inizio_;
    inizio_ = 0;
    if (fine_ == kBuffer) fine_ = 0;  // an over-long line: its rest arrives as a line of its own
    size_t n = flusso_.Leggi(buf_.data() + fine_, kBuffer - fine_, limite);
    if (n == 0) throw ONetException(OGenereErrore::Chiusa, "connessione chiusa dal server");
    fine_ += n;
  }
}

OIrcMessaggio OIrcClient::LeggiRigaAsync(std::stop_token token) { return LeggiRiga(Senza(token)); }

void OIrcClient::Invia(const std::string& riga, const net::OLimite& limite,
                       const std::optional<std::string>& mascherata) {
  if (!ParametroFinale(riga))
    throw OIrcException("riga IRC con un a capo o un NUL rifiutata", 0, OGenereErrore::Permanente);
  flusso_.Scrivi(utf8::Ripara(riga) + "\r\n", limite);
  Traccia_("C: " + (mascherata ? *mascherata : riga));
}

void OIrcClient::InviaAsync(const std::string& riga, std::stop_token token,
                            const std::optional<std::string>& mascherata) {
  Invia(riga, Senza(token), mascherata);
}

void OIrcClient::AccediAsync(const std::string& nick, const std::string& nomeReale,
                             const std::optional<std::string>& password, const std::string& utenteSasl,
                             const std::optional<std::string>& passwordSasl, std::stop_token token) {
  Verifica(ParametroMedio(nick), "nick");
  Verifica(ParametroFinale(nomeReale), "nome reale");
  Verifica(!password || ParametroFinale(*password), "password");
  Verifica(ParametroFinale(utenteSasl), "utente SASL");
  Verifica(!passwordSasl || passwordSasl->find('\0') == std::string::npos, "password SASL");
  const bool sasl = !utenteSasl.empty() && passwordSasl.has_value();
  const bool conPass = password && !password->empty();
  {
    std::lock_guard lk(statoM_);
    if ((sasl || conPass) && !flusso_.Tls() && !Locale(host_))
      throw OIrcException("password non inviata: il collegamento non è cifrato (attiva TLS)", 0,
                          OGenereErrore::Permanente);
  }
  auto limite = net::OLimite::Tra(Timeout, token);
  Invia("CAP LS 302", limite, {});
  if (conPass) Invia("PASS " + *password, limite, "PASS ***");
  {
    std::lock_guard lk(statoM_);
    nick_ = nick;
  }
  Invia("NICK " + nick, limite, {});
  Invia("USER " + nick + " 0 * :" + (nomeReale.empty() ? nick : nomeReale), limite, {});
  std::set<std::string, testo::MinoreIgnoraCase> offerte;
  bool finita = false;
  int righeLs = 0;
  auto fine = [&] {
    Invia("CAP END", limite, {});
    finita = true;
  };
  auto altroNick = [&] {
    std::string n;
    {
      std::lock_guard lk(statoM_);
      nick_ += "_";
      n = nick_;
    }
    Invia("NICK " + n, limite, {});
  };
  for (;;) {
    OIrcMessaggio m = LeggiRiga(limite);
    const std::string& c = m.Comando;
    if (c == "PING") {
      Invia("PONG :" + m.Ultimo(), limite, {});
    } else if (c == "ERROR") {
      throw OIrcException("il server ha chiuso: " + m.Ultimo(), 0);
    } else if (c == "CAP") {
      std::string sub = m.Parametri.size() >= 2 ? testo::Maiuscolo(m.Parametri[1]) : "";
      if (sub == "LS") {
        if (++righeLs > 100) throw OIrcException("negoziazione delle capacità senza fine", 0);
        const std::string ultimo = m.Ultimo();
        for (auto p : testo::Dividi(ultimo, ' '))
          if (!p.empty() && offerte.size() < 1000) offerte.emplace(p.substr(0, p.find('=')));
        if (m.Parametri.size() > 3 && m.Parametri[2] == "*") continue;
        std::vector<std::string> req;
        if (offerte.contains("server-time")) req.push_back("server-time");
        if (sasl && offerte.contains("sasl")) req.push_back("sasl");
        if (req.empty()) fine();
        else Invia("CAP REQ :" + testo::Unisci(req, " "), limite, {});
      } else if (sub == "ACK") {
        const std::string ultimo = m.Ultimo();
        for (auto p : testo::Dividi(ultimo, ' '))
          if (!p.empty()) capacita_.emplace(p);
        if (sasl && capacita_.contains("sasl")) Invia("AUTHENTICATE PLAIN", limite, {});
        else fine();
      } else if (sub == "NAK") {
        fine();
      }
    } else if (c == "AUTHENTICATE") {
      if (m.Ultimo() != "+") continue;
      std::string b64 = base64::Codifica(utenteSasl + '\0' + utenteSasl + '\0' + *passwordSasl);
      // Pieces of 400 characters; a last piece of exactly 400 is followed by an empty one.
      for (size_t i = 0;; i += 400) {
        std::string pezzo = b64.substr(i, 400);
        Invia("AUTHENTICATE " + (pezzo.empty() ? "+" : pezzo), limite, "AUTHENTICATE ***");
        if (pezzo.size() < 400) break;
      }
    } else if (int n = m.Numero()) {
      switch (n) {
        case 1: {
          if (!m.Parametri.empty()) {
            std::lock_guard lk(statoM_);
            nick_ = m.Parametri[0];
          }
          if (!finita) fine();
          return;
        }
        case 432:
          if (Nick().ends_with("__")) throw OIrcException("nick non accettato: " + m.Ultimo(), 432);
          altroNick();
          break;
        case 433:
        case 436: altroNick(); break;
        case 464: throw OIrcException("password del server sbagliata: " + m.Ultimo(), 464, OGenereErrore::Accesso);
        case 465: throw OIrcException("accesso vietato dal server: " + m.Ultimo(), 465, OGenereErrore::Accesso);
        case 902:
        case 904:
        case 905: throw OIrcException("accesso SASL rifiutato: " + m.Ultimo(), n, OGenereErrore::Accesso);
        case 903: fine(); break;
        default: break;
      }
    } else if (c == "PRIVMSG" || c == "NOTICE" || c == "JOIN") {
      if (trattenuti_.size() < 1000) trattenuti_.push_back(std::move(m));
    }
  }
}

OIrcMessaggio OIrcClient::LeggiAsync(std::stop_token token) {
  if (!trattenuti_.empty()) {
    OIrcMessaggio m = std::move(trattenuti_.front());
    trattenuti_.pop_front();
    return m;
  }
  net::OLimite limite = Senza(token);
  for (;;) {
    OIrcMessaggio m = LeggiRiga(limite);
    if (m.Comando.empty()) continue;
    if (m.Comando == "PING") {
      Invia("PONG :" + m.Ultimo(), limite, {});
      continue;
    }
    // The server's last word says why the connection ends.
    if (m.Comando == "ERROR") throw OIrcException("il server ha chiuso: " + m.Ultimo(), 0);
    return m;
  }
}

void OIrcClient::EntraAsync(const std::string& canale, const std::optional<std::string>& chiave,
                            std::stop_token token) {
  Verifica(ParametroMedio(canale), "canale");
  if (chiave && !chiave->empty()) {
    Verifica(ParametroMedio(*chiave), "chiave del canale");
    InviaAsync("JOIN " + canale + " " + *chiave, token, "JOIN " + canale + " ***");
  } else {
    InviaAsync("JOIN " + canale, token);
  }
}

void OIrcClient::ScriviAsync(const std::string& destinatario, std::string_view testo, std::stop_token token) {
  Verifica(ParametroMedio(destinatario), "destinatario");
  std::string t;
  t.reserve(testo.size());
  for (size_t i = 0; i < testo.size(); ++i) {
    char c = testo[i];
    if (c == '\0') continue;
    if (c == '\r') {
      if (i + 1 < testo.size() && testo[i + 1] == '\n') continue;
      c = '\n';  // a lone CR ends a line as LF does
    }
    t += c;
  }
  t = utf8::Ripara(t);
  for (auto riga : testo::Dividi(t, '\n')) {
    if (riga.empty()) riga = " ";
    for (const auto& p : Pezzi(riga, kLimitePezzo)) InviaAsync("PRIVMSG " + destinatario + " :" + p, token);
  }
}

void OIrcClient::EsciDalServerAsync(const std::string& motivo, std::stop_token token, std::chrono::milliseconds entro,
                                    bool attendi) {
  if (!ParametroFinale(motivo)) {
    Dispose();
    Verifica(false, "motivo");
  }
  net::OLimite l = Senza(token);
  if (entro != std::chrono::milliseconds::max()) l.Rinnova(entro);
  try {
    Invia("QUIT :" + motivo, l, {});
    // Until the server closes (or the bound passes); a bounded count of lines, never a loop.
    if (attendi && entro != std::chrono::milliseconds::max())
      for (int righe = 0; righe < 10'000; ++righe) LeggiRiga(l);
  } catch (const std::exception&) {  // a cancellation too: the connection closes in every case
  }
  Dispose();
}

std::vector<std::string> OIrcClient::Pezzi(std::string_view testo, size_t limite) {
  std::vector<std::string> out;
  std::string t(testo);
  while (t.size() > limite) {
    size_t somma = 0, i = 0;
    while (i < t.size()) {
      size_t j = i;
      utf8::Decodifica(t, j);
      if (somma + (j - i) > limite) break;
      somma += j - i;
      i = j;
    }
    size_t n = std::max<size_t>(i, 1);
    size_t b = t.rfind(' ', n - 1);
    size_t taglio = b != std::string::npos && b > n / 2 ? b : n;
    out.push_back(t.substr(0, taglio));
    size_t r = t.find_first_not_of(' ', taglio);
    t = r == std::string::npos ? std::string() : t.substr(r);
  }
  if (!t.empty() || out.empty()) out.push_back(t);
  return out;
}

std::string OIrcClient::Testo(std::string_view byte) {
  if (utf8::Valido(byte)) return std::string(byte);
  std::string out;
  out.reserve(byte.size() * 2);
  for (unsigned char c : byte) utf8::Codifica(char32_t(c), out);
  return out;
}

}  // namespace vel
