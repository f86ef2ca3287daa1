#pragma once
// The pieces of the SASL sign-in (SCRAM-SHA-256, SCRAM-SHA-1, PLAIN) that need no connection:
// the messages and keys of SCRAM, checked against the published vectors.
#include <map>
#include <string>
#include <string_view>

namespace vel {

struct OXmppSasl {
  static constexpr int kIterazioniMinime = 4096;
  static constexpr int kIterazioniMassime = 10'000'000;

  // "a=1,b=2" → {a: 1, b: 2}; pieces without "=" in second place are skipped, later names win.
  static std::map<char, std::string> Campi(std::string_view testo);
  // HMAC-SHA-256 for "SHA256", otherwise HMAC-SHA-1.
  static std::string Hmac(std::string_view hash, std::string_view chiave, std::string_view dati);
  static std::string B64(std::string_view testo);
  // "n=" + the user with "=" and "," escaped + ",r=" + the nonce.
  static std::string PrimoNudo(std::string_view utente, std::string_view nonce);
  // A new client nonce: 18 random bytes in Base64.
  static std::string Nonce();

  struct Finale {
    std::string Messaggio;    // the client's final message, proof included
    std::string FirmaServer;  // Base64 of the signature the server must send back
  };
  // From the server's first message. OXmppException "risposta SCRAM del server non valida" for a
  // nonce that does not extend ours, no salt, bad Base64, or an iteration count outside the bounds.
  static Finale Calcola(std::string_view hash, std::string_view password, std::string_view primoNudo,
                        std::string_view primoServer, std::string_view nonceClient);
};

}  // namespace vel
