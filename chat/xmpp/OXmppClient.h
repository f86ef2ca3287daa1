#pragma once
// The XMPP client: one connection for one account, always under TLS (from the first byte or
// through STARTTLS; there is no way on without it), SASL sign-in, binding, roster, carbons,
// presence; then incoming messages, answers to the server's requests, messages and rooms.
// Stanzas are split from the stream by OXmppScansione (up to 1 MiB each) and parsed one by one.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "chat/OFlussoChat.h"
#include "chat/xmpp/OXmppMessaggio.h"
#include "chat/xmpp/OXmppNodo.h"
#include "chat/xmpp/OXmppScansione.h"
#include "core/OTesto.h"
#include "protocols/net/OCertificato.h"
#include "protocols/net/OLimite.h"

namespace vel {

class OXmppClient {
 public:
  static constexpr size_t kStanzaMassima = size_t(1) << 20;
  static constexpr size_t kTagliaTraccia = 400;

  OXmppClient() = default;
  ~OXmppClient() { Dispose(); }
  OXmppClient(const OXmppClient&) = delete;
  OXmppClient& operator=(const OXmppClient&) = delete;

  net::OConvalida ConvalidaCertificato;  // only tests set one
  std::function<void(const std::string&)> Traccia;
  std::chrono::milliseconds Timeout{60'000};  // the whole of ConnettiAsync

  // `porta` below 1: 5223 with direct TLS, else 5222. `server` empty: the address's domain.
  void ConnettiAsync(const std::string& indirizzo, const std::string& password, const std::string& server, int porta,
                     bool tlsDiretto, const std::string& risorsa, std::stop_token token);
  OXmppMessaggio LeggiAsync(std::stop_token token);
  void ScriviAsync(const std::string& a, const std::string& testo, bool gruppo, std::stop_token token);
  void EntraAsync(const std::string& stanza, const std::string& nick, int storia, std::stop_token token);
  void EsciAsync(const std::string& stanza, const std::string& nick, std::stop_token token);
  // `entro` bounds the goodbye.
  void EsciDalServerAsync(std::stop_token token, std::chrono::milliseconds entro = std::chrono::milliseconds::max());
  void Dispose() { flusso_.Chiudi(); }

  std::string Jid() const { return jid_; }
  const std::map<std::string, std::string, testo::MinoreIgnoraCase>& Contatti() const { return contatti_; }
  std::string Meccanismo() const { return meccanismo_; }

  static std::string Nudo(std::string_view indirizzo);
  static std::string Risorsa(std::string_view indirizzo);
  // A host name or an IP literal: what may stand in the stream header and the TLS name.
  static bool DominioValido(std::string_view dominio);

  // The transport, open for the tests of the exchange.
  void ScriviRaw(const std::string& testo, const net::OLimite& limite, const std::optional<std::string>& maschera = {});
  void Invia(const OXmppNodo& e, const net::OLimite& limite) { ScriviRaw(e.Xml(), limite); }
  OXmppNodo Stanza(const net::OLimite& limite);
  std::string NuovoId() { return "vel" + std::to_string(++id_); }

 private:
  OXmppNodo ApriFlusso(const std::string& dominio, const net::OLimite& limite);
  void Tls(const std::string& host, const net::OLimite& limite);
  OXmppNodo Richiesta(OXmppNodo iq, const net::OLimite& limite);
  void RispondiIq(const OXmppNodo& iq, const net::OLimite& limite);
  void Scram(const std::string& utente, const std::string& password, const std::string& hash,
             const net::OLimite& limite);
  void Plain(const std::string& utente, const std::string& password, const net::OLimite& limite);
  void Traccia_(const std::string& s) const {
    if (Traccia) Traccia(s);
  }

  OFlussoChat flusso_;
  std::string buf_;
  size_t inizio_ = 0;
  OXmppScansione scansione_;
  std::atomic<uint32_t> id_{0};
  std::string jid_, meccanismo_;
  std::map<std::string, std::string, testo::MinoreIgnoraCase> contatti_;
};

}  // namespace vel
