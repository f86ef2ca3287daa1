/*
 * Turns the unsubscribe fields of a header block into at most one https target and one mailto
 * target, and decides whether a one-click request may go out. Da takes the bracketed entries from
 * Voci, keeps the first https one that HttpsAssoluto accepts and the first mailto one, and splits
 * the latter into address, subject and body. Richiesta builds the request from that stored result
 * alone, and UnClicAsync passes it to the caller's sender and reduces the status to true or false.
 */
#include "mailstore/mime/OMailDisiscrizione.h"

#include <cctype>

#include "core/OTesto.h"
#include "core/OUrl.h"
#include "core/OUtf8.h"

namespace vel {

namespace {

std::vector<std::string> Voci(std::string_view v) {
  std::vector<std::string> r;
  size_t i = 0;
  while (true) {
    size_t lt = v.find('<', i);
    if (lt == std::string_view::npos) break;
    size_t gt = v.find('>', lt + 1);
    if (gt == std::string_view::npos) break;
    std::string t;
    // A long URI may be folded over several header lines, so blanks and line breaks inside the
    // brackets are dropped.
    for (char c : v.substr(lt + 1, gt - lt - 1))
      if (c != '\r' && c != '\n' && c != ' ' && c != '\t') t += c;
    if (!t.empty()) r.push_back(std::move(t));
    i = gt + 1;
  }
  return r;
}

// An absolute https URI: a host, and no control characters anywhere.
bool HttpsAssoluto(std::string_view u) {
  if (!testo::IniziaIgnoraCase(u, "https://")) return false;
  for (unsigned char c : u)
    if (c < 0x21 || c == 0x7F || c == '\\' || c == '"' || c == '<' || c == '>') return false;
  std::string_view resto = u.substr(8);
  std::string_view autorita = resto.substr(0, resto.find_first_of("/?#"));
  if (size_t at = autorita.rfind('@'); at != std::string_view::npos) autorita = autorita.substr(at + 1);
  std::string_view host = autorita;
  if (!host.empty() && host.front() == '[') {
    size_t ch = host.find(']');
    if (ch == std::string_view::npos || ch == 1) return false;
    return ch + 1 == host.size() || host[ch + 1] == ':';
  }
  if (size_t dp = host.find(':'); dp != std::string_view::npos) {
    std::string_view porta = host.substr(dp + 1);
    host = host.substr(0, dp);
    for (char c : porta)
      if (c < '0' || c > '9') return false;
  }
  if (host.empty()) return false;
  // Bytes from 0x80 up pass, so a host name written in UTF-8 is accepted. The loop variable is
  // unsigned because std::isalnum is undefined for negative values.
  for (unsigned char c : host)
    if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '%' || c >= 0x80)) return false;
  return true;
}

std::string Percentuale(std::string_view s) {
  std::string r = url::Decodifica(s);
  return utf8::Valido(r) ? r : utf8::Ripara(r);
}

bool Controllo(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

std::optional<OMailDisiscrizione> OMailDisiscrizione::Da(const OMimeHeaders& h) {
  auto lu = h.Valore("List-Unsubscribe");
  if (!lu || testo::Trim(*lu).empty()) return std::nullopt;
  std::optional<std::string> https, mailto;
  // The first entry of each kind wins; an https entry that fails the check is passed over, and a
  // later one may still be taken.
  for (std::string& t : Voci(*lu)) {
    if (!https && HttpsAssoluto(t)) https = t;
    else if (!mailto && t.size() > 6 && testo::IniziaIgnoraCase(t, "mailto:")) mailto = t;
  }
  if (!https && !mailto) return std::nullopt;
  OMailDisiscrizione d;
  d.Https = https;
  if (https) {
    if (auto post = h.Valore("List-Unsubscribe-Post")) {
      // Blanks are removed first, so "List-Unsubscribe = One-Click" matches too.
      std::string senza;
      for (char c : *post)
        if (!testo::IsSpazio(c)) senza += c;
      d.UnClic = testo::TrovaIgnoraCase(senza, "List-Unsubscribe=One-Click") != std::string::npos;
    }
  }
  if (mailto) {
    std::string_view resto = std::string_view(*mailto).substr(7);
    size_t q = resto.find('?');
    std::string ind = Percentuale(resto.substr(0, q));
    // The address goes into a header of the message we send: it must stay one line.
    if (ind.find('@') != std::string::npos && !Controllo(ind)) d.Indirizzo = std::move(ind);
    if (q != std::string_view::npos) {
      for (auto pezzo : testo::Dividi(resto.substr(q + 1), '&')) {
        if (pezzo.empty()) continue;
        size_t u = pezzo.find('=');
        if (u == std::string_view::npos || u == 0) continue;
        std::string nome = testo::Minuscolo(pezzo.substr(0, u));
        std::string valore(pezzo.substr(u + 1));
        // Works on the raw value, before the percent-decoding, so a plus written as "%2B" is not
        // touched here.
        for (char& c : valore)
          if (c == '+') c = ' ';
        if (nome == "subject") d.Oggetto = Percentuale(valore);
        else if (nome == "body") d.Testo = Percentuale(valore);
      }
    }
  }
  return d;
}

// The fields are public and may have been filled without Da, so the URL is checked again before a
// request is built.
std::optional<ORichiestaUnClic> OMailDisiscrizione::Richiesta() const {
  if (!Https || !UnClic || !HttpsAssoluto(*Https)) return std::nullopt;
  ORichiestaUnClic r;
  r.Url = *Https;
  return r;
}

// Runs in the calling thread until `invia` returns, and lets through whatever it throws. A status
// of 204 gives true, 302 gives false.
bool OMailDisiscrizione::UnClicAsync(const OInvioPost& invia, std::stop_token stop) const {
  auto r = Richiesta();
  if (!r || !invia) return false;
  const int stato = invia(*r, stop);
  return stato >= 200 && stato <= 299;
}

std::string OMailDisiscrizione::ToString() const {
  return "OMailDisiscrizione { Https = " + Https.value_or("") + ", Indirizzo = " + Indirizzo.value_or("") +
         ", Oggetto = " + Oggetto + ", Testo = " + Testo + ", UnClic = " + (UnClic ? "true" : "false") + " }";
}

}  // namespace vel
