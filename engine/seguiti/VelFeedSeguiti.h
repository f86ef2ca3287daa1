#pragma once
// Followed feeds: each a folder under "RSS", every new item a message in it, the list and its
// last checks in "notizie.json".
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/VelServerNews.h"
#include "engine/seguiti/VelEsitoFeed.h"
#include "protocols/net/OClienteHttp.h"

namespace vel {

class OFeed;
class VelNucleoPosta;

class VelFeedSeguiti {
 public:
  static net::OClienteHttp ClienteFeedPredefinito();
  struct Opzioni {
    // The client feeds are fetched with; tests point it at loopback (ConnettiA, FileCa).
    net::OClienteHttp Http = ClienteFeedPredefinito();
  };

  VelFeedSeguiti(VelNucleoPosta& nucleo, Opzioni opzioni);
  VelFeedSeguiti(const VelFeedSeguiti&) = delete;
  VelFeedSeguiti& operator=(const VelFeedSeguiti&) = delete;

  std::string FileFeed() const;
  // A copy of the followed feeds (loaded on first use).
  std::vector<VelFeed> Seguiti();
  std::string CartellaFeed(const std::string& nome);
  std::optional<VelFeed> FeedDi(const std::string& cartella);
  const net::OClienteHttp& HttpFeed() const { return http_; }
  VelEsitoFeed AggiungiFeedAsync(const std::string& indirizzo, std::stop_token token);
  std::string NomeLibero(const std::string& desiderato);
  static bool SembraXml(std::string_view byte);
  int32_t AggiornaNotizieAsync(bool forzato, std::stop_token token);
  // Checks one feed (a copy of a listed one) and merges what changed back into the list.
  int32_t ControllaFeedAsync(const net::OClienteHttp& http, VelFeed& feed, std::stop_token token);
  void TogliFeed(const std::string& nome);
  void DimenticaFeed();
  static constexpr std::chrono::seconds kIntervalloFeed{1800};
  static constexpr size_t kVistiMassimi = 2000;

 private:
  std::vector<VelFeed>& ElencoFeed();  // with blocco_ held
  void SalvaFeed();                    // with blocco_ held
  // Stores the unseen items of `feed` (a copy) in its folder and merges the copy back.
  int32_t SalvaArticoli(VelFeed& feed, const OFeed& letto);
  void RiportaFeed(const VelFeed& feed);

  VelNucleoPosta& nucleo_;
  const net::OClienteHttp http_;
  std::mutex blocco_;
  std::optional<std::vector<VelFeed>> elenco_;
  std::binary_semaphore giro_{1};  // one round of checks at a time
};

}  // namespace vel
