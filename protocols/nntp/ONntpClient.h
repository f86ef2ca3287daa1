#pragma once
// One connection to a news server (RFC 3977, STARTTLS, AUTHINFO USER/PASS): list groups, select
// one, read articles by number, post. Every step blocks the caller's thread under TempoLimite and
// the caller's std::stop_token; the limit restarts whenever data arrives, so a long listing that
// keeps coming is never cut.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/OErrore.h"
#include "core/records/OImapSicurezza.h"
#include "protocols/net/OClienteRighe.h"

namespace vel {

// A failure with the server's reply code (0 for local checks). Its kind follows the code unless
// given: Temporaneo for 400, 403 and 436, Accesso for 480 to 482, Protocollo for 500, 501 and a
// code out of place, Permanente for the other refusals and the local checks.
class ONntpException : public OErrore {
 public:
  ONntpException(const std::string& messaggio, int codice) : ONntpException(messaggio, codice, GenereCodice(codice)) {}
  ONntpException(const std::string& messaggio, int codice, OGenereErrore genere)
      : OErrore(genere, messaggio), codice_(codice) {}
  int Codice() const { return codice_; }
  static OGenereErrore GenereCodice(int codice);

 private:
  int codice_;
};

struct ONntpGruppo {
  std::string Nome;
  int64_t Primo = 0;
  int64_t Ultimo = 0;
  bool Scrivibile = false;
  friend bool operator==(const ONntpGruppo&, const ONntpGruppo&) = default;
  std::string Testo() const;
};

struct ONntpRisposta {
  int Codice = 0;
  std::string Testo;
  static ONntpRisposta Da(std::string_view riga);
};

class ONntpClient : public net::OClienteRighe {
 public:
  ONntpClient();
  ~ONntpClient();

  bool PubblicazioneConsentita() const { return pubblicazione_; }

  void ConnettiAsync(const std::string& host, int porta, OImapSicurezza sicurezza, std::stop_token token = {});
  void AccediAsync(const std::string& utente, const std::string& password, std::stop_token token = {});
  std::vector<ONntpGruppo> GruppiAsync(const std::string& modello, std::stop_token token = {});
  ONntpGruppo GruppoAsync(const std::string& nome, std::stop_token token = {});
  std::optional<std::string> ArticoloAsync(int64_t numero, std::stop_token token = {});
  void ScriviAsync(std::string_view articolo, std::stop_token token = {});
  void QuitAsync(std::stop_token token = {});
  void Dispose();

  // The data sent after POST: CR LF line ends, dot-stuffed, ended by the "." line.
  static std::string DatiArticolo(std::string_view articolo);

 private:
  ONntpRisposta Comando(const std::string& comando, std::stop_token token, const std::string& traccia = {});
  std::string Atteso(const std::string& comando, int codice, std::stop_token token);
  void TracciaRisposta(const ONntpRisposta& r) const;

  bool pubblicazione_ = false;
};

}  // namespace vel
