#pragma once
// The IRC client: one connection (TLS from the first byte, or none), registration with IRCv3
// capabilities (server-time, SASL PLAIN), lines read and parsed, PING answered, text sent.
// Nothing from outside reaches a line unchecked: CR, LF and NUL in a parameter are refused
// before anything is written. Sends may come from any thread while one thread reads.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "chat/OFlussoChat.h"
#include "chat/irc/OIrcMessaggio.h"
#include "core/OTesto.h"
#include "protocols/net/OCertificato.h"
#include "protocols/net/OLimite.h"

namespace vel {

class OIrcClient {
 public:
  static constexpr size_t kBuffer = 16384;
  static constexpr size_t kLimitePezzo = 400;

  OIrcClient();
  ~OIrcClient();
  OIrcClient(const OIrcClient&) = delete;
  OIrcClient& operator=(const OIrcClient&) = delete;

  // Without it only a certificate without policy errors passes; only tests set one.
  net::OConvalida ConvalidaCertificato;
  // One text per line sent ("C: ") and received ("S: "); secrets appear as "***".
  std::function<void(const std::string&)> Traccia;
  // Bounds connecting and registration; afterwards only the caller's token counts.
  std::chrono::milliseconds Timeout{60'000};

  // `sicurezza` 2: no TLS; any other value: TLS from the first byte.
  void ConnettiAsync(const std::string& host, int porta, int sicurezza, std::stop_token token);
  bool ConvalidaTls(const net::OCertificato& c, const std::vector<net::OCertificato>& catena, unsigned errori) const;
  // Returns once the server's welcome (001) arrived. Without TLS a password is refused unless
  // the server is on this machine.
  void AccediAsync(const std::string& nick, const std::string& nomeReale, const std::optional<std::string>& password,
                   const std::string& utenteSasl, const std::optional<std::string>& passwordSasl,
                   std::stop_token token);
  // The next message for the owner; PING is answered here and never returned.
  OIrcMessaggio LeggiAsync(std::stop_token token);
  void EntraAsync(const std::string& canale, const std::optional<std::string>& chiave, std::stop_token token);
  // As many PRIVMSG lines as the text needs (lines, then pieces of at most 400 bytes).
  void ScriviAsync(const std::string& destinatario, std::string_view testo, std::stop_token token);
  // QUIT, then Dispose; a failing send is ignored. `entro` bounds the send and, with `attendi`, the
  // wait for the server to close the connection (only then is the nick free for another session).
  void EsciDalServerAsync(const std::string& motivo, std::stop_token token,
                          std::chrono::milliseconds entro = std::chrono::milliseconds::max(), bool attendi = false);
  void InviaAsync(const std::string& riga, std::stop_token token, const std::optional<std::string>& mascherata = {});
  OIrcMessaggio LeggiRigaAsync(std::stop_token token);
  void Dispose();

  std::string Nick() const;
  const std::set<std::string, testo::MinoreIgnoraCase>& Capacita() const { return capacita_; }
  bool Tls() const { return flusso_.Tls(); }

  static std::vector<std::string> Pezzi(std::string_view testo, size_t limite);
  // Strict UTF-8, else ISO-8859-1.
  static std::string Testo(std::string_view byte);
  // Whether a text may stand as a middle parameter (no blank, no leading ":", not empty, no
  // CR, LF or NUL), or as the trailing one (no CR, LF or NUL).
  static bool ParametroMedio(std::string_view s);
  static bool ParametroFinale(std::string_view s);

 private:
  void Invia(const std::string& riga, const net::OLimite& limite, const std::optional<std::string>& mascherata);
  OIrcMessaggio LeggiRiga(const net::OLimite& limite);
  void Traccia_(const std::string& s) const {
    if (Traccia) Traccia(s);
  }

  OFlussoChat flusso_;
  std::vector<char> buf_;
  size_t inizio_ = 0, fine_ = 0;
  std::deque<OIrcMessaggio> trattenuti_;
  mutable std::mutex statoM_;
  std::string nick_;
  std::set<std::string, testo::MinoreIgnoraCase> capacita_;
  std::string host_;
};

}  // namespace vel
