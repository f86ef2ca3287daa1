/*
 * Sends Graph requests through the caller's HTTP client and turns the answers into JSON or
 * exceptions. GetAsync, JsonAsync, TestoAsync and EliminaAsync all pass through ByteAsync, which
 * resolves the address, checks its origin, adds the headers and repeats throttled requests after
 * the wait that Attesa computes. What it returns goes through Json, except for deletions; failures
 * become OGraphException with the status and the text from Dettaglio.
 */
#include "protocols/graph/OGraphHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "core/OAnnullamento.h"
#include "core/OUrl.h"
#include "core/OUtf8.h"
#include "protocols/net/OJsonRisposta.h"

namespace vel {

namespace {

using json = nlohmann::ordered_json;

// Retries after the first attempt, so a request is sent at most four times.
constexpr int kMaxRitenta = 3;
constexpr size_t kCaratteriDettaglio = 200;

// Empty text stands for "no usable origin": an unreadable address, one without authority, or a
// scheme other than http and https.
std::string OrigineDi(std::string_view url) {
  const auto u = OUrl::Leggi(url);
  return u && u->HaAutorita && (u->Schema == "http" || u->Schema == "https") ? u->Origine() : std::string();
}

void PausaVera(std::chrono::duration<double> durata, std::stop_token token) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock blocco(m);
  // Nobody notifies and the predicate stays false, so only the elapsed time or a stop request ends
  // the wait; the next line tells the two apart.
  cv.wait_for(blocco, token, std::chrono::duration_cast<std::chrono::milliseconds>(durata), [] { return false; });
  LanciaSeAnnullato(token);
}

// Static, so the reference that Valori returns stays valid after the call.
const json& Vuoto() {
  static const json vuoto = json::array();
  return vuoto;
}

}  // namespace

OGraphHttp::OGraphHttp(const net::OClienteHttp& http, std::string base, FornitoreToken token, Pausa pausa)
    : http_(http),
      base_(std::move(base)),
      token_(std::move(token)),
      pausa_(pausa ? std::move(pausa) : Pausa(PausaVera)) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
  // A base without a usable origin leaves this empty, and ByteAsync then refuses every request.
  origine_ = OrigineDi(base_);
}

// No slash is inserted, so a relative path must bring its own: "/me" and not "me".
std::string OGraphHttp::Url(std::string_view percorso) const {
  const bool completo = percorso.size() >= 4 &&
                        std::equal(percorso.begin(), percorso.begin() + 4, "http",
                                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return completo ? std::string(percorso) : base_ + std::string(percorso);
}

std::string OGraphHttp::ByteAsync(const std::string& metodo, std::string_view percorso,
                                  const std::optional<std::string>& corpo, const std::optional<std::string>& tipo,
                                  const std::optional<std::string>& prefer, std::stop_token token) const {
  // The check below tests for an empty `origine_` first, since two unusable addresses would both
  // give empty text and compare as equal.
  const std::string url = Url(percorso);
  // Next and delta links come from the answers: the token stays with the service's own origin.
  if (origine_.empty() || OrigineDi(url) != origine_) throw OGraphException("indirizzo Graph non ammesso: " + url);
  std::string verbo = metodo;
  std::transform(verbo.begin(), verbo.end(), verbo.begin(), [](unsigned char c) { return std::toupper(c); });
  // The request is rebuilt on each pass because Esegui receives it by move, and the supplier is
  // asked again so that a token expired during the pause can be replaced.
  for (int tentativi = 0;; ++tentativi) {
    net::ORichiestaHttp r;
    r.Metodo = verbo;
    r.Url = url;
    if (corpo) {
      r.Corpo = *corpo;
      r.Intestazioni.emplace_back("Content-Type", tipo.value_or("application/octet-stream"));
    }
    if (prefer) r.Intestazioni.emplace_back("Prefer", *prefer);
    if (token_)
      if (const auto a = token_(token)) r.Intestazioni.emplace_back("Authorization", a->Schema + " " + a->Parametro);
    net::ORispostaHttp risposta = http_.Esegui(std::move(r), token);
    if (risposta.Stato >= 200 && risposta.Stato <= 299) return std::move(risposta.Corpo);
    // With `tentativi` at 3 even a 429 or 503 falls through to the throw and reports its status.
    if ((risposta.Stato == 429 || risposta.Stato == 503) && tentativi < kMaxRitenta) {
      pausa_(Attesa(risposta), token);
      continue;
    }
    throw OGraphException(verbo + " " + std::to_string(risposta.Stato) + Dettaglio(risposta.Corpo),
                          static_cast<int32_t>(risposta.Stato));
  }
}

json OGraphHttp::GetAsync(std::string_view percorso, std::stop_token token,
                          const std::optional<std::string>& prefer) const {
  return Json(ByteAsync("GET", percorso, std::nullopt, std::nullopt, prefer, std::move(token)));
}

json OGraphHttp::JsonAsync(const std::string& metodo, std::string_view percorso, std::string_view testo,
                           std::stop_token token, const std::optional<std::string>& prefer) const {
  return Json(ByteAsync(metodo, percorso, std::string(testo), "application/json", prefer, std::move(token)));
}

json OGraphHttp::TestoAsync(const std::string& metodo, std::string_view percorso, std::string_view testo,
                            const std::string& tipo, std::stop_token token,
                            const std::optional<std::string>& prefer) const {
  std::string ascii;
  ascii.reserve(testo.size());
  // Decodifica advances i by a whole character, so a two-byte letter gives one "?" and not two.
  for (size_t i = 0; i < testo.size();) {
    const char32_t c = utf8::Decodifica(testo, i);
    ascii += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return Json(ByteAsync(metodo, percorso, ascii, tipo, prefer, std::move(token)));
}

void OGraphHttp::EliminaAsync(std::string_view percorso, std::stop_token token) const {
  try {
    ByteAsync("DELETE", percorso, std::nullopt, std::nullopt, std::nullopt, std::move(token));
  } catch (const OGraphException& e) {
    // An exception without a status also differs from 404 and is thrown on.
    if (e.Stato() != 404) throw;
  }
}

json OGraphHttp::Json(std::string_view corpo) {
  // Successful answers may have no body, as with 204.
  if (corpo.empty()) return json::object();
  std::string errore;
  auto j = net::LeggiJsonRisposta(corpo, errore);
  if (!j) throw OGraphException("risposta di Graph non leggibile: " + errore);
  return std::move(*j);
}

std::optional<std::string> OGraphHttp::Testo(const json& elemento, std::string_view nome) {
  return net::TestoJson(elemento, nome);
}

std::string OGraphHttp::Stringa(std::optional<std::string_view> testo) {
  if (!testo) return "null";
  std::string s = "\"";
  // Holds a backslash, "u", four hex digits and the final zero: 7 bytes.
  char hex[16];
  const auto unita = [&](unsigned u) {
    std::snprintf(hex, sizeof hex, "\\u%04x", u);
    s += hex;
  };
  for (size_t i = 0; i < testo->size();) {
    const char32_t c = utf8::Decodifica(*testo, i);
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      case '\b': s += "\\b"; break;
      case '\f': s += "\\f"; break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          s += static_cast<char>(c);
        } else if (c > 0xffff) {
          // U+1F600 leaves 0xf600; its high bits 0x3d give d83d and its low ten bits 0x200 give
          // de00.
          const char32_t v = c - 0x10000;
          unita(0xd800 + (v >> 10));
          unita(0xdc00 + (v & 0x3ff));
        } else {
          // Takes the remaining control characters, 0x7f and everything up to U+FFFF.
          unita(c);
        }
    }
  }
  return s + "\"";
}

// The result may point into `pagina`, which must outlive it; do not pass a temporary page and keep
// the reference.
const json& OGraphHttp::Valori(const json& pagina) {
  if (!pagina.is_object()) return Vuoto();
  const auto v = pagina.find("value");
  return v != pagina.end() && v->is_array() ? *v : Vuoto();
}

// Runs while ByteAsync builds its exception, so an unreadable body gives empty text here and
// cannot hide the HTTP status.
std::string OGraphHttp::Dettaglio(std::string_view corpo) {
  try {
    const json j = Json(corpo);
    if (!j.is_object()) return {};
    const auto e = j.find("error");
    if (e == j.end()) return {};
    const std::string testo = Testo(*e, "code").value_or("") + " " + Testo(*e, "message").value_or("");
    return ": " + std::string(utf8::TagliaUtf16(testo, kCaratteriDettaglio));
  } catch (const OGraphException&) {
    return {};
  }
}

std::chrono::duration<double> OGraphHttp::Attesa(const net::ORispostaHttp& risposta,
                                                 std::chrono::system_clock::time_point adesso) {
  const std::string valore = risposta.Intestazione("Retry-After");
  // Kept when the header is missing, blank, or neither a number nor a date.
  double secondi = 5;
  const auto inizio = valore.find_first_not_of(" \t");
  if (inizio != std::string::npos) {
    const std::string v = valore.substr(inizio, valore.find_last_not_of(" \t") - inizio + 1);
    if (std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); })) {
      // More than six digits skip stod, which would throw on a number too large for a double; the
      // clamp brings the result to 60 anyway.
      secondi = v.size() > 6 ? 1e6 : std::stod(v);
    } else if (const time_t quando = curl_getdate(v.c_str(), nullptr); quando != -1) {
      // Negative for a date already past, which the clamp raises to 1 second.
      secondi = std::chrono::duration<double>(std::chrono::system_clock::from_time_t(quando) - adesso).count();
    }
  }
  return std::chrono::duration<double>(std::clamp(secondi, 1.0, 60.0));
}

}  // namespace vel
