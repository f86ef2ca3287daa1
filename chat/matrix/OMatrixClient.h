#pragma once
// A client of a Matrix home server's client-server API: discovery, sign-in, the sync long poll
// reduced to OMatrixSync, sending, joining, leaving, direct chats and logout. The HTTP client is
// the creator's (its time-out bounds every request); the client writes no log.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "chat/matrix/OMatrixException.h"
#include "chat/matrix/OMatrixSync.h"
#include "core/ODataOra.h"
#include "protocols/net/OClienteHttp.h"

namespace vel {

class OMatrixClient {
 public:
  using Json_t = nlohmann::ordered_json;
  // Waits before a throttled request is repeated; throws OperazioneAnnullata when the token fires.
  using Pausa = std::function<void(std::chrono::milliseconds, std::stop_token)>;
  // The current UTC time.
  using Orologio = std::function<ODataOra()>;

  // A cap on every answer: a sync of many rooms stays far below it.
  static constexpr size_t kCorpoMassimo = size_t(64) << 20;

  // Without `pausa` or `orologio` the wait and the clock are real.
  explicit OMatrixClient(const net::OClienteHttp& http, Pausa pausa = {}, Orologio orologio = {});

  // The server name of a user id ("@user:server"); none when the id has none, or when it is no
  // host name, IPv4 or [IPv6] literal with an optional port.
  static std::optional<std::string> Dominio(std::string_view idUtente);
  // The home server's base address for a server name, from its well-known document; "https://"
  // + the name when there is none (or it names no https address, http only towards loopback).
  static std::string TrovaServerAsync(const net::OClienteHttp& http, const std::string& server,
                                      std::stop_token token = {});
  // Whether an address may be a home server's: https, or http towards loopback.
  static bool IndirizzoAmmesso(std::string_view indirizzo);

  std::string AccediAsync(const std::string& server, const std::string& utente, const std::string& password,
                          const std::string& dispositivo, std::stop_token token = {});
  void UsaTokenAsync(const std::string& server, const std::string& accesso, std::stop_token token = {});
  void EsciAsync(std::stop_token token = {});
  OMatrixSync SyncAsync(const std::optional<std::string>& since, std::chrono::milliseconds attesa, int limite,
                        std::stop_token token = {});
  std::string ScriviAsync(const std::string& stanza, const std::string& testo, bool azione, std::stop_token token = {});
  std::string EntraAsync(const std::string& stanza, std::stop_token token = {});
  void LasciaAsync(const std::string& stanza, std::stop_token token = {});
  std::string ConversazioneAsync(const std::string& utente, std::stop_token token = {});

  const std::string& Server() const { return server_; }
  const std::string& Token() const { return token_; }
  const std::string& IdUtente() const { return idUtente_; }

 private:
  Json_t ChiamaAsync(const std::string& metodo, const std::string& percorso, const std::optional<Json_t>& corpo,
                     std::stop_token token, bool credenziali = true);
  // The body of a 2xx answer; error answers raise, 429 is waited out and repeated.
  std::string TestoAsync(const std::string& metodo, const std::string& percorso, const std::optional<Json_t>& corpo,
                         std::stop_token token, bool credenziali = true);
  void ImpostaServer(const std::string& server);

  const net::OClienteHttp& http_;
  Pausa pausa_;
  Orologio orologio_;
  std::string server_;
  std::string token_;
  std::string idUtente_;
  std::atomic<int32_t> transazioni_{0};
};

}  // namespace vel
