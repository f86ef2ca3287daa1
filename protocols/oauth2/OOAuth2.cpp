/*
 * Signs a user in through the browser with the OAuth 2 authorization code flow and PKCE, and
 * obtains or renews access tokens. AutorizzaAsync opens a loopback listener, sends the browser to
 * the provider, waits in AttendiRitornoAsync for the redirect, checks its state and hands the code
 * to RichiediTokenAsync. RinnovaAsync goes straight to that last step, so both ways share one
 * form, one URL check and one reading of the reply. One limit covers the whole wait for the
 * browser; within it, each connection gets its own limit for reading and for answering.
 */
#include "protocols/oauth2/OOAuth2.h"

#include <openssl/sha.h>

#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/OBase64.h"
#include "core/OEntitaHtml.h"
#include "core/OFormato.h"
#include "core/OHex.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUrl.h"
#include "platform/VelApri.h"
#include "protocols/net/OAscoltoLoopback.h"
#include "protocols/net/ONetException.h"
#include "protocols/net/OXOAuth2.h"

namespace vel::oauth2 {

namespace {

using json = nlohmann::json;

std::string Casuali(size_t n) {
  std::string b(n, '\0');
  ByteCasuali(b.data(), b.size());
  return b;
}

// Keys and values are encoded before joining, so an "&" or "=" inside a value cannot split a pair.
// Used both for the browser's query and for the body of the token request.
std::string CodificaParametri(const OOAuth2::Modulo& parametri) {
  std::string out;
  for (const auto& [k, v] : parametri) {
    if (!out.empty()) out += '&';
    out += url::Codifica(k) + "=" + url::Codifica(v);
  }
  return out;
}

std::string EscapeHtml(std::string_view s) { return html::Codifica(s); }

bool Loopback(const std::string& host) { return host == "127.0.0.1" || host == "::1" || host == "localhost"; }

// The token endpoint receives the code, the verifier and the secret: TLS, except towards this machine.
void ControllaUrlToken(const std::string& testo) {
  auto u = OUrl::Leggi(testo);
  // An address that cannot be read is refused like plain http to another host. RichiediTokenAsync
  // calls this before it builds the form.
  if (!u || !(u->Schema == "https" || (u->Schema == "http" && Loopback(u->Host))))
    throw OOAuth2Exception("indirizzo del server dei token non sicuro (serve https)");
}

// A missing member and one of another type both give an empty string, which callers treat as
// absent.
std::string TestoSeStringa(const json& o, const char* nome) {
  auto it = o.find(nome);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Used for error texts, where any value is better than none: a string comes without quotes, and a
// number such as 400 becomes "400".
std::string TestoMembro(const json& o, const char* nome) {
  auto it = o.find(nome);
  if (it == o.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Whole seconds within 32 bits; a string of digits too (some servers send one).
std::optional<int64_t> Durata(const json& v) {
  if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    // Large unsigned values are refused from their unsigned form, because converted to int64_t
    // they could wrap to a negative number and pass the range test below.
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max()))
      return std::nullopt;
    if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) return n;
    return std::nullopt;
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Accepts 3600.0 but not 3600.5. The range is checked before the cast, which is undefined for
    // a double that does not fit.
    if (std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<int32_t>::min() &&
        d <= std::numeric_limits<int32_t>::max())
      return int64_t(d);
    return std::nullopt;
  }
  if (v.is_string()) {
    auto s = v.get<std::string>();
    // Ten digits always fit in 64 bits, so stoll cannot overflow; "9999999999" gets through here
    // and fails the 32-bit limit below.
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    auto n = std::stoll(s);
    if (n <= std::numeric_limits<int32_t>::max()) return n;
  }
  return std::nullopt;
}

}  // namespace

// Without a client of the caller's own, a default one is built.
OOAuth2::OOAuth2(OOAuth2Fornitore fornitore, std::optional<net::OClienteHttp> http)
    : fornitore_(std::move(fornitore)), http_(http ? std::move(*http) : net::OClienteHttp{}) {}

std::string OOAuth2::Base64Url(std::string_view byte) { return base64::CodificaUrl(byte); }

std::string OOAuth2::XOAuth2(std::string_view utente, std::string_view tokenAccesso) {
  return net::XOAuth2(utente, tokenAccesso);
}

bool OOAuth2::ApriBrowserDiSistema(const std::string& url) {
  // The desktop's opener: web addresses only, one argument, no shell, the child reaped for us.
  return VelApri::Url(url);
}

// Takes the request line of the redirect: "GET /?code=a%26b&state=s HTTP/1.1" gives code "a&b" and
// state "s". The result is empty when there is no target or no "?" in it.
std::map<std::string, std::string> OOAuth2::ParametriQuery(std::string_view riga) {
  std::map<std::string, std::string> out;
  auto parti = testo::Dividi(riga, ' ');
  if (parti.size() < 2) return out;
  auto destinazione = parti[1];
  auto q = destinazione.find('?');
  if (q == std::string_view::npos) return out;
  // Splits before decoding, so an encoded "&" or "=" stays inside its value.
  for (auto pezzo : testo::Dividi(destinazione.substr(q + 1), '&')) {
    if (pezzo.empty()) continue;
    auto uguale = pezzo.find('=');
    auto chiave = pezzo.substr(0, uguale);
    auto valore = uguale == std::string_view::npos ? std::string_view{} : pezzo.substr(uguale + 1);
    // A piece without "=" is stored with an empty value, and the last of several equal keys wins.
    out[url::Decodifica(chiave, true)] = url::Decodifica(valore, true);
  }
  return out;
}

// Decodes the second of the dot-separated parts of the token, the claims, and returns the first
// non-empty string among three names in order of preference. An empty "email" thus falls through
// to "preferred_username". Anything that cannot be read gives no identity instead of failing the
// sign-in.
std::optional<std::string> OOAuth2::IdentitaDa(const std::optional<std::string>& idToken) {
  if (!idToken) return std::nullopt;
  auto parti = testo::Dividi(*idToken, '.');
  if (parti.size() < 2) return std::nullopt;
  auto dati = base64::DecodificaUrl(parti[1]);
  if (!dati) return std::nullopt;
  // With exceptions off, bad JSON gives a discarded value, which the object test below also
  // catches.
  auto j = json::parse(*dati, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  for (const char* nome : {"email", "preferred_username", "upn"}) {
    auto valore = TestoSeStringa(j, nome);
    if (!valore.empty()) return valore;
  }
  return std::nullopt;
}

OOAuth2Token OOAuth2::AutorizzaAsync(const std::optional<std::string>& suggerimento, std::stop_token token) {
  // The verifier stays here until the code is exchanged, and the browser only carries its hash. 32
  // bytes make 43 base64 characters without padding, the shortest verifier PKCE allows.
  auto verificatore = Base64Url(Casuali(32));
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  // The hash is taken over the encoded text, not the 32 raw bytes, because the server hashes the
  // code_verifier string it receives.
  SHA256(reinterpret_cast<const unsigned char*>(verificatore.data()), verificatore.size(), digest.data());
  auto sfida = Base64Url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  // A fresh value for each attempt, compared with the one the redirect brings back.
  auto stato = Base64Url(Casuali(16));

  // Loopback only; the descriptors are close-on-exec, so the browser never inherits them.
  net::OAscoltoLoopback ascolto(fornitore_.HostRitorno == "localhost");
  // The listener must exist first, since its port is part of this address. The same string is sent
  // again with the code, as the server compares the two.
  auto ritorno = "http://" + fornitore_.HostRitorno + ":" + std::to_string(ascolto.Porta()) + "/";

  Modulo parametri{{"response_type", "code"},
                   {"client_id", fornitore_.IdClient},
                   {"redirect_uri", ritorno},
                   {"scope", fornitore_.Ambito},
                   {"state", stato},
                   {"code_challenge", sfida},
                   {"code_challenge_method", "S256"}};
  if (suggerimento && !suggerimento->empty()) parametri.emplace_back("login_hint", *suggerimento);
  // Appended last and not checked against the names above, so an extra parameter with the same
  // name would appear twice.
  for (const auto& p : fornitore_.ParametriExtra) parametri.push_back(p);
  auto urlAutorizzazione = fornitore_.UrlAutorizzazione + "?" + CodificaParametri(parametri);

  // An unset callback and one that returns false end the attempt here, before the wait begins.
  if (!ApriBrowser || !ApriBrowser(urlAutorizzazione))
    throw OOAuth2Exception("impossibile aprire il browser per l'accesso");

  auto attesa = net::OLimite::Tra(attesaRitorno_, token);
  std::map<std::string, std::string> risposta;
  try {
    risposta = AttendiRitornoAsync(ascolto, attesa);
  } catch (const ONetTempoScaduto&) {
    throw OOAuth2Exception("accesso non completato entro " +
                           formato::Numero(OTranslate::Cultura(), int64_t(kAttesaMassima.count()), "N0") + " minuti");
  }

  // A refusal by the provider carries no code, so it is reported first, with the description when
  // there is one.
  if (auto e = risposta.find("error"); e != risposta.end()) {
    std::string testo = "accesso negato: " + e->second;
    if (auto d = risposta.find("error_description"); d != risposta.end() && !d->second.empty())
      testo += " (" + d->second + ")";
    throw OOAuth2Exception(testo);
  }
  // A redirect from another attempt, or one without state, ends the sign-in before its code is
  // used.
  if (auto s = risposta.find("state"); s == risposta.end() || s->second != stato)
    throw OOAuth2Exception("il parametro state non corrisponde: accesso annullato per sicurezza");
  auto c = risposta.find("code");
  if (c == risposta.end() || c->second.empty()) throw OOAuth2Exception("nessun codice di autorizzazione ricevuto");

  // No previous refresh token exists here, hence nullopt.
  return RichiediTokenAsync({{"grant_type", "authorization_code"},
                             {"code", c->second},
                             {"redirect_uri", ritorno},
                             {"client_id", fornitore_.IdClient},
                             {"code_verifier", verificatore}},
                            std::nullopt, token);
}

// Serves one connection at a time until a request carries "code" or "error". Others, such as a
// browser asking for an icon, get a 404 and the wait goes on. All turns share the limit attesa, so
// extra requests do not prolong it.
std::map<std::string, std::string> OOAuth2::AttendiRitornoAsync(net::OAscoltoLoopback& ascolto,
                                                                const net::OLimite& attesa) {
  for (;;) {
    net::OConnessione connessione;
    ascolto.Accetta(connessione, attesa);
    auto riga = LeggiRichiestaAsync(connessione, attesa);
    // A request line that could not be read counts as one without parameters, so it is answered
    // with 404 too.
    auto parametri = riga ? ParametriQuery(*riga) : std::map<std::string, std::string>{};
    bool fine = parametri.count("code") > 0 || parametri.count("error") > 0;
    Rispondi(connessione, fine, attesa);
    connessione.Chiudi();
    if (fine) return parametri;
  }
}

// Returns only the first line of the request, since the parameters are in its target; the headers
// are not needed. A closed connection, a silent one, or 8192 bytes without a line end give
// nothing.
std::optional<std::string> OOAuth2::LeggiRichiestaAsync(net::OConnessione& connessione, const net::OLimite& attesa) {
  net::OLimite limite = attesa;
  // A copy with an earlier deadline, never later than that of the whole wait.
  limite.Scadenza = std::min(attesa.Scadenza, net::Orologio::now() + attesaRiga_);
  std::string buffer(8192, '\0');
  size_t letti = 0;
  while (letti < buffer.size()) {
    size_t n = 0;
    try {
      n = connessione.Leggi(buffer.data() + letti, buffer.size() - letti, limite);
    } catch (const ONetTempoScaduto&) {
      // Both limits raise the same exception. If the whole wait is over it goes up to
      // AutorizzaAsync; otherwise only this connection was too slow.
      if (attesa.Scaduto()) throw;
      return std::nullopt;  // a silent connection: answered and dropped, the wait goes on
    }
    if (n == 0) return std::nullopt;
    // Steps back one byte in case CR and LF came in separate reads: with 10 bytes ending in CR,
    // the search restarts at index 9 and finds the pair.
    size_t da = letti == 0 ? 0 : letti - 1;
    letti += n;
    auto fine = std::string_view(buffer.data(), letti).find("\r\n", da);
    if (fine != std::string_view::npos) {
      std::string riga = buffer.substr(0, fine);
      for (char& ch : riga)
        if (static_cast<unsigned char>(ch) > 127) ch = '?';
      return riga;
    }
  }
  return std::nullopt;
}

// The length is counted in bytes after escaping, as Content-Length requires. The 404 has an empty
// body.
void OOAuth2::Rispondi(net::OConnessione& connessione, bool fine, const net::OLimite& attesa) {
  std::string corpo;
  if (fine)
    corpo =
        "<!doctype html><html><head><meta charset=\"utf-8\"></head><body "
        "style=\"font-family:sans-serif;padding:40px\"><p>" +
        EscapeHtml(TestoCompletato) + "</p></body></html>";
  std::string testo = std::string(fine ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(corpo.size()) +
                      "\r\nConnection: close\r\n\r\n" + corpo;
  net::OLimite limite = attesa;
  limite.Scadenza = std::min(attesa.Scadenza, net::Orologio::now() + attesaRiga_);
  try {
    connessione.Scrivi(testo.data(), testo.size(), limite);
  } catch (const ONetException&) {
  } catch (const ONetTempoScaduto&) {
  }
}

// Shared by the first exchange and the renewal; rinnovoPrecedente is the refresh token to keep
// when the reply names none.
OOAuth2Token OOAuth2::RichiediTokenAsync(Modulo modulo, const std::optional<std::string>& rinnovoPrecedente,
                                         std::stop_token token) {
  ControllaUrlToken(fornitore_.UrlToken);
  // The secret is added only when set and not empty; without it the request goes out as that of a
  // public client.
  if (fornitore_.SegretoClient && !fornitore_.SegretoClient->empty())
    modulo.emplace_back("client_secret", *fornitore_.SegretoClient);

  net::ORichiestaHttp richiesta;
  richiesta.Metodo = "POST";
  richiesta.Url = fornitore_.UrlToken;
  richiesta.Intestazioni = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  richiesta.Corpo = CodificaParametri(modulo);
  richiesta.MaxRedirect = 0;  // the form carries the code and the secret: never sent on elsewhere
  auto risposta = http_.Esegui(std::move(richiesta), token);

  auto j = json::parse(risposta.Corpo, nullptr, false);
  // The body is read before the status is judged, because refusals usually explain themselves in
  // JSON. A body that is not an object, such as an HTML error page, leaves only the status to
  // report.
  if (j.is_discarded() || !j.is_object())
    throw OOAuth2Exception("risposta del server dei token non valida (HTTP " + std::to_string(risposta.Stato) + ")");
  // An "error" member counts as a refusal even with status 200.
  if (risposta.Stato < 200 || risposta.Stato > 299 || j.contains("error")) {
    std::string testo = "token rifiutato (" + TestoMembro(j, "error");
    if (j.contains("error_description")) testo += ": " + TestoMembro(j, "error_description");
    throw OOAuth2Exception(testo + ")");
  }

  OOAuth2Token t;
  auto accesso = j.find("access_token");
  if (accesso == j.end() || !accesso->is_string()) throw OOAuth2Exception("access_token mancante");
  t.TokenAccesso = accesso->get<std::string>();
  // A renewal may omit the refresh token, which means that the old one stays valid. A member that
  // is present but not a string, null for example, clears it.
  if (auto r = j.find("refresh_token"); r != j.end())
    t.TokenRinnovo = r->is_string() ? std::optional<std::string>(r->get<std::string>()) : std::nullopt;
  else t.TokenRinnovo = rinnovoPrecedente;
  // One hour is assumed when expires_in is missing or unusable, such as 3600.5.
  int64_t durata = 3600;
  if (auto e = j.find("expires_in"); e != j.end())
    if (auto d = Durata(*e)) durata = *d;
  auto ora = ODataOraOffset::AdessoUtc();
  // Counted from the arrival of the reply: 3600 seconds add 3600 * kTicksPerSecondo ticks to the
  // current time.
  t.Scadenza = {ora.Ticks + durata * kTicksPerSecondo, 0};
  if (auto id = j.find("id_token"); id != j.end() && id->is_string()) t.Identita = IdentitaDa(id->get<std::string>());
  return t;
}

// Passes the token twice: in the form, and as the value to keep if the server sends no new one.
OOAuth2Token OOAuth2::RinnovaAsync(const std::string& tokenRinnovo, std::stop_token token) {
  return RichiediTokenAsync(
      {{"grant_type", "refresh_token"}, {"refresh_token", tokenRinnovo}, {"client_id", fornitore_.IdClient}},
      tokenRinnovo, token);
}

}  // namespace vel::oauth2
