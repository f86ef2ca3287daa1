#pragma once
// One POP3 connection with an account's incoming server: TLS, STLS or no TLS, CAPA, USER/PASS or
// AUTH XOAUTH2, STAT, UIDL, RETR, any command that must succeed (DELE), QUIT. Every step blocks the
// caller's thread; TempoLimite is an inactivity limit, so a large message on a slow link arrives
// as long as its bytes keep coming.
#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/OErrore.h"
#include "core/OTesto.h"
#include "core/records/OImapSicurezza.h"
#include "protocols/net/OClienteRighe.h"

namespace vel {

class OPop3Exception : public OErrore {
 public:
  OPop3Exception(OGenereErrore genere, const std::string& messaggio) : OErrore(genere, messaggio) {}
};

class OPop3Client : public net::OClienteRighe {
 public:
  OPop3Client();
  ~OPop3Client();

  std::set<std::string, testo::MinoreIgnoraCase> Capacita;

  void ConnettiAsync(const std::string& host, int porta, OImapSicurezza sicurezza, std::stop_token token = {});
  void LoginAsync(const std::string& utente, const std::string& password, std::stop_token token = {});
  void AutenticaXOAuth2Async(const std::string& utente, const std::string& tokenAccesso, std::stop_token token = {});
  std::pair<int32_t, int64_t> StatoAsync(std::stop_token token = {});
  std::vector<std::pair<int32_t, std::string>> UidAsync(std::stop_token token = {});
  std::string ScaricaAsync(int32_t numero, std::stop_token token = {});
  std::string OkAsync(const std::string& comando, std::stop_token token = {});
  void QuitAsync(std::stop_token token = {});
  void Dispose();

  static bool Positiva(const std::string& riga) { return riga.rfind("+OK", 0) == 0; }
  static std::string Senza(const std::string& riga);
  // The kind of a negative answer: the one its response code ([IN-USE], [SYS/TEMP], [AUTH], ...)
  // names, else `altrimenti`.
  static OGenereErrore GenereRisposta(const std::string& riga, OGenereErrore altrimenti);

 private:
  std::string Comando(const std::string& comando, std::stop_token token, const std::string& traccia = {});
  std::vector<std::string> Multiriga(std::stop_token token);
  void Capa(std::stop_token token);
};

}  // namespace vel
