#include "chat/matrix/OMatrixClient.h"

#include <algorithm>
#include <cctype>

#include "chat/VelAttesa.h"
#include "core/OAnnullamento.h"
#include "core/OUrl.h"
#include "protocols/net/OJsonRisposta.h"
#include "protocols/net/ONetException.h"

namespace vel {

namespace {

using json = nlohmann::ordered_json;

constexpr int kMaxRitenta = 3;
constexpr const char* kApi = "/_matrix/client/v3/";

void PausaVera(std::chrono::milliseconds durata, std::stop_token token) {
  AttendiDavvero(durata, token);
  LanciaSeAnnullato(token);
}

std::string SenzaBarre(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

bool Cifre(std::string_view s, size_t massimo) {
  return !s.empty() && s.size() <= massimo &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A host name, IPv4 or [IPv6] literal with an optional port: nothing that could move a URL elsewhere.
bool NomeServerValido(std::string_view nome) {
  std::string_view host = nome;
  std::string_view porta;
  if (!nome.empty() && nome.front() == '[') {
    const auto chiusa = nome.find(']');
    if (chiusa == std::string_view::npos || chiusa < 3) return false;
    const auto dentro = nome.substr(1, chiusa - 1);
    if (!std::all_of(dentro.begin(), dentro.end(),
                     [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }))
      return false;
    const auto resto = nome.substr(chiusa + 1);
    if (!resto.empty()) {
      if (resto.front() != ':') return false;
      porta = resto.substr(1);
      if (!Cifre(porta, 5)) return false;
    }
  } else {
    const auto duePunti = nome.find(':');
    if (duePunti != std::string_view::npos) {
      host = nome.substr(0, duePunti);
      porta = nome.substr(duePunti + 1);
      if (!Cifre(porta, 5)) return false;
    }
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-' ||
        !std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; }))
      return false;
  }
  if (!porta.empty() && std::stoul(std::string(porta)) > 65535) return false;
  const auto url = OUrl::Leggi("https://" + std::string(nome) + "/");
  return url && !url->Utente && url->Percorso == "/";
}

std::string Compatto(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

OMatrixClient::OMatrixClient(const net::OClienteHttp& http, Pausa pausa, Orologio orologio)
    : http_(http),
      pausa_(pausa ? std::move(pausa) : Pausa(PausaVera)),
      orologio_(orologio ? std::move(orologio) : Orologio([] { return ODataOra::AdessoUtc(); })) {}

std::optional<std::string> OMatrixClient::Dominio(std::string_view idUtente) {
  if (idUtente.size() < 3 || idUtente.front() != '@') return std::nullopt;
  const auto duePunti = idUtente.find(':');
  if (duePunti == std::string_view::npos || duePunti < 2 || duePunti + 1 >= idUtente.size()) return std::nullopt;
  const auto nome = idUtente.substr(duePunti + 1);
  if (!NomeServerValido(nome)) return std::nullopt;
  return std::string(nome);
}

bool OMatrixClient::IndirizzoAmmesso(std::string_view indirizzo) {
  const auto u = OUrl::Leggi(indirizzo);
  if (!u || !u->HaAutorita || u->Utente || u->Query || u->Frammento || u->Host.empty()) return false;
  if (u->Schema == "https") return true;
  return u->Schema == "http" && (u->Host == "localhost" || u->Host == "::1" || u->Host.starts_with("127."));
}

std::string OMatrixClient::TrovaServerAsync(const net::OClienteHttp& http, const std::string& server,
                                            std::stop_token token) {
  if (!NomeServerValido(server)) throw OMatrixException("nome di server non valido: " + server);
  const std::string ripiego = "https://" + server;
  net::ORispostaHttp risposta;
  try {
    net::ORichiestaHttp r;
    r.Url = ripiego + "/.well-known/matrix/client";
    r.MaxRedirect = 0;
    r.CorpoMassimo = kCorpoMassimo;
    risposta = http.Esegui(std::move(r), token);
  } catch (const ONetException&) {
    return ripiego;
  } catch (const ONetTempoScaduto&) {
    return ripiego;
  } catch (const OTlsException&) {
    return ripiego;
  } catch (const OperazioneAnnullata&) {
    return ripiego;
  }
  if (risposta.Stato < 200 || risposta.Stato > 299) return ripiego;
  std::string errore;
  const auto doc = net::LeggiJsonRisposta(risposta.Corpo, errore);
  if (!doc) return ripiego;
  if (!doc->is_object()) throw OMatrixException("documento well-known non valido");
  const auto hs = doc->find("m.homeserver");
  if (hs == doc->end() || !hs->is_object()) return ripiego;
  const std::string base = SenzaBarre(net::TestoJson(*hs, "base_url").value_or(""));
  // A discovered address is outside input: it may not take the credentials to plain http.
  return !base.empty() && IndirizzoAmmesso(base) ? base : ripiego;
}

void OMatrixClient::ImpostaServer(const std::string& server) {
  server_ = SenzaBarre(server);
  if (!IndirizzoAmmesso(server_)) throw OMatrixException("indirizzo del server non ammesso: " + server_);
}

json OMatrixClient::ChiamaAsync(const std::string& metodo, const std::string& percorso,
                                const std::optional<json>& corpo, std::stop_token token, bool credenziali) {
  const std::string testo = TestoAsync(metodo, percorso, corpo, std::move(token), credenziali);
  std::string errore;
  auto doc = testo.empty() ? std::optional<json>(json::object()) : net::LeggiJsonRisposta(testo, errore);
  if (!doc) throw OMatrixException(metodo + " 200");
  return std::move(*doc);
}

std::string OMatrixClient::TestoAsync(const std::string& metodo, const std::string& percorso,
                                      const std::optional<json>& corpo, std::stop_token token, bool credenziali) {
  if (!IndirizzoAmmesso(server_)) throw OMatrixException("indirizzo del server non ammesso: " + server_);
  for (int tentativi = 0;; ++tentativi) {
    net::ORichiestaHttp r;
    r.Metodo = metodo;
    r.Url = server_ + percorso;
    r.MaxRedirect = 0;  // the bearer token goes to this server alone
    r.CorpoMassimo = kCorpoMassimo;
    if (corpo) {
      r.Corpo = Compatto(*corpo);
      r.Intestazioni.emplace_back("Content-Type", "application/json");
    }
    if (credenziali) r.Intestazioni.emplace_back("Authorization", "Bearer " + token_);
    net::ORispostaHttp risposta = http_.Esegui(std::move(r), token);
    // A success is read by the caller; it raises "method 200" itself when the body is no JSON.
    if (risposta.Stato >= 200 && risposta.Stato <= 299) return std::move(risposta.Corpo);
    std::string errore;
    std::optional<json> doc =
        risposta.Corpo.empty() ? std::optional<json>(json::object()) : net::LeggiJsonRisposta(risposta.Corpo, errore);
    std::optional<std::string> codice, testo;
    int64_t attesa = 2000;
    if (doc && doc->is_object()) {
      codice = net::TestoJson(*doc, "errcode");
      testo = net::TestoJson(*doc, "error");
      const auto ra = doc->find("retry_after_ms");
      if (ra != doc->end() && ra->is_number_integer())
        attesa =
            ra->is_number_unsigned() ? int64_t(std::min<uint64_t>(ra->get<uint64_t>(), 30000)) : ra->get<int64_t>();
    }
    if (risposta.Stato != 429 || tentativi >= kMaxRitenta) {
      std::string messaggio = metodo + " " + std::to_string(risposta.Stato);
      if (codice) messaggio += ": " + *codice;
      if (testo) messaggio += " " + *testo;
      throw OMatrixException(messaggio, codice, static_cast<int32_t>(risposta.Stato));
    }
    pausa_(std::chrono::milliseconds(std::clamp<int64_t>(attesa, 500, 30000)), token);
  }
}

std::string OMatrixClient::AccediAsync(const std::string& server, const std::string& utente,
                                       const std::string& password, const std::string& dispositivo,
                                       std::stop_token token) {
  ImpostaServer(server);
  json corpo = json::object();
  corpo["type"] = "m.login.password";
  corpo["identifier"] = {{"type", "m.id.user"}, {"user", utente}};
  corpo["password"] = password;
  corpo["initial_device_display_name"] = dispositivo;
  const json risposta = ChiamaAsync("POST", std::string(kApi) + "login", corpo, token, false);
  auto accesso = net::TestoJson(risposta, "access_token");
  if (!accesso) throw OMatrixException("risposta di accesso senza token");
  token_ = std::move(*accesso);
  idUtente_ = net::TestoJson(risposta, "user_id").value_or(utente);
  return token_;
}

void OMatrixClient::UsaTokenAsync(const std::string& server, const std::string& accesso, std::stop_token token) {
  token_ = accesso;
  ImpostaServer(server);
  const json risposta = ChiamaAsync("GET", std::string(kApi) + "account/whoami", std::nullopt, token);
  idUtente_ = net::TestoJson(risposta, "user_id").value_or("");
}

void OMatrixClient::EsciAsync(std::stop_token token) {
  ChiamaAsync("POST", std::string(kApi) + "logout", json::object(), token);
  token_.clear();
}

OMatrixSync OMatrixClient::SyncAsync(const std::optional<std::string>& since, std::chrono::milliseconds attesa,
                                     int limite, std::stop_token token) {
  const std::string filtro = "{\"room\":{\"timeline\":{\"limit\":" + std::to_string(limite) + "}}}";
  std::string percorso =
      std::string(kApi) + "sync?timeout=" + std::to_string(attesa.count()) + "&filter=" + url::Codifica(filtro);
  if (since) percorso += "&since=" + url::Codifica(*since);
  const std::string risposta = TestoAsync("GET", percorso, std::nullopt, token);
  try {
    return OMatrixSync::Leggi(risposta, since, idUtente_, orologio_());
  } catch (const OMatrixException& e) {
    if (!risposta.empty() && !nlohmann::json::accept(risposta)) throw OMatrixException("GET 200");
    throw;
  }
}

std::string OMatrixClient::ScriviAsync(const std::string& stanza, const std::string& testo, bool azione,
                                       std::stop_token token) {
  const int32_t n = transazioni_.fetch_add(1) + 1;
  const std::string transazione = "vel" + std::to_string(orologio_().Ticks) + "." + std::to_string(n);
  json corpo = json::object();
  corpo["msgtype"] = azione ? "m.emote" : "m.text";
  corpo["body"] = testo;
  const json risposta =
      ChiamaAsync("PUT", std::string(kApi) + "rooms/" + url::Codifica(stanza) + "/send/m.room.message/" + transazione,
                  corpo, token);
  return net::TestoJson(risposta, "event_id").value_or("");
}

std::string OMatrixClient::EntraAsync(const std::string& stanza, std::stop_token token) {
  const json risposta = ChiamaAsync("POST", std::string(kApi) + "join/" + url::Codifica(stanza), json::object(), token);
  return net::TestoJson(risposta, "room_id").value_or(stanza);
}

void OMatrixClient::LasciaAsync(const std::string& stanza, std::stop_token token) {
  ChiamaAsync("POST", std::string(kApi) + "rooms/" + url::Codifica(stanza) + "/leave", json::object(), token);
}

std::string OMatrixClient::ConversazioneAsync(const std::string& utente, std::stop_token token) {
  json corpo = json::object();
  corpo["is_direct"] = true;
  corpo["preset"] = "private_chat";
  corpo["invite"] = json::array({utente});
  const json risposta = ChiamaAsync("POST", std::string(kApi) + "createRoom", corpo, token);
  auto stanza = net::TestoJson(risposta, "room_id");
  if (!stanza) throw OMatrixException("stanza non creata");
  return *stanza;
}

}  // namespace vel
