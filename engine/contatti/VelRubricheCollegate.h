#pragma once
// Linked remote address books ("rubriche.json"): linking, reading into the contact list,
// unlinking, and the authorization of their requests from the credential in the secret store.
// Their contacts live in the contact list under the book's Id.
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <string>
#include <utility>

#include "core/records/VelServerNews.h"
#include "engine/contatti/rubriche/ORubricheRemote.h"
#include "protocols/net/OClienteHttp.h"
#include "protocols/oauth2/OOAuth2Fornitore.h"

namespace vel {

class VelConnessioni;
class VelContatti;
class VelNucleoPosta;

class VelRubricheCollegate {
 public:
  struct Opzioni {
    // The contact services' addresses (tests point them at loopback).
    std::string BaseGoogle = "https://people.googleapis.com/v1";
    std::string BaseGraph = "https://graph.microsoft.com/v1.0";
  };

  VelRubricheCollegate(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelContatti& contatti, Opzioni opzioni);
  VelRubricheCollegate(const VelRubricheCollegate&) = delete;
  VelRubricheCollegate& operator=(const VelRubricheCollegate&) = delete;

  // Results of the linking calls: a user text on failure, none on success.
  std::string FileRubriche() const;
  ListVelRubricaCollegata Rubriche();
  std::optional<std::string> CollegaCardDavAsync(const std::string& indirizzo, const std::string& utente,
                                                 const std::string& password, std::stop_token token);
  std::optional<std::string> CollegaRubricaOAuthAsync(bool google, const std::string& indirizzo, std::stop_token token);
  std::optional<std::string> AggiungiRubricaAsync(VelRubricaCollegata rubrica, std::stop_token token);
  // Reads one book into the contact list; sets its count, time and problem (the list is not saved).
  std::optional<std::string> SincronizzaRubricaAsync(VelRubricaCollegata& rubrica, std::stop_token token);
  // The books due (every one when forced); the sum of their counts. 0 at once when another run
  // holds the slot and the run is not forced.
  int32_t SincronizzaRubricheAsync(bool forza, std::stop_token token);
  // Removes the book and its contacts; its credential goes when no other book shares it.
  void ScollegaRubrica(const std::string& id);
  static std::string SpiegaRubrica(const std::exception& errore, const std::string& luogo);
  std::optional<oauth2::OOAuth2Fornitore> FornitoreContatti(bool google) const;
  // The Authorization header of one book's requests, from its credential.
  struct TokenRubrica {
    VelRubricheCollegate& Rubriche;
    std::string Chiave;
    std::optional<std::string> Intestazione(std::stop_token token) const;
  };
  ORubricheRemote Lettore(const net::OClienteHttp& http, const std::string& chiave);
  net::OClienteHttp HttpRubriche() const;
  static constexpr std::chrono::hours kIntervalloRubriche{6};

 private:
  ListVelRubricaCollegata& CaricaRubriche();  // with blocco_ held
  void SalvaRubriche();                       // with blocco_ held

  VelNucleoPosta& nucleo_;
  VelConnessioni& connessioni_;
  VelContatti& contatti_;
  const Opzioni opzioni_;
  std::mutex blocco_;
  std::optional<ListVelRubricaCollegata> rubriche_;
  std::binary_semaphore giro_{1};  // one round of readings at a time
  std::mutex bloccoToken_;
  // Access tokens by credential key, with the time they stop being used.
  std::map<std::string, std::pair<std::string, std::chrono::system_clock::time_point>> token_;
};

}  // namespace vel
